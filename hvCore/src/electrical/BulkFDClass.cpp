/*
 * Gives the finite-difference bulk models their shared base: mesh geometry, the classification of
 * nodes by layer, the terminal-current sum and the result maps. The owned grid range has to be set
 * before InitFromMesh, which combines it with the mesh into the column ranges and discards earlier
 * node classifications. UpdateState zeroes the totals that TallyTerminalFlux then builds up face
 * by face. PostProcess allocates the potential maps, runs the node results, reads the probes from
 * the maps and frees them again. Arrays indexed by axis run z, x, y, and sides 2n and 2n+1 are the
 * low and high ends of axis n.
 */
#include "electrical/BulkFDClass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/BulkFDNodeEvaluation.h"
#include "foundation/NumericHelpers.h"
#include "results/ResultSet.h"

namespace {

constexpr char kSubcellBothSides[] =
    "it is not possible to have a subcell on both sides within skins of the same conduction type";
constexpr char kTransient[] = "the qn-bulk solver currently does not support transient simulations";

// The range is half-open: with 2 leading and 100 interior nodes, indices 2 to 101 count as
// interior. The nodes outside it are the end nodes added for layers such as skin and metal.
bool InInteriorRange(const MeshAxisRecord& axis, int32_t index) {
  return index >= axis.LeadingNodeCount && index < axis.LeadingNodeCount + axis.InteriorNodeCount;
}

// Lateral indices (first, second) of a node in the node table of side s.
std::array<int32_t, 2> LateralIndices(int32_t side, const std::array<int32_t, 3>& node) {
  if (side <= 1) return {node[1], node[2]};  // rear, front: [y][x]
  if (side <= 3) return {node[0], node[2]};  // west, east: [y][z]
  return {node[0], node[1]};                 // south, north: [x][z]
}

}  // namespace

// The maps are raw arrays owned by this object. Any that a caller set up and did not free or write
// out are released here.
BulkFDClass::~BulkFDClass() {
  FreePotentialMaps();
  FreeCurrentMaps();
}

// The arguments come in the order z, x, y, matching the axis index of the arrays. InitFromMesh
// reads both arrays for the column ranges, so a range set after it has no effect on them.
// InitBulkModel passes widths of at least 1 for x and y, so a 1-D grid still has one column.
void BulkFDClass::SetOwnedRange(int32_t zStart, int32_t xStart, int32_t yStart, int32_t zWidth, int32_t xWidth,
                                int32_t yWidth) {
  OwnedStart = {zStart, xStart, yStart};
  OwnedWidth = {zWidth, xWidth, yWidth};
}

// A lateral axis without widths counts as 1, so areas and volumes in fewer dimensions are per unit
// length instead of vanishing. An index beyond a filled table gives 0, so a ghost node has no
// extent along that axis.
double BulkFDClass::WidthOffTable(int32_t axis, int32_t index) const {
  const MeshAxisRecord* record = Axes[static_cast<size_t>(axis)];
  if (record == nullptr || record->Widths.empty()) return axis == 0 ? 0.0 : 1.0;
  if (index < 0 || static_cast<size_t>(index) >= record->Widths.size()) return 0.0;
  return record->Widths[static_cast<size_t>(index)];
}

// A mesh side that carries its own domain record takes precedence over the domain's record for the
// same side, so a subdomain can have different layers at its ends than the device as a whole.
const DomainSideRecord& BulkFDClass::DomainSide(int32_t side) const {
  const BulkSideRecord& record = Mesh->sides[static_cast<size_t>(side)];
  if (record.DomainSide != nullptr) return *record.DomainSide;
  return Domain->sides[static_cast<size_t>(side)];
}

// The reference is mutable although the method is const, because the record belongs to the mesh
// and not to this object.
BulkSideRecord& BulkFDClass::MeshSide(int32_t side) const { return Mesh->sides[static_cast<size_t>(side)]; }

