/*
 * Splits the light reaching a surface into transmission, parasitic absorption and absorption that
 * generates carriers, held as curves over wavelength. ReadSettings fills the curves from user
 * settings, and the setters replace them with results computed or imported elsewhere. The getters
 * combine the stored curves with the collection fractions and the factor 1 - shading. They rely on
 * one convention: Aext is the whole film absorption and already contains Agen and
 * skinLayerAbsorptance. Code that fills the curves has to keep it, or GetParasiticAbsorptance
 * subtracts something that was never added.
 */
#include "device/TextClass.h"
#include "device/SettingAccess.h"

#include <algorithm>

namespace {

// A knot given at 5e-5 cm becomes 500 nm, the unit in which the getters are asked.
constexpr double kCentimetresToNanometres = 1e7;

// Reads an XY curve of the group with its abscissae converted from cm to nm.
MessageList ReadWavelengthCurve(ParameterClass& group, const std::string& name, std::vector<double>& x,
                                std::vector<double>& y) {
  MessageList messages = ReadSetting(group, name)->GetCurveData(x, y);
  for (double& value : x) value *= kCentimetresToNanometres;
  return messages;
}

// Whether the abscissa lies strictly inside the knot range of the built curve.
bool StrictlyInside(const SplineClass& curve, double x) {
  // The end knots themselves count as outside, and so does everything for an unbuilt curve. With
  // Text given from 300 to 1200 nm, an Aext knot at 1200 nm is therefore not compared with Text.
  return curve.Built && !curve.X.empty() && x > curve.XMin && x < curve.XMax;
}

}  // namespace

MessageList BuildClamped(SplineClass& curve, const std::vector<double>& x, const std::vector<double>& y) {
  curve.FlatEnds = true;
  return curve.Build(x, y);
}

void BuildConstant(SplineClass& curve, double value) {
  curve.FlatEnds = true;
  curve.Build({0.0}, {value});
}

