// The optimiser of the run object: it reads the Optim variables and goals, hands them to a
// fitter (TAO, or the Gauss-Newton fitter for the Jacobian alone), evaluates the model by
// simulating the point or the sweep, and stores best values, confidence intervals and the
// fitted curves at the optimum.
#include <memory>
#include <string>
#include <vector>

#include "driver/SimulationClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/NLSQClass.h"
#include "settings/Units.h"
#include "syntax/hvSettingsClass.h"

namespace {

// Null stands for a group that is absent or switched off, and the callers count that as zero
// elements. The pointer refers into the settings tree, so it lasts no longer than the node.
ParameterElementList* Elements(ParameterClass& group, const char* key) {
  ParameterClass* node = group.FindNode(key);
  if (node == nullptr || !node->active) return nullptr;
  return &node->elements;
}

// A missing setting reads as empty text, so a caller's comparison with a type name simply fails
// instead of needing a null check.
std::string Text(ParameterClass& node, const char* key) {
  const ParameterClass* child = node.FindNode(key);
  return child != nullptr ? child->textValue : std::string();
}

// A setting's value in the unit it was written in.
double GivenValue(const ParameterClass& node) {
  // A factor of zero is taken as 1, so the division below cannot blow up. With a factor of 0.001,
  // a stored 0.65 comes back as 650.
  const double factor = node.unit.activeFactor != 0.0 ? node.unit.activeFactor : 1.0;
  return node.doubleValue / factor;
}

// Empty when the setting is missing; for a goal's units EvaluateOptimPoint later replaces empty
// text with the unit of the simulated result.
std::string UnitText(ParameterClass& node, const char* key) {
  const ParameterClass* child = node.FindNode(key);
  return child != nullptr ? child->GetUnitText() : std::string();
}

// Temperatures in degC, Celcius or degF: their zero is not that of kelvin.
bool HasOffset(const std::string& unitText) { return ValueInGivenUnit(0.0, unitText) != 0.0; }

// A plain substring test: it tells the kinds of result path apart by a group name occurring
// anywhere in the text, while ResolveGoalResult does the strict check.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A variable fitted in kelvin measured in unitText: 1.8 degF per kelvin, 1 for degC, and 1 for
// every unit without an offset, whose variables are fitted in that unit already.
double OffsetUnitScale(const std::string& unitText) {
  // Both conversions carry the same offset, so their difference leaves the scale alone.
  return HasOffset(unitText) ? ValueInGivenUnit(1.0, unitText) - ValueInGivenUnit(0.0, unitText) : 1.0;
}

// Files the curve under name in the optimisation curves, which WriteResults later passes on as
// part of the result set.
void SetOptimCurve(ResultSet& results, const std::string& name, const std::vector<double>& values,
                   const std::string& unit, const std::string& description) {
  SetCurveResult(results.OptimCurves.Curve(name), values, unit, "Main", description);
}

}  // namespace

