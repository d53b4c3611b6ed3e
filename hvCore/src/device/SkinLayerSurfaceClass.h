#pragma once
// The surface and interface records of a skin layer. SkinLayerSurfaceClass gives the skin
// solver the Shockley-Read-Hall recombination current at a layer's outer surface and its
// derivatives; SkinLayerInterfaceClass holds the barrier, insulator, thermionic-emission and
// polarity settings of the interface to the near-surface layer beneath.
//
// Surface SRH (Shockley and Read 1952, Hall 1952, for a single surface level):
//   J = q (np - ni^2) / ((p + p1)/Sn0 + (n + n1)/Sp0),
//   n1 = ni exp((Et - Ei)/Vt), p1 = ni exp(-(Et - Ei)/Vt);
// J in A/cm2, Sn0 and Sp0 in cm/s, densities cm-3, energies eV. Sn0 and Sp0 come from the
// user or from the published fits of the hole recombination velocity of silicon surfaces
// against the surface donor density, g = NDtot / 1e19 cm-3:
//   Altermatt et al. 2002 (SiO2): S(N) = min(1e7, 200 (N/1e19)^0.2 + 130 (N/1e19)^2.4),
//   Min et al. 2014 (SiNx): Sp0 = min(1.56e7, 1091 g^1.37 + 0.6 g^3.84),
//   Kimmerle et al. 2016 (SiOxNy-SiNx, SiO2-SiNx stacks) and Wolf et al. 2021:
//     Sp0 = a1 g^e1 + a2 g^e2 with the coefficients of SurfaceCoefficients.
#include <string>

#include "foundation/MessageList.h"
#include "settings/hvObject.h"

class SemiconductorStateClass;

// Coefficients of Sp0 = a1 g^e1 + a2 g^e2.
struct SurfaceCoefficients {
  double a1 = 0.0, a2 = 0.0, e1 = 0.0, e2 = 0.0;
};
// Kimmerle et al. 2016, by explicit charge, dielectric stack and texture; a stack other than
// "SiOxNy-SiNx" takes the "SiO2-SiNx" values.
SurfaceCoefficients Kimmerle2016Coefficients(bool charge, const std::string& stack, bool textured);
// Wolf et al. 2021.
SurfaceCoefficients Wolf2021Coefficients();
// Altermatt et al. 2002 recombination velocity (cm/s) at the density N (cm-3).
double Altermatt2002Velocity(double N);
// Min et al. 2014 hole recombination velocity (cm/s) at g = NDtot / 1e19.
double Min2014Velocity(double g);

class SkinLayerSurfaceClass : public hvObject {
 public:
  std::string model;
  bool vthTdep = false;
  double Sn = 0.0, Sp = 0.0;  // cm/s
  double EtEi = 0.0;          // eV
  double sigman = 0.0, sigmap = 0.0;  // cm2
  double Dit = 0.0;                   // cm-2
  double vth = 0.0;                   // cm/s
  double fixedCharge = 0.0;           // cm-2
  SurfaceCoefficients coefficients;

  MessageList ReadSettings(ParameterClass& settings) override;

  // Sn0 and Sp0 (cm/s) at the state for the model, scaled by f as the skin solver asks.
  void GetRecombinationVelocities(const SemiconductorStateClass& state, double f, double& Sn0,
                                  double& Sp0) const;
  // J (A/cm2) and its derivatives with respect to the state's three solution variables EFn,
  // EFp and Psi, from the state's n, p, np and their derivatives; ni, n1, p1 held constant.
  MessageList ComputeSurfaceRecombination(const SemiconductorStateClass& state, double f, double& J,
                                          double& dJdv1, double& dJdv2, double& dJdv3) const;
};

class SkinLayerInterfaceClass : public hvObject {
 public:
  bool insulatorEnabled = false;
  double insulatorThickness = 0.0;  // cm
  double insulatorPermittivity = 0.0;
  double electronBarrier = 0.0, holeBarrier = 0.0;  // eV
  double electronEffectiveMass = 0.0, holeEffectiveMass = 0.0;
  bool minorityThermionicEmission = false;
  std::string barrierHeightType;
  std::string contactPolarity;
  double barrierHeight = 0.0;      // eV
  double ohmicResistivity = 0.0;   // Ohm cm2
  double interfaceCharge = 0.0;    // cm-2
  double interfaceChargePermittivity = 1.0;

  MessageList ReadSettings(ParameterClass& settings) override;
};
