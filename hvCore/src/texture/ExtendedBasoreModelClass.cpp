#include "texture/ExtendedBasoreModelClass.h"

#include <algorithm>
#include <cmath>

#include "foundation/LoggerClass.h"

namespace {

// E1(t) = -Ei(-t), the exponential integral of the first kind, t > 0.
double E1(double t) { return -std::expint(-t); }

// A film absorptance of one perpendicular pass taken along the angle theta.
double FilmAlongAngle(double theta, double appp) {
  return 1.0 - std::pow(1.0 - appp, 1.0 / std::cos(theta));
}

}  // namespace

double DiffuseTransmission(double tau) {
  if (tau <= 0.0) return 1.0;
  return std::exp(-tau) * (1.0 - tau) + tau * tau * E1(tau);
}

MessageList ExtendedBasoreModelClass::SetSideParameters(int32_t sideIndex, double rintFirst,
                                                        double rint, double facetAngle,
                                                        uint8_t diffuse, uint8_t scatter) {
  BasoreSideRecord& side = sideIndex != 0 ? record1 : record0;
  side.RintFirst = rintFirst;
  side.Rint = rint;
  side.FacetAngle = facetAngle;
  side.Diffuse = diffuse;
  side.Scatter = scatter;
  return {};
}

MessageList ExtendedBasoreModelClass::SetBulkParameters(double refractiveIndex, double alpha1,
                                                        double alpha2, double appp0,
                                                        double appp1, double apppFirstPass0,
                                                        double apppFirstPass1) {
  n = refractiveIndex;
  record0.Appp = appp0;
  record1.Appp = appp1;
  record0.ApppFirstPass = apppFirstPass0;
  record1.ApppFirstPass = apppFirstPass1;
  tau = (alpha1 + alpha2) * W;
  f = alpha1 != 0.0 ? alpha1 / (alpha1 + alpha2) : 0.0;
  return {};
}