// Fills OptimGoals from the settings and hands each goal to the fitter in the same order, so index
// i means the same goal in both. On return mode is "nlsq", "min" or "max", or unchanged for a lone
// 'single' goal; the caller passes it in empty.
MessageList SimulationClass::ReadGoals(ParameterClass& optim, NLSQBaseClass& fitter, std::string& mode) {
  MessageList messages;
  ParameterElementList* goals = Elements(optim, "Goal");
  NGoals = goals != nullptr ? static_cast<int32_t>(goals->size()) : 0;
  // Several goals are fitted together as least squares, even when each of them is a single value.
  if (NGoals > 1) mode = "nlsq";
  // Fresh records also reset UnitsResolved, so the first evaluation of this run works out the unit
  // factors again.
  OptimGoals.assign(static_cast<size_t>(NGoals), OptimGoalRecord());
  for (int32_t i = 0; i < NGoals; ++i) {
    ParameterClass& setting = (*goals)[static_cast<size_t>(i)];
    OptimGoalRecord& goal = OptimGoals[static_cast<size_t>(i)];
    const std::string number = std::to_string(i + 1);
    goal.Type = Text(setting, "Type");
    const ParameterClass* weightNode = setting.FindNode("Weight");
    const double weight = weightNode != nullptr ? weightNode->doubleValue : 1.0;
    const std::pair<const char*, int32_t*> indices[] = {{"A", &goal.SweepIndexA}, {"B", &goal.SweepIndexB}};
    // The settings count sweep points from 1, the records from 0, and a missing or inactive index
    // means the first point. With five points in group A, iSweepA = 5 becomes 4 and passes, while
    // 6 becomes 5 and is refused. Without a sweep both sizes are 1.
    for (const auto& [letter, index] : indices) {
      const ParameterClass* node = setting.FindNode(std::string("iSweep") + letter);
      *index = node != nullptr && node->active ? node->intValue - 1 : 0;
      const int32_t size = letter[0] == 'A' ? NSweepA : NSweepB;
      if (*index > size - 1) {
        messages.AddError("index 'Goal(" + number + ").iSweep" + letter + "' is greater than Group" + letter +
                          "'s sweep size");
        return messages;
      }
    }
    if (goal.Type == "curve") {
      mode = "nlsq";
      ParameterClass* curve = setting.FindNode("Curve");
      if (curve == nullptr) return MessageListWithError("internal: a curve goal without its curve");
      messages.Merge(curve->GetCurveData(goal.X, goal.Y));
      if (messages.hasError) return messages;
      // The whole curve is kept before the range cuts X and Y: the fitter gets the cut points, the
      // results file the full goal.
      goal.XGoal = goal.X;
      goal.YGoal = goal.Y;
      std::vector<double> userWeights;
      if (const ParameterClass* user = setting.FindNode("CurveWeightsUser")) userWeights = user->doubleVector;
      const ParameterClass* range = setting.FindNode("CurveRange.Enable");
      if (range != nullptr && range->boolValue) {
        const double xMin = setting.FindNode("CurveRange.Xmin")->doubleValue;
        const double xMax = setting.FindNode("CurveRange.Xmax")->doubleValue;
        std::vector<double> x, y;
        // Both limits are exclusive. With Xmin 0 and Xmax 0.6, the points 0, 0.2, 0.4 and 0.6
        // leave 0.2 and 0.4, which is just enough for the check below.
        for (size_t k = 0; k < goal.X.size(); ++k)
          if (goal.X[k] > xMin && goal.X[k] < xMax) {
            x.push_back(goal.X[k]);
            y.push_back(goal.Y[k]);
          }
        if (x.size() < 2) {
          messages.AddError("CurveRange definition resulted in too few points left for curve fitting");
          return messages;
        }
        goal.X = std::move(x);
        goal.Y = std::move(y);
      }
      // These are the units the simulated curves are converted into; either may still be empty
      // here.
      goal.XUnit = UnitText(*curve, "X");
      goal.YUnit = UnitText(*curve, "Y");
      goal.XResultName = Text(setting, "XResultName");
      goal.YResultName = Text(setting, "YResultName");
      const std::string weightsType = Text(setting, "CurveWeightsType");
      std::vector<double> pointWeights = {1.0};
      if (weightsType == "user") pointWeights = userWeights;
      if (weightsType == "unity") pointWeights = goal.Y;
      // A list of one entry, such as the default, means no weighting by point: the plain call
      // passes the goal's own weight alone.
      if (pointWeights.size() == 1)
        messages.Merge(fitter.AddGoal(goal.X, goal.Y, weight));
      else
        messages.Merge(fitter.AddWeightedGoal(goal.X, goal.Y, pointWeights, weight));
      if (messages.hasError) return messages;
      // What follows handles goals on one number.
      continue;
    }
    const ParameterClass* value = setting.FindNode("Value");
    goal.YResultName = Text(setting, "ResultName");
    goal.YUnit = UnitText(setting, "Value");
    // A goal on one number is treated as a curve with a single point at X = 0, so the same vectors
    // and callbacks serve both kinds. GoalValues returns the same X for it outside a sweep.
    goal.X = {0.0};
    if (goal.Type == "single") {
      // The target stays in the unit it was written in, because YUnit is that unit and the
      // simulated value is converted to it before the comparison.
      goal.Y = {value != nullptr ? GivenValue(*value) : 0.0};
      goal.XGoal = goal.X;
      goal.YGoal = goal.Y;
      messages.Merge(fitter.AddGoal(goal.X, goal.Y, weight));
      if (messages.hasError) return messages;
    } else if (goal.Type == "min" || goal.Type == "max") {
      // An extremum has no target value that could be weighed against other goals, so it must
      // stand alone.
      if (NGoals > 1) {
        messages.AddError("when using a 'min' or 'max' goal type no other goals can be defined");
        return messages;
      }
      mode = goal.Type;
      // There is no target here; the zero gives Y its one entry, and the fitter is told the
      // direction through SetObjective instead of receiving a goal.
      goal.Y = {0.0};
      goal.XGoal = goal.X;
      goal.YGoal = goal.Y;
      messages.Merge(fitter.SetObjective(mode));
      if (messages.hasError) return messages;
    }
  }
  return messages;
}