// Binds the model to a mesh and derives the geometry used by every node evaluation. Call it again
// whenever the mesh or the owned range changes. It returns early on a missing domain or a refused
// subcell layout, and the model is then only partly set.
MessageList BulkFDClass::InitFromMesh(BulkMeshClass& mesh) {
  MessageList messages;
  Mesh = &mesh;
  Domain = mesh.GetDomain();
  // The classifications hold pointers into the node tables of the mesh sides, so entries made for
  // an earlier mesh must not survive. They are made afresh on the next request.
  classifications_.clear();
  classificationsMade_ = false;
  if (Domain == nullptr) return MessageListWithError("internal: bulk model without a domain");
  Transient = false;
  StepIterationLimit = 2;
  Dimensions = std::clamp(mesh.GetDimensions(), 1, 3);
  Axes = {&mesh.ZAxis, &mesh.XAxis, &mesh.YAxis};
  for (size_t n = 0; n < 3; ++n) {
    const std::vector<double>& widths = Axes[n]->Widths;
    // The padded copy has a zero in front and behind, so node i sits at position i + 1 and the
    // ghost indices -1 and N read width 0 without a bounds test. Widths {2, 3} become {0, 2, 3,
    // 0}. An axis without widths stays empty.
    std::vector<double>& padded = paddedWidths_[n];
    padded.clear();
    if (widths.empty()) continue;
    padded.reserve(widths.size() + 2);
    padded.push_back(0.0);
    padded.insert(padded.end(), widths.begin(), widths.end());
    padded.push_back(0.0);
  }
  NodeCountZ = mesh.ZAxis.NodeCount;
  NodeCountX = Dimensions >= 2 ? mesh.XAxis.NodeCount : 1;
  NodeCountY = Dimensions >= 3 ? mesh.YAxis.NodeCount : 1;
  DomainArea = mesh.XAxis.Length * mesh.YAxis.Length;
  BulkVolume = mesh.ZAxis.InteriorLength * mesh.XAxis.InteriorLength * mesh.YAxis.InteriorLength;
  const std::array<int32_t, 3> counts{NodeCountZ, NodeCountX, NodeCountY};
  for (int32_t n = 0; n < 3; ++n) {
    const size_t k = static_cast<size_t>(n);
    // An axis the problem does not use has exactly one column, so loops over all three axes still
    // run once.
    if (n >= Dimensions) {
      ColumnStart[k] = 0;
      ColumnCount[k] = 1;
      continue;
    }
    const BulkSideRecord& low = MeshSide(2 * n);
    const BulkSideRecord& high = MeshSide(2 * n + 1);
    // The range starts one ghost column before the owned part but never inside the skin and metal
    // nodes at the low end.
    const int32_t first =
        std::max(OwnedStart[k] - 1, static_cast<int32_t>(low.SideHasSkin) + static_cast<int32_t>(low.SideHasMetalNode));
    // The end is likewise one ghost column past the owned part, cut off before the skin and metal
    // nodes at the high end. With 20 z nodes all owned, skin and metal at the rear and skin only
    // at the front, first is 2 and count is min(19, 17) = 17, so the columns are nodes 2 to 18.
    const int32_t count = std::min(OwnedStart[k] + OwnedWidth[k] - first + 1,
                                   counts[k] - static_cast<int32_t>(high.SideHasSkin) -
                                       static_cast<int32_t>(high.SideHasMetalNode) - first);
    ColumnStart[k] = first;
    // The count can come out negative where the owned part holds nothing but end layers; it is
    // then an empty range.
    ColumnCount[k] = std::max(count, 0);
  }
  // Lumped subcells of each conduction type: at most one side each.
  for (const int32_t type : {1, 0}) {
    // The references let one loop body fill the pair of members for either type. Subcells on both
    // sides are accepted if their conduction types differ, since each type has a single voltage.
    bool& has = type == 1 ? HasSubcellType1 : HasSubcellType0;
    double& voltage = type == 1 ? SubcellVoltageType1 : SubcellVoltageType0;
    const DomainSideRecord& rear = DomainSide(0);
    const DomainSideRecord& front = DomainSide(1);
    const bool onRear = rear.HasLumpedSubcell && rear.SubcellConductionType == type;
    const bool onFront = front.HasLumpedSubcell && front.SubcellConductionType == type;
    has = onRear || onFront;
    voltage = onRear ? rear.SubcellVoltage : onFront ? front.SubcellVoltage : 0.0;
    if (onRear && onFront) {
      messages.AddError(kSubcellBothSides);
      return messages;
    }
  }
  return messages;
}

