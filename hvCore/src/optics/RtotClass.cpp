/*
 * Splits a measured total reflection curve into external reflection Rext and escape reflection
 * Resc. ReadSettings does the work: where the sample absorbs strongly no light returns from
 * inside, so the measurement there is purely external, and a fit to that region is extrapolated to
 * the weakly absorbed wavelengths, where the excess over it is escape. The fit is either a
 * polynomial or a coated-surface model, whose callback leads back into the same object through
 * EvaluateRTTMM. GetExternalReflection and WriteResults only read the stored curves and so need a
 * successful ReadSettings first.
 */
#include "optics/RtotClass.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "device/TextClass.h"
#include "foundation/NLSQClass.h"
#include "results/ResultSet.h"

namespace {

// The settings give wavelengths in cm: 0.00006 cm becomes 600 nm.
constexpr double kCmToNm = 1e7;

// Sorts both vectors together by x (stable, so equal wavelengths keep their order).
void SortTogether(std::vector<double>& x, std::vector<double>& y) {
  // Sorts indices instead of values, so that both vectors can follow the same order: x = {900,
  // 700, 800} gives the order {1, 2, 0}.
  std::vector<size_t> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  std::vector<double> xs, ys;
  xs.reserve(x.size());
  ys.reserve(y.size());
  for (size_t i : order) {
    xs.push_back(x[i]);
    // A y shorter than x is padded with 0 instead of being read past its end.
    ys.push_back(i < y.size() ? y[i] : 0.0);
  }
  x = std::move(xs);
  y = std::move(ys);
}

// Fits 2 terms for a line or 3 for a parabola, starting from zero. More than 3 is not possible, as
// the bounds below have three entries. The output is written only after a successful fit.
MessageList FitPolynomial(const std::vector<double>& x, const std::vector<double>& y, int terms,
                          std::vector<double>& parameters) {
  MessageList messages;
  NLSQClass fitter;
  messages.Merge(fitter.AddGoal(x, y, 1.0));
  if (messages.hasError) return messages;
  fitter.InitialStepFactor = 0.1;
  fitter.SetJacobian(RtotPolynomialJacobian, nullptr);
  // Limits for the offset, the slope per nm and the curvature per nm squared; the first "terms"
  // entries of each list are used.
  const std::vector<double> upper = {1.0, 0.01, 0.00001};
  const std::vector<double> lower = {-1.0, -0.01, -0.00001};
  std::vector<double> p(terms, 0.0);
  messages.Merge(fitter.FitSingle(RtotPolynomialModel, p,
                                  std::vector<double>(upper.begin(), upper.begin() + terms),
                                  std::vector<double>(lower.begin(), lower.begin() + terms), nullptr));
  if (messages.hasError) return messages;
  parameters = p;
  return messages;
}

}  // namespace

std::string RtotGroupName(const std::string& side) {
  // Every side name other than "rear" gives the front group.
  return side == "rear" ? "Optical.TextZ.RearRtot" : "Optical.TextZ.FrontRtot";
}

// Expects wavelengths in ascending order and walks from long to short ones, returning an index or
// -1. A candidate must be strongly absorbed, lower than its three longer-wavelength neighbours and
// lower than the best one so far.
int FindReflectionMinimum(const std::vector<double>& wavelengths, const std::vector<double>& R,
                          const std::vector<double>& aW) {
  const int n = static_cast<int>(std::min({wavelengths.size(), R.size(), aW.size()}));
  // The loop starts at n - 4 and ends at 3, so with fewer than 7 points it would have nothing to
  // test.
  if (n < 7) return -1;
  int best = -1;
  double Rmin = 200.0;
  for (int i = n - 4; i >= 3; --i) {
    // Before the first hit the shortest wavelength stands in, which makes the difference below
    // zero or negative and lets the 50 nm test pass.
    const double bestWavelength = best < 0 ? wavelengths[0] : wavelengths[best];
    // The 50 nm window moves with the best point: after a hit at 620 nm a lower value at 580 nm is
    // accepted, and the next one then has to lie above 530 nm. This keeps the search from jumping
    // to a separate, deeper dip at much shorter wavelengths.
    if (aW[i] > 4.0 && bestWavelength - wavelengths[i] < 50.0 && R[i] < R[i + 1] && R[i] < R[i + 2] &&
        R[i] < R[i + 3] && R[i] < Rmin) {
      best = i;
      Rmin = R[i];
    }
  }
  return best;
}

