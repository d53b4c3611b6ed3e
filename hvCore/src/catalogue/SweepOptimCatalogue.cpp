// Declarations of the Sweep and Optim groups.
#include "catalogue/SweepOptimCatalogue.h"

namespace {

// Declares the settings that describe a parameter sweep and an optimization, without running
// either. Each setting is looked up by name, given a type and, where needed, a default and bounds,
// and tied by conditions to the switches that make it active. Sweep is declared before Optim,
// whose goals refer back to Sweep's Enable and NGroups to pick a sweep point. The entry point
// empties the tree first and finalizes it last, once both groups are in place; the helpers keep no
// state between calls.
const char* const kAnyParameterHelp = "any input parameter as a 'string'";
const char* const kSweepValuesHelp = "vector of values; all vector values within a group must have the same length";

// Parameter and Values of a sweep group element; the group's condition is set by the caller.
void DeclareSweepGroupElement(ParameterClass& group) {
  group.Lookup("Parameter")->SetString().SetDescription(kAnyParameterHelp);
  ParameterClass& values = *group.Lookup("Values");
  // The type code is set directly, with no unit or bounds, because these depend on the setting
  // that Parameter names and are unknown at declaration time.
  values.typeCode = ParameterTypeCode::SweepValues;
  values.SetDescription(kSweepValuesHelp);
}

void DeclareSweep(ParameterClass& tree) {
  ParameterClass& sweep = *tree.Lookup("Sweep");
  sweep.Lookup("Enable")->SetBoolDefault(false).SetDescription("whether to perform a sweep");
  sweep.Lookup("NGroups")
      ->SetInt()
      .SetBounds(1, true, 2, true, true)
      .AddCondition("", "Enable", {})
      .SetDescription("number if independent sweep groups; 1 means group A only, 2 means group A and B");
  ParameterClass& groupA = sweep.Lookup("GroupA")->SetIndexed("isweepA").AddCondition("", "Enable", {});
  DeclareSweepGroupElement(groupA);
  // Needs no condition on Enable: NGroups is itself inactive while the sweep is off, and a
  // condition on an inactive setting does not hold. With Enable true, NGroups 1 leaves GroupA
  // alone and 2 adds GroupB.
  ParameterClass& groupB = sweep.Lookup("GroupB")->SetIndexed("isweepB").AddCondition("Sweep", "NGroups", {"2"});
  DeclareSweepGroupElement(groupB);
}

// Serves the start value and both bounds of a variable. Like sweep values, they carry just a type
// code, since unit and limits belong to the setting being varied.
void DeclareOptimValue(ParameterClass& variable, const char* name, const char* help) {
  ParameterClass& value = *variable.Lookup(name);
  value.typeCode = ParameterTypeCode::OptimValue;
  value.SetDescription(help);
}

void DeclareVariables(ParameterClass& optim) {
  ParameterClass& variable = optim.Lookup("Variable")->SetIndexed("iopt").AddCondition("", "Enable", {});
  variable.Lookup("Parameter")->SetString().SetDescription(kAnyParameterHelp);
  DeclareOptimValue(variable, "Guess", "guess, used as start value");
  DeclareOptimValue(variable, "UpperBound", "upper bound");
  DeclareOptimValue(variable, "LowerBound", "lower bound");
  // An indexed group inside the indexed Variable group, so one variable can have several linked
  // settings, each named by its own Parameter.
  ParameterClass& link = variable.Lookup("Link")->SetIndexed("iparam").SetDescription(
      "input parameters linked to the main parameter, i.e. forced to have identical values");
  link.Lookup("Parameter")->SetString().SetDescription("name of linked input parameter");
}

// Adds the settings that depend on the goal's Type, which DeclareGoals has declared before this
// call. Most belong to 'curve'; Value belongs to 'single', and the two sweep indices depend on the
// sweep as well.
void DeclareCurveGoal(ParameterClass& goal) {
  goal.Lookup("XResultName")
      ->SetString()
      .AddCondition("", "Type", {"curve"})
      .SetDescription("name of curve result (datasetname in h5 file), or 'sweep' to use a sweep parameter as X-values");
  goal.Lookup("YResultName")
      ->SetString()
      .AddCondition("", "Type", {"curve"})
      .SetDescription("name of curve result of underlying simulation (datasetname in h5 file)");
  // Every goal but a curve over the group-A values reads one group-A point. XResultName is
  // inactive for scalar goals, and a condition on an inactive setting never holds, so those
  // goals are named by their type: (XResultName not 'sweep' or a scalar type) and a sweep.
  // Without the line a goal reads the first point, as it did while the setting was inactive.
  goal.Lookup("iSweepA")
      ->SetIntDefault(1)
      .SetBounds(0, true, 100000, false, true)
      .AddConditionNot("", "XResultName", {"sweep"})
      .AddConditionOr("", "Type", {"max", "min", "single"})
      .AddCondition("Sweep", "Enable", {})
      .SetDescription("this sets the index of the GroupA sweep point to be used for this goal");
  // Both conditions must hold, so a sweep with NGroups 1 leaves this inactive. Type is not tested:
  // a curve over the group-A values still needs one fixed group-B point. Unlike iSweepA it has no
  // default.
  goal.Lookup("iSweepB")
      ->SetInt()
      .SetBounds(0, true, 100000, false, true)
      .AddCondition("Sweep", "Enable", {})
      .AddCondition("Sweep", "NGroups", {"2"})
      .SetDescription("this sets the index of the GroupB sweep point to be used for this goal");
  // The target number exists for 'single' alone; 'max' and 'min' have nothing to match.
  goal.Lookup("Value")->SetDouble("").AddCondition("", "Type", {"single"});
  goal.Lookup("Curve")
      ->DeclareCurveUnbounded("", "")
      .AddCondition("", "Type", {"curve"})
      .SetDescription("the curve to fit as XY data points");
  goal.Lookup("CurveWeightsType")
      ->SetOptionsDefault({"equal", "unity", "user"}, "unity")
      .AddCondition("", "Type", {"curve"})
      .SetDescription(
          "how to weight the individual points of this curve; 'equal' means all points are weighted with their "
          "inverse value (good for large absolute value differences), 'unity' means a weight of 1 for all points "
          "(better e.g. for a curve getting close to or going through 0), 'user' allows to give user-defined "
          "weights");
  // Depends on Type through CurveWeightsType: for a goal that is not a curve, that setting is
  // inactive, so its 'user' condition fails and the weights drop out too.
  goal.Lookup("CurveWeightsUser")
      ->SetDoubleVector(" ")
      .AddCondition("", "CurveWeightsType", {"user"})
      .SetDescription(
          "user-defined weights for the curve fitting; must have exactly the same number of values as the "
          "X-values for the curve goal");
  // The limits below refer to the Enable of this range, not to the one of Optim. As it defaults to
  // false, a curve goal needs neither Xmin nor Xmax until the range is switched on.
  ParameterClass& range = goal.Lookup("CurveRange")->AddCondition("", "Type", {"curve"});
  range.Lookup("Enable")->SetBoolDefault(false);
  range.Lookup("Xmin")->SetDouble("").AddCondition("", "Enable", {});
  range.Lookup("Xmax")->SetDouble("").AddCondition("", "Enable", {});
}

void DeclareGoals(ParameterClass& optim) {
  ParameterClass& goal = optim.Lookup("Goal")->SetIndexed("igoal").AddCondition("", "Enable", {}).SetDescription(
      "define (mutiple) goals; for maximization / minimization exactly one goal has to be used");
  // These four words are repeated in the conditions of ResultName, iSweepA and the curve settings,
  // so renaming one means changing those lists as well. There is no default.
  goal.Lookup("Type")
      ->SetOptions({"max", "min", "single", "curve"})
      .SetDescription(
          "what kind of goal to achieve: maximize, minimize, match a single value, or curve-fit to either a curve "
          "or map result (line-average over the solution domain size for 3D)");
  goal.Lookup("Weight")->SetDoubleDefault(1, " ").SetDescription("relative weight for this goal for multiple goals");
  goal.Lookup("ResultName")
      ->SetString()
      .AddCondition("", "Type", {"max", "min", "single"})
      .SetDescription("name of scalar result of underlying simulation (datasetname in h5 file)");
  DeclareCurveGoal(goal);
}

void DeclareOptim(ParameterClass& tree) {
  ParameterClass& optim = *tree.Lookup("Optim");
  optim.Lookup("Enable")->SetBoolDefault(false).SetDescription("whether to perform an optimization task");
  optim.Lookup("JacobianOnly")
      ->SetBoolDefault(false)
      .AddCondition("", "Enable", {})
      .SetDescription("whether to only caculate and ouput the Jacobian at the inital guess");
  // A count below 1 is an error, while the flag after 100 is false, so a larger count is not. That
  // leaves room for the increase the help text recommends.
  optim.Lookup("MaxIterations")
      ->SetIntDefault(25)
      .SetBounds(1, true, 100, false, true)
      .SetDescription("maximum number of iterations; increase if you are getting MAXITER warnings");
  DeclareVariables(optim);
  DeclareGoals(optim);
}

}  // namespace

// Clearing first makes a repeated call start afresh instead of adding to the earlier declarations.
void DeclareSweepOptimTree(ParameterClass& tree) {
  tree.Clear();
  DeclareSweep(tree);
  DeclareOptim(tree);
  tree.Finalize();
}
