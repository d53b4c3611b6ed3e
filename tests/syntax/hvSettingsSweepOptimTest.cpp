// Sweep and optimisation definitions on the complete generic cell, and the sweep points and
// optimiser steps imposed on the settings they vary.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SettingsObjectHelpers.h"
#include "foundation/HDF5FileClass.h"
#include "settings/SettingsRegistry.h"
#include "support/TempFolder.h"

namespace {

// Wraps GroupA lines in the two statements that a one-group sweep needs. The cases with a GroupB
// write out their own NGroups = 2 instead.
Lines Sweep(const Lines& groupA) { return Lines{"Sweep.Enable = 1", "Sweep.NGroups = 1"} + groupA; }

// A sweep group element: its Parameter and its Values.
Lines Swept(const std::string& element, const std::string& parameter, const std::string& values) {
  // The parameter name gets its quotes here, but the values are pasted as they come, so the caller
  // supplies brackets, unit and the quotes of text items. ("Sweep.GroupA(1)", "Domain.Wz", "[10
  // 20] um") gives "Sweep.GroupA(1).Parameter = 'Domain.Wz'" and "Sweep.GroupA(1).Values = [10 20]
  // um".
  return {element + ".Parameter = '" + parameter + "'", element + ".Values = " + values};
}

// An optimisation of Domain.Wz towards the largest efficiency, with further lines.
Lines Optim(const std::string& parameter, const std::string& guess, const Lines& more = {}) {
  // The guess also serves as upper and lower bound, which is enough for tests that check
  // definitions or impose values without running an optimiser. The further lines come last, so
  // they can add a link or a goal and can also replace a statement written here.
  return Lines{"Optim.Enable = 1",
               "Optim.Variable(1).Parameter = '" + parameter + "'",
               "Optim.Variable(1).Guess = " + guess,
               "Optim.Variable(1).UpperBound = " + guess,
               "Optim.Variable(1).LowerBound = " + guess,
               "Optim.Goal(1).Type = 'max'",
               "Optim.Goal(1).ResultName = 'Eta'"} +
         more;
}

// Settings of a group that is active for a light JV-curve and inactive for 'RAT', which lets a
// sweep over the solution type switch the whole group off.
const Lines kExternalCircuit = {"ExternalCircuit.Enable = 1", "ExternalCircuit.Rseries = 0.1",
                                "ExternalCircuit.Rshunt = 1e5", "ExternalCircuit.DiodeJ0 = 0",
                                "ExternalCircuit.DiodeIdeality = 2"};

// A user material with what a quasi-neutral bulk of it needs; without HoleMobility when asked.
Lines UserMaterial(int k, const std::string& name, bool holeMobility = true) {
  // Prefix of one element of the indexed user materials, such as "Material.User(2)." for k = 2.
  const std::string m = "Material.User(" + std::to_string(k) + ").";
  Lines lines = {m + "Name = '" + name + "'", m + "ElectronAffinity = 4.0 eV", m + "RelativePermittivity = 10",
                 m + "ElectronMobility = 600", m + "Nc = 2e19", m + "Nv = 1e19", m + "BandGap = 1.5 eV",
                 m + "Crad = 1e6"};
  // Leaving this line out makes the material incomplete, so evaluation fails as soon as a bulk
  // made of it needs the mobility.
  if (holeMobility) lines.push_back(m + "HoleMobility = 200");
  return lines;
}

// Calls the visitor on every node of the tree with its key, elements by index.
void ForEachNode(ParameterClass& node, const std::string& key,
                 const std::function<void(ParameterClass&, const std::string&)>& visit) {
  // The node is visited before its children, and the root arrives with whatever key the caller
  // passed, here the empty string. Visitors that collect names have to skip that one.
  visit(node, key);
  // Children of the root get no leading dot: "" and "Domain" give "Domain", while "Domain" and
  // "Wz" give "Domain.Wz".
  const std::string prefix = key.empty() ? "" : key + ".";
  // An indexed group keeps its real settings in its elements, while childOrder on the group itself
  // gives the child names for all of them. The key carries the element's own index and not its
  // position, so elements numbered 1 and 3 appear as (1) and (3).
  if (node.typeCode == ParameterTypeCode::Indexed) {
    for (size_t k = 0; k < node.elements.size(); ++k)
      for (const std::string& child : node.childOrder)
        ForEachNode(node.elements[k].children[child], key + "(" + std::to_string(node.elementIndices[k]) + ")." + child,
                    visit);
    // Returning here keeps the group's own children, which are the declaration and not settings of
    // an element, out of the walk.
    return;
  }
  for (const std::string& child : node.childOrder) ForEachNode(node.children[child], prefix + child, visit);
}

// The keys of every active node of the generic tree.
Lines ActiveKeys(hvSettingsClass& object) {
  // The walk follows childOrder and the element order, so two trees with the same activity give
  // equal lists, and a plain comparison shows a key that is missing, extra or out of place.
  Lines keys;
  ForEachNode(object.genericTree, "", [&](ParameterClass& node, const std::string& key) {
    if (node.active && !key.empty()) keys.push_back(key);
  });
  return keys;
}

// Fixture for tests on the generic cell. It adds evaluation that must succeed and access to nodes
// of the sweep and optimisation tree, which is separate from the generic tree holding the device
// settings.
class SweepOptim : public GenericCellTest {
 protected:
  // Evaluates a fresh object with the lines and reports an error as a test failure.
  void EvaluateCleanly(hvSettingsClass& object, const Lines& lines) {
    // ADD_FAILURE records the error without ending the test, so the expectations after the call
    // still run and may fail as a consequence. The first reported error is the one to look at.
    const MessageList messages = EvaluateCell(object, lines);
    for (const std::string& text : messages.errors) ADD_FAILURE() << "error: " << text;
  }
  void EvaluateCleanly(const Lines& lines) { EvaluateCleanly(settings, lines); }

