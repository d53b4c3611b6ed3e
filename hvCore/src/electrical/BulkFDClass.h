#pragma once
// The finite-volume discretisation shared by the bulk models (quasi-neutral, resistive and
// equivalent-circuit): it walks the tensor-product bulk mesh of a subdomain, gives every node
// a kind and assembles one node's residual by visiting its 2 * Dimensions neighbours and
// calling, for each pair of node kinds, one coupling that the derived model supplies.
//
// Node kinds: 0 bulk, 1 subcell bulk side, 2 subcell skin side, 3 skin, 4 metal, 5 outside.
// From an outer surface inwards the end nodes are metal, skin, subcell skin side, subcell
// bulk side (metal and subcell only where the side has them); across axes the highest kind
// wins, and among equal kinds z before x before y gives the node's side.
// Directions: 0 = -z, 1 = +z, 2 = -x, 3 = +x, 4 = -y, 5 = +y. Lengths in cm.
#include <array>
#include <cstdint>
#include <vector>

#include "electrical/FDClass.h"
#include "foundation/MessageList.h"

class DomainClass;
class BulkMeshClass;
class SkinFeatureClass;
struct MeshAxisRecord;
struct NodeCell;
struct DomainSideRecord;
struct BulkSideRecord;
class ResultSet;

// Node kinds.
struct NodeKind {
  static constexpr int32_t Bulk = 0;
  static constexpr int32_t SubcellBulkSide = 1;
  static constexpr int32_t SubcellSkinSide = 2;
  static constexpr int32_t Skin = 3;
  static constexpr int32_t Metal = 4;
  static constexpr int32_t Outside = 5;
};

// Face geometry of an end node for the direction being visited.
struct SideFaceInfo {
  int32_t Side = 0;         // 0 rear, 1 front, 2 west, 3 east, 4 south, 5 north
  double HalfWidth = 0.0;   // cm
  double FaceLength = 0.0;  // cm
  bool Normal = false;      // the direction is normal to the node's own side
};

// What ClassifyNode finds for one node.
struct NodeClassification {
  int32_t Kind = NodeKind::Bulk;
  int32_t Side = 0;
  NodeCell* Cell = nullptr;                        // the surface point of an end node
  std::array<double, 4> EdgeWidths{0, 0, 0, 0};  // west, east, south, north
  // The node's cell as the node evaluation reads it, from Width: its volume (cm3), and per
  // axis (z, x, y) half its width (cm) and the area of its faces normal to the axis (cm2).
  double Volume = 0.0;
  std::array<double, 3> HalfWidth{0, 0, 0}, FaceArea{0, 0, 0};
};

