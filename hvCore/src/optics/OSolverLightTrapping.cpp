// The light-trapping stage of the optics preparation: external transmission from measured
// total reflection, the fit of both sides' internal reflection to the measured escape
// reflection, and the area-weighted internal optics of locally defined skins.
//
// The fit model is the device's own extended Basore model (texture/ExtendedBasoreModelClass)
// on a sample of thickness rtotSampleThickness: at each fit point of side S, light enters
// through S with Text = 1 - Rext and no external absorption, both sides reflect internally
// with the trial Rint (first and later passes alike), and the model's escape reflection is
// compared with the measured Resc.
#include <cmath>

#include "device/DomainClass.h"
#include "foundation/NLSQClass.h"
#include "foundation/SplineClass.h"
#include "optics/OSolverClass.h"
#include "optics/WavelengthTables.h"
#include "texture/ExtendedBasoreModelClass.h"

namespace {

// Whether the Z Type takes light trapping from this side's Rtot ("Front" or "Rear").
bool ZFrom(const ZClass& z, const char* side) {
  // The combined type answers yes for either side, so such a Z makes both Rtot inputs necessary.
  return z.Type == std::string("from ") + side + "Rtot" || z.Type == "from FrontRtot and RearRtot";
}

// Escape reflection of the model at every fit point of one side; pS and pO the trial Rint of
// this side and of the opposite one.
MessageList SideEscape(const OSolverClass& solver, const RtotClass& side, bool front, double pS, double pO,
                       size_t count, std::vector<double>& resc) {
  // The fitter only hands over its number of points; the constants are read from the side's own
  // Fit lists by the same index, so both lengths must agree.
  if (count != side.FitWavelengths.size())
    return MessageListWithError("internal: light-trapping fit points do not match its goal, please report bug");
  // S is the side the light enters and O the opposite one. Model side 0 is always S, so for the
  // rear measurement the two device sides trade places.
  const GlobalTextClass& textS = front ? solver.FrontText : solver.RearText;
  const GlobalTextClass& textO = front ? solver.RearText : solver.FrontText;
  const GlobalInternalOpticalClass& basoreS = front ? solver.FrontBasore : solver.RearBasore;
  const GlobalInternalOpticalClass& basoreO = front ? solver.RearBasore : solver.FrontBasore;
  resc.assign(count, 0.0);
  for (size_t i = 0; i < count; ++i) {
    // A fresh model per point keeps anything from carrying over from one wavelength to the next.
    ExtendedBasoreModelClass model;
    model.W = solver.rtotSampleThickness;
    model.useFirstPassAppp = true;
    MessageList messages = model.SetSideParameters(0, pS, pS, textS.facetAngle, basoreS.diffuse, basoreS.scatter);
    messages.Merge(model.SetSideParameters(1, pO, pO, textO.facetAngle, basoreO.diffuse, basoreO.scatter));
    messages.Merge(model.SetBulkParameters(side.FitN[i], side.FitAlpha[i], side.FitAlphaFCA[i], basoreS.Appp,
                                           basoreO.Appp, basoreS.GetApppFirstPass(side.FitWavelengths[i]), 0.0));
    if (messages.hasError) return messages;
    double R, A, T, Abb, Apar, appp0, appp1, Z;
    // The call is made for its effect on model.Resc; the returned values are not used.
    messages.Merge(model.EvaluateRAT(0, 1.0 - side.FitRext[i], 0.0, R, A, T, Abb, Apar, appp0, appp1, Z));
    // Warnings at trial values (the Lambertian limit reached) are no news to the user.
    if (messages.hasError) return messages;
    resc[i] = model.Resc;
  }
  return MessageList();
}

// Used when just one side was selected. The fitter's context is the solver itself, and the
// LightTrappingFitted flags tell which side was measured.
MessageList SingleSideModel(std::vector<double> parameters, std::vector<double> x, std::vector<double>& y,
                            void* context) {
  if (context == nullptr || parameters.size() != 2)
    return MessageListWithError("internal: the light-trapping model needs the optical solver and two parameters, "
                                "please report bug");
  const OSolverClass& solver = *static_cast<const OSolverClass*>(context);
  const bool front = solver.FrontRtot.LightTrappingFitted;
  const RtotClass& rtot = front ? solver.FrontRtot : solver.RearRtot;
  // The parameters are always in the order front, rear, whereas SideEscape wants the lit side
  // first, so they are swapped for a rear measurement.
  return SideEscape(solver, rtot, front, parameters[front ? 0 : 1], parameters[front ? 1 : 0], x.size(), y);
}

// Goal 0 is the front and goal 1 the rear, which holds because FitLightTrapping selects the front
// points first. Both goals share the same two parameters, each seen once as the lit and once as
// the opposite side.
MessageList BothSidesModel(std::vector<double> parameters, std::vector<std::vector<double>>& X,
                           std::vector<std::vector<double>>& Y, void* context) {
  if (context == nullptr || parameters.size() != 2 || X.size() != 2)
    return MessageListWithError("internal: the light-trapping model needs the optical solver, two parameters and "
                                "two goals, please report bug");
  const OSolverClass& solver = *static_cast<const OSolverClass*>(context);
  Y.resize(2);
  MessageList messages = SideEscape(solver, solver.FrontRtot, true, parameters[0], parameters[1], X[0].size(), Y[0]);
  if (messages.hasError) return messages;
  return SideEscape(solver, solver.RearRtot, false, parameters[1], parameters[0], X[1].size(), Y[1]);
}

}  // namespace