  // Looks a key up in the sweep and optimisation tree. An unknown key fails the test but still
  // yields a node, so callers can read a member without a null check. That placeholder is static
  // and shared by later calls, so it should be read and not written.
  ParameterClass& SweepNode(const std::string& key) {
    ParameterClass* node = settings.sweepOptimTree.ResolveSettingName(key).node;
    EXPECT_NE(node, nullptr) << key;
    static ParameterClass missing;
    return node ? *node : missing;
  }
};

}  // namespace

// A cell without such lines still has both groups in the tree, with Enable false and the defaults
// filled in, so code may ask for them without checking first.
TEST_F(SweepOptim, WithoutDefinitionsNeitherSweepNorOptimisationIsEnabled) {
  EvaluateCleanly({});
  EXPECT_FALSE(settings.GetSweepGroup()->FindNode("Enable")->boolValue);
  EXPECT_FALSE(settings.GetOptimGroup()->FindNode("Enable")->boolValue);
  EXPECT_FALSE(settings.GetSweepGroup()->FindNode("GroupA")->active);
  EXPECT_EQ(settings.GetOptimGroup()->FindNode("MaxIterations")->intValue, 25);
  // Comparing addresses shows that the getters hand out the nodes inside the tree and not copies,
  // so a change made through them is seen by the settings object.
  EXPECT_EQ(settings.GetSweepGroup(), &settings.sweepOptimTree.children.at("Sweep"));
  EXPECT_EQ(settings.GetOptimGroup(), &settings.sweepOptimTree.children.at("Optim"));
}

// Each row is evaluated on a fresh object and the complete error list is compared, so a definition
// that fails must stop at its one message. Value counts have to agree within a group but not
// between groups: 3 values in GroupA beside 2 in GroupB pass, while 3 and 2 inside GroupB do not.
// The values also have to suit the swept setting, as the row with 'RsCurve' shows.
TEST_F(SweepOptim, SweepDefinitionsAreChecked) {
  const struct {
    const char* name;
    Lines lines;
    Lines errors;
  } cases[] = {
      {"no group count", {"Sweep.Enable = 1"}, {"missing setting for required parameter 'Sweep.NGroups'"}},
      {"three groups",
       {"Sweep.Enable = 1", "Sweep.NGroups = 3"},
       {"value of 'Sweep.NGroups' out of bounds (1 to 2 )"}},
      {"no group", {"Sweep.Enable = 1", "Sweep.NGroups = 1"}, {"missing setting for required group 'Sweep.GroupA()'"}},
      {"3 and 4 values in GroupA",
       Sweep(Swept("Sweep.GroupA(1)", "Domain.Wz", "[10 20 30] um") +
             Swept("Sweep.GroupA(2)", "Thermal.T", "[300 310 320 330]")),
       {"number of sweep values within GroupA must be equal"}},
      {"3 values in GroupA and 2 in GroupB",
       Lines{"Sweep.Enable = 1", "Sweep.NGroups = 2"} + Swept("Sweep.GroupA(1)", "Domain.Wz", "[10 20 30] um") +
           Swept("Sweep.GroupB(1)", "Thermal.T", "[300 310]") + Swept("Sweep.GroupB(2)", "Bulk.BackgroundDoping.NA",
                                                                         "[1e15 2e15]"),
       {}},
      {"3 and 2 values in GroupB",
       Lines{"Sweep.Enable = 1", "Sweep.NGroups = 2"} + Swept("Sweep.GroupA(1)", "Domain.Wz", "[10 20] um") +
           Swept("Sweep.GroupB(1)", "Thermal.T", "[300 310 320]") +
           Swept("Sweep.GroupB(2)", "Bulk.BackgroundDoping.NA", "[1e15 2e15]"),
       {"number of sweep values within GroupB must be equal"}},
      {"a setting of a simplified syntax",
       Sweep(Swept("Sweep.GroupA(1)", "FingerPitch", "[1 2]")),
       {"invalid sweep parameter 'FingerPitch'"}},
      {"an index that is no number",
       Sweep(Swept("Sweep.GroupA(1)", "Material.User(a).Name", "['a' 'b']")),
       {"invalid sweep parameter 'Material.User(a).Name'"}},
      {"an element that does not exist",
       Sweep(Swept("Sweep.GroupA(1)", "SkinFeature(7).Name", "['a' 'b']")),
       {"invalid sweep parameter 'SkinFeature(7).Name'"}},
      {"a curve group", Sweep(Swept("Sweep.GroupA(1)", "Optical.TextZ.FrontText.Text", "[1 2]")),
       {"invalid sweep parameter 'Optical.TextZ.FrontText.Text'"}},
      {"a setting that is itself a list",
       Sweep(Swept("Sweep.GroupA(1)", "Optical.TextZ.FrontText.Text.X", "[1 2]")),
       {"invalid sweep parameter 'Optical.TextZ.FrontText.Text.X'"}},
      {"an option outside its options",
       Sweep(Swept("Sweep.GroupA(1)", "Solver.SolutionType", "['light JV-curve' 'RsCurve']")),
       {"invalid option 'RsCurve' for parameter 'Sweep.GroupA(1).Values' (valid options: 'single JV-point', "
        "'Tc light JV', 'dark JV-curve', 'light JV-curve', 'sunsVoc-curve', 'QE-curve', 'Rs-curve', 'Rs-MPP', "
        "'EL-PL', 'transient', 'skin single-point', 'skin QE-curve', 'Resistance', 'RAT', 'meshing only')"}},
  };
  for (const auto& row : cases) {
    hvSettingsClass object;
    EXPECT_EQ(EvaluateCell(object, row.lines).errors, row.errors) << row.name;
  }
}

