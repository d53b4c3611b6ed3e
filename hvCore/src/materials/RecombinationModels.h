#pragma once
// Bulk recombination formulas of a semiconductor region: Shockley-Read-Hall rates of the
// simplified and the general (own occupation) formalism, the boron-oxygen defect lifetime,
// the lumped diode and the lifetime-image lookup. The semiconductor state's recombination
// methods (RecombinationModels.cpp) read the region's settings and combine these with the
// material's Auger and radiative models; the formulas are kept here so that tests can check
// them against their closed forms.
//
// Densities cm-3, lifetimes s, energies eV, rates cm-3 s-1.
#include "foundation/SplineClass.h"

class SemiconductorStateClass;

// The intrinsic density every rate of the form (n p - ni^2) takes: the one whose square is the
// state's own equilibrium product, ni^2 = n p exp(-(EFn - EFp)/Vt), with its derivatives by
// EFn, EFp and Psi. With Fermi-Dirac densities in a degenerate layer the Boltzmann ni_eff lies
// above it (n p = ni_eff^2 gamma_n gamma_p at zero splitting, gamma < 1 for the degenerate
// carrier), and rates built on ni_eff would generate pairs at equilibrium; built on this one
// they vanish there. A quasi-neutral or lumped state, whose n p is ni_eff^2 exp(split/Vt) by
// construction, takes ni_eff itself.
struct RecombinationIntrinsic {
  double ni = 0.0;
  double d[3] = {0.0, 0.0, 0.0};  // by EFn, EFp, Psi
};
RecombinationIntrinsic RecombinationIntrinsicDensity(const SemiconductorStateClass& state);

// Shockley and Read 1952, Hall 1952, steady state of one defect level:
// U = (np - ni_eff^2) / (tau_n (p + p1) + tau_p (n + n1)),
// n1 = ni_eff exp(E/Vt), p1 = ni_eff exp(-E/Vt), E the level above the intrinsic level.
inline double SrhRate(double n, double p, double np, double niEff, double n1, double p1, double taun,
                      double taup) {
  return (np - niEff * niEff) / (taun * (p + p1) + taup * (n + n1));
}

// The electrons held by a defect of density Nt in steady state, Nt f with the occupation
// f = (1 - tau_n U / n) / (1 + n1/n) that balances electron capture n (1 - f) - n1 f = tau_n U.
inline double SrhTrappedElectrons(double Nt, double n, double n1, double taun, double U) {
  return Nt * (1.0 - taun * U / n) / (1.0 + n1 / n);
}

// Electron and hole capture rates of a defect with its own occupation f (electrons held per
// defect), written about the equilibrium occupation f0 = n0/(n0 + n1) so that both vanish at
// equilibrium without cancellation:
// Un = ((n - n0)(1 - f) - (n0 + n1)(f - f0)) / tau_n,
// Up = ((p0 + p1)(f - f0) + (p - p0) f) / tau_p.
// They equal n (1 - f) - n1 f and p f - p1 (1 - f) over the lifetimes when n0 p0 = n1 p1.
struct CaptureRates {
  double Un = 0.0, Up = 0.0;
};
CaptureRates GeneralDefectCapture(double n, double p, double n0, double p0, double n1, double p1, double f,
                                  double taun, double taup);

// Boron-oxygen defect in its degraded state after Altermatt 2011:
// tau_n = 4.02024e39 max(1, Oi)^-1.748 NA^-0.824 m / (1 - fd), tau_p = 10 tau_n,
// Oi the interstitial oxygen and NA the ionised boron density (cm-3), m the process scaling,
// fd the deactivated fraction. Without boron (NA <= 0) or with fd = 1 there is no active
// defect: both lifetimes are 0, which the rate loop reads as "no contribution".
void BoronOxygenLifetimes(double Oi, double m, double deactivatedFraction, double NA, double& taun,
                          double& taup);

// Lumped diode of an equivalent-circuit bulk: U = J0 (exp(u) - 1)/q with
// u = splitting/(ideality Vt), J0 in A/cm3, splitting in V; dUdSplitting is its slope.
double LumpedDiodeRate(double J0, double ideality, double Vt, double splitting, double& dUdSplitting);

// Lifetime of an image pixel's curve at the excess density; 1e20 s for a NaN density, so a
// failed density evaluation does not read the curve outside its knots.
double ImageLifetime(const SplineClass& curve, double deltaN);