MessageList ExtendedBasoreModelClass::Evaluate(int32_t sideIndex, double Text, double Aext,
                                               bool escapeVariant, double& R, double& A,
                                               double& T, double& Abb, double& Apar,
                                               double& appp0, double& appp1, double& Z) {
  MessageList messages;
  illuminated = sideIndex != 0 ? &record1 : &record0;
  opposite = sideIndex != 0 ? &record0 : &record1;
  BasoreSideRecord& I = *illuminated;
  BasoreSideRecord& O = *opposite;

  // Reflectances; the illuminated side cannot reflect better than a Lambertian surface.
  const double limit = 1.0 - 1.0 / (n * n);
  RI1 = I.RintFirst == -1.0 ? limit : I.RintFirst;
  if (I.Rint == -1.0) {
    RI = limit;
  } else {
    RI = I.Rint < limit ? I.Rint : limit;
    if (0.999 * I.Rint > RI && tau < 3.0)
      messages.AddWarning(
          "illuminated side internal reflectivity Rint was limited to the Lambertian limit (" +
          FormatNumberDigits(limit, 2) + ") to ensure physical consistency");
  }
  RO1 = O.RintFirst == -1.0 ? limit : O.RintFirst;
  RO = O.Rint == -1.0 ? limit : O.Rint;

  // Diffuse pass through the bulk alone (Td) and through bulk and both films together (u);
  // their ratio gives the effective angle of diffuse light. At zero optical thickness the
  // ratio -tau/ln Td tends to 1/2.
  double Td = DiffuseTransmission(tau);
  const double G = (1.0 - I.Appp) * (1.0 - O.Appp);
  const double u = DiffuseTransmission(tau - std::log(G));
  if (u > 1e-15 && u != Td) {
    thetaN = std::acos(std::min(1.0, std::log(G) / std::log(u / Td)));
  } else if (u > 1e-15) {
    thetaN = tau > 0.0 ? std::acos(std::min(1.0, -tau / std::log(Td))) : std::acos(0.5);
  } else {
    Td = 0.0;
    thetaN = 0.0;
  }
  Sn = Td;

  // First pass.
  if (I.Scatter) {
    thetaR = thetaN;
    theta1 = thetaN;
    S1 = Td;
  } else {
    thetaR = std::asin(std::sin(I.FacetAngle) / n);
    theta1 = I.FacetAngle - thetaR;
    S1 = std::exp(-tau / std::cos(theta1));
  }
  if (!(S1 > 0.0)) S1 = 0.0;

  // Second pass, and specular later passes between two specular sides.
  if (O.Diffuse) {
    S2 = Sn;
    theta2 = thetaN;
  } else {
    S2 = S1;
    theta2 = theta1;
    if (!I.Diffuse && !escapeVariant) {
      Sn = S1;
      thetaN = theta1;
    }
  }

  const double survival1 = S1;  // of the bulk alone in the first pass
  a1 = 1.0 - S1;
  a2 = 1.0 - S2;
  an = 1.0 - Sn;

  I.ApppPass1 = FilmAlongAngle(thetaR, I.Appp);
  I.ApppEntry = FilmAlongAngle(thetaR, I.ApppFirstPass);
  I.ApppPass2 = FilmAlongAngle(theta2, I.Appp);
  I.ApppLater = FilmAlongAngle(thetaN, I.Appp);
  O.ApppPass1 = FilmAlongAngle(theta1, O.Appp);
  O.ApppPass2 = FilmAlongAngle(theta2, O.Appp);
  O.ApppLater = FilmAlongAngle(thetaN, O.Appp);

  const double P = useFirstPassAppp ? I.ApppEntry : I.ApppPass1;
  S1 = S1 * (1.0 - O.ApppPass1) * (1.0 - P);
  S2 = S2 * (1.0 - I.ApppPass2) * (1.0 - O.ApppPass2);
  Sn = Sn * (1.0 - O.ApppLater) * (1.0 - I.ApppLater);

  L1 = 1.0 - S1;
  P1 = P;
  B1 = (1.0 - P) * a1;
  Q1 = (1.0 - B1 - P) * O.ApppPass1;

  const double Q = S1 * RO1;
  L2 = (1.0 - S2) * Q;
  Q2 = Q * O.ApppPass2;
  B2 = (1.0 - O.ApppPass2) * Q * a2;
  P2 = (1.0 - O.ApppPass2) * (1.0 - a2) * Q * I.ApppPass2;

  // Later passes summed as a geometric series, split by the absorptances of one pass. When
  // nothing absorbs (K = 0) the series loses nothing.
  Ln = S2 * Q * RI1 * (1.0 + Sn * RO) * (1.0 - Sn) / (1.0 - Sn * Sn * RI * RO);
  K = O.ApppLater + I.ApppLater + an;
  if (K > 0.0) {
    Pn = Ln * I.ApppLater / K;
    Qn = Ln * O.ApppLater / K;
    Bn = Ln * an / K;
  } else {
    Pn = Qn = Bn = 0.0;
  }

  const double x = Text;
  const double b = Aext;
  A = x * (L1 + L2 + Ln);
  B = B1 + B2 + Bn;
  Abb = x * B * f;
  Apar = x * B * (1.0 - f);
  const double apppI = x * (P1 + P2 + Pn);
  const double apppO = x * (Q1 + Q2 + Qn);
  appp0 = apppI;
  appp1 = apppO;
  Resc = x * S1 * RO1 * S2 *
         ((1.0 - RI1) + RI1 * Sn * RO * Sn * (1.0 - RI) / (1.0 - RI * Sn * RO * Sn));
  R = 1.0 - b - x + Resc;
  T = x * S1 * ((1.0 - RO1) + RO1 * S2 * RI1 * Sn * (1.0 - RO) / (1.0 - RO * Sn * RI * Sn));

  // Written so that a not-a-number fails the checks too.
  if (!(std::abs(A + R + T + b - 1.0) <= 1e-4)) {
    messages.AddError("extended Basore model bug: RAT sum does not equal 1");
    return messages;
  }
  if (!(std::abs(A - Abb - Apar - apppI - apppO) <= 1e-4)) {
    messages.AddError("extended Basore model bug: A breakdown not consistent");
    return messages;
  }

  const double zFirstPass = 1.0 / std::cos(theta1);
  // 1 - Abb/x = 1 - f B, from the light that the bulk does not take in the first pass: for
  // strong absorption 1 - B is far below the rounding of B, and Z from 1 - B would be noise.
  // Light that all but vanishes in the first pass has the first-pass path; without
  // band-to-band absorption there is no path to enhance.
  const double notAbsorbed = std::max((1.0 - f) * B + P + (1.0 - P) * survival1 - B2 - Bn, 0.0);
  const bool firstPassOnly = !(f * tau > 0.0) || (tau > 10.0 && survival1 < 1e-12);
  Z = firstPassOnly ? zFirstPass : -std::log(notAbsorbed) / (f * tau);
  if (std::isinf(Z)) {
    if (tau > 10.0) {
      Z = zFirstPass;
    } else {
      messages.AddError(
          "unphysical light-trapping detected, please check your extended Basore model inputs "
          "or report bug");
      return messages;
    }
  }
  if (!(Z > zFirstPass)) Z = zFirstPass;

  if (sideIndex != 0) std::swap(appp0, appp1);
  return messages;
}

