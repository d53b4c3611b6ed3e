// The optimiser of the run object on an engine of closed-form results: recovered values,
// the Jacobian against analytic derivatives, the goal kinds, units and set-up errors.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "CaptureStdout.h"
#include "ClosedFormEngine.h"
#include "FreshSettings.h"
#include "driver/SimulationClass.h"
#include "support/ResultsFileReader.h"
#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kCellFile = std::string(HV_EXAMPLES) + "/cell-1D.txt";

// The known values: p = 100 um, q = 2 (NA = 2e16 cm-3).
constexpr double kP = 100.0, kQ = 2.0;

// std::to_string writes six decimals, so {0.3, 0.45} becomes "[0.300000, 0.450000]" and a goal
// value can be off by up to 5e-7.
std::string List(const std::vector<double>& values) {
  std::string text = "[";
  for (size_t k = 0; k < values.size(); ++k) text += (k ? ", " : "") + std::to_string(values[k]);
  return text + "]";
}

// Two variables starting 30 % off the known values.
const Lines kVariables = {"Optim.Enable=1",
                          "Optim.Variable(1).Parameter='Domain.Wz'",
                          "Optim.Variable(1).Guess=130 um",
                          "Optim.Variable(1).LowerBound=50 um",
                          "Optim.Variable(1).UpperBound=300 um",
                          "Optim.Variable(2).Parameter='Bulk.BackgroundDoping.NA'",
                          "Optim.Variable(2).Guess=1.4e16 cm-3",
                          "Optim.Variable(2).LowerBound=1e15 cm-3",
                          "Optim.Variable(2).UpperBound=1e17 cm-3"};

// A curve goal on Decay/Y over Decay/X made at the known values.
Lines CurveGoal(const std::vector<double>& x) {
  // Made with the engine's own closed form, so a fit through all points exists at kP and kQ, and
  // what remains there is only the rounding of List.
  std::vector<double> y;
  for (const double value : x) y.push_back(ClosedFormEngine::Y(kP, kQ, value));
  return {"Optim.Goal(1).Type='curve'", "Optim.Goal(1).XResultName='/Curves/Decay/X'",
          "Optim.Goal(1).YResultName='/Curves/Decay/Y'", "Optim.Goal(1).Curve.Type='XY'",
          "Optim.Goal(1).Curve.X=" + List(x) + " V", "Optim.Goal(1).Curve.Y=" + List(y) + " mA/cm2"};
}