// Collects variables and goals, lets the fitter call back into EvaluateOptimPoint, then evaluates
// once more at the best values and builds the optimisation tables from that state. Needs Setup to
// have run, and Run to have set RunMode, which the evaluations pass to the engine.
MessageList SimulationClass::RunOptimisation() {
  MessageList messages;
  std::unique_ptr<NLSQBaseClass> fitter;
  if (JacobianOnly)
    fitter = std::make_unique<NLSQClass>();
  else if (makeTaoFitter != nullptr)
    fitter = makeTaoFitter();
  // Reached both when no maker was set and when the maker returned nothing.
  if (fitter == nullptr) return MessageListWithError("internal: no TAO fitter for the optimisation");
  messages.Merge(fitter->Init());
  if (messages.hasError) return messages;
  // Trial evaluations of a sweep must not write results after each point. With this off, RunSweep
  // skips its writing and the single WriteResults at the end covers the whole grid.
  SavePerPoint = false;

  ParameterClass& optim = *settings_->GetOptimGroup();
  ParameterElementList* variables = Elements(optim, "Variable");
  NVars = variables != nullptr ? static_cast<int32_t>(variables->size()) : 0;
  // These vectors run parallel, one entry per variable. The fitter takes start as the initial
  // guess and leaves the best values in it, which is why start is used again after the fit.
  std::vector<double> start, upper, lower, steps;
  std::vector<std::string> names, units;
  for (int32_t i = 0; i < NVars; ++i) {
    ParameterClass& variable = (*variables)[static_cast<size_t>(i)];
    const ParameterClass* guess = variable.FindNode("Guess");
    const ParameterClass* upperNode = variable.FindNode("UpperBound");
    const ParameterClass* lowerNode = variable.FindNode("LowerBound");
    if (guess == nullptr || upperNode == nullptr || lowerNode == nullptr)
      return MessageListWithError("internal: an optimisation variable without its guess or bounds");
    // The bounds are expressed in the Guess unit, the variable's unit.
    const double factor = guess->unit.activeFactor != 0.0 ? guess->unit.activeFactor : 1.0;
    // All three values are divided by the Guess factor, so they share one scale whatever unit a
    // bound was written in. With a factor of 0.001, a stored guess of 0.2 and upper bound of 0.5
    // become 200 and 500.
    start.push_back(guess->doubleValue / factor);
    upper.push_back(upperNode->doubleValue / factor);
    lower.push_back(lowerNode->doubleValue / factor);
    names.push_back(Text(variable, "Parameter"));
    units.push_back(guess->GetUnitText());
    // The step stays at -1 except for a texture angle whose neighbouring accuracy setting is above
    // zero.
    double step = -1.0;
    std::string probe = names.back();
    if (const size_t at = probe.find("TextureAngle"); at != std::string::npos) {
      // Swaps the 12 characters of "TextureAngle" within the dotted name, so "A.TextureAngle"
      // looks up "A.RTAccuracy" in the same group.
      probe.replace(at, 12, "RTAccuracy");
      const ParameterClass* accuracy = settings_->genericTree.FindNode(probe);
      if (accuracy != nullptr && accuracy->doubleValue > 0.0) step = 0.51;
    }
    // Pushed for every variable, also without a special step, to keep the index in line with start
    // and the bounds.
    steps.push_back(step);
  }

  std::string mode;
  // Must come before the fit and before the options below, since it registers the goals and
  // decides the mode they depend on.
  messages.Merge(ReadGoals(optim, *fitter, mode));
  if (messages.hasError) return messages;
  // A lone 'single' goal leaves mode empty and so takes the same path as 'min' and 'max':
  // FitSingle, no confidence intervals, and "OptimValue" in place of "R2".
  const bool nlsq = mode == "nlsq";

  fitter->MaxIterations = MaxIterations;
  fitter->ParameterSteps = steps;
  fitter->ScaleParameters = !JacobianOnly;
  fitter->RelativeWeights = nlsq && !JacobianOnly;
  fitter->SensitivitiesOnly = JacobianOnly;
  fitter->Verbose = true;
  // Only least squares asks the fitter for statistics or derivatives after the fit.
  fitter->KeepResults = nlsq;

  // The run object travels as the untyped context, and the callbacks cast it back to
  // SimulationClass; any other pointer here would break them.
  if (nlsq)
    messages.Merge(fitter->FitMultiple(OptimMultiGoalCallback, start, upper, lower, this));
  else
    messages.Merge(fitter->FitSingle(OptimSingleGoalCallback, start, upper, lower, this));
  if (messages.hasError) return messages;
  const double fitValue = fitter->FitValue;
  // Copied now, like the fit value, before the statistics call below can run the model again. The
  // indices are variable, goal, point.
  const std::vector<std::vector<std::vector<double>>> sensitivities = fitter->Sensitivities;
  // The statistics may evaluate the model again, so they come before the evaluation at the
  // optimum whose results are kept.
  std::vector<double> halfWidths;
  if (nlsq) {
    std::vector<std::vector<double>> correlations;
    std::vector<double> independence;
    double variance = 0.0, overall = 0.0;
    // Of these outputs only the half widths are used further on.
    messages.Merge(fitter->GetFitResults(halfWidths, correlations, variance, overall, independence));
    if (messages.hasError) return messages;
  }

  // The results written are those at the best values, not those of the fitter's last trial.
  std::vector<std::vector<double>> X, Y;
  // EvaluateOptimPoint insists on one X and one Y vector per goal and then overwrites them with
  // simulated values. A non-curve goal in a sweep keeps the X given here, so it must already have
  // its one entry.
  for (const OptimGoalRecord& goal : OptimGoals) {
    X.push_back(goal.X);
    Y.push_back(goal.Y);
  }
  // Leaves currentResults, and in a sweep SweepPoints, at the optimum, which is what WriteResults
  // reads below.
  messages.Merge(EvaluateOptimPoint(start, X, Y));
  if (messages.hasError) return messages;

  ResultSet& results = currentResults;
  // The tables are rebuilt from nothing, so no entry of an earlier state can remain among the new
  // ones.
  results.OptimScalars.clear();
  results.OptimCurves.clear();
  if (nlsq) {
    for (size_t g = 0; g < OptimGoals.size(); ++g) {
      const OptimGoalRecord& goal = OptimGoals[g];
          const std::string number = "(" + std::to_string(g + 1) + ")";
      // X curves exist for curve goals alone; a 'single' goal is stored as YFit and YGoal of one
      // entry each. XGoal may be longer than the fitted part, because it is not cut to the curve
      // range.
      if (goal.Type == "curve") {
        SetOptimCurve(results, "XFit" + number, X[g], goal.XUnit, "X-values of simulated curve");
        SetOptimCurve(results, "XGoal" + number, goal.XGoal, goal.XUnit, "X-values of goal curve");
      }
      SetOptimCurve(results, "YFit" + number, Y[g], goal.YUnit, "Y-values of simulated curve");
      SetOptimCurve(results, "YGoal" + number, goal.YGoal, goal.YUnit, "Y-values of goal curve");
      if (!JacobianOnly) continue;
      for (int32_t v = 0; v < NVars; ++v) {
        const auto& byGoal = sensitivities;
        // Checked before indexing, because the shape of the derivatives is decided by the fitter.
        if (static_cast<size_t>(v) >= byGoal.size() || g >= byGoal[static_cast<size_t>(v)].size())
          return MessageListWithError("internal: the fitter kept no derivatives of goal " + std::to_string(g + 1));
        // Derivatives by a temperature were taken per kelvin.
        std::vector<double> derivatives = byGoal[static_cast<size_t>(v)][g];
        // One kelvin is 1.8 degF, so a derivative of 3.6 per kelvin becomes 2 per degF. Units
        // without an offset divide by 1.
        for (double& value : derivatives) value /= OffsetUnitScale(units[static_cast<size_t>(v)]);
        // Goal 1 and variable 2 give "dYFit(1)_dVar(2)"; with units mA and nm its unit reads
        // "mA/nm".
        SetOptimCurve(results, "dYFit" + number + "_dVar(" + std::to_string(v + 1) + ")", derivatives,
                      goal.YUnit + "/" + units[static_cast<size_t>(v)],
                      "partial derivation of Y-values by respective variable");
      }
    }
  }
  if (nlsq) {
    SetScalarResult(results.OptimScalars.Scalar("R2"), fitValue, " ", "Main",
                    "coefficient of determination; values close to 1 indicate a good fit");
  } else {
    SetScalarResult(results.OptimScalars.Scalar("OptimValue"), fitValue, " ", "Main", "optimal value");
  }
  GlobalLogger.Print(JacobianOnly ? "calculating Jacobian finished" : "optimization finished");
  // OptimumName is set by GoalValues outside a sweep, which suffices here: Setup already refuses a
  // 'min' or 'max' goal combined with a sweep.
  if ((mode == "min" || mode == "max") && !OptimGoals.empty())
    GlobalLogger.Print("optimum " + OptimumName + " = " + FormatNumber(fitValue) + " " + OptimGoals[0].YUnit);
  for (int32_t v = 0; v < NVars; ++v) {
    const size_t i = static_cast<size_t>(v);
    // A temperature was fitted in kelvin; its value goes back into the Guess unit, offset
    // included, its interval by the scale alone.
    const double best = HasOffset(units[i]) ? ValueInGivenUnit(start[i], units[i]) : start[i];
    // The entry carries the variable's own dotted parameter name, and the interval below adds a
    // suffix to it.
    SetScalarResult(results.OptimScalars.Scalar(names[i]), best, units[i], "Main", "best-fit value");
    if (!nlsq) {
      GlobalLogger.Print("optimum " + names[i] + " = " + FormatNumber(best) + " " + units[i]);
    } else if (!JacobianOnly) {
      // A half width the fitter did not supply counts as zero. An interval of 2 K becomes 3.6
      // degF; adding the offset, as for the best value, would be wrong for a difference.
      const double halfWidth = (i < halfWidths.size() ? halfWidths[i] : 0.0) * OffsetUnitScale(units[i]);
      SetScalarResult(results.OptimScalars.Scalar(names[i] + "_0.95CI"), halfWidth, units[i], "Main",
                      "95% confidence interval");
      GlobalLogger.Print(names[i] + " = " + FormatNumber(best) + " +- " + FormatNumber(halfWidth) + " " +
                         units[i]);
    }
  }
  // The one results stage of the whole optimisation; it writes the grid of a sweep together with
  // the tables built above.
  messages.Merge(WriteResults());
  return messages;
}