// The Values entry takes its type, unit and bounds from the setting it sweeps. With Domain.Wz it
// becomes a vector of doubles in cm, so 10 um is stored as 10e-4.
TEST_F(SweepOptim, SweptLengthsAreStoredInTheInternalUnitWithTheSettingsBounds) {
  EvaluateCleanly(Sweep(Swept("Sweep.GroupA(1)", "Domain.Wz", "[10, 20] um")));
  const ParameterClass& values = SweepNode("Sweep.GroupA(1).Values");
  const ParameterClass& wz = Node("Domain.Wz");
  EXPECT_EQ(values.typeCode, ParameterTypeCode::DoubleVector);
  ASSERT_EQ(values.doubleVector.size(), 2u);
  EXPECT_DOUBLE_EQ(values.doubleVector[0], 10e-4);
  EXPECT_DOUBLE_EQ(values.doubleVector[1], 20e-4);
  EXPECT_EQ(values.lowerBound, wz.lowerBound);
  EXPECT_EQ(values.upperBound, wz.upperBound);
  EXPECT_EQ(values.unit.declaredUnit, "um");

  // 2000 um lies above the upper bound of 1e3 um taken over from Domain.Wz. Exceeding this bound
  // gives a warning, and the evaluation goes on.
  hvSettingsClass beyond;
  const MessageList messages =
      EvaluateCell(beyond, Sweep(Swept("Sweep.GroupA(1)", "Domain.Wz", "[10, 2000] um")));
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(messages.warnings, Lines{"value of 'Sweep.GroupA(1).Values' out of bounds (0.1 to 1e+3 um)"});
}

TEST_F(SweepOptim, OptimisationDefinitionsAreChecked) {
  // These lines follow those of Optim() and state Goal(1) again. A later line replaces an earlier
  // one for the same setting, so the first goal becomes 'single' and the 'max' goal stands in
  // second place, where the check has to find it as well.
  const Lines twoGoals = {"Optim.Goal(1).Type = 'single'", "Optim.Goal(1).ResultName = 'Voc'",
                          "Optim.Goal(1).Value = 0.7",    "Optim.Goal(2).Type = 'max'",
                          "Optim.Goal(2).ResultName = 'Eta'"};
  // The same text is expected once as an error and once as a warning: 0 iterations break the lower
  // bound and stop the evaluation, while 150 exceed the upper bound and are merely reported.
  const std::string iterations = "value of 'Optim.MaxIterations' out of bounds (1 to 100 )";
  const struct {
    const char* name;
    Lines lines;
    Lines errors;
    Lines warnings;
  } cases[] = {
      {"one max goal", Optim("Domain.Wz", "160 um"), {}, {}},
      {"a text setting",
       Optim("Bulk.Material", "1"),
       {"optim parameter 'Bulk.Material' is either not a valid setting, or is not of a 'scalar' type"},
       {}},
      {"an int setting",
       Optim("Domain.Dimensions", "1"),
       {"optim parameter 'Domain.Dimensions' is either not a valid setting, or is not of a 'scalar' type"},
       {}},
      {"an index that is no number",
       Optim("Material.User(a).HoleMobility", "100"),
       {"optim parameter 'Material.User(a).HoleMobility' not active in the current settings"},
       {}},
      {"no goal",
       {"Optim.Enable = 1", "Optim.Variable(1).Parameter = 'Domain.Wz'", "Optim.Variable(1).Guess = 160 um",
        "Optim.Variable(1).UpperBound = 200 um", "Optim.Variable(1).LowerBound = 100 um"},
       {"missing setting for required group 'Optim.Goal()'"},
       {}},
      {"a second goal of type max",
       Optim("Domain.Wz", "160 um", twoGoals),
       {"when a 'min' or 'max' optimization goal is used, no other goals can be set"},
       {}},
      {"no iterations", Optim("Domain.Wz", "160 um", {"Optim.MaxIterations = 0"}), {iterations}, {}},
      {"150 iterations", Optim("Domain.Wz", "160 um", {"Optim.MaxIterations = 150"}), {}, {iterations}},
  };
  // Both lists are compared for every row, so a message that moves from error to warning or back
  // fails the test even if its text stays the same.
  for (const auto& row : cases) {
    hvSettingsClass object;
    const MessageList messages = EvaluateCell(object, row.lines);
    EXPECT_EQ(messages.errors, row.errors) << row.name;
    EXPECT_EQ(messages.warnings, row.warnings) << row.name;
  }
}

