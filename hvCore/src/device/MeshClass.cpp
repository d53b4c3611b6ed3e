/*
 * Manages the node arrays of a mesh and copies meshes together with the references inside them.
 * MeshClass allocates its value and index arrays on first use, records the shape each was
 * allocated with and checks accesses against that shape, not against the current node counts.
 * After the counts change, the arrays have to be released through Check or FreeResources before
 * they can take the new size. DetailedMeshClass adds lists of states and faces that point into
 * each other, so copying it means copying the lists first and then redirecting the pointers.
 */
#include "device/MeshClass.h"

#include <algorithm>
#include <functional>

#include "device/DomainClass.h"
#include "foundation/NumericHelpers.h"

namespace {

// A copy of the array of the shape (z entries, x, y); null for null.
double*** CopyArray(double*** source, const std::array<int32_t, 3>& shape) {
  // The arrays are addressed [y][x][z] but lie in one contiguous block starting at source[0][0],
  // so a single copy moves everything. The shape must be the one the source was allocated with.
  // With an empty shape there is no first element to address, hence the check on count.
  if (source == nullptr) return nullptr;
  double*** copy = Allocate3DArray(shape[0], shape[1], shape[2]);
  if (copy == nullptr) return nullptr;
  const size_t count = static_cast<size_t>(shape[0]) * static_cast<size_t>(shape[1]) * static_cast<size_t>(shape[2]);
  if (count > 0) std::copy(source[0][0], source[0][0] + count, copy[0][0]);
  return copy;
}

bool Inside(int32_t index, int32_t count) { return index >= 0 && index < count; }

}  // namespace

SplineClass MeshAxisRecord::UnboundedProfile() {
  SplineClass profile;
  profile.Build({0.0}, {1e10});
  return profile;
}

MeshClass::MeshClass(const MeshClass& other) : hvObject(other) { *this = other; }

MeshClass& MeshClass::operator=(const MeshClass& other) {
  // Without this check a self-assignment would free the very arrays it is about to copy.
  if (this == &other) return *this;
  FreeResources();
  hvObject::operator=(other);
  Inflation = other.Inflation;
  Resolution = other.Resolution;
  ZAxis = other.ZAxis;
  XAxis = other.XAxis;
  YAxis = other.YAxis;
  Contacted = other.Contacted;
  ProblemsAsWarnings = other.ProblemsAsWarnings;
  Totals = other.Totals;
  ElementCount = other.ElementCount;
  NodeCountZ = other.NodeCountZ;
  NodeCountX = other.NodeCountX;
  NodeCountY = other.NodeCountY;
  Quality = other.Quality;
  // Only the pointer is copied: both meshes refer to the same domain.
  Domain = other.Domain;
  NodeValues = CopyArray(other.NodeValues, other.valueShape_);
  NodeValuesAllocated = NodeValues != nullptr;
  // The shape is kept only when the copy succeeded. A zero shape makes the bounds checks of the
  // accessors reject every index.
  valueShape_ = NodeValuesAllocated ? other.valueShape_ : std::array<int32_t, 3>{0, 0, 0};
  NodeIndexArray = CopyArray(other.NodeIndexArray, other.indexShape_);
  NodeIndexAllocated = NodeIndexArray != nullptr;
  indexShape_ = NodeIndexAllocated ? other.indexShape_ : std::array<int32_t, 3>{0, 0, 0};
  return *this;
}

MeshClass::~MeshClass() { FreeResources(); }

// Drops both arrays, so that the next access allocates them for the node counts valid by then.
MessageList MeshClass::Check(ParameterClass&) {
  FreeResources();
  return MessageList();
}

void MeshClass::FreeResources() {
  Free3DArray(NodeValues);
  Free3DArray(NodeIndexArray);
  NodeValues = NodeIndexArray = nullptr;
  NodeValuesAllocated = NodeIndexAllocated = false;
  valueShape_ = indexShape_ = {0, 0, 0};
}

int32_t MeshClass::ColumnLength() const {
  // An equivalent circuit gets one entry more per column than there are nodes in z: 50 nodes give
  // a column of 51.
  const bool extra = Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit;
  return NodeCountZ + (extra ? 1 : 0);
}

void MeshClass::AllocateNodeValues(int32_t countX, int32_t countY) {
  Free3DArray(NodeValues);
  // Negative counts become 0. The index array is not resized along with the values.
  const std::array<int32_t, 3> shape{std::max(ColumnLength(), 0), std::max(countX, 0), std::max(countY, 0)};
  NodeValues = Allocate3DArray(shape[0], shape[1], shape[2]);
  NodeValuesAllocated = NodeValues != nullptr;
  valueShape_ = NodeValuesAllocated ? shape : std::array<int32_t, 3>{0, 0, 0};
}