MessageList TextClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // Only the range mode is set here, without building a curve. SetFromRext later calls Build
  // directly and relies on the mode already being in place.
  Text.FlatEnds = true;
  Aext.FlatEnds = true;
  // These defaults hold until a setter supplies layer results: nothing is absorbed in the skin's
  // layers, and a collection fraction of 1 lets the whole of a user-given Agen generate.
  BuildConstant(Agen, 0.0);
  BuildConstant(skinLayerAbsorptance, 0.0);
  BuildConstant(skinLayerCollectionFraction, 1.0);
  BuildConstant(subcellCollectionFraction, 1.0);
  subcellAbsorption = false;
  // An inactive group keeps Type, shading and the knots of Text and Aext from before; only the
  // generation curves and subcellAbsorption have been reset.
  if (!settings.active) return messages;

  facetAngle = ReadSetting(settings, "FacetAngle")->doubleValue;
  ParameterClass& typeNode = *ReadSetting(settings, "Type");
  if (!typeNode.active) return messages;
  shading = 0.0;
  includeShading = false;
  Type = typeNode.textValue;

  std::vector<double> x, y;
  // Only this type reads a transmission curve. For the others Text is left to the setters, which
  // is why the checks against Text below are tied to this type as well.
  if (Type == "Text") {
    messages.Merge(ReadWavelengthCurve(settings, "Text", x, y));
    if (messages.hasError) return messages;
    messages.Merge(BuildClamped(Text, x, y));
    if (messages.hasError) return messages;
  } else if (Type == "from Rtot") {
    includeShading = ReadSetting(settings, "IncludeShading")->boolValue;
  }

  messages.Merge(ReadWavelengthCurve(settings, "Aext", x, y));
  if (messages.hasError) return messages;
  messages.Merge(BuildClamped(Aext, x, y));
  if (messages.hasError) return messages;
  if (Type == "Text") {
    // Energy balance at the knots of Aext: with Text = 0.9 an Aext of 0.1 passes and 0.12 is
    // rejected. Values between the knots are not tested.
    for (size_t k = 0; k < x.size(); ++k) {
      if (StrictlyInside(Text, x[k]) && y[k] > 1.0 - Text.Evaluate(x[k])) {
        messages.AddError(
            "if Aext is defined together with Text, Aext must be smaller or equal to 1 - Text at each "
            "wavelength");
        return messages;
      }
    }
  }

  messages.Merge(ReadWavelengthCurve(settings, "Agen", x, y));
  if (messages.hasError) return messages;
  messages.Merge(BuildClamped(Agen, x, y));
  if (messages.hasError) return messages;
  // Agen counts as present once its largest ordinate is positive. The flag also gates
  // GetGenerationAbsorptance.
  subcellAbsorption = Agen.YMax > 0.0;

  if (subcellAbsorption) {
    if (Type == "Text") {
      for (size_t k = 0; k < x.size(); ++k) {
        // Aext still excludes Agen here, so the three shares must fit into 1. With Text = 0.9 and
        // Aext = 0.04, an Agen of 0.05 passes because 0.06 is left. Adding Agen to Aext before
        // this test would count it twice.
        if (StrictlyInside(Text, x[k]) && y[k] > 1.0 - Text.Evaluate(x[k]) - Aext.Evaluate(x[k])) {
          messages.AddError(
              "if Agen is defined together with Text, Agen must be smaller or equal to 1 - Text - Aext at "
              "each wavelength");
          return messages;
        }
      }
    }
    // The sum lives on the finer of the two grids (that of Aext on a tie).
    const std::vector<double> grid = Agen.X.size() > Aext.X.size() ? Agen.X : Aext.X;
    std::vector<double> sum(grid.size());
    for (size_t k = 0; k < grid.size(); ++k) sum[k] = Aext.Evaluate(grid[k]) + Agen.Evaluate(grid[k]);
    // From here on Aext includes Agen, 0.04 + 0.05 = 0.09 in numbers, as the parasitic getter
    // expects. The grid is a copy and the sum is complete before Aext is rebuilt, so the curve
    // never reads knots it is replacing.
    messages.Merge(BuildClamped(Aext, grid, sum));
    if (messages.hasError) return messages;
  }

  if (Type == "detailed") {
    textureAngle = ReadSetting(settings, "Detailed.TextureAngle")->doubleValue;
    surfaceMorphology = ReadSetting(settings, "Detailed.SurfaceMorphology")->textValue;
    ParameterClass& layerGroup = *ReadSetting(settings, "Layer");
    // A negative element count is taken as no layers, since the cast to an unsigned size would
    // otherwise give a huge number.
    const size_t count = static_cast<size_t>(std::max(layerGroup.elementCount, 0));
    ownLayers.resize(count);
    // The two per-layer lists are sized together with ownLayers and share its index j, so they
    // have to be resized together.
    subcellSide.assign(count, 0);
    collectionEfficiencies.assign(count, 0.0);
    for (size_t j = 0; j < count; ++j) {
      ParameterClass& element = *layerGroup.GetElement(static_cast<int32_t>(j));
      ownLayers[j].opticalOnly = true;
      messages.Merge(ownLayers[j].Initialize(element, &changed));
      if (messages.hasError) return messages;
      subcellSide[j] = ReadSetting(element, "Cell")->textValue == "SubCell" ? 1 : 0;
      collectionEfficiencies[j] = ownLayers[j].etaColl;
    }
  }
  return messages;
}

// Shaded light is lost before it reaches the films: with shading 0.03 and Text = 0.9 the result is
// 0.873. The other getters apply the same factor.
double TextClass::GetTransmittance(double wavelength) const {
  return (1.0 - shading) * Text.Evaluate(wavelength);
}

double TextClass::GetExternalAbsorptance(double wavelength) const {
  return (1.0 - shading) * Aext.Evaluate(wavelength);
}

double TextClass::GetGenerationAbsorptance(double wavelength) const {
  if (!subcellAbsorption) return 0.0;
  return (1.0 - shading) * subcellCollectionFraction.Evaluate(wavelength) * Agen.Evaluate(wavelength);
}

double TextClass::GetSkinLayerGenerationAbsorptance(double wavelength) const {
  return (1.0 - shading) * skinLayerCollectionFraction.Evaluate(wavelength) *
         skinLayerAbsorptance.Evaluate(wavelength);
}