// Finds which layer a node belongs to, which side that layer is on, and the node's cell and
// geometry. The axes are visited from the last one down to z. A kind replaces an equal or lower
// one, so where layers of two sides meet in a corner, the side visited later wins a tie, and z has
// the last word.
NodeClassification BulkFDClass::ClassifyNode(int32_t z, int32_t x, int32_t y) const {
  NodeClassification out;
  const std::array<int32_t, 3> node{z, x, y};
  const std::array<int32_t, 3> counts{NodeCountZ, NodeCountX, NodeCountY};
  int32_t& k = out.Kind;
  int32_t& s = out.Side;
  for (int32_t n = Dimensions - 1; n >= 0; --n) {
    const int32_t e = node[static_cast<size_t>(n)];
    const int32_t N = counts[static_cast<size_t>(n)];
    if (e < 0) {
      k = NodeKind::Outside;
      s = 2 * n;
      continue;
    }
    if (e >= N) {
      k = NodeKind::Outside;
      s = 2 * n + 1;
      continue;
    }
    // Rules at one end: depth is the node's distance from that end.
    auto apply = [&](int32_t side, int32_t depth) {
      // A side inside the device, where the subdomain ends without reaching the domain boundary,
      // contributes no layers.
      if (!MeshSide(side).OnBoundary) return;
      const DomainSideRecord& d = DomainSide(side);
      auto set = [&](int32_t kind) {
        k = kind;
        s = side;
      };
      // Without a metal node the layers from the end inwards are skin, subcell skin side, subcell
      // bulk side at depths 0, 1, 2. A metal node takes depth 0 and moves the others one deeper.
      // With 20 nodes and metal at the front, z = 17 has depth 2 and is the subcell's skin side.
      switch (depth) {
        case 0:
          if (d.HasMetalNode) {
            // Metal overrides layers of the other axes regardless of rank, so the outside kind has
            // to be excluded by name.
            if (k != NodeKind::Outside) set(NodeKind::Metal);
          } else if (d.HasSkin && k <= NodeKind::Skin) {
            set(NodeKind::Skin);
          }
          break;
        case 1:
          if (d.HasMetalNode) {
            if (d.HasSkin && k <= NodeKind::Skin) set(NodeKind::Skin);
          } else if (d.HasSubcell && k <= NodeKind::SubcellSkinSide) {
            set(NodeKind::SubcellSkinSide);
          }
          break;
        case 2:
          if (d.HasSubcell) {
            if (d.HasMetalNode) {
              if (k <= NodeKind::SubcellSkinSide) set(NodeKind::SubcellSkinSide);
            } else if (k <= NodeKind::SubcellBulkSide) {
              set(NodeKind::SubcellBulkSide);
            }
          }
          break;
        case 3:
          if (d.HasSubcell && d.HasMetalNode && k <= NodeKind::SubcellBulkSide) set(NodeKind::SubcellBulkSide);
          break;
        default:
          break;
      }
    };
    // Depth is measured from each end separately. On a very short axis both ends may claim the
    // same node, and the high side then wins a tie.
    apply(2 * n, e);
    apply(2 * n + 1, N - 1 - e);
  }
  // A node of kind 0 belongs to no side and gets no cell. The lateral indices are tested because a
  // node outside the grid along another axis has no entry in the side's table.
  if (k > 0) {
    BulkSideRecord& side = MeshSide(s);
    const std::array<int32_t, 2> lateral = LateralIndices(s, node);
    if (lateral[1] >= 0 && static_cast<size_t>(lateral[1]) < side.NodeTable.size()) {
      auto& row = side.NodeTable[static_cast<size_t>(lateral[1])];
      if (lateral[0] >= 0 && static_cast<size_t>(lateral[0]) < row.size())
        out.Cell = &row[static_cast<size_t>(lateral[0])];
    }
    // A rear or front node in the outermost column that is not a side skin also has an edge there,
    // whose length is the node's width along that edge. With 50 x nodes and an east skin, 50 - 1
    // == x + 1 picks x = 48.
    if (s <= 1 && Dimensions > 1) {
      const BulkSideRecord& west = MeshSide(2);
      const BulkSideRecord& east = MeshSide(3);
      if (west.OnBoundary && x == static_cast<int32_t>(west.SideHasSkin)) out.EdgeWidths[0] = Width(2, y);
      if (east.OnBoundary && NodeCountX - static_cast<int32_t>(east.SideHasSkin) == x + 1)
        out.EdgeWidths[1] = Width(2, y);
      if (Dimensions == 3) {
        const BulkSideRecord& south = MeshSide(4);
        const BulkSideRecord& north = MeshSide(5);
        if (south.OnBoundary && y == static_cast<int32_t>(south.SideHasSkin)) out.EdgeWidths[2] = Width(1, x);
        if (north.OnBoundary && NodeCountY - static_cast<int32_t>(north.SideHasSkin) == y + 1)
          out.EdgeWidths[3] = Width(1, x);
      }
    }
  }
  out.Volume = Width(0, z) * Width(1, x) * Width(2, y);
  for (size_t axis = 0; axis < 3; ++axis) {
    const size_t a1 = axis == 2 ? 0 : axis + 1, a2 = axis == 0 ? 2 : axis - 1;  // the other two axes
    const auto along = static_cast<int32_t>(axis);
    out.HalfWidth[axis] = Width(along, node[axis]) / 2;
    // The face across an axis spans the other two: for axis 1 (x) these are 2 (y) and 0 (z), so
    // the area is wy * wz.
    out.FaceArea[axis] = Width(static_cast<int32_t>(a1), node[a1]) * Width(static_cast<int32_t>(a2), node[a2]);
  }
  return out;
}

// The first call fills a table of all nodes including one ghost layer at each end of every used
// axis, if it fits the size limit. Above the limit, or for a node off the table, the result goes
// to a single scratch record, so that reference holds only until the next such call.
const NodeClassification& BulkFDClass::ClassifyNodeIntoTable(int32_t z, int32_t x, int32_t y) {
  if (!classificationsMade_) {
    // The flag is set before the table is filled, so a later call that arrives here classifies its
    // one node directly instead of building everything again.
    classificationsMade_ = true;
    const std::array<int32_t, 3> counts{NodeCountZ, NodeCountX, NodeCountY};
    size_t entries = 1;
    for (size_t n = 0; n < 3; ++n) {
      // The ghost layers add 2 nodes per used axis: a 2-D grid of 100 by 50 nodes takes 102 * 52 *
      // 1 = 5304 entries.
      classificationExtent_[n] = static_cast<int32_t>(n) < Dimensions ? static_cast<size_t>(std::max(counts[n], 0)) + 2 : 1;
      entries *= classificationExtent_[n];
    }
    if (entries <= ClassificationTableLimit) {
      const int32_t shiftX = Dimensions >= 2 ? 1 : 0, shiftY = Dimensions >= 3 ? 1 : 0;
      classifications_.resize(entries);
      // The running index makes z the fastest axis, then x, then y. Any lookup into the table must
      // use this order and the same shift of one on the used axes.
      size_t k = 0;
      for (size_t iy = 0; iy < classificationExtent_[2]; ++iy)
        for (size_t ix = 0; ix < classificationExtent_[1]; ++ix)
          for (size_t iz = 0; iz < classificationExtent_[0]; ++iz)
            classifications_[k++] = ClassifyNode(static_cast<int32_t>(iz) - 1, static_cast<int32_t>(ix) - shiftX,
                                                 static_cast<int32_t>(iy) - shiftY);
      return ClassifiedNode(z, x, y);
    }
  }
  classifiedScratch_ = ClassifyNode(z, x, y);
  return classifiedScratch_;
}