class BulkFDClass : public FDClass {
 public:
  DomainClass* Domain = nullptr;  // not owned
  BulkMeshClass* Mesh = nullptr;  // not owned
  std::array<const MeshAxisRecord*, 3> Axes{nullptr, nullptr, nullptr};  // z, x, y
  int32_t Dimensions = 1;
  int32_t NodeCountZ = 1, NodeCountX = 1, NodeCountY = 1;
  double DomainArea = 1.0;  // cm2
  double BulkVolume = 0.0;  // cm3
  bool UpdateElementsPerNode = false;
  bool ComputeJacobian = false;
  // Set by the solver while it expects the next residual pass to end the Newton solve: that
  // pass need not form the node rows a Jacobian at its point would take; should a Jacobian
  // be asked for there after all, it evaluates the nodes afresh.
  bool LastPassExpected = false;
  std::array<int32_t, 3> CurrentNode{0, 0, 0};
  std::array<int32_t, 3> NeighbourNode{0, 0, 0};
  std::array<int32_t, 3> OwnedStart{0, 0, 0};
  std::array<int32_t, 3> OwnedWidth{1, 1, 1};
  int32_t OwnKind = 0, NeighbourKind = 0;
  int32_t OwnSide = 0, NeighbourSide = 0;
  NodeCell* OwnSideNode = nullptr;        // not owned
  NodeCell* NeighbourSideNode = nullptr;  // not owned
  SideFaceInfo OwnSideInfo, NeighbourSideInfo;
  std::array<double, 4> OwnEdgeWidths{0, 0, 0, 0}, NeighbourEdgeWidths{0, 0, 0, 0};
  double HalfSpacingOwn = 0.0, HalfSpacingNeighbour = 0.0;
  double VolumeOwn = 0.0, VolumeNeighbour = 0.0;
  double FaceArea = 0.0;
  bool HasSubcellType1 = false, HasSubcellType0 = false;
  double SubcellVoltageType1 = 0.0, SubcellVoltageType0 = 0.0;
  std::array<int32_t, 3> ColumnStart{0, 0, 0}, ColumnCount{1, 1, 1};
  std::array<int32_t, 6> MapWindow{0, 1, 0, 1, 0, 1};  // z from, z to, x from, x to, y from, y to
  std::array<int32_t, 6> MapOffset{0, 1, 0, 1, 0, 1};
  bool RearSkinMaps = false, FrontSkinMaps = false, RearMetalMaps = false, FrontMetalMaps = false;
  // Potential maps (V) per side, [y][x] relative to the map window.
  struct PotentialMaps {
    double** Skin = nullptr;
    double** Junction = nullptr;     // junction voltage of a lumped subcell
    double** SubcellTop = nullptr;   // majority potential of the subcell's skin-side node
    double** Metal = nullptr;
  };
  std::array<PotentialMaps, 2> Potentials;  // rear, front
  // Current maps per side: lateral skin current x and y (mA/cm), bulk to skin and terminal
  // current densities (mA/cm2).
  struct CurrentMaps {
    double** LateralX = nullptr;
    double** BulkToSkin = nullptr;
    double** Terminal = nullptr;
    double** LateralY = nullptr;
  };
  std::array<CurrentMaps, 2> Currents;

  BulkFDClass() = default;
  BulkFDClass(const BulkFDClass&) = delete;
  BulkFDClass& operator=(const BulkFDClass&) = delete;
  ~BulkFDClass() override;

  void SetOwnedRange(int32_t zStart, int32_t xStart, int32_t yStart, int32_t zWidth, int32_t xWidth,
                     int32_t yWidth);
  // Dimensions, axes, counts, area and volume from the mesh, the column range of the owned
  // block and the lumped subcells of each conduction type.
  MessageList InitFromMesh(BulkMeshClass& mesh);
  NodeClassification ClassifyNode(int32_t z, int32_t x, int32_t y) const;
  // ClassifyNode of a node or of a neighbour one step beyond the mesh, from a table made at the
  // first call after InitFromMesh: a node's classification depends on the mesh and the domain
  // sides alone, and each node evaluation asks for it of the node and of all its neighbours.
  // A mesh whose table would exceed kClassificationTableLimit entries classifies at each call.
  const NodeClassification& ClassifiedNode(int32_t z, int32_t x, int32_t y) {
    if (!classifications_.empty()) {
      const auto iz = static_cast<size_t>(z + 1), ix = static_cast<size_t>(Dimensions >= 2 ? x + 1 : x),
                 iy = static_cast<size_t>(Dimensions >= 3 ? y + 1 : y);
      // Indices below zero wrap to large values and fail the bounds too.
      if (iz < classificationExtent_[0] && ix < classificationExtent_[1] && iy < classificationExtent_[2])
        return classifications_[(iy * classificationExtent_[1] + ix) * classificationExtent_[0] + iz];
    }
    return ClassifyNodeIntoTable(z, x, y);
  }
  static constexpr size_t kClassificationTableLimit = size_t{1} << 19;
  // The limit in force, read when the first classification after InitFromMesh makes the
  // table; 0 classifies at each call, as the largest meshes do.
  size_t ClassificationTableLimit = kClassificationTableLimit;
  // One node's residual (and Jacobian row), left where the derived model's FinishNode puts it.
  MessageList EvaluateNode(int32_t z, int32_t x, int32_t y, bool withJacobian);
  // EvaluateNode with the hooks and couplings of Model: BulkFDClass calls them through the
  // virtual table, a final model (BulkFDNodeEvaluation.h) directly, so that its residual pass,
  // which visits every face of every node, inlines them.
  template <class Model>
  MessageList EvaluateNodeOf(int32_t z, int32_t x, int32_t y, bool withJacobian);
  // Start potentials of a node: beyond a lumped subcell of conduction type 1 (first) and of
  // conduction type 0 (second); (V, 0) without subcells.
  MessageList GetInitialPotentials(int32_t z, int32_t x, int32_t y, double V, double& first, double& second);
  // Whether two skins conduct into each other laterally; the shunt resistivities (Ohm cm)
  // and shunt J02 (A/cm) of the two are output for skins of opposite conduction type.
  bool GetSkinConnection(const SkinFeatureClass* a, const SkinFeatureClass* b, double& shuntA, double& j02A,
                         double& shuntB, double& j02B) const;

