// The settings lookup's styled text over the real catalogue: listings, name normalisation,
// descriptions by type, bounds, the search order over the syntaxes and the red refusals.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/LoggerClass.h"
#include "frame/MenuExportRules.h"
#include "frame/SettingsLookupRules.h"
#include "settings/ParameterClass.h"
#include "syntax/hvSettingsClass.h"

namespace {

// Checks the settings lookup against the catalogue that a freshly reset settings object holds. The
// tests pass a name and a syntax to LookupSetting and compare the styled runs it returns, either
// run by run where the style matters or joined into one text where only the wording does. Several
// tests pick their setting by its properties instead of by name, so they keep working when the
// catalogue changes as long as one such setting remains. Two tests need no catalogue and check the
// name and export path helpers on fixed strings.
std::string AllText(const std::vector<StyledRun>& runs) {
  std::string text;
  for (const StyledRun& run : runs) text += run.text;
  return text;
}

// The whole run has to be equal, text and style together; a run that merely contains the wanted
// text does not count.
bool HasRun(const std::vector<StyledRun>& runs, const StyledRun& wanted) {
  for (const StyledRun& run : runs)
    if (run == wanted) return true;
  return false;
}

// The first node below the root, in declaration order, that satisfies the test.
const ParameterClass* FindFirst(const ParameterClass& root, const std::function<bool(const ParameterClass&)>& test) {
  // Walks depth first, a node before its own children, so a matching group wins over a match
  // inside it. The root itself is not tested, and null means that no node matched.
  for (const std::string& name : root.childOrder) {
    const auto child = root.children.find(name);
    // A name in the order list without an entry in the map is passed over.
    if (child == root.children.end()) continue;
    if (test(child->second)) return &child->second;
    if (const ParameterClass* deeper = FindFirst(child->second, test)) return deeper;
  }
  return nullptr;
}

// Gives each test its own settings object, reset before the test body runs, so no lookup sees what
// another test left behind.
class SettingsLookup : public ::testing::Test {
 protected:
  void SetUp() override { settings.Reset(); }
  hvSettingsClass settings;
};

}  // namespace