// Describes the face in a given direction of a node lying in a side's layer. Directions 0 and 1
// run along z, 2 and 3 along x, 4 and 5 along y. If the direction is normal to the side, the face
// leads out of the layer; otherwise current flows within the layer over half the node's width,
// through a face as long as the node's extent along the remaining in-plane axis.
SideFaceInfo BulkFDClass::FaceInfo(const std::array<int32_t, 3>& node, int32_t side, int32_t direction) const {
  SideFaceInfo info;
  info.Side = side;
  const int32_t axis = direction / 2;
  const double wz = Width(0, node[0]), wx = Width(1, node[1]), wy = Width(2, node[2]);
  if (axis == 0) {
    if (side <= 1) {
      info.Normal = true;
      // The condition groups as (interior or 1-D) ? wx : wy, so only the end columns of a grid
      // with lateral extent take the y width.
      info.FaceLength = InInteriorRange(*Axes[1], node[1]) || Dimensions < 2 ? wx : wy;
    } else {
      info.HalfWidth = wz / 2;
      info.FaceLength = side <= 3 ? wy : wx;
    }
  } else if (axis == 1) {
    if (side == 2 || side == 3) {
      info.Normal = true;
    } else {
      info.HalfWidth = wx / 2;
      info.FaceLength = side <= 1 ? wy : wz;
    }
  } else {
    if (side >= 4) {
      info.Normal = true;
    } else {
      info.HalfWidth = wy / 2;
      info.FaceLength = side <= 1 ? wx : wz;
    }
  }
  return info;
}

MessageList BulkFDClass::EvaluateNode(int32_t z, int32_t x, int32_t y, bool withJacobian) {
  return EvaluateNodeOf<BulkFDClass>(z, x, y, withJacobian);
}

MessageList BulkFDClass::Couple(int32_t d) { return CoupleOf<BulkFDClass>(d); }

// Supplies the starting guess of the two potentials of a node for Newton's method. Without lumped
// subcells they are V and 0; with one, the potential on its side is displaced by an estimated
// voltage across the subcell.
MessageList BulkFDClass::GetInitialPotentials(int32_t z, int32_t x, int32_t y, double V, double& first,
                                              double& second) {
  first = V;
  second = 0.0;
  if (!HasSubcellType0 && !HasSubcellType1) return {};
  const NodeClassification node = ClassifyNode(z, x, y);
  const double A = Width(1, x) * Width(2, y);
  double rearValue = 0.0, frontValue = 0.0, sum = 0.0;
  Mesh->GetColumnValues(x, y, rearValue, frontValue, sum);
  // The column's surface points on the rear and front tables.
  auto cellOf = [&](int32_t side) -> const NodeCell* {
    const BulkSideRecord& record = MeshSide(side);
    // A negative index becomes a huge size_t and fails the same test as one past the end, so the
    // one comparison covers both.
    if (static_cast<size_t>(y) >= record.NodeTable.size()) return nullptr;
    const auto& row = record.NodeTable[static_cast<size_t>(y)];
    return static_cast<size_t>(x) < row.size() ? &row[static_cast<size_t>(x)] : nullptr;
  };
  const NodeCell* rear = cellOf(0);
  const NodeCell* front = cellOf(1);
  // The surface sources are per area and the column sum is a total, hence the factor A.
  sum += ((rear != nullptr ? rear->Source : 0.0) + (front != nullptr ? front->Source : 0.0)) * A;
  auto efficiency = [](const NodeCell* cell) {
    return cell != nullptr && cell->Skin != nullptr ? cell->Skin->lumpedElectrics.EtaColl : 1.0;
  };
  // The carriers generated at the two surfaces count only by their skin's collection efficiency,
  // or fully where there is no skin. The test A > 0 comes first and keeps the division from a zero
  // area; such a column counts as not generating.
  const bool generating =
      A > 0 && (frontValue * efficiency(front) + sum + rearValue * efficiency(rear)) / A > 0;
  auto across = [&](double subcellVoltage) {
    double a = VoltageScale;
    // In the dark the estimate is held between 0 and 0.8 V for V >= 0. With V = 1.5, a subcell
    // voltage of 0.9 and a scale of 0.6 it is 0.8 * (1.5 - 0.3) / 2 = 0.48.
    if (!generating) a = 0.8 * std::min(std::max((V - (subcellVoltage - a)) / 2, 0.0), V);
    return a;
  };
  if (HasSubcellType0) second = V - across(SubcellVoltageType0);
  first = HasSubcellType1 ? across(SubcellVoltageType1) : V;
  // Nodes in a skin with a subcell, or in metal, lie on the terminal side of the subcell. The
  // potential of their polarity therefore starts at the terminal value, V for polarity 1 and 0 for
  // polarity 0, without the subcell's displacement.
  if (node.Kind == NodeKind::Skin && node.Cell != nullptr && node.Cell->Skin != nullptr &&
      node.Cell->Skin->hasSubcell) {
    const int32_t polarity = node.Cell->Skin->GetPolarity();
    if (polarity == 1) first = V;
    if (polarity == 0) second = 0.0;
  } else if (node.Kind == NodeKind::Metal && node.Cell != nullptr && node.Cell->Metal != nullptr) {
    if (node.Cell->Metal->Polarity == 1) first = V;
    if (node.Cell->Metal->Polarity == 0) second = 0.0;
  }
  return {};
}