  void UpdateState() override;
  MessageList PostProcess() override;
  MessageList StartTransient() override;
  MessageList AdvanceTransient() override;

  // Map windows and maps.
  void SetMapWindow();
  MessageList SetUpPotentialMaps();
  MessageList SetUpCurrentMaps();
  void FreePotentialMaps();
  void FreeCurrentMaps();
  // Writers of the maps into the results store (two and three dimensions only).
  MessageList WriteCurrentDensities(ResultSet& results);
  MessageList WritePotentials(ResultSet& results);
  // Probe voltages into the loss record under "Probe: <name>".
  MessageList WriteProbes();
  // The summed loss record of an operating point as named results: bulk averages and
  // lifetimes, the power- and current-loss breakdowns scaled by the area factor f, and the
  // probe voltages.
  static MessageList WriteBulkLossAnalysis(const LossBreakdownRecord& record, ResultSet& results,
                                           DomainClass& domain, double f);

  // Width of node index along axis (0 z, 1 x, 2 y); 1 for an axis without widths (0 along
  // z), 0 beyond the axis's nodes. Every node evaluation asks for about twenty widths of its
  // node and its neighbours: between InitFromMesh and the next one they come from a copy of
  // each axis's widths with a zero before and after it, without the tests of WidthOffTable.
  double Width(int32_t axis, int32_t index) const {
    const std::vector<double>& widths = paddedWidths_[static_cast<size_t>(axis)];
    const size_t k = static_cast<size_t>(index) + 1;  // index -1 wraps to 0
    if (k < widths.size()) return widths[k];
    return WidthOffTable(axis, index);
  }
  double WidthOffTable(int32_t axis, int32_t index) const;
  const DomainSideRecord& DomainSide(int32_t side) const;
  BulkSideRecord& MeshSide(int32_t side) const;

