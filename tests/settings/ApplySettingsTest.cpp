/*
 * Checks how a declared settings tree takes the lines of a settings file. DeclareTree builds a
 * small tree, MakeLines parses texts into entries, and ApplySettingsLines fills values, creates
 * indexed elements and returns messages; the tests then look nodes up by key. Applying also sets
 * the `used` flag of the lines it consumes, so some tests read the lines as well as the tree. The
 * SweepAndOptim tests resolve one tree against another: the sweep tree points to an already
 * applied generic tree and takes types, units and options from it. Trees are declared, finalized
 * and applied in that order.
 */
#include <gtest/gtest.h>

#include "FreshSettings.h"
#include "settings/ParameterClass.h"

namespace {

using Names = std::vector<std::string>;
using Numbers = std::vector<double>;

// Adds nothing to the registry reset of FreshSettings; it gives these tests a group name and
// SweepAndOptim a base whose SetUp it extends.
class ApplySettings : public FreshSettings {};

// Returns the flag of the first line with this name, so for a key given twice the later line is
// not looked at. An absent name is also recorded as a failure, because many callers expect false
// and a misspelt key would otherwise pass.
bool LineUsed(const SettingsLineList& lines, const std::string& name) {
  for (const SettingsFileEntry& line : lines)
    if (line.name == name) return line.used;
  ADD_FAILURE() << "no line " << name;
  return false;
}

// A small generic-like tree: a temperature, skin features named by index, a curve with a
// scale and a material group.
void DeclareTree(ParameterClass& root) {
  root.syntaxName = "generic";
  root.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K").SetBounds(250, false, 350, false, false);
  // There is no default here, so lines applied to this tree have to name Domain.Wz or the result
  // is a missing-setting error.
  root.Lookup("Domain.Wz")->SetDouble("um");
  root.Lookup("Domain.Dimensions")->SetIntDefault(1);
  // The children declared below act as the pattern for the elements: a line for
  // SkinFeature(5).Name creates element 5 with its own Name and Thickness.
  root.Lookup("SkinFeature")->SetIndexed("iskin");
  root.Lookup("SkinFeature.Name")->SetString();
  root.Lookup("SkinFeature.Thickness")->SetDoubleDefault(1, "um");
  // Scale is looked up from the curve's own node, so its full key is Optics.Jph.Scale.
  ParameterClass& curve =
      root.Lookup("Optics.Jph")
          ->DeclareCurveConst("nm", " ", 250, false, 1800, false, true, 0, true, 10, false, false, 0);
  curve.Lookup("Scale")->SetDoubleDefault(1, " ").SetBounds(0, true, 1e10, false, true);
  root.Lookup("Material.User")->SetIndexed("imat").SetNamedInstances();
  root.Lookup("Material.User.Name")->SetString();
  root.Lookup("Material.User.Mobility")->SetDoubleDefault(1000, "cm2V-1s-1");
  root.Lookup("Probe")->SetIndexed("iprobe");
  root.Lookup("Probe.Name")->SetString();
  root.Finalize();
}

}  // namespace

