#pragma once
// The one two-diode record shared by the JV fit and terminal model of the driver, the lumped
// skins of the electrical solvers and the skin-layer reader of the device model. It holds the
// parameters, which of them a fit varies and in which form, the fit bounds and the working
// values of the last evaluation.
//
// J = J01*(exp(Vi/Vt) - 1) + J02*(exp(Vi/(n2*Vt)) - 1) + Vi/Rshunt - Jgen, Vi = V - J*Rseries;
// current densities in A/cm2, resistances in Ohm cm2, voltages in V, J > 0 forward.
#include <array>
#include <vector>

struct TwoDiodeModel {
  static constexpr int kParameters = 6;  // packing order Jgen, J01, J02, n2, Rseries, Rshunt

  double Jgen = 0.0;  // photogenerated current density
  double J01 = 0.0;   // saturation current density of the diode with ideality 1
  double J02 = 0.0;   // saturation current density of the second diode
  double n2 = 2.0;    // ideality factor of the second diode
  double Rseries = 0.0;
  double Rshunt = 1e30;          // 1e30: no shunt
  double R2 = 0.0;               // coefficient of determination of the last successful fit
  std::vector<bool> fitLogBits;  // per free parameter, packing order: packed as its logarithm
  double expTerm1 = 0.0;         // exp(Vinternal/Vthermal) - 1 of the last evaluation
  double expTerm2 = 0.0;         // exp(Vinternal/(n2*Vthermal)) - 1 of the last evaluation
  double Vinternal = 0.0;        // junction voltage of the last evaluation
  double Vthermal = 0.02585203;  // kT/q
  std::array<double, kParameters> upperBounds{};  // fit bounds in linear units
  std::array<double, kParameters> lowerBounds{};
  std::array<bool, kParameters> freeFlags{};  // parameter is varied by the fit
  bool logJ01 = false;                        // the fit varies ln(J01)
  bool logJ02 = false;
  bool logRshunt = false;

  TwoDiodeModel();
  // Jgen = 0, n2 = 2, no free parameter; everything else keeps its value.
  void Reset();
  // Writes the fitted values into the free parameters in packing order, taking exp() of the
  // entries of parameters packed as logarithms. Fixed parameters, and free ones beyond the
  // end of a short list, keep their values.
  void SetFromVector(std::vector<double> values);
};