// Later lines win over earlier ones of the same name; the Jacobian test relies on this to narrow
// the bounds of the second variable.
Lines Joined(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Sets up and runs an optimisation in one call on an engine whose results are formulas of p and q,
// so the right answer of each fit is known. The folder is declared first because resultsPath is
// built from it, and it outlives the run object.
class Optimiser : public FreshSettings {
 protected:
  // Returns the messages of the stage that ended the task: a failed set-up returns at once,
  // without a run, and leaves `console` as the call before filled it.
  MessageList SetupAndRun(const Lines& extra, const std::string& settingsFile = kCellFile) {
    arguments = {"hvcore", "settingsfile=" + settingsFile, "resultsfile=" + resultsPath.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    argv.clear();
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // The run object gets its TAO fitter from this factory, so it must be in place before the run
    // starts.
    run.makeTaoFitter = LinkedPetsc().makeTaoFitter;
    MessageList messages = run.Setup(engine, settings, static_cast<int>(argv.size()), argv.data());
    if (messages.hasError) return messages;
    // Overwrites the set-up's messages, so after a good set-up the caller sees those of the run
    // alone.
    const std::string output = CaptureStdout([&] { messages = run.Run(); });
    console.clear();
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
      console.push_back(output.substr(start, end - start));
    return messages;
  }
  // regex_match needs the whole line to fit, so a pattern has to cover the text from its first
  // character to its last.
  bool Logged(const std::regex& line) const {
    for (const std::string& text : console)
      if (std::regex_match(text, line)) return true;
    return false;
  }

  TempFolder folder;
  std::filesystem::path resultsPath = folder / "optim.h5";
  Lines arguments;
  std::vector<const char*> argv;
  hvSettingsClass settings;
  SimulationClass run;
  ClosedFormEngine engine;
  Lines console;
};

std::string FirstError(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors.front(); }

}  // namespace

TEST_F(Optimiser, ACurveGoalRecoversTheKnownValuesAndWritesTheFitAtTheOptimum) {
  const MessageList messages = SetupAndRun(Joined(kVariables, CurveGoal(ClosedFormEngine::Xs())));
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ResultsFileReader read(resultsPath);
  const double p = read.Values("/Scalars/Optim/Domain.Wz").at(0);
  // The file holds the doping in cm-3; dividing by the unit turns 2e16 into q = 2.
  const double q = read.Values("/Scalars/Optim/Bulk.BackgroundDoping.NA").at(0) / ClosedFormEngine::kNAUnit;
  EXPECT_NEAR(p, kP, 1e-6 * kP);
  EXPECT_NEAR(q, kQ, 1e-6 * kQ);
  EXPECT_EQ(read.Text("/Scalars/Optim/Domain.Wz", "Unit"), "um");
  // The goal comes from the model itself, so the fit can explain practically all of it.
  EXPECT_GE(read.Values("/Scalars/Optim/R2").at(0), 1.0 - 1e-9);
  // A curve fit reports a confidence interval for each variable and an R2, but no OptimValue. A
  // single goal does the reverse.
  for (const char* name : {"Domain.Wz_0.95CI", "Bulk.BackgroundDoping.NA_0.95CI"})
    EXPECT_EQ(read.Values(std::string("/Scalars/Optim/") + name).size(), 1u) << name;
  EXPECT_FALSE(read.Has("/Scalars/Optim/OptimValue"));
  // Fit and goal both have the 11 points of Xs().
  for (const char* name : {"XFit(1)", "YFit(1)", "XGoal(1)", "YGoal(1)"})
    EXPECT_EQ(read.Values(std::string("/Curves/Optim/") + name).size(), 11u) << name;
  EXPECT_EQ(read.Text("/Curves/Optim/YFit(1)", "Unit"), "mA/cm2");
  EXPECT_TRUE(Logged(std::regex("Domain\\.Wz = 100 \\+- [-0-9.e+]+ um"))) << "no best-value line";
  EXPECT_TRUE(Logged(std::regex("optimization finished")));
  // The point results written are those at the best values.
  EXPECT_NEAR(read.Values("/Scalars/Wz").at(0), p, 1e-9 * p);
  // A fitter's last trial need not be at its best point, so the engine must have been evaluated
  // once more at the optimum for the stored point results to belong to it.
  EXPECT_NEAR(engine.pSeen.back(), p, 1e-9 * p);
}

TEST_F(Optimiser, TheJacobianAloneMatchesTheAnalyticDerivativesAtTheStartValues) {
  // The fitter's forward-difference step is 1e-4 of the bound range: the narrow NA range keeps
  // its curvature error (step x / 2 relative) below 1e-4.
  const MessageList messages =
      SetupAndRun(Joined(Joined(kVariables, CurveGoal(ClosedFormEngine::Xs())),
                         {"Optim.JacobianOnly=1", "Optim.Variable(2).LowerBound=1e16 cm-3",
                          "Optim.Variable(2).UpperBound=2e16 cm-3"}));
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ResultsFileReader read(resultsPath);
  // The guesses of kVariables, 130 um and 1.4e16 cm-3. No step is taken, so the derivatives must
  // be those at this point and not at the known values.
  const double p = 130.0, q = 1.4;
  const std::vector<double> dp = read.Values("/Curves/Optim/dYFit(1)_dVar(1)");
  const std::vector<double> dq = read.Values("/Curves/Optim/dYFit(1)_dVar(2)");
  const std::vector<double> x = ClosedFormEngine::Xs();
  ASSERT_EQ(dp.size(), x.size()) << ::testing::PrintToString(console);
  ASSERT_EQ(dq.size(), x.size());
  // The curve is linear in p, so a forward difference by p has no curvature error. By q, the range
  // of 1e16 gives a step of 1e-4 in q and, at x = 1, a relative error of about 5e-5. The range of
  // kVariables, nearly ten times as wide, would give about 5e-4 and miss the tolerance.
  for (size_t k = 0; k < x.size(); ++k) {
    // For Y = p exp(-q x) the derivatives are exp(-q x) by p and -p x exp(-q x) by q. The second
    // is divided by kNAUnit because the variable is the doping in cm-3 and not q.
    const double expectedP = std::exp(-q * x[k]);                                       // (mA/cm2)/um
    const double expectedQ = -p * x[k] * std::exp(-q * x[k]) / ClosedFormEngine::kNAUnit;  // (mA/cm2)/cm-3
    EXPECT_NEAR(dp[k], expectedP, 1e-4 * std::abs(expectedP)) << k;
    EXPECT_NEAR(dq[k], expectedQ, 1e-4 * std::abs(expectedQ)) << k;
  }
  EXPECT_EQ(read.Text("/Curves/Optim/dYFit(1)_dVar(1)", "Unit"), "mA/cm2/um");
  EXPECT_EQ(read.Text("/Curves/Optim/dYFit(1)_dVar(2)", "Unit"), "mA/cm2/cm-3");
  // The variables are reported where they started, since the Jacobian alone changes none of them.
  EXPECT_NEAR(read.Values("/Scalars/Optim/Domain.Wz").at(0), p, 1e-9 * p);
  EXPECT_NEAR(read.Values("/Scalars/Wz").at(0), p, 1e-9 * p) << "the results are those at the start values";
  EXPECT_TRUE(Logged(std::regex("calculating Jacobian finished")));
}

namespace {

// The first variable alone; NA stays at the cell's 1.5e16 cm-3 (q = 1.5).
const Lines kThickness(kVariables.begin(), kVariables.begin() + 5);

}  // namespace

// Only p is free and q stays at 1.5. The product p q comes in mV and the goal is 0.2 V, so the
// answer is p = 200 / 1.5 = 133.3 um.
TEST_F(Optimiser, ASingleGoalInVoltsOnAResultInMillivoltsIsFittedAlone) {
  const MessageList messages = SetupAndRun(Joined(
      kThickness, {"Optim.Goal(1).Type='single'", "Optim.Goal(1).ResultName='/Scalars/Product'",
                   "Optim.Goal(1).Value=0.2 V"}));
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(run.OptimGoals.size(), 1u);
  // The factor takes the result to the goal's unit: 200 mV times 1e-3 is 0.2 V. Without it the fit
  // would look for a product of 0.2 mV.
  EXPECT_DOUBLE_EQ(run.OptimGoals[0].YFactor, 1e-3) << "mV -> V";
  EXPECT_TRUE(run.OptimGoals[0].UnitsResolved);
  ResultsFileReader read(resultsPath);
  const double p = read.Values("/Scalars/Optim/Domain.Wz").at(0);
  EXPECT_NEAR(p, 200.0 / 1.5, 1e-4 * 200.0 / 1.5) << "p q = 200 mV";
  EXPECT_EQ(read.Values("/Scalars/Optim/OptimValue").size(), 1u);
  EXPECT_FALSE(read.Has("/Scalars/Optim/R2"));
  EXPECT_FALSE(read.Has("/Scalars/Optim/Domain.Wz_0.95CI"));
  EXPECT_TRUE(Logged(std::regex("optimum Domain\\.Wz = 133\\.3 um")));
}

// The maximum lies at p = 150 um, well inside the bounds of 50 and 300, so the search has to find
// it and cannot just stop at a bound.
TEST_F(Optimiser, AMaximumGoalFindsTheClosedFormMaximum) {
  const MessageList messages = SetupAndRun(
      Joined(kThickness, {"Optim.Goal(1).Type='max'", "Optim.Goal(1).ResultName='/Scalars/Hill'"}));
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ResultsFileReader read(resultsPath);
  const double p = read.Values("/Scalars/Optim/Domain.Wz").at(0);
  EXPECT_NEAR(p, 150.0, 1e-4 * 150.0);
  // At a maximum the curve is flat, so an error in p enters only by its square. That is why the
  // value is held to 1e-6 while p may be off by 0.015 um.
  EXPECT_NEAR(read.Values("/Scalars/Optim/OptimValue").at(0), ClosedFormEngine::Hill(150.0), 1e-6);
  EXPECT_EQ(read.Text("/Scalars/Optim/Domain.Wz", "Unit"), "um");
  EXPECT_TRUE(Logged(std::regex("optimum Hill = 1 V"))) << ::testing::PrintToString(console);
  EXPECT_NEAR(read.Values("/Scalars/Hill").at(0), ClosedFormEngine::Hill(p), 1e-12) << "results at the optimum";
}

TEST_F(Optimiser, ACurveRangeFitsTheInnerPointsAndKeepsTheWholeGoalCurve) {
  Lines lines = Joined(kVariables, CurveGoal({0.3, 0.45, 0.5, 0.6}));
  lines.insert(lines.end(), {"Optim.Goal(1).CurveRange.Enable=1", "Optim.Goal(1).CurveRange.Xmin=0.4",
                             "Optim.Goal(1).CurveRange.Xmax=0.6"});
  const MessageList messages = SetupAndRun(lines);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(run.OptimGoals.size(), 1u);
  EXPECT_EQ(run.OptimGoals[0].X, (std::vector<double>{0.45, 0.5}));
  ResultsFileReader read(resultsPath);
  EXPECT_EQ(read.Values("/Curves/Optim/XGoal(1)"), (std::vector<double>{0.3, 0.45, 0.5, 0.6}));
}

// The engine gives the scalar at its first evaluation only, so the goal's name is found at first.
// The second evaluation must then fail and not reuse the value of the first.
TEST_F(Optimiser, AScalarThatOnlyTheFirstEvaluationProducedFailsTheSecond) {
  engine.onceScalar = true;
  const MessageList messages = SetupAndRun(Joined(
      kThickness, {"Optim.Goal(1).Type='single'", "Optim.Goal(1).ResultName='/Scalars/Once'", "Optim.Goal(1).Value=1 V"}));
  EXPECT_EQ(messages.errors.front(), "optimizer: 'Once' is not a scalar simulation result");
  EXPECT_EQ(engine.runCalls, 2);
  ResultsFileReader read(resultsPath);
  EXPECT_FALSE(read.Has("/Scalars/Optim"));
}

TEST_F(Optimiser, GoalsThatCannotBeFittedEndTheTaskBeforeAnyResult) {
  const struct {
    // In the first case only 0.45 lies between 0.4 and 0.6, and one point is too few; the two
    // points of the curve range test are enough. In the last case the result name lacks its group.
    const char* error;
    Lines lines;
  } cases[] = {
      {"CurveRange definition resulted in too few points left for curve fitting",
       Joined(CurveGoal({0.3, 0.45, 0.6}), {"Optim.Goal(1).CurveRange.Enable=1", "Optim.Goal(1).CurveRange.Xmin=0.4",
                                           "Optim.Goal(1).CurveRange.Xmax=0.6"})},
      // The settings check refuses this one before the optimiser reads its goals.
      {"when a 'min' or 'max' optimization goal is used, no other goals can be set",
       {"Optim.Goal(1).Type='max'", "Optim.Goal(1).ResultName='/Scalars/Hill'", "Optim.Goal(2).Type='single'",
        "Optim.Goal(2).ResultName='/Scalars/Product'", "Optim.Goal(2).Value=0.2 V"}},
      {"a goal's ResultName must start with a group, i.e. '/Scalars/' or '/Curves/', or must be set to 'sweep' for "
       "XResultName",
       {"Optim.Goal(1).Type='single'", "Optim.Goal(1).ResultName='Product'", "Optim.Goal(1).Value=0.2 V"}},
  };
  for (const auto& row : cases) {
    // A new engine for each case, so that no state of the case before can cause or hide an error.
    engine = ClosedFormEngine();
    const MessageList messages = SetupAndRun(Joined(kThickness, row.lines));
    // Stops the test here when there is no error, because front() below needs a list that is not
    // empty.
    ASSERT_TRUE(messages.hasError) << row.error;
    EXPECT_EQ(messages.errors.front(), row.error);
    ResultsFileReader read(resultsPath);
    EXPECT_FALSE(read.Has("/Scalars/Optim")) << row.error;
  }
}

namespace {

const std::string kSweepFile = std::string(HV_EXAMPLES) + "/sweep-cell-1D-thickness.txt";

// NA alone, 30 % below the known q = 2, over the sweep of p = 120, 150 and 180 um.
const Lines kDoping = {"Optim.Enable=1", "Optim.Variable(1).Parameter='Bulk.BackgroundDoping.NA'",
                       "Optim.Variable(1).Guess=1.4e16 cm-3", "Optim.Variable(1).LowerBound=1e15 cm-3",
                       "Optim.Variable(1).UpperBound=1e17 cm-3"};

}  // namespace

// At q = 2 the swept thicknesses 120, 150 and 180 um give products of 240, 300 and 360 mV, which
// are the goal's 0.24, 0.30 and 0.36 V. Each evaluation of the fit therefore covers the whole
// sweep.
TEST_F(Optimiser, ACurveGoalOverTheSweepTakesTheSweptValuesAsX) {
  const MessageList messages = SetupAndRun(
      Joined(kDoping, {"Optim.Goal(1).Type='curve'", "Optim.Goal(1).XResultName='sweep'",
                       "Optim.Goal(1).YResultName='/Scalars/Product'", "Optim.Goal(1).Curve.Type='XY'",
                       "Optim.Goal(1).Curve.X=[120, 150, 180] um", "Optim.Goal(1).Curve.Y=[0.24, 0.30, 0.36] V"}),
      kSweepFile);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(run.OptimGoals.size(), 1u);
  EXPECT_DOUBLE_EQ(run.OptimGoals[0].YFactor, 1e-3);
  ResultsFileReader read(resultsPath);
  const double q = read.Values("/Scalars/Optim/Bulk.BackgroundDoping.NA").at(0) / ClosedFormEngine::kNAUnit;
  EXPECT_NEAR(q, kQ, 1e-6 * kQ);
  const std::vector<double> x = read.Values("/Curves/Optim/XFit(1)");
  ASSERT_EQ(x.size(), 3u);
  // The X of the fit are the swept values in um, as the sweep file gives them, and not in the
  // tree's cm.
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(x[k], 120.0 + 30.0 * k, 1e-9) << k;
  const std::vector<double> product = read.Values("/Scalars/Product");
  ASSERT_EQ(product.size(), 3u);
  // Compared with the fitted q and not with the known 2: q is only held to 1e-6, while the grid
  // must agree with it to 1e-9.
  for (size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(product[k], (120.0 + 30.0 * k) * q, 1e-9 * product[k]) << "the grid belongs to the optimum";
  for (const std::string& line : console)
    EXPECT_EQ(line.find("sweep point"), std::string::npos) << "an optimisation logs no sweep points: " << line;
}

// Hill depends on p alone, and the sweep fixes p, so the first goal has no pull on q. The second
// decides it: 240 mV at 120 um gives q = 2.
TEST_F(Optimiser, ASingleGoalInASweepTakesTheUnitOfItsOwnScalar) {
  const MessageList messages = SetupAndRun(
      Joined(kDoping, {"Optim.Goal(1).Type='single'", "Optim.Goal(1).ResultName='/Scalars/Hill'",
                       "Optim.Goal(1).Value=0.91 V", "Optim.Goal(2).Type='single'",
                       "Optim.Goal(2).ResultName='/Scalars/Product'", "Optim.Goal(2).Value=240 mV"}),
      kSweepFile);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(run.OptimGoals.size(), 2u);
  EXPECT_EQ(run.OptimGoals[1].YUnit, "mV");
  EXPECT_DOUBLE_EQ(run.OptimGoals[1].YFactor, 1.0) << "not the factor of the goal before it";
  ResultsFileReader read(resultsPath);
  const double q = read.Values("/Scalars/Optim/Bulk.BackgroundDoping.NA").at(0) / ClosedFormEngine::kNAUnit;
  EXPECT_NEAR(q, kQ, 1e-4 * kQ) << "p q = 240 mV at the first point, p = 120 um";
  // The goal is stored in its own unit, mV, as its line gave it.
  EXPECT_EQ(read.Values("/Curves/Optim/YGoal(2)"), std::vector<double>{240});
}

// Guess and bounds are in degC while the engine's result is in K. A variable may have a unit with
// an offset, but a goal may not, as the second task shows.
TEST_F(Optimiser, ATemperatureIsFittedInKelvinAndReportedInItsGuessUnit) {
  const Lines temperature = {"Optim.Enable=1", "Optim.Variable(1).Parameter='Thermal.T'",
                             "Optim.Variable(1).Guess=20 degC", "Optim.Variable(1).LowerBound=0 degC",
                             "Optim.Variable(1).UpperBound=80 degC"};
  const MessageList messages = SetupAndRun(Joined(
      temperature, {"Optim.Goal(1).Type='single'", "Optim.Goal(1).ResultName='/Scalars/Temp'", "Optim.Goal(1).Value=310 K"}));
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  {
    ResultsFileReader read(resultsPath);
    // The goal of 310 K is 36.85 degC, and the variable is reported in the unit of its guess.
    EXPECT_NEAR(read.Values("/Scalars/Optim/Thermal.T").at(0), 310.0 - 273.15, 1e-3);
    EXPECT_EQ(read.Text("/Scalars/Optim/Thermal.T", "Unit"), "degC");
  }
  EXPECT_TRUE(Logged(std::regex("optimum Thermal\\.T = 36\\.8[0-9]* degC"))) << ::testing::PrintToString(console);

  // A goal is converted by a factor alone, and no factor takes K to degC, so the task ends with an
  // error that names the unit to use.
  const MessageList offset = SetupAndRun(Joined(
      temperature, {"Optim.Goal(1).Type='single'", "Optim.Goal(1).ResultName='/Scalars/Temp'", "Optim.Goal(1).Value=37 degC"}));
  EXPECT_EQ(FirstError(offset), "optimizer: the units 'K' and 'degC' differ by an offset; give the goal in 'K'");
}

// A single goal in a sweep reads the point its iSweepA names; one beyond group A ends the
// task before any evaluation.
TEST_F(Optimiser, ASingleGoalInASweepReadsThePointItsIndexNames) {
  // The target is 180 um times q = 2. Reading the first point by mistake, at 120 um, would give q
  // = 3 and fail the check.
  const Lines goal = {"Optim.Goal(1).Type='single'", "Optim.Goal(1).ResultName='/Scalars/Product'",
                      "Optim.Goal(1).Value=360 mV"};
  MessageList messages = SetupAndRun(Joined(Joined(kDoping, goal), {"Optim.Goal(1).iSweepA=3"}), kSweepFile);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(run.OptimGoals.size(), 1u);
  // The line counts from 1 and the field from 0, so 3 is stored as 2.
  EXPECT_EQ(run.OptimGoals[0].SweepIndexA, 2);
  {
    // Scoped so that the file is closed before the second task creates it again.
    ResultsFileReader read(resultsPath);
    const double q = read.Values("/Scalars/Optim/Bulk.BackgroundDoping.NA").at(0) / ClosedFormEngine::kNAUnit;
    EXPECT_NEAR(q, kQ, 1e-4 * kQ) << "p q = 360 mV at the third point, p = 180 um";
  }

  // Starts the run count at zero again, so that the check below speaks of the second task alone.
  engine = ClosedFormEngine();
  // Group A has three values, so 4 is the first index beyond it.
  messages = SetupAndRun(Joined(Joined(kDoping, goal), {"Optim.Goal(1).iSweepA=4"}), kSweepFile);
  EXPECT_EQ(FirstError(messages), "index 'Goal(1).iSweepA' is greater than GroupA's sweep size");
  EXPECT_EQ(engine.runCalls, 0);
  ResultsFileReader read(resultsPath);
  EXPECT_FALSE(read.Has("/Scalars/Optim"));
}