// An index in digits is dropped wherever it stands, while a bracket holding a letter belongs to
// the name: "Material.User(12).Name = 'a'" loses the part from the equals sign on and then "(12)",
// but "J0(V)" stays.
TEST(SettingsLookupName, NameIsTakenBeforeTheEqualsSignTrimmedAndWithoutIndexes) {
  const struct {
    std::string text, name;
  } cases[] = {
      {"Solver.SolutionType = 'x';", "Solver.SolutionType"},
      {" \tSolver.SolutionType\t ", "Solver.SolutionType"},
      {"Material.User(1).Name", "Material.User.Name"},
      {"Material.User(12).Name = 'a'", "Material.User.Name"},
      {"Front.Recombination.J0(V).File", "Front.Recombination.J0(V).File"},
      {"Sweep.GroupA(2)", "Sweep.GroupA"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseSettingName(c.text), c.name) << c.text;
}

// The dot in the folder "a.b" must not be taken for the start of an extension, so "/tmp/a.b/view"
// keeps its full path as base and gets an empty extension. Of two dots in the file name the last
// one counts, and the extension keeps its dot.
TEST(SettingsLookupName, ExportPathSplitsAtTheLastDotOfTheFileName) {
  const struct {
    std::string path, base, extension;
  } cases[] = {
      {"/tmp/a.b/view.png", "/tmp/a.b/view", ".png"},
      {"/tmp/a.b/view", "/tmp/a.b/view", ""},
      {"/tmp/plot.data.csv", "/tmp/plot.data", ".csv"},
      {"/tmp/Ansicht \xc3\xa4.svg", "/tmp/Ansicht \xc3\xa4", ".svg"},
  };
  for (const auto& c : cases) {
    std::string base, extension;
    SplitExportPath(c.path, base, extension);
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
  }
  // The file filter for plots must not offer the obj format.
  EXPECT_EQ(std::string(kPlotExportWildcard).find("obj"), std::string::npos);
}

TEST_F(SettingsLookup, EmptyNameListsGlobalSweepOptimAndSyntaxTopLevelNames) {
  const SettingsLookupResult result = LookupSetting(settings, "generic", "");
  ASSERT_FALSE(result.runs.empty());
  EXPECT_EQ(result.runs.front(), (StyledRun{"'generic' syntax settings:\n\nparameters:\n", LookupStyle::Bold}));
  // The expected list is built from the same trees, in the order global, sweep and optimisation,
  // generic, so this checks order and filtering without a fixed list of names.
  std::string expected;
  for (const ParameterClass* tree : {&settings.globalTree, &settings.sweepOptimTree, &settings.genericTree})
    for (const std::string& name : tree->childOrder) {
      const ParameterClass& child = tree->children.at(name);
      if (child.fullName != "Syntax" && !child.disabled) expected += child.fullName + "\n";
    }
  // Exactly two runs: the bold heading, then all names together in one normal run.
  ASSERT_EQ(result.runs.size(), 2u);
  EXPECT_EQ(result.runs[1], (StyledRun{expected, LookupStyle::Normal}));
  // These three look at the expected text itself, so that an empty or wrongly filtered list cannot
  // agree with an equally wrong result.
  EXPECT_EQ(expected.find("Syntax\n"), std::string::npos);
  EXPECT_NE(expected.find("Solver\n"), std::string::npos);
  EXPECT_NE(expected.find("Sweep\n"), std::string::npos);
  EXPECT_EQ(result.syntax, "generic");
}

TEST_F(SettingsLookup, OptionSettingCopiedFromAFileIsDescribedWithItsOptions) {
  // The text is passed as it would be copied from a settings file, with value and semicolon, and
  // the heading below shows the bare name.
  const SettingsLookupResult result = LookupSetting(settings, "generic", "Solver.SolutionType = 'x';");
  const std::string text = AllText(result.runs);
  EXPECT_EQ(result.runs.front(), (StyledRun{"Solver.SolutionType\n\nDescription: ", LookupStyle::Bold}));
  EXPECT_TRUE(HasRun(result.runs, {"Type: ", LookupStyle::Bold}));
  // The start and the end of the option list are looked for separately, so options added between
  // them do not break the test.
  EXPECT_NE(text.find("option ('single JV-point', 'Tc light JV', 'dark JV-curve', 'light JV-curve', "),
            std::string::npos);
  EXPECT_NE(text.find("'RAT', 'meshing only')\n"), std::string::npos);
}

TEST_F(SettingsLookup, IndexedNameFindsTheNodeWithoutItsIndex) {
  const std::string indexed = AllText(LookupSetting(settings, "generic", "Material.User(1).Name").runs);
  EXPECT_EQ(indexed, AllText(LookupSetting(settings, "generic", "Material.User.Name").runs));
  // The name is found without an index, yet the heading shows the placeholder "(imat)" from the
  // full name. Type follows the heading directly, with no description between them.
  EXPECT_EQ(indexed.rfind("Material.User(imat).Name\n\nType: string (in 'single quotes')\n", 0), 0u) << indexed;
}

TEST_F(SettingsLookup, GroupListsItsChildrenUnderParameters) {
  const std::string text = AllText(LookupSetting(settings, "generic", "Material.User").runs);
  // One search string spans the type, the heading and the first child, so it also fixes their
  // order.
  EXPECT_NE(text.find("indexed parameter group\n\nparameters:\nMaterial.User(imat).Name\n"), std::string::npos) << text;
}

TEST_F(SettingsLookup, DoubleShowsUnitKindDefaultInItsUnitAndLimits) {
  // The factor must differ from 1 and the default from 0; otherwise the default would read the
  // same in both units and the last check on it would fail. With a factor of 0.01, an internal
  // default of 0.5 has to be shown as 50.
  const ParameterClass* node = FindFirst(settings.genericTree, [](const ParameterClass& n) {
    return n.typeCode == ParameterTypeCode::Double && n.hasDefault && n.hasBounds && !n.unit.kindUnits.empty() &&
           n.unit.declaredFactor != 1.0 && n.doubleDefault != 0.0;
  });
  // Stops here when the catalogue holds no such setting, before the null pointer is used.
  ASSERT_NE(node, nullptr);
  const std::string text = AllText(LookupSetting(settings, "generic", node->fullName).runs);
  const std::string unit = node->unit.declaredUnit;
  EXPECT_NE(text.find("scalar [" + unit + "] (" + node->unit.kindName + ", possible units: "), std::string::npos);
  // The default in the declared unit, not in the internal one.
  EXPECT_NE(text.find("Default: " + FormatNumber(node->doubleDefault / node->unit.declaredFactor) + " " + unit),
            std::string::npos)
      << text;
  // The space at the end keeps an internal value of 5 from matching a correctly shown 50.
  EXPECT_EQ(text.find("Default: " + FormatNumber(node->doubleDefault) + " "), std::string::npos) << text;
  EXPECT_NE(text.find("Limits: "), std::string::npos);
}

TEST_F(SettingsLookup, PositiveOnlySettingWithLowerBoundZeroShowsStrictRelation) {
  const ParameterClass* node = FindFirst(settings.genericTree, [](const ParameterClass& n) {
    return n.hasBounds && n.mustBePositive && n.lowerBound == 0.0;
  });
  ASSERT_NE(node, nullptr);
  const std::string text = AllText(LookupSetting(settings, "generic", node->fullName).runs);
  // The relation has to be "<", since zero itself is not allowed although it is the lower bound.
  // The two spaces after it are part of the expected text.
  EXPECT_NE(text.find("Limits: 0 " + node->unit.declaredUnit + " <  value "), std::string::npos) << text;
}

TEST_F(SettingsLookup, JsonFileSettingShowsNothingAfterType) {
  const ParameterClass* node = FindFirst(settings.genericTree, [](const ParameterClass& n) {
    return n.typeCode == ParameterTypeCode::File && n.importedData.fileKind == 2;
  });
  ASSERT_NE(node, nullptr);
  const std::vector<StyledRun> runs = LookupSetting(settings, "generic", node->fullName).runs;
  const std::string text = AllText(runs);
  const size_t type = text.find("Type: ");
  ASSERT_NE(type, std::string::npos);
  // Skips the six characters of "Type: "; the rest must be empty or begin with a line break, so
  // nothing may stand on the type line.
  const std::string after = text.substr(type + 6);
  EXPECT_TRUE(after.empty() || after.rfind("\n", 0) == 0) << text;
  EXPECT_EQ(text.find("file ("), std::string::npos);
}

TEST_F(SettingsLookup, ConditionsNameTheControllingSettingAndItsValues) {
  const std::string text = AllText(LookupSetting(settings, "generic", "Solver.Transient").runs);
  // The condition is written like a line of a settings file, with the option value in single
  // quotes.
  EXPECT_NE(text.find("Only required to set if:\nSolver.SolutionType = 'transient'\n"), std::string::npos) << text;
}

TEST_F(SettingsLookup, SearchOrderSwitchesSyntaxAndRefusesDisabledSettings) {
  // A name only the generic tree declares, looked up under IBC, is described there.
  const ParameterClass& ibc = settings.SelectSyntax("IBC");
  // Takes the first top-level name of the generic tree that the IBC tree cannot find, so the test
  // depends on no particular setting.
  std::string genericOnly;
  for (const std::string& name : settings.genericTree.childOrder)
    if (const_cast<ParameterClass&>(ibc).FindNode(name) == nullptr) {
      genericOnly = name;
      break;
    }
  ASSERT_FALSE(genericOnly.empty());
  SettingsLookupResult found = LookupSetting(settings, "IBC", genericOnly);
  // The result names the syntax that answered, which here differs from the one asked for.
  EXPECT_EQ(found.syntax, "generic");
  EXPECT_EQ(found.runs.front().text.rfind(genericOnly + "\n\n", 0), 0u);

  // A name the chosen simplified syntax disables is refused in red.
  const ParameterClass* disabled =
      FindFirst(settings.SelectSyntax("IBC"), [](const ParameterClass& n) { return n.disabled; });
  ASSERT_NE(disabled, nullptr);
  const std::string disabledName = disabled->fullName;
  const SettingsLookupResult refused = LookupSetting(settings, "IBC", disabledName);
  // The refusal is the entire result: one red run, with no heading or description beside it.
  EXPECT_EQ(refused.runs,
            (std::vector<StyledRun>{{"this setting is only available in the 'generic' syntax", LookupStyle::Red}}));
  // Unlike a name that is missing from IBC, a disabled one does not move the lookup on to the
  // generic syntax.
  EXPECT_EQ(refused.syntax, "IBC");
}

TEST_F(SettingsLookup, UnknownNameIsRedAndTheNextLookupIsNormal) {
  EXPECT_EQ(LookupSetting(settings, "generic", "Solver.NoSuchThing").runs,
            (std::vector<StyledRun>{{"not a valid setting, double-check your input", LookupStyle::Red}}));
  // Repeats a valid lookup on the same settings object to show that the red style does not carry
  // over. The loop may run over a member of the temporary result, because binding it keeps the
  // whole result alive until the loop ends.
  for (const StyledRun& run : LookupSetting(settings, "generic", "Solver.SolutionType").runs)
    EXPECT_NE(run.style, LookupStyle::Red);
}
