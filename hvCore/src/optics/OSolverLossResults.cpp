// The optical results of one operating point: the optical curves of each broadband side, the
// optical current-loss breakdown, the Z parameters, the generation current densities and the
// Rtot results.
//
// Breakdown of one side with usable photon current U (A/cm2), metal shading s, transmitted
// share Text (of the whole side, shading included) and main-cell generation a*J from this
// side, all reported in mA/cm2:
//   grid shading                 U s
//   Text (transmission loss)     (1 - s) U - J(Text)
//   light-trapping (avoidable)   J_L - a J
//   light-trapping (unavoidable) J(Text) - J_L
// where J(c) integrates c over the side's light and J_L = J(A_L Text) is what an ideal
// Lambertian absorber of the same thickness would absorb, A_L = 1 - exp(-Z_L alpha W) with
// the Green 2002 limit Z_L. The four parts and a J add up to U exactly.
// The light is that of the generation's level (suns): U and every J(c) are S times those of
// one sun. A generation scale or a known-Jgen correction makes a J differ from what the
// optics absorb at that level; the difference comes out of the losses, first the avoidable
// light trapping, then the unavoidable one, then the transmission loss (a generation below
// the optics' own adds to the avoidable part), so that no loss turns negative while the
// generation stays within the light that enters the device.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/NumericHelpers.h"
#include "optics/OSolverClass.h"
#include "optics/WavelengthTables.h"
#include "results/ResultSet.h"

namespace {

const char* const kOptics = "optics";
const char* const kCurrent = "mA/cm2";

void SetLoss(ResultSet& results, const std::string& name, double value, const std::string& description) {
  SetScalarResult(results.CLA.Scalar(name), value, kCurrent, kOptics, description);
}

// A_L of the ideal Lambertian device on the illumination grid; nothing is absorbed where
// alpha W = 0, which the Green formula leaves as 0/0.
std::vector<double> IdealAbsorptance(const ZClass& ideal, const SpectralTables& tables, double W) {
  std::vector<double> AL(tables.illumWavelengths.size(), 0.0);
  for (size_t i = 0; i < AL.size(); ++i) {
    const double x = tables.illumAlpha[i] * W;
    if (x == 0.0) continue;
    const double ZL = ideal.GetZ(tables.illumN[i], tables.illumAlpha[i], W);
    AL[i] = -std::expm1(-ZL * x);
  }
  return AL;
}

std::string ShadingWarning(const std::string& side, double sR, double s) {
  return "the shading fraction determined by the " + side + "-side Rtot metal correction (" + FormatNumber(100.0 * sR) +
         " %) significantly differs from the shading fraction defined by the " + side +
         " metal geometry and the metal feature's shading fraction (" + FormatNumber(100.0 * s) +
         " %); unless the metallization is in fact different in the Rtot measurement sample and the simulated "
         "sample, consider adjusting the metal feature's shading fraction for better consistency and accuracy of "
         "simulated absorption (i.e. generation current and quantum efficiency) and transmission";
}

}  // namespace