// Serves both as the fit callback and for the extrapolation in ReadSettings. Parameters {0.02,
// 0.0001} at x = 1000 give 0.02 + 0.1 = 0.12.
MessageList RtotPolynomialModel(std::vector<double> parameters, std::vector<double> x,
                                std::vector<double>& y, void* /*context*/) {
  if (parameters.empty() || parameters.size() > 3)
    return MessageListWithError("internal: the Rtot polynomial takes one to three parameters, please report bug");
  y.resize(x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    double value = parameters[0];
    if (parameters.size() >= 2) value += parameters[1] * x[k];
    if (parameters.size() >= 3) value += parameters[2] * x[k] * x[k];
    y[k] = value;
  }
  return MessageList();
}

// The polynomial is linear in its parameters, so the derivatives depend on x alone. J is indexed
// by parameter first and point second, and the caller provides its rows.
MessageList RtotPolynomialJacobian(std::vector<double> parameters, std::vector<double> x,
                                   std::vector<double> /*y*/, double** J, void* /*context*/) {
  if (parameters.empty() || parameters.size() > 3 || J == nullptr)
    return MessageListWithError("internal: the Rtot polynomial takes one to three parameters, please report bug");
  for (size_t k = 0; k < x.size(); ++k) {
    J[0][k] = 1.0;
    if (parameters.size() >= 2) J[1][k] = x[k];
    if (parameters.size() >= 3) J[2][k] = x[k] * x[k];
  }
  return MessageList();
}

// Bridges the fitter's plain function interface to a member call: the context carries the
// RtotClass object, and the parameters are Eg and d, in that order.
MessageList RtotRTTMMModelCallback(std::vector<double> parameters, std::vector<double> x,
                                   std::vector<double>& y, void* context) {
  if (context == nullptr || parameters.size() != 2)
    return MessageListWithError("internal: the RT-TMM Rtot model needs its Rtot object and two parameters, please report bug");
  return static_cast<RtotClass*>(context)->EvaluateRTTMM(parameters[0], parameters[1], x, y);
}

// The layer list points at this object's own CoatingOptics, so values set there reach the
// reflection model without rebuilding the list. A plain memberwise copy would still point into the
// source object.
RtotClass::RtotClass() { CoatingLayers.push_back(&CoatingOptics); }

RtotClass::~RtotClass() = default;

std::string RtotClass::GroupName() const { return RtotGroupName(Side); }

// Computes the reflection of the bulk under a single coating with gap Eg (eV) and thickness d
// (cm). The fit varies only these two, the other oscillator values being fixed here.
// SurfaceMorphology and TextureAngle must be set beforehand. Each call leaves its trial values in
// CoatingOptics.
MessageList RtotClass::EvaluateRTTMM(double Eg, double d, const std::vector<double>& wavelengths,
                                     std::vector<double>& R) {
  MessageList messages;
  if (BulkOptics == nullptr) return MessageListWithError("internal: Rtot has no bulk optics, please report bug");
  CoatingOptics.modelKind = nkClass::CoatingOscillator;
  CoatingOptics.A = 85.0;
  CoatingOptics.E0 = 11.0;
  CoatingOptics.Eg = Eg;
  CoatingOptics.C = 3.0;
  CoatingOptics.a = 0.00005;
  CoatingOptics.epsInf = 1.0;
  messages.Merge(ReflectionModel.SetupForRtot(*BulkOptics, wavelengths, {d}, CoatingLayers, SurfaceMorphology,
                                              0.0, TextureAngle, 0.001));
  if (messages.hasError) return messages;
  messages.Merge(ReflectionModel.Compute(-1));
  if (messages.hasError) return messages;
  if (ReflectionModel.R.size() != wavelengths.size())
    return MessageListWithError("internal: the RT-TMM reflection has the wrong length, please report bug");
  R = ReflectionModel.R;
  return messages;
}

