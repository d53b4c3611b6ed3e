#pragma once
// A terminal record of the engine: the external circuit between the simulation domain and
// the terminals (series and shunt resistance, external diode), the areas that turn current
// densities into currents, the generation current that seeds the diode estimate and the
// solved points. The engine keeps two: the operating-point record and the JV record.
// Voltages in V, current densities in A/cm2, resistances in Ohm cm2, areas in cm2.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/MessageList.h"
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
};

// The two-diode estimate of the cell seen at the terminals (J01, J02 and the fitted series
// resistance); the searches of the operating points use it.
struct TwoDiodeEstimate {
  double J01 = 0.0, J02 = 0.0;
  double Rseries = 0.0;
  bool fitRseries = true;
};

class CellJVClass : public hvObject {
 public:
  bool externalCircuitEnabled = false;
  bool probeVoltage = false;  // the terminal voltage is taken between two probes
  double Rseries = 0.0;
  double Rshunt = 1e30;
  double diodeJ0 = 0.0;
  double diodeIdeality = 1.0;
  double n2 = 2.0;           // ideality of the second diode of the estimate
  double Vt = 0.02585203;    // thermal voltage, V (298.15 K)
  double resolution = 1.0;   // point density of a curve: 1 coarse, 5 standard, 25 fine
  double VocGuess = 0.0;
  double domainArea = 1.0;
  double referenceArea = 1.0;
  double generationCurrent = 0.0;   // A/cm2, the default when 0 is handed in
  double Jgen = 0.0;                // A/cm2, the one in use
  std::string group = "JV";         // results group of the terminal results
  TwoDiodeEstimate diodeModel;
  std::vector<CellJVPoint> points;

  // Reads the ExternalCircuit group; a disabled circuit leaves no series or shunt element.
  MessageList ReadSettings(ParameterClass& circuit) override;
  // The generation current density of the points to come; 0 selects the default one. Seeds
  // the diode estimate: J01 from Jgen at the voltage guess.
  void SetGenerationCurrent(double J);
  void ClearPoints() { points.clear(); }

  // The terminal values of an internal point through the external circuit. Only the circuit
  // without elements and the one with a series resistance alone are solved in closed form.
  MessageList TerminalPoint(double Vintern, double Jintern, double deltaN, CellJVPoint& point) const;
  // The record then holds only this point.
  MessageList ResetToPoint(double Vintern, double Jintern, double deltaN);
  // Scalars "Vterm", "Jterm", "Iterm" (and the internal ones with the circuit on) of the
  // single stored point, and the PLA entry "terminal power".
  MessageList WritePointResults(ResultSet& results) const;
};