// The lines bring index 5 before index 2 and give SkinFeature(2).Name twice. The two distinct
// indices make two elements in ascending order, so position 0 holds index 2 and position 1 holds
// index 5, whatever the order of the lines.
TEST_F(ApplySettings, IndexedGroupsAreBuiltFromTheKeysOfTheLines) {
  ParameterClass root;
  DeclareTree(root);
  SettingsLineList lines =
      MakeLines({"Domain.Wz = 180", "SkinFeature(5).Name = 'rear'", "SkinFeature(2).Name = 'front'",
                 "SkinFeature(5).Thickness = 2 um", "SkinFeature(2).Name = 'front side'"});
  const MessageList messages = root.ApplySettingsLines(lines);
  // The streamed text is evaluated only when the assertion fails, so errors[0] is not read from an
  // empty list.
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  ParameterClass& skins = *root.Lookup("SkinFeature");
  EXPECT_EQ(skins.elementCount, 2);
  EXPECT_EQ(skins.elementIndices, (std::vector<int32_t>{2, 5}));
  // A fatal check, because the loop below indexes both elements.
  ASSERT_EQ(skins.elements.size(), 2u);
  // Parent pointers are compared with the elements' final addresses: a child still pointing to the
  // declared pattern or to an earlier place of its element would fail here.
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(skins.elements[p].elementPosition, static_cast<int32_t>(p));
    EXPECT_EQ(skins.elements[p].children.at("Name").parentNode, &skins.elements[p]);
    EXPECT_EQ(skins.elements[p].parentNode, &root) << "an element hangs below the group's parent";
  }
  EXPECT_EQ(skins.elements[0].children.at("Name").fullName, "SkinFeature(2).Name");
  EXPECT_EQ(skins.elements[1].children.at("Name").fullName, "SkinFeature(5).Name");
  EXPECT_EQ(root.Lookup("SkinFeature(2).Name")->textValue, "front side") << "the later line wins";
  EXPECT_EQ(root.Lookup("SkinFeature(5).Name")->textValue, "rear");
  // Lengths are held in cm: 2 um is 2 * 1e-4 = 2e-4, and the default of 1 um is 1e-4.
  EXPECT_DOUBLE_EQ(root.Lookup("SkinFeature(5).Thickness")->doubleValue, 2e-4);
  EXPECT_DOUBLE_EQ(root.Lookup("SkinFeature(2).Thickness")->doubleValue, 1e-4) << "the default of the declaration";
  // lineMissing tells a default from a written value: element 2 has a Name line but no Thickness
  // line.
  EXPECT_TRUE(root.Lookup("SkinFeature(2).Thickness")->lineMissing);
  EXPECT_EQ(root.Lookup("Probe")->elementCount, 0) << "a group without lines and conditions has no elements";
  EXPECT_DOUBLE_EQ(root.Lookup("Thermal.T")->doubleValue, 298.15);
  EXPECT_TRUE(root.Lookup("Thermal.T")->active);

  // Applying again keeps the elements and their values.
  SettingsLineList again = MakeLines({"Domain.Wz = 180", "SkinFeature(5).Name = 'rear'", "SkinFeature(2).Name = 'x'"});
  ASSERT_FALSE(root.ApplySettingsLines(again).hasError);
  EXPECT_EQ(root.Lookup("SkinFeature(2).Name")->textValue, "x");
  // The second list has no Thickness line, yet element 5 keeps 2e-4 from the first pass instead of
  // going back to the default 1e-4.
  EXPECT_DOUBLE_EQ(root.Lookup("SkinFeature(5).Thickness")->doubleValue, 2e-4);
}

// Each case compares the whole error list, so exactly one message may come. 99999999999 consists
// of digits only but does not fit the int32_t of elementIndices, whose largest value is
// 2147483647, and is refused just like the letter x.
TEST_F(ApplySettings, BadIndicesAndMissingSettingsAreErrors) {
  const struct {
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {{"Domain.Wz = 1", "SkinFeature(x).Name = 'a'"}, "invalid index in settings parameter: SkinFeature(x).Name"},
      {{"Domain.Wz = 1", "SkinFeature(99999999999).Name = 'a'"},
       "invalid index in settings parameter: SkinFeature(99999999999).Name"},
      {{}, "missing setting for required parameter 'Domain.Wz'"},
      {{"Domain.Wz = 1", "SkinFeature(1).Thickness = 1"},
       "missing setting for required parameter 'SkinFeature(1).Name'"},
  };
  for (const auto& c : cases) {
    ParameterClass root;
    DeclareTree(root);
    SettingsLineList lines;
    // MakeLines takes an initializer_list, which cannot be made from a vector at run time, so
    // texts are parsed one by one. front() relies on each text being a statement, since MakeLines
    // drops the others and would return an empty list.
    for (const std::string& text : c.lines) lines.push_back(MakeLines({text}).front());
    EXPECT_EQ(root.ApplySettingsLines(lines).errors, Names{c.error}) << c.error;
  }

  // An indexed group whose conditions hold needs at least one element.
  ParameterClass root;
  root.Lookup("Features.Enable")->SetBoolDefault(true);
  // The condition ties the group to Features.Enable: while that is true at least one element is
  // required, and when it is false the group is inactive and may stay empty.
  root.Lookup("Features.Probe")->SetIndexed("iprobe").AddCondition("", "Enable", {});
  root.Lookup("Features.Probe.Name")->SetString();
  root.Finalize();
  SettingsLineList lines;
  EXPECT_EQ(root.ApplySettingsLines(lines).errors, Names{"missing setting for required group 'Features.Probe()'"});
  // The same tree is applied again, which shows that the condition is judged on each application
  // and not fixed by the first.
  lines = MakeLines({"Features.Enable = false"});
  EXPECT_FALSE(root.ApplySettingsLines(lines).hasError);
  EXPECT_FALSE(root.Lookup("Features.Probe")->active);
}

