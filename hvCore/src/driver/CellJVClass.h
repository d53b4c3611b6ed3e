#pragma once
// A terminal record of the engine: the external circuit between the simulation domain and
// the terminals (series and shunt resistance, external diode), the areas that turn current
// densities into currents and the solved points. It answers the questions the operating-point
// searches ask before each solve (the internal voltage of a terminal current or voltage, the
// next step of a short-circuit or maximum-power search) from a two-diode model fitted to the
// stored points, and writes the terminal results. The engine keeps two: the operating-point
// record and the JV record.
//
// External circuit at the internal (domain) voltage Vint:
//   Jterm = Jintern + Vint/Rshunt + DiodeJ0*(exp(Vint/(n*Vt)) - 1),  Vterm = Vint + Jterm*Rseries.
// Voltages in V, current densities in A/cm2 (negative where the cell delivers power),
// resistances in Ohm cm2, areas in cm2, currents in A.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/TwoDiodeModel.h"
#include "results/ResultSet.h"
#include "settings/hvObject.h"

// One solved point: the domain's (internal) values and the terminal values the external
// circuit makes of them.
struct CellJVPoint {
  double Vintern = 0.0;
  double Jintern = 0.0;
  double deltaNAverage = 0.0;  // cm-3
  double Vterm = 0.0;
  double Jterm = 0.0;
  double Iintern = 0.0;
  double Iterm = 0.0;
};

// Probe voltages of one solve by probe name, V.
using ProbeValueMap = std::map<std::string, double>;

class CellJVClass : public hvObject {
 public:
  double Vt = 0.02585203;  // thermal voltage kT/q, V
  bool externalCircuitEnabled = false;
  double Rseries = 0.0;
  double diodeIdeality = 2.0;
  double diodeJ0 = 0.0;
  double Rshunt = 1e30;
  double effectiveShunt = 1e30;  // shunt seen by the short-circuit prediction
  std::string group = "JV";      // results group of the terminal results
  int predictionSteps = 0;       // steps of the current short-circuit prediction
  TwoDiodeModel model;           // the last fit; later operations may start from it
  std::vector<CellJVPoint> points;
  // One probe voltage per point, for the last points: a probe first reported at point i has
  // no element for the points before it.
  std::map<std::string, std::vector<double>> probeCurves;
  double domainArea = 1.0;
  double referenceArea = 1.0;  // normalises the terminal current densities
  double VocGuess = 0.0;       // voltage guess of the electro-optical solver
  double J01Estimate = 0.0;    // A/cm2, set by SetGenerationCurrent
  double generationCurrent = 0.0;  // A/cm2, the default when 0 is handed in
  double Jgen = 0.0;               // A/cm2, the generation estimate in use
  bool freshJscStart = false;  // the short-circuit prediction ignores earlier points at its first step
  bool pseudoJV = false;       // the points form a pseudo JV curve (Suns-Voc)
  bool contacted = true;       // with pseudoJV: Voc rather than iVoc
  double resolution = 1.0;     // point density of a curve: 1 coarse, 5 standard, 25 fine
  double predictedMppCurrent = 0.0;  // A/cm2, of the last maximum-power prediction
  bool probeVoltage = false;         // the terminal voltage is measured between two probes

  // Reads the ExternalCircuit group; a disabled circuit leaves no element. Vt comes from
  // Thermal.T of the settings root.
  MessageList ReadSettings(ParameterClass& circuit) override;
  // The generation current density of the points to come; 0 selects the default one. Seeds
  // the diode estimate: J01 carries Jgen (0.04 A/cm2 when none) at the voltage guess.
  void SetGenerationCurrent(double J);
  // Empties the points and probe curves and resets the model's fit parameters.
  void ClearPoints();
  size_t PointCount() const { return points.size(); }
  // Copies of one value of every stored point: terminal voltage (V), terminal current
  // density (A/cm2), average excess carrier density (cm-3).
  std::vector<double> GetVtermCurve() const;
  std::vector<double> GetJtermCurve() const;
  std::vector<double> GetDeltanAvgCurve() const;

  // The terminal values of a solved point: Jsim is the domain's current density per domain
  // area. The given terminal voltage is used with probeVoltage only.
  MessageList TerminalPoint(double Vint, double Jsim, double deltaN, CellJVPoint& point,
                            double givenVterm = 0.0) const;
  // Appends one point and its probe values.
  MessageList AppendPoint(double Vint, double Jsim, double deltaN, double givenVterm = 0.0,
                          const ProbeValueMap& probes = {});
  // Replaces the last point when Vint equals its Vintern exactly; a point further back at
  // that Vintern is removed and the new one appended; otherwise appends. Returns the stored
  // point's terminal values.
  MessageList AddPoint(double Vint, double Jsim, double deltaN, double& Vterm, double& Jterm,
                       double givenVterm = 0.0, const ProbeValueMap& probes = {});
  // ClearPoints, then AppendPoint.
  MessageList ResetToPoint(double Vint, double Jsim, double deltaN, double& Vterm, double& Jterm,
                           double givenVterm = 0.0, const ProbeValueMap& probes = {});
  MessageList ResetToPointOnly(double Vint, double Jsim, double deltaN, double givenVterm = 0.0,
                               const ProbeValueMap& probes = {});

  // The internal voltage at which the terminal current density (voltage) reaches the target.
  MessageList InternalVoltageForCurrent(double J, double& Vint);
  MessageList InternalVoltageForVoltage(double V, double& Vint);

  // Scalars (one point) or curves (two or more, ascending in Vterm) of the terminal values,
  // the losses of the external circuit and the PLA entry "terminal power".
  MessageList WriteTerminalResults(ResultSet& results, bool singlePointScalars) const;
  MessageList WritePointResults(ResultSet& results) const;
  // Fits the two-diode model to the stored (Vterm, Jterm) and writes the "TwoDiodeFit: "
  // scalars; a fit below goodness 0.95, or whose current misses the curve by more than 0.5 %
  // of Jgen (RMS over the points), is only a warning. A light curve's generation is fitted
  // within [Jgen, 1.05 Jgen], Jgen being the curve's Jsc.
  MessageList FitJ02(ResultSet& results, double Jgen, double V0);

  // Next internal voltage V of the short-circuit search (V in: the present one) and the
  // short-circuit current density estimate Jsc (positive). limited is written only with check.
  MessageList PredictShortCircuit(double& V, double& Jsc, bool check, bool& limited);
  // Internal voltage of the predicted maximum power point; stores predictedMppCurrent.
  MessageList PredictMaxPowerPoint(double& V, bool check, bool& limited);
  // As PredictMaxPowerPoint, with the terminal voltage and current density of the prediction.
  MessageList PredictMaxPowerTerminal(double& V, bool check, bool& limited, double& Vterm,
                                      double& Jterm);
  // As PredictMaxPowerPoint, with the predicted J and J - V/(model shunt).
  MessageList PredictPseudoMaxPowerPoint(double& V, bool check, bool& limited, double& J,
                                         double& Jshunted);
  // Limits the step from the last point towards (V, J): in current to model Jgen/resolution/f,
  // in voltage to VocGuess/resolution/f.
  MessageList LimitStep(double& V, double J, bool& limited, double f);

 private:
  // The model's parameters in its packing order.
  enum Parameter { kJgen = 0, kJ01, kJ02, kN2, kRseries, kRshunt };
  // The model of the estimates with the elements of the external circuit, nothing free.
  void StartModel();
  void FreeJ01(double start);
  void FreeGeneration(double start);
  void SetFree(int parameter, double start, double lower, double upper);
  std::vector<double> Column(double CellJVPoint::*member) const;
};
