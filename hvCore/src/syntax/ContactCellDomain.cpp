// The domain of a contact cell, the groups it shares with the generic syntax, and its
// material and probes. The unit cell starts at the centre of a contact and uses the mirror
// symmetry of the contact pattern, so its sizes are half pitches; the full cell is the whole
// cell, which symmetric and multi-domain types restrict later through subdomains.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include "syntax/ContactCellSteps.h"

namespace {

constexpr double kMicrometresPerCm = 10000.0;

// A pair of lengths, one per side, whose halves the unit cell repeats in common, with the
// messages for halves that are too small or a multiple that is too large.
struct HalfLengthPair {
  const char* frontKey;
  const char* rearKey;
  bool rounded;  // halves of pitches are rounded to whole micrometres, halves of spacings truncated
  const char* tooSmall;
  const char* tooLarge;
};

const HalfLengthPair kHalfPitches = {
    "FrontContactPitch", "RearContactPitch", true,
    "for local contacts on both sides, 'FrontContactPitch' and 'RearContactPitch' must be at least 2 um",
    "the common multiple of half the 'FrontContactPitch' and half the 'RearContactPitch' is too large: adjust "
    "the contact pitches"};

const HalfLengthPair kHalfSpacings = {
    "FrontContactSpacing", "RearContactSpacing", false,
    "for 'dash' or 'dot' contacts on both sides, 'FrontContactSpacing' and 'RearContactSpacing' must be at least "
    "2 um",
    "the common multiple of half the 'FrontContactSpacing' and half the 'RearContactSpacing' is too large: adjust "
    "the contact spacings"};

// Half the length in micrometres, first rounded to 1e-6 um so that the conversion from the
// micrometres the user wrote cannot move an exact half (1001 um gives 500.5, not 500.4999...),
// then rounded (halves away from zero) or truncated to a whole number.
double HalfInWholeMicrometres(double lengthCm, bool rounded) {
  const double half = std::round(lengthCm * kMicrometresPerCm * 0.5 * 1e6) / 1e6;
  return rounded ? std::round(half) : std::trunc(half);
}

// The smallest length in cm that both halves repeat in, computed as a / gcd(a, b) * b in
// 64-bit whole micrometres. False after an error.
bool CommonMultipleOfHalves(ContactCellTranslation& t, const HalfLengthPair& pair, double& multipleCm) {
  constexpr double kLargest = std::numeric_limits<int32_t>::max();
  const double front = HalfInWholeMicrometres(t.Number(pair.frontKey), pair.rounded);
  const double rear = HalfInWholeMicrometres(t.Number(pair.rearKey), pair.rounded);
  if (front < 1.0 || rear < 1.0) {
    t.messages.AddError(pair.tooSmall);
    return false;
  }
  if (front > kLargest || rear > kLargest) {
    t.messages.AddError(pair.tooLarge);
    return false;
  }
  const auto a = static_cast<int64_t>(front);
  const auto b = static_cast<int64_t>(rear);
  const int64_t multiple = a / std::gcd(a, b) * b;
  if (multiple > std::numeric_limits<int32_t>::max()) {
    t.messages.AddError(pair.tooLarge);
    return false;
  }
  multipleCm = static_cast<double>(multiple) / kMicrometresPerCm;
  return true;
}

bool LocalInY(const std::string& contactShape) { return contactShape == "dash" || contactShape == "dot"; }

// Width in x of the unit cell, for both cell types: half the pitch of the side whose contact is
// not 'full', or the common multiple of both half pitches.
void UnitCellWidth(ContactCellTranslation& t, bool frontFull, bool rearFull) {
  if (frontFull && rearFull) {
    if (t.layout.cellType == "busbar-enhanced")
      t.PutNumber("Domain.Wx", 1.0);
    else
      t.PutCount("Domain.Dimensions", 1);
    return;
  }
  if (frontFull || rearFull) {
    t.PutNumber("Domain.Wx", t.Number(frontFull ? "RearContactPitch" : "FrontContactPitch") / 2);
    return;
  }
  double width = 0.0;
  if (!CommonMultipleOfHalves(t, kHalfPitches, width)) return;
  t.PutNumber("Domain.Wx", width);
  if (width > 10 * t.Number("FrontContactPitch") || width > 10 * t.Number("RearContactPitch"))
    t.messages.AddWarning(
        "large common multiplier of front and rear contact pitch results in a large domain size "
        "and mesh");
}

// Two opposite edges are symmetric when their edge skins are equal and both full skins have
// the same edge J02 at them: the rear full skin acts at the cell edges as much as the front one.
bool EdgesSymmetric(ContactCellTranslation& t, const std::string& edge, const std::string& opposite) {
  if (!t.In(edge + "EdgeSkin").Equals(t.In(opposite + "EdgeSkin"))) return false;
  for (const char* skin : {"FullFrontSkin", "FullRearSkin"}) {
    const std::string electrical = std::string(skin) + ".Lumped.Electrical.";
    if (t.Number(electrical + edge + "EdgeJ02") != t.Number(electrical + opposite + "EdgeJ02")) return false;
  }
  return true;
}

// The symmetric domain types need the edges they mirror to be alike.
void CheckDomainSymmetry(ContactCellTranslation& t) {
  const ContactCellLayout& layout = t.layout;
  if (layout.domainType == "half-symmetry") {
    if (layout.shingle && !layout.westEastSymmetric)
      t.messages.AddError(
          "for a half-symmetry shingle domain, the settings for WestEdgeSkin and EastEdgeSkin must be identical");
    else if (!layout.shingle && !layout.southNorthSymmetric)
      t.messages.AddError(
          "for a half-symmetry domain, the settings for SouthEdgeSkin and NorhtEdgeSkin must be identical");
    return;
  }
  if (layout.domainType != "quarter-symmetry") return;
  if (!layout.westEastSymmetric)
    t.messages.AddError(
        "for a quarter-symmetry domain, the settings for WestEdgeSkin and EastEdgeSkin must be identical");
  else if (!layout.southNorthSymmetric)
    t.messages.AddError(
        "for a quarter-symmetry domain, the settings for SouthEdgeSkin and NorhtEdgeSkin must be identical");
  else if (layout.shingle)
    t.messages.AddError("a quarter-symmetry domain is not compatible with shingle layout");
}

}  // namespace

