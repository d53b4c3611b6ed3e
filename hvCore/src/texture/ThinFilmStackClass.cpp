#include "texture/ThinFilmStackClass.h"

#include <cmath>

namespace {

// The literal values of pi and 2 pi the optics have always used; results are compared
// against earlier runs to many digits, so the constants stay as written.
constexpr double kPi = 3.14159265359;
constexpr double kTwoPi = 6.28318530718;
// Propagation angles in the exit medium at or beyond 89.82 degrees carry no light into it.
constexpr double kGrazingLimit = 1.56765473414141;
constexpr double kBalanceTolerance = 1e-5;

Complex Conj(Complex z) { return std::conj(z); }

// The integral over the film thickness d of the absorbed power profile
// A1 e^(a1 z) + A2 e^(-a1 z) + A3 e^(i a3 z) + conj(A3) e^(-i a3 z), a1 = 2 Im kz,
// a3 = 2 Re kz. Where a1 or a3 is 0 (a lossless film at normal incidence) the quotients
// take their limits (A1 + A2) d and (A3 + conj A3) d.
double FilmAbsorptance(Complex A1, Complex A2, Complex A3, Complex kz, double d) {
  const Complex i(0.0, 1.0);
  const double a1 = 2.0 * kz.imag();
  const double a3 = 2.0 * kz.real();
  Complex value;
  if (a1 != 0.0)
    value = (A1 / a1) * (std::exp(a1 * d) - 1.0) - (A2 / a1) * (std::exp(-a1 * d) - 1.0);
  else
    value = (A1 + A2) * d;
  if (a3 != 0.0)
    value += (A3 / (i * a3)) * (std::exp(i * a3 * d) - 1.0) -
             (Conj(A3) / (i * a3)) * (std::exp(-i * a3 * d) - 1.0);
  else
    value += (A3 + Conj(A3)) * d;
  return std::abs(value);
}

// The propagation angle that carries light away from the ambient (forward), as the film
// and interface test does it: on the decaying side for complex angles, else on the side of
// positive power flow.
Complex ForwardAngle(Complex index, Complex angle) {
  const Complex projected = index * std::cos(angle);
  const bool flip = angle.imag() != 0.0 ? projected.imag() < 0.0 : projected.real() < 0.0;
  return flip ? kPi - angle : angle;
}

}  // namespace

MessageList MultiplyMatrix2x2(const Matrix2x2& left, const Matrix2x2& right, Matrix2x2& product) {
  Matrix2x2 result;
  result.m00 = left.m00 * right.m00 + left.m01 * right.m10;
  result.m01 = left.m00 * right.m01 + left.m01 * right.m11;
  result.m10 = left.m10 * right.m00 + left.m11 * right.m10;
  result.m11 = left.m10 * right.m01 + left.m11 * right.m11;
  product = result;
  return MessageList();
}