TEST_F(SweepOptim, GoalDefaults) {
  EvaluateCleanly(Lines{"Optim.Enable = 1", "Optim.Variable(1).Parameter = 'Domain.Wz'",
                        "Optim.Variable(1).Guess = 160 um", "Optim.Variable(1).UpperBound = 200 um",
                        "Optim.Variable(1).LowerBound = 100 um", "Optim.Goal(1).Type = 'curve'",
                        "Optim.Goal(1).XResultName = 'V'", "Optim.Goal(1).YResultName = 'J'",
                        "Optim.Goal(1).Curve.Type = 'XY'", "Optim.Goal(1).Curve.X = [0 0.5]",
                        "Optim.Goal(1).Curve.Y = [-0.04 -0.03]"});
  // None of the settings read from here to the weight has a line above, so these are the declared
  // defaults.
  EXPECT_EQ(SweepNode("Optim.MaxIterations").intValue, 25);
  EXPECT_EQ(SweepNode("Optim.Goal(1).CurveWeightsType").textValue, "unity");
  EXPECT_EQ(SweepNode("Optim.Goal(1).Weight").doubleValue, 1.0);
  // User weights belong to another weights type than 'unity', and the curve range was not given,
  // so both stay inactive, and the evaluation passes without them.
  EXPECT_FALSE(SweepNode("Optim.Goal(1).CurveWeightsUser").active);
  EXPECT_FALSE(SweepNode("Optim.Goal(1).CurveRange.Xmin").active);
  EXPECT_EQ(SweepNode("Optim.Goal(1).Curve").curveY, (std::vector<double>{-0.04, -0.03}));
  // A scalar goal has no GroupA point of its own; the driver takes the first.
  EXPECT_FALSE(SweepNode("Optim.Goal(1).iSweepA").active);
}

// A goal reads the group-A point iSweepA names, scalar goals included; a curve over the
// group-A values has no point of its own, and without a sweep there is none to choose.
TEST_F(SweepOptim, EveryGoalButACurveOverTheSweptValuesChoosesItsGroupAPoint) {
  // The varied setting is the doping and not Domain.Wz, because the sweep below already uses
  // Domain.Wz in GroupA.
  const Lines variable = {"Optim.Enable = 1", "Optim.Variable(1).Parameter = 'Bulk.BackgroundDoping.NA'",
                          "Optim.Variable(1).Guess = 1e16", "Optim.Variable(1).UpperBound = 1e17",
                          "Optim.Variable(1).LowerBound = 1e15"};
  const Lines single = {"Optim.Goal(1).Type = 'single'", "Optim.Goal(1).ResultName = '/Scalars/Voc'",
                        "Optim.Goal(1).Value = 0.7"};
  // Builds a curve goal whose x values come from the named result. The name 'sweep' stands for the
  // GroupA values themselves, which is the case where the goal uses all points and has none to
  // choose.
  const auto curve = [](const std::string& x) {
    return Lines{"Optim.Goal(1).Type = 'curve'", "Optim.Goal(1).XResultName = '" + x + "'",
                 "Optim.Goal(1).YResultName = '/Scalars/Voc'", "Optim.Goal(1).Curve.Type = 'XY'",
                 "Optim.Goal(1).Curve.X = [100 150]", "Optim.Goal(1).Curve.Y = [0.6 0.61]"};
  };
  const Lines sweep = Sweep(Swept("Sweep.GroupA(1)", "Domain.Wz", "[100 150 200] um"));
  const struct {
    const char* name;
    Lines lines;
    bool active;
  } cases[] = {
      {"a single goal in a sweep", sweep + variable + single, true},
      {"a curve goal over a curve result", sweep + variable + curve("/Curves/Vterm"), true},
      {"a curve goal over the swept values", sweep + variable + curve("sweep"), false},
      {"a single goal without a sweep", variable + single, false},
  };
  for (const auto& row : cases) {
    hvSettingsClass object;
    // Every row writes iSweepA = 2, including those where the setting is inactive, so the rows
    // differ in activity alone. A line for an inactive setting does not make the evaluation fail.
    EvaluateCleanly(object, row.lines + Lines{"Optim.Goal(1).iSweepA = 2"});
    ParameterClass* node = object.sweepOptimTree.ResolveSettingName("Optim.Goal(1).iSweepA").node;
    ASSERT_NE(node, nullptr) << row.name;
    EXPECT_EQ(node->active, row.active) << row.name;
    if (row.active) EXPECT_EQ(node->intValue, 2) << row.name;
  }
}

