/*
 * Turns a coating on a planar or pyramid-textured surface into spectra of reflected, transmitted
 * and absorbed light. Set-up copies the optical constants and thicknesses into reversed tables,
 * chooses weighted ray paths and notes in changed whether a compared input differs; Compute then
 * follows the paths facet by facet and adds up the weighted results, so a set-up has to come
 * first. SetupFromSkin and SetupFromLayerList fill a separate group of fields, the detailed stack
 * and geometry with their own change flags, and neither fill the tables nor start Compute.
 * IsUpToDate tests a skin against that second group.
 */
#include "texture/RTTMMModel.h"

#include <cmath>

#include "device/SkinFeatureClass.h"
#include "device/TextClass.h"
#include "materials/nkClass.h"
#include "texture/RantexPathTable.h"
#include "texture/ThinFilmStackClass.h"

namespace {

constexpr double kPi = 3.14159265359;
// Reported by Compute rather than by the set-up: an angle without paths only sets outOfRange
// there.
const char* const kNotWorking = "RT part of detailed optics currently not working";

// Paths of 54.74-degree random upright pyramids: weight and facet incidence angles
// (degrees). The weights sum to 0.9998 and are used as they are.
struct BuiltInPath {
  double weight;
  std::vector<double> angles;
};
// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<BuiltInPath>& RantexDefaultPaths() {
  static const std::vector<BuiltInPath> paths = {
      {0.6833, {54.74, 15.79}},
      {0.0324, {54.74, 15.79, 86.32}},
      {0.186, {54.74, 78.9, 33.49}},
      {0.0374, {54.74, 78.9, 71.29}},
      {0.001, {54.74, 78.9, 71.29, 88.77}},
      {0.0583, {54.74, 78.9, 71.29, 51.68}},
      {0.0014, {54.74, 78.9, 71.29, 88.77, 52.71}},
  };
  return paths;
}

// R, A, T and the per-layer absorptance of the coated facet at one incidence angle (degrees).
struct FacetOptics {
  // Serves as the lookup key within one wavelength, in degrees as in rayPaths.
  double angle = 0.0;
  double R = 0.0, A = 0.0, T = 0.0;
  // In stack order, ambient side first; stays empty when perLayerFlag is off.
  std::vector<double> perLayer;
};

}  // namespace

MessageList RTTMMModel::SetupForRtot(nkClass& substrate, const std::vector<double>& wavelengthList,
                                     const std::vector<double>& thicknesses,
                                     const std::vector<nkClass*>& layers,
                                     const std::string& morphologyText, double flatFractionValue,
                                     double textureAngleValue, double minimumPathWeightValue) {
  MessageList messages;
  std::vector<double> n(wavelengthList.size()), k(wavelengthList.size());
  for (size_t w = 0; w < wavelengthList.size(); ++w) {
    // Substrate constants are fetched before any member is touched, so an error here leaves the
    // previous set-up intact.
    messages.Merge(substrate.GetNK(wavelengthList[w], n[w], k[w]));
    if (messages.hasError) return messages;
  }
  messages.Merge(BuildPaths(n, k, wavelengthList, thicknesses, layers, morphologyText,
                            flatFractionValue, textureAngleValue, minimumPathWeightValue));
  return messages;
}