// Splits the path at its first and last slash. "/Curves/JV/Vterm" gives the head "Curves", the
// last part "Vterm" and the tail "JV/Vterm". The name handed back is the key under which CurveOf
// or ScalarOf then finds the result; on an error it is left untouched.
MessageList SimulationClass::ResolveGoalResult(const std::string& group, const std::string& path,
                                               std::string& name, bool& isMap) {
  isMap = false;
  std::string text = path;
  // The leading slash is optional, so "Scalars/x" and "/Scalars/x" mean the same.
  if (!text.empty() && text.front() == '/') text.erase(0, 1);
  const size_t firstSlash = text.find('/');
  if (text.empty() || firstSlash == std::string::npos)
    return MessageListWithError(
        "a goal's ResultName must start with a group, i.e. '/Scalars/' or '/Curves/', or must be set to "
        "'sweep' for XResultName");
  const std::string head = text.substr(0, firstSlash);
  const std::string last = text.substr(text.rfind('/') + 1);
  // A curve is looked up by its name, the last part, or else by the whole path below
  // "/Curves/", for curves kept under a subgroup ("JV/Vterm").
  const std::string tail = text.substr(firstSlash + 1);
  if (group == "Curves") {
    if (head != "Curves") return MessageListWithError("results name must be of the 'Curves' group, i.e. start with '/Curves/'");
    // The short name wins: if both "Vterm" and "JV/Vterm" exist, the first is taken.
    if (currentResults.Curves.Find(last) != nullptr) {
      name = last;
    } else if (currentResults.Curves.Find(tail) != nullptr) {
      name = tail;
    } else {
      return MessageListWithError("optimizer: '" + last + "' is not a curve simulation result");
    }
    return {};
  }
  if (head != "Scalars")
    return MessageListWithError(
        "results name must be of the 'Scalars' group, i.e. start with '/Scalars/', or set to 'sweep' for "
        "XResultsName");
  // Scalars are looked up by the last part alone; parts between the group and the name are
  // ignored.
  if (currentResults.Scalars.Find(last) == nullptr)
    return MessageListWithError("optimizer: '" + last + "' is not a scalar simulation result");
  name = last;
  return {};
}