double MeshClass::GetNodeValue1D(int32_t k) const {
  const std::span<const double> column = FirstColumnValues();
  return Inside(k, static_cast<int32_t>(column.size())) ? column[static_cast<size_t>(k)] : 0.0;
}

std::span<const double> MeshClass::FirstColumnValues() const {
  if (!NodeValuesAllocated || valueShape_[1] < 1 || valueShape_[2] < 1) return {};
  // Values along z are adjacent in memory, so the column at x = y = 0 can be handed out as a span.
  // It is valid only until the array is freed or reallocated.
  return {NodeValues[0][0], static_cast<size_t>(valueShape_[0])};
}

double MeshClass::GetNodeValue3D(const std::array<int32_t, 3>& index) const {
  if (!NodeValuesAllocated || !Inside(index[0], valueShape_[0]) || !Inside(index[1], valueShape_[1]) ||
      !Inside(index[2], valueShape_[2]))
    return 0.0;
  // The index comes as z, x, y while the array is addressed the other way round: {5, 1, 2} reads
  // NodeValues[2][1][5].
  return NodeValues[index[2]][index[1]][index[0]];
}

void MeshClass::ResetNodeValues() {
  Totals = {0.0, 0.0, 0.0};
  if (!NodeValuesAllocated) {
    AllocateNodeValues(NodeCountX, NodeCountY);
    return;
  }
  // Only the mesh nodes are cleared, so the additional entry of an equivalent circuit keeps its
  // value. The minimum guards against an array allocated for fewer nodes than the mesh has now.
  const int32_t zeroed = std::min(NodeCountZ, valueShape_[0]);
  for (int32_t j = 0; j < valueShape_[2]; ++j)
    for (int32_t i = 0; i < valueShape_[1]; ++i) std::fill(NodeValues[j][i], NodeValues[j][i] + zeroed, 0.0);
}

double*** MeshClass::GetNodeIndexArray() {
  // Takes the shape of the value array if there is one, so that the same indices fit both. Later
  // calls return this same array, even if the counts have changed, until FreeResources.
  if (!NodeIndexAllocated) {
    const std::array<int32_t, 3> shape = NodeValuesAllocated
                                             ? valueShape_
                                             : std::array<int32_t, 3>{std::max(ColumnLength(), 0),
                                                                      std::max(NodeCountX, 0), std::max(NodeCountY, 0)};
    NodeIndexArray = Allocate3DArray(shape[0], shape[1], shape[2]);
    NodeIndexAllocated = NodeIndexArray != nullptr;
    indexShape_ = NodeIndexAllocated ? shape : std::array<int32_t, 3>{0, 0, 0};
  }
  return NodeIndexArray;
}

void MeshClass::GetTotals(double& a, double& b, double& c) const {
  a = Totals[0];
  b = Totals[1];
  c = Totals[2];
}

MessageList ReportMeshProblem(const std::string& text, bool asWarning) {
  MessageList messages;
  if (asWarning)
    messages.AddWarning(text);
  else
    messages.AddError(text);
  return messages;
}

MessageList MeshClass::ReportProblem(const std::string& text) const {
  return ReportMeshProblem(text, ProblemsAsWarnings);
}

double* MeshClass::GetNodeValueColumn(int32_t i, int32_t j) {
  // Allocates on demand, so a null result means that the allocation failed or that i or j lies
  // outside the allocated shape.
  if (!NodeValuesAllocated) AllocateNodeValues(NodeCountX, NodeCountY);
  if (!NodeValuesAllocated || !Inside(i, valueShape_[1]) || !Inside(j, valueShape_[2])) return nullptr;
  return NodeValues[j][i];
}

double* MeshClass::GetNodeValueRow() {
  // Allocates a single column only. If this is the first access, GetNodeValueColumn later returns
  // null for any i or j other than 0 until the array is released.
  if (!NodeValuesAllocated) AllocateNodeValues(1, 1);
  if (!NodeValuesAllocated || valueShape_[1] < 1 || valueShape_[2] < 1) return nullptr;
  return NodeValues[0][0];
}

double MeshClass::SumNodeValues() const {
  if (!NodeValuesAllocated || valueShape_[1] < 1 || valueShape_[2] < 1) return 0.0;
  double sum = 0.0;
  // There may be fewer elements than entries in the column; the entries beyond ElementCount are
  // left out of the sum.
  const int32_t count = std::min(ElementCount, valueShape_[0]);
  for (int32_t k = 0; k < count; ++k) sum += NodeValues[0][0][k];
  return sum;
}