// Converts nkClass layers into n and k tables, then hands over to the table overload, which does
// the storing and the change detection. Surplus entries in layers are accepted; only as many as
// there are thicknesses are read.
MessageList RTTMMModel::BuildPaths(std::vector<double> substrateNList,
                                   std::vector<double> substrateKList,
                                   std::vector<double> wavelengthList,
                                   std::vector<double> thicknesses, std::vector<nkClass*> layers,
                                   std::string morphologyText, double flatFractionValue,
                                   double textureAngleValue, double minimumPathWeightValue) {
  MessageList messages;
  if (layers.size() < thicknesses.size()) {
    messages.AddError("internal: fewer layer optical constants than layer thicknesses in RT-TMM set-up");
    return messages;
  }
  std::vector<std::vector<double>> n(thicknesses.size()), k(thicknesses.size());
  for (size_t i = 0; i < thicknesses.size(); ++i) {
    if (layers[i] == nullptr) {
      messages.AddError("internal: layer without optical constants in RT-TMM set-up");
      return messages;
    }
    n[i].resize(wavelengthList.size());
    k[i].resize(wavelengthList.size());
    for (size_t w = 0; w < wavelengthList.size(); ++w) {
      messages.Merge(layers[i]->GetNK(wavelengthList[w], n[i][w], k[i][w]));
      if (messages.hasError) return messages;
      // Added before the tables are compared, so a changed absorption curve shows up as a changed
      // k and triggers a new calculation.
      if (layers[i]->HasAbsorptionCurve()) k[i][w] += layers[i]->GetAbsorptionCurve().Evaluate(wavelengthList[w]);
    }
  }
  // Stored only after every layer has delivered its constants; a failed fetch keeps the earlier
  // pointers.
  layerOpticalConstants = layers;
  messages.Merge(BuildPaths(substrateNList, substrateKList, wavelengthList, thicknesses, n, k,
                            morphologyText, flatFractionValue, textureAngleValue,
                            minimumPathWeightValue));
  return messages;
}

// Compares the new inputs with the stored ones and then replaces them. The argument thicknesses
// must not be the model's own layerThicknesses, because that list is zeroed before the argument is
// read.
MessageList RTTMMModel::BuildPaths(const std::vector<double>& substrateNList,
                                   const std::vector<double>& substrateKList,
                                   const std::vector<double>& wavelengthList,
                                   const std::vector<double>& thicknesses,
                                   const std::vector<std::vector<double>>& layerN,
                                   const std::vector<std::vector<double>>& layerK,
                                   const std::string& morphologyText, double flatFractionValue,
                                   double textureAngleValue, double minimumPathWeightValue) {
  MessageList messages;
  const size_t layers = thicknesses.size();
  const size_t count = wavelengthList.size();
  // Lists may be longer than needed but not shorter. The outer sizes are tested first, and the
  // loop stops once complete is false, so layerN[i] and layerK[i] are never indexed past their
  // end. A rejected call changes no member.
  bool complete = substrateNList.size() >= count && substrateKList.size() >= count &&
                  layerN.size() >= layers && layerK.size() >= layers;
  for (size_t i = 0; complete && i < layers; ++i)
    complete = layerN[i].size() >= count && layerK[i].size() >= count;
  if (!complete) {
    messages.AddError("internal: fewer optical constants than layers or wavelengths in RT-TMM set-up");
    return messages;
  }

  // The old values must be saved before the assignments below overwrite them, otherwise each
  // comparison would find no difference.
  previousMorphology = morphology;
  previousTextureAngle = textureAngle;
  const std::vector<std::vector<double>> previousN = layerNTable;
  const std::vector<std::vector<double>> previousK = layerKTable;
  const std::vector<double> previousThicknesses = layerThicknesses;

  wavelengths = wavelengthList;
  minimumPathWeight = minimumPathWeightValue;
  morphology = morphologyText;
  flatFraction = flatFractionValue;
  textureAngle = textureAngleValue;

  changed = false;
  numberOfLayers = static_cast<int>(layers);
  if (layers != previousThicknesses.size()) changed = true;

  layerNTable.assign(count, std::vector<double>(layers, 0.0));
  layerKTable.assign(count, std::vector<double>(layers, 0.0));
  // resize keeps the existing values where assign would clear them: after a set-up without changes
  // Compute returns early, and the earlier spectra must still be there.
  R.resize(count, 0.0);
  T.resize(count, 0.0);
  A.resize(count, 0.0);
  lumpedLayerAbsorptance.resize(count, 0.0);
  perLayerAbsorptance.resize(layers);

  // Cut to the wavelength count, so that surplus entries in the caller's lists do not count as a
  // change.
  const std::vector<double> newN(substrateNList.begin(), substrateNList.begin() + static_cast<long>(count));
  const std::vector<double> newK(substrateKList.begin(), substrateKList.begin() + static_cast<long>(count));
  if (newN != substrateN || newK != substrateK) changed = true;
  substrateN = newN;
  substrateK = newK;

  layerThicknesses.assign(layers, 0.0);
  for (size_t i = 0; i < layers; ++i) {
    // Reverses the order, since callers list layers from the substrate outwards and the light
    // meets the outermost first. With three layers, caller index 0 goes to position 2 and index 2
    // to position 0. The tables are also transposed, from layer-by-wavelength to
    // wavelength-by-layer, so Compute can pass one row to the stack.
    const size_t position = layers - 1 - i;
    perLayerAbsorptance[i].resize(count, 0.0);
    for (size_t w = 0; w < count; ++w) {
      layerNTable[w][position] = layerN[i][w];
      layerKTable[w][position] = layerK[i][w];
    }
    layerThicknesses[position] = thicknesses[i];
  }
  if (layerNTable != previousN || layerKTable != previousK || layerThicknesses != previousThicknesses)
    changed = true;

  // The out-of-range flag belongs to the path list: it is decided only where the list is
  // rebuilt, so a repeated set-up cannot clear it while the old paths remain.
  if (morphology != previousMorphology || textureAngle != previousTextureAngle) {
    changed = true;
    outOfRange = false;
    if (morphology == "planar") {
      pathWeights = {1.0};
      rayPaths = {{0.0}};
    } else if (morphology == "Rantex-default") {
      pathWeights.clear();
      rayPaths.clear();
      for (const BuiltInPath& path : RantexDefaultPaths()) {
        pathWeights.push_back(path.weight);
        rayPaths.push_back(path.angles);
      }
    } else if (morphology == "Rantex") {
      const double degrees = textureAngle * 180.0 / kPi;
      // Up to 30 degrees a reflected ray leaves without meeting another facet, so one path with
      // one incidence suffices. At exactly 30 degrees the ray leaves 2 x 30 = 60 degrees from the
      // vertical, parallel to the opposite facet, which stands 90 - 30 = 60 degrees from it.
      if (degrees <= 30.0) {
        pathWeights = {1.0};
        rayPaths = {{degrees}};
      } else if (degrees < RantexPaths().TextureAngles.back() && minimumPathWeight > 0.0) {
        messages.Merge(RantexPathTable::SelectPaths(pathWeights, rayPaths, degrees, minimumPathWeight));
        if (messages.hasError) return messages;
      } else {
        outOfRange = true;
      }
    }
    // The flat share becomes one more path at normal incidence and the pyramid paths shrink to
    // make room. With flatFraction 0.1 the weight 0.6833 becomes 0.61497, and the built-in weights
    // then total 0.9998 x 0.9 + 0.1 = 0.99982.
    if (morphology != "planar" && flatFraction > 0.0) {
      for (double& weight : pathWeights) weight *= 1.0 - flatFraction;
      pathWeights.push_back(flatFraction);
      rayPaths.push_back({0.0});
    }
  }
  return messages;
}

