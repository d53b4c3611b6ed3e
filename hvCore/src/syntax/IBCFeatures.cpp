// The features of an IBC cell on the generic side: the front skin and the gap skin, for each
// polarity its finger skins, contacts, fingers and local contact skins, then its busbar skin,
// busbar, busbar contact, pad and pad skin, and the perimeter and edge skins. The order in
// which the elements are made is their numbering in the generic tree.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "syntax/IBCTranslationSteps.h"
#include "syntax/SkinConductionType.h"

namespace ibc {

namespace {

// Longer than any cell; the geometry reader clips it to the plane.
constexpr double kAcrossTheCell = 10000000;
// Pad contact resistivity where the whole busbar is the terminal.
constexpr double kIdealPadResistivity = 0.000001;

// One polarity. Setting and feature names start with its letter.
struct Polarity {
  std::string letter;  // "P" or "N"
  std::string other;   // the other polarity's letter
  std::string type;    // "p-type" or "n-type"
  int32_t i = 0;       // 0 for the outer polarity, which is treated first; 1 for the other
  int32_t s = 0;       // 1 for p-type, 0 for n-type
};

std::vector<Polarity> PolarityOrder(const Layout& l) {
  Polarity p{"P", "N", "p-type", 0, 1};
  Polarity n{"N", "P", "n-type", 1, 0};
  if (l.outerPolarity != "n-type") return {p, n};
  p.i = 1;
  n.i = 0;
  return {n, p};
}

// The simplified values of one polarity, as the features use them.
struct PolarityValues {
  double fingerWidth, contactWidth, fingerLength, fingerRsheet, fingerShading;
  double busbarWidth, busbarSkinWidth, busbarRsheet, busbarShading;
  double padSizeX, padSkinSizeX, padSizeY, padSkinSizeY, padResistivity;
  double ownSkinWidth;  // as left by the layout checks
  bool localContactSkin;
};

PolarityValues ReadPolarity(const Pass& pass, const std::string& letter) {
  const Layout& l = pass.layout;
  const auto number = [&](const std::string& key) { return pass.Number(letter + key); };
  PolarityValues v{};
  v.fingerWidth = number("Finger.Width");
  v.contactWidth = number("Contact.Width");
  v.fingerLength = number("Finger.Length");
  v.fingerRsheet = number("Finger.Rsheet");
  v.fingerShading = number("Finger.ShadingFraction");
  v.busbarWidth = number("Busbar.Width");
  v.busbarSkinWidth = number("Busbar.SkinWidth");
  v.busbarRsheet = l.domainType == "busbar-enhanced" ? 1.0 : number("Busbar.Rsheet");
  v.busbarShading = number("Busbar.ShadingFraction");
  v.padSizeX = number("Pad.SizeX");
  v.padSkinSizeX = number("Pad.SkinSizeX");
  // A whole cell's pads cover their busbar across its width.
  const bool padsOnBusbar = l.fullType && l.pads;
  v.padSizeY = padsOnBusbar ? v.busbarWidth : number("Pad.SizeY");
  v.padSkinSizeY = padsOnBusbar ? v.busbarSkinWidth : number("Pad.SkinSizeY");
  v.padResistivity = l.pads ? number("Pad.ContactResistivity") : kIdealPadResistivity;
  v.ownSkinWidth = letter == "P" ? l.wP : l.wN;
  v.localContactSkin = pass.Flag("Local" + letter + "ContactSkin.Enable");
  return v;
}

// A new element of the generic indexed group: with the declarations and values of the
// simplified group when one is named, else bare; its Name is written first.
ParameterClass& NewElement(Pass& pass, const std::string& group, const std::string& from, const std::string& name) {
  ParameterClass& indexed = *pass.generic.Lookup(group);
  const ParameterClass* source = from.empty() ? nullptr : pass.Group(from);
  const int32_t position = source != nullptr ? indexed.AddInstanceFrom(*source) : indexed.AddInstance();
  ParameterClass& element = *indexed.GetElement(position);
  WriteText(element, "Name", name);
  return element;
}

// The element takes every geometry setting of the other feature, to be partly overwritten.
void CopyGeometry(ParameterClass& element, ParameterClass& from) {
  element.Lookup("Geometry")->AssignChildren(*from.Lookup("Geometry"));
}

void RearRectangle(ParameterClass& element) {
  WriteText(element, "Geometry.Plane", "rear");
  WriteText(element, "Geometry.Shape", "rectangle");
}

// A skin that borders a skin of the other polarity gets half the n/p shunt, the neighbour
// the other half.
void ApplyShunt(const Pass& pass, ParameterClass& skin) {
  if (!pass.Flag("NPShunt.Enable")) return;
  WriteText(skin, "Lumped.Electrical.OppositePolarityConnection", "shunt");
  WriteDouble(skin, "Lumped.Electrical.ShuntResistivity", pass.Number("NPShunt.OhmicResistivity") * 0.5);
  WriteDouble(skin, "Lumped.Electrical.ShuntJ02", pass.Number("NPShunt.J02") * 0.5);
}

void WriteFingerMetal(ParameterClass& metal, const Polarity& side, const PolarityValues& v) {
  WriteDouble(metal, "Geometry.SizeX", v.fingerWidth);
  WriteText(metal, "Electrical.Polarity", side.type);
  WriteDouble(metal, "Electrical.Rsheet", v.fingerRsheet);
  WriteDouble(metal, "Optical.ShadingFraction", v.fingerShading);
}

// A contact from the polarity's contact group, its finger and, when enabled, its local
// contact skin, all on the geometry the contact is given by `place`. Returns the local contact
// skin, or the given geometry source when the skin is disabled: the geometry the next group
// of contacts starts from.
template <typename Place>
ParameterClass& ContactFingerAndSkin(Pass& pass, const Polarity& side, const PolarityValues& v,
                                     const std::string& suffix, ParameterClass& geometrySource, Place place) {
  const std::string& P = side.letter;
  ParameterClass& contact = NewElement(pass, "ContactFeature", P + "Contact", P + "Contact" + suffix);
  CopyGeometry(contact, geometrySource);
  WriteDouble(contact, "Geometry.SizeX", v.contactWidth);
  place(contact);
  ParameterClass& finger = NewElement(pass, "MetalFeature", "", P + "Finger" + suffix);
  CopyGeometry(finger, contact);
  WriteFingerMetal(finger, side, v);
  if (v.localContactSkin) {
    ParameterClass& skin =
        NewElement(pass, "SkinFeature", "Local" + P + "ContactSkin", "Local" + P + "ContactSkin" + suffix);
    CopyGeometry(skin, contact);
    WriteSkinConductionType(skin, side.type);
    return skin;
  }
  return geometrySource;
}

// The number of fingers of this polarity that reach under the other polarity's pad skin of
// half width hx, centred at x = 0; hw is half the finger skin width. The first polarity has
// fingers at 0, p, 2p ..., the second at p/2, 3p/2 ...
int32_t ShortFingerCount(double hx, double hw, double p, bool firstPolarity) {
  if (firstPolarity) {
    const auto n = static_cast<int32_t>(std::ceil(hx / p));
    return hx - (n - 1) * p > p - hw ? n + 1 : n;
  }
  const auto n = static_cast<int32_t>(std::floor(hx / p));
  return hx - n * p > p / 2 - hw ? n + 1 : n;
}

// Checks 13 to 15: the pad and its skin fit the pad pitch and the busbar pitch.
MessageList CheckPad(const Layout& l, const PolarityValues& v) {
  if (v.padSizeX >= l.padPitch || v.padSkinSizeX >= l.padPitch)
    return MessageListWithError("pad size in x-direction can not be greater than the pad pitch");
  if (v.padSizeX > v.padSkinSizeX || v.padSizeY > v.padSkinSizeY)
    return MessageListWithError("the pad size must be equal or smaller than the pad skin size");
  if (v.padSkinSizeY >= l.b)
    return MessageListWithError("pad size in y-direction can not be greater than the busbar pitch");
  return MessageList();
}

// One polarity's finger skin, then its contacts, fingers and local contact
// skins, shortened under the other polarity's pad skin, split at the outermost busbars of a
// whole cell, or plain.
MessageList FingerFeatures(Pass& pass, const Polarity& side) {
  const Layout& l = pass.layout;
  const PolarityValues v = ReadPolarity(pass, side.letter);
  const PolarityValues other = ReadPolarity(pass, side.other);
  const std::string& P = side.letter;
  const double L = v.fingerLength;
  if (L > l.b / 2 - other.busbarSkinWidth / 2)
    return MessageListWithError(P + "Finger.Length can not be larger than busbar pitch / 2 minus " + side.other +
                                "Busbar.SkinWidth / 2");

  ParameterClass& fingerSkin = NewElement(pass, "SkinFeature", P + "Skin", P + "Skin");
  WriteSkinConductionType(fingerSkin, side.type);
  RearRectangle(fingerSkin);
  WriteDouble(fingerSkin, "Geometry.SizeX", v.ownSkinWidth);
  WriteDouble(fingerSkin, "Geometry.SizeY", kAcrossTheCell);
  const double x0 = side.i * l.p / 2 + l.x1;
  WriteDouble(fingerSkin, "Geometry.PositionX", x0);
  WriteDouble(fingerSkin, "Geometry.PositionY", side.s * l.b / 2);
  if (l.nF > 1) {
    // In a whole cell the inner polarity has one finger less than the outer one.
    WriteInt(fingerSkin, "Geometry.RepetitionsX", l.fullType ? l.nF - side.i : l.nF);
    WriteDouble(fingerSkin, "Geometry.PitchX", l.p);
  }
  ApplyShunt(pass, fingerSkin);

  double overlap = 0;
  int32_t shortened = 0;
  if (l.pads) {
    MessageList messages = CheckPad(l, v);
    if (messages.hasError) return messages;
    overlap = std::max(0.0, (other.padSkinSizeY - other.busbarSkinWidth) * 0.5);
    if (overlap > 0) shortened = ShortFingerCount(other.padSkinSizeX * 0.5, v.ownSkinWidth * 0.5, l.p, side.i == 0);
  }

  if (overlap > 0) {
    ParameterClass& shortSkin = ContactFingerAndSkin(pass, side, v, "Short", fingerSkin, [&](ParameterClass& c) {
      WriteDouble(c, "Geometry.SizeY", 2 * (L - overlap));
      WriteInt(c, "Geometry.RepetitionsX", shortened);
    });
    ContactFingerAndSkin(pass, side, v, "", shortSkin, [&](ParameterClass& c) {
      WriteDouble(c, "Geometry.SizeY", 2 * L);
      WriteDouble(c, "Geometry.PositionX", x0 + shortened * l.p);
      WriteInt(c, "Geometry.RepetitionsX", l.nF - shortened);
    });
  } else if (l.fullType) {
    // The top busbar is p-type and the bottom one n-type; both carry fingers on their inner
    // side only.
    const bool pType = side.s == 1;
    ParameterClass& outerSkin = ContactFingerAndSkin(pass, side, v, "Outer", fingerSkin, [&](ParameterClass& c) {
      WriteDouble(c, "Geometry.SizeY", L);
      WriteDouble(c, "Geometry.PositionY", pType ? (l.nB - 0.5) * l.b + l.y1 - L / 2 : L / 2 + l.y1);
    });
    ContactFingerAndSkin(pass, side, v, "", outerSkin, [&](ParameterClass& c) {
      WriteDouble(c, "Geometry.SizeY", 2 * L);
      WriteDouble(c, "Geometry.PositionY", pType ? l.y1 + l.b / 2 : l.y1 + l.b);
      WriteInt(c, "Geometry.RepetitionsY", l.nB - 1);
      WriteDouble(c, "Geometry.PitchY", l.b);
    });
  } else {
    ContactFingerAndSkin(pass, side, v, "", fingerSkin,
                         [&](ParameterClass& c) { WriteDouble(c, "Geometry.SizeY", 2 * L); });
  }
  return MessageList();
}

// One polarity's busbar skin, busbar, busbar contact with its local skin, the pad
// (with its skin where pads are modelled) and the busbar perimeter skin of a whole cell.
void BusbarFeatures(Pass& pass, const Polarity& side) {
  const Layout& l = pass.layout;
  const PolarityValues v = ReadPolarity(pass, side.letter);
  const std::string& P = side.letter;

  ParameterClass& busbarSkin = NewElement(pass, "SkinFeature", P + "Skin", P + "BusbarSkin");
  WriteSkinConductionType(busbarSkin, side.type);
  RearRectangle(busbarSkin);
  WriteDouble(busbarSkin, "Geometry.SizeY", v.busbarSkinWidth);
  const double y0 = side.s * l.b / 2 + l.y1;
  WriteDouble(busbarSkin, "Geometry.PositionY", y0);
  if (l.nB > 1) {
    WriteInt(busbarSkin, "Geometry.RepetitionsY", l.nB);
    WriteDouble(busbarSkin, "Geometry.PitchY", l.b);
  }
  if (l.fullType) {
    WriteDouble(busbarSkin, "Geometry.PositionX", l.west + (l.X - l.east - l.west) / 2);
    WriteDouble(busbarSkin, "Geometry.SizeX", l.X - l.east - l.west);
  } else {
    WriteDouble(busbarSkin, "Geometry.PositionX", 0);
    WriteDouble(busbarSkin, "Geometry.SizeX", kAcrossTheCell);
  }
  ApplyShunt(pass, busbarSkin);

  ParameterClass& busbar = NewElement(pass, "MetalFeature", "", P + "Busbar");
  CopyGeometry(busbar, busbarSkin);
  WriteDouble(busbar, "Geometry.SizeY", v.busbarWidth);
  WriteText(busbar, "Electrical.Polarity", side.type);
  WriteDouble(busbar, "Electrical.Rsheet", v.busbarRsheet);
  WriteDouble(busbar, "Optical.ShadingFraction", v.busbarShading);

  if (pass.Flag(P + "Busbar.ContactEnable")) {
    ParameterClass& contact = NewElement(pass, "ContactFeature", P + "Busbar.Contact", P + "BusbarContact");
    CopyGeometry(contact, busbar);
    if (v.localContactSkin) {
      ParameterClass& skin =
          NewElement(pass, "SkinFeature", "Local" + P + "ContactSkin", "Local" + P + "BusbarContactSkin");
      CopyGeometry(skin, contact);
      WriteSkinConductionType(skin, side.type);
    }
  }

  if (pass.Text("Solver.Electrical.MetalModelType") != "constant-potential") {
    ParameterClass& pad = NewElement(pass, "PadFeature", "", P + "Pad");
    if (l.pads) {
      if (l.fullType) {
        RearRectangle(pad);
        WriteDouble(pad, "Geometry.SizeX", v.padSizeX);
        WriteDouble(pad, "Geometry.SizeY", v.padSizeY);
        WriteDouble(pad, "Geometry.PositionY", y0);
        WriteDouble(pad, "Geometry.PositionX", l.xPad);
        WriteInt(pad, "Geometry.RepetitionsX", l.nP);
        WriteDouble(pad, "Geometry.PitchX", l.padPitch);
        WriteInt(pad, "Geometry.RepetitionsY", l.nB);
        WriteDouble(pad, "Geometry.PitchY", l.b);
      } else {
        // The unit cell's pad is centred at x = 0 on its busbar.
        CopyGeometry(pad, busbar);
        WriteDouble(pad, "Geometry.SizeX", v.padSizeX);
        WriteDouble(pad, "Geometry.SizeY", v.padSizeY);
      }
      ParameterClass& padSkin = NewElement(pass, "SkinFeature", P + "Skin", P + "PadSkin");
      CopyGeometry(padSkin, pad);
      WriteDouble(padSkin, "Geometry.SizeX", v.padSkinSizeX);
      WriteDouble(padSkin, "Geometry.SizeY", v.padSkinSizeY);
      WriteSkinConductionType(padSkin, side.type);
      ApplyShunt(pass, padSkin);
    } else {
      // Without pads the whole busbar is the terminal.
      CopyGeometry(pad, busbar);
    }
    WriteText(pad, "Electrical.Polarity", side.type);
    WriteDouble(pad, "Electrical.ContactResistivity", v.padResistivity);
    WriteDouble(pad, "Optical.ShadingFraction", 1);
  }

  const std::string perimeter = P + "BusbarPerimeterSkin";
  if (l.fullType && pass.Flag(perimeter + ".Enable")) {
    // Centred on the bottom (n-type) or top (p-type) cell edge with twice its width.
    ParameterClass& skin = NewElement(pass, "SkinFeature", perimeter, perimeter);
    RearRectangle(skin);
    WriteDouble(skin, "Geometry.PositionX", l.X / 2);
    WriteDouble(skin, "Geometry.SizeX", l.X);
    const bool pType = side.s == 1;
    WriteDouble(skin, "Geometry.SizeY", 2 * (pType ? l.pPer : l.nPer));
    WriteDouble(skin, "Geometry.PositionY", pType ? l.Y : 0);
    ApplyShunt(pass, skin);
  }
}

// The west and east perimeter skins of a whole cell, centred on the cell edge with
// twice their width, so the part inside the cell has the given width.
void SidePerimeterSkins(Pass& pass) {
  const Layout& l = pass.layout;
  const struct {
    const char* name;
    double width;
    double positionX;
  } sides[] = {{"WestPerimeterSkin", l.west, 0}, {"EastPerimeterSkin", l.east, l.X}};
  for (const auto& s : sides) {
    if (!(s.width > 0)) continue;
    ParameterClass& skin = NewElement(pass, "SkinFeature", s.name, s.name);
    RearRectangle(skin);
    WriteDouble(skin, "Geometry.PositionY", l.Y / 2);
    WriteDouble(skin, "Geometry.SizeY", l.Y);
    WriteDouble(skin, "Geometry.SizeX", 2 * s.width);
    WriteDouble(skin, "Geometry.PositionX", s.positionX);
    ApplyShunt(pass, skin);
  }
}

// The enabled edge skins, each on its side plane.
void EdgeSkins(Pass& pass) {
  const struct {
    const char* side;
    const char* plane;
  } edges[] = {{"West", "west"}, {"East", "east"}, {"South", "south"}, {"North", "north"}};
  for (const auto& e : edges) {
    const std::string name = std::string(e.side) + "EdgeSkin";
    if (!pass.Flag(name + ".Enable")) continue;
    ParameterClass& skin = NewElement(pass, "SkinFeature", name, name);
    WriteText(skin, "Geometry.Shape", "full");
    WriteText(skin, "Geometry.Plane", e.plane);
  }
}

}  // namespace

MessageList TranslateFeatures(Pass& pass) {
  const Layout& l = pass.layout;
  ParameterClass& front = NewElement(pass, "SkinFeature", "FullFrontSkin", "FullFrontSkin");
  WriteText(front, "Geometry.Plane", "front");
  WriteText(front, "Geometry.Shape", "full");
  if (pass.Flag("GapSkin.Enable")) {
    ParameterClass& gap = NewElement(pass, "SkinFeature", "GapSkin", "GapSkin");
    WriteText(gap, "Geometry.Plane", "rear");
    WriteText(gap, "Geometry.Shape", "full");
    ApplyShunt(pass, gap);
  }
  const std::vector<Polarity> order = PolarityOrder(l);
  for (const Polarity& side : order) {
    MessageList messages = FingerFeatures(pass, side);
    if (messages.hasError) return messages;
  }
  if (l.busbars)
    for (const Polarity& side : order) BusbarFeatures(pass, side);
  if (l.fullType) SidePerimeterSkins(pass);
  EdgeSkins(pass);
  return MessageList();
}

}  // namespace ibc
