/*
 * Reads the whole optical configuration and prepares the inputs of generation and luminescence
 * modelling. ReadSettings drives the steps in a fixed order: bulk material, default grids,
 * illumination, luminescence, merged grid, free-carrier absorption and finally the Text and Z
 * models of the surfaces. The steps communicate through the shared spectral tables, where n, k and
 * alpha belong index by index to the wavelength grid they were computed for. A grid must therefore
 * be settled before anything is derived from it. Errors end the read early, except those from
 * fitting a user Z, which are collected separately.
 */
#include "optics/OSolverClass.h"

#include <cmath>
#include <tuple>

#include "foundation/NumericHelpers.h"
#include "foundation/SplineClass.h"
#include "optics/WavelengthTables.h"
#include "settings/SettingsRegistry.h"

namespace {

constexpr double Pi = 3.14159265359;
constexpr double SensorThickness = 0.0055;  // cm, the 'typical-Si' sensor

// The user wavelength range (cm in the tree) in nm.
std::vector<double> RangeInNanometres(ParameterClass& range) {
  std::vector<double> values = range.GetVector();
  for (double& value : values) value *= 1e7;
  return values;
}

std::string TooShortRange(const std::string& setting) {
  return "'" + setting + "' must hold at least two different wavelengths";
}

// The curve's values at the wavelengths multiply the weights element by element.
MessageList MultiplyByCurve(ParameterClass& curve, const std::vector<double>& wavelengths,
                            std::vector<double>& weights) {
  MessageList messages;
  std::vector<double> x, y;
  messages.Merge(curve.GetCurveData(x, y));
  if (messages.hasError) return messages;
  // The curve's abscissae are in cm but the wavelengths in nm, so they are converted first: 9e-5
  // becomes 900.
  for (double& value : x) value *= 1e7;
  std::vector<double> factors;
  SplineClass scratch;
  messages.Merge(scratch.SplineValues(x, y, wavelengths, factors));
  if (messages.hasError) return messages;
  // The loop below indexes factors by the length of weights, so the two must match.
  if (factors.size() != weights.size()) {
    messages.AddError("internal: curve '" + curve.fullName + "' gave " + std::to_string(factors.size()) +
                      " values for " + std::to_string(weights.size()) + " wavelengths, please report bug");
    return messages;
  }
  for (size_t i = 0; i < weights.size(); ++i) weights[i] *= factors[i];
  return messages;
}

// Any type name that contains "Rtot" needs the Basore inputs too, not only "Basore" itself.
bool NeedsBasore(const ZClass& z) {
  return z.Type == "Basore" || z.Type.find("Rtot") != std::string::npos;
}

}  // namespace

OSolverClass::OSolverClass() {
  // The sides hold the address of this object's own member, so the loan is valid only as long as
  // this object stays where it is.
  FrontIllumination.spectra = &spectra;
  RearIllumination.spectra = &spectra;
}