// Decides whether two neighbouring skins are electrically joined. The same skin, or two ideal ones
// of equal polarity, join with all shunt values at 0; opposite polarities join through their
// shunts only if both skins allow it. Polarity 2 joins nothing, not even itself.
bool BulkFDClass::GetSkinConnection(const SkinFeatureClass* a, const SkinFeatureClass* b, double& shuntA,
                                    double& j02A, double& shuntB, double& j02B) const {
  shuntA = j02A = shuntB = j02B = 0.0;
  if (a == nullptr || b == nullptr) return false;
  if (a->hasSubcell != b->hasSubcell) return false;
  const int32_t pa = a->GetPolarity(), pb = b->GetPolarity();
  if (a == b) return pa != 2;
  if (pa == 2 || pb == 2) return false;
  if (pa == pb) return a->lumpedElectrics.samePolarityIdeal && b->lumpedElectrics.samePolarityIdeal;
  shuntA = a->lumpedElectrics.shuntResistivity;
  j02A = a->lumpedElectrics.shuntJ02;
  // The values of a are already filled in when this returns false, so callers must go by the
  // return value and not by the shunt values.
  if (!a->lumpedElectrics.oppositePolarityShunt) return false;
  shuntB = b->lumpedElectrics.shuntResistivity;
  j02B = b->lumpedElectrics.shuntJ02;
  return b->lumpedElectrics.oppositePolarityShunt;
}

// Feature currents, loss record and terminal tallies are accumulated with additions during an
// evaluation, so they are cleared before the model's elements are updated. Without this a repeated
// evaluation would count every face twice.
void BulkFDClass::UpdateState() {
  if (Domain != nullptr) Domain->ResetFeatureCurrents();
  if (LossRecord != nullptr) LossRecord->Clear();
  terminalFlux_.fill(0.0);
  terminalRounding_.fill(0.0);
  terminalFaces_.fill(0);
  UpdateModelElements();
}

// Adds one contact face to its terminal. Slot 1 is the terminal at the applied voltage, any other
// value the grounded one. The record's terminal current is refreshed after each face, so it is
// final only once the last face has been tallied.
void BulkFDClass::TallyTerminalFlux(int32_t slot, double current, double conductance, double ownPotential,
                                    double terminalPotential) {
  const size_t k = slot == 1 ? 1 : 0;
  terminalFlux_[k] += current;
  terminalRounding_[k] += std::abs(conductance) * (std::abs(ownPotential) + std::abs(terminalPotential));
  ++terminalFaces_[k];
  if (LossRecord != nullptr) LossRecord->TerminalCurrent = TalliedTerminalCurrent();
}

double BulkFDClass::TalliedTerminalCurrent() const {
  const double atVoltage = terminalFlux_[1] / DomainArea, grounded = terminalFlux_[0] / DomainArea;
  const double mean = 0.5 * (atVoltage + grounded);
  if (terminalFaces_[0] == 0 || terminalFaces_[1] == 0) return mean;
  // A contact face's flux G (phi_terminal - phi_own) carries the rounding of the two
  // potentials, eps |G| (|phi_terminal| + |phi_own|). Across a contact of low resistance the
  // drop at the terminal at Voltage can lie below the rounding step of Voltage itself (1e-6
  // Ohm cm2 at 5e-12 A/cm2 and 0.1 V), so that terminal reads no current, while the grounded
  // one, whose potentials are near 0, reads it exactly. The two estimates are therefore
  // weighted by the inverse of their error variance: each terminal's rounding squared plus
  // the share of their difference that rounding does not explain (the solver's tolerance,
  // common to both). Where rounding is negligible that is the plain mean.
  constexpr double eps = std::numeric_limits<double>::epsilon();
  const double e1 = eps * terminalRounding_[1] / DomainArea, e0 = eps * terminalRounding_[0] / DomainArea;
  if (std::max(e0, e1) <= 1e-9 * std::abs(mean)) return mean;
  const double d = atVoltage - grounded;
  // If the rounding bounds alone account for the difference, nothing is left for the common share
  // and the weights rest on rounding only.
  const double common = std::max(0.0, d * d - e0 * e0 - e1 * e1);
  const double v1 = e1 * e1 + common, v0 = e0 * e0 + common;
  // Written as a negated comparison so that NaN variances also end in the plain mean.
  if (!(v0 + v1 > 0.0)) return mean;
  // Each estimate is multiplied by the other's variance, which equals inverse-variance weighting
  // without dividing by a variance that may be 0. With 0 at the voltage terminal (e1 = 1e-11) and
  // 5e-12 at the grounded one (e0 = 0), common is 0, v1 is 1e-22 and v0 is 0, so the result is
  // 5e-12.
  return (v0 * atVoltage + v1 * grounded) / (v0 + v1);
}

// The probes read the maps, so they come after the node results and before the maps are freed. The
// maps are freed on an error too, which means that WritePotentials finds nothing to write after
// this call.
MessageList BulkFDClass::PostProcess() {
  MessageList messages = SetUpPotentialMaps();
  if (!messages.hasError) messages.Merge(ComputeNodeResults());
  if (!messages.hasError) messages.Merge(WriteProbes());
  FreePotentialMaps();
  return messages;
}

MessageList BulkFDClass::StartTransient() { return MessageListWithError(kTransient); }
MessageList BulkFDClass::AdvanceTransient() { return MessageListWithError(kTransient); }