TEST_F(SweepOptim, GroupAParametersMoveTogether) {
  EvaluateCleanly(Sweep(Swept("Sweep.GroupA(1)", "Domain.Wz", "[100 150 200] um") +
                        Swept("Sweep.GroupA(2)", "Thermal.T", "[300 310 320]")));
  // Expected widths in cm: 100, 150 and 200 um are 0.01, 0.015 and 0.02.
  const double wz[] = {0.01, 0.015, 0.02};
  const double t[] = {300, 310, 320};
  // The points are applied out of order, so a result that depended on the point applied before it
  // would show up.
  for (int32_t ia : {2, 0, 1}) {
    const MessageList messages = settings.ApplySweepPoint(ia, 0);
    ASSERT_FALSE(messages.hasError) << ia << ": " << messages.errors.front();
    EXPECT_DOUBLE_EQ(Node("Domain.Wz").doubleValue, wz[ia]) << ia;
    EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, t[ia]) << ia;
  }
  // The flag marks a value that was set by the sweep, which keeps the line of the settings file
  // from overwriting it when the lines are applied again.
  EXPECT_TRUE(Node("Thermal.T").valueImposed);
}

TEST_F(SweepOptim, PositionsCountTheElementsThatExist) {
  EvaluateCleanly(Sweep(Swept("Sweep.GroupA(1)", "Domain.Wz", "[100 150] um") +
                        Swept("Sweep.GroupA(3)", "Thermal.T", "[300 310]")));
  ParameterClass& groupA = *settings.GetSweepGroup()->FindNode("GroupA");
  // The elements are numbered 1 and 3 but stored at positions 0 and 1. Code that walks a group has
  // to go by position, since element 2 does not exist, and both settings must still move when a
  // point is applied.
  EXPECT_EQ(groupA.elementIndices, (std::vector<int32_t>{1, 3}));
  ASSERT_EQ(groupA.elements.size(), 2u);
  EXPECT_EQ(groupA.elements[1].FindNode("Parameter")->textValue, "Thermal.T");
  ASSERT_FALSE(settings.ApplySweepPoint(1, 0).hasError);
  EXPECT_DOUBLE_EQ(Node("Domain.Wz").doubleValue, 0.015);
  EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, 310);
}

TEST_F(SweepOptim, AnImposedValueIsNotReadFromItsLine) {
  EvaluateCleanly(Sweep(Swept("Sweep.GroupA(1)", "Thermal.T", "[300 310]")));
  EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, 298.15) << "the file's line before the first point";
  // Which lines the re-application reads.
  for (SettingsFileEntry& line : settings.settingsLines) line.used = false;
  // With the marks cleared just before, the used flags now tell what this application read, and
  // not what the first evaluation did.
  ASSERT_FALSE(settings.ApplySweepPoint(1, 0).hasError);
  EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, 310);
  // The imposed temperature leaves its line unread, while the line of Domain.Wz, which is not
  // swept, is read again.
  EXPECT_FALSE(Used("Thermal.T"));
  EXPECT_TRUE(Used("Domain.Wz"));
}

TEST_F(SweepOptim, PointsOutsideTheValuesAreRefused) {
  EvaluateCleanly(Sweep(Swept("Sweep.GroupA(1)", "Thermal.T", "[300 310 320]")));
  // Positions count from 0, so 3 is the first one past the three values. The negative position and
  // the far one must be refused in the same way.
  for (int32_t ia : {3, -1, 1000}) {
    EXPECT_EQ(settings.ApplySweepPoint(ia, 0).errors, Lines{"internal: sweep point outside the sweep values"}) << ia;
    // The cell's own temperature is still there, so the position is checked before anything is
    // imposed.
    EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, 298.15) << ia;
  }
  // One group: the position in GroupB is not used.
  EXPECT_FALSE(settings.ApplySweepPoint(2, 5).hasError);
  EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, 320);

  hvSettingsClass twoGroups;
  EvaluateCleanly(twoGroups, Lines{"Sweep.Enable = 1", "Sweep.NGroups = 2"} +
                                 Swept("Sweep.GroupA(1)", "Thermal.T", "[300 310 320]") +
                                 Swept("Sweep.GroupB(1)", "Domain.Wz", "[100 150] um"));
  // With two groups both positions are checked. GroupA's 0 is valid here, and GroupB's 2 lies just
  // past its two values.
  EXPECT_EQ(twoGroups.ApplySweepPoint(0, 2).errors, Lines{"internal: sweep point outside the sweep values"});
  ASSERT_FALSE(twoGroups.ApplySweepPoint(2, 1).hasError);
  EXPECT_DOUBLE_EQ(Node(twoGroups, "Domain.Wz").doubleValue, 0.015);
}

// The two solution types differ in what they allow: illumination on both sides passes for the
// light JV-curve and is an error for 'RAT'. The consistency checks therefore have to run at every
// point and not just in the first evaluation.
TEST_F(SweepOptim, EachPointIsCheckedAgain) {
  EvaluateCleanly(kRearIllumination +
                  Sweep(Swept("Sweep.GroupA(1)", "Solver.SolutionType", "['light JV-curve' 'RAT']")));
  EXPECT_FALSE(settings.ApplySweepPoint(0, 0).hasError);
  EXPECT_EQ(settings.ApplySweepPoint(1, 0).errors,
            Lines{"for the 'RAT' solution type illumination can not be enabled on both sides"});
  // The failed point is not rolled back: the tree keeps the value that led to the error. A caller
  // that goes on has to apply another point first.
  EXPECT_EQ(Node("Solver.SolutionType").textValue, "RAT");
}

