#pragma once
// The core's single-simulation engine, which hvcore hands to the run object: it owns the
// electro-optical solver and the two terminal records, reads the solution type and its
// settings, and runs one simulation point by dispatching on the solution type. Solution
// types whose procedure is not part of this build end with an error that says so.
#include <cstdint>
#include <initializer_list>
#include <utility>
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
  double Jsc = 0.0;                        // A/cm2, positive: the last short circuit found
  bool FallbackUsed = false;               // FindJterm left its own iteration
  int32_t FallbackSolveVerbosity = 0;      // of the solves inside the fallback search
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
  MessageList RunDarkJVCurve(ResultSet& results, int verbosity);
  MessageList RunLightJVCurve(ResultSet& results, int verbosity);
  MessageList RunQECurve(ResultSet& results, int verbosity);
  MessageList RunRsCurve(ResultSet& results, int verbosity);
  MessageList RunRsMPP(ResultSet& results, int verbosity);
  MessageList RunSunsVocCurve(ResultSet& results, int verbosity);
  MessageList RunTcLightJV(ResultSet& results, int verbosity);
  // The open-circuit voltage (V), short-circuit current density (A/cm2, positive) and
  // maximum power density (W/cm2) of the device for the temperature coefficients, open and
  // short circuit solved there and the maximum from the recorded points near it. The searches
  // stop within their tolerances (Voc within 1e-4 Jgen, Jsc predicted from points above short
  // circuit, the maximum power point within 0.1 mV): errors of parts in 1e6 to 1e5 of changes
  // of parts in 1e4 to 1e3 per kelvin, which vary with the searches' paths.
  MessageList SolveCoefficientPoints(int verbosity, double& Voc, double& Jsc, double& Pmpp);
  // The pseudo maximum power point of the "pMPP" operating point: the illumination level
  // whose open circuit gives the largest pseudo power.
  MessageList FindPseudoMPP(ResultSet& results, int verbosity);
  // The thermal voltage (V) of the JV record and of its two-diode model.
  void SetRecordThermalVoltage(double Vt);
  // Incident power density of the illumination (W/cm2); 0 in the dark, -1 when unknown.
  double IncidentPower() const;

  // The terminal searches. Each leaves the electro-optical solver at its last solve.
  // FindJterm: the internal voltage where Jterm reaches the target (A/cm2), from the start
  // V0; the JV record keeps the points solved on the way.
  MessageList FindJterm(int verbosity, double target, double V0);
  // FindVterm: the internal voltage where Vterm reaches the target (V); the operating-point
  // record holds the last point.
  MessageList FindVterm(int verbosity, double target);
  // Short circuit: sets Jsc; open circuit from the start voltage x; maximum power point with
  // its scalars into the results.
  MessageList FindJsc(int verbosity);
  // The short-circuit current density (A/cm2, positive) solved there: one solve at the internal
  // voltage Jsc Rseries of the last Jsc; its small miss of Vterm = 0 is taken back along the
  // slope to the stored point nearest to it in terminal voltage.
  MessageList SolveShortCircuit(int verbosity, double& JscSolved);
  MessageList FindVoc(int verbosity, double x);
  MessageList FindMPP(int verbosity, ResultSet& results);
  MessageList RunJscPoint(int verbosity, ResultSet& results);
  MessageList RunOCPoint(int verbosity, ResultSet& results, double x);
  // One solve at the internal voltage x, recorded in both records; its terminal values.
  MessageList SolveAtVintern(double x, double& Jterm, double& Vterm);

  // The solution type "transient": a start state by an operating point, then time steps of
  // the one-dimensional detailed model to TransientTimeSpan while the suns and the terminal
  // condition follow their curves; time curves, snapshots and the final state's results.
  MessageList RunTransient(ResultSet& results, int verbosity);
  // Every entry of the snapshot's Scalars, PLA and CLA tables becomes one time point (s) of
  // the entry of the same name in the run's tables.
  MessageList StoreSnapshotScalars(ResultSet& results, const ResultSet& snapshot, double time);

 protected:
  // Applies V as the internal voltage and solves the electrics alone. The one place every
  // search solves; tests put a closed-form device behind it where the real one would hide
  // the fault under test.
  virtual MessageList SolveElectricalPoint(double V, int32_t verbosity);
  // The short-circuit search's prediction with its step limit: the next internal voltage V,
  // the Jsc estimate and whether the step was limited. Tests script the flag through it: at
  // resolutions 1 and above the real predictions of a search that keeps falling are limited
  // at nearly every step, which hides the iteration limit.
  virtual MessageList PredictShortCircuitStep(double& V, double& estimate, bool& limited);
  // The largest admissible time step (s) the detailed model found at its last advance; the
  // seam through which tests hand the transient a value the real model would not give.
  virtual double TransientTimeConstant();

 private:
  MessageList ReadSolutionType(ParameterClass& settings);
  MessageList ReadTransient(ParameterClass& settings);
  // The skin solver's point: the bulk-side split and the net current through the skin.
  void ReadSkinPoint(ParameterClass& settings);
  MessageList CheckNonContacted();
  MessageList ReadProbes(ParameterClass& settings);
  MessageList ReadCurveSteps(ParameterClass& settings);
  // The solver's last solution into a record: appended, added (replacing a point at the same
  // internal voltage) or as the record's only point. The probe values are refreshed first.
  enum class RecordMode { Append, Add, Reset, ResetOnly };
  MessageList RecordSolvedPoint(CellJVClass& record, RecordMode mode, double& Vterm, double& Jterm);
  MessageList RecordOperatingPoint();
  MessageList SolveSearchPoint(int32_t verbosity, double V, double& Vterm, double& Jterm);
  MessageList RunIonPreBias(ResultSet& results, int verbosity);
  MessageList RunDirectPoint(int verbosity);
  void WriteResistanceFromLosses(ResultSet& results);

  // Parts of the curve procedures.
  // The solver's monochromatic light: off, or on at a wavelength (nm) with an intensity,
  // added to the kept bias light when biased.
  void SetMonochromaticLight(bool on, double wavelength, double intensity, bool biased);
  // The solved point into the operating-point record, and the current it delivers: the
  // terminal current, or for a semiconductor skin the part of its generation it collects.
  MessageList QEPointCurrent(double& J);
  // The suns of the solver, with its generation marked stale.
  void SetSuns(double S);
  // One electrical solve of a curve at the internal voltage V, added to the JV record; a
  // point the solver only judged poor is an error.
  MessageList SolveCurvePoint(double V, int verbosity, double& Vterm, double& Jterm);
  // The common start of both JV curves: the user list checked, the optics solved, Jgen kept.
  MessageList StartJVCurve(int verbosity);
  // A point at each user terminal voltage, added to the JV record; unit of the step line.
  MessageList StepUserVoltages(int verbosity, const char* unit);
  MessageList LightCurveOverUserSteps(ResultSet& results, int verbosity, double& Voc);
  MessageList AutomaticLightCurve(ResultSet& results, int verbosity, double& Voc);
  // A scalar already stored; a missing one is an internal error naming it.
  MessageList StoredScalar(const ResultSet& results, const std::string& name, double& value) const;
  MessageList StoredScalars(const ResultSet& results,
                            std::initializer_list<std::pair<std::string, double*>> wanted) const;
  // The pseudo record of the suns-Voc curve: a copy of the JV record without areas, circuit
  // elements or second diode.
  CellJVClass MakePseudoRecord() const;
  MessageList WritePseudoFigures(ResultSet& results, int verbosity, double P, double J1, double pVoc, double V,
                                 double J, const std::string& what);
  // The contacted, illuminated start of both series-resistance solutions.
  MessageList StartRsSolution(const std::string& name, int verbosity);
  MessageList FindOpenCircuitAndMPP(ResultSet& results, int verbosity, double& Voi, double& Vmi, double& RsLossMPP);
  // Jsc of the series-resistance methods: the short-circuit search, then a solve at short
  // circuit, whose current replaces the search's prediction (and its scalars).
  MessageList RunSolvedJscPoint(int verbosity, ResultSet& results);
  // The voltage (the member given) at exactly the target terminal current: FindJterm from the
  // internal voltage V0, then secant solves on the record's two points nearest the target.
  MessageList SolveVoltageAtCurrent(double target, double V0, double CellJVPoint::*voltage, double& V);
  // P / J^2 + Rseries of the last solve: the resistive power loss of the domain over the
  // square of its current density, plus the external series resistance (Ohm cm2).
  double ResistanceFromLosses() const;
  double LastTermVoltage() const;
  struct TransientRun;
  MessageList TransientStep(TransientRun& run, ResultSet& results, int verbosity, bool& stop);
  MessageList SolveTransientTerminal(TransientRun& run, double P, double N, int verbosity);
  MessageList RefineTransientStart(ResultSet& snapshot);
  MessageList SolveTransientVoltage(TransientRun& run, double target, double P, bool first, int verbosity);
  MessageList RecordTransientState(TransientRun& run, ResultSet& results, double T);
  MessageList StoreTransientSnapshot(TransientRun& run, ResultSet& results, double T);
  MessageList WriteTransientResults(TransientRun& run, ResultSet& results);
};

// "solution type '<type>' is not yet available: its solution procedure is not part of this build"
std::string SolutionProcedureMissingText(const std::string& type);

// Snapshot times (s) as the transient visits them: the positive ones, ascending, each once,
// and a time dropped when its snapshot name equals the one before it.
std::vector<double> NormalisedSnapshotTimes(const std::vector<double>& times);

// The terminal current density (A/cm2) of one solve at the internal voltage x (V) on the
// engine given as context, for the equation solver; 0 when the solve failed, whose error is
// then in messages.
double JtermOfVinternCallback(double x, void* context, MessageList& messages);

// The skin solver's line of a skin: "Rsheet = <Ohm>, J0skin = <fA/cm2>, J0skin_over_ni2 =
// <Acm4>", then the contact resistivity (mOhm cm2) when it is positive and the collection
// efficiency (%) when it is below 1.
std::string SkinResultLine(const SkinModelRecord& skin);
