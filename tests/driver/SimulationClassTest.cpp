/*
 * Drives SimulationClass through set-up and run and checks what it leaves behind: its own fields,
 * the static state of SettingsRegistry, the console lines and the HDF5 results file. The fixture
 * turns lists of "name=value" lines into an argv, hands them to Setup with an engine, which is a
 * fake in nearly all tests, and captures stdout around Run. Setup has to come before Run, and many
 * tests set up the same objects several times to show that nothing carries over. Failures,
 * warnings and traced settings are injected through the fake engine's fields before the run.
 * Results are judged by reopening the file from its path, so the run object must have closed it by
 * then.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "CaptureStdout.h"
#include "FakeEngine.h"
#include "FreshSettings.h"
#include "driver/SimulationClass.h"
#include "driver/hvCoreClass.h"
#include "settings/SettingsRegistry.h"
#include "support/ResultsFileReader.h"
#include "support/SettingsFileStatements.h"
#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"

namespace {

using Lines = std::vector<std::string>;
using Shape = std::vector<hsize_t>;

// Gives an empty string when there is no error, so it can be streamed into a failure message
// without calling front() on an empty list.
std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

// Keeps only text that a newline ends: "a\nb" gives {"a"}, and "a\n\n" gives {"a", ""}. The line
// counts checked below therefore rest on each console line being terminated.
Lines SplitLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The one-dimensional cell of the first example, which evaluates without error.
const std::string kCellFile = std::string(HV_EXAMPLES) + "/cell-1D.txt";

// The same cell swept over its thickness: 120, 150 and 180 um.
const std::string kSweepFile = std::string(HV_EXAMPLES) + "/sweep-cell-1D-thickness.txt";

// An optimisation of the bulk doping, to which a test adds its goals.
const Lines kOptimVariable = {"Optim.Enable=1", "Optim.Variable(1).Parameter='Bulk.BackgroundDoping.NA'",
                              "Optim.Variable(1).Guess=1e16 cm-3", "Optim.Variable(1).LowerBound=1e15 cm-3",
                              "Optim.Variable(1).UpperBound=1e17 cm-3"};

// Takes the first list by value, so a shared constant such as kOptimVariable is extended in a copy
// and stays as it is for the next test.
Lines Joined(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The program's arguments: a settings file, the results file and further lines.
std::vector<std::string> CellArguments(const std::filesystem::path& resultsPath, const Lines& extra = {},
                                       const std::string& settingsFile = kCellFile) {
  // The extra lines follow the settings file, and a value given there replaces the file's own: a
  // doping line of 3e15 wins over the cell's 1.5e16. The order is also the one in which the
  // results file lists the lines.
  Lines arguments = {"hvcore", "settingsfile=" + settingsFile, "resultsfile=" + resultsPath.string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// A run object set up from command-line lines with its results file in a fresh folder.
class RunObject : public FreshSettings {
 protected:
  // Can be called repeatedly in one test. It reads resultsPath at each call, so a test that wants
  // another path must assign it first.
  MessageList Setup(const Lines& extra = {}, const std::string& settingsFile = kCellFile) {
    arguments = CellArguments(resultsPath, extra, settingsFile);
    // The pointers refer to strings of `arguments`, which was just reassigned, so the old ones
    // have to go before new ones are taken.
    argv.clear();
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // Wired at each call because a test may have replaced `engine` with a new FakeEngine, which
    // loses the pointer. Through it the fake can see the run object's current mode.
    engine.runMode = &run.RunMode;
    return run.Setup(engine, settings, static_cast<int>(argv.size()), argv.data());
  }

  // Runs the set-up run and returns its messages; the console lines go to `console`.
  MessageList SetupSweep(const Lines& extra = {}) { return Setup(extra, kSweepFile); }

  // The messages leave through the lambda's assignment, since CaptureStdout itself returns the
  // printed text. `console` is replaced, so it holds the lines of the latest run alone.
  MessageList Run() {
    MessageList messages;
    console = SplitLines(CaptureStdout([&] { messages = run.Run(); }));
    return messages;
  }

  // Members are initialised in this order and destroyed in reverse: resultsPath is built from the
  // folder, and the run object, with its file, is gone before the folder is.
  TempFolder folder;
  std::filesystem::path resultsPath = folder / "results.h5";
  std::vector<std::string> arguments;
  // Borrowed pointers into `arguments`, valid only as long as that vector is left alone.
  std::vector<const char*> argv;
  hvSettingsClass settings;
  SimulationClass run;
  FakeEngine engine;
  Lines console;
};

// Used with regex_match, so the whole line must fit; of the number after TIMESTAMP only its being
// digits is checked.
const std::regex kStarted("simulation started at TIMESTAMP[0-9]+");
const std::regex kFinished("all finished at TIMESTAMP[0-9]+");

}  // namespace

// With neither a sweep nor a save line, maps start as on and spatial results as off, but both stay
// marked automatic, so these are starting values that the engine may still change.
TEST_F(RunObject, SetupOfASinglePointLeavesSavingToTheEngineAndClosesTheFile) {
  const MessageList setup = Setup();
  ASSERT_FALSE(setup.hasError) << FirstError(setup);
  EXPECT_FALSE(run.IsSweep);
  EXPECT_FALSE(run.IsOptim);
  EXPECT_TRUE(run.saveMaps);
  EXPECT_TRUE(run.automaticMaps);
  EXPECT_FALSE(run.saveSpatial);
  EXPECT_TRUE(run.automaticSpatial);
  EXPECT_TRUE(run.SavePerPoint);
  EXPECT_EQ(run.NSweepA, 1);
  EXPECT_EQ(run.NSweepB, 1);
  EXPECT_EQ(run.resultsFilePath, resultsPath);
  EXPECT_FALSE(run.resultsFile.isOpen);

  // The main result set carries its own copy of the saving flags and points at the run's file
  // object, so both places must agree after set-up.
  const ResultSet& results = run.currentResults;
  EXPECT_EQ(results.resultsFile, &run.resultsFile);
  EXPECT_TRUE(results.saveMaps && results.saveMapsAutomatic);
  EXPECT_TRUE(!results.saveSpatial && results.saveSpatialAutomatic);
  EXPECT_EQ(results.pointCount, 1);

  EXPECT_FALSE(engine.trackChanges) << "every point must read all of the engine's settings";
  // Storing stays switched on and aimed at the run's file object although the file itself is
  // closed at this point.
  EXPECT_TRUE(SettingsRegistry::storeInputs);
  EXPECT_EQ(SettingsRegistry::resultsFile, &run.resultsFile);

  ResultsFileReader read(resultsPath);
  ASSERT_TRUE(read.opened);
  // The last two values are the sweep flag and the optimisation flag, both 0 here.
  EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 0, 0}));
  EXPECT_FALSE(read.Has("/Sweep"));
  EXPECT_FALSE(read.Has("/Optim"));
}

// A line fixes the value of its own kind and clears that kind's automatic flag alone. With
// SaveMaps=0, spatial results are still off but automatic.
TEST_F(RunObject, SaveLinesDecideSavingAndNoLongerLeaveItToTheEngine) {
  const struct {
    Lines lines;
    bool maps, automaticMaps, spatial, automaticSpatial;
  } cases[] = {
      {{"SaveMaps=0"}, false, false, false, true},
      {{"SaveSpatial=1"}, true, true, true, false},
      {{"SaveMaps=1", "SaveSpatial=0"}, true, false, false, false},
  };
  // All rows use the same run object, so a flag that survived a set-up would show: row two expects
  // maps to be on and automatic again after row one had switched both off.
  for (const auto& row : cases) {
    ASSERT_FALSE(Setup(row.lines).hasError) << row.lines.front();
    EXPECT_EQ(run.saveMaps, row.maps) << row.lines.front();
    EXPECT_EQ(run.automaticMaps, row.automaticMaps) << row.lines.front();
    EXPECT_EQ(run.saveSpatial, row.spatial) << row.lines.front();
    EXPECT_EQ(run.automaticSpatial, row.automaticSpatial) << row.lines.front();
    EXPECT_EQ(run.currentResults.saveMaps, row.maps) << row.lines.front();
    EXPECT_EQ(run.currentResults.saveSpatialAutomatic, row.automaticSpatial) << row.lines.front();
  }
  ASSERT_FALSE(Setup({"SaveMaps=0", "SaveSpatial=0"}).hasError);
  EXPECT_FALSE(run.SavePerPoint) << "nothing is saved per point, so a sweep writes once at the end";
}

// Plants by hand what an earlier sweep could leave: a scalar, the results flag, a counter of 4 and
// a grid. Set-up must drop all of it but the counter.
TEST_F(RunObject, SetupStartsFromAnEmptyMainSet) {
  SetScalarResult(run.currentResults.Scalars.Scalar("Voc"), 0.7, "V", "Main", "open-circuit voltage");
  run.currentResults.hasResults = true;
  run.currentResults.datasetCounter = 4;
  // The outer index is group B and the inner one group A, so this is one row of two points.
  run.SweepPoints.assign(1, std::vector<ResultSet>(2));
  ASSERT_FALSE(Setup().hasError);
  EXPECT_TRUE(run.currentResults.Scalars.empty());
  EXPECT_FALSE(run.currentResults.hasResults);
  EXPECT_EQ(run.currentResults.datasetCounter, 4) << "the dataset counter runs on over the run";
  EXPECT_TRUE(run.SweepPoints.empty());
}

// The settings objects serve one run after another: a run whose command line fails (read
// before the catalogue is declared) and the next run see none of an earlier run's lines or
// values, and each evaluation takes its own lines.
TEST_F(RunObject, ARunAfterAnotherAndAfterAFailedCommandLineSeesOnlyItsOwnSettings) {
  // Looks the node up afresh at each call, so the check does not depend on a node surviving the
  // next set-up.
  const auto doping = [&] { return settings.genericTree.FindNode("Bulk.BackgroundDoping.NA")->doubleValue; };
  ASSERT_FALSE(Setup({"Bulk.BackgroundDoping.NA=3e15 cm-3"}).hasError);
  EXPECT_DOUBLE_EQ(doping(), 3e15);

  // Goes round the fixture's helper, which would add a settings file and a results file. With
  // neither, the set-up fails, and its 7e15 must not turn up in the run after it.
  const char* alone[] = {"hvcore", "Bulk.BackgroundDoping.NA=7e15 cm-3"};
  const MessageList refused = run.Setup(engine, settings, 2, alone);
  EXPECT_EQ(FirstError(refused), "if no settingsfile is defined, the setting 'resultsfile' must be given");

  // Without a doping line the cell file's 1.5e16 must be back; 3e15 or 7e15 would be a leftover of
  // the two calls before.
  ASSERT_FALSE(Setup().hasError);
  EXPECT_DOUBLE_EQ(doping(), 1.5e16);
  // The value alone could hide a leftover line that a later line overrides, so the lines
  // themselves are searched too.
  for (const std::string& line : settings.GetSettingsLines()) {
    EXPECT_EQ(line.find("3e15"), std::string::npos) << line;
    EXPECT_EQ(line.find("7e15"), std::string::npos) << line;
  }
  ASSERT_FALSE(Setup({"Bulk.BackgroundDoping.NA=5e15 cm-3"}).hasError);
  EXPECT_DOUBLE_EQ(doping(), 5e15);
}

// An evaluation that fails leaves a closed file that still describes the run: every line it
// was given, in order (which lines a setting takes is not decided yet), and the sweep and
// optimisation flags as the lines set them, the last line of a name winning.
TEST_F(RunObject, SetupStopsAtTheFirstErrorAndTheFileStillDescribesTheRun) {
  // Just above the range of 1 to 3: the line reads well as a statement and fails only when its
  // value is evaluated.
  const std::string outOfBounds = "Domain.Dimensions=4";
  const struct {
    std::string settingsFile;
    Lines extra;
    // The flags expected in the file. In the third case Sweep.Enable=false comes after the sweep
    // file's own lines and wins, so 0 is expected although the file describes a sweep.
    int32_t isSweep, isOptim;
  } cases[] = {
      {kCellFile, {outOfBounds}, 0, 0},
      {kSweepFile, {outOfBounds}, 1, 0},
      {kSweepFile, {"Sweep.Enable=false", outOfBounds}, 0, 0},
      {kCellFile, Joined(kOptimVariable, {outOfBounds}), 0, 1},
  };
  for (const auto& c : cases) {
    const std::string what = c.settingsFile + " " + testing::PrintToString(c.extra);
    const MessageList messages = Setup(c.extra, c.settingsFile);
    EXPECT_EQ(messages.errors, Lines{"value of 'Domain.Dimensions' out of bounds (1 to 3 )"}) << what;
    EXPECT_FALSE(run.resultsFile.isOpen) << what;
    ResultsFileReader read(resultsPath);
    ASSERT_TRUE(read.opened) << what;
    EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", c.isSweep, c.isOptim})) << what;
    // Builds the expected text in the order of CellArguments: the file's statements, then the two
    // path arguments, then the extra lines. A change of order there has to be followed here.
    Lines given = SettingsFileStatements(c.settingsFile);
    given.push_back("settingsfile = " + c.settingsFile + ";");
    given.push_back("resultsfile = " + resultsPath.string() + ";");
    for (const std::string& line : c.extra) given.push_back(ArgumentStatement(line));
    EXPECT_EQ(read.Texts("/settings"), given) << what;
  }
}

// HDF5 does not create missing parent folders, so a path inside an absent folder makes the file
// creation fail.
TEST_F(RunObject, ResultsFileThatCannotBeCreatedIsReportedAsSuch) {
  resultsPath = folder / "no such folder" / "results.h5";
  EXPECT_EQ(FirstError(Setup()), "problem creating h5 file '" + resultsPath.string() + "'");
  EXPECT_FALSE(SettingsRegistry::storeInputs) << "no input is stored into a file that does not exist";
}

// Follows one point from set-up to file. The automatic flags are settled during the run, so
// spatial results end up saved although set-up left them off.
TEST_F(RunObject, ASinglePointRunsTheEngineOnTheGenericTreeAndWritesItsResults) {
  ASSERT_FALSE(Setup().hasError);
  const MessageList messages = Run();
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_EQ(engine.initCalls, 1);
  EXPECT_EQ(engine.runCalls, 1);
  // A single point runs with mode 2 and verbosity 2, where a sweep uses 1 for both.
  EXPECT_EQ(engine.runModeSeen, 2);
  EXPECT_EQ(engine.verbositySeen, 2);
  EXPECT_TRUE(engine.initialised);
  EXPECT_FALSE(engine.HaveSettingsChanged(settings.genericTree));
  ASSERT_EQ(console.size(), 2u);
  EXPECT_TRUE(std::regex_match(console[0], kStarted)) << console[0];
  EXPECT_TRUE(std::regex_match(console[1], kFinished)) << console[1];

  ResultsFileReader read(resultsPath);
  // The fake engine returns fixed results, so they are compared exactly and not within a
  // tolerance.
  EXPECT_EQ(read.Values("/Scalars/Voc"), std::vector<double>{0.7123});
  EXPECT_EQ(read.Values("/Curves/JV/Vterm"), (std::vector<double>{0.0, 0.4, 0.7}));
  // Rows come first: the map is stored as ny by nx, with x varying fastest.
  EXPECT_EQ(read.Shape("/Maps/Jgen"), (Shape{FakeMesh::ny, FakeMesh::nx}));
  EXPECT_EQ(read.Int("/", "isMaps"), 1);
  EXPECT_EQ(read.Int("/", "isSpatial"), 1) << "a small mesh saves spatial results automatically";
  EXPECT_EQ(read.Values("/Spatial/n").size(), static_cast<size_t>(FakeMesh::profileLength));
  EXPECT_FALSE(run.resultsFile.isOpen);
}

// The error and the warning come back in the returned messages. In a sweep, by contrast, a failing
// point is printed and the run goes on.
TEST_F(RunObject, AFailingPointEndsTheRunWithoutResultsOrFinishLine) {
  ASSERT_FALSE(Setup().hasError);
  engine.fail = true;
  engine.pointWarnings = {"mesh is coarse"};
  const MessageList messages = Run();
  EXPECT_EQ(messages.errors, Lines{"fake engine: the solver did not converge"});
  EXPECT_EQ(messages.warnings, Lines{"mesh is coarse"});
  ASSERT_EQ(console.size(), 1u) << "the run prints nothing of its messages itself";
  EXPECT_TRUE(std::regex_match(console[0], kStarted));
  ResultsFileReader read(resultsPath);
  EXPECT_FALSE(read.Has("/Scalars"));
  EXPECT_FALSE(read.HasAttribute("/", "isCurves"));
}

// The run object initialises the core engine from the generic tree: a curve without the
// electrical solution is refused by the engine's settings read, before any device or solver
// is built (this program starts no PETSc; the engine's solves have tests of their own).
TEST_F(RunObject, TheCoreEngineRefusesACurveWithoutTheElectricalSolutionBeforeBuildingAnything) {
  // Set up by hand because the fixture's Setup always passes the fake engine. The core engine must
  // live until Run() returns, as the run object goes on using it.
  hvCoreClass core;
  arguments = CellArguments(resultsPath, {"Solver.Electrical.Enable=0"});
  // No clear is needed first: argv is empty in a new fixture and Setup of the fixture was not
  // called.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  ASSERT_FALSE(run.Setup(core, settings, static_cast<int>(argv.size()), argv.data()).hasError);
  const MessageList messages = Run();
  EXPECT_EQ(messages.errors, Lines{"the solution type 'light JV-curve' needs the electrical solution; set "
                                   "Solver.Electrical.Enable = 1"});
  EXPECT_FALSE(core.trackChanges);
  EXPECT_EQ(console.size(), 1u);
  EXPECT_FALSE(core.Solver.initialised);
}

// groupAValues stay in the unit of the settings line, here um, while the tree that the engine
// reads holds cm: 120 here is 0.012 there.
TEST_F(RunObject, SetupOfASweepCountsItsPointsAndKeepsGroupAValuesInTheirUnit) {
  const MessageList setup = SetupSweep();
  ASSERT_FALSE(setup.hasError) << FirstError(setup);
  EXPECT_TRUE(run.IsSweep);
  EXPECT_FALSE(run.IsOptim);
  EXPECT_EQ(run.NSweepA, 3);
  EXPECT_EQ(run.NSweepB, 1);
  EXPECT_EQ(run.groupAValues, (std::vector<double>{120, 150, 180}));
  EXPECT_EQ(run.groupAUnit, "um");
  EXPECT_EQ(run.currentResults.pointCount, 3);
  ResultsFileReader read(resultsPath);
  EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 1, 0}));
  EXPECT_EQ(read.Int("/Sweep", "NSweepA"), 3);
}

// In a sweep both kinds are off unless a line turns them on, and the engine is never left to
// decide. SavePerPoint is true exactly in the rows where maps or spatial results are on.
TEST_F(RunObject, ASweepSavesMapsAndSpatialResultsOnlyWhenALineAsksForThem) {
  const struct {
    Lines lines;
    bool maps, spatial, perPoint;
  } cases[] = {
      {{}, false, false, false},
      {{"SaveMaps=1"}, true, false, true},
      {{"SaveSpatial=1"}, false, true, true},
      {{"SaveMaps=0", "SaveSpatial=0"}, false, false, false},
  };
  for (const auto& row : cases) {
    // The first row has no lines, and front() on an empty list is undefined, so it gets a label of
    // its own.
    const std::string label = row.lines.empty() ? "no lines" : row.lines.front();
    ASSERT_FALSE(SetupSweep(row.lines).hasError) << label;
    EXPECT_EQ(run.saveMaps, row.maps) << label;
    EXPECT_EQ(run.saveSpatial, row.spatial) << label;
    EXPECT_FALSE(run.automaticMaps || run.automaticSpatial) << label;
    EXPECT_FALSE(run.currentResults.saveMapsAutomatic || run.currentResults.saveSpatialAutomatic) << label;
    EXPECT_EQ(run.SavePerPoint, row.perPoint) << label;
  }
}

// The point count is the product of the groups: 3 x 2 = 6 with NGroups=2. The second set-up gives
// the same group B lines without NGroups, so the count falls back to 3 x 1.
TEST_F(RunObject, GroupBCountsOnlyWithTwoGroups) {
  const Lines groupB = {"Sweep.GroupB(1).Parameter='Bulk.BackgroundDoping.NA'",
                        "Sweep.GroupB(1).Values=[1e15, 1e16] cm-3"};
  ASSERT_FALSE(SetupSweep(Joined(groupB, {"Sweep.NGroups=2"})).hasError);
  EXPECT_EQ(run.NSweepB, 2);
  EXPECT_EQ(run.currentResults.pointCount, 6);
  ASSERT_FALSE(SetupSweep(groupB).hasError);
  EXPECT_EQ(run.NSweepB, 1) << "with one group, group B is ignored";
  EXPECT_EQ(run.currentResults.pointCount, 3);
  ASSERT_FALSE(Setup().hasError);
  EXPECT_EQ(run.currentResults.pointCount, 1) << "without a sweep a run has one point";
}

TEST_F(RunObject, AnOptimisationWithoutSweepAcceptsAMinimumGoal) {
  const MessageList setup =
      Setup(Joined(kOptimVariable, {"Optim.Goal(1).Type='min'", "Optim.Goal(1).ResultName='Voc'",
                                    "Optim.MaxIterations=40", "Optim.JacobianOnly=1"}));
  ASSERT_FALSE(setup.hasError) << FirstError(setup);
  EXPECT_TRUE(run.IsOptim);
  EXPECT_FALSE(run.IsSweep);
  EXPECT_EQ(run.MaxIterations, 40);
  EXPECT_TRUE(run.JacobianOnly);
  EXPECT_FALSE(run.automaticMaps || run.automaticSpatial) << "an optimisation decides saving itself";
  {
    // The reader lives in its own scope so that the file is closed before the next set-up creates
    // it again at the same path; HDF5 can refuse to do that while it is open.
    ResultsFileReader read(resultsPath);
    EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 0, 1}));
    EXPECT_EQ(read.Text("/Optim/Goal(1)", "Type"), "min");
    EXPECT_FALSE(read.Has("/Sweep"));
  }

  // Leaves out the two option lines, so 25 iterations and a full optimisation must come back in
  // place of the 40 and the Jacobian alone of the set-up before.
  ASSERT_FALSE(Setup(Joined(kOptimVariable, {"Optim.Goal(1).Type='min'", "Optim.Goal(1).ResultName='Voc'"})).hasError);
  EXPECT_EQ(run.MaxIterations, 25);
  EXPECT_FALSE(run.JacobianOnly);
}

// The word 'sweep' is replaced by the swept parameter before the goal is stored, so the file names
// Domain.Wz, while YResultName is stored as given.
TEST_F(RunObject, ACurveGoalOverTheSweepTakesTheSweptParameterAsItsX) {
  const MessageList setup = SetupSweep(Joined(
      kOptimVariable, {"Optim.Goal(1).Type='curve'", "Optim.Goal(1).XResultName='sweep'",
                       "Optim.Goal(1).YResultName='Voc'", "Optim.Goal(1).Curve.Type='XY'",
                       "Optim.Goal(1).Curve.X=[120, 150, 180]", "Optim.Goal(1).Curve.Y=[0.70, 0.71, 0.72]"}));
  ASSERT_FALSE(setup.hasError) << FirstError(setup);
  ResultsFileReader read(resultsPath);
  EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 1, 1}));
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "XResultName"), "Domain.Wz");
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "YResultName"), "Voc");
}

namespace {

// Two dopings on top of the file's three thicknesses: a grid of six points.
const Lines kGroupB = {"Sweep.NGroups=2", "Sweep.GroupB(1).Parameter='Bulk.BackgroundDoping.NA'",
                       "Sweep.GroupB(1).Values=[1e15, 1e16] cm-3"};
// Captures the point, counted from 1, and the total.
const std::regex kPointFinished("finished sweep point ([0-9]+) of ([0-9]+) at TIMESTAMP[0-9]+");

// Points are numbered through the whole grid and not within a group: the first point of the second
// doping in a 3 by 2 sweep is "4 of 6".
std::string StartLine(int point, int total) {
  return "started simulation of sweep point " + std::to_string(point) + " of " + std::to_string(total) + " ...";
}

// The console lines of a sweep in which every point succeeded and printed nothing else.
void ExpectPointLines(const Lines& console, int total) {
  // Two lines for each point and two for the run itself, so 6 points give 14. The assertion guards
  // the indices below, but when it fails it leaves only this helper and the calling test goes on.
  ASSERT_EQ(console.size(), static_cast<size_t>(2 * total + 2));
  EXPECT_TRUE(std::regex_match(console.front(), kStarted)) << console.front();
  for (int k = 1; k <= total; ++k) {
    EXPECT_EQ(console[static_cast<size_t>(2 * k - 1)], StartLine(k, total));
    std::smatch match;
    // Bound to a name because the smatch keeps iterators into the string it matched.
    const std::string& finished = console[static_cast<size_t>(2 * k)];
    ASSERT_TRUE(std::regex_match(finished, match, kPointFinished)) << finished;
    EXPECT_EQ(match[1].str(), std::to_string(k));
    EXPECT_EQ(match[2].str(), std::to_string(total));
  }
  EXPECT_TRUE(std::regex_match(console.back(), kFinished)) << console.back();
}

}  // namespace

// The fake engine traces one setting at a time, so the whole sweep runs once for the thickness and
// once for the doping.
TEST_F(RunObject, ATwoGroupSweepRunsGroupAFastestAndWritesItsGrid) {
  const struct {
    std::string setting;
    std::vector<double> values;  // in the tree's units, cm and cm-3
  } traces[] = {
      {"Domain.Wz", {0.012, 0.015, 0.018, 0.012, 0.015, 0.018}},
      {"Bulk.BackgroundDoping.NA", {1e15, 1e15, 1e15, 1e16, 1e16, 1e16}},
  };
  for (const auto& trace : traces) {
    // Clears the call counts, prefixes and traces of the pass before; without this the second pass
    // would see 12 initialisations and not 6.
    engine = FakeEngine();
    engine.tracedSetting = trace.setting;
    ASSERT_FALSE(SetupSweep(kGroupB).hasError);
    const MessageList messages = Run();
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_EQ(run.RunMode, 1);
    EXPECT_EQ(engine.verbositySeen, 1);
    EXPECT_EQ(engine.initCalls, 6) << "the object tree is initialised again for every point";
    // The prefix names group A first and counts from 1, so the first index runs fastest.
    EXPECT_EQ(engine.prefixesSeen, (Lines{"Sweep(1,1)/", "Sweep(2,1)/", "Sweep(3,1)/", "Sweep(1,2)/", "Sweep(2,2)/",
                                          "Sweep(3,2)/"}));
    ASSERT_EQ(engine.tracedValues.size(), trace.values.size());
    // The values went through a unit conversion, 120 um to 0.012 cm, so they are compared within a
    // relative 1e-9.
    for (size_t k = 0; k < trace.values.size(); ++k)
      EXPECT_NEAR(engine.tracedValues[k], trace.values[k], 1e-9 * trace.values[k]) << trace.setting << " " << k;
    ExpectPointLines(console, 6);
  }
  ResultsFileReader read(resultsPath);
  // Group B is the slow dimension: 3 values in A and 2 in B are stored as 2 by 3.
  EXPECT_EQ(read.Shape("/Scalars/Voc"), (Shape{2, 3}));
  EXPECT_EQ(read.Values("/Scalars/Voc"), std::vector<double>(6, 0.7123));
  EXPECT_EQ(read.Values("/Sweep/hasResults"), std::vector<double>(6, 1.0));
  EXPECT_EQ(read.Values("/Curves/Sweep(3,1)/JV/Vterm"), (std::vector<double>{0.0, 0.4, 0.7}));
  EXPECT_TRUE(read.Has("/Curves/Sweep(1,2)/JV/Jterm"));
  EXPECT_EQ(read.Int("/", "isMaps"), 0) << "a sweep written at the end holds no maps";
  EXPECT_FALSE(read.Has("/Maps"));
}

// The extra line replaces the file's three thicknesses. Without a group B the grid still has two
// dimensions, 1 by 5.
TEST_F(RunObject, AOneGroupSweepOfFivePointsNumbersThemOneToFive) {
  ASSERT_FALSE(SetupSweep({"Sweep.GroupA(1).Values=[100, 120, 140, 160, 180] um"}).hasError);
  const MessageList messages = Run();
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ExpectPointLines(console, 5);
  EXPECT_EQ(run.SweepPoints.size(), 1u);
  ResultsFileReader read(resultsPath);
  EXPECT_EQ(read.Shape("/Scalars/Voc"), (Shape{1, 5}));
  EXPECT_EQ(read.Shape("/Scalars/Jsc"), (Shape{1, 5}));
}

// Each point initialises the engine anew, so each raises the warning again. If a printed warning
// stayed in the list, the second point would print the first one's too.
TEST_F(RunObject, WarningsOfAPointAreprintedAfterItsStartLineAndOnlyOnce) {
  engine.initWarnings = {"mesh is coarse"};
  ASSERT_FALSE(SetupSweep({"Sweep.GroupA(1).Values=[120, 150] um"}).hasError);
  const MessageList messages = Run();
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_TRUE(messages.warnings.empty()) << "printed warnings leave the list";
  // Three lines for each of the two points and two for the run: 8.
  ASSERT_EQ(console.size(), 8u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(console[static_cast<size_t>(1 + 3 * k)], StartLine(k + 1, 2));
    EXPECT_EQ(console[static_cast<size_t>(2 + 3 * k)], "Warning: mesh is coarse");
    EXPECT_TRUE(std::regex_match(console[static_cast<size_t>(3 + 3 * k)], kPointFinished));
  }
}

TEST_F(RunObject, AFailingPointIsPrintedAndSkippedWhileTheSweepGoesOn) {
  // Counted from 1, as the engine counts its runs, so this is the point ia = 2.
  engine.failingRuns = {2};
  ASSERT_FALSE(SetupSweep().hasError);
  const MessageList messages = Run();
  EXPECT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_EQ(engine.runCalls, 3);
  const Lines expected = {StartLine(2, 3), "Error: fake engine: the solver did not converge",
                          "Error: at sweep point ia = 2, ib = 1", StartLine(3, 3)};
  // Two lines for the run, two for each good point and three for the failed one, which gets no
  // finish line: 2 + 4 + 3 = 9.
  ASSERT_EQ(console.size(), 9u);
  EXPECT_EQ(Lines(console.begin() + 3, console.begin() + 7), expected);
  EXPECT_TRUE(std::regex_match(console.back(), kFinished));
  EXPECT_FALSE(run.SweepPoints[0][1].hasResults);

  ResultsFileReader read(resultsPath);
  EXPECT_EQ(read.Values("/Sweep/hasResults"), (std::vector<double>{1, 0, 1}));
  const std::vector<double> voc = read.Values("/Scalars/Voc");
  ASSERT_EQ(voc.size(), 3u);
  EXPECT_EQ(voc[0], 0.7123);
  // NaN compares unequal to itself, so only isnan can tell it.
  EXPECT_TRUE(std::isnan(voc[1])) << "a failed point has no values";
  EXPECT_EQ(voc[2], 0.7123);
  EXPECT_FALSE(read.Has("/Curves/Sweep(2,1)"));
}

// Single failures are skipped, but when all three points fail there is nothing to write, and the
// run returns an error of its own without a finish line.
TEST_F(RunObject, ASweepOfWhichNoPointSucceededIsAnError) {
  engine.fail = true;
  ASSERT_FALSE(SetupSweep().hasError);
  const MessageList messages = Run();
  EXPECT_EQ(messages.errors, Lines{"none of the sweep points could be simulated"});
  EXPECT_EQ(engine.runCalls, 3) << "every point was tried";
  EXPECT_FALSE(std::regex_match(console.back(), kFinished));
  ResultsFileReader read(resultsPath);
  EXPECT_FALSE(read.Has("/Scalars")) << "a failed run writes no results";
}

// Unlike a failing solve, a failing initialisation is not skipped: it ends the sweep and its error
// is returned to the caller.
TEST_F(RunObject, AnErrorWhilePreparingAPointEndsTheSweepUnprinted) {
  engine.failingInits = {2};
  ASSERT_FALSE(SetupSweep().hasError);
  const MessageList messages = Run();
  EXPECT_EQ(messages.errors, Lines{"fake engine: the device cannot be built"});
  EXPECT_EQ(engine.runCalls, 1) << "no later point runs";
  // The run's start line and the two lines of point 1; the start line of point 2 is not printed
  // yet when its initialisation fails.
  ASSERT_EQ(console.size(), 3u) << "the runner prints nothing of the error";
  EXPECT_EQ(console[1], StartLine(1, 3));
  // Counted from 0, so the run object still stands on the point that failed, ia = 2.
  EXPECT_EQ(run.SweepIndexA, 1);
}

TEST_F(RunObject, ATemperatureSweepRunsInKelvinAndKeepsItsValuesAsGiven) {
  engine.tracedSetting = "Thermal.T";
  ASSERT_FALSE(SetupSweep({"Sweep.GroupA(1).Parameter='Thermal.T'", "Sweep.GroupA(1).Values=[25, 30, 35] degC"})
                   .hasError);
  const MessageList messages = Run();
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  // The two scales differ by an offset: 25 degC reaches the engine as 25 + 273.15 = 298.15 K,
  // while the run object and the file keep 25.
  const std::vector<double> kelvin = {298.15, 303.15, 308.15}, given = {25, 30, 35};
  ASSERT_EQ(engine.tracedValues.size(), 3u);
  ASSERT_EQ(run.groupAValues.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(engine.tracedValues[k], kelvin[k], 1e-9) << k;
    EXPECT_NEAR(run.groupAValues[k], given[k], 1e-9) << "the X of a 'sweep' goal, " << k;
  }
  EXPECT_EQ(run.groupAUnit, "degC");
  ResultsFileReader read(resultsPath);
  const std::vector<double> stored = read.Values("/Sweep/GroupA(1)/Values");
  ASSERT_EQ(stored.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(stored[k], given[k], 1e-9) << k;
  EXPECT_EQ(read.Text("/Sweep/GroupA(1)/Values", "Unit"), "degC");
}

// Looks into the file from within the run: before each later point it must be closed and hold all
// points finished so far, with the full grid already in place.
TEST_F(RunObject, APerPointSweepFileHoldsEveryFinishedPointBetweenPoints) {
  ASSERT_FALSE(SetupSweep({"SaveMaps=1", "Sweep.GroupA(1).Values=[120, 150] um", "Sweep.NGroups=2",
                           "Sweep.GroupB(1).Parameter='Bulk.BackgroundDoping.NA'",
                           "Sweep.GroupB(1).Values=[1e15, 1e16] cm-3"})
                   .hasError);
  ASSERT_TRUE(run.SavePerPoint);
  // In running order, which is also the order of the flattened grids, so index k stands for the
  // same point in all three checks.
  const Lines mapGroups = {"/Maps/Sweep(1,1)/Jgen", "/Maps/Sweep(2,1)/Jgen", "/Maps/Sweep(1,2)/Jgen",
                           "/Maps/Sweep(2,2)/Jgen"};
  int checked = 0;
  // With finished = 2, the first two entries must hold results and maps, while the last two must
  // be NaN, flagged 0 and without a map group.
  auto checkFinished = [&](int finished) {
    ResultsFileReader read(resultsPath);
    ASSERT_TRUE(read.opened) << "the file is closed between points";
    const std::vector<double> voc = read.Values("/Scalars/Voc");
    const std::vector<double> hasResults = read.Values("/Sweep/hasResults");
    EXPECT_EQ(read.Shape("/Scalars/Voc"), (Shape{2, 2}));
    ASSERT_EQ(voc.size(), 4u);
    ASSERT_EQ(hasResults.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(hasResults[static_cast<size_t>(k)], k < finished ? 1.0 : 0.0) << finished << " " << k;
      EXPECT_EQ(std::isnan(voc[static_cast<size_t>(k)]), k >= finished) << finished << " " << k;
      EXPECT_EQ(read.Has(mapGroups[static_cast<size_t>(k)]), k < finished) << finished << " " << k;
    }
    // Reached only when no assertion above has returned early, so the final count shows that each
    // check ran to its end.
    ++checked;
  };
  engine.beforeRun = [&] {
    // The counter already includes the run about to start: at the first call nothing is finished,
    // at the second one point is. That gives the checks for 1, 2 and 3 points, and the one after
    // the run makes four.
    if (engine.runCalls > 1) checkFinished(engine.runCalls - 1);
  };
  const MessageList messages = Run();
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  checkFinished(4);
  EXPECT_EQ(checked, 4);
}

TEST_F(RunObject, RunWithoutSetupIsAnInternalError) {
  EXPECT_EQ(FirstError(Run()), "internal: the run was not set up");
}

// The registry holds a static pointer to the run's file object, so the destructor has to clear it
// and switch storing off. Otherwise a later store would go through a dangling pointer.
TEST_F(RunObject, AGoneRunObjectLeavesNoStoreTargetBehind) {
  {
    // A local object in its own block, so that its destructor has run before the registry is
    // checked.
    SimulationClass local;
    arguments = CellArguments(resultsPath);
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    ASSERT_FALSE(local.Setup(engine, settings, static_cast<int>(argv.size()), argv.data()).hasError);
    ASSERT_EQ(SettingsRegistry::resultsFile, &local.resultsFile);
  }
  EXPECT_EQ(SettingsRegistry::resultsFile, nullptr);
  EXPECT_FALSE(SettingsRegistry::storeInputs);
}