MessageList ThinFilmStackClass::Compute(double theta0, double lambda, double n0Re, double n0Im,
                                        double nxRe, double nxIm, const std::vector<double>& n,
                                        const std::vector<double>& k,
                                        const std::vector<double>& d, double& R, double& A,
                                        double& T) {
  MessageList messages;
  const size_t films = d.size();
  if (n.size() < films || k.size() < films) {
    messages.AddError("internal: thin-film stack has fewer indices than thicknesses");
    return messages;
  }

  std::vector<Complex> media;
  media.reserve(films + 2);
  media.emplace_back(n0Re, n0Im);
  for (size_t j = 0; j < films; ++j) media.emplace_back(n[j], k[j]);
  media.emplace_back(nxRe, nxIm);
  const Complex n0 = media.front();
  const Complex nx = media.back();

  // Snell invariant; the tiny negative imaginary part keeps the film angles complex.
  const Complex snell(n0Re * std::sin(theta0), -1e-11);
  if (perLayerFlag) {
    perLayerAbsorptanceP.assign(films, 0.0);
    perLayerAbsorptanceS.assign(films, 0.0);
    perLayerAbsorptance.assign(films, 0.0);
  }
  sumP = sumS = 0.0;

  Complex thetaX = std::asin(snell / nx);
  if (thetaX.real() >= kGrazingLimit) {
    R = 1.0;
    A = 0.0;
    T = 0.0;
    rs = rp = 1.0;
    ts = tp = 0.0;
    Rs = Rp = 1.0;
    Ts = Tp = 0.0;
    exitAngle = thetaX;
    return messages;
  }
  const Complex projectedX = nx * std::cos(thetaX);
  if ((nx.imag() > 0.0 && projectedX.imag() < 0.0) ||
      (nx.imag() == 0.0 && projectedX.real() < 0.0))
    thetaX = kPi - thetaX;

  Matrix2x2 productS;
  Matrix2x2 productP;
  Complex angleA(theta0, 0.0);
  std::vector<Complex> filmAngles;
  if (perLayerFlag) {
    partialProductsS.resize(films);
    partialProductsP.resize(films);
    filmAngles.resize(films);
  }
  for (size_t q = 0; q <= films; ++q) {
    const Complex na = media[q];
    const Complex nb = media[q + 1];
    const Complex angleB = ForwardAngle(nb, std::asin(snell / nb));
    const Complex ca = std::cos(angleA);
    const Complex cb = std::cos(angleB);
    const Complex sDenominator = na * ca + nb * cb;
    const Complex pDenominator = nb * ca + na * cb;
    const Complex rsq = (na * ca - nb * cb) / sDenominator;
    const Complex tsq = 2.0 * na * ca / sDenominator;
    const Complex rpq = (nb * ca - na * cb) / pDenominator;
    const Complex tpq = 2.0 * na * ca / pDenominator;
    const Matrix2x2 interfaceS{1.0 / tsq, rsq / tsq, rsq / tsq, 1.0 / tsq};
    const Matrix2x2 interfaceP{1.0 / tpq, rpq / tpq, rpq / tpq, 1.0 / tpq};
    messages.Merge(MultiplyMatrix2x2(productS, interfaceS, productS));
    if (messages.hasError) return messages;
    messages.Merge(MultiplyMatrix2x2(productP, interfaceP, productP));
    if (messages.hasError) return messages;
    if (q < films) {
      if (perLayerFlag) {
        partialProductsS[q] = productS;
        partialProductsP[q] = productP;
        filmAngles[q] = angleB;
      }
      const Complex delta = std::cos(angleB) * d[q] * 2.0 * kPi / lambda * nb;
      const Complex i(0.0, 1.0);
      const Matrix2x2 propagation{std::exp(-i * delta), 0.0, 0.0, std::exp(i * delta)};
      messages.Merge(MultiplyMatrix2x2(productS, propagation, productS));
      if (messages.hasError) return messages;
      messages.Merge(MultiplyMatrix2x2(productP, propagation, productP));
      if (messages.hasError) return messages;
    }
    angleA = angleB;
  }

  ts = 1.0 / productS.m00;
  rs = productS.m10 / productS.m00;
  tp = 1.0 / productP.m00;
  rp = productP.m10 / productP.m00;
  exitAngle = thetaX;
  const Complex cos0(std::cos(theta0), 0.0);
  const Complex cosX = std::cos(thetaX);
  Rs = std::norm(rs);
  Rp = std::norm(rp);
  Ts = std::norm(ts) * std::abs((nx * cosX / n0).real() / cos0.real());
  Tp = std::norm(tp) * std::abs((nx * Conj(cosX) / (n0 * Conj(cos0))).real());
  double reflectance = (Rs + Rp) * 0.5;
  double transmittance = (Ts + Tp) * 0.5;
  double absorptance = 1.0 - reflectance - transmittance;

  if (perLayerFlag) {
    const double denominatorS = (n0 * cos0).real();
    const double denominatorP = (n0 * Conj(cos0)).real();
    for (size_t j = 0; j < films; ++j) {
      const Complex index = media[j + 1];
      const Complex angle = filmAngles[j];
      const Complex kz = kTwoPi / lambda * index * std::cos(angle);
      const Complex projected = index * std::cos(angle);
      const Complex projectedConj = index * std::cos(Conj(angle));
      for (int polarisation = 0; polarisation < 2; ++polarisation) {
        const bool isS = polarisation == 0;
        const Matrix2x2& m = isS ? partialProductsS[j] : partialProductsP[j];
        const Complex r = isS ? rs : rp;
        const Complex det = m.m00 * m.m11 - m.m01 * m.m10;
        const Complex v = (m.m11 - m.m01 * r) / det;
        const Complex w = (m.m00 * r - m.m10) / det;
        Complex A1, A2, A3;
        if (isS) {
          const double u = (projected * kz).imag() / denominatorS;
          A1 = u * std::norm(w);
          A2 = u * std::norm(v);
          A3 = u * v * Conj(w);
        } else {
          const double u = 2.0 * kz.imag() * projectedConj.real() / denominatorP;
          A1 = u * std::norm(w);
          A2 = u * std::norm(v);
          A3 = v * Conj(w) * (-2.0 * kz.real() * projectedConj.imag()) / denominatorP;
        }
        const double value = FilmAbsorptance(A1, A2, A3, kz, d[j]);
        if (isS) {
          perLayerAbsorptanceS[j] = value;
          sumS += value;
        } else {
          perLayerAbsorptanceP[j] = value;
          sumP += value;
        }
      }
      perLayerAbsorptance[j] = 0.5 * perLayerAbsorptanceP[j] + 0.5 * perLayerAbsorptanceS[j];
    }

    // The film values and 1 - R - T come from different formulas; a small mismatch is put on
    // R so the three add up, a large one means the profile integral failed and the stack
    // absorptance is shared among the films by their extinction coefficients instead.
    const double Y = (sumP + sumS) * 0.5;
    if (Y >= 1.0 || Y < 0.0 || std::abs(Y - absorptance) > 0.03) {
      double sumK = 0.0;
      for (size_t j = 0; j < films; ++j) sumK += k[j];
      for (size_t j = 0; j < films; ++j)
        perLayerAbsorptance[j] = sumK != 0.0 ? k[j] * absorptance / sumK : 0.0;
    } else if (std::abs(Y - absorptance) > kBalanceTolerance) {
      Rs = 1.0 - sumS - Ts;
      Rp = 1.0 - sumP - Tp;
      reflectance = (Rs + Rp) * 0.5;
      transmittance = (Ts + Tp) * 0.5;
      absorptance = 1.0 - reflectance - transmittance;
    }
  }

  // A := 1 - R - T balances by construction, so the check also looks at finiteness and, for
  // media that do not amplify, at the physical range of each part.
  bool balanced = std::isfinite(reflectance) && std::isfinite(transmittance) &&
                  std::isfinite(absorptance) &&
                  std::abs(reflectance + transmittance + absorptance - 1.0) <= kBalanceTolerance;
  bool passive = true;
  for (const Complex& medium : media) passive = passive && medium.imag() >= 0.0;
  if (balanced && passive) {
    for (double part : {reflectance, transmittance, absorptance})
      balanced = balanced && part >= -kBalanceTolerance && part <= 1.0 + kBalanceTolerance;
  }
  if (!balanced) {
    messages.AddError("nonunity RAT sum in TMM");
    return messages;
  }
  R = reflectance;
  A = absorptance;
  T = transmittance;
  return messages;
}

void ThinFilmStackClass::GetReflectionPhase(double& psi, double& delta, double& rhoRe,
                                            double& rhoIm) const {
  const Complex rho = rp / rs;
  const double phase = std::atan2(rho.imag(), rho.real());
  delta = phase > 1.570796326795 ? -(phase - kTwoPi) : -phase;
  psi = std::atan(std::abs(rho));
  rhoRe = rho.real();
  rhoIm = rho.imag();
}