bool LightTrappingFitAccepted(double R2) { return R2 >= 0.9; }

// Sets one side's external transmission from its Rext, either because its Text asks for it or
// because some Z is taken from this side's Rtot. In all other cases it does nothing.
MessageList OSolverClass::TextFromRtot(bool front) {
  MessageList messages;
  GlobalTextClass& text = front ? FrontText : RearText;
  const RtotClass& rtot = front ? FrontRtot : RearRtot;
  const char* side = front ? "Front" : "Rear";
  const bool zFrom = ZFrom(FrontZ, side) || ZFrom(RearZ, side);
  if (text.Type != "from Rtot" && !zFrom) return messages;
  const IllumClass& illumination = front ? FrontIllumination : RearIllumination;
  // On a side that is lit, a Text from another source would contradict the reflection the fit
  // uses, so this is refused. On a dark side the Text is replaced without an error.
  if (text.Type != "from Rtot" && illumination.enabled) {
    messages.AddError(std::string("when defining light-trapping from ") + side + "Rtot, also " + side +
                      "Text must be defined from Rtot for optical modelling consistency");
    return messages;
  }
  if (!rtot.Defined) {
    messages.AddError("when determining Z from Rtot, 'Optical.TextZ.FrontRtot' or 'Optical.TextZ.RearRtot' must be "
                      "defined");
    return messages;
  }
  messages.Merge(text.SetFromRext(rtot.Wavelengths, rtot.Rext));
  return messages;
}

// Copies the usable measured points of one side, with the bulk's constants at their wavelengths,
// into the Fit lists and registers them as a goal. The order of the calls therefore fixes the
// order of the goals.
MessageList OSolverClass::SelectFitPoints(bool front, double Ws, const SplineClass& alphaCurve,
                                          const SplineClass& nCurve, const SplineClass& fcaCurve, NLSQClass& fitter) {
  MessageList messages;
  RtotClass& rtot = front ? FrontRtot : RearRtot;
  // This flag later decides between the one-sided and the two-sided fit and which side receives
  // the reported Rint values.
  rtot.LightTrappingFitted = true;
  // The six lists run in parallel, one entry per fit point, and are emptied first so that a
  // repeated preparation does not append to the old points.
  for (auto* v : {&rtot.FitRext, &rtot.FitWavelengths, &rtot.FitResc, &rtot.FitAlpha, &rtot.FitN, &rtot.FitAlphaFCA})
    v->clear();
  MaterialClass* material = domain != nullptr ? domain->bulkState.Material.get() : nullptr;
  // Passing this check also means that domain is set, which the loop below relies on when it asks
  // the material.
  if (fcaFromModel && material == nullptr)
    return MessageListWithError("internal: the light-trapping fit has no bulk material for its free-carrier "
                                "absorption, please report bug");
  for (size_t i = 0; i < rtot.Wavelengths.size(); ++i) {
    const double lambda = rtot.Wavelengths[i];
    const double alpha = alphaCurve.Evaluate(lambda);
    // Keeps points whose absorption still tells something about light trapping. For a sample of
    // 0.018 cm this means alpha between about 1.7 and 1667 per cm; at aW = 30 practically nothing
    // survives a single pass, so the escape no longer depends on Rint. The negated form also drops
    // a NaN.
    if (!(alpha * Ws > 0.03 && alpha * Ws < 30.0)) continue;
    double fca = 0.0;
    if (fcaFromModel)
      material->GetFreeCarrierAbsorption(domain->bulkState.n0Eq, domain->bulkState.p0Eq, lambda, fca);
    else
      fca = fcaCurve.Evaluate(lambda);
    rtot.FitRext.push_back(rtot.Rext[i]);
    rtot.FitWavelengths.push_back(lambda);
    rtot.FitResc.push_back(rtot.Resc[i]);
    rtot.FitAlpha.push_back(alpha);
    rtot.FitN.push_back(nCurve.Evaluate(lambda));
    rtot.FitAlphaFCA.push_back(fca);
  }
  // Two Rint values are fitted, so each side that takes part must bring at least two points.
  if (rtot.FitWavelengths.size() < 2) {
    messages.AddError(std::string(front ? "FrontRtot" : "RearRtot") +
                      " does not have enough data points between 0.03 < aW < 30 to fit light-trapping model");
    return messages;
  }
  messages.Merge(fitter.AddGoal(rtot.FitWavelengths, rtot.FitResc, 1.0));
  return messages;
}