// The index between the parentheses is a whole number written as it prints, and nothing else:
// read from its start, "1.5" would build element 1, whose keys never match the line, and the
// line would be dropped without a word.
TEST_F(ApplySettings, AnIndexMustBeAWholeNumberAndNothingElse) {
  // An accepted index has to match the text that its number prints as. "01" and "+1" both stand
  // for 1 but print as "1", so they are refused, while "0" and "-3" come back unchanged.
  const struct {
    std::string index;
    bool accepted;
  } cases[] = {
      {"1", true},   {"12", true},  {"0", true},    {"-3", true},   {"1.5", false}, {"1a", false},
      {"1 ", false}, {" 1", false}, {"01", false},  {"+1", false},  {"", false},
  };
  for (const auto& c : cases) {
    ParameterClass root;
    DeclareTree(root);
    const std::string name = "SkinFeature(" + c.index + ").Name";
    SettingsLineList lines = MakeLines({"Domain.Wz = 1", name + " = 'a'"});
    const MessageList messages = root.ApplySettingsLines(lines);
    if (!c.accepted) {
      // The message quotes the key as written, blanks included, so "1 " and " 1" can be told apart
      // in it.
      EXPECT_EQ(messages.errors, Names{"invalid index in settings parameter: " + name}) << name;
      continue;
    }
    EXPECT_FALSE(messages.hasError) << name << ": " << (messages.hasError ? messages.errors[0] : "");
    // std::stoi would throw on the empty index, but refused rows have already left through the
    // continue above.
    EXPECT_EQ(root.Lookup("SkinFeature")->elementIndices, std::vector<int32_t>{std::stoi(c.index)}) << name;
    EXPECT_TRUE(LineUsed(lines, name)) << name;
  }
  // Without its closing parenthesis the index has no end.
  ParameterClass root;
  DeclareTree(root);
  SettingsLineList lines = MakeLines({"Domain.Wz = 1", "SkinFeature(1.Name = 'a'"});
  EXPECT_EQ(root.ApplySettingsLines(lines).errors, Names{"invalid index in settings parameter: SkinFeature(1.Name"});
}

// The text `thin` is no number and sits in SkinFeature, which DeclareTree declares before
// Material.User and Probe. The walk ends there with one message, so the well-formed lines of the
// two later groups stay unused and Probe gets no element.
TEST_F(ApplySettings, TheFirstErrorStopsTheWalk) {
  ParameterClass root;
  DeclareTree(root);
  SettingsLineList lines = MakeLines({"Domain.Wz = 1", "SkinFeature(1).Name = 'a'", "SkinFeature(1).Thickness = thin",
                                      "Material.User(1).Name = 'poly'", "Probe(1).Name = 'p'"});
  EXPECT_EQ(root.ApplySettingsLines(lines).errors,
            Names{"parameter 'SkinFeature(1).Thickness' must be a single number"});
  EXPECT_FALSE(LineUsed(lines, "Material.User(1).Name")) << "groups after the error are not applied";
  EXPECT_FALSE(LineUsed(lines, "Probe(1).Name"));
  EXPECT_EQ(root.Lookup("Probe")->elementCount, 0);
}

