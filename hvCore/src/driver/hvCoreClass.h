#pragma once
// The core's single-simulation engine, which hvcore hands to the run object: it owns the
// electro-optical solver and the two terminal records, reads the solution type and its
// settings, and runs one simulation point by dispatching on the solution type. Solution
// types whose procedure is not part of this build end with an error that says so.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/CellJVClass.h"
#include "driver/EOSolverClass.h"
#include "driver/hvSingleSimBaseClass.h"
#include "foundation/SplineClass.h"

// What fixes an operating point and its four targets (V, A/cm2).
struct OperatingPointTarget {
  std::string OperatingPointType;
  double TargetVintern = 0.0;
  double TargetJintern = 0.0;
  double TargetVterm = 0.0;
  double TargetJterm = 0.0;
};

class hvCoreClass : public hvSingleSimBaseClass {
 public:
  std::string SolutionType;
  OperatingPointTarget OperatingPoint;
  bool IonPreBias = false;
  OperatingPointTarget IonPreBiasTarget;
  double IonPreBiasGenerationScale = 1.0;
  double VocGuess = 0.0;
  bool IsContacted = false;
  std::vector<double> SunsValues;
  bool UserVtermSteps = false;
  std::vector<double> VtermSteps;
  int32_t RsCurveResolution = 4;
  std::vector<double> QEWavelengths;  // nm
  bool QEConstantJgen = false;
  double QEJgenMonochromatic = 0.0;
  SplineClass QEJphSpectrum;
  bool QEBiased = false;
  double TcDeltaT = 0.0, TcTemperature = 0.0;
  SplineClass TransientGenerationScale;
  bool TransientJtermControlled = false;
  SplineClass TransientTerminalCurve;
  double TransientGenerationScaleStart = 1.0;
  double TransientTimeSpan = 0.0, TransientMaxTimeStep = 0.0, TransientMaxInitialTimeStep = 0.0;
  double TransientMaxChange = 0.0, TransientInflation = 0.0, TransientTheta = 0.0;
  double TransientSteadyStateOnset = 0.0;
  std::vector<double> TransientSnapshotTimes;
  bool ProbeVoltageMode = false;
  std::string NProbeName, PProbeName;
  ParameterClass* SettingsTree = nullptr;  // the tree read last; not owned
  double Jgen = 0.0;                       // A/cm2, of the current point
  double Jsc = 0.0;                        // A/cm2, positive: found or estimated by a curve
  std::map<std::string, double> ProbeValues;

  EOSolverClass Solver;
  CellJVClass OperatingPointRecord;
  CellJVClass JVRecord;

  MessageList ReadSettings(ParameterClass& settings) override;
  MessageList RunSimulation(ResultSet& results, int verbosity) override;
  // The terminal voltage between the two probes: "Probe: <n>" minus "Probe: <p>"; 0 when
  // the terminal voltage is not taken between probes.
  double GetProbeVoltage();
  MessageList RunOperatingPoint(ResultSet& results, int verbosity);
  // The curve procedures, each into the point's results; their errors end them at once.
  MessageList RunQECurve(ResultSet& results, int verbosity);

 private:
  MessageList ReadSolutionType(ParameterClass& settings);
  MessageList ReadTransient(ParameterClass& settings);
  MessageList CheckNonContacted();
  MessageList ReadProbes(ParameterClass& settings);
  MessageList ReadCurveSteps(ParameterClass& settings);
  // Records the solver's last solution as the one point of the operating-point record.
  MessageList RecordOperatingPoint();
  // The solver's monochromatic light: off, or on at a wavelength (nm) with an intensity,
  // added to the kept bias light when biased.
  void SetMonochromaticLight(bool on, double wavelength, double intensity, bool biased);
};

// "solution type '<type>' is not yet available: its solution procedure is not part of this build"
std::string SolutionProcedureMissingText(const std::string& type);