// Fits the front and rear Rint to the measured escape reflection: check the sample, build the
// bulk's curves at its temperature, select points, fit, accept, store. The Basore records are
// changed only after the fit has been accepted.
MessageList OSolverClass::FitLightTrapping() {
  MessageList messages;
  // Either side's Z may refer to either Rtot, so both Types are asked for each measurement.
  const bool fromFront = ZFrom(FrontZ, "Front") || ZFrom(RearZ, "Front");
  const bool fromRear = ZFrom(FrontZ, "Rear") || ZFrom(RearZ, "Rear");
  if (!FrontRtot.Defined && !RearRtot.Defined) {
    messages.AddError("when determining Z from Rtot, 'Optical.TextZ.FrontRtot' or 'Optical.TextZ.RearRtot' must be "
                      "defined");
    return messages;
  }
  // 1. One sample for both sides.
  double Ws = 0.0, Ts = 0.0;
  if (FrontRtot.Defined) {
    Ws = FrontRtot.SampleThickness;
    Ts = FrontRtot.SampleTemperature;
    if (RearRtot.Defined) {
      // The model knows a single sample thickness, so two measurements must describe the same
      // sample. The comparison is exact, and its negated form also refuses NaN.
      if (!(RearRtot.SampleThickness == Ws)) {
        messages.AddError("when determining Z from Rtot both for the front and rear, the SampleThickness must be identical");
        return messages;
      }
      if (!(RearRtot.SampleTemperature == Ts)) {
        messages.AddError(
            "when determining Z from Rtot both for the front and rear, the SampleTemperature must be identical");
        return messages;
      }
    }
  }
  // Supplies the values when only the rear is defined; with both defined they have just been found
  // equal.
  if (RearRtot.Defined) {
    Ws = RearRtot.SampleThickness;
    Ts = RearRtot.SampleTemperature;
  }
  rtotSampleThickness = Ws;

  // 2.-4. The bulk's constants at the sample temperature on the illumination grid.
  NLSQClass fitter;
  SplineClass fcaCurve, nCurve, alphaCurve;
  const SpectralTables& tables = GetSpectralTables();
  // With a free-carrier model the curve stays unbuilt, and SelectFitPoints then asks the material
  // instead of evaluating it.
  if (!fcaFromModel) {
    messages.Merge(fcaCurve.Build(tables.illumWavelengths, tables.illumAlphaFCA));
    if (messages.hasError) return messages;
  }
  // The measurement was made at the sample's temperature, which may differ from the device's, so n
  // and alpha are read at Ts.
  BulkOptics.SetTemperature(Ts);
  std::vector<double> n, k, alpha;
  messages.Merge(BulkOptics.GetNKVectors(tables.illumWavelengths, n, k));
  if (messages.hasError) return messages;
  messages.Merge(BulkOptics.GetAbsorptionCoefficients(tables.illumWavelengths, alpha));
  if (messages.hasError) return messages;
  // The measured wavelengths need not lie on the illumination grid, hence splines to evaluate
  // between its points.
  messages.Merge(alphaCurve.Build(tables.illumWavelengths, alpha));
  if (messages.hasError) return messages;
  messages.Merge(nCurve.Build(tables.illumWavelengths, n));
  if (messages.hasError) return messages;
  // BulkOptics also serves the device, so it returns to the device temperature once the curves are
  // built; otherwise later reads would get the sample's constants.
  BulkOptics.SetTemperature(temperature);

  // 5.-6. The fit points of each side whose Rtot gives Z.
  if (fromFront) {
    // The check at the top is satisfied by either measurement; this one demands the very side that
    // Z refers to.
    if (!FrontRtot.Defined) return MessageListWithError(
        "when determining Z from Rtot, 'Optical.TextZ.FrontRtot' or 'Optical.TextZ.RearRtot' must be defined");
    messages.Merge(SelectFitPoints(true, Ws, alphaCurve, nCurve, fcaCurve, fitter));
    if (messages.hasError) return messages;
  }
  if (fromRear) {
    if (!RearRtot.Defined) return MessageListWithError(
        "when determining Z from Rtot, 'Optical.TextZ.FrontRtot' or 'Optical.TextZ.RearRtot' must be defined");
    messages.Merge(SelectFitPoints(false, Ws, alphaCurve, nCurve, fcaCurve, fitter));
    if (messages.hasError) return messages;
  }

  // 7.-8. The fit and its acceptance.
  std::vector<double> parameters = {0.9, 0.9};
  MessageList fit;
  // With one measured side both Rint values are still fitted, from that single curve, because the
  // light reflects at both faces before it escapes.
  if (FrontRtot.LightTrappingFitted && RearRtot.LightTrappingFitted)
    fit = fitter.FitMultiple(BothSidesModel, parameters, {1.0, 1.0}, {0.0, 0.0}, this);
  else
    fit = fitter.FitSingle(SingleSideModel, parameters, {1.0, 1.0}, {0.0, 0.0}, this);
  messages.Merge(fit);
  if (messages.hasError) return messages;
  if (!LightTrappingFitAccepted(fitter.FitValue)) {
    messages.AddError(
        "fitting of light trapping model to Rtot was not possible with sufficient accuracy (R2<0.9), please check Rtot "
        "settings");
    return messages;
  }

  // 9. Both Basore records take the fitted values; the fitted Rtot inputs report them.
  FrontBasore.Rint = FrontBasore.RintFirst = parameters[0];
  RearBasore.Rint = RearBasore.RintFirst = parameters[1];
  for (RtotClass* rtot : {&FrontRtot, &RearRtot}) {
    if (!rtot->LightTrappingFitted) continue;
    rtot->RintFront = parameters[0];
    rtot->RintRear = parameters[1];
  }
  return messages;
}

