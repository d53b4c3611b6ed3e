#pragma once
// The totals of one electrical solution: terminal current, injection-level averages, the
// generated power, every recombination and transport loss as a power (and recombination as a
// current), named current and power losses, probe voltages and named per-layer children.
// Every electrical solver owns one; its model clears it at each residual evaluation and books
// into it node by node; the Newton drive reads it for the power balance and the driver sums
// the records of several solvers with area weights (AddScaled).
// Powers in W/cm2, currents in A/cm2, voltages in V, densities in cm-3.
#include <map>
#include <string>
#include <vector>

#include "foundation/MessageList.h"

struct NamedLossEntry {
  double Value = 0.0;
  std::string Group;
  std::string Description;
};

struct LossBreakdownRecord {
  double TerminalCurrent = 0.0;
  double DeltaNAverage = 0.0;
  double QFSplitAverage = 0.0;
  double PowerBalanceError = 0.0;
  double RecombinationRateAverage = 0.0;  // cm-3 s-1
  double ExcessSheetConductance = 0.0;    // S
  double TotalResistiveLoss = 0.0;
  double GeneratedPower = 0.0;
  double ElectronTransportLoss = 0.0;
  double HoleTransportLoss = 0.0;
  double ResistiveElectronLoss = 0.0;
  double ResistiveHoleLoss = 0.0;
  double AugerLoss = 0.0, RadiativeLoss = 0.0, SrhLoss = 0.0, UserLifetimeLoss = 0.0;
  double AugerCurrent = 0.0, RadiativeCurrent = 0.0, SrhCurrent = 0.0, UserLifetimeCurrent = 0.0;
  double OtherLoss = 0.0;
  std::map<std::string, double> ProbeVoltages;  // "Probe: <name>"
  std::map<std::string, NamedLossEntry> NamedCurrentLosses;
  std::map<std::string, NamedLossEntry> NamedPowerLosses;
  double InterfaceElectronLoss = 0.0, InterfaceHoleLoss = 0.0;
  double SurfaceRecombinationLoss = 0.0;
  double SurfaceRecombinationCurrent = 0.0;
  std::string Name;  // layer name of a child; empty for the top record
  std::vector<LossBreakdownRecord> Children;

  // Zeroes every numeric field, empties the three maps and clears every child; children and
  // names stay.
  void Clear();
  void ClearChildren() { Children.clear(); }
  // this += x * other for every numeric total, the named entries (created with the other's
  // texts when missing, else added to with the first texts kept) and, by name, the children;
  // probe voltages are copied unscaled. Name stays. The list is always empty.
  MessageList AddScaled(const LossBreakdownRecord& other, double x);
  // Interface transport J (A/cm2) over the drop dPhi (V); return the new OtherLoss.
  double AddInterfaceElectronLoss(double J, double dPhi);
  double AddInterfaceHoleLoss(double J, double dPhi);
  // Surface recombination current J (A/cm2) at voltage V; returns the new OtherLoss.
  double AddSurfaceRecombination(double J, double V);
};