MessageList OSolverClass::ReadSettings(ParameterClass& optical) {
  MessageList messages;
  // Temperature and bulk material lie outside the optical group and are looked up from the root.
  ParameterClass& root = *optical.rootNode;
  temperature = root.Lookup("Thermal.T")->doubleValue;
  bulkMaterial = root.Lookup("Bulk.Material")->GetStringValue();

  // Set before any optical constants are requested, since tabulated n, k and alpha are refreshed
  // for the temperature stored here.
  BulkOptics.SetTemperature(temperature);
  ParameterClass* material =
      IsRegisteredParameter(bulkMaterial) ? GetRegisteredParameter(bulkMaterial) : nullptr;
  if (material == nullptr) {
    messages.AddError("the bulk material '" + bulkMaterial + "' set by Bulk.Material is not defined");
    return messages;
  }
  messages.Merge(BulkOptics.Initialize(*material, &changed));
  if (messages.hasError) return messages;

  SpectralTables& tables = GetSpectralTables();
  // Both default grids have a step of 5 nm, for example (1200 - 250) / 190. They are written on
  // every read, so a user range from an earlier read does not survive a switch back to the
  // default.
  tables.illumWavelengths = MakeGrid(250, 1200, 191, "lin");
  // For other materials the default serves only reads without luminescence, because
  // ReadLuminescence insists on a user range for them.
  tables.lumWavelengths = bulkMaterial == "Si" ? MakeGrid(900, 1300, 81, "lin") : MakeGrid(400, 800, 81, "lin");
  jgLuminescentCoupling = 0.0;
  // ReadIllumination and ReadLuminescence raise this again when they need surface models; it
  // decides whether ReadTextZ runs below.
  textZNeeded = false;

  if (illuminationNeeded) {
    messages.Merge(ReadIllumination(optical));
    if (messages.hasError) return messages;
  } else {
    // ReadTextZ takes an enabled side as one to be read, so flags from an earlier read must not
    // remain.
    FrontIllumination.enabled = false;
    RearIllumination.enabled = false;
  }
  if (luminescenceNeeded) {
    messages.Merge(ReadLuminescence(optical));
    if (messages.hasError) return messages;
  }

  // Merged only now, because the two reads above may replace their grids. The default silicon
  // grids share the 61 wavelengths from 900 to 1200 nm, so 191 + 81 entries shrink to 211.
  tables.allWavelengths.clear();
  if (illuminationNeeded) tables.allWavelengths = tables.illumWavelengths;
  if (luminescenceNeeded) AppendVector(tables.allWavelengths, tables.lumWavelengths);
  SortUniqueDoubles(tables.allWavelengths);

  // Comes after the grids are final, since the curves are evaluated at exactly those wavelengths.
  messages.Merge(ReadFreeCarrierAbsorption());
  if (messages.hasError) return messages;

  if (illuminationNeeded && generationModelType == "defined-generation") {
    // Exactly the side that the profile's depth 0 names is lit, at the defined intensity.
    const bool rear = DefinedGeneration.rearIlluminated != 0;
    // ReadIllumination has switched both sides off for this model. The lit one must be enabled
    // before ReadTextZ, which reads the surface models of enabled sides when luminescence asks for
    // them.
    IllumClass& lit = rear ? RearIllumination : FrontIllumination;
    IllumClass& dark = rear ? FrontIllumination : RearIllumination;
    lit.enabled = true;
    lit.incidentPower = DefinedGeneration.illuminationIntensity;
    dark.enabled = false;
  }

  // A failed fit of a user Z is returned, but does not stop the read.
  MessageList fit;
  if (textZNeeded && !sunSolveImport.importActive) {
    messages.Merge(ReadTextZ(optical, fit));
    if (messages.hasError) {
      // Fit messages gathered before the failure are passed on too, behind the error that stopped
      // the read.
      messages.Merge(fit);
      return messages;
    }
  }

  scaleGeneration = optical.Lookup("ScaleGeneration")->doubleValue;
  correctToKnownJgen = optical.Lookup("CorrectToKnownJgen")->boolValue;
  // Read only when the correction is on; otherwise knownJgen keeps its previous value and
  // correctToKnownJgen tells whether it counts.
  if (correctToKnownJgen) knownJgen = optical.Lookup("Jgen")->doubleValue;
  messages.Merge(fit);
  return messages;
}

