// The Z forms of the Text-Z optics: Z of light trapping at one absorption coefficient and the
// Z that gives the band-to-band generation when free-carrier absorption competes.
//
// Two-dimensional grating limit, after Yu, Raman and Fan 2010 (PNAS 107, 17491): a weakly
// absorbing film under a periodic grating of period Lambda absorbs y / (y + 1) with
// y = 4 pi n^2 D g Lambda^2 / lambda^2, g the share of diffraction channels open at lambda.
#include <algorithm>
#include <cmath>
#include <string>

#include "optics/ZClass.h"

namespace {

// ln(r - (r - 1) e^(-x)) without cancellation at small x.
double LogMixture(double r, double x) { return std::log1p(-(r - 1.0) * std::expm1(-x)); }

bool UsesZCurve(const std::string& type) {
  return type == "user" || type == "Basore" || type == "local" ||
         (type.size() >= 4 && type.find("Rtot") != std::string::npos);
}

// Grating factor of the channels open at wavelength lambda >= Lambda/3.
double GratingFactor(double lambda, double lattice, bool hexagonal) {
  if (!hexagonal) return lambda >= lattice ? 1.0 : 0.0;
  const double s3 = std::sqrt(3.0);
  if (lambda >= s3 / 2.0 * lattice) return s3 / 2.0;
  if (lambda >= lattice / 2.0) return s3 / 14.0;
  if (lambda >= s3 / 4.0 * lattice) return s3 / 26.0;
  return s3 / 38.0;
}

// Z of the band-to-band coefficient alpha alone when the light-trapped path absorbs the
// share 1 - e^(-D Zt) of alphaT = alpha + alphaFCA, of which alpha/alphaT is band to band:
// Z = -ln(1 - (alpha/alphaT)(1 - e^(-D Zt))) / (alpha W). Taken in the log domain,
// ln((alphaFCA + alpha e^(-D Zt)) / alphaT), so that strong absorption without free carriers
// gives Zt instead of ln(0). Never below 1; a NaN gives 1.
double ZOfBandToBand(double alpha, double alphaFCA, double W, double DZt) {
  const double la = std::log(alphaFCA);
  const double lb = std::log(alpha) - DZt;
  const double hi = std::max(la, lb);
  const double logSum = std::isinf(la) ? lb : hi + std::log1p(std::exp(-std::abs(la - lb)));
  const double Z = (std::log(alpha + alphaFCA) - logSum) / (alpha * W);
  return Z > 1.0 ? Z : 1.0;
}

// The same for an absorbed share y/(y + 1): 1 - (alpha/alphaT) y/(y + 1) =
// (1 + y alphaFCA/alphaT) / (1 + y).
double ZOfGratingShare(double alpha, double alphaFCA, double W, double y) {
  const double Z = (std::log1p(y) - std::log1p(y * alphaFCA / (alpha + alphaFCA))) / (alpha * W);
  return Z > 1.0 ? Z : 1.0;
}

}  // namespace

double Green02LimitZ(double n, double x) {
  const double n2 = n * n;
  if (x == 0.0) return 4.0 * n2;
  return 4.0 + LogMixture(n2, 4.0 * x) / x;
}

double ZClass::GetZ(double n, double alpha, double W) const {
  const double d = alpha * W;
  if (Type == "parameterization" || UseParameterization) {
    if (d == 0.0) return Z0;
    return Zinf + LogMixture(Z0 / Zinf, d * Zp * Zinf) / (d * Zp);
  }
  if (Type == "4n2-limit") return 4.0 * n * n;
  if (Type == "Green02-limit") return Green02LimitZ(n, d);
  if (UsesZCurve(Type)) return ZCurve.Evaluate(alpha);
  return 1.0;
}

double ZClass::GetGenerationZ(double lambda, double n, double alpha, double alphaFCA,
                              double W) const {
  const double alphaT = alpha + alphaFCA;
  const double D = alphaT * W;
  // Without band-to-band absorption there is no generation to enhance.
  if (!(alpha > 0.0)) return 1.0;
  if (Type == "2D-grating-limit") {
    const double lattice = LatticeSpacing;
    if (lambda < lattice / 3.0) {
      const double Zg = Green02LimitZ(n, alpha * W);
      if (D > 100.0) return 1.0;
      return ZOfBandToBand(alpha, alphaFCA, W, D * Zg);
    }
    const double g = GratingFactor(lambda, lattice, hexagonalLattice);
    if (D > 100.0) return 1.0;
    const double y = 12.56637061436 * n * n * D * g * lattice * lattice / (lambda * lambda);
    return ZOfGratingShare(alpha, alphaFCA, W, y);
  }
  const double Zt = GetZ(n, alphaT, W);
  if (D > 100.0) return 1.0;
  return ZOfBandToBand(alpha, alphaFCA, W, D * Zt);
}
