#pragma once
// Band diagram of one transport layer of a detailed stack (poly-Si, TCO, metal-like contact),
// in z from the layer's inner face (cm, 0 at the face with the absorber, an insulator first).
//
// Analytic space-charge layer: psi(z) from psi' = -sgn(psi_s) sqrt(2) (Vt/L_D) sqrt(max(0, F)),
//   F(u) = cosh(u + u_B)/cosh(u_B) - u tanh(u_B) - 1,  u = psi/Vt,
// the first integral of Poisson's equation of a non-degenerate film with reduced bulk
// potential u_B and Debye length L_D (cm); psi in V. For u_B = 0 the solution is
//   tanh(psi/(4 Vt)) = tanh(psi_s/(4 Vt)) exp(-(z - z_0)/L_D).
#include <cstdint>
#include <vector>

struct TransportLayerBands {
  bool electronLayer = false;   // the majority carriers are electrons
  bool analytic = false;        // analytic band bending; otherwise metal-like
  bool insulator = false;
  double insulatorThickness = 0.0;  // cm
  double barrier = 0.0;             // eV: the majority carriers' insulator barrier
  double insulatorDrop = 0.0;       // eV: energy drop across the insulator
  double thickness = 0.0;           // cm, W
  double Ec = 0.0, Ev = 0.0;        // eV: band edges of the layer
  double majorityPotential = 0.0;   // V, Q
  double surfacePotential = 0.0;    // V, psi_s
  double reducedBulkPotential = 0.0;
  double thermalVoltage = 0.0;      // V
  double debyeLength = 0.0;         // cm
};

// Profiles of one layer; a vector that stays empty is not written.
struct TransportBandProfile {
  std::vector<double> z, Ec, Ev, EFn, EFp;
  // Shifts z by the layer start; mirrored: z := start - z and every vector reversed, so that
  // the profile always runs in increasing z.
  void Place(double start, bool mirrored);
};

constexpr int32_t kTransportProfilePoints = 50;  // log-spaced points from 1e-4 W to W

// The psi profile of an analytic layer at the positions z (z[0] the inner face, psi = psi_s):
// sub-steps of at most L_D/10 and 0.1 |psi/psi'| by Heun's rule, never crossing zero.
std::vector<double> AnalyticBandBendingProfile(const TransportLayerBands& layer, const std::vector<double>& z);

TransportBandProfile TransportLayerBandDiagram(const TransportLayerBands& layer);
