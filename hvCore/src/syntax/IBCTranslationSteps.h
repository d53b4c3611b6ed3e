#pragma once
// The steps of the IBC translation and the working values they share: the domain layout with
// its checks, the features, and the subdomains of a 'multi-domain' cell. Only the translation's
// own files include this header.
#include <cstdint>
#include <string>

#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"

namespace ibc {

// Layout quantities of one translation. Lengths in cm. Fingers are long in y and repeat along
// x with pitch p; busbars are long in x and repeat along y with pitch b; the bottom busbar is
// n-type and the top one p-type.
struct Layout {
  std::string domainType;
  bool fullType = false;  // 'full' or 'multi-domain'
  int32_t nF = 1;         // fingers of one polarity
  int32_t nB = 1;         // busbars of one polarity
  int32_t nP = 1;         // solder pads along x per busbar
  double p = 0;           // finger pitch
  double b = 0;           // busbar pitch
  double g = 0;           // gap between n-type and p-type skins
  double wN = 0;          // n-type finger skin width
  double wP = 0;          // p-type finger skin width
  double x1 = 0, xN = 0;  // centre x of the first and the last finger (xN in the full types)
  double y1 = 0, yN = 0;  // centre y of the first and the last busbar (yN in the full types)
  double padPitch = 0;
  double xPad = 0;            // centre x of the first pad
  double west = 0, east = 0;  // west and east perimeter skin widths
  double nPer = 0, pPer = 0;  // n-busbar and p-busbar perimeter skin widths
  double X = 0, Y = 0;        // cell size (full types)
  bool busbars = false;
  bool pads = false;
  std::string outerPolarity = "p-type";
};

// One translation: the tree read, the tree written and the layout worked out so far.
struct Pass {
  ParameterClass& simplified;
  ParameterClass& generic;
  Layout layout;

  // Values of the simplified tree by dotted name, whatever the node's activity. A name that
  // reaches no node reads as 0, false or the empty text; nothing is created.
  double Number(const std::string& key) const;
  int32_t Integer(const std::string& key) const;
  bool Flag(const std::string& key) const;
  std::string Text(const std::string& key) const;
  // The simplified group at the dotted name; null when there is none.
  ParameterClass* Group(const std::string& key) const;
};

// Writing a generic setting: the value goes into the field of its type, the node and its
// ancestors become active and its value counts as set. An int also gets its decimal text,
// which activity conditions compare.
void WriteDouble(ParameterClass& below, const std::string& path, double value);
void WriteInt(ParameterClass& below, const std::string& path, int32_t value);
void WriteBool(ParameterClass& below, const std::string& path, bool value);
void WriteText(ParameterClass& below, const std::string& path, const std::string& value);

// ceil(n / 2) in integers, for n >= 0.
inline int32_t HalfRoundedUp(int32_t n) { return (n + 1) / 2; }

// Domain settings, layout quantities and checks 1 to 11.
MessageList TranslateDomainLayout(Pass& pass);
// Front and gap skins, finger, busbar and pad features of both polarities, perimeter and edge
// skins, with checks 12 to 15.
MessageList TranslateFeatures(Pass& pass);
// Multi-domain mode and its subdomains, with checks 16 and 17.
MessageList TranslateSubdomains(Pass& pass);

}  // namespace ibc
