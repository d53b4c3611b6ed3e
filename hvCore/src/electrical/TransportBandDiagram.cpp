/*
 * Builds the band curves of one transport layer, measured from its inner face.
 * TransportLayerBandDiagram chooses between two forms: an analytic layer gets a log-spaced grid
 * with the integrated band bending added to both edges, any other layer a flat majority edge,
 * behind a barrier if it has an insulator. Place works on a finished profile; a second call would
 * move z again.
 */
#include "electrical/TransportBandDiagram.h"

#include <algorithm>
#include <cmath>

namespace {

// dpsi/dz of the space-charge layer at psi, with the sign s of psi_s.
double BandBendingSlope(const TransportLayerBands& L, double psi, double s) {
  const double u = psi / L.thermalVoltage, g = L.reducedBulkPotential;
  // Near u = 0 the terms cancel to about u^2/2, so rounding can leave F slightly below zero, which
  // the square root must not see.
  const double F = std::cosh(u + g) / std::cosh(g) - u * std::tanh(g) - 1.0;
  return -s * std::sqrt(2.0) * (L.thermalVoltage / L.debyeLength) * std::sqrt(std::max(0.0, F));
}

}  // namespace

std::vector<double> AnalyticBandBendingProfile(const TransportLayerBands& layer, const std::vector<double>& z) {
  std::vector<double> psi(z.size(), 0.0);
  if (z.empty()) return psi;
  const double s = layer.surfacePotential > 0.0 ? 1.0 : (layer.surfacePotential < 0.0 ? -1.0 : 0.0);
  psi[0] = layer.surfacePotential;
  const bool usable = layer.thermalVoltage > 0.0 && layer.debyeLength > 0.0 && s != 0.0;
  const double maxStep = layer.debyeLength / 10.0;
  // Bounds the work of a profile whose steps shrink without end (W of 1e5 Debye lengths).
  int64_t budget = 1000000;
  // The budget is shared by all intervals; once it is spent, or if the layer is not usable, the
  // remaining points repeat the last psi.
  for (size_t k = 1; k < z.size(); ++k) {
    double p = psi[k - 1];
    double position = z[k - 1];
    while (usable && p != 0.0 && position < z[k] && budget-- > 0) {
      const double slope = BandBendingSlope(layer, p, s);
      if (!(slope != 0.0) || !std::isfinite(slope)) break;
      // Strong bending shortens the step: with u_B = 0 and psi = 10 Vt, |psi/psi'| is about 0.067
      // L_D, so h is at most 0.0067 L_D.
      const double h = std::min({z[k] - position, maxStep, 0.1 * std::abs(p / slope)});
      if (!(h > 0.0) || position + h == position) break;
      const double predicted = p + h * slope;
      double next = p + 0.5 * h * (slope + BandBendingSlope(layer, predicted, s));
      // The profile relaxes towards 0 and never crosses it.
      if (next * s <= 0.0 || predicted * s <= 0.0) next = 0.0;
      p = next;
      position += h;
    }
    psi[k] = p;
  }
  return psi;
}

void TransportBandProfile::Place(double start, bool mirrored) {
  for (double& value : z) value = mirrored ? start - value : start + value;
  if (!mirrored) return;
  // With start 10, z = {0, 1, 3} has become {10, 9, 7} and turns into {7, 9, 10}; the energies
  // must turn with it.
  for (auto* v : {&z, &Ec, &Ev, &EFn, &EFp}) std::reverse(v->begin(), v->end());
}

TransportBandProfile TransportLayerBandDiagram(const TransportLayerBands& L) {
  TransportBandProfile P;
  std::vector<double>& majorityEdge = L.electronLayer ? P.Ec : P.Ev;
  std::vector<double>& majorityFermi = L.electronLayer ? P.EFn : P.EFp;
  const double t = L.insulator ? L.insulatorThickness : 0.0;
  if (L.analytic) {
    // The log grid never reaches the face itself, yet the integration needs it as z[0], where
    // psi_s applies.
    P.z.push_back(t);
    const double W = L.thickness;
    for (int32_t k = 0; k < kTransportProfilePoints; ++k) {
      const double exponent = -4.0 + 4.0 * k / (kTransportProfilePoints - 1.0);
      P.z.push_back(t + W * std::pow(10.0, exponent));
    }
    const std::vector<double> psi = AnalyticBandBendingProfile(L, P.z);
    for (double value : psi) {
      P.Ec.push_back(L.Ec + value);
      P.Ev.push_back(L.Ev + value);
      majorityFermi.push_back(L.majorityPotential);
    }
    return P;
  }
  if (L.insulator) {
    // A rectangular barrier of height B on the majority band edge.
    const double e = L.electronLayer ? L.Ec : L.Ev, b = L.electronLayer ? L.barrier : -L.barrier;
    P.z = {0.0, 0.0, t, t};
    // Doubled z values draw vertical walls: e = 0, b = 3 and a drop of 0.5 give -0.5, 2.5, 3, 0.
    majorityEdge = {e - L.insulatorDrop, e - L.insulatorDrop + b, e + b, e};
    majorityFermi.assign(4, L.surfacePotential + L.majorityPotential);
  }
  // Metal-like: the majority band edge at the majority quasi-Fermi potential.
  for (double z : {t, t + L.thickness}) {
    P.z.push_back(z);
    majorityEdge.push_back(L.majorityPotential);
    majorityFermi.push_back(L.majorityPotential);
  }
  return P;
}