MessageList RTTMMModel::Compute(int lumpedLayerIndex) {
  MessageList messages;
  const int layers = numberOfLayers;
  // Without paths the light would vanish (R = T = A = 0), which is no result.
  if (outOfRange || pathWeights.empty()) {
    messages.AddError(kNotWorking);
    return messages;
  }
  if (lumpedLayerIndex < -1 || lumpedLayerIndex >= layers) {
    messages.AddError("internal: lumped layer index out of range");
    return messages;
  }
  // The checks above run first, so a bad index is reported even when nothing changed. The flag is
  // not reset here: repeated calls recalculate until a set-up with equal inputs clears it.
  if (!changed) return messages;

  ThinFilmStackClass stack;
  stack.perLayerFlag = perLayerFlag;
  const size_t count = wavelengths.size();
  if (ellipsometryFlag) {
    psi.resize(count);
    delta.resize(count);
    rhoRe.resize(count);
    rhoIm.resize(count);
  }
  // The lumped layer's position in the stack, which runs from the ambient side.
  const int lumped = lumpedLayerIndex >= 0 ? layers - 1 - lumpedLayerIndex : -1;
  lumpedLayerAbsorptance.assign(count, 0.0);
  std::vector<double> accumulator;
  std::vector<FacetOptics> facets;
  facets.reserve(64);
  for (size_t w = 0; w < count; ++w) {
    R[w] = T[w] = A[w] = 0.0;
    lumpedLayerAbsorptance[w] = 0.0;
    for (std::vector<double>& row : perLayerAbsorptance) row[w] = 0.0;
    // nm to cm, the unit of the thicknesses: 600 nm becomes 6e-5 cm.
    const double lambda = wavelengths[w] * 1e-7;
    // The constants differ per wavelength, so cached facets must not be carried over; clear keeps
    // the reserved memory.
    facets.clear();
    for (size_t p = 0; p < pathWeights.size() && p < rayPaths.size(); ++p) {
      double reflected = 1.0, transmitted = 0.0, absorbed = 0.0, lumpedAbsorbed = 0.0;
      const std::vector<double>& path = rayPaths[p];
      for (size_t j = 0; j < path.size(); ++j) {
        // Paths share facet angles (all start at the texture angle), so each distinct angle
        // is computed once per wavelength.
        const FacetOptics* facet = nullptr;
        for (const FacetOptics& known : facets)
          if (known.angle == path[j]) facet = &known;
        if (facet == nullptr) {
          FacetOptics computed;
          computed.angle = path[j];
          messages.Merge(stack.Compute(path[j] * kPi / 180.0, lambda, 1.0, 0.0, substrateN[w],
                                       substrateK[w], layerNTable[w], layerKTable[w],
                                       layerThicknesses, computed.R, computed.A, computed.T));
          if (messages.hasError) return messages;
          // Copied at once, because the next Compute on the same stack object works on the same
          // member.
          if (perLayerFlag) computed.perLayer = stack.perLayerAbsorptance;
          facets.push_back(std::move(computed));
          // Taken after push_back, which may move the elements; the pointer is looked up afresh
          // for each facet and not kept.
          facet = &facets.back();
        }
        const double facetR = facet->R, facetT = facet->T;
        double facetA = facet->A;
        const std::vector<double>& facetLayers = facet->perLayer;
        double facetLumped = 0.0;
        // Without perLayerFlag there is no split by layer, so the share stays 0 and facetA keeps
        // the whole absorptance.
        if (perLayerFlag && lumped >= 0) facetLumped = facetLayers[static_cast<size_t>(lumped)];
        facetA -= facetLumped;
        if (j == 0) {
          reflected = facetR;
          transmitted = facetT;
          absorbed = facetA;
          lumpedAbsorbed = facetLumped;
          if (perLayerFlag) accumulator = facetLayers;
        } else {
          // reflected is still the light arriving at this facet, so it must be multiplied by
          // facetR only after the sums. Two facets with R 0.1, T 0.85 and A 0.05 give T = 0.85 +
          // 0.1 x 0.85 = 0.935, A = 0.05 + 0.1 x 0.05 = 0.055 and R = 0.01, which add up to 1.
          absorbed += reflected * facetA;
          transmitted += reflected * facetT;
          lumpedAbsorbed += reflected * facetLumped;
          if (perLayerFlag)
            for (size_t i = 0; i < accumulator.size(); ++i)
              accumulator[i] += reflected * facetLayers[i];
          reflected *= facetR;
        }
      }
      const double weight = pathWeights[p];
      R[w] += weight * reflected;
      T[w] += weight * transmitted;
      A[w] += weight * absorbed;
      if (perLayerFlag) {
        lumpedLayerAbsorptance[w] += weight * lumpedAbsorbed;
        for (size_t i = 0; i < accumulator.size(); ++i)
          if (std::isfinite(accumulator[i]))
            perLayerAbsorptance[static_cast<size_t>(layers) - 1 - i][w] += weight * accumulator[i];
      }
    }
    // One extra pass at a single angle, passed on in radians. Its R, A and T are discarded; the
    // call is needed because GetReflectionPhase is read from the same stack object, so no other
    // Compute may come between them.
    if (ellipsometryFlag) {
      double facetR, facetA, facetT;
      messages.Merge(stack.Compute(ellipsometryAngle, lambda, 1.0, 0.0, substrateN[w], substrateK[w],
                                   layerNTable[w], layerKTable[w], layerThicknesses, facetR,
                                   facetA, facetT));
      if (messages.hasError) return messages;
      stack.GetReflectionPhase(psi[w], delta[w], rhoRe[w], rhoIm[w]);
    }
  }
  // An empty list, rather than zeros, tells that no lumped layer was requested.
  if (lumpedLayerIndex < 0) lumpedLayerAbsorptance.clear();
  return messages;
}