namespace {

// The set of sweep point (ia, ib), or null when the grid does not hold it.
const ResultSet* GridSet(const SweepPointGrid& grid, int32_t ia, int32_t ib) {
  // The outer index is group B, the inner one group A. A null result is turned into a "not a
  // simulation result" error by CurveOf and ScalarOf, so callers pass it on unchecked.
  if (ib < 0 || static_cast<size_t>(ib) >= grid.size()) return nullptr;
  if (ia < 0 || static_cast<size_t>(ia) >= grid[static_cast<size_t>(ib)].size()) return nullptr;
  return &grid[static_cast<size_t>(ib)][static_cast<size_t>(ia)];
}

// The values are copied, so EvaluateOptimPoint can scale them in place without changing the stored
// results.
MessageList CurveOf(const ResultSet* set, const std::string& name, std::vector<double>& values, std::string& unit) {
  const CurveResult* curve = set != nullptr ? set->Curves.Find(name) : nullptr;
  if (curve == nullptr) return MessageListWithError("optimizer: '" + name + "' is not a curve simulation result");
  values = curve->values;
  unit = curve->Unit;
  return {};
}

// On an error value and unit keep what they held before.
MessageList ScalarOf(const ResultSet* set, const std::string& name, double& value, std::string& unit) {
  const ScalarResult* scalar = set != nullptr ? set->Scalars.Find(name) : nullptr;
  if (scalar == nullptr) return MessageListWithError("optimizer: '" + name + "' is not a scalar simulation result");
  value = scalar->value;
  unit = scalar->Unit;
  return {};
}

}  // namespace

