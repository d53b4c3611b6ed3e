// Optics of one skin layer: the parasitic absorptance per pass and the free-carrier
// extinction handed to the layer's optical constants.
//
// A slab of thickness t absorbs A = 1 - exp(-alpha t) per pass; a doped region is cut into
// slices (DopingProfileClass::ComputeFreeCarrierAbsorptance). The extinction coefficient of
// an absorption coefficient alpha (1/cm) at the wavelength lambda (nm) is
// k = lambda 1e-7 alpha / (4 pi).
#include <cmath>

#include "device/SkinLayerClass.h"

namespace {

constexpr double kPi = 3.14159265359;

}  // namespace

double ExtinctionOfAbsorption(double lambda, double alpha) {
  return alpha > 0.0 ? lambda * 1e-7 * alpha / (4.0 * kPi) : 0.0;
}

MessageList SkinLayerClass::ComputeOptics(std::vector<double> wavelengths) {
  MessageList messages;
  if (!ApppModel && !opticalStack) return messages;
  const size_t count = wavelengths.size();
  // No wavelengths: an empty absorptance, and the optical constants stay as they are.
  if (count == 0) {
    if (ApppModel) parasiticAbsorptance = SplineClass();
    return messages;
  }

  std::vector<double> alphaBB;
  const MessageList bandMessages = optical.GetAbsorptionCoefficients(wavelengths, alphaBB);
  // The band-to-band call speaks only when it leaves the vector short, which a near-surface
  // layer (that does not use it) can ignore.
  if (alphaBB.size() != count) {
    if (type != "near-surface") {
      if (bandMessages.hasError) return bandMessages;
      messages.AddError("internal: no absorption coefficients for layer '" + name + "'");
      return messages;
    }
    alphaBB.assign(count, 0.0);
  }

  const bool materialModel = optical.UsesMaterialFcaModel();
  std::vector<double> alphaFCA(count, 0.0);
  if (materialModel) {
    // An optical layer has no semiconductor state, so no carriers to absorb.
    if (state.Material)
      for (size_t k = 0; k < count; ++k)
        state.Material->GetFreeCarrierAbsorption(state.ND, state.NA, wavelengths[k], alphaFCA[k]);
  } else {
    std::vector<double> points = wavelengths;
    messages.Merge(optical.GetFreeCarrierAbsorptionCurve(points, alphaFCA));
    if (messages.hasError) return messages;
    if (alphaFCA.size() != count) {
      messages.AddError("internal: no free-carrier absorption for layer '" + name + "'");
      return messages;
    }
  }

  if (ApppModel) {
    std::vector<double> A;
    const bool sliced = (type == "near-surface" && materialModel && !totalProfile.IsOff() && totalProfile.type != "") ||
                        (type == "transport" && activeProfileRead && !activeProfile.IsOff());
    if (sliced && !state.Material) {
      messages.AddError("internal: no material for the free-carrier absorption of layer '" + name + "'");
      return messages;
    }
    if (type == "near-surface" && materialModel && !totalProfile.IsOff() && totalProfile.type != "") {
      DopingProfileClass& profile = activeProfile.IsOff() ? totalProfile : activeProfile;
      A = profile.ComputeFreeCarrierAbsorptance(*state.Material, bulkAcceptors, bulkDonors, wavelengths,
                                                std::vector<double>(count, 0.0), thickness);
    } else if (type == "transport" && activeProfileRead && !activeProfile.IsOff()) {
      // The film is not made of the bulk's material: its profile stands on no background.
      A = activeProfile.ComputeFreeCarrierAbsorptance(*state.Material, 0.0, 0.0, wavelengths, alphaBB, thickness);
    } else {
      A.resize(count);
      for (size_t k = 0; k < count; ++k) {
        const double alpha = type == "near-surface" ? alphaFCA[k] : alphaBB[k] + alphaFCA[k];
        A[k] = -std::expm1(-alpha * thickness);
      }
    }
    SplineClass curve;
    messages.Merge(curve.Build(wavelengths, A));
    if (messages.hasError) return messages;
    parasiticAbsorptance = std::move(curve);
  }

  if (opticalStack) {
    std::vector<double> extinction(count, 0.0);
    for (size_t k = 0; k < count; ++k) extinction[k] = ExtinctionOfAbsorption(wavelengths[k], alphaFCA[k]);
    messages.Merge(optical.SetAbsorptionCurve(wavelengths, extinction));
    if (messages.hasError) return messages;
  }
  return messages;
}
