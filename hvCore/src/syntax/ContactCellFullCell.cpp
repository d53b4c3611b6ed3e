// What only a full contact cell has: the skins on its four edges, the solution subdomains
// that stand for the whole cell, and for a shingle layout the illuminated areas that the
// neighbouring cell of the string leaves free. A subdomain is the rectangle from its origin
// (lower-left corner) over its size; the area fractions of a cell's subdomains add up to 1.
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/NumericHelpers.h"
#include "syntax/ContactCellSteps.h"

namespace {

struct SubDomainArea {
  double originX;
  double sizeX;
  double originY;
  double sizeY;
  double areaFraction;
};

ParameterClass& AddSubDomain(ContactCellTranslation& t, const SubDomainArea& area) {
  ParameterClass& group = t.Out("Domain.MultiDomain.SubDomain");
  ParameterClass& subDomain = *group.GetElement(group.AddInstance());
  t.PutNumber(subDomain, "OriginX", area.originX);
  t.PutNumber(subDomain, "SizeX", area.sizeX);
  t.PutNumber(subDomain, "OriginY", area.originY);
  t.PutNumber(subDomain, "SizeY", area.sizeY);
  t.PutNumber(subDomain, "AreaFraction", area.areaFraction);
  return subDomain;
}

void EdgeSkins(ContactCellTranslation& t) {
  for (const char* edge : {"West", "East", "South", "North"}) {
    const std::string group = std::string(edge) + "EdgeSkin";
    if (!t.Flag(group + ".Enable")) continue;
    ParameterClass& skin = t.AddElement("SkinFeature", group, &t.In(group));
    std::string plane = edge;
    plane[0] = static_cast<char>(plane[0] - 'A' + 'a');
    t.PutText(skin, "Geometry.Shape", "full");
    t.PutText(skin, "Geometry.Plane", plane);
  }
}

// Half period p of the inner part and width x of the edge strips of a multi-domain cell.
// False after an error.
bool MultiDomainPeriod(ContactCellTranslation& t, double& halfPeriod, double& stripWidth) {
  const ContactCellLayout& layout = t.layout;
  double edge = 0.0;
  double step = 0.0;
  if (layout.frontCount == 1 && layout.rearCount == 1) {
    // Neither contact grid repeats, so there is no period to cut the cell into.
    t.messages.AddError(
        "multi-domain modeling needs more than one contact on the front or the rear side: raise "
        "'FrontContactNumber' or 'RearContactNumber', or choose another 'FullCellDomainType'");
    return false;
  }
  if (layout.frontCount == 1) {
    edge = t.Number("RearEdgeDistanceX");
    halfPeriod = layout.rearPitch;
    step = halfPeriod;
  } else if (layout.rearCount == 1) {
    edge = t.Number("FrontEdgeDistanceX");
    halfPeriod = layout.frontPitch;
    step = halfPeriod;
  } else {
    if (t.Text("FrontContactShape") != "full" && t.Text("RearContactShape") != "full" &&
        t.Number("FrontEdgeDistanceX") != t.Number("RearEdgeDistanceX")) {
      t.messages.AddError(
          "multi-domain modeling with both-side local contacts only works if 'FrontEdgeDistanceX' and "
          "'RearEdgeDistanceX' are equal");
      return false;
    }
    // Both grids repeat with the common period (W - 2e) / g.
    const int32_t g = GreatestCommonDivisor(layout.frontCount - 1, layout.rearCount - 1);
    if (g < 4) {
      t.messages.AddError(
          "multi-domain modeling is only sensible for non-odd front and rear contact numbers, i.e. having a "
          "reasonable large greatest common divisor of Nfront-1 and Nrear-1: (slightly) adjust front and rear "
          "contact numbers");
      return false;
    }
    edge = t.Number("RearEdgeDistanceX");
    halfPeriod = (layout.cellWidth - 2 * edge) / g / 2;
    step = halfPeriod;
    if (g == layout.frontCount - 1 || g == layout.rearCount - 1) step *= 2;
    step *= std::ceil(edge / step);
  }
  stripWidth = edge + step;
  return true;
}

// The inner part, repeated periodically, and the strips along the edges that differ from it;
// a strip stands for both opposite edges when they are symmetric.
void MultiDomain(ContactCellTranslation& t) {
  double p = 0.0;
  double x = 0.0;
  if (!MultiDomainPeriod(t, p, x)) return;
  const ContactCellLayout& layout = t.layout;
  const double w = layout.cellWidth;
  const double h = layout.cellHeight;
  const bool westEast = layout.westEastSymmetric;
  if (layout.shingle) {
    AddSubDomain(t, {w / 2 - p, p, 0.0, h, (w - 2 * x) / w});
    AddSubDomain(t, {0.0, x, 0.0, h, westEast ? 2 * x / w : x / w});
    if (!westEast) AddSubDomain(t, {w - x, x, 0.0, h, x / w});
    return;
  }
  // From a busbar centre to the middle between two busbars.
  const double q = layout.busbarRowPitch / 2;
  ParameterClass& inner = AddSubDomain(t, {w / 2 - p, p, h / 2 - q, q, (h - 2 * q) * (w - 2 * x) / (h * w)});
  t.PutFlag(inner, "IsInner", true);
  AddSubDomain(t, {0.0, x, h / 2 - q, q, westEast ? 2 * x / w : x / w});
  if (!westEast) AddSubDomain(t, {w - x, x, h / 2 - q, q, x / w});
  const double band = (w - 2 * x) * q / (h * w);
  const bool southNorth = layout.southNorthSymmetric;
  AddSubDomain(t, {w / 2 - p, p, 0.0, q, southNorth ? 2 * band : band});
  if (!southNorth) AddSubDomain(t, {w / 2 - p, p, h - q, q, band});
}

void SubDomains(ContactCellTranslation& t) {
  const ContactCellLayout& layout = t.layout;
  if (layout.domainType == "full") return;
  t.PutFlag("Domain.MultiDomain.Enable", true);
  const double w = layout.cellWidth;
  const double h = layout.cellHeight;
  if (layout.domainType == "half-symmetry") {
    // A shingle cell is symmetric about its vertical centre line, an H-pattern cell about its
    // horizontal one.
    AddSubDomain(t, layout.shingle ? SubDomainArea{0.0, w / 2, 0.0, h, 1.0} : SubDomainArea{0.0, w, 0.0, h / 2, 1.0});
  } else if (layout.domainType == "quarter-symmetry") {
    AddSubDomain(t, {0.0, w / 2, 0.0, h / 2, 1.0});
  } else if (layout.domainType == "multi-domain") {
    MultiDomain(t);
  }
}

// In a shingled string each cell is covered by its neighbour over the overlap, at the lower
// edge on the front and at the upper edge on the rear.
void ShingleIllumination(ContactCellTranslation& t) {
  const ContactCellLayout& layout = t.layout;
  const double w = layout.cellWidth;
  const double h = layout.cellHeight;
  const double o = layout.cellOverlap;
  for (const char* side : {"Front", "Rear"}) {
    const std::string area = std::string("Optical.") + side + "Illumination.";
    t.PutText(area + "Shape", "rectangle");
    t.PutNumber(area + "PositionX", w / 2);
    t.PutNumber(area + "PositionY", std::string(side) == "Front" ? (h - o) / 2 + o : (h - o) / 2);
    t.PutNumber(area + "SizeX", w);
    t.PutNumber(area + "SizeY", h - o);
  }
}

}  // namespace

void TranslateFullCellEdges(ContactCellTranslation& t) {
  EdgeSkins(t);
  SubDomains(t);
  if (t.messages.hasError) return;
  if (t.layout.shingle) ShingleIllumination(t);
}