// Merges the internal optics of the skins on each side into that side's Basore record, weighted by
// their visible fraction.
MessageList OSolverClass::LocalLightTrapping() {
  MessageList messages;
  if (domain == nullptr)
    return MessageListWithError("internal: local light trapping needs the domain, please report bug");
  const SpectralTables& tables = GetSpectralTables();
  // Rear skins (side record 0), then front skins (side record 1).
  for (auto [basore, sideIndex] : {std::pair{&RearBasore, 0}, std::pair{&FrontBasore, 1}}) {
    // The grids come first so that the record is set up for them before any skin is added.
    basore->SetWavelengths(tables.illumWavelengths, tables.lumWavelengths);
    bool first = true;
    for (const SkinFeatureClass* skin : domain->sides[sideIndex].skins) {
      if (skin == nullptr) continue;
      const LumpedInternalOpticalClass& internal = skin->lumpedOptics.Internal;
      // The first skin is exempt because the record does not yet reflect any skin; from the second
      // on, a differing ApppType is refused, since such descriptions can not be averaged. Null
      // entries are skipped and do not count as first.
      if (!first && internal.ApppType != basore->ApppType) {
        messages.AddError("when light trapping (Z) is defined locally, all skin's ApppType must be the same");
        return messages;
      }
      basore->AddWeighted(internal, skin->geometry.VisibleFraction);
      first = false;
    }
  }
  return messages;
}

// Runs the stage in a fixed order: external Text of both sides, then the fit, which reads the
// facet angles of those Texts, then the local optics.
MessageList OSolverClass::PrepareLightTrapping(DomainClass* device) {
  MessageList messages;
  if (!textZNeeded) return messages;
  // A null device keeps the domain already bound instead of clearing it.
  if (device != nullptr) domain = device;
  messages.Merge(TextFromRtot(true));
  if (messages.hasError) return messages;
  messages.Merge(TextFromRtot(false));
  if (messages.hasError) return messages;
  const bool fromRtot = ZFrom(FrontZ, "Front") || ZFrom(RearZ, "Front") || ZFrom(FrontZ, "Rear") ||
                        ZFrom(RearZ, "Rear");
  if (fromRtot) {
    messages.Merge(FitLightTrapping());
    if (messages.hasError) return messages;
  }
  // One local Z is enough to merge the skins of both sides, and this comes after the fit because
  // both steps write to the same Basore records.
  if (FrontZ.Type == "local" || RearZ.Type == "local") messages.Merge(LocalLightTrapping());
  return messages;
}