// MapWindow holds the owned interior nodes of each axis as grid indices, from and past-the-end;
// MapOffset holds the same range counted from the first interior node. With 2 leading and 100
// interior nodes and nodes 0 to 59 owned, the window is 2 to 60 and the offset 0 to 58.
void BulkFDClass::SetMapWindow() {
  for (int32_t n = 0; n < 3; ++n) {
    const size_t k = static_cast<size_t>(n);
    const MeshAxisRecord& axis = *Axes[k];
    if (n >= Dimensions && n > 0) {
      MapWindow[2 * k] = 0;
      MapWindow[2 * k + 1] = 1;
      MapOffset[2 * k] = 0;
      MapOffset[2 * k + 1] = 1;
      continue;
    }
    const int32_t from = std::max(OwnedStart[k], axis.LeadingNodeCount);
    const int32_t to = std::min(OwnedStart[k] + OwnedWidth[k], axis.LeadingNodeCount + axis.InteriorNodeCount);
    MapWindow[2 * k] = from;
    MapWindow[2 * k + 1] = to;
    // Where the owned part misses the interior, the clamp keeps the offsets within the full map.
    MapOffset[2 * k] = std::clamp(from - axis.LeadingNodeCount, 0, axis.InteriorNodeCount);
    MapOffset[2 * k + 1] = std::clamp(to - axis.LeadingNodeCount, 0, axis.InteriorNodeCount);
  }
  const MeshAxisRecord& zAxis = *Axes[0];
  // Surface maps exist only where the owned part reaches the interior node next to that surface,
  // and only for layers the side really has.
  RearSkinMaps = MapWindow[0] == zAxis.LeadingNodeCount && DomainSide(0).HasSkin;
  FrontSkinMaps = MapWindow[1] == zAxis.LeadingNodeCount + zAxis.InteriorNodeCount && DomainSide(1).HasSkin;
  RearMetalMaps = MapWindow[0] == zAxis.LeadingNodeCount && DomainSide(0).HasMetalNode;
  FrontMetalMaps = MapWindow[1] == zAxis.LeadingNodeCount + zAxis.InteriorNodeCount && DomainSide(1).HasMetalNode;
}

namespace {

// Replaces any earlier map. Each dimension is at least 1, so an empty window still gives a valid
// array. The values form one contiguous block starting at map[0], which both the fill below and
// the writers rely on. On failure the pointer is left null.
MessageList AllocateMap(double**& map, int32_t m, int32_t r) {
  Free2DArray(map);
  map = Allocate2DArray(std::max(m, 1), std::max(r, 1));
  if (map == nullptr) return MessageListWithError("not enough memory for the result maps of the bulk model");
  // Points without a value (no metal, no skin) read as NaN.
  std::fill(map[0], map[0] + static_cast<size_t>(std::max(m, 1)) * static_cast<size_t>(std::max(r, 1)),
            std::numeric_limits<double>::quiet_NaN());
  return {};
}

// The pointer is reset because the writers and the probes take a null map as one that does not
// exist.
void FreeMap(double**& map) {
  Free2DArray(map);
  map = nullptr;
}

}  // namespace

// Allocates the maps of the layers present on the rear (0) and front (1) sides. In 1-D both
// lateral windows are one node wide, so each map holds a single value.
MessageList BulkFDClass::SetUpPotentialMaps() {
  SetMapWindow();
  MessageList messages;
  const int32_t m = MapWindow[3] - MapWindow[2], r = MapWindow[5] - MapWindow[4];
  for (int32_t side = 0; side < 2; ++side) {
    PotentialMaps& maps = Potentials[static_cast<size_t>(side)];
    const bool skinMaps = side == 0 ? RearSkinMaps : FrontSkinMaps;
    const bool metalMaps = side == 0 ? RearMetalMaps : FrontMetalMaps;
    if (skinMaps) messages.Merge(AllocateMap(maps.Skin, m, r));
    if (skinMaps && DomainSide(side).HasLumpedSubcell) {
      // Only a lumped subcell has a potential between itself and the skin; SubcellTop serves the
      // probes of type 'middle' and is not among the maps written out.
      messages.Merge(AllocateMap(maps.Junction, m, r));
      messages.Merge(AllocateMap(maps.SubcellTop, m, r));
    }
    if (metalMaps) messages.Merge(AllocateMap(maps.Metal, m, r));
  }
  return messages;
}

// A 1-D model has no current maps, and the y component exists only in 3-D; WriteCurrentDensities
// skips the same cases. The window is set in every case.
MessageList BulkFDClass::SetUpCurrentMaps() {
  SetMapWindow();
  MessageList messages;
  if (Dimensions < 2) return messages;
  const int32_t m = MapWindow[3] - MapWindow[2], r = MapWindow[5] - MapWindow[4];
  for (int32_t side = 0; side < 2; ++side) {
    if (!(side == 0 ? RearSkinMaps : FrontSkinMaps)) continue;
    CurrentMaps& maps = Currents[static_cast<size_t>(side)];
    messages.Merge(AllocateMap(maps.LateralX, m, r));
    messages.Merge(AllocateMap(maps.BulkToSkin, m, r));
    messages.Merge(AllocateMap(maps.Terminal, m, r));
    if (Dimensions == 3) messages.Merge(AllocateMap(maps.LateralY, m, r));
  }
  return messages;
}

void BulkFDClass::FreePotentialMaps() {
  for (PotentialMaps& maps : Potentials) {
    FreeMap(maps.Skin);
    FreeMap(maps.Junction);
    FreeMap(maps.SubcellTop);
    FreeMap(maps.Metal);
  }
}

void BulkFDClass::FreeCurrentMaps() {
  for (CurrentMaps& maps : Currents) {
    FreeMap(maps.LateralX);
    FreeMap(maps.BulkToSkin);
    FreeMap(maps.Terminal);
    FreeMap(maps.LateralY);
  }
}

namespace {

struct MapEntry {
  double** map;
  const char* name;
  const char* unit;
  const char* description;
};

}  // namespace