// Type selects the settings that carry the data. A 'const' curve becomes one point with x = 0 and
// y = 2 * 3 = 6. An 'XY' curve takes both vectors and converts X from nm to cm, so 300 becomes 300
// * 1e-7 = 3e-5.
TEST_F(ApplySettings, CurveGroupsResolveTheirData) {
  const struct {
    std::vector<std::string> lines;
    Numbers x, y;
  } cases[] = {
      {{"Optics.Jph.Type = 'const'", "Optics.Jph.Const = 2", "Optics.Jph.Scale = 3"}, {0}, {6}},
      // The scale multiplies Y but not X.
      {{"Optics.Jph.Type = 'XY'", "Optics.Jph.X = [300, 400]", "Optics.Jph.Y = [1, 2]", "Optics.Jph.Scale = 2"},
       {3e-5, 4e-5},
       {2, 4}},
  };
  for (const auto& c : cases) {
    ParameterClass root;
    DeclareTree(root);
    SettingsLineList lines = MakeLines({"Domain.Wz = 1"});
    for (const std::string& text : c.lines) lines.push_back(MakeLines({text}).front());
    const MessageList messages = root.ApplySettingsLines(lines);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    Numbers x, y;
    ASSERT_FALSE(root.Lookup("Optics.Jph")->GetCurveData(x, y).hasError);
    // The loop runs over x and also indexes y and the expected values, so both sizes must be right
    // before it starts.
    ASSERT_EQ(x.size(), c.x.size());
    ASSERT_EQ(y.size(), c.y.size());
    for (size_t i = 0; i < x.size(); ++i) {
      // The tolerance is absolute. At y = 6 it is just above the spacing of neighbouring doubles,
      // so Y has to be practically exact.
      EXPECT_NEAR(x[i], c.x[i], 1e-15);
      EXPECT_NEAR(y[i], c.y[i], 1e-15);
    }
  }
  ParameterClass root;
  DeclareTree(root);
  SettingsLineList lines =
      MakeLines({"Domain.Wz = 1", "Optics.Jph.Type = 'XY'", "Optics.Jph.X = [300, 400, 500]", "Optics.Jph.Y = [1, 2]"});
  // The sizes, three X against two Y, are compared while the lines are applied, so the error
  // appears without a call of GetCurveData.
  EXPECT_EQ(root.ApplySettingsLines(lines).errors,
            Names{"X and Y vector values must have the same size for XY input 'Optics.Jph'"});
}

// valueImposed protects a value that code has put into the node. The next application leaves 320
// in place and keeps the node active, but does not consume its line, so `used` stays false
// although the key is declared.
TEST_F(ApplySettings, ImposedValuesSurviveTheirLines) {
  ParameterClass root;
  DeclareTree(root);
  SettingsLineList lines = MakeLines({"Domain.Wz = 180", "Thermal.T = 300"});
  ASSERT_FALSE(root.ApplySettingsLines(lines).hasError);
  // This reference is used after the second application too, so the test relies on the node
  // staying in place when lines are applied again.
  ParameterClass& t = *root.Lookup("Thermal.T");
  EXPECT_EQ(t.doubleValue, 300);
  t.valueImposed = true;
  t.doubleValue = 320;
  SettingsLineList again = MakeLines({"Domain.Wz = 180", "Thermal.T = 300"});
  ASSERT_FALSE(root.ApplySettingsLines(again).hasError);
  EXPECT_EQ(t.doubleValue, 320);
  EXPECT_TRUE(t.active);
  EXPECT_FALSE(LineUsed(again, "Thermal.T"));
  EXPECT_TRUE(LineUsed(again, "Domain.Wz"));
}

// A key without a declaration gives neither an error nor a warning. The flag left at false is what
// a caller can look at to report it.
TEST_F(ApplySettings, UnknownKeysAreLeftUnused) {
  ParameterClass root;
  DeclareTree(root);
  SettingsLineList lines = MakeLines({"Domain.Wz = 1", "Domain.Nonsense = 5"});
  const MessageList messages = root.ApplySettingsLines(lines);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_FALSE(LineUsed(lines, "Domain.Nonsense"));
}

