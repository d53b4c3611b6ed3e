// The mesh of the bulk of one subdomain: lateral grids, node tables of the six sides, the
// reference node of a non-contacted device, the J02edge corners and the contacted flag.
#include <algorithm>
#include <cmath>

#include "device/DomainClass.h"
#include "device/MeshClass.h"

namespace {

// The J02edge current density of the skin along lateral edge e (2 west ... 5 north).
double EdgeJ02(const SkinFeatureClass& skin, int32_t edge) {
  // Index 5 and every value not tested above it fall through to north, so a caller must pass a
  // lateral side index, not 0 or 1 for rear or front.
  const LumpedElectricalClass& electrics = skin.lumpedElectrics;
  if (edge == 2) return electrics.WestEdgeJ02;
  if (edge == 3) return electrics.EastEdgeJ02;
  if (edge == 4) return electrics.SouthEdgeJ02;
  return electrics.NorthEdgeJ02;
}

// DomainClass::SumSides sets these flags when at least one skin of the side has a positive J02 for
// that edge. They let Build skip an edge cheaply, but the skin at each node must still be tested,
// since its neighbours may be the ones with the J02.
bool HasJ02EdgeFlag(const DomainSideRecord& side, int32_t edge) {
  if (edge == 2) return side.J02EdgeWest;
  if (edge == 3) return side.J02EdgeEast;
  if (edge == 4) return side.J02EdgeSouth;
  return side.J02EdgeNorth;
}

// A lateral axis of the subdomain between the two lateral side records; the domain's ends
// are found within the merge tolerance, as the subdomain sizes are floating-point sums.
void PlaceLateralAxis(MeshAxisRecord& axis, DomainClass& domain, BulkSideRecord& lower, BulkSideRecord& upper,
                      int32_t lowerSide, double origin, double size, double total) {
  // lowerSide has to be the first index of a pair: 2 selects west and east, 4 selects south and
  // north.
  axis.LowerSide = &domain.sides[static_cast<size_t>(lowerSide)];
  axis.UpperSide = &domain.sides[static_cast<size_t>(lowerSide + 1)];
  axis.Origin = origin;
  axis.Length = size;
  axis.TotalLength = total;
  // A subdomain from 0.05 to 0.1 in a domain of 0.1 touches only the upper side, so its lower edge
  // is an inner cut and gets no edge recombination.
  lower.OnBoundary = std::fabs(origin) <= axis.MergeTolerance;
  upper.OnBoundary = std::fabs(origin + size - total) <= axis.MergeTolerance;
}

}  // namespace

