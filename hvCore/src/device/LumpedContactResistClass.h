#pragma once
// Lumped current transport across a contact or a thin junction: an ohmic contact resistivity
// and, for metal-insulator-semiconductor transport, a saturation current density J0. Contact
// features, skins (contact and vertical resistivity) and transport layers (junction
// resistivity) each hold one; the solvers apply the ohmic path in parallel to the MIS one.
//
// MIS J0 from its properties: thermionic emission over the Schottky barrier phi_B (eV) times
// the WKB tunnelling probability through a rectangular barrier chi (eV) of thickness d (cm),
//   J0 = A* T^2 exp(-2 d sqrt(2 m m0 q chi) / hbar) exp(-phi_B / Vt),
// A* = 120.173 A/(cm^2 K^2) the Richardson constant, m the effective mass in units of m0,
// T in K, Vt = k T / q in V.
#include "foundation/MessageList.h"
#include "settings/hvObject.h"

class LumpedContactResistClass : public hvObject {
 public:
  double ohmicResistivity = 0.0;  // Ohm cm2
  double MISJ0 = 0.0;             // A/cm2; 0 for an ohmic contact

  MessageList ReadSettings(ParameterClass& settings) override;
};

// Exponent -2 d sqrt(2 m m0 q chi) / hbar of the tunnelling probability; d in cm, chi in eV.
double TunnellingExponent(double barrier, double thickness, double effectiveMass);
// J0 (A/cm2) of the formula above at T (K).
double MISSaturationCurrent(double T, double barrier, double thickness, double effectiveMass,
                            double schottkyBarrier);