namespace {

// The sweep and optimisation definitions, resolved in a generic-like tree.
class SweepAndOptim : public ApplySettings {
 protected:
  // The base SetUp has to run first: it rebuilds the unit table and clears the registered nodes,
  // which must not happen after the tree is declared.
  void SetUp() override {
    ApplySettings::SetUp();
    DeclareTree(generic);
    generic.Lookup("Solver.SolutionType")->SetOptions({"single JV-point", "dark JV-curve"});
    // Called again because Solver.SolutionType was added after the Finalize inside DeclareTree.
    generic.Finalize();
    // Creates Material.User(1) as the group's one element, so the name Material.User(1).Name
    // resolves and Material.User(3).Name does not.
    SettingsLineList lines =
        MakeLines({"Domain.Wz = 1", "Solver.SolutionType = 'dark JV-curve'", "Material.User(1).Name = 'poly'"});
    // A fatal failure in SetUp keeps the test body from running on a half-filled tree.
    ASSERT_FALSE(generic.ApplySettingsLines(lines).hasError);
  }
  // Declares a fresh Sweep/Optim tree resolved in the generic tree and applies the lines.
  MessageList Apply(std::initializer_list<std::string> texts) {
    // The old tree is destroyed here, so references obtained from Node must not be used after the
    // next Apply.
    sweepTree = std::make_unique<ParameterClass>();
    ParameterClass& sweep = *sweepTree;
    sweep.Lookup("Sweep.GroupA")->SetIndexed("isweepA");
    sweep.Lookup("Sweep.GroupA.Parameter")->SetString();
    // This type is provisional. When the lines are applied, the node takes the vector type, unit,
    // bounds and options of the setting that Parameter names in the same element.
    sweep.Lookup("Sweep.GroupA.Values")->typeCode = ParameterTypeCode::SweepValues;
    sweep.Lookup("Optim.Variable")->SetIndexed("iopt");
    sweep.Lookup("Optim.Variable.Parameter")->SetString();
    sweep.Lookup("Optim.Variable.Guess")->typeCode = ParameterTypeCode::OptimValue;
    sweep.Finalize();
    // Has to be set before the lines are applied, because the names in Parameter are looked up in
    // this tree. `generic` is declared before `sweepTree` and therefore outlives it.
    sweep.referenceTree = &generic;
    lines = MakeLines(texts);
    return sweep.ApplySettingsLines(lines);
  }
  ParameterClass& Node(const std::string& key) { return *sweepTree->Lookup(key); }

  ParameterClass generic;
  std::unique_ptr<ParameterClass> sweepTree;
  SettingsLineList lines;
};

}  // namespace

// Three kinds of setting are swept. Thermal.T gives doubles converted to its unit, 20 + 273.15 =
// 293.15 and 30 + 273.15 = 303.15; Solver.SolutionType gives options; a text setting gives texts.
// The last list shows that a blank separates values as well as a comma.
TEST_F(SweepAndOptim, SweepValuesTakeTheTypeOfTheirSetting) {
  ASSERT_FALSE(Apply({"Sweep.GroupA(1).Parameter = 'Thermal.T'", "Sweep.GroupA(1).Values = [20, 30] degC",
                      "Sweep.GroupA(2).Parameter = 'Solver.SolutionType'",
                      "Sweep.GroupA(2).Values = ['single JV-point', 'dark JV-curve']",
                      "Sweep.GroupA(3).Parameter = 'Material.User(1).Name'", "Sweep.GroupA(3).Values = ['a' 'b']"})
                   .hasError);
  ParameterClass& temperatures = Node("Sweep.GroupA(1).Values");
  EXPECT_EQ(temperatures.typeCode, ParameterTypeCode::DoubleVector);
  ASSERT_EQ(temperatures.doubleVector.size(), 2u);
  EXPECT_DOUBLE_EQ(temperatures.doubleVector[0], 293.15);
  EXPECT_DOUBLE_EQ(temperatures.doubleVector[1], 303.15);
  EXPECT_TRUE(temperatures.hasBounds) << "the bounds come with the unit";
  ParameterClass& types = Node("Sweep.GroupA(2).Values");
  EXPECT_EQ(types.typeCode, ParameterTypeCode::OptionVector);
  EXPECT_EQ(types.textVector, (Names{"single JV-point", "dark JV-curve"}));
  EXPECT_EQ(Node("Sweep.GroupA(3).Values").textVector, (Names{"a", "b"}));

  // The valid options in the message are those of the generic tree; the sweep declaration itself
  // has none.
  EXPECT_EQ(Apply({"Sweep.GroupA(1).Parameter = 'Solver.SolutionType'", "Sweep.GroupA(1).Values = ['RAT']"}).errors,
            Names{"invalid option 'RAT' for parameter 'Sweep.GroupA(1).Values' (valid options: 'single JV-point', "
                  "'dark JV-curve')"});
}