// Records names, thicknesses and optics of the layers and sets stackChanged against the previous
// record. The optics are stored as pointers into the caller's layers, which must stay in place as
// long as these are used.
void RTTMMModel::SetupStack(const std::vector<SkinLayerClass*>& layers, bool inspectTypes, nkClass& substrate) {
  // Copied before the list is cleared and refilled, as the comparison below needs the old
  // thicknesses.
  const std::vector<double> kept = detailedThicknesses;
  lumpedSubcellLayer = -1;
  layerNames.clear();
  detailedLayerOptics.clear();
  substrateOptics = &substrate;
  stackChanged = substrate.changed || layers.size() != kept.size();
  detailedThicknesses.clear();
  for (size_t i = 0; i < layers.size(); ++i) {
    SkinLayerClass& layer = *layers[i];
    // If several layers have this type, the last one wins.
    if (inspectTypes && layer.type == "lumped-subcell") lumpedSubcellLayer = static_cast<int32_t>(i);
    layerNames.push_back(layer.material);
    detailedThicknesses.push_back(layer.thickness);
    detailedLayerOptics.push_back(&layer.optical);
    // Exact comparison: a NaN thickness always counts as changed.
    if (i < kept.size() && !stackChanged) stackChanged = !(layer.thickness == kept[i]);
    stackChanged = stackChanged || layer.optical.changed;
  }
}