// Fetches one goal's simulated X and Y in the units of the results; the conversion to the goal's
// units is left to EvaluateOptimPoint. Without a sweep the data comes from currentResults, with
// one from the grid at the goal's point or along group A.
MessageList SimulationClass::GoalValues(OptimGoalRecord& goal, std::vector<double>& X, std::vector<double>& Y,
                                        std::string& xUnit, std::string& yUnit) {
  MessageList messages;
  std::string name;
  bool isMap = false;
  if (!IsSweep) {
    // Without a sweep the Y path alone decides the kind of goal, and the X path must then name a
    // curve as well.
    if (Contains(goal.YResultName, "Curves")) {
      messages.Merge(ResolveGoalResult("Curves", goal.XResultName, name, isMap));
      if (messages.hasError) return messages;
      messages.Merge(CurveOf(&currentResults, name, X, xUnit));
      if (messages.hasError) return messages;
      messages.Merge(ResolveGoalResult("Curves", goal.YResultName, name, isMap));
      if (messages.hasError) return messages;
      return CurveOf(&currentResults, name, Y, yUnit);
    }
    messages.Merge(ResolveGoalResult("Scalars", goal.YResultName, name, isMap));
    if (messages.hasError) return messages;
    double value = 0.0;
    messages.Merge(ScalarOf(&currentResults, name, value, yUnit));
    if (messages.hasError) return messages;
    X = {0.0};
    Y = {value};
    // Kept for the closing log line about the optimum.
    OptimumName = name;
    return messages;
  }

  // May be null; the lookups below report that as an error.
  const ResultSet* point = GridSet(SweepPoints, goal.SweepIndexA, goal.SweepIndexB);
  // A row of group-A points of one scalar, its unit that of the grid's first point.
  auto scalarRow = [&](const std::string& path, std::vector<double>& values, std::string& unit) {
    MessageList row = ResolveGoalResult("Scalars", path, name, isMap);
    if (row.hasError) return row;
    values.clear();
    std::string pointUnit;
    // Runs along group A with group B fixed at the goal's index. Three A points and SweepIndexB =
    // 1 read (0, 1), (1, 1) and (2, 1), giving one value each.
    for (int32_t j = 0; j < NSweepA; ++j) {
      double value = 0.0;
      row.Merge(ScalarOf(GridSet(SweepPoints, j, goal.SweepIndexB), name, value, pointUnit));
      if (row.hasError) return row;
      values.push_back(value);
    }
    double first = 0.0;
    // Only the unit is wanted from this lookup; the value is dropped.
    row.Merge(ScalarOf(GridSet(SweepPoints, 0, 0), name, first, unit));
    return row;
  };

  // X is not touched here: the vector passed in already holds the single point of such a goal.
  if (goal.Type != "curve") {
    messages.Merge(ResolveGoalResult("Scalars", goal.YResultName, name, isMap));
    if (messages.hasError) return messages;
    double value = 0.0;
    messages.Merge(ScalarOf(point, name, value, yUnit));
    if (messages.hasError) return messages;
    Y = {value};
    return messages;
  }
  // A path under "/Maps/" is sent this way too and ends in the error of ResolveGoalResult, whose
  // head must be "Curves".
  if (Contains(goal.XResultName, "Curves") || Contains(goal.XResultName, "Maps")) {
    messages.Merge(ResolveGoalResult("Curves", goal.XResultName, name, isMap));
    if (messages.hasError) return messages;
    messages.Merge(CurveOf(point, name, X, xUnit));
  } else if (Contains(goal.XResultName, "sweep")) {
    // These values are already in the unit the user gave. They are empty when group A does not
    // sweep real numbers, and against a row of scalars the length check in EvaluateOptimPoint then
    // stops the run.
    X = groupAValues;
    xUnit = groupAUnit;
  } else {
    messages.Merge(scalarRow(goal.XResultName, X, xUnit));
  }
  // Serves all three branches above, so Y is not looked up after a failed X.
  if (messages.hasError) return messages;
  if (Contains(goal.YResultName, "Curves") || Contains(goal.YResultName, "Maps")) {
    messages.Merge(ResolveGoalResult("Curves", goal.YResultName, name, isMap));
    if (messages.hasError) return messages;
    return CurveOf(point, name, Y, yUnit);
  }
  messages.Merge(scalarRow(goal.YResultName, Y, yUnit));
  return messages;
}