// A group that turns inactive takes its settings with it, as a fresh evaluation of the point has it.
TEST_F(SweepOptim, APointLeavesNoActivityOfTheLastPointBehind) {
  EvaluateCleanly(kExternalCircuit +
                  Sweep(Swept("Sweep.GroupA(1)", "Solver.SolutionType", "['light JV-curve' 'RAT']")));
  // Point 0 must first make these groups active, otherwise the checks after point 1 would pass
  // without anything having been switched off.
  ASSERT_FALSE(settings.ApplySweepPoint(0, 0).hasError);
  EXPECT_TRUE(Node("Solver.Electrical.Enable").active);
  EXPECT_TRUE(Node("ExternalCircuit.Rseries").active);
  ASSERT_FALSE(settings.ApplySweepPoint(1, 0).hasError);
  for (const char* key : {"Solver.Electrical", "Solver.Electrical.Enable", "ExternalCircuit", "ExternalCircuit.Enable",
                          "ExternalCircuit.Rseries", "Bulk.Electrical"})
    EXPECT_FALSE(Node(key).active) << key;
  // Taken before the fresh object is evaluated, so that the complete list of active keys can be
  // compared and not just the few named above.
  const Lines swept = ActiveKeys(settings);

  hvSettingsClass fresh;
  EvaluateCleanly(fresh, kExternalCircuit + Lines{"Solver.SolutionType = 'RAT'"});
  EXPECT_EQ(swept, ActiveKeys(fresh));
}

TEST_F(SweepOptim, ASweptDeviceTypeBecomesTheTreesDeviceType) {
  EvaluateCleanly(Lines{"Solver.SolutionType = 'dark JV-curve'", "Bulk.BackgroundDoping.Resistivity = 1"} +
                  Sweep(Swept("Sweep.GroupA(1)", "Domain.DeviceType", "['semiconductor device' 'resistive device']")));
  ASSERT_FALSE(settings.ApplySweepPoint(1, 0).hasError);
  // The root node holds the device type in its valueText, which has to follow a swept
  // Domain.DeviceType. If it kept the old type, the activity of the settings would be judged for
  // the wrong device.
  EXPECT_EQ(settings.genericTree.valueText, "resistive device");
  EXPECT_TRUE(Node("Bulk.BackgroundDoping.Resistivity").active);
  const Lines swept = ActiveKeys(settings);

  hvSettingsClass fresh;
  EvaluateCleanly(fresh, {"Solver.SolutionType = 'dark JV-curve'", "Bulk.BackgroundDoping.Resistivity = 1",
                          "Domain.DeviceType = 'resistive device'"});
  EXPECT_EQ(swept, ActiveKeys(fresh));
}

// Conditions compare an integer setting's text, so a swept integer must carry its text along.
TEST_F(SweepOptim, ASweptIntegerControlsTheSettingsItConditions) {
  // Domain.Dimensions = 1 comes after the lines of the two-dimensional cell and replaces their
  // value, so Domain.Wx starts out inactive although the cell has a width.
  EvaluateCleanly(TwoDimensionalCell() + Lines{"Domain.Dimensions = 1"} +
                  Sweep(Swept("Sweep.GroupA(1)", "Domain.Dimensions", "[1 2]")));
  EXPECT_FALSE(Node("Domain.Wx").active);
  ASSERT_FALSE(settings.ApplySweepPoint(1, 0).hasError);
  EXPECT_EQ(Node("Domain.Dimensions").intValue, 2);
  EXPECT_TRUE(Node("Domain.Wx").active);
  // Domain.Wx is not swept itself. Its value has to be picked up by the application that makes it
  // active.
  EXPECT_DOUBLE_EQ(Node("Domain.Wx").doubleValue, 0.01);
}

TEST_F(SweepOptim, ASweptBulkMaterialRequiresItsProperties) {
  // Dark, so that the materials' optical properties are not needed.
  EvaluateCleanly(Lines{"Solver.SolutionType = 'dark JV-curve'"} + UserMaterial(1, "first") +
                  UserMaterial(2, "second", false) +
                  Sweep(Swept("Sweep.GroupA(1)", "Bulk.Material", "['first' 'second']")));
  // The first point passes although the second material is incomplete, because the properties of a
  // user material are required only while the material is in use.
  const MessageList first = settings.ApplySweepPoint(0, 0);
  EXPECT_FALSE(first.hasError) << (first.hasError ? first.errors.front() : "");
  EXPECT_TRUE(Node("Material.User(1).HoleMobility").active);
  EXPECT_FALSE(Node("Material.User(2).ElectronMobility").active);
  EXPECT_EQ(settings.ApplySweepPoint(1, 0).errors,
            Lines{"missing setting for required parameter 'Material.User(2).HoleMobility'"});
}