// Reads the generation model and what it needs. Text-Z and SunSolve share the grid, bulk constants
// and side spectra; defined generation needs none of these and reads its own group. The
// illumination grid must be replaced before the two sides are initialized, because each side
// copies it from the spectral tables to form its bins.
MessageList OSolverClass::ReadIllumination(ParameterClass& optical) {
  MessageList messages;
  SpectralTables& tables = GetSpectralTables();
  generationModelType = optical.Lookup("GenerationModelType")->GetStringValue();
  if (generationModelType == "Text-Z" || generationModelType == "SunSolve") {
    if (optical.Lookup("Illumination.WavelengthRangeType")->GetStringValue() == "user") {
      std::vector<double> grid = RangeInNanometres(*optical.Lookup("Illumination.WavelengthRangeUser"));
      // Sorting and removing repeats comes before the length test, so a range of 800 and 800 nm
      // counts as one wavelength and is refused.
      SortUniqueDoubles(grid);
      // Bins and cell widths reach for both neighbours of a wavelength.
      if (grid.size() < 2) {
        messages.AddError(TooShortRange("Optical.Illumination.WavelengthRangeUser"));
        return messages;
      }
      tables.illumWavelengths = std::move(grid);
    }
    // Computed on the final grid, so that illumN, illumK and illumAlpha line up with
    // illumWavelengths.
    messages.Merge(BulkOptics.GetNKVectors(tables.illumWavelengths, tables.illumN, tables.illumK));
    if (messages.hasError) return messages;
    messages.Merge(BulkOptics.GetAbsorptionCoefficients(tables.illumWavelengths, tables.illumAlpha));
    if (messages.hasError) return messages;
    textZNeeded = true;
    messages.Merge(FrontIllumination.Initialize(*optical.Lookup("FrontIllumination"), &changed));
    if (messages.hasError) return messages;
    messages.Merge(RearIllumination.Initialize(*optical.Lookup("RearIllumination"), &changed));
    if (messages.hasError) return messages;
    ParameterClass& mono = *optical.Lookup("MonochromaticIllumination");
    monoEnabled = mono.Lookup("Enable")->boolValue;
    if (monoEnabled) {
      monoSide = mono.Lookup("Side")->GetStringValue();
      monoFlux = mono.Lookup("Flux")->doubleValue;
      // Converted from cm to nm, like the grids.
      monoWavelength = mono.Lookup("Wavelength")->doubleValue * 1e7;
    }
  } else {
    FrontIllumination.enabled = false;
    RearIllumination.enabled = false;
  }
  if (generationModelType == "defined-generation") {
    messages.Merge(DefinedGeneration.Initialize(*optical.Lookup("DefinedGeneration"), &changed));
    if (messages.hasError) return messages;
  }
  if (generationModelType == "SunSolve") {
    messages.Merge(ImportSunSolve(*optical.Lookup("SunSolve")));
    return messages;
  }
  // Clears the flag of an earlier SunSolve read, since ReadSettings skips ReadTextZ while an
  // import is active.
  sunSolveImport.importActive = false;
  return messages;
}