// The model as the fitter sees it: variables in, simulated X and Y per goal out. It replaces the
// contents and possibly the lengths of the inner vectors, while the number of goals must match
// OptimGoals.
MessageList SimulationClass::EvaluateOptimPoint(std::vector<double> variables, std::vector<std::vector<double>>& X,
                                                std::vector<std::vector<double>>& Y) {
  MessageList messages;
  if (X.size() != OptimGoals.size() || Y.size() != OptimGoals.size())
    return MessageListWithError("internal: the fitter passed a goal count the optimiser does not hold");
  // The variables must be in the settings tree before the engine initialises from it, or the
  // simulation would run with the previous trial's values.
  messages.Merge(settings_->ApplyOptimVariables(variables));
  if (messages.hasError) return messages;
  messages.Merge(engine_->InitFromSettings(settings_->genericTree));
  if (messages.hasError) return messages;
  if (IsSweep) {
    // During an optimisation RunSweep stops at the first failing point, so no goal is taken from a
    // partly simulated grid.
    messages.Merge(RunSweep());
  } else {
    // A result that only an earlier evaluation produced must not pass as current.
    currentResults.Clear();
    messages.Merge(engine_->RunSimulation(currentResults, RunMode));
  }
  if (messages.hasError) return messages;

  for (size_t i = 0; i < OptimGoals.size(); ++i) {
    OptimGoalRecord& goal = OptimGoals[i];
    std::string xUnit, yUnit;
    messages.Merge(GoalValues(goal, X[i], Y[i], xUnit, yUnit));
    if (messages.hasError) return messages;
    // Must precede the scaling, where the loop over Y counts with the size of X.
    if (X[i].size() != Y[i].size()) {
      messages.AddError("optimizer: the curve results '" + goal.XResultName + "' and '" + goal.YResultName +
                        "' do not have the same length");
      return messages;
    }
    // Done at the first evaluation, when the units of the results become known; later evaluations
    // reuse the factors.
    if (!goal.UnitsResolved) {
      // A goal without a unit adopts that of the result, and this text is also what the stored fit
      // curves show.
      if (goal.XUnit.empty()) goal.XUnit = xUnit;
      if (goal.YUnit.empty()) goal.YUnit = yUnit;
      goal.XFactor = goal.YFactor = 1.0;
      // Comparing the zero points finds offsets a factor cannot express: zero kelvin reads 0 in K
      // but -273.15 in degC, so that pair is refused, while degC against degC passes.
      for (const auto& [result, wanted] : {std::pair{xUnit, goal.XUnit}, std::pair{yUnit, goal.YUnit}})
        if (ValueInGivenUnit(0.0, result) != ValueInGivenUnit(0.0, wanted)) {
          messages.AddError("optimizer: the units '" + result + "' and '" + wanted + "' differ by an offset; give the goal in '" +
                            result + "'");
          return messages;
        }
      messages.Merge(ConvertUnit(xUnit, goal.XUnit, goal.XFactor));
      if (messages.hasError) return messages;
      messages.Merge(ConvertUnit(yUnit, goal.YUnit, goal.YFactor));
      if (messages.hasError) return messages;
      // Set after both conversions have succeeded, so a failure never leaves half-resolved factors
      // marked as valid.
      goal.UnitsResolved = true;
    }
    // With results in V and a goal in mV the factor is 1000, and a simulated 0.6 becomes 600.
    for (double& x : X[i]) x *= goal.XFactor;
    for (size_t k = 0; k < X[i].size(); ++k) Y[i][k] *= goal.YFactor;
  }
  return messages;
}