// The material check judges the materials of the current point only.
TEST_F(SweepOptim, AMaterialOfTheLastPointIsNotCheckedAgain) {
  EvaluateCleanly(Sweep(Swept("Sweep.GroupA(1)", "Bulk.Material", "['X' 'Si']")));
  // 'X' has no Material.User element, so the first point must fail. What matters is whether that
  // leaves a trace in the next one.
  EXPECT_EQ(settings.ApplySweepPoint(0, 0).errors,
            Lines{"missing settings for user-defined material 'X'; set via Material.User(1).Name = 'X' etc."});
  const MessageList second = settings.ApplySweepPoint(1, 0);
  EXPECT_FALSE(second.hasError) << (second.hasError ? second.errors.front() : "");
  // The list of used materials is shared by all settings objects, so it is copied before the
  // evaluation of the fresh object changes it. A leftover 'X' would make the two lists differ.
  const Lines used = SettingsRegistry::usedMaterials;

  hvSettingsClass fresh;
  EvaluateCleanly(fresh, {});
  EXPECT_EQ(used, SettingsRegistry::usedMaterials);
}

TEST_F(SweepOptim, OptimiserValuesAreInTheUnitOfTheGuess) {
  // The link makes a second setting follow the variable, so one optimiser value has to reach both
  // Domain.Wz and Domain.Wx.
  EvaluateCleanly(Optim("Domain.Wz", "160 um", {"Optim.Variable(1).Link(1).Parameter = 'Domain.Wx'"}));
  ASSERT_FALSE(settings.ApplyOptimVariables({160}).hasError);
  // The guess was written in um, so the optimiser's 160 means 160 um and is stored as 0.016 cm.
  const double imposed = Node("Domain.Wz").doubleValue;
  EXPECT_DOUBLE_EQ(imposed, 0.016);
  EXPECT_EQ(Node("Domain.Wx").doubleValue, imposed);
  EXPECT_TRUE(Node("Domain.Wz").valueImposed);
  EXPECT_TRUE(Node("Domain.Wx").valueImposed);

  hvSettingsClass written;
  EvaluateCleanly(written, {"Domain.Wz = 160 um"});
  // Exact equality is intended: an imposed value must give the same double as the same number
  // written in a settings line, so that a run with the optimum written out repeats the optimiser's
  // result.
  EXPECT_EQ(Node(written, "Domain.Wz").doubleValue, imposed);
}

TEST_F(SweepOptim, TemperatureGuessesTakeNoOffset) {
  // The guess of 25 degC is stored as 298.15 K, and the optimiser hands back kelvin. Adding the
  // Celsius offset again would give 571.3.
  EvaluateCleanly(Optim("Thermal.T", "25 degC"));
  EXPECT_DOUBLE_EQ(SweepNode("Optim.Variable(1).Guess").doubleValue, 298.15);
  ASSERT_FALSE(settings.ApplyOptimVariables({298.15}).hasError);
  EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, 298.15);
}

TEST_F(SweepOptim, OptimiserStepsRefuseWhatTheyCannotImpose) {
  const std::string notScalar = "optimizer variables must be of scalar (i.e. numeric) type";
  // These definitions all pass the evaluation, links to unsuitable or unknown settings included.
  // The refusal comes when a step is applied, so callers have to check the messages of
  // ApplyOptimVariables too.
  const struct {
    const char* name;
    Lines link;
    std::vector<double> values;
    Lines errors;
  } cases[] = {
      {"a link on an int setting", {"Optim.Variable(1).Link(1).Parameter = 'Domain.Dimensions'"}, {160}, {notScalar}},
      {"a link whose index is no number",
       {"Optim.Variable(1).Link(1).Parameter = 'Material.User(a).HoleMobility'"},
       {160},
       {notScalar}},
      {"a link to a setting that does not exist", {"Optim.Variable(1).Link(1).Parameter = 'Domain.Wq'"}, {160},
       {notScalar}},
      {"too few values", {}, {}, {"internal: number of optimizer values does not match the number of variables"}},
      {"too many values", {}, {160, 170}, {"internal: number of optimizer values does not match the number of variables"}},
  };
  for (const auto& row : cases) {
    hvSettingsClass object;
    EvaluateCleanly(object, Optim("Domain.Wz", "160 um", row.link));
    EXPECT_EQ(object.ApplyOptimVariables(row.values).errors, row.errors) << row.name;
    // Nothing was created in the user materials' declaration.
    const ParameterClass& user = *object.genericTree.FindNode("Material.User");
    // Looking up the index 'a' must fail without side effects. An element or child created on the
    // way would later be treated as a user material.
    EXPECT_TRUE(user.elements.empty()) << row.name;
    EXPECT_EQ(user.children.count("a"), 0u) << row.name;
  }
}