// Prepares the luminescence grid, the bulk constants on it and detectionWeights, one factor per
// wavelength made of optics transmission, sensor response and acceptance angle. The constants come
// first because the built-in sensor response is computed from lumAlpha.
MessageList OSolverClass::ReadLuminescence(ParameterClass& optical) {
  MessageList messages;
  SpectralTables& tables = GetSpectralTables();
  ParameterClass& luminescence = *optical.Lookup("Luminescence");
  if (luminescence.Lookup("WavelengthRangeType")->GetStringValue() == "user") {
    // The user's order and repeats are kept.
    std::vector<double> grid = RangeInNanometres(*luminescence.Lookup("WavelengthRangeUser"));
    if (grid.size() < 2) {
      messages.AddError(TooShortRange("Optical.Luminescence.WavelengthRangeUser"));
      return messages;
    }
    tables.lumWavelengths = std::move(grid);
  } else if (bulkMaterial != "Si") {
    messages.AddError(
        "for a bulk material other than 'Si,' a 'user' Optical.Luminescence.WavelengthRangeType must be "
        "set when enabling luminescence modeling");
    return messages;
  }
  messages.Merge(BulkOptics.GetNKVectors(tables.lumWavelengths, tables.lumN, tables.lumK));
  if (messages.hasError) return messages;
  messages.Merge(BulkOptics.GetAbsorptionCoefficients(tables.lumWavelengths, tables.lumAlpha));
  if (messages.hasError) return messages;

  reabsorptionModelType = luminescence.Lookup("ReabsorptionModelType")->GetStringValue();
  textZNeeded = true;
  // Any model other than Text-Z counts as ideal and uses IdealText with full transmission. The
  // surface models are still requested in both cases, for the detection side.
  idealReabsorption = reabsorptionModelType != "Text-Z";
  if (idealReabsorption) IdealText.SetFullTransmission();
  detectionSide = luminescence.Lookup("DetectionSide")->GetStringValue();

  // Starts at 1 because each contribution below multiplies in.
  std::vector<double> weights(tables.lumWavelengths.size(), 1.0);
  messages.Merge(MultiplyByCurve(*luminescence.Lookup("OpticsTransmission"), tables.lumWavelengths, weights));
  if (messages.hasError) return messages;
  if (luminescence.Lookup("SensorEQE.Type")->GetStringValue() == "user") {
    messages.Merge(MultiplyByCurve(*luminescence.Lookup("SensorEQE.User"), tables.lumWavelengths, weights));
    if (messages.hasError) return messages;
  } else {
    // Single-pass absorption in the sensor thickness: an alpha of 100 per cm gives 1 - exp(-0.55),
    // about 0.42, while a strongly absorbed wavelength approaches 1.
    for (size_t i = 0; i < weights.size(); ++i)
      weights[i] *= 1.0 - std::exp(-tables.lumAlpha[i] * SensorThickness);
  }
  const double theta = luminescence.Lookup("OpticsAcceptanceAngle")->doubleValue;
  if (theta >= Pi) {
    messages.AddError(
        "the OpticsAcceptanceAngle must be smaller than pi, otherwise the luminescence model will produce "
        "unphysical results and errors");
    return messages;
  }
  // Between 1 and pi the read goes on with a warning only.
  if (theta > 1.0)
    messages.AddWarning(
        "a non-small OpticsAcceptanceAngle was set, but the luminescence model is only valid for small "
        "values << pi");
  // The detected signal is taken as proportional to the angle, so 0.1 scales every weight by 0.1.
  for (double& weight : weights) weight *= theta;
  // Stored only after all checks have passed; a failed read leaves the previous weights in place.
  detectionWeights = std::move(weights);
  luminescenceScale = luminescence.Lookup("Scale")->doubleValue;
  return messages;
}

MessageList OSolverClass::ReadFreeCarrierAbsorption() {
  MessageList messages;
  // Set on every read, so that a sweep from a built-in model to 'off' stops using the model.
  fcaFromModel = BulkOptics.UsesMaterialFcaModel();
  // With a built-in model the two curve tables are left as they are, and fcaFromModel tells that
  // they do not apply.
  if (fcaFromModel) return messages;
  SpectralTables& tables = GetSpectralTables();
  // An empty grid must not reach the call, which would fill it with the curve's own points and
  // return values that belong to no grid of the tables. The copy is passed because the call takes
  // its wavelengths by modifiable reference.
  if (!tables.illumWavelengths.empty()) {
    std::vector<double> grid = tables.illumWavelengths;
    messages.Merge(BulkOptics.GetFreeCarrierAbsorptionCurve(grid, tables.illumAlphaFCA));
    if (messages.hasError) return messages;
  }
  if (!tables.lumWavelengths.empty()) {
    std::vector<double> grid = tables.lumWavelengths;
    messages.Merge(BulkOptics.GetFreeCarrierAbsorptionCurve(grid, tables.lumAlphaFCA));
  }
  return messages;
}

// Reads the Text and then the Z model of one side, where side is "Front" or "Rear" and completes
// the group names. Errors of the reads go to the returned list and stop the caller, while those of
// the fit go to fit, because an error merged into messages would end the read at the next test.
MessageList OSolverClass::ReadSide(ParameterClass& optical, const std::string& side, GlobalTextClass& text,
                                   ZClass& z, MessageList& fit) {
  MessageList messages;
  messages.Merge(text.Initialize(*optical.Lookup("TextZ." + side + "Text"), &changed));
  if (messages.hasError) return messages;
  messages.Merge(z.Initialize(*optical.Lookup("TextZ." + side + "Z"), &changed));
  if (messages.hasError) return messages;
  if (z.Type == "user") {
    // The fit only supplies Z0, Zp and Zinf for the results: the user curve stays in use.
    fit.Merge(z.FitZParameters(thickness, true));
    // Cleared after the fit, so the user curve is used whatever the fit leaves in this flag.
    z.UseParameterization = false;
  }
  return messages;
}