void TranslateUnitCellDomain(ContactCellTranslation& t) {
  t.layout.cellType = t.Text("UnitCellType");
  const std::string frontShape = t.Text("FrontContactShape");
  const std::string rearShape = t.Text("RearContactShape");
  if (t.layout.cellType == "busbar-enhanced") {
    // Half a busbar pitch in y: the cell reaches from a busbar centre to the middle between two.
    t.PutCount("Domain.Dimensions", 3);
    t.PutNumber("Domain.Wy", t.Number("BusbarPitch") / 2);
  } else {
    // A standard cell lies between two busbars, so no lateral current reaches the metal.
    const ParameterClass& electrical = t.In("Solver.Electrical.Enable");
    if (t.Text("Solver.Electrical.MetalModelType") != "constant-potential" && electrical.boolValue &&
        electrical.active) {
      t.messages.AddError(
          "for a 'standard' unit cell type, Solver.Electrical.MetalModelType must be set to 'constant-potential'");
      return;
    }
    const bool frontLocal = LocalInY(frontShape);
    const bool rearLocal = LocalInY(rearShape);
    if (!frontLocal && !rearLocal) {
      t.PutCount("Domain.Dimensions", 2);
    } else {
      t.PutCount("Domain.Dimensions", 3);
      double height = 0.0;
      if (frontLocal && rearLocal) {
        if (!CommonMultipleOfHalves(t, kHalfSpacings, height)) return;
      } else {
        height = t.Number(frontLocal ? "FrontContactSpacing" : "RearContactSpacing") / 2;
      }
      t.PutNumber("Domain.Wy", height);
    }
  }
  UnitCellWidth(t, frontShape == "full", rearShape == "full");
}

void TranslateFullCellDomain(ContactCellTranslation& t) {
  ContactCellLayout& layout = t.layout;
  layout.westEastSymmetric = EdgesSymmetric(t, "West", "East");
  layout.southNorthSymmetric = EdgesSymmetric(t, "South", "North");
  layout.domainType = t.Text("FullCellDomainType");
  t.PutCount("Domain.Dimensions", 3);
  layout.cellWidth = t.Number("CellSizeX");
  layout.cellHeight = t.Number("CellSizeY");
  const std::string frontMetal = t.Text("FrontMetalShape");
  const std::string rearMetal = t.Text("RearMetalShape");
  const bool hPattern = frontMetal == "H-pattern" || rearMetal == "H-pattern";
  layout.shingle = frontMetal == "shingle" || rearMetal == "shingle";
  if (layout.shingle) {
    if (hPattern) {
      t.messages.AddError("'shingle' and 'H-pattern' metallization shape can not be mixed");
      return;
    }
    layout.busbarEdgeDistance = t.Number("EdgeDistanceBusbar");
    layout.cellOverlap = t.Number("CellOverlap");
  } else {
    // Without busbars there are no busbar rows; such a cell is one-dimensional, and the unit
    // cell describes it.
    layout.busbarNumber = hPattern ? t.Count("BusbarNumber") : 0;
    if (layout.busbarNumber < 1) {
      t.messages.AddError(
          "a full cell needs busbars: set 'FrontMetalShape' or 'RearMetalShape' to 'H-pattern' (with "
          "'BusbarNumber') or to 'shingle'");
      return;
    }
    layout.busbarRowPitch = layout.cellHeight / layout.busbarNumber;
  }
  t.PutNumber("Domain.Wx", layout.cellWidth);
  t.PutNumber("Domain.Wy", layout.cellHeight);
  CheckDomainSymmetry(t);
}

void TranslateSharedSettings(ContactCellTranslation& t) {
  t.PutNumber("Domain.Wz", t.Number("CellThickness"));
  t.PutText("Domain.DeviceType", "semiconductor device");
  t.layout.dimensions = t.Out("Domain.Dimensions").intValue;
  for (const char* group : {"Solver", "Optical", "Bulk", "ExternalCircuit", "Thermal"})
    t.Out(group).AssignChildren(t.In(group));
}

void TranslateMaterialAndProbes(ContactCellTranslation& t) {
  t.Out("Material").AssignChildren(t.In("Material"));
  ParameterClass& probes = t.In("Probe");
  ParameterClass& generic = t.Out("Probe");
  for (int32_t i = 0; i < probes.elementCount && static_cast<size_t>(i) < probes.elements.size(); ++i)
    generic.AddInstanceFrom(probes.elements[static_cast<size_t>(i)]);
}