MessageList OSolverClass::WriteOpticalLossResults(ResultSet& results) {
  MessageList messages;
  const int32_t r = ReserveResultIndices(2);
  bool curvesWritten = false;
  if (illuminationNeeded) {
    if (domain == nullptr || !(domain->GetIlluminatedArea() > 0.0))
      return MessageListWithError("internal: optical results without a device area, please report bug");
    // Generation currents are per domain area, the results per reference area.
    const double a = domain->size[1] * domain->size[2] / domain->GetIlluminatedArea();
    if (generationModelType == "defined-generation") {
      const double s = FrontIllumination.enabled ? frontShadingFraction : rearShadingFraction;
      SetLoss(results, "grid shading", 1000.0 * jgMainCell * s, "metal grid shading");
    } else if (generationModelType == "Text-Z") {
      const SpectralTables& tables = GetSpectralTables();
      const size_t n = tables.illumWavelengths.size();
      if (tables.illumN.size() < n || tables.illumAlpha.size() < n)
        return MessageListWithError(
            "internal: optical constants of the bulk missing on the illumination grid, please report bug");
      const std::vector<double> AL = IdealAbsorptance(IdealZ, tables, thickness);
      for (const bool front : {true, false}) {
        const IllumClass& light = front ? FrontIllumination : RearIllumination;
        if (!light.enabled || light.wavelengths.size() != n) continue;
        const bool both = FrontIllumination.enabled && RearIllumination.enabled;
        const std::string P = both ? (front ? "front: " : "rear: ") : "";
        messages.Merge(WriteSideLossResults(results, front, P, a, AL, curvesWritten));
        if (messages.hasError) return messages;
      }
      for (const bool front : {true, false}) {
        ZClass& z = front ? FrontZ : RearZ;
        std::vector<double>& computed = (front ? frontResults : rearResults).curves["Z"].values;
        const bool stored = z.Type == "user" || z.Type == "parameterization";
        if (!stored && computed.empty()) continue;
        if (!stored) {
          // A Z that cannot be fitted leaves no parameters to report, and no message of its own.
          const MessageList before = messages;
          messages.Merge(z.SetZCurve(tables.illumAlpha, computed));
          if (!messages.hasError) messages.Merge(z.FitZParameters(thickness, false));
          if (messages.hasError) {
            messages = before;
            continue;
          }
        }
        z.WriteParameterResults(results, front ? "Front" : "Rear");
      }
      if (curvesWritten) {
        CurveResult& wavelength = results.Curves.Curve("wavelength");
        SetCurveResult(wavelength, tables.illumWavelengths, "nm", kOptics, "wavelength for main optical results");
        wavelength.Index = r;
        CurveResult& alpha = results.Curves.Curve("alphaBulk");
        SetCurveResult(alpha, std::vector<double>(tables.illumAlpha.begin(), tables.illumAlpha.begin() + n), "cm-1",
                       kOptics, "absorption coefficient of bulk material");
        alpha.Index = r + 1;
      }
    }
    WriteGenerationCurrents(results, a);
  }
  messages.Merge(FrontRtot.WriteResults(results));
  if (messages.hasError) return messages;
  messages.Merge(RearRtot.WriteResults(results));
  return messages;
}

