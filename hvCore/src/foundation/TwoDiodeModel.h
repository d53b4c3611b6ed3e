#pragma once
// The one two-diode record shared by the JV fit and terminal model of the driver, the lumped
// skins of the electrical solvers and the skin-layer reader of the device model. It holds the
// parameters, which of them a fit varies and in which form, the fit bounds and the working
// values of the last evaluation.
//
// J = J01*(exp(Vi/Vt) - 1) + J02*(exp(Vi/(n2*Vt)) - 1) + Vi/Rshunt - Jgen, Vi = V - J*Rseries;
// current densities in A/cm2, resistances in Ohm cm2, voltages in V, J > 0 forward, so an
// illuminated cell delivers power where V > 0 and J < 0. Every exp(a) - 1 is taken by expm1.
//
// The fit works on the explicit residual form: the model value at (V_i, J_i) is the right-hand
// side above with the measured J_i inside the series drop, so no implicit solve runs inside
// the fit, and the Jacobian is analytic.
#include <array>
#include <vector>

#include "foundation/MessageList.h"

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

  // The right-hand side f(V, J) of the model equation; refreshes Vinternal and the exp terms.
  double ImplicitCurrent(double V, double J);
  // J with J = f(V, J), by a Newton iteration damped over its first ten steps.
  MessageList CurrentAtVoltage(double V, double& J);
  // Internal voltage with f(Vi, 0) = J, by Newton from the start value.
  MessageList SolveInternalVoltage(double J, double start, double& Vi);
  // As SolveInternalVoltage from Vthermal*ln((J + Jgen)/J01), the first diode alone.
  MessageList InternalVoltageAtCurrent(double J, double& Vi);
  // Vi + J*Rseries; at J = 0 the open-circuit voltage.
  MessageList TerminalVoltageAtCurrent(double J, double& V);
  // Internal voltage, terminal voltage and current density where the delivered power -V*J is
  // largest, searched between 0 and the internal open-circuit voltage.
  MessageList MaximumPowerPoint(double& ViMpp, double& VMpp, double& JMpp);
  // df/dp at (V, J) for every free parameter p in packing order, in linear units.
  MessageList ParameterDerivatives(double V, double J, std::vector<double>& row);
  // df/dp at (V, J) for all parameters in packing order, free or not; refreshes the working
  // values as ImplicitCurrent does.
  std::array<double, kParameters> AllParameterDerivatives(double V, double J);
  // Fits the free parameters to the curve (V_i, J_i) within the bounds, J01 and Rshunt in log
  // form; on success writes them and R2. Adjacent repeats of a voltage are dropped first.
  // During the fit the free parameters hold each trial vector, so after an error they hold
  // the last one. The fit stops after the given iterations, or once
  // min(|change of R2| / (1 - R2), 1 - R2) is at most the tolerance.
  MessageList Fit(std::vector<double> V, std::vector<double> J, double tolerance = 1e-3, int iterations = 50);
  // The fit of a curve's own two-diode figures: as Fit until R2 no longer changes (tolerance
  // 1e-10, at most 200 iterations), with the residuals taken at the points themselves, ending
  // at its best point once no fraction of a step raises R2 any more. From there the plain fit
  // only creeps downhill, by a few 1e-14 of R2 an iteration, until its iterations run out.
  MessageList FitClosely(std::vector<double> V, std::vector<double> J);

 private:
  // Fit and FitClosely: closely takes the residuals at the points and stops without progress.
  MessageList FitWith(std::vector<double> V, std::vector<double> J, double tolerance, int iterations, bool closely);
};

// Fitter callbacks on a TwoDiodeModel given as context: the model values f(V_i, J_i) of a fit
// vector (y holds the measured J_i on entry), and their analytic derivatives by the
// packed parameters (the logarithm for log-form ones).
MessageList TwoDiodeModelCallback(std::vector<double> parameters, std::vector<double> V,
                                  std::vector<double>& values, void* model);
MessageList TwoDiodeJacobianCallback(std::vector<double> parameters, std::vector<double> V,
                                     std::vector<double> J, double** rows, void* model);
// Delivered power density -V*J at the internal voltage x, J = f(x, 0), V = x + J*Rseries.
double TwoDiodePowerCallback(double x, void* model, MessageList& messages);