namespace {

void CopyStates(const std::vector<SemiconductorStateClass>& source, std::vector<SemiconductorStateClass>& target) {
  // Clearing before resizing makes every target a newly constructed state, so nothing of the old
  // content survives CopyFrom.
  target.clear();
  target.resize(source.size());
  for (size_t k = 0; k < source.size(); ++k) target[k].CopyFrom(source[k]);
}

// The reference re-pointed from the source's own list into the copy's, when it pointed
// there.
template <typename T>
bool RepointInto(T*& item, const std::vector<T>& source, std::vector<T>& target) {
  // std::less orders pointers into unrelated arrays reliably, which the built-in comparison does
  // not guarantee. The range is half open: the address just past the last element does not count
  // as inside.
  const std::less<const T*> before;
  if (item == nullptr || source.empty() || before(item, source.data()) ||
      !before(item, source.data() + source.size()))
    return false;
  // Keeps the position: a pointer to source[3] becomes one to target[3]. The target must therefore
  // already have as many elements as the source.
  item = target.data() + (item - source.data());
  return true;
}

}  // namespace

DetailedMeshClass::DetailedMeshClass(const DetailedMeshClass& other) : MeshClass(other) { *this = other; }

DetailedMeshClass& DetailedMeshClass::operator=(const DetailedMeshClass& other) {
  if (this == &other) return *this;
  MeshClass::operator=(other);
  LayerObjects = other.LayerObjects;
  // These pointers still refer to the other mesh's lists here and are redirected further down.
  FaceRecords = other.FaceRecords;
  NodeStates = other.NodeStates;
  LayerNames = other.LayerNames;
  FrontTerminalCode = other.FrontTerminalCode;
  RearTerminalCode = other.RearTerminalCode;
  SkinFaceRecords = other.SkinFaceRecords;
  OwnedFaceRecords = other.OwnedFaceRecords;
  LayerStarts = other.LayerStarts;
  StartStepProfileAsRead = other.StartStepProfileAsRead;
  ProfileThickness = other.ProfileThickness;
  Built = other.Built;
  // The state lists must reach their final size before any pointer is redirected, since resizing
  // moves their elements.
  CopyStates(other.SkinNodeStates, SkinNodeStates);
  CopyStates(other.OwnedNodeStates, OwnedNodeStates);
  // CopyFrom copies the parameters; the placement in the stack is copied here.
  const auto copyPlacement = [](const std::vector<SemiconductorStateClass>& source,
                                std::vector<SemiconductorStateClass>& target) {
    for (size_t k = 0; k < source.size(); ++k) {
      target[k].NodeTypeCode = source[k].NodeTypeCode;
      target[k].SurfaceRef = source[k].SurfaceRef;
      target[k].Depth = source[k].Depth;
      target[k].StackLayerIndex = source[k].StackLayerIndex;
      target[k].SkinLayerIndex = source[k].SkinLayerIndex;
    }
  };
  copyPlacement(other.SkinNodeStates, SkinNodeStates);
  copyPlacement(other.OwnedNodeStates, OwnedNodeStates);
  // Tries the skin list first, then the owned one. A pointer into neither, null included, stays as
  // it is.
  const auto repointState = [&](SemiconductorStateClass*& state) {
    if (!RepointInto(state, other.SkinNodeStates, SkinNodeStates))
      RepointInto(state, other.OwnedNodeStates, OwnedNodeStates);
  };
  for (SemiconductorStateClass*& state : NodeStates) repointState(state);
  for (AnalyticBandBendingRecord*& face : FaceRecords)
    if (!RepointInto(face, other.SkinFaceRecords, SkinFaceRecords))
      RepointInto(face, other.OwnedFaceRecords, OwnedFaceRecords);
  // The face records were copied by value, so their state pointers still lead into the other mesh
  // and would dangle once it is destroyed.
  for (std::vector<AnalyticBandBendingRecord>* list : {&SkinFaceRecords, &OwnedFaceRecords})
    for (AnalyticBandBendingRecord& face : *list) {
      repointState(face.LowerState);
      repointState(face.UpperState);
      repointState(face.SemiconductorState);
    }
  return *this;
}

bool DetailedMeshClass::IsComplete() const {
  // Faces bound the nodes on both sides, so a stack of 10 nodes needs 11 faces. An empty mesh does
  // not count as complete.
  if (!Built || NodeStates.empty() || FaceRecords.size() != NodeStates.size() + 1) return false;
  for (const SemiconductorStateClass* state : NodeStates)
    if (state == nullptr) return false;
  for (const AnalyticBandBendingRecord* face : FaceRecords)
    if (face == nullptr) return false;
  return true;
}