MessageList ExtendedBasoreModelClass::EvaluateRAT(int32_t sideIndex, double Text, double Aext,
                                                  double& R, double& A, double& T, double& Abb,
                                                  double& Apar, double& appp0, double& appp1,
                                                  double& Z) {
  return Evaluate(sideIndex, Text, Aext, false, R, A, T, Abb, Apar, appp0, appp1, Z);
}

MessageList ExtendedBasoreModelClass::ComputeEscapeProbability(int32_t sideIndex, double Text,
                                                               double Aext,
                                                               std::vector<double> depths,
                                                               double& reabsorption,
                                                               std::vector<double>& escape) {
  MessageList messages;
  double R, A, T, Abb, Apar, appp0, appp1, Z;
  messages.Merge(Evaluate(sideIndex, Text, Aext, true, R, A, T, Abb, Apar, appp0, appp1, Z));
  if (messages.hasError) return messages;

  // Light emitted isotropically is reabsorbed band to band over the later-pass series. A bulk
  // and films that absorb nothing (K = 0) reabsorb nothing.
  double p = f;
  if (Sn >= 1e-8)
    p = K > 0.0 ? f * (1.0 - Sn) * (1.0 + Sn * (RI + RO) / 2.0) / (1.0 - Sn * Sn * RI * RO) *
                      an / K
                : 0.0;
  reabsorption = p;
  if (p >= 1.0000000001 || p < 0.0) {
    messages.AddError("internal: unphysical reabsorption probability, please report bug");
    return messages;
  }

  const double alpha = tau != 0.0 ? tau / W : 0.0;
  escape.resize(depths.size(), 0.0);
  const double pi = 3.14159265359;
  const double cosN = std::cos(thetaN);
  const double cos1 = std::cos(theta1);
  const double cos2 = std::cos(theta2);
  const double M = RO1 * S1 * S2 * RI1 / (1.0 - Sn * Sn * RI * RO);
  for (size_t i = 0; i < depths.size(); ++i) {
    const double z = depths[i];
    const double e1 = std::exp(-alpha * z / cos1) / cos1;
    const double e2 = S1 * RO1 * std::exp(-alpha * (W - z) / cos2) / cos2;
    const double e3 = RO * Sn * std::exp(-alpha * (W - z) / cosN) + std::exp(-alpha * z / cosN);
    const double E = Text / (n * n) * (e1 + e2 + e3 * M / cosN) * 0.25 / pi;
    escape[i] = E;
    if (E > 1.0) {
      messages.AddError("internal: escape probability > 1, please report bug");
      return messages;
    }
  }
  return messages;
}

double GeneralizedPlanckFlux(double lambdaNm, double n, double alpha, double deltaMu,
                             double temperature) {
  const double eightPiC = 753460626923.591;       // cm/s
  const double hc = 1.9864458241717584e-23;       // J cm
  const double k = 1.38065e-23;                   // J/K
  const double q = 1.602176e-19;                  // C
  const double lambda = lambdaNm * 1e-7;          // cm
  const double lambda2 = lambda * lambda;
  return eightPiC * n * n * alpha / (lambda2 * lambda2) * 1e-7 /
         std::expm1((hc / lambda / q - deltaMu) / (k * temperature / q));
}