 protected:
  // Brings the state of a bulk node up to date: direction -1 for the node itself, else the
  // neighbour in that direction.
  virtual MessageList UpdateElementState(int32_t /*z*/, int32_t /*x*/, int32_t /*y*/, int32_t /*direction*/) {
    return {};
  }
  // UpdateElementState of the neighbour in direction (>= 0) merged into messages; false on an
  // error. A model whose neighbour states mostly come from a cache hides it with a version
  // that makes no message list for those (the node evaluation calls the model's own).
  bool NeighbourStateInto(MessageList& messages, int32_t z, int32_t x, int32_t y, int32_t direction) {
    messages.Merge(UpdateElementState(z, x, y, direction));
    return !messages.hasError;
  }
  virtual void LoadNodeUnknowns(int32_t z, int32_t x, int32_t y, int32_t direction) = 0;
  virtual void ResetFaceTerms(int32_t direction) = 0;
  virtual MessageList CoupleBulkBulk(int32_t direction) = 0;
  virtual MessageList CoupleBulkSubcell(int32_t /*direction*/, int32_t /*sign*/) { return {}; }
  virtual MessageList CoupleSubcellSubcell(int32_t /*direction*/) { return {}; }
  virtual MessageList CoupleSubcellJunction(int32_t /*direction*/, int32_t /*sign*/) { return {}; }
  virtual MessageList CoupleSubcellTopSubcellTop(int32_t /*direction*/) { return {}; }
  virtual MessageList CoupleSubcellTopSkin(int32_t /*direction*/, int32_t /*sign*/) { return {}; }
  virtual MessageList CoupleSubcellSkin(int32_t /*direction*/, int32_t /*sign*/) { return {}; }
  virtual MessageList CoupleBulkSkin(int32_t /*direction*/, int32_t /*sign*/) { return {}; }
  virtual MessageList CoupleSkinSkinVertical(int32_t /*direction*/, int32_t /*sign*/) { return {}; }
  virtual MessageList CoupleSkinSkin(int32_t /*direction*/) { return {}; }
  virtual MessageList CoupleSkinMetal(int32_t /*direction*/, int32_t /*sign*/) { return {}; }
  virtual MessageList CoupleMetalMetal(int32_t /*direction*/) { return {}; }
  virtual MessageList CoupleOther(int32_t direction) = 0;
  virtual MessageList FinishNode() = 0;
  virtual void UpdateModelElements() {}
  virtual MessageList ComputeNodeResults() = 0;

  // Books the current of one contact face into the terminal current. The terminal current is
  // read at both terminals: slot 1 collects the current estimate at the terminal at Voltage,
  // slot 0 the estimate at the grounded one (each signed as the terminal current). current is
  // the face's share of that estimate (A), conductance and the two potentials (V) those of the
  // face, which bound the rounding of its flux.
  void TallyTerminalFlux(int32_t slot, double current, double conductance, double ownPotential,
                         double terminalPotential);
  // The terminal current (A/cm2) of the faces tallied so far: the mean of the two terminals'
  // estimates, weighted by their rounding where that is not negligible.
  double TalliedTerminalCurrent() const;

  // Face geometry of an end node of the classification for direction d.
  SideFaceInfo FaceInfo(const std::array<int32_t, 3>& node, int32_t side, int32_t direction) const;
  // The coupling of the pair (own kind, neighbour kind) for direction d.
  MessageList Couple(int32_t direction);
  template <class Model>
  MessageList CoupleOf(int32_t direction);
  // CoupleOf merged into messages; false on an error. Two bulk nodes couple through the
  // model's BulkBulkInto, which a model hides with one that makes no list without an error.
  template <class Model>
  bool CoupleInto(MessageList& messages, int32_t direction);
  bool BulkBulkInto(MessageList& messages, int32_t direction) {
    messages.Merge(CoupleBulkBulk(direction));
    return !messages.hasError;
  }

 private:
  // Per terminal slot: summed face currents (A), summed rounding bounds |G| (|own| + |terminal|)
  // (A/V) and the number of faces, since the last UpdateState.
  std::array<double, 2> terminalFlux_{0.0, 0.0};
  std::array<double, 2> terminalRounding_{0.0, 0.0};
  std::array<int32_t, 2> terminalFaces_{0, 0};
  // ClassifiedNode's table over the node ranges widened by one on each side of the mesh's axes.
  std::vector<NodeClassification> classifications_;
  std::array<size_t, 3> classificationExtent_{0, 0, 0};
  // Per axis (z, x, y): 0, the axis's widths, 0; empty for an axis without widths.
  std::array<std::vector<double>, 3> paddedWidths_;
  bool classificationsMade_ = false;
  NodeClassification classifiedScratch_;
  // ClassifiedNode off the table: makes the table at the first call, else classifies the node.
  const NodeClassification& ClassifyNodeIntoTable(int32_t z, int32_t x, int32_t y);
};