// Runs as a chain of steps that stops at the first error. Defined is set at the very start, so it
// does not show whether the curves are complete; the returned messages do.
MessageList RtotClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // 1. Only an active group holds an Rtot curve.
  Defined = settings.active;
  if (!Defined) return messages;
  if (BulkOptics == nullptr) return MessageListWithError("internal: Rtot has no bulk optics, please report bug");
  const std::string group = GroupName();

  // 2.-3. The sample and its curve, sorted by wavelength in nm.
  SampleThickness = settings.Lookup("SampleThickness")->doubleValue;
  SampleTemperature = settings.Lookup("SampleTemperature")->doubleValue;
  std::vector<double> x, y;
  messages.Merge(settings.GetCurveData(x, y));
  if (messages.hasError) return messages;
  if (x.size() != y.size())
    return MessageListWithError("internal: '" + group + "' has X and Y of different lengths, please report bug");
  for (double& value : x) value *= kCmToNm;
  SortTogether(x, y);
  Wavelengths = x;
  Rtot = y;
  const size_t n = Wavelengths.size();

  // 4. The absorption of the sample at its own temperature.
  BulkOptics->SetTemperature(SampleTemperature);
  std::vector<double> alpha;
  messages.Merge(BulkOptics->GetAbsorptionCoefficients(Wavelengths, alpha));
  if (messages.hasError) return messages;
  if (alpha.size() != n)
    return MessageListWithError("internal: absorption coefficients of the wrong length for '" + group +
                                "', please report bug");
  std::vector<double> aW(n);
  // Absorption times thickness, a number without unit: 250 per cm in 0.018 cm gives 4.5. At 4 only
  // e^-4, about 2 %, survives one crossing, so practically nothing returns from the rear; that is
  // the reason for the limit of 4 used below.
  for (size_t i = 0; i < n; ++i) aW[i] = alpha[i] * SampleThickness;

  // 5.-6. The reflection of the non-metallised area and the reflection minimum.
  MetalShadingFraction = -1.0;
  std::vector<double> corrected = Rtot;
  // Searched on the measured curve, since the metal correction itself needs the minimum.
  const int minimum = FindReflectionMinimum(Wavelengths, Rtot, aW);
  const bool metalCorrection = settings.Lookup("MetalCorrection")->boolValue;
  const std::string extrapolation = settings.Lookup("Extrapolation")->GetStringValue();
  const bool rttmm = extrapolation == "RT-TMM";
  // The other extrapolations without metal correction never use the minimum, so -1 is acceptable
  // for them.
  if ((metalCorrection || rttmm) && minimum < 0) {
    messages.AddError("no reflection minimum found in '" + group +
                      "' (at least 7 points and a local minimum where aW>4 are needed for the metal correction "
                      "and the RT-TMM extrapolation), please check Rtot settings");
    return messages;
  }

  // 7. Metal correction: zero metal-free reflection at the minimum fixes the shading fraction.
  if (metalCorrection) {
    std::vector<double> metalX;
    messages.Merge(settings.Lookup("MetalReflectivity")->GetCurveData(metalX, MetalReflectivityValues));
    if (messages.hasError) return messages;
    for (double& value : metalX) value *= kCmToNm;
    SortTogether(metalX, MetalReflectivityValues);
    messages.Merge(MetalReflectivityCurve.Build(metalX, MetalReflectivityValues));
    if (messages.hasError) return messages;
    // At the minimum all reflection is ascribed to metal, so Rtot = f * Rmetal there: 0.03 against
    // a metal reflectivity of 0.6 gives f = 0.05.
    const double f = Rtot[minimum] / MetalReflectivityCurve.EvaluateLinear(Wavelengths[minimum]);
    // A metal reflectivity of 0 gives infinity or NaN, caught by the first test; f of 1 or more
    // would make the division by 1 - f below meaningless.
    if (!std::isfinite(f) || f >= 1.0) {
      messages.AddError("the metal correction of '" + group +
                        "' gives a shading fraction of 1 or more; MetalReflectivity must exceed Rtot at its minimum");
      return messages;
    }
    MetalShadingFraction = f;
    for (size_t i = 0; i < n; ++i) {
      // Removes the metal's share and rescales to the free area: Rtot = 0.125 with f = 0.05 and
      // metal 0.6 gives 0.095 / 0.95 = 0.1. Points below the metal's share would turn negative and
      // are set to 0.
      const double value = (Rtot[i] - f * MetalReflectivityCurve.EvaluateLinear(Wavelengths[i])) / (1.0 - f);
      corrected[i] = value > 0.0 ? value : 0.0;
    }
  }

  // 8. A Text taken from Rtot lumps the shading only when asked to.
  if (TextSettings != nullptr && TextSettings->Type == "from Rtot")
    TextSettings->shading = TextSettings->includeShading ? std::max(MetalShadingFraction, 0.0) : 0.0;

  // 9.-11. The fit window: 4 < aW < 12, or up to 50 nm below the minimum for the coating fit.
  Resc.assign(n, 0.0);
  Rext.assign(n, 0.0);
  FitWavelengths.clear();
  std::vector<double> fitValues;
  double upperBound = 12.0;
  if (rttmm) {
    SurfaceMorphology = settings.Lookup("SurfaceMorphology")->GetStringValue();
    TextureAngle = settings.Lookup("TextureAngle")->doubleValue;
    // Walks down to the first point at least 50 nm below the minimum, or to the start of the data.
    // For a minimum at 620 nm that is the first point at 570 nm or less; its aW becomes the upper
    // limit, and the point itself is excluded by the strict comparison.
    int k = minimum;
    while (k > 0 && Wavelengths[k] > Wavelengths[minimum] - 50.0) --k;
    upperBound = aW[k];
  }
  for (size_t i = 0; i < n; ++i) {
    if (aW[i] > 4.0 && aW[i] < upperBound) {
      FitWavelengths.push_back(Wavelengths[i]);
      fitValues.push_back(corrected[i]);
    }
  }
  // The ascending order matters for the "const" case, which takes the last value as the one
  // nearest to aW = 4.
  SortTogether(FitWavelengths, fitValues);

  // 12. Enough points to fit.
  if (FitWavelengths.size() < 5) {
    messages.AddError(rttmm ? "can not extrapolate Rext from Rtot due to insufficient number of points within "
                              "reflection minimum and aW=4"
                            : "can not extrapolate Rext from Rtot due to insufficient number of points within 4<aW<12");
    return messages;
  }

  // 13.-15. The extrapolation over all wavelengths.
  if (extrapolation == "linear" || extrapolation == "quadratic") {
    std::vector<double> p;
    messages.Merge(FitPolynomial(FitWavelengths, fitValues, extrapolation == "linear" ? 2 : 3, p));
    if (messages.hasError) return messages;
    messages.Merge(RtotPolynomialModel(p, Wavelengths, Rext, nullptr));
    if (messages.hasError) return messages;
  } else if (rttmm) {
    NLSQClass fitter;
    messages.Merge(fitter.AddGoal(FitWavelengths, fitValues, 1.0));
    if (messages.hasError) return messages;
    fitter.ScaleParameters = true;
    fitter.InitialStepFactor = 0.3;
    fitter.FinalStepFactor = 1.0;
    // The start thickness is 70 nm, and the bounds allow 30 to 200 nm with Eg between 1 and 10 eV.
    // The fitter receives the upper limits before the lower ones.
    std::vector<double> p = {3.5, 0.000007};  // Eg in eV, d in cm
    messages.Merge(fitter.FitSingle(RtotRTTMMModelCallback, p, {10.0, 0.00002}, {1.0, 0.000003}, this));
    if (messages.hasError) return messages;
    // Written as a negation so that a NaN fit value is rejected too. Values from 0.9 up to 0.96
    // pass with a warning.
    if (!(fitter.FitValue >= 0.9)) {
      messages.AddError(
          "fitting of RT-TMM model to Rtot for extrapolation was not possible with sufficient accuracy (R2<0.9), "
          "please check Rtot settings");
      return messages;
    }
    if (fitter.FitValue < 0.96)
      messages.AddWarning(
          "fitting of RT-TMM model to Rtot for extrapolation may have been inaccurate, please check Rtot "
          "settings; this can happen for non-typical reflection curves, for example for tandem optics");
    // The fit evaluated only the window and may have ended on another trial, so the model is
    // computed again with the final parameters over all wavelengths.
    messages.Merge(EvaluateRTTMM(p[0], p[1], Wavelengths, Rext));
    if (messages.hasError) return messages;
  } else {
    // For "const" this is a start value that step 16 replaces at weak absorption. With any other
    // name Rext stays equal to the corrected curve and Resc becomes 0.
    Rext = corrected;
  }

  // 16. Strong absorption keeps the measurement; below, the extrapolation must be physical.
  const bool constant = extrapolation == "const";
  for (size_t i = 0; i < n; ++i) {
    if (aW[i] > 4.0) {
      Rext[i] = corrected[i];
    } else {
      // The last fit value is the one at the longest wavelength of the window; it exists because
      // fewer than 5 points have already led to an error.
      if (constant) Rext[i] = fitValues.back();
      if (Rext[i] < 0.0) {
        messages.AddError(
            "extrapolating Rext from Rtot did result in negative values, please check your Rtot input, e.g. use "
            "a different extrapolation method");
        return messages;
      }
      // Tested only below aW = 1, where escape should be clearly visible; between 1 and 4 a small
      // excess is tolerated and just gives zero escape.
      if (Rext[i] > corrected[i] && aW[i] < 1.0)
        messages.AddWarning(
            "extrapolating Rext from Rtot did result in values greater than Rtot, please check your Rtot input, "
            "e.g. use a different extrapolation method");
    }
    // A corrected value of 0.35 over Rext = 0.08 leaves 0.27 as escape. Where aW exceeds 4 the two
    // are equal, so the result is exactly 0.
    const double escape = corrected[i] - Rext[i];
    Resc[i] = escape > 0.0 ? escape : 0.0;
  }
  return messages;
}

