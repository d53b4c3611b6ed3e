#pragma once
// The run object of hvcore: it reads and checks the settings, creates the results file with
// the run description, then runs one simulation point, a sweep or an optimisation on the
// engine and writes the results. The program entry builds one and calls Setup, then Run.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/PetscRuntime.h"
#include "driver/ResultsFileWriter.h"
#include "driver/hvSingleSimBaseClass.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/MessageList.h"
#include "results/ResultSet.h"

class hvSettingsClass;
class NLSQBaseClass;

// One goal of an optimisation: what it compares, in which units, and the points handed to
// the fitter. The units and factors are fixed by the first evaluation.
struct OptimGoalRecord {
  double XFactor = 1.0;  // simulated X unit -> goal X unit
  double YFactor = 1.0;  // simulated Y unit -> goal Y unit
  bool UnitsResolved = false;
  bool IsMapGoal = false;  // goals on maps are not offered
  std::string Type;
  std::string XResultName;
  std::string YResultName;
  std::string XUnit;
  std::string YUnit;
  std::vector<double> X, Y;          // the fitted points (inside the curve range)
  std::vector<double> XGoal, YGoal;  // the whole goal curve
  int32_t SweepIndexA = 0;
  int32_t SweepIndexB = 0;
};

// The fitter's model callbacks; the context is the SimulationClass.
MessageList OptimMultiGoalCallback(std::vector<double> parameters, std::vector<std::vector<double>>& X,
                                   std::vector<std::vector<double>>& Y, void* context);
MessageList OptimSingleGoalCallback(std::vector<double> parameters, std::vector<double> x,
                                    std::vector<double>& y, void* context);

class SimulationClass {
 public:
  // Results of the point being run; the engine's result sink.
  ResultSet currentResults;
  // One result set per sweep point: NSweepB rows of NSweepA sets.
  SweepPointGrid SweepPoints;
  // The values of Sweep.GroupA(1).Values in the unit they were given in, when they are real
  // numbers, and that unit.
  std::vector<double> groupAValues;
  std::string groupAUnit;
  bool SavePerPoint = true;  // a sweep writes its results after every point
  bool IsSweep = false;
  bool IsOptim = false;
  bool JacobianOnly = false;
  bool saveMaps = false;
  bool saveSpatial = false;
  bool automaticMaps = false;     // the engine decides saveMaps from the mesh size
  bool automaticSpatial = false;  // the engine decides saveSpatial from the mesh size
  int32_t SweepIndexA = 0;
  int32_t SweepIndexB = 0;
  int32_t NSweepA = 1;
  int32_t NSweepB = 1;
  int32_t RunMode = 2;  // 0 optimisation, 1 sweep, 2 single point; set by Run
  int32_t MaxIterations = 0;
  std::filesystem::path resultsFilePath;
  HDF5FileClass resultsFile;
  std::vector<OptimGoalRecord> OptimGoals;
  int32_t NGoals = 0;
  int32_t NVars = 0;
  // The result name of the last non-curve goal evaluated outside a sweep.
  std::string OptimumName;
  // Makes the TAO fitter of an optimisation that fits more than the Jacobian; the program
  // entry sets it from its PETSc.
  TaoFitterMaker makeTaoFitter = nullptr;

  SimulationClass() = default;
  SimulationClass(const SimulationClass&) = delete;
  SimulationClass& operator=(const SimulationClass&) = delete;
  // Leaves the thread's settings registry without a store target that is about to go.
  ~SimulationClass();

  // Reads the command line and the settings file into the settings object, creates the
  // results file (replacing one of that name), evaluates the settings while copying every
  // input file into it, decides sweep, optimisation and saving, and writes "/settings", the
  // root attributes and the sweep and optimisation descriptions. The file is closed on
  // success; after an error it keeps what was written, and an evaluation that failed (a
  // refused input file, a wrong value) still leaves the run's description in it.
  MessageList Setup(hvSingleSimBaseClass& engine, hvSettingsClass& settings, int argumentCount,
                    const char* const* arguments);
  // Logs the start, runs the optimisation, the sweep or the single point and writes the
  // results; logs "all finished" only when nothing failed.
  MessageList Run();
  // Simulates every point of the sweep grid in order, group A fastest, keeping each point's
  // results in SweepPoints. Outside an optimisation a failing point is printed and skipped;
  // a sweep in which no point succeeded is an error.
  MessageList RunSweep();
  // Fits or optimises the Optim variables against the Optim goals, evaluates the model once
  // more at the best values and writes the results with the optimisation tables.
  MessageList RunOptimisation();
  // One model evaluation: the variables (in their Guess units) go into the settings, the
  // point or the sweep is simulated, and each goal's X and Y are taken from the results in
  // the goal's units.
  MessageList EvaluateOptimPoint(std::vector<double> variables, std::vector<std::vector<double>>& X,
                                 std::vector<std::vector<double>>& Y);
  // Checks a goal's result path ("/Curves/..." or "/Scalars/...") against the results of the
  // last simulated point; name receives its last part.
  MessageList ResolveGoalResult(const std::string& group, const std::string& path, std::string& name,
                                bool& isMap);
  // The results stage of the results file for the current state of the run.
  MessageList WriteResults();

 private:
  // Simulates the current point. When its results stage follows (stageFollows), the solvers'
  // last writes leave the results file open for the stage; a failed point closes it again.
  MessageList SimulatePoint(int32_t mode, bool stageFollows);

  hvSingleSimBaseClass* engine_ = nullptr;
  hvSettingsClass* settings_ = nullptr;

  // After a failed evaluation: "/settings" with every line the run was given (which of them a
  // setting takes is decided only by a whole evaluation), the root attributes with the sweep
  // and optimisation flags as the lines set them, then the file is closed. A file the system
  // no longer lets us write keeps what it has; its error is reported already.
  MessageList DescribeUnevaluatedRun(hvSettingsClass& settings);
  MessageList ReadSweepCounts(ParameterClass& sweep);
  MessageList ReadGoals(ParameterClass& optim, NLSQBaseClass& fitter, std::string& mode);
  MessageList GoalValues(OptimGoalRecord& goal, std::vector<double>& X, std::vector<double>& Y,
                         std::string& xUnit, std::string& yUnit);
  // Prints a sweep point's warnings (outside an optimisation) and drops them from the list.
  void FlushPointWarnings(MessageList& messages) const;
};
