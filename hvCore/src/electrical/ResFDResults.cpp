// Results of the resistive and equivalent-circuit bulk model after a converged solve: the
// skin current-density maps of a three-dimensional solution, the potential maps and probe
// voltages of two and three dimensions.
#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/ResFDClass.h"
#include "electrical/ResultsPassGuard.h"

MessageList ResFDClass::WriteSpatialResults(ResultSet& results) {
  MessageList messages;
  if (Dimensions == 3 && Domain != nullptr) {
    messages.Merge(SetUpCurrentMaps());
    if (messages.hasError) return messages;
    messages.Merge(FillCurrentMaps());
    if (!messages.hasError) messages.Merge(WriteCurrentDensities(results));
    FreeCurrentMaps();
    if (messages.hasError) return messages;
  }
  if (Dimensions >= 2) {
    messages.Merge(SetUpPotentialMaps());
    if (!messages.hasError) messages.Merge(ComputeNodeResults());
    if (!messages.hasError) messages.Merge(WriteProbes());
    if (!messages.hasError) messages.Merge(WritePotentials(results));
    FreePotentialMaps();
    if (messages.hasError) return messages;
  }
  return messages;
}

// The skin and terminal current maps of a 3-D solution from the face currents of every node,
// evaluated once more.
MessageList ResFDClass::FillCurrentMaps() {
  MessageList messages;
  const ResultsPassGuard guard(*this, Domain);
  const MeshAxisRecord& zAxis = *Axes[0];
  const int32_t rearRow = zAxis.LeadingNodeCount - 1;
  const int32_t frontRow = zAxis.LeadingNodeCount + zAxis.InteriorNodeCount;
  for (int32_t y = OwnedStart[2]; y < OwnedStart[2] + OwnedWidth[2] && !messages.hasError; ++y)
    for (int32_t x = OwnedStart[1]; x < OwnedStart[1] + OwnedWidth[1] && !messages.hasError; ++x)
      for (int32_t z = OwnedStart[0]; z < OwnedStart[0] + OwnedWidth[0]; ++z) {
        messages.Merge(EvaluateNode(z, x, y, false));
        if (messages.hasError) break;
        if (x < MapWindow[2] || x >= MapWindow[3] || y < MapWindow[4] || y >= MapWindow[5]) continue;
        const int32_t mx = x - MapWindow[2], my = y - MapWindow[4];
        const double A = Width(1, x) * Width(2, y);
        const size_t iy = static_cast<size_t>(my), ix = static_cast<size_t>(mx);
        if (z == 0 && RearSkinMaps) Currents[0].Terminal[iy][ix] = FaceFlux[0] / A * 1000;
        if (z == NodeCountZ - 1 && FrontSkinMaps) Currents[1].Terminal[iy][ix] = FaceFlux[1] / A * 1000;
        const bool skinKind = OwnKind == NodeKind::SubcellBulkSide || OwnKind == NodeKind::Skin;
        for (int32_t side = 0; side < 2 && skinKind; ++side) {
          if (z != (side == 0 ? rearRow : frontRow) || !(side == 0 ? RearSkinMaps : FrontSkinMaps)) continue;
          CurrentMaps& maps = Currents[static_cast<size_t>(side)];
          maps.BulkToSkin[iy][ix] = -FaceFlux[side == 0 ? 1 : 0] / A * 1000;
          maps.LateralX[iy][ix] = (FaceFlux[3] - FaceFlux[2]) * 0.5 / Width(2, y) * 1000;
          maps.LateralY[iy][ix] = (FaceFlux[5] - FaceFlux[4]) * 0.5 / Width(1, x) * 1000;
        }
      }
  return messages;
}
