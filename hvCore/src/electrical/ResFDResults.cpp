// Results of the resistive and equivalent-circuit bulk model after a converged solve: the
// skin current-density maps of a three-dimensional solution, the potential maps and probe
// voltages of two and three dimensions.
#include <algorithm>
#include <utility>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/ResFDClass.h"

namespace {

// The features' loss totals, kept across a pass that evaluates nodes only to read their face
// currents.
struct FeatureTotals {
  std::vector<SkinFeatureClass> skins;
  std::vector<ContactFeatureClass> contacts;
  std::vector<MetalFeatureClass> metals;
  std::vector<PadFeatureClass> pads;

  explicit FeatureTotals(const DomainClass& domain)
      : skins(domain.skinFeatures), contacts(domain.contactFeatures), metals(domain.metalFeatures),
        pads(domain.padFeatures) {}
  // Element-wise assignment keeps every feature at its address.
  void Restore(DomainClass& domain) const {
    std::copy(skins.begin(), skins.end(), domain.skinFeatures.begin());
    std::copy(contacts.begin(), contacts.end(), domain.contactFeatures.begin());
    std::copy(metals.begin(), metals.end(), domain.metalFeatures.begin());
    std::copy(pads.begin(), pads.end(), domain.padFeatures.begin());
  }
};

}  // namespace

MessageList ResFDClass::WriteSpatialResults(ResultSet& results) {
  MessageList messages;
  if (Dimensions == 3 && Domain != nullptr) {
    messages.Merge(SetUpCurrentMaps());
    if (messages.hasError) return messages;
    // The face currents come from evaluating every node again; the evaluations book into a
    // scratch record and the features' totals are put back, so that the solution's losses,
    // terminal current and feature totals stay those of the solve.
    LossBreakdownRecord scratch;
    LossBreakdownRecord* own = LossRecord;
    LossRecord = &scratch;
    const FeatureTotals totals(*Domain);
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
          MapOffset[2] = std::min(MapOffset[2], mx);
          MapOffset[3] = std::max(MapOffset[3], mx + 1);
          MapOffset[4] = std::min(MapOffset[4], my);
          MapOffset[5] = std::max(MapOffset[5], my + 1);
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
    LossRecord = own;
    totals.Restore(*Domain);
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

MessageList ResFDClass::BuildColumnElements() {
  return MessageListWithError(
      "the equivalent-circuit bulk model ('Solver.Electrical.BulkModelType' = 'equivalent-circuit') can not be "
      "solved yet; choose the quasi-neutral bulk model");
}
