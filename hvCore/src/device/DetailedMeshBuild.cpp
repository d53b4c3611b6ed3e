// The mesh of the detailed one-dimensional device: the rear skin's layer mesh mirrored (its
// outer surface at z = 0), a bulk grid graded from the skins' interface steps, and the front
// skin's layer mesh, joined into one stack of nodes, states and faces on [0, W].
#include <string>
#include <utility>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "device/SkinFeatureClass.h"

namespace {

// The ends of the bulk part: no skin, metal or subcell, neither end refined.
const DomainSideRecord& BulkEnd() {
  static const DomainSideRecord side;
  return side;
}

}  // namespace

MessageList DetailedMeshClass::Build(SkinFeatureClass& rearSkin, SkinFeatureClass& frontSkin, double W,
                                     int32_t rearCode, int32_t frontCode) {
  MessageList messages;
  Built = false;
  // A lumped outermost skin has no layer mesh to join; it is refused before any grid.
  for (const SkinFeatureClass* skin : {&rearSkin, &frontSkin}) {
    if (skin->ElectricalModelType != "detailed") {
      messages.AddError("the 1D detailed cell simulation needs detailed skins: set 'ElectricalModelType' of skin '" +
                        skin->Name + "' to 'detailed'");
      return messages;
    }
  }
  if (Domain == nullptr) {
    messages.AddError("internal: the detailed device mesh has no domain");
    return messages;
  }
  DomainClass& domain = *Domain;
  DetailedMeshClass& rear = rearSkin.detailedMesh;
  DetailedMeshClass& front = frontSkin.detailedMesh;
  const double rearDepth = rearSkin.skinDepth, frontDepth = frontSkin.skinDepth;
  FreeResources();
  FaceRecords.clear();
  NodeStates.clear();

  rear.ZAxis.LowerEndStep = ZAxis.StartStepProfile.Evaluate(rearDepth);
  front.ZAxis.LowerEndStep = ZAxis.StartStepProfile.Evaluate(W - frontDepth);
  messages.Merge(SetUpNearSurfaceLayers(front, frontSkin));
  if (messages.hasError) return messages;
  messages.Merge(SetUpNearSurfaceLayers(rear, rearSkin));
  if (messages.hasError) return messages;
  if (!rear.IsComplete() || !front.IsComplete()) {
    messages.AddError("internal: a skin's layer mesh is incomplete after its set-up");
    return messages;
  }
  Contacted = rearCode != 2 && frontCode != 2;

  MeshAxisRecord& z = ZAxis;
  z.RefinementPositions.clear();
  z.RefinementSides.clear();
  z.CircleExtents.clear();
  z.LocalSteps.clear();
  z.MinStep = z.MaxStep = 20 * z.BaseMaxStep;
  z.LowerEndStep = rear.ZAxis.Widths.front();
  z.UpperEndStep = front.ZAxis.Widths.front();
  z.Origin = rearDepth;
  z.Length = W - rearDepth - frontDepth;
  z.TotalLength = W;
  z.LowerSide = z.UpperSide = &BulkEnd();
  z.LimitMaxStep = true;
  messages.Merge(BuildAxisGrid(z, Resolution, Inflation));
  if (messages.hasError) return messages;

  const size_t h = rear.NodeStates.size(), m = z.Positions.size(), l = front.NodeStates.size();
  const size_t n = h + m + l;
  NodeCountZ = ElementCount = static_cast<int32_t>(n);
  NodeCountX = NodeCountY = 1;
  z.NodeCount = static_cast<int32_t>(n);
  OwnedNodeStates.clear();
  OwnedNodeStates.resize(m);
  // Faces h .. h + m: the bulk's interior faces and the face between the bulk and the front
  // skin, which thereby stays the front skin's own open end.
  OwnedFaceRecords.assign(m + 1, AnalyticBandBendingRecord());
  NodeStates.assign(n, nullptr);
  FaceRecords.assign(n + 1, nullptr);

  const int32_t rearLayers = static_cast<int32_t>(rear.LayerNames.size());
  std::vector<double> positions, widths;
  positions.reserve(n);
  widths.reserve(n);
  for (size_t i = 0; i < h; ++i) {
    SemiconductorStateClass* state = rear.NodeStates[h - 1 - i];
    AnalyticBandBendingRecord* face = rear.FaceRecords[h - i];
    state->StackLayerIndex = rearLayers - state->SkinLayerIndex - 1;
    face->Direction = -1;
    NodeStates[i] = state;
    FaceRecords[i] = face;
    positions.push_back(rearDepth - rear.ZAxis.Positions[h - 1 - i]);
    widths.push_back(rear.ZAxis.Widths[h - 1 - i]);
  }
  for (size_t k = 0; k < m; ++k) {
    SemiconductorStateClass& state = OwnedNodeStates[k];
    state.CopyFrom(domain.bulkState);
    state.QuasiNeutralMode = 0;
    state.NodeTypeCode = 1;
    state.StackLayerIndex = rearLayers;
    state.Depth = W - z.Positions[k];
    NodeStates[h + k] = &state;
    positions.push_back(z.Positions[k]);
    widths.push_back(z.Widths[k]);
  }
  for (size_t i = 0; i < l; ++i) {
    SemiconductorStateClass* state = front.NodeStates[i];
    state->StackLayerIndex = rearLayers + state->SkinLayerIndex + 1;
    NodeStates[h + m + i] = state;
    if (i > 0) FaceRecords[h + m + i] = front.FaceRecords[i];
    positions.push_back(W - frontDepth + front.ZAxis.Positions[i]);
    widths.push_back(front.ZAxis.Widths[i]);
  }
  for (size_t k = 0; k <= m; ++k) {
    AnalyticBandBendingRecord& face = OwnedFaceRecords[k];
    face.Kind = AnalyticBandBendingRecord::KindInterior;
    face.Direction = 1;
    face.LowerState = NodeStates[h + k - 1];
    face.UpperState = NodeStates[h + k];
    FaceRecords[h + k] = &face;
  }
  FaceRecords[n] = front.FaceRecords[l];

  LayerNames.clear();
  LayerObjects.clear();
  for (size_t j = rear.LayerObjects.size(); j-- > 0;) {
    SkinLayerClass* layer = rear.LayerObjects[j];
    layer->startPosition = rearDepth - rear.LayerStarts[j];
    LayerNames.push_back(rear.LayerNames[j]);
    LayerObjects.push_back(layer);
  }
  SkinLayerClass& bulk = domain.bulkLayer;
  bulk.name = bulk.type = "bulk";
  bulk.thickness = z.Length;
  bulk.state.CopyFrom(domain.bulkState);
  bulk.startPosition = rearDepth;
  LayerNames.push_back(bulk.name);
  LayerObjects.push_back(&bulk);
  for (size_t j = 0; j < front.LayerObjects.size(); ++j) {
    SkinLayerClass* layer = front.LayerObjects[j];
    layer->startPosition = W - frontDepth + front.LayerStarts[j];
    LayerNames.push_back(front.LayerNames[j]);
    LayerObjects.push_back(layer);
  }

  z.Positions = std::move(positions);
  z.Widths = std::move(widths);
  z.InteriorPositions = z.Positions;
  z.Boundaries.clear();
  for (size_t i = 0; i < n; ++i) z.Boundaries.push_back(z.Positions[i] - z.Widths[i] / 2);
  z.Boundaries.push_back(z.Positions.back() + z.Widths.back() / 2);
  z.InteriorNodeCount = static_cast<int32_t>(n);
  z.LeadingNodeCount = 0;
  // The joined axis spans the whole stack, as its positions do (the spatial results' "Wz").
  z.Origin = 0.0;
  z.Length = W;

  RearTerminalCode = rearCode;
  FrontTerminalCode = frontCode;
  FaceRecords.front()->TerminalCode = rearCode;
  FaceRecords.back()->TerminalCode = frontCode;
  Built = true;
  return messages;
}