// Grids come first, then the node tables of the six sides, then whatever is read from those
// tables: reference node, J02 edges and terminals. A failing step returns at once and leaves the
// members half updated, so the mesh must not be used after an error.
MessageList BulkMeshClass::Build(const std::array<double, 3>& origin, const std::array<double, 3>& size, bool force) {
  MessageList messages;
  // A re-read mesh must not keep the contacted state of an earlier build.
  Contacted = false;
  ReferenceFound = false;
  if (Domain == nullptr) {
    messages.AddError("internal: mesh without a domain");
    return messages;
  }
  DomainClass& domain = *Domain;
  SubdomainOrigin = origin;
  SubdomainSize = size;
  if (force || changed) {
    messages.Merge(BuildGrids());
    if (messages.hasError) return messages;
  }
  // Every subdomain spans the whole thickness.
  sides[0].OnBoundary = sides[1].OnBoundary = true;
  // The element count starts as the z count and is multiplied by each resolved lateral axis: 30 z
  // nodes, 20 x nodes and 10 y nodes give 6000.
  ElementCount = NodeCountZ = ZAxis.NodeCount;
  const int32_t dimensions = domain.dimensions;
  // In one dimension neither lateral axis is placed, so without this reset the sides could keep
  // the boundary flags of an earlier build.
  for (size_t s = 2; s < 6; ++s) sides[s].OnBoundary = false;
  if (dimensions > 1) {
    PlaceLateralAxis(XAxis, domain, sides[2], sides[3], 2, origin[1], size[1], domain.size[1]);
    messages.Merge(BuildAxisGrid(XAxis, Resolution, Inflation));
    if (messages.hasError) return messages;
    ElementCount *= XAxis.NodeCount;
  }
  NodeCountX = XAxis.NodeCount;
  if (dimensions > 2) {
    PlaceLateralAxis(YAxis, domain, sides[4], sides[5], 4, origin[2], size[2], domain.size[2]);
    messages.Merge(BuildAxisGrid(YAxis, Resolution, Inflation));
    if (messages.hasError) return messages;
    ElementCount *= YAxis.NodeCount;
  }
  NodeCountY = YAxis.NodeCount;
  SubdomainArea = size[1] * size[2];

  // The axes must be final here, as each side takes its two from them: rear and front span x and
  // y, west and east z and y, south and north z and x. Node tables are indexed by second axis,
  // then first.
  for (size_t s = 0; s < 6; ++s) {
    BulkSideRecord& record = sides[s];
    record.FirstAxis = s < 2 ? XAxis : ZAxis;
    record.SecondAxis = s < 4 ? YAxis : XAxis;
    record.ProblemsAsWarnings = ProblemsAsWarnings;
    messages.Merge(CheckFeatureCoverage(record, domain, domain.sides[s]));
    if (messages.hasError) return messages;
  }

  // The lowest side index with a reference node wins, and the break keeps later sides from
  // replacing it.
  for (size_t s = 0; s < 6; ++s) {
    const BulkSideRecord& record = sides[s];
    if (!record.ReferenceFoundOnSide) continue;
    ReferencePolarity = record.ReferencePolarity;
    if (s < 2) {
      ReferenceZ = s == 0 ? 0.0 : static_cast<double>(NodeCountZ - 1);
      ReferenceX = record.ReferenceFirst;
      ReferenceY = record.ReferenceSecond;
    }
    ReferenceFound = true;
    break;
  }
  bool polarity1 = false, polarity0 = false;
  for (const BulkSideRecord& record : sides) {
    polarity1 = polarity1 || record.HasTerminalPolarity1;
    polarity0 = polarity0 || record.HasTerminalPolarity0;
  }

  HasJ02Edge = false;
  const int32_t bulkType = domain.NA > domain.ND ? 0 : 1;
  for (size_t s = 0; s < 2; ++s) {
    const size_t zIndex = s == 0 ? 0 : static_cast<size_t>(std::max(NodeCountZ - 1, 0));
    const std::vector<std::vector<NodeCell>>& table = sides[s].NodeTable;
    // A one-dimensional mesh also passes through edges 2 and 3, but their boundary flags are
    // false, so nothing is done.
    for (int32_t edge = 2; edge < (dimensions > 2 ? 6 : 4); ++edge) {
      const BulkSideRecord& lateral = sides[static_cast<size_t>(edge)];
      if (!HasJ02EdgeFlag(domain.sides[s], edge) || !lateral.OnBoundary) continue;
      const bool alongY = edge < 4;
      const size_t count = static_cast<size_t>(alongY ? NodeCountY : NodeCountX);
      for (size_t k = 0; k < count; ++k) {
        // One index is pinned to the edge and k runs along it: on the east edge with 20 x nodes, k
        // = 4 addresses x = 19, y = 4.
        const size_t x = alongY ? (edge == 2 ? 0 : static_cast<size_t>(NodeCountX - 1)) : k;
        const size_t y = alongY ? k : (edge == 4 ? 0 : static_cast<size_t>(NodeCountY - 1));
        if (y >= table.size() || x >= table[y].size()) continue;
        const SkinFeatureClass* skin = table[y][x].Skin;
        if (skin == nullptr || !(EdgeJ02(*skin, edge) > 0)) continue;
        // The equivalent circuit only compares type codes: with NA above ND the bulk is 0, and a
        // skin of polarity 0 is reported. The other device types compare the skin with the lateral
        // side's skin at the shared corner node, row k and the rear or front z column.
        if (domain.deviceType == DeviceTypeCode::EquivalentCircuit) {
          if (skin->GetPolarity() == bulkType)
            messages.Merge(ReportProblem(
                "when defining a J02edge of a skin and using the 'equivalent circuit' bulk model type, the skin "
                "conduction type must be opposite to the bulk doping type"));
        } else if (k < lateral.NodeTable.size() && zIndex < lateral.NodeTable[k].size() &&
                   lateral.NodeTable[k][zIndex].Skin != nullptr) {
          messages.Merge(skin->CheckJ02EdgeCorners(*lateral.NodeTable[k][zIndex].Skin, edge));
        }
        if (messages.hasError) return messages;
        HasJ02Edge = true;
      }
    }
  }

  // Both polarities may lie on different sides, as the flags were gathered over all six. A single
  // polarity is a problem only when the electrical model runs.
  if (polarity1 && polarity0) {
    Contacted = true;
  } else if ((polarity1 || polarity0) && domain.electricalEnabled) {
    messages.Merge(ReportProblem(
        "the mesh has only a terminal (metal or pad) of a single polarity; either define both terminals, or no "
        "terminals for a non-contacted device"));
  }
  return messages;
}