// What remains of Aext once both generating parts are taken off. With Aext = 0.10, Agen = 0.06, a
// subcell fraction of 0.5 and no skin absorption, 0.07 is parasitic. The two generation getters
// and this one add up to GetExternalAbsorptance, provided Agen is zero whenever subcellAbsorption
// is false.
double TextClass::GetParasiticAbsorptance(double wavelength) const {
  return (1.0 - shading) *
         (Aext.Evaluate(wavelength) - subcellCollectionFraction.Evaluate(wavelength) * Agen.Evaluate(wavelength) -
          skinLayerCollectionFraction.Evaluate(wavelength) * skinLayerAbsorptance.Evaluate(wavelength));
}

// Type becomes "Text", so later branches on Type treat the curves as given. Zero absorptances and
// zero fractions make the generation getters return 0 even if subcellAbsorption stays true.
void TextClass::SetFullTransmission() {
  Type = "Text";
  BuildConstant(Text, 1.0);
  for (SplineClass* curve :
       {&Aext, &Agen, &skinLayerAbsorptance, &subcellCollectionFraction, &skinLayerCollectionFraction})
    BuildConstant(*curve, 0.0);
}

MessageList TextClass::SetFromAbsorptance(const std::vector<double>& wavelengths, const std::vector<double>& A) {
  MessageList messages;
  Type = "Text";
  std::vector<double> transmitted(A.size());
  std::transform(A.begin(), A.end(), transmitted.begin(), [](double a) { return 1.0 - a; });
  messages.Merge(BuildClamped(Text, wavelengths, transmitted));
  messages.Merge(BuildClamped(Aext, wavelengths, A));
  messages.Merge(BuildClamped(Agen, wavelengths, A));
  BuildConstant(subcellCollectionFraction, 1.0);
  BuildConstant(skinLayerAbsorptance, 0.0);
  BuildConstant(skinLayerCollectionFraction, 0.0);
  subcellAbsorption = true;
  return messages;
}

// With Rext = 0.1 and Aext = 0.05 the transmission is 0.85. Aext already contains Agen, so Agen
// does not enter the difference. Type is left unchanged, unlike in the other setters.
MessageList TextClass::SetFromRext(const std::vector<double>& wavelengths, const std::vector<double>& Rext) {
  if (wavelengths.size() != Rext.size())
    return MessageListWithError("internal: mismatch between wl and Rext during setting Text");
  // Range modes stay as they are: only the knots are replaced.
  if (Aext.X.empty()) Aext.Build({0.0}, {0.0});
  // Aext is evaluated just below and Agen by the getters, so an empty curve first gets a single
  // zero knot.
  if (Agen.X.empty()) Agen.Build({0.0}, {0.0});
  std::vector<double> transmitted(Rext.size());
  for (size_t k = 0; k < Rext.size(); ++k) transmitted[k] = 1.0 - Rext[k] - Aext.Evaluate(wavelengths[k]);
  return Text.Build(wavelengths, transmitted);
}