// Writes the current maps of both surfaces and frees each one once written, so every call needs a
// fresh SetUpCurrentMaps. After an error the maps not yet written stay allocated until they are
// replaced or freed.
MessageList BulkFDClass::WriteCurrentDensities(ResultSet& results) {
  MessageList messages;
  if (Dimensions < 2) return messages;
  // The pointer to member lets one table row serve both sides, with index 0 for the rear and 1 for
  // the front.
  struct CurrentMapEntry {
    double** CurrentMaps::*map;
    const char* names[2];  // rear, front
    const char* unit;
    const char* descriptions[2];
  };
  static const CurrentMapEntry kEntries[4] = {
      {&CurrentMaps::BulkToSkin,
       {"Jbulk-skin_rear", "Jbulk-skin_front"},
       "mA/cm2",
       {"current density between bulk and rear skins", "current density between bulk and front skins"}},
      {&CurrentMaps::LateralX,
       {"Jskin_rearX", "Jskin_frontX"},
       "mA/cm",
       {"X-component of lateral current density in the rear skins",
        "X-component of lateral current density in the front skins"}},
      {&CurrentMaps::LateralY,
       {"Jskin_rearY", "Jskin_frontY"},
       "mA/cm",
       {"Y-component of lateral current density in the rear skins",
        "Y-component of lateral current density in the front skins"}},
      {&CurrentMaps::Terminal,
       {"Jterm_rear", "Jterm_front"},
       "mA/cm2",
       {"current density out of the solution domain rear side", "current density out of the solution domain front side"}}};
  const int32_t nx = Axes[1]->InteriorNodeCount, ny = Dimensions == 3 ? Axes[2]->InteriorNodeCount : 1;
  // The span covers only the owned window, while nx and ny give the full interior. The offsets
  // passed along, lower x and y before upper x and y, tell where the window lies within it.
  const size_t size = static_cast<size_t>(MapWindow[3] - MapWindow[2]) * static_cast<size_t>(MapWindow[5] - MapWindow[4]);
  for (size_t side = 0; side < 2; ++side) {
    if (!(side == 0 ? RearSkinMaps : FrontSkinMaps)) continue;
    CurrentMaps& maps = Currents[side];
    for (const CurrentMapEntry& entry : kEntries) {
      if (entry.map == &CurrentMaps::LateralY && Dimensions != 3) continue;
      double**& map = maps.*entry.map;
      if (map == nullptr)
        return MessageListWithError(std::string("internal: map '") + entry.names[side] + "' not set up");
      messages.Merge(results.WriteMapResult(entry.names[side], entry.unit, "current densities",
                                            entry.descriptions[side], nx, ny, MapOffset[2], MapOffset[4],
                                            MapOffset[3], MapOffset[5], std::span<const double>(map[0], size)));
      FreeMap(map);
      if (messages.hasError) return messages;
    }
  }
  return messages;
}

// Unlike the current maps, these stay allocated after writing. A null entry stands for a layer the
// side lacks or a map not set up and is skipped without an error.
MessageList BulkFDClass::WritePotentials(ResultSet& results) {
  MessageList messages;
  if (Dimensions < 2) return messages;
  const int32_t nx = Axes[1]->InteriorNodeCount, ny = Dimensions == 3 ? Axes[2]->InteriorNodeCount : 1;
  const size_t size = static_cast<size_t>(MapWindow[3] - MapWindow[2]) * static_cast<size_t>(MapWindow[5] - MapWindow[4]);
  for (int32_t side = 0; side < 2; ++side) {
    const bool rear = side == 0;
    const PotentialMaps& maps = Potentials[static_cast<size_t>(side)];
    const bool skinMaps = rear ? RearSkinMaps : FrontSkinMaps;
    const bool metalMaps = rear ? RearMetalMaps : FrontMetalMaps;
    const MapEntry entries[3] = {
        {skinMaps ? maps.Skin : nullptr, rear ? "Pskin_rear" : "Pskin_front",
         "V", rear ? "potential in the rear skins" : "potential in the front skins"},
        {skinMaps && DomainSide(side).HasLumpedSubcell ? maps.Junction : nullptr,
         rear ? "VjSubcell_rear" : "VjSubcell_front", "V",
         rear ? "junction voltage in the rear subcell" : "junction voltage in the front subcell"},
        {metalMaps ? maps.Metal : nullptr, rear ? "Pmetal_rear" : "Pmetal_front", "V",
         rear ? "potential in the rear metal layers" : "potential in the front metal layers"}};
    for (const MapEntry& entry : entries) {
      if (entry.map == nullptr) continue;
      messages.Merge(results.WriteMapResult(entry.name, entry.unit, "potentials", entry.description, nx, ny,
                                            MapOffset[2], MapOffset[4], MapOffset[3], MapOffset[5],
                                            std::span<const double>(entry.map[0], size)));
      if (messages.hasError) return messages;
    }
  }
  return messages;
}