// The names fail for different reasons but share one message: an index not written as its number
// prints, an element that does not exist, a group named without an index, a curve or plain group
// that holds no single value, or an unknown key.
TEST_F(SweepAndOptim, SweepNamesThatLeadNowhereAreInvalid) {
  for (const char* name : {"Material.User(a).Name", "Material.User(1a).Name", "Material.User(01).Name",
                           "Material.User(1)).Name", "Material.User( 1).Name", "Material.User(1.0).Name",
                           "Material.User(3).Name", "Material.User.Name", "Material.User",
                           "Optics.Jph", "Thermal", "Nothing.Here", ""}) {
    SCOPED_TRACE(name);
    const MessageList messages =
        Apply({std::string("Sweep.GroupA(1).Parameter = '") + name + "'", "Sweep.GroupA(1).Values = [1, 2]"});
    EXPECT_EQ(messages.errors, Names{std::string("invalid sweep parameter '") + name + "'"});
  }
  // HasChild only asks. Lookup would prove nothing here, since the declarations use it to create
  // nodes.
  EXPECT_FALSE(generic.HasChild("Nothing")) << "resolving creates no nodes";
}

// 25 degC becomes 298.15 K and 160 um becomes 160 * 1e-4 = 0.016 cm. Keeping the factor of the
// written unit lets the value be turned back: 0.016 / 1e-4 = 160.
TEST_F(SweepAndOptim, OptimisationValuesTakeTheUnitOfTheirSetting) {
  ASSERT_FALSE(Apply({"Optim.Variable(1).Parameter = 'Thermal.T'", "Optim.Variable(1).Guess = 25 degC",
                      "Optim.Variable(2).Parameter = 'Domain.Wz'", "Optim.Variable(2).Guess = 160 um"})
                   .hasError);
  ParameterClass& guess = Node("Optim.Variable(1).Guess");
  EXPECT_EQ(guess.typeCode, ParameterTypeCode::Double);
  EXPECT_DOUBLE_EQ(guess.doubleValue, 298.15);
  ParameterClass& thickness = Node("Optim.Variable(2).Guess");
  EXPECT_DOUBLE_EQ(thickness.doubleValue, 0.016);
  EXPECT_DOUBLE_EQ(thickness.unit.activeFactor, 1e-4) << "the factor of the unit the guess was written in";

  // A name that does not resolve is reported as not active, while a name that resolves to a whole
  // number, as Domain.Dimensions does below, is reported as not scalar.
  EXPECT_EQ(Apply({"Optim.Variable(1).Parameter = 'Material.User(a).Name'", "Optim.Variable(1).Guess = 1"}).errors,
            Names{"optim parameter 'Material.User(a).Name' not active in the current settings"});
  EXPECT_EQ(Apply({"Optim.Variable(1).Parameter = 'Domain.Dimensions'", "Optim.Variable(1).Guess = 1"}).errors,
            Names{"optim parameter 'Domain.Dimensions' is either not a valid setting, or is not of a 'scalar' type"});
}

// The default of 400 K lies above the upper bound of 350 K, yet no message comes: a default that
// no line replaces is not held against the bounds. lineMissing and valueSet are both true, because
// a default counts as a set value.
TEST_F(ApplySettings, DefaultsAreKeptWithoutBeingCheckedAgain) {
  ParameterClass root;
  root.Lookup("Thermal.T")->SetDoubleDefault(400, "K").SetBounds(250, false, 350, true, false);
  root.Finalize();
  SettingsLineList lines;
  const MessageList messages = root.ApplySettingsLines(lines);
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(messages.hasWarning);
  EXPECT_EQ(root.Lookup("Thermal.T")->doubleValue, 400);
  EXPECT_TRUE(root.Lookup("Thermal.T")->lineMissing);
  EXPECT_TRUE(root.Lookup("Thermal.T")->valueSet);
}