MessageList TextClass::SetFromDetailedOptics(const std::vector<double>& wavelengths, const std::vector<double>& T,
                                             const std::vector<double>& A,
                                             const std::vector<std::vector<double>>& a,
                                             const std::vector<std::vector<double>>& b,
                                             const std::vector<int32_t>& f, const std::vector<double>& eta) {
  MessageList messages;
  Type = "Text";
  messages.Merge(BuildClamped(Text, wavelengths, T));
  if (messages.hasError) return messages;
  messages.Merge(BuildClamped(Aext, wavelengths, A));
  if (messages.hasError) return messages;

  subcellAbsorption = false;
  // One curve per layer is kept whatever its flag, so the index matches that of a, b, f and eta.
  layerAbsorptances.assign(a.size(), SplineClass());
  for (size_t m = 0; m < a.size(); ++m) {
    messages.Merge(BuildClamped(layerAbsorptances[m], wavelengths, a[m]));
    if (messages.hasError) return messages;
  }
  // Without layer data the absorption A cannot be attributed to generation, so
  // GetParasiticAbsorptance returns the whole of it, apart from shading.
  if (a.empty()) {
    for (SplineClass* curve :
         {&Agen, &skinLayerAbsorptance, &subcellCollectionFraction, &skinLayerCollectionFraction})
      BuildConstant(*curve, 0.0);
    return messages;
  }
  if (b.size() != a.size() || f.size() != a.size() || eta.size() != a.size()) {
    messages.AddError("internal: layer lists of unequal length during setting detailed optics");
    return messages;
  }

  const size_t count = wavelengths.size();
  // S sums the absorptance and G the part that generates carriers; the suffix 0 stands for layers
  // off the subcell side and 1 for those on it.
  std::vector<double> S0(count, 0.0), G0(count, 0.0), S1(count, 0.0), G1(count, 0.0);
  for (size_t m = 0; m < a.size(); ++m) {
    if (a[m].size() != count || b[m].size() != count) {
      messages.AddError("internal: layer absorptance and wavelengths of unequal length during setting detailed optics");
      return messages;
    }
    // A layer with another flag adds to neither sum, so whatever A contains of it ends up as
    // parasitic absorption.
    if (f[m] != 0 && f[m] != 1) continue;
    std::vector<double>& S = f[m] == 0 ? S0 : S1;
    std::vector<double>& G = f[m] == 0 ? G0 : G1;
    for (size_t k = 0; k < count; ++k) {
      S[k] += a[m][k];
      G[k] += eta[m] * b[m][k];
    }
  }
  // The fraction is the absorption-weighted collection of a side. A layer with a = 0.04, b = 0.02
  // and eta = 0.5 gives G = 0.01 and a fraction of 0.25, and the getter's product 0.25 * 0.04
  // returns G again. Where S is zero the fraction stays 1, which avoids dividing by zero and
  // leaves the product at zero.
  std::vector<double> skinFraction(count, 1.0), subcellFraction(count, 1.0);
  for (size_t k = 0; k < count; ++k) {
    if (S0[k] > 0.0) skinFraction[k] = G0[k] / S0[k];
    if (S1[k] > 0.0) {
      subcellFraction[k] = G1[k] / S1[k];
      subcellAbsorption = true;
    }
  }
  messages.Merge(BuildClamped(Agen, wavelengths, S1));
  if (messages.hasError) return messages;
  messages.Merge(BuildClamped(skinLayerAbsorptance, wavelengths, S0));
  if (messages.hasError) return messages;
  messages.Merge(BuildClamped(subcellCollectionFraction, wavelengths, subcellFraction));
  if (messages.hasError) return messages;
  messages.Merge(BuildClamped(skinLayerCollectionFraction, wavelengths, skinFraction));
  return messages;
}

std::string SunSolveImportProblem() { return "problem when importing .sun file, please report bug"; }

bool ReadSunSolveNumbers(const nlohmann::json& object, const char* key, std::vector<double>& out) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return false;
  // Numbers are gathered in a local list and moved out at the end, so a non-number halfway through
  // the array does not disturb the caller's data.
  std::vector<double> values;
  values.reserve(found->size());
  for (const nlohmann::json& value : *found) {
    if (!value.is_number()) return false;
    values.push_back(value.get<double>());
  }
  out = std::move(values);
  return true;
}

MessageList TextClass::SetFromSunSolve(const nlohmann::json& side, std::vector<double> externalAbsorptance,
                                       std::vector<std::vector<double>> layerAbsorptances,
                                       std::vector<std::vector<double>> layerNonFCAAbsorptances,
                                       std::vector<double> efficiencies, std::vector<int32_t> cellFlags) {
  MessageList messages;
  std::vector<double> wavelengths, transmission;
  if (!ReadSunSolveNumbers(side, "wl", wavelengths) || !ReadSunSolveNumbers(side, "Texternal", transmission))
    return MessageListWithError(SunSolveImportProblem());
  const auto facet = side.find("textureAngle");
  if (facet == side.end() || !facet->is_number()) return MessageListWithError(SunSolveImportProblem());
  // Flags and efficiencies change places relative to this method's own parameters. The
  // absorptances without FCA go in as b, the part that is weighted with the efficiency.
  messages.Merge(SetFromDetailedOptics(wavelengths, transmission, externalAbsorptance, layerAbsorptances,
                                       layerNonFCAAbsorptances, cellFlags, efficiencies));
  if (messages.hasError) return messages;
  // Degrees to radians, 45 becoming 0.7854; the angle is stored only after the curves have been
  // accepted.
  facetAngle = facet->get<double>() / 180.0 * 3.14159265359;
  return messages;
}