MessageList OSolverClass::WriteSideLossResults(ResultSet& results, bool front, const std::string& P, double a,
                                               const std::vector<double>& AL, bool& curvesWritten) {
  MessageList messages;
  const IllumClass& light = front ? FrontIllumination : RearIllumination;
  OpticalResultMaps& maps = front ? frontResults : rearResults;
  const RtotClass& rtot = front ? FrontRtot : RearRtot;
  const double s = front ? frontShadingFraction : rearShadingFraction;
  const double Jside = front ? jgMainFront : jgMainRear;
  const double S = generationSuns;
  const double U = S * light.usableCurrent;

  SetLoss(results, P + "usable illumination", 1000.0 * U,
          "usable illumination, determined by integration of the illumination spectrum up to the band-gap of the "
          "bulk material (1200 nm for silicon based cells)");
  SetLoss(results, P + "grid shading", 1000.0 * U * s, "metal grid shading");

  double Jsub = 0.0;
  for (const auto& [name, record] : maps.curves) {
    SetCurveResult(results.Curves.Curve(P + name), record.values, " ", kOptics, record.description);
    curvesWritten = true;
    if (name.find("ASubcell") != std::string::npos) {
      messages.Merge(light.IntegrateSpectrum(record.values, Jsub));
      if (messages.hasError) return messages;
      Jsub *= S;
      continue;
    }
    if (name == "Z" || (!front && name.find("generation") != std::string::npos)) continue;
    double J = 0.0;
    messages.Merge(light.IntegrateSpectrum(record.values, J));
    if (messages.hasError) return messages;
    J *= S;
    if (name == "Text")
      SetLoss(results, P + name, 1000.0 * ((1.0 - s) * U - J),
              "external transmission loss, i.e. sum of external reflection and external absorption loss");
    else
      SetLoss(results, P + name, 1000.0 * J, record.description);
  }

  const std::vector<double>& text = maps.curves["Text"].values;
  const double sR = rtot.MetalShadingFraction;
  // 1 - sR divides the reflection, so a full or missing correction gives no curve.
  if (rtot.Defined && sR > 0.0 && sR < 1.0) {
    const std::vector<double> R = AddVectors(
        ScaleVector(rtot.GetExternalReflection(light.wavelengths), (1.0 - s) / (1.0 - sR)), maps.curves["Resc"].values);
    SetCurveResult(results.Curves.Curve(P + "Rtot"), R, " ", kOptics,
                   "total reflection: sum of external and escape reflection; also includes metal grid reflection if "
                   "Text was defined via Rtot and metal correction is enabled");
    if (std::abs(sR - s) > 0.005 && s > 0.0) messages.AddWarning(ShadingWarning(front ? "front" : "rear", sR, s));
  }

  double JL = 0.0;
  messages.Merge(light.IntegrateSpectrum(MultiplyVectors(AL, text), JL));
  if (messages.hasError) return messages;
  JL *= S;
  // What the optics absorb at this level, and what the generation's scale or correction adds.
  const double Joptics = generationCorrection != 0.0 ? a * Jside / generationCorrection : a * Jside;
  SetLoss(results, P + "light-trapping (avoidable)", 1000.0 * (JL - Joptics),
          front ? "avoidable part of light-trapping losses; determined by assuming an optically ideal Lambertian "
                  "light-trapping device with the same thickness as the upper limit for light-trapping performance"
                : "avoidable part of light-trapping losses; determined by assuming an optically ideal Lambertian "
                  "light-trapping device with the same thickness (formula from Green 2002) as the upper limit for "
                  "light-trapping performance");
  ScalarResult& textLoss = results.CLA.Scalar(P + "Text");
  SetLoss(results, P + "light-trapping (unavoidable)", 1000.0 * (1.0 - s) * U - textLoss.value - 1000.0 * JL,
          "unavoidable part of light-trapping losses; determined by the remaining light-trapping losses of an "
          "optically ideal Lambertian light-trapping device with the same thickness (formula from Green 2002)");
  ScalarResult& avoidable = results.CLA.Scalar(P + "light-trapping (avoidable)");
  double added = 1000.0 * (a * Jside - Joptics);
  if (added < 0.0) {
    avoidable.value -= added;
  } else {
    for (ScalarResult* loss : {&avoidable, &results.CLA.Scalar(P + "light-trapping (unavoidable)"), &textLoss}) {
      const double taken = std::min(added, std::max(loss->value, 0.0));
      loss->value -= taken;
      added -= taken;
    }
    avoidable.value -= added;
  }

  const double usable = results.CLA.Scalar(P + "usable illumination").value;
  const double d = usable - results.CLA.Scalar(P + "grid shading").value - textLoss.value -
                   results.CLA.Scalar(P + "light-trapping (avoidable)").value -
                   results.CLA.Scalar(P + "light-trapping (unavoidable)").value - 1000.0 * a * Jside;
  // Written so that a NaN anywhere fails the check.
  if (!(std::abs(d) <= 1e-12 * usable)) {
    messages.AddError("internal: inconsistent current loss breakdown, please report bug");
    return messages;
  }

  if (Jsub > 0.0) {
    textLoss.value -= 1000.0 * Jsub;
    SetLoss(results, P + "Agen subcell", 1000.0 * Jsub, "generation in subcell");
  }
  return messages;
}

void OSolverClass::WriteGenerationCurrents(ResultSet& results, double a) const {
  auto write = [&](const std::string& name, double J, const std::string& description) {
    SetScalarResult(results.Scalars.Scalar(name), 1000.0 * a * J, kCurrent, "Main", description);
  };
  if (jgSubcellFront == 0.0 && jgSubcellRear == 0.0) {
    write("Jgen", jgMainCell, "generation current density");
    return;
  }
  write("Jgen: main cell", jgMainCell, "generation current density in the main cell containing the bulk material");
  if (jgSubcellFront > 0.0) write("Jgen: front subcell", jgSubcellFront, "generation current density in the front subcell(s)");
  if (jgSubcellRear > 0.0) write("Jgen: rear subcell", jgSubcellRear, "generation current density in the rear subcell(s)");
}