// Only a morphology other than the two fixed ones uses the angle argument; for those two a change
// of morphology alone sets geometryChanged.
void RTTMMModel::SetupGeometry(const std::string& morphologyText, double angle) {
  const std::string old = detailedMorphology;
  detailedMorphology = morphologyText;
  geometryChanged = detailedMorphology != old;
  if (detailedMorphology == "planar") {
    detailedTextureAngle = 0.0;
  } else if (detailedMorphology == "Rantex-default") {
    detailedTextureAngle = 0.9553932325417589;  // 54.74 degrees
  } else {
    const double oldAngle = detailedTextureAngle;
    detailedTextureAngle = angle;
    // Keeps a change already found in the morphology; the negated equality makes a NaN angle count
    // as changed.
    geometryChanged = geometryChanged || !(angle == oldAngle);
  }
  setUp = true;
  secondStateFlag = false;
}

MessageList RTTMMModel::SetupFromSkin(SkinFeatureClass& skin, nkClass& substrate) {
  fromLayerList = false;
  servedSkins.assign(1, &skin);
  std::vector<SkinLayerClass*> layers;
  for (SkinLayerClass& layer : skin.layers) layers.push_back(&layer);
  SetupStack(layers, true, substrate);
  SetupGeometry(skin.surfaceMorphology, skin.textureAngle);
  return {};
}

MessageList RTTMMModel::SetupFromLayerList(TextClass& text, nkClass& substrate) {
  fromLayerList = true;
  textSource = &text;
  // With no served skin, IsUpToDate answers false after this set-up.
  servedSkins.clear();
  std::vector<SkinLayerClass*> layers;
  for (SkinLayerClass& layer : text.ownLayers) layers.push_back(&layer);
  // Layer types are not inspected here, so lumpedSubcellLayer stays -1.
  SetupStack(layers, false, substrate);
  SetupGeometry(text.surfaceMorphology, text.textureAngle);
  if (detailedMorphology == "Rantex") text.facetAngle = text.textureAngle;
  return {};
}

// Materials and thicknesses are compared with the first served skin as it stands now, morphology
// and angle with the values stored at set-up. Optical constants are not compared.
bool RTTMMModel::IsUpToDate(const SkinFeatureClass& skin) const {
  if (servedSkins.empty() || servedSkins.front() == nullptr) return false;
  const SkinFeatureClass& first = *servedSkins.front();
  if (skin.layers.size() != first.layers.size()) return false;
  for (size_t i = 0; i < skin.layers.size(); ++i) {
    if (skin.layers[i].material != first.layers[i].material) return false;
    // Written as a negated equality so that a NaN thickness gives false.
    if (!(skin.layers[i].thickness == first.layers[i].thickness)) return false;
  }
  if (skin.surfaceMorphology != detailedMorphology) return false;
  if (detailedMorphology == "Rantex" && !(skin.textureAngle == detailedTextureAngle)) return false;
  return true;
}