// Gives each probe the potential at its position by weighting the node it falls in and its nearest
// neighbours with the inverse of their distance. Probes outside the domain or on a side without
// skin are passed over silently.
MessageList BulkFDClass::WriteProbes() {
  MessageList messages;
  if (Dimensions < 2 || Domain == nullptr) return messages;
  const MeshAxisRecord& xAxis = *Axes[1];
  const MeshAxisRecord& yAxis = *Axes[2];
  // The merge tolerance accepts a probe placed on the domain's edge in spite of rounding.
  auto outside = [](const MeshAxisRecord& axis, double p) {
    return p < axis.Origin - axis.MergeTolerance || p > axis.Origin + axis.Length + axis.MergeTolerance;
  };
  // Interior node index of position p: boundaries after the first that lie below p.
  auto interiorIndex = [](const MeshAxisRecord& axis, double p) {
    // With boundaries 0, 1, 2, 3 a probe at 1.5 has one later boundary below it and falls in node
    // 1; a probe exactly on 1 belongs to the lower node 0.
    int32_t m = 0;
    for (size_t i = 1; i < axis.Boundaries.size(); ++i)
      if (axis.Boundaries[i] < p) ++m;
    // A probe just past the last boundary, still within the tolerance, would count one node too
    // many.
    return std::min(m, std::max(axis.InteriorNodeCount - 1, 0));
  };
  auto centre = [](const MeshAxisRecord& axis, int32_t m) {
    if (static_cast<size_t>(m) < axis.InteriorPositions.size()) return axis.InteriorPositions[static_cast<size_t>(m)];
    return axis.Positions[static_cast<size_t>(m + axis.LeadingNodeCount)];
  };
  for (const ProbeRecord& probe : Domain->probes) {
    const double X = probe.positionX, Y = probe.positionY;
    if (outside(xAxis, X) || (Dimensions == 3 && outside(yAxis, Y))) continue;
    const int32_t side = probe.side == 1 ? 1 : 0;
    if (!DomainSide(side).HasSkin) continue;
    const int32_t mx = interiorIndex(xAxis, X);
    const int32_t oy = Dimensions == 3 ? interiorIndex(yAxis, Y) : 0;
    const BulkSideRecord& record = MeshSide(side);
    // Surface point of interior node (o, m) in the side's table (which holds the end nodes).
    auto hasMetal = [&](int32_t o, int32_t m) {
      // The side's table includes the end nodes while o and m count interior nodes only, hence the
      // shift by the leading nodes.
      const size_t row = static_cast<size_t>(o + (Dimensions == 3 ? yAxis.LeadingNodeCount : 0));
      const size_t col = static_cast<size_t>(m + xAxis.LeadingNodeCount);
      if (row >= record.NodeTable.size() || col >= record.NodeTable[row].size()) return false;
      return record.NodeTable[row][col].Metal != nullptr;
    };
    const bool metal = record.SideHasMetalNode && hasMetal(oy, mx);
    const PotentialMaps& maps = Potentials[static_cast<size_t>(side)];
    double** map = nullptr;
    if (probe.middle) {
      // A wrongly placed 'middle' probe is an input error and ends the whole loop, so the probes
      // after it get no value.
      if (!DomainSide(side).HasLumpedSubcell || maps.SubcellTop == nullptr) {
        messages.AddError("probe '" + probe.name + "' of type 'middle' needs a lumped subcell on its side; use the "
                          "type 'surface'");
        return messages;
      }
      map = maps.SubcellTop;
    } else {
      map = metal ? maps.Metal : maps.Skin;
    }
    if (map == nullptr) continue;
    const int32_t x0 = MapOffset[2], y0 = MapOffset[4];
    // The map starts at the owned window, so interior indices are taken relative to its offsets,
    // row by y and column by x.
    auto value = [&](int32_t o, int32_t m) { return map[o - y0][m - x0]; };
    auto distance = [&](int32_t o, int32_t m) {
      const double dx = centre(xAxis, m) - X;
      const double dy = Dimensions == 3 ? centre(yAxis, o) - Y : 0.0;
      return std::hypot(dx, dy);
    };
    const double d0 = distance(oy, mx);
    double voltage = value(oy, mx);
    // A probe exactly at a node centre takes that node's value, which also avoids dividing by a
    // zero distance.
    if (d0 > 0) {
      // Between two nodes this equals linear interpolation: with centres at 0 and 1, values 0.5
      // and 0.6 and the probe at 0.25, the weights are 4 and 4/3 and the result is 2.8 / 5.333 =
      // 0.525.
      double weighted = voltage / d0, weights = 1.0 / d0;
      auto take = [&](int32_t o, int32_t m) {
        // Metal and bare skin are at different potentials, so a neighbour of the other surface
        // kind must not enter the average.
        if (hasMetal(o, m) != metal) return false;
        const double d = distance(o, m);
        if (!(d > 0)) return false;
        weighted += value(o, m) / d;
        weights += 1.0 / d;
        return true;
      };
      int32_t mNb = -1, oNb = -1;
      const double cx = centre(xAxis, mx);
      // Only the neighbour on the probe's side of the centre is considered; at the edge of the
      // interior there is none and mNb stays -1.
      if (mx > 0 && cx > X) mNb = mx - 1;
      else if (mx < xAxis.InteriorNodeCount - 1 && X > cx) mNb = mx + 1;
      const bool tookX = mNb >= 0 && take(oy, mNb);
      bool tookY = false;
      if (Dimensions == 3) {
        const double cy = centre(yAxis, oy);
        if (oy > 0 && cy > Y) oNb = oy - 1;
        else if (oy < yAxis.InteriorNodeCount - 1 && Y > cy) oNb = oy + 1;
        tookY = oNb >= 0 && take(oNb, mx);
      }
      // The diagonal node joins only when both direct neighbours did. Since take changes the sums,
      // the short-circuit order matters: a refused neighbour must leave them untouched.
      const bool tookXY = tookX && tookY && take(oNb, mNb);
      // With no neighbour taken the node's own value stands exactly, without the round trip
      // through the weights.
      if (tookX || tookY || tookXY) voltage = weighted / weights;
    }
    // The value goes into the loss record, which UpdateState clears, so probes have to be written
    // after the last evaluation. A second probe of the same name replaces the first.
    if (LossRecord != nullptr) LossRecord->ProbeVoltages["Probe: " + probe.name] = voltage;
  }
  return messages;
}
