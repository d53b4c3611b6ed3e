// The presolve's light and dark solves of a detailed skin on its layer-stack solvers. A new
// solver starts at the presolve voltage itself (the drive's own start), which is about a
// third cheaper than a start from equilibrium followed by a jump to that voltage.
#include "electrical/DetailedSkinSolves.h"

#include "device/MeshClass.h"
#include "device/SkinFeatureClass.h"

namespace {

double RecordRecombination(const LossBreakdownRecord& r) {
  return r.SrhCurrent + r.AugerCurrent + r.RadiativeCurrent + r.UserLifetimeCurrent + r.SurfaceRecombinationCurrent;
}

}  // namespace

DetailedSkinSolves::~DetailedSkinSolves() {
  lightSolver.DestroyPetscObjects();
  darkSolver.DestroyPetscObjects();
}

std::unique_ptr<SkinDetailedSolves> DetailedSkinSolves::Clone() const {
  auto copy = std::make_unique<DetailedSkinSolves>();
  copy->mesh_ = mesh_;
  copy->skinName_ = skinName_;
  copy->voltageScale_ = voltageScale_;
  return copy;
}

void DetailedSkinSolves::PrepareLight() {
  lightSolver.VoltageScale = voltageScale_;
  lightSolver.FirstEndOffset = 0.0;
  lightSolver.DetailedModel.GenerationExcluded = false;
  // A presolve is a steady state with mobile ions where the stack has them.
  lightSolver.DetailedModel.Transient = false;
  lightSolver.DetailedModel.IonsFixed = false;
}

MessageList DetailedSkinSolves::BuildLight() {
  PrepareLight();
  MessageList messages = lightSolver.Init(*mesh_);
  lightBuilt_ = !messages.hasError;
  return messages;
}

MessageList DetailedSkinSolves::Rebuild(SkinFeatureClass& skin) {
  mesh_ = &skin.detailedMesh;
  skinName_ = skin.Name;
  darkSolver.DestroyPetscObjects();
  darkBuilt_ = false;
  lightBuilt_ = false;
  lightSolver.DestroyPetscObjects();
  if (!mesh_->IsComplete()) return {};
  // The light solver's PETSc objects are made at its first solve, since a skin that is meshed
  // into the drift-diffusion solve of the whole device is never presolved. The model's own
  // check of the stack (and its per-layer loss records) runs now, so that a stack it cannot
  // take is still refused here.
  PrepareLight();
  lightSolver.DetailedModel.SetLossRecord(&lightSolver.LossRecord);
  return lightSolver.DetailedModel.Init(*mesh_);
}

void DetailedSkinSolves::SetVoltageScale(double V) {
  voltageScale_ = V;
  lightSolver.VoltageScale = darkSolver.VoltageScale = V;
}

MessageList DetailedSkinSolves::SolveLight(double V, double x, int32_t flag, double& current) {
  MessageList messages;
  if (mesh_ == nullptr || !mesh_->IsComplete())
    return MessageListWithError("internal: the detailed mesh of skin '" + skinName_ + "' is not set up");
  if (!lightBuilt_) {
    messages.Merge(BuildLight());
    if (messages.hasError) return messages;
  }
  lightSolver.FirstEndOffset = x;
  lightSolver.DetailedModel.GenerationExcluded = false;
  messages.Merge(lightSolver.Solve(V, flag));
  if (messages.hasError) return messages;
  current = lightSolver.LossRecord.TerminalCurrent;
  return messages;
}

MessageList DetailedSkinSolves::SolveDark(double V, double x, bool fresh) {
  MessageList messages;
  if (mesh_ == nullptr || !lightBuilt_)
    return MessageListWithError("internal: the light solve of skin '" + skinName_ + "' is not built");
  if (fresh) {
    darkSolver.DestroyPetscObjects();
    darkSolver.VoltageScale = voltageScale_;
    darkSolver.FirstEndOffset = x;
    darkSolver.DetailedModel.GenerationExcluded = true;
    // The fresh build's own messages are not the dark solve's.
    darkBuilt_ = !darkSolver.Init(*mesh_).hasError;
    if (!darkBuilt_)
      return MessageListWithError("internal: the dark solve of skin '" + skinName_ + "' could not be built");
    darkSolver.FirstEndOffset = x;
    darkSolver.DetailedModel.GenerationExcluded = true;
  } else {
    messages.Merge(darkSolver.InitFromSkin(lightSolver));
    if (messages.hasError) return messages;
    darkBuilt_ = true;
  }
  darkSolver.DetailedModel.GenerationExcluded = true;
  messages.Merge(darkSolver.Solve(V, 0));
  return messages;
}

double DetailedSkinSolves::Recombination(bool dark) const {
  // A node books its recombination currents into its layer's record, or into the whole
  // stack's record when its layer has none, never into both.
  const LossBreakdownRecord& record = (dark ? darkSolver : lightSolver).LossRecord;
  double sum = RecordRecombination(record);
  for (const LossBreakdownRecord& layer : record.Children) sum += RecordRecombination(layer);
  return sum;
}

double DetailedSkinSolves::MeshSheetConductance(int32_t polarity, int32_t& lastLayer) const {
  lastLayer = -1;
  if (mesh_ == nullptr || mesh_->NodeStates.empty()) return 0.0;
  const std::vector<double>& widths = mesh_->ZAxis.Widths;
  lastLayer = mesh_->NodeStates.back()->SkinLayerIndex;
  double conductance = 0.0;
  for (size_t k = mesh_->NodeStates.size(); k-- > 0;) {
    const SemiconductorStateClass& state = *mesh_->NodeStates[k];
    const size_t layerIndex = static_cast<size_t>(std::max(state.StackLayerIndex, 0));
    const SkinLayerClass* layer = layerIndex < mesh_->LayerObjects.size() ? mesh_->LayerObjects[layerIndex] : nullptr;
    // A stack without layer objects takes the type of the node's own doping.
    const int32_t type = layer != nullptr ? layer->conductionType : (state.ND > state.NA ? 1 : 0);
    if (type != polarity) break;
    if (state.NodeTypeCode == 2 || state.NodeTypeCode == 3) {
      if (layer != nullptr) conductance += 1.0 / layer->sheetResistance;
    } else if (k < widths.size()) {
      conductance += widths[k] * (polarity == 1 ? state.Values.SigmaN : state.Values.SigmaP);
    }
  }
  return conductance;
}

double DetailedSkinSolves::FirstElementIntrinsicDensity() const {
  if (mesh_ == nullptr || mesh_->NodeStates.empty()) return 0.0;
  return mesh_->NodeStates.front()->niEffEq;
}
