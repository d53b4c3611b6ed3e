#pragma once
// Pieces of the contact-cell translation that its steps share: the working values the domain
// step hands to the feature and full-cell steps, reading the simplified tree and writing the
// generic one. Only the translation's sources include this.
#include <cstdint>
#include <string>

#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"

// Working values of one translation; lengths in cm.
struct ContactCellLayout {
  std::string cellType;    // unit cell: 'standard' or 'busbar-enhanced'
  std::string domainType;  // full cell: 'full', 'half-symmetry', 'quarter-symmetry', 'multi-domain'
  bool shingle = false;    // full cell with a 'shingle' metal shape
  bool westEastSymmetric = false;
  bool southNorthSymmetric = false;
  double cellWidth = 0.0;
  double cellHeight = 0.0;
  double busbarEdgeDistance = 0.0;  // shingle
  double cellOverlap = 0.0;         // shingle
  int32_t busbarNumber = 0;         // not shingle
  double busbarRowPitch = 0.0;      // not shingle: cell height / busbar number
  int32_t dimensions = 1;           // Domain.Dimensions as the domain step left it
  // Contacts along x and their pitch per side, set by the features of the two sides.
  int32_t frontCount = 1;
  int32_t rearCount = 1;
  double frontPitch = 0.0;
  double rearPitch = 0.0;
};

// One run of the translation: the two trees, the messages and the working values.
class ContactCellTranslation {
 public:
  ContactCellTranslation(ParameterClass& simplifiedTree, ParameterClass& genericTree, int32_t index)
      : simplified(simplifiedTree), generic(genericTree), syntaxIndex(index) {}

  bool UnitCell() const;
  bool FullCell() const;

  // The simplified setting at the key, read whatever its activity. A key the tree does not
  // declare is an internal error and gives a scratch node.
  ParameterClass& In(const std::string& key);
  double Number(const std::string& key) { return In(key).doubleValue; }
  int32_t Count(const std::string& key) { return In(key).intValue; }
  bool Flag(const std::string& key) { return In(key).boolValue; }
  const std::string& Text(const std::string& key) { return In(key).textValue; }

  // The generic node at the key below the base node (the top of the tree by default). A key
  // the tree does not declare is an internal error and gives a scratch node.
  ParameterClass& Out(const std::string& key) { return Out(generic, key); }
  ParameterClass& Out(ParameterClass& base, const std::string& key);
  // Writing a generic value: stored in the internal unit, marked active with its ancestors
  // and set.
  void PutNumber(ParameterClass& base, const std::string& key, double value);
  void PutCount(ParameterClass& base, const std::string& key, int32_t value);
  void PutFlag(ParameterClass& base, const std::string& key, bool value);
  void PutText(ParameterClass& base, const std::string& key, const std::string& text);
  void PutNumber(const std::string& key, double value) { PutNumber(generic, key, value); }
  void PutCount(const std::string& key, int32_t value) { PutCount(generic, key, value); }
  void PutFlag(const std::string& key, bool value) { PutFlag(generic, key, value); }
  void PutText(const std::string& key, const std::string& text) { PutText(generic, key, text); }

  // Appends an element to the generic indexed group, as a copy of the simplified group when
  // one is given (else with the declared defaults), and names it.
  ParameterClass& AddElement(const std::string& groupKey, const std::string& name, ParameterClass* source);
  // The element's Geometry takes every child of the other element's Geometry.
  void CopyGeometry(ParameterClass& element, ParameterClass& from);

  ParameterClass& simplified;
  ParameterClass& generic;
  const int32_t syntaxIndex;
  MessageList messages;
  ContactCellLayout layout;

 private:
  ParameterClass scratch_;
};

// The steps in their order; each adds its messages to the translation's list and leaves the
// rest to the caller, which stops at an error.
void TranslateUnitCellDomain(ContactCellTranslation& t);
void TranslateFullCellDomain(ContactCellTranslation& t);
void TranslateSharedSettings(ContactCellTranslation& t);
void TranslateSideFeatures(ContactCellTranslation& t, const std::string& side);
void TranslateFullCellEdges(ContactCellTranslation& t);
void TranslateMaterialAndProbes(ContactCellTranslation& t);
