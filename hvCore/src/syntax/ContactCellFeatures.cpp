// The features of one side of a contact cell: contacts with their metal fingers, the full and
// the local skins, for a full cell the local edge skins and the redundant lines, and the
// busbar with its contact, skins and pad. A position is the centre of the first repetition;
// the others follow at the pitch.
#include <cmath>
#include <cstdint>
#include <string>

#include "syntax/ContactCellSteps.h"
#include "syntax/SkinConductionType.h"

namespace {

// A round 'dot' contact is modelled as the square of equal area, of side sqrt(pi) d / 2.
constexpr double kPi = 3.14159265359;
// Contacts up to the far edge of the unit cell are counted, also when rounding puts the edge a
// hair inside the last one.
constexpr double kCountTolerance = 1e-10;  // cm

class SideFeatures {
 public:
  SideFeatures(ContactCellTranslation& t, const std::string& side)
      : t_(t),
        side_(side),
        plane_(side == "Front" ? "front" : "rear"),
        front_(side == "Front"),
        contactShape_(t.Text(side + "ContactShape")),
        metalShape_(t.Text(side + "MetalShape")),
        polarity_(t.Text(side + "MetalPolarity")),
        finiteDifferences_(t.Out("Solver.Electrical.MetalModelType").textValue == "finite-differences"),
        dotSide_(std::sqrt(kPi) * t.Number(side + "ContactWidth") * 0.5),
        wx_(t.Out("Domain.Wx").doubleValue),
        wy_(t.Out("Domain.Wy").doubleValue) {}

  void Translate();

 private:
  const ContactCellLayout& Layout() const { return t_.layout; }
  bool HasBusbar() const { return t_.FullCell() || Layout().cellType == "busbar-enhanced"; }
  // The length a contact takes in y: the dash length, or the side of the square dot.
  double ContactLengthY() { return contactShape_ == "dot" ? dotSide_ : t_.Number(side_ + "ContactLength"); }

  void Contact();
  void ContactY(ParameterClass& contact);
  void Fingers();
  void Skins();
  void EdgeSkins();
  void RedundantLine();
  void Busbar();
  // Polarity, shading and, for the finite-differences metal model, the sheet resistance.
  void MetalElectrics(ParameterClass& metal, double shading);
  // A skin element from the simplified skin group when that skin is enabled, on the geometry
  // of the given feature, with the side's conduction type where it conducts laterally; null
  // when not enabled.
  ParameterClass* SkinOn(const std::string& skinGroup, const std::string& name, ParameterClass& feature);
  void ConductionType(ParameterClass& skin) { WriteSkinConductionType(skin, polarity_); }

