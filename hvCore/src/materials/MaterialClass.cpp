/*
 * Supplies the fallback derivatives of a material model by calling its own virtual value functions
 * at shifted inputs, so a model that gives only values still has slopes. The intrinsic density
 * depends on the stored thermal voltage, so the temperature must be set before it is asked for.
 * Separate text helpers turn setting strings into numbers and error messages.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "materials/MaterialClass.h"

#include "foundation/LaneMath.h"

void MaterialClass::GetBandGapNarrowingSlopes(double n, double p, double& dEcdn, double& dEcdp, double& dEvdn,
                                              double& dEvdp) {
  CentralNarrowingSlopes(
      n, p, [this](double nIn, double pIn, double& dEc, double& dEv) { GetBandGapNarrowing(nIn, pIn, dEc, dEv); },
      dEcdn, dEcdp, dEvdn, dEvdp);
  double dEc = 0.0, dEv = 0.0;
  GetBandGapNarrowing(n, p, dEc, dEv);
}

double MaterialClass::BoltzmannIntrinsicDensity(double Nc, double Nv, double gap) const {
  const double exponent = -gap / (2.0 * Vt);
  return std::sqrt(Nc * Nv) * ExpAsLane(exponent);
}

// Nc and Nv stay fixed while the gap moves; the ni passed in is not needed here.
double MaterialClass::IntrinsicDensitySlope(double Nc, double Nv, double gap, double) {
  constexpr double h = 1e-6;
  double niPlus = 0.0, niMinus = 0.0;
  GetIntrinsicDensity(Nc, Nv, gap + h, niPlus);
  GetIntrinsicDensity(Nc, Nv, gap - h, niMinus);
  return (niPlus - niMinus) / (2.0 * h);
}

void MaterialClass::GetMobilitySlopes(double n, double p, double n0, double p0, double dmuN[4], double dmuP[4]) {
  const double inputs[4] = {n, p, n0, p0};
  const bool vary[4] = {true, true, true, true};
  NumericalMobilitySlopes(inputs, vary, dmuN, dmuP);
}

// Costs two evaluations per flagged input plus the final one, so nine with all four flags set.
void MaterialClass::NumericalMobilitySlopes(const double inputs[4], const bool vary[4], double dmuN[4],
                                            double dmuP[4]) {
  for (size_t k = 0; k < 4; ++k) {
    dmuN[k] = dmuP[k] = 0.0;
    if (!vary[k]) continue;
    // A fresh copy for each input keeps the earlier shifts out of this difference.
    double shifted[4] = {inputs[0], inputs[1], inputs[2], inputs[3]};
    // An input of 1e16 moves by 1e11; an input of 0 moves by 1e-5, so the model is also called at
    // -1e-5.
    const double h = NumericalSlopeStep(inputs[k]);
    double nPlus = 0.0, pPlus = 0.0, nMinus = 0.0, pMinus = 0.0;
    shifted[k] = inputs[k] + h;
    GetMobilities(shifted[0], shifted[1], shifted[2], shifted[3], nPlus, pPlus);
    shifted[k] = inputs[k] - h;
    GetMobilities(shifted[0], shifted[1], shifted[2], shifted[3], nMinus, pMinus);
    dmuN[k] = (nPlus - nMinus) / (2.0 * h);
    dmuP[k] = (pPlus - pMinus) / (2.0 * h);
  }
  double muN = 0.0, muP = 0.0;
  GetMobilities(inputs[0], inputs[1], inputs[2], inputs[3], muN, muP);
}

namespace MaterialText {

std::string InvalidSetting(const std::string& value, const std::string& key) {
  return "invalid setting '" + value + "' for '" + key + "'";
}

bool ParseNumber(const std::string& text, double& value) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return false;
  // std::from_chars accepts a minus sign but no leading plus.
  if (text[begin] == '+') ++begin;
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  double parsed = 0.0;
  const auto [end, status] = std::from_chars(first, last, parsed);
  // An overflowing number such as 1e999 fails here too.
  if (status != std::errc() || end == first) return false;
  // Parsing stops at the first character that does not fit, so "1.5 " passes but "1,5" fails.
  for (const char* rest = end; rest != last; ++rest)
    if (*rest != ' ' && *rest != '\t') return false;
  // Written only on success, so a failed parse leaves the caller's value unchanged.
  value = parsed;
  return true;
}

}  // namespace MaterialText