namespace {

// An HDF5 input file holding front transmission curves under the keys of text.csv and
// text2.csv, beside the settings.
class InputFileSweep : public SweepOptim {
 protected:
  // Writes the input file before each test and closes it, so that the settings object can open it
  // by its path.
  void SetUp() override {
    HDF5FileClass file;
    ASSERT_FALSE(file.CreateFile(inputPath).hasError);
    WriteCurve(file, "/inputfiles/text.csv", {0.9, 0.95});
    WriteCurve(file, "/inputfiles/text2.csv", {0.8, 0.85});
    ASSERT_FALSE(file.Close().hasError);
  }
  // Stores one curve as the vectors X and Y under its key, with the unit as an attribute of each.
  // The ASSERT macros return from this function alone, so a failed write marks the test as failed
  // but does not stop SetUp.
  static void WriteCurve(HDF5FileClass& file, const std::string& key, const std::vector<double>& y) {
    const std::vector<double> x = {400, 800};
    ASSERT_FALSE(file.WriteVector(key + "/X", x).hasError);
    ASSERT_FALSE(file.WriteStringAttribute(key + "/X", "unit", "nm").hasError);
    ASSERT_FALSE(file.WriteVector(key + "/Y", y).hasError);
    ASSERT_FALSE(file.WriteStringAttribute(key + "/Y", "unit", "").hasError);
  }
  // The curve is asked for by its file name 'text.csv', and with H5inputfile set it is found under
  // "/inputfiles/text.csv" in that file. The path is a parameter so that a test can also name a
  // file that does not exist.
  Lines FromInputFile(const std::filesystem::path& path) const {
    return {"H5inputfile = '" + path.string() + "'", "Optical.TextZ.FrontText.Text.Type = 'file'",
            "Optical.TextZ.FrontText.Text.File = 'text.csv'"};
  }

  // The folder has to be declared before inputPath, since members are initialised in the order of
  // declaration and inputPath is built from it.
  TempFolder dir;
  std::filesystem::path inputPath = dir / "inputs.h5";
};

}  // namespace

TEST_F(InputFileSweep, CurvesAreReadFromTheInputFileWhichIsClosedAfterwards) {
  EvaluateCleanly(FromInputFile(inputPath));
  EXPECT_FALSE(settings.inputH5File.isOpen);
  const ParameterClass& text = Node("Optical.TextZ.FrontText.Text");
  ASSERT_EQ(text.curveX.size(), 2u);
  // The wavelengths are stored in nm and read into the internal cm, so 800 nm becomes 800e-7.
  EXPECT_DOUBLE_EQ(text.curveX[1], 800e-7);
  EXPECT_EQ(text.curveY, (std::vector<double>{0.9, 0.95}));
}

TEST_F(InputFileSweep, AMissingInputFileIsReportedAndLeftClosed) {
  const std::filesystem::path absent = dir / "absent.h5";
  // The failed opening is the only error expected, with no further message about the curve that
  // could not be read.
  EXPECT_EQ(Evaluate(FromInputFile(absent)).errors, Lines{"problem opening h5 file '" + absent.string() + "'"});
  EXPECT_FALSE(settings.inputH5File.isOpen);
}

// The file was left open when applying the lines or the sweep definitions failed.
TEST_F(InputFileSweep, AFailedEvaluationClosesTheInputFile) {
  // The rows fail at three different stages of the evaluation, each after the input file was
  // named, because every early return has to close the file as well.
  const struct {
    const char* name;
    Lines lines;
  } cases[] = {
      {"a settings line", {"Domain.Dimensions = 4"}},
      {"a sweep definition", {"Sweep.Enable = 1"}},
      {"a consistency check", {"Bulk.Material = 'X'"}},
  };
  for (const auto& row : cases) {
    hvSettingsClass object;
    EXPECT_TRUE(EvaluateCell(object, FromInputFile(inputPath) + row.lines).hasError) << row.name;
    EXPECT_FALSE(object.inputH5File.isOpen) << row.name;
  }
}

TEST_F(InputFileSweep, ASweptInputFileIsImportedFromTheInputFileAtEachPoint) {
  EvaluateCleanly(FromInputFile(inputPath) +
                  Sweep(Swept("Sweep.GroupA(1)", "Optical.TextZ.FrontText.Text.File", "['text2.csv' 'text.csv']")));
  // The reference is kept over both points, so this relies on the node staying in place while the
  // lines are applied again.
  const ParameterClass& text = Node("Optical.TextZ.FrontText.Text");
  ASSERT_FALSE(settings.ApplySweepPoint(0, 0).hasError);
  // The file's own line names text.csv, so this curve shows that the swept name was imposed and
  // its data imported anew. The second point then has to bring back the other curve.
  EXPECT_EQ(text.curveY, (std::vector<double>{0.8, 0.85}));
  EXPECT_FALSE(settings.inputH5File.isOpen);
  ASSERT_FALSE(settings.ApplySweepPoint(1, 0).hasError);
  EXPECT_EQ(text.curveY, (std::vector<double>{0.9, 0.95}));
  // A point whose application fails leaves the file closed too.
  settings.settingsLines.push_back(settings.settingsLines.back());
  // The copied last line is turned into a negative cell thickness. Standing at the end, it
  // replaces the file's value, and since it lies below the lower bound, the application fails.
  settings.settingsLines.back().name = "Domain.Wz";
  settings.settingsLines.back().value = "-1";
  EXPECT_TRUE(settings.ApplySweepPoint(0, 0).hasError);
  EXPECT_FALSE(settings.inputH5File.isOpen);
}