  ContactCellTranslation& t_;
  const std::string side_;
  const std::string plane_;
  const bool front_;
  const std::string contactShape_;
  const std::string metalShape_;
  const std::string polarity_;
  const bool finiteDifferences_;
  const double dotSide_;
  const double wx_;
  const double wy_;
  double edgeX_ = 0.0;
  double edgeY_ = 0.0;
  double busbarWidth_ = 0.0;
  double band_ = 0.0;  // height in y that the contacts of a full cell take
  int32_t xCount_ = 1;
  int32_t yCount_ = 1;
  // Distance in y between the contacts of one column, or the contact band for a single row.
  double columnPitch_ = 0.0;
  ParameterClass* contact_ = nullptr;
};

void SideFeatures::Translate() {
  if (t_.FullCell()) {
    edgeX_ = t_.Number(side_ + "EdgeDistanceX");
    edgeY_ = t_.Number(side_ + "EdgeDistanceY");
  }
  Contact();
  if (t_.messages.hasError) return;
  Fingers();
  if (t_.messages.hasError) return;
  Skins();
  if (t_.messages.hasError) return;
  if (t_.FullCell()) {
    EdgeSkins();
    RedundantLine();
  }
  if (HasBusbar()) Busbar();
}

void SideFeatures::Contact() {
  ParameterClass& contact = t_.AddElement("ContactFeature", side_ + "Contact", &t_.In(side_ + "Contact"));
  contact_ = &contact;
  t_.PutText(contact, "Geometry.Plane", plane_);
  if (Layout().dimensions == 3 && HasBusbar()) busbarWidth_ = t_.Number(side_ + "BusbarWidth");
  if (contactShape_ == "full") {
    t_.PutText(contact, "Geometry.Shape", "full");
    xCount_ = 1;
  } else {
    t_.PutText(contact, "Geometry.Shape", "rectangle");
    t_.PutNumber(contact, "Geometry.SizeX", contactShape_ == "dot" ? dotSide_ : t_.Number(side_ + "ContactWidth"));
    if (t_.UnitCell()) {
      // Contacts at 0, one pitch, two pitches ... up to the cell width.
      const double pitch = t_.Number(side_ + "ContactPitch");
      t_.PutNumber(contact, "Geometry.PositionX", 0.0);
      xCount_ = static_cast<int32_t>(std::floor((wx_ + kCountTolerance) / pitch)) + 1;
      if (xCount_ > 1) t_.PutNumber(contact, "Geometry.PitchX", pitch);
    } else {
      // A single contact needs no pitch.
      xCount_ = t_.Count(side_ + "ContactNumber");
      t_.PutNumber(contact, "Geometry.PositionX", edgeX_);
      if (xCount_ > 1) t_.PutNumber(contact, "Geometry.PitchX", (wx_ - 2 * edgeX_) / (xCount_ - 1));
    }
    const double pitch = t_.Out(contact, "Geometry.PitchX").doubleValue;
    (front_ ? t_.layout.frontPitch : t_.layout.rearPitch) = pitch;
    t_.PutCount(contact, "Geometry.RepetitionsX", xCount_);
    if (Layout().dimensions == 3) ContactY(contact);
  }
  (front_ ? t_.layout.frontCount : t_.layout.rearCount) = xCount_;
}

void SideFeatures::ContactY(ParameterClass& contact) {
  const ContactCellLayout& layout = Layout();
  if (t_.FullCell())
    band_ = layout.shingle ? layout.cellHeight - edgeY_ - layout.busbarEdgeDistance - busbarWidth_
                           : layout.cellHeight - 2 * edgeY_;
  if (contactShape_ == "line") {
    // With shingle metal the band lies above the front busbar and below the rear one.
    double position = wy_ / 2;
    if (layout.shingle) position = front_ ? busbarWidth_ + layout.busbarEdgeDistance + band_ / 2 : edgeY_ + band_ / 2;
    t_.PutNumber(contact, "Geometry.PositionY", position);
    t_.PutNumber(contact, "Geometry.SizeY", t_.UnitCell() ? wy_ : band_);
    t_.PutCount(contact, "Geometry.RepetitionsY", 1);
    return;
  }
  const double length = ContactLengthY();
  t_.PutNumber(contact, "Geometry.SizeY", length);
  if (t_.UnitCell()) {
    const double spacing = t_.Number(side_ + "ContactSpacing");
    if (length >= spacing) {
      t_.messages.AddError(contactShape_ == "dash"
                               ? "for a 'dash' contact shape, the 'ContactSpacing' must be greater than the "
                                 "'ContactLength'"
                               : "for a 'dot' contact shape, the 'ContactSpacing' must be greater than "
                                 "'ContactWidth'*sqrt(pi)/2");
      return;
    }
    t_.PutNumber(contact, "Geometry.PositionY", 0.0);
    yCount_ = static_cast<int32_t>(std::floor(wy_ / spacing)) + 1;
    if (yCount_ > 1) t_.PutNumber(contact, "Geometry.PitchY", spacing);
  } else {
    yCount_ = t_.Count(side_ + "ContactNumberY");
    columnPitch_ = band_;
    if (yCount_ > 1) {
      columnPitch_ = (band_ - length) / (yCount_ - 1);
      t_.PutNumber(contact, "Geometry.PitchY", columnPitch_);
    }
    const double start = front_ && layout.shingle ? busbarWidth_ + layout.busbarEdgeDistance : edgeY_;
    t_.PutNumber(contact, "Geometry.PositionY", length / 2 + start);
  }
  t_.PutCount(contact, "Geometry.RepetitionsY", yCount_);
}

void SideFeatures::MetalElectrics(ParameterClass& metal, double shading) {
  t_.PutText(metal, "Electrical.Polarity", polarity_);
  t_.PutNumber(metal, "Optical.ShadingFraction", shading);
  if (finiteDifferences_) t_.PutNumber(metal, "Electrical.Rsheet", t_.Number(side_ + "MetalRsheet"));
}

void SideFeatures::Fingers() {
  ParameterClass& metal = t_.AddElement("MetalFeature", side_ + "Metal", nullptr);
  t_.PutText(metal, "Geometry.Plane", plane_);
  MetalElectrics(metal, t_.Number(side_ + "FingerShadingFraction"));
  if (metalShape_ == "full") {
    t_.PutText(metal, "Geometry.Shape", "full");
    return;
  }
  if (contactShape_ == "full") {
    t_.messages.AddError(
        "if the contact shape is set to 'full', the metal shape on the same side must also be set to 'full'");
    return;
  }
  // 'H-pattern' and 'shingle' fingers are alike: one finger over each contact column.
  t_.PutText(metal, "Geometry.Shape", "rectangle");
  t_.PutNumber(metal, "Geometry.SizeX", t_.Number(side_ + "FingerWidth"));
  t_.PutCount(metal, "Geometry.RepetitionsX", xCount_);
  t_.PutNumber(metal, "Geometry.PositionX", t_.Out(*contact_, "Geometry.PositionX").doubleValue);
  if (xCount_ > 1) t_.PutNumber(metal, "Geometry.PitchX", t_.Out(*contact_, "Geometry.PitchX").doubleValue);
  if (Layout().dimensions != 3) return;
  t_.PutCount(metal, "Geometry.RepetitionsY", 1);
  t_.PutNumber(metal, "Geometry.PositionY", wy_ / 2);
  t_.PutNumber(metal, "Geometry.SizeY", t_.UnitCell() ? wy_ : wy_ - 2 * edgeY_);
}

ParameterClass* SideFeatures::SkinOn(const std::string& skinGroup, const std::string& name, ParameterClass& feature) {
  if (!t_.Flag(skinGroup + ".Enable")) return nullptr;
  ParameterClass& skin = t_.AddElement("SkinFeature", name, &t_.In(skinGroup));
  t_.CopyGeometry(skin, feature);
  ConductionType(skin);
  return &skin;
}

void SideFeatures::Skins() {
  const std::string fullSkin = "Full" + side_ + "Skin";
  ParameterClass& full = t_.AddElement("SkinFeature", fullSkin, &t_.In(fullSkin));
  t_.PutText(full, "Geometry.Shape", "full");
  t_.PutText(full, "Geometry.Plane", plane_);
  ConductionType(full);

  // The local skin is the contact widened in x to the given width, centred on the contact.
  const std::string localSkin = "Local" + side_ + "Skin";
  if (ParameterClass* local = SkinOn(localSkin, localSkin, *contact_)) {
    const double width = t_.Number(localSkin + ".Width");
    if (t_.Out(*local, "Geometry.SizeX").doubleValue > width) {
      t_.messages.AddError("the local skin must not be smaller than the contact width");
      return;
    }
    t_.PutNumber(*local, "Geometry.SizeX", width);
  }
  const std::string contactSkin = "Local" + side_ + "ContactSkin";
  SkinOn(contactSkin, contactSkin, *contact_);
}

void SideFeatures::EdgeSkins() {
  const std::string group = "Local" + side_ + "EdgeSkin";
  if (!t_.Flag(group + ".Enable")) return;
  const double w = t_.Number(group + ".Width");
  const double width = Layout().cellWidth;
  const double height = Layout().cellHeight;
  const auto strips = [&](const char* suffix) -> ParameterClass& {
    ParameterClass& skin = t_.AddElement("SkinFeature", group + suffix, &t_.In(group));
    ConductionType(skin);
    t_.PutText(skin, "Geometry.Plane", plane_);
    t_.PutText(skin, "Geometry.Shape", "rectangle");
    return skin;
  };
  // Centred on the edges, so half of each strip lies inside the cell.
  ParameterClass& southNorth = strips("Y");
  t_.PutNumber(southNorth, "Geometry.PositionX", width / 2);
  t_.PutNumber(southNorth, "Geometry.SizeX", width);
  t_.PutNumber(southNorth, "Geometry.PositionY", 0.0);
  t_.PutNumber(southNorth, "Geometry.SizeY", 2 * w);
  t_.PutCount(southNorth, "Geometry.RepetitionsY", 2);
  t_.PutNumber(southNorth, "Geometry.PitchY", height);
  ParameterClass& westEast = strips("X");
  t_.PutNumber(westEast, "Geometry.PositionX", 0.0);
  t_.PutNumber(westEast, "Geometry.SizeX", 2 * w);
  t_.PutNumber(westEast, "Geometry.PositionY", height / 2);
  t_.PutNumber(westEast, "Geometry.SizeY", height);
  t_.PutCount(westEast, "Geometry.RepetitionsX", 2);
  t_.PutNumber(westEast, "Geometry.PitchX", width);
}

void SideFeatures::RedundantLine() {
  if (!t_.Flag("RedundantLineEnable") || metalShape_ == "full") return;
  const ContactCellLayout& layout = Layout();
  ParameterClass& contact = t_.AddElement("ContactFeature", side_ + "ContactRedundantLine", &t_.In(side_ + "Contact"));
  t_.PutText(contact, "Geometry.Plane", plane_);
  t_.PutText(contact, "Geometry.Shape", "rectangle");
  // As wide as the contact area per unit length of one column of the side's contacts.
  double lineWidth = t_.Number(side_ + "ContactWidth");
  if (contactShape_ == "dash") lineWidth *= t_.Number(side_ + "ContactLength") / columnPitch_;
  if (contactShape_ == "dot") lineWidth = dotSide_ * dotSide_ / columnPitch_;
  t_.PutNumber(contact, "Geometry.PositionX", wx_ / 2);
  t_.PutNumber(contact, "Geometry.SizeX", wx_ - 2 * edgeX_);
  t_.PutCount(contact, "Geometry.RepetitionsX", 1);
  t_.PutNumber(contact, "Geometry.SizeY", lineWidth);
  if (layout.shingle) {
    // One line, on the edge away from the side's busbar.
    t_.PutCount(contact, "Geometry.RepetitionsY", 1);
    t_.PutNumber(contact, "Geometry.PositionY",
                 front_ ? layout.cellHeight - edgeY_ - lineWidth / 2 : edgeY_ + lineWidth / 2);
  } else {
    t_.PutNumber(contact, "Geometry.PositionY", edgeY_ + lineWidth / 2);
    t_.PutCount(contact, "Geometry.RepetitionsY", 2);
    t_.PutNumber(contact, "Geometry.PitchY", wy_ - 2 * edgeY_ - lineWidth);
  }
  ParameterClass& metal = t_.AddElement("MetalFeature", side_ + "RedundantLine", nullptr);
  t_.CopyGeometry(metal, contact);
  t_.PutNumber(metal, "Geometry.SizeY", t_.Number(side_ + "FingerWidth"));
  MetalElectrics(metal, t_.Number(side_ + "FingerShadingFraction"));
  const std::string localSkin = "Local" + side_ + "Skin";
  if (ParameterClass* skin = SkinOn(localSkin, localSkin + "-redundantline", metal))
    t_.PutNumber(*skin, "Geometry.SizeY", t_.Number(localSkin + ".Width"));
  const std::string contactSkin = "Local" + side_ + "ContactSkin";
  SkinOn(contactSkin, contactSkin + "-redundantline", contact);
}

void SideFeatures::Busbar() {
  const ContactCellLayout& layout = Layout();
  ParameterClass& busbar = t_.AddElement("MetalFeature", side_ + "Busbar", nullptr);
  t_.PutText(busbar, "Geometry.Plane", plane_);
  t_.PutText(busbar, "Geometry.Shape", "rectangle");
  t_.PutNumber(busbar, "Geometry.PositionX", wx_ / 2);
  t_.PutCount(busbar, "Geometry.RepetitionsX", 1);
  t_.PutNumber(busbar, "Geometry.SizeY", busbarWidth_);
  if (t_.UnitCell()) {
    // The unit cell holds half of the busbar width at its lower edge.
    t_.PutNumber(busbar, "Geometry.SizeX", wx_);
    t_.PutNumber(busbar, "Geometry.PositionY", 0.0);
    t_.PutCount(busbar, "Geometry.RepetitionsY", 1);
  } else {
    t_.PutNumber(busbar, "Geometry.SizeX", wx_ - 2 * edgeX_);
    if (layout.shingle) {
      // The front busbar at the lower edge, the rear one at the upper edge.
      t_.PutCount(busbar, "Geometry.RepetitionsY", 1);
      t_.PutNumber(
          busbar, "Geometry.PositionY",
          front_ ? busbarWidth_ / 2 + layout.busbarEdgeDistance : layout.cellHeight - edgeY_ - busbarWidth_ / 2);
    } else {
      // Busbars centred in equal rows.
      t_.PutNumber(busbar, "Geometry.PositionY", wy_ / layout.busbarNumber / 2);
      t_.PutCount(busbar, "Geometry.RepetitionsY", layout.busbarNumber);
      t_.PutNumber(busbar, "Geometry.PitchY", layout.busbarRowPitch);
    }
  }
  MetalElectrics(busbar, t_.Number(side_ + "BusbarShadingFraction"));
  const std::string localSkin = "Local" + side_ + "Skin";
  const std::string contactSkin = "Local" + side_ + "ContactSkin";
  if (t_.Flag(side_ + "BusbarContactEnable")) {
    ParameterClass& contact = t_.AddElement("ContactFeature", side_ + "ContactBusbar", &t_.In(side_ + "BusbarContact"));
    t_.CopyGeometry(contact, busbar);
    SkinOn(localSkin, localSkin + "-busbar", busbar);
    SkinOn(contactSkin, contactSkin + "-busbar", contact);
  }
  SkinOn("Local" + side_ + "BusbarSkin", "Local" + side_ + "BusbarSkin", busbar);
  if (!finiteDifferences_) return;
  ParameterClass& pad = t_.AddElement("PadFeature", side_ + "BusbarPad", nullptr);
  t_.CopyGeometry(pad, busbar);
  t_.PutText(pad, "Electrical.Polarity", polarity_);
  t_.PutNumber(pad, "Electrical.ContactResistivity", 1e-6);
  t_.PutNumber(pad, "Optical.ShadingFraction", 0.0);
}

}  // namespace

void TranslateSideFeatures(ContactCellTranslation& t, const std::string& side) { SideFeatures(t, side).Translate(); }