// Reads the surface models of the sides that are in use, then the Rtot inputs and, if a Z type
// asks for them, the Basore inputs. The order matters: the Rtot objects point to the Text objects
// and to BulkOptics, and the Basore decision depends on the Z types found before.
MessageList OSolverClass::ReadTextZ(ParameterClass& optical, MessageList& fit) {
  MessageList messages;
  // The Rtot inputs are linked before the sides are read, and read after both Texts are.
  for (auto [rtot, side, text] : {std::tuple{&FrontRtot, "front", &FrontText}, std::tuple{&RearRtot, "rear", &RearText}}) {
    rtot->Side = side;
    rtot->BulkOptics = &BulkOptics;
    rtot->TextSettings = text;
    // Both flags are reset so that results of an earlier read are not taken for current ones.
    rtot->Defined = false;
    rtot->LightTrappingFitted = false;
  }
  // A side is needed when it is lit, when luminescence is detected there or when it is the
  // monochromatic side. Front light with detection at the rear therefore needs both.
  const bool frontNeeded = FrontIllumination.enabled || (luminescenceNeeded && detectionSide == "front") ||
                           monoSide == "front";
  const bool rearNeeded = RearIllumination.enabled || (luminescenceNeeded && detectionSide == "rear") ||
                          monoSide == "rear";
  if (frontNeeded) {
    messages.Merge(ReadSide(optical, "Front", FrontText, FrontZ, fit));
    if (messages.hasError) return messages;
  } else {
    // Replaces a type left by an earlier read, since a leftover "Basore" would make NeedsBasore
    // true for a side that is not in use.
    FrontZ.Type = "Green02-limit";
  }
  if (rearNeeded) {
    messages.Merge(ReadSide(optical, "Rear", RearText, RearZ, fit));
    if (messages.hasError) return messages;
  } else {
    RearZ.Type = "Green02-limit";
  }
  // Compared only when both sides were read, as the fixed type of an unused side would otherwise
  // clash with nearly any choice.
  if (frontNeeded && rearNeeded && FrontZ.Type != RearZ.Type) {
    messages.AddError("FrontZ and RearZ must have identical types for optical modelling consistency");
    return messages;
  }

  messages.Merge(FrontRtot.Initialize(*optical.Lookup("TextZ.FrontRtot"), &changed));
  if (messages.hasError) return messages;
  messages.Merge(RearRtot.Initialize(*optical.Lookup("TextZ.RearRtot"), &changed));
  if (messages.hasError) return messages;
  // The Rtot reads leave the bulk at the sample temperature.
  BulkOptics.SetTemperature(temperature);
  const SpectralTables& tables = GetSpectralTables();
  // Both objects get the current grids even if their settings are not read below.
  FrontBasore.SetWavelengths(tables.illumWavelengths, tables.lumWavelengths);
  RearBasore.SetWavelengths(tables.illumWavelengths, tables.lumWavelengths);
  if (NeedsBasore(FrontZ) || NeedsBasore(RearZ)) {
    // One side that needs Basore is enough to read both groups.
    for (auto [basore, group] : {std::pair{&FrontBasore, "TextZ.Basore.Front"}, std::pair{&RearBasore, "TextZ.Basore.Rear"}}) {
      messages.Merge(basore->Initialize(*optical.Lookup(group), &changed));
      if (messages.hasError) return messages;
      // Spreads the single Appp over each wavelength of the two grids. This follows Initialize, so
      // the value just read is the one used, and it is repeated on every such read to keep the
      // lengths in step with the grids.
      basore->firstGridAppp.assign(basore->firstGrid.size(), basore->Appp);
      basore->secondGridAppp.assign(basore->secondGrid.size(), basore->Appp);
    }
  }
  return messages;
}