// Bridges the fitter's plain function pointer to the member function; X and Y go through by
// reference, so the simulated values land directly in the fitter's vectors.
MessageList OptimMultiGoalCallback(std::vector<double> parameters, std::vector<std::vector<double>>& X,
                                   std::vector<std::vector<double>>& Y, void* context) {
  auto* run = static_cast<SimulationClass*>(context);
  if (run == nullptr) return MessageListWithError("internal: the optimiser's model has no run object");
  return run->EvaluateOptimPoint(std::move(parameters), X, Y);
}

// Adapts the one-goal form of the fitter to EvaluateOptimPoint by wrapping x and y as lists of one
// goal. This fits because several goals always run through the other callback.
MessageList OptimSingleGoalCallback(std::vector<double> parameters, std::vector<double> x, std::vector<double>& y,
                                    void* context) {
  auto* run = static_cast<SimulationClass*>(context);
  if (run == nullptr) return MessageListWithError("internal: the optimiser's model has no run object");
  std::vector<std::vector<double>> X = {x}, Y = {y};
  MessageList messages = run->EvaluateOptimPoint(std::move(parameters), X, Y);
  if (messages.hasError) return messages;
  // The fitter expects as many values as it passed in, so a different length is an error rather
  // than a silent resize.
  if (Y.empty() || Y[0].size() != y.size())
    return MessageListWithError("internal: the optimiser's model returned " +
                                std::to_string(Y.empty() ? 0 : Y[0].size()) + " values for " +
                                std::to_string(y.size()) + " goal points");
  // Only Y goes back; the simulated X stays in the local copy, since x was passed by value.
  y = Y[0];
  return messages;
}