// Reverses the metal correction to give the reflection of the whole surface on another grid: Rext
// = 0.1 with f = 0.05 and metal 0.6 returns to 0.095 + 0.03 = 0.125. The argument is a copy that
// is overwritten with the result.
std::vector<double> RtotClass::GetExternalReflection(std::vector<double> wavelengths) const {
  SplineClass external;
  external.Build(Wavelengths, Rext);  // an unbuilt curve evaluates to NaN, which then shows
  // The marker -1 for "no correction" counts as 0, and the metal curve, which may never have been
  // built, is then not evaluated.
  const double f = MetalShadingFraction > 0.0 ? MetalShadingFraction : 0.0;
  for (double& lambda : wavelengths) {
    const double metal = f > 0.0 ? f * MetalReflectivityCurve.Evaluate(lambda) : 0.0;
    lambda = (1.0 - f) * external.Evaluate(lambda) + metal;
  }
  return wavelengths;
}

MessageList RtotClass::WriteResults(ResultSet& results) const {
  if (!Defined) return MessageList();
  const std::string prefix = "Rtot_" + Side;
  const std::string group = "optics: Rtot";
  SetCurveResult(results.Curves.Curve(prefix + "_wl"), Wavelengths, "nm", group,
                 "wavelengths for Rtot as defined by the user");
  SetCurveResult(results.Curves.Curve(prefix + "_R"), Rtot, " ", group, "total reflection Rtot as defined by the user");
  // ReadSettings leaves -1 when no metal correction was made, and the scalar is then omitted
  // instead of being reported as -100 %.
  if (MetalShadingFraction != -1.0)
    SetScalarResult(results.Scalars.Scalar(prefix + "_shadingFraction"), MetalShadingFraction * 100.0, "%", group,
                    "shading fraction of metallization determined by assuming zero minimum reflection in "
                    "non-metallized region");
  SetCurveResult(results.Curves.Curve(prefix + "_Resc"), Resc, " ", group,
                 "escape reflection in non-metallized part determined by extrapolation in long wavelength region");
  SetCurveResult(results.Curves.Curve(prefix + "_Rext"), Rext, " ", group,
                 "external reflection in non-metallized part determined by extrapolation in long wavelength region");
  if (LightTrappingFitted) {
    SetScalarResult(results.Scalars.Scalar("Basore_Rint_front"), RintFront, " ", group,
                    "internal reflection at front side determined by fitting simplified Basore model to Resc");
    SetScalarResult(results.Scalars.Scalar("Basore_Rint_rear"), RintRear, " ", group,
                    "internal reflection at rear side determined by fitting simplified Basore model to Resc");
  }
  return MessageList();
}
