/*
 * Checks how a settings object declares its catalogue of parameters, applies settings lines to it
 * and reports errors. The helpers walk parameter trees and turn them into ids or text, so that
 * tests can compare whole catalogues. Tests that inspect a bare catalogue call Reset first, while
 * the others read lines and evaluate them, then look at the global, generic or simplified tree.
 * SettingsRegistry holds node ids, the declared threshold and the current input file outside the
 * objects, so several tests check that one object's use of it does not disturb the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "SettingsObjectHelpers.h"
#include "catalogue/SimplifiedSyntax.h"
#include "foundation/HDF5FileClass.h"
#include "support/TempFolder.h"
#include "settings/SettingsRegistry.h"
#include "settings/Units.h"
#include "support/DarkCellLines.h"

namespace {

// A one-dimensional dark cell: the least a generic settings file needs.
const Lines kCell = [] {
  // The two DarkCellLines() calls below have to yield the same container, because insert needs a
  // begin and an end that belong to one range.
  Lines lines = {"Syntax = 'generic'"};
  lines.insert(lines.end(), DarkCellLines().begin(), DarkCellLines().end());
  return lines;
}();

// Counts the declarations of the generic catalogue.
class CountingSettings : public hvSettingsClass {
 public:
  // Counts first, then forwards to the base, so the full catalogue is still declared and a test
  // can use this class like hvSettingsClass.
  void DeclareGeneric() override {
    ++declareGenericCalls;
    hvSettingsClass::DeclareGeneric();
  }
  int declareGenericCalls = 0;
};

// Takes the first list by value, so a shared constant such as kCell stays unchanged. The added
// lines come after the cell's own.
Lines With(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Calls the visitor on every declared node below the root, with its dotted path: in listing
// order where the tree is finalized, else (templates) in name order.
void ForEachNode(const ParameterClass& root, const std::string& path,
                 const std::function<void(const ParameterClass&, const std::string&)>& visit) {
  // An empty childOrder marks a tree that was not finalized. The keys then come from the children
  // container instead, otherwise the templates would look as if they had no nodes.
  Lines keys = root.childOrder;
  if (keys.empty())
    for (const auto& [key, child] : root.children) keys.push_back(key);
  for (const std::string& key : keys) {
    const auto child = root.children.find(key);
    // A key in childOrder without a matching child is skipped, so the iterator is not dereferenced
    // at the end.
    if (child == root.children.end()) continue;
    // At the top level the path is the bare key, which avoids a leading dot: "Solver" first, then
    // "Solver.SolutionType" one level down. A parent is visited before its children.
    const std::string childPath = path.empty() ? key : path + "." + key;
    visit(child->second, childPath);
    ForEachNode(child->second, childPath, visit);
  }
}

// The pointers refer into t and are valid only while it lives. A template root that is not listed
// here escapes both the id check and the condition count.
std::vector<const ParameterClass*> TemplateRoots(const SettingTemplates& t) {
  return {&t.feature, &t.recombination, &t.mesh, &t.dopingProfile, &t.surfaceRecombination, &t.skin,
          &t.contactResistivity, &t.metal, &t.pad, &t.lumpedOptics, &t.probe};
}

// The root's own id is left out, because ForEachNode starts below it. The set is sorted, so
// callers read the lowest id from begin() and the highest from rbegin(); both need a non-empty
// set.
std::set<int32_t> NodeIds(const ParameterClass& root) {
  std::set<int32_t> ids;
  ForEachNode(root, "", [&](const ParameterClass& node, const std::string&) { ids.insert(node.nodeId); });
  return ids;
}

// Every declared node in listing order with what a settings file sees of it.
Lines Listing(const ParameterClass& root) {
  // Flattening nodes to text lets two catalogues be compared with one vector equality, order
  // included. Conditions enter by number only, and values or active flags not at all, so a listing
  // can stay equal after settings were applied.
  Lines lines;
  ForEachNode(root, "", [&](const ParameterClass& node, const std::string& path) {
    std::string options;
    for (const std::string& option : node.options) options += "'" + option + "' ";
    lines.push_back(path + " type " + std::to_string(node.typeCode) + " default " +
                    (node.hasDefault ? node.textDefault : "-") + " options " + options + " conditions " +
                    std::to_string(node.conditions.size()) + " help " + node.description);
  });
  return lines;
}

// A template declared twice onto the same nodes could repeat its conditions without changing any
// path. Comparing this sum before and after a reset reveals that.
size_t ConditionCount(const SettingTemplates& t) {
  size_t count = 0;
  for (const ParameterClass* root : TemplateRoots(t))
    ForEachNode(*root, "", [&](const ParameterClass& node, const std::string&) { count += node.conditions.size(); });
  return count;
}

// The expected orders are compared element by element, so adding, removing or moving a parameter
// in the catalogue's mesh or skin geometry means changing these lists as well.
const Lines kBulkMeshOrder = {"Quality",   "dzmin", "dzmax", "dzProfile", "inflation", "resolution",
                              "dxmin",     "dxmax", "dymin", "dymax",     "dedgemin"};
const Lines kSkinGeometryOrder = {"Shape",        "Plane",        "PositionX",    "PositionY",    "PositionZ",
                                  "SizeX",        "SizeY",        "SizeZ",        "Diameter",     "RepetitionsX",
                                  "RepetitionsY", "RepetitionsZ", "PitchX",       "PitchY",       "PitchZ",
                                  "Inverse",      "DepthType",    "DepthUser"};

// The copies that a declaration must leave complete and in order.
void ExpectCompleteCopies(hvSettingsClass& settings, const std::string& label) {
  // A failed ASSERT in this helper returns from the helper only; the calling test carries on. The
  // label tells which call failed.
  ParameterClass* mesh = settings.FindParameter("Bulk.Mesh");
  ASSERT_NE(mesh, nullptr) << label;
  EXPECT_EQ(mesh->childOrder, kBulkMeshOrder) << label;
  // The instance has to exist before the indexed path SkinFeature(1) is looked up. This changes
  // the tree, so tests that compare listings or element counts must do so before calling this
  // helper.
  settings.genericTree.Lookup("SkinFeature")->AddInstance();
  EXPECT_EQ(settings.genericTree.Lookup("SkinFeature(1).Geometry")->childOrder, kSkinGeometryOrder) << label;
  ParameterClass* preBias = settings.FindParameter("Solver.IonPreBias");
  ASSERT_NE(preBias, nullptr) << label;
  EXPECT_EQ(preBias->childOrder, (Lines{"Type", "Vintern", "Vterm", "Jterm", "GenerationScale"})) << label;
}

}  // namespace

// Ids are compared with each other and not with fixed numbers, because the registry's counter may
// already have advanced through objects made earlier in the same process.
TEST(hvSettingsClass, TemplateNodesPrecedeGenericNodesAndTheThresholdIsTheLastGenericId) {
  hvSettingsClass settings;
  settings.Reset();
  std::set<int32_t> templateIds;
  for (const ParameterClass* root : TemplateRoots(settings.templates))
    for (int32_t id : NodeIds(*root)) templateIds.insert(id);
  // Guards the next line, since rbegin() of an empty set must not be dereferenced.
  ASSERT_FALSE(templateIds.empty());
  const int32_t lastTemplateId = *templateIds.rbegin();
  std::set<int32_t> genericIds = NodeIds(settings.genericTree);
  for (int32_t id : NodeIds(settings.globalTree)) genericIds.insert(id);
  // Copies keep the ids of the template nodes they copy; everything else is declared later.
  for (int32_t id : genericIds)
    EXPECT_TRUE(templateIds.count(id) > 0 || id > lastTemplateId) << id;
  // The threshold has to equal the highest id found in the generic and global trees together,
  // which is why both sets were merged first.
  EXPECT_EQ(SettingsRegistry::declaredThreshold, *genericIds.rbegin());
  // The Sweep/Optim tree is declared after the catalogue.
  const std::set<int32_t> sweepOptimIds = NodeIds(settings.sweepOptimTree);
  ASSERT_FALSE(sweepOptimIds.empty());
  EXPECT_GT(*sweepOptimIds.begin(), SettingsRegistry::declaredThreshold);
  // nodeCounter is the id the next node will get, so the last one given is one less. If the last
  // Sweep/Optim node had id 900, the counter would stand at 901. Declaring another node before
  // this line would break the equality.
  EXPECT_EQ(*sweepOptimIds.rbegin(), SettingsRegistry::nodeCounter - 1);
  EXPECT_EQ(settings.genericTree.syntaxName, "generic");
}

TEST(hvSettingsClass, SecondResetDeclaresTheSameCatalogueWithoutTheTemplatesAgain) {
  CountingSettings settings;
  settings.Reset();
  // These snapshots are taken before any settings are applied, so they describe the bare catalogue
  // that the second reset must reproduce.
  const Lines generic = Listing(settings.genericTree);
  const Lines global = Listing(settings.globalTree);
  const Lines sweepOptim = Listing(settings.sweepOptimTree);
  const size_t templateConditions = ConditionCount(settings.templates);
  ASSERT_FALSE(ReadAndEvaluate(settings, With(kCell, {"resultsfile='r.h5'", "Probe(1).Name = 'p'",
                                                      "Probe(1).Plane = 'rear'"}))
                   .hasError);
  // Proves that the run really added a probe. Without this, the zero expected after the reset
  // would say nothing.
  ASSERT_EQ(settings.genericTree.Lookup("Probe")->elementCount, 1);

  settings.Reset();
  // Three declarations are one for each explicit Reset and one made within ReadAndEvaluate. The
  // generic catalogue is thus declared anew each time, while the unchanged condition count below
  // shows that the templates are not.
  EXPECT_EQ(settings.declareGenericCalls, 3);
  EXPECT_EQ(ConditionCount(settings.templates), templateConditions);
  EXPECT_EQ(Listing(settings.genericTree), generic);
  EXPECT_EQ(Listing(settings.globalTree), global);
  EXPECT_EQ(Listing(settings.sweepOptimTree), sweepOptim);
  // The listings do not cover instances, active flags, stored lines or the results path, so these
  // leftovers of the run are checked one by one.
  EXPECT_EQ(settings.genericTree.Lookup("Probe")->elementCount, 0);
  EXPECT_FALSE(settings.genericTree.Lookup("Domain.DeviceType")->active);
  EXPECT_TRUE(settings.settingsLines.empty());
  EXPECT_TRUE(settings.resultsFilePath.empty());
  EXPECT_EQ(SettingsRegistry::declaredThreshold, *NodeIds(settings.genericTree).rbegin());
  // Comes last because it adds a SkinFeature instance to the tree that was compared above.
  ExpectCompleteCopies(settings, "second reset");
}

// Registry state outlives the objects that set it. A full catalogue followed by a tiny one leaves
// a threshold that does not fit the next object, whose copies would come out incomplete if it
// relied on that value.
TEST(hvSettingsClass, FreshObjectAfterASmallerCatalogueOnTheSameThreadIsComplete) {
  {
    hvSettingsClass first;
    first.Reset();
    ExpectCompleteCopies(first, "first object");
  }
  BuildUnitTable();
  // A hand-made catalogue with a single parameter. Setting the threshold to its last id imitates
  // what a full declaration leaves in the registry.
  ParameterClass tiny;
  tiny.Lookup("Domain.DeviceType")->SetOptions({"semiconductor device"});
  tiny.Finalize();
  SettingsRegistry::declaredThreshold = SettingsRegistry::nodeCounter - 1;

  hvSettingsClass settings;
  settings.Reset();
  ExpectCompleteCopies(settings, "after a tiny catalogue");
}

TEST(hvSettingsClass, SyntaxMustBeOneOfItsOptions) {
  const struct {
    const char* syntax;
    Lines errors;
  } cases[] = {
      {"Syntax = 'simple'",
       {"invalid option 'simple' for parameter 'Syntax' (valid options: 'generic', 'front and rear contact unit "
        "cell', 'front and rear contact full cell', 'IBC')"}},
      {"Domain.DeviceType = 'semiconductor device'", {"missing setting for required parameter 'Syntax'"}},
  };
  for (const auto& row : cases) {
    hvSettingsClass settings;
    const MessageList messages = ReadAndEvaluate(settings, {"resultsfile='r.h5'", row.syntax});
    // The whole error list is compared, so a wrong or missing Syntax must give exactly this one
    // message and no follow-up errors from other parameters.
    EXPECT_EQ(messages.errors, row.errors) << row.syntax;
    // Nothing reached the generic tree.
    EXPECT_FALSE(settings.genericTree.Lookup("Domain.DeviceType")->active) << row.syntax;
  }
}

TEST(hvSettingsClass, EvaluateSelectsTheSimplifiedSyntaxThatSyntaxNames) {
  const struct {
    const char* name;
    int32_t index;
    const char* setting;  // one the syntax's tree declares
  } cases[] = {
      {"IBC", 3, "DomainType"},
      {"front and rear contact unit cell", 1, "UnitCellType"},
      {"front and rear contact full cell", 2, "FullCellDomainType"},
  };
  for (const auto& row : cases) {
    hvSettingsClass settings;
    const MessageList messages =
        ReadAndEvaluate(settings, {"resultsfile='r.h5'", "Syntax = '" + std::string(row.name) + "'"});
    // The input names a syntax and nothing else of the cell, so other errors are allowed here; the
    // unit cell, for one, requires UnitCellType. Only the complaint about an unknown syntax must
    // be absent.
    EXPECT_EQ(std::count(messages.errors.begin(), messages.errors.end(), "unknown syntax"), 0) << row.name;
    EXPECT_EQ(settings.syntaxIndex, row.index) << row.name;
    EXPECT_EQ(settings.simplifiedTree.syntaxName, row.name);
    EXPECT_NE(settings.simplifiedTree.FindNode(row.setting), nullptr) << row.name;
  }
}

TEST(hvSettingsClass, SelectSyntaxRebuildsTheSimplifiedTreeForTheNamedSyntax) {
  hvSettingsClass settings;
  settings.Reset();
  // The returned reference is the simplifiedTree member itself and not a copy, so a later
  // SelectSyntax changes what ibc refers to.
  ParameterClass& ibc = settings.SelectSyntax("IBC");
  EXPECT_EQ(&ibc, &settings.simplifiedTree);
  EXPECT_EQ(settings.activeTree, &settings.simplifiedTree);
  EXPECT_EQ(settings.syntaxIndex, 3);
  ASSERT_NE(ibc.FindNode("DomainType"), nullptr);

  settings.SelectSyntax("front and rear contact unit cell");
  EXPECT_EQ(settings.syntaxIndex, 1);
  EXPECT_EQ(settings.simplifiedTree.syntaxName, "front and rear contact unit cell");
  // Selecting on the same object must drop the nodes of the earlier syntax. Leftover IBC
  // parameters would otherwise still be found in a unit cell tree.
  for (const char* ibcSetting : {"DomainType", "FingerPitch", "PContact", "NSkin", "GapSkin", "NPShunt"})
    EXPECT_EQ(settings.simplifiedTree.FindNode(ibcSetting), nullptr) << ibcSetting;

  // Every other name, the empty one and a near miss included, declares the IBC tree.
  for (const std::string name : {"", "simple", "front and rear contact Unit cell"}) {
    settings.SelectSyntax(name);
    EXPECT_EQ(settings.syntaxIndex, 3) << name;
    // The tree keeps the name as it was passed, even where the IBC declaration is the fallback.
    // Code that needs to know which tree was built has to use syntaxIndex, since syntaxName may be
    // empty or misspelt.
    EXPECT_EQ(settings.simplifiedTree.syntaxName, name);
    EXPECT_NE(settings.simplifiedTree.FindNode("DomainType"), nullptr) << name;
    EXPECT_EQ(settings.simplifiedTree.FindNode("UnitCellType"), nullptr) << name;
  }
}

TEST(hvSettingsClass, ContactCellTreesDeclareTheSettingsOfTheirCell) {
  // The two lists separate a cell described by pitches and spacings from one described by its
  // size, contact numbers and edges. Each list is expected in one tree and then required to be
  // missing from the other.
  const Lines unitOnly = {"UnitCellType",     "BusbarPitch",         "FrontContactPitch",
                          "RearContactPitch", "FrontContactSpacing", "RearContactSpacing"};
  const Lines fullOnly = {"FullCellDomainType", "CellSizeX",    "FrontContactNumber", "FrontEdgeDistanceX",
                          "LocalFrontEdgeSkin", "BusbarNumber", "WestEdgeSkin"};
  hvSettingsClass settings;
  settings.Reset();
  for (const auto& [name, present, absent] :
       {std::tuple{"front and rear contact unit cell", unitOnly, fullOnly},
        std::tuple{"front and rear contact full cell", fullOnly, unitOnly}}) {
    const ParameterClass& tree = settings.SelectSyntax(name);
    // count() looks at the direct children of the root, so these names have to be declared at the
    // top level and not inside a group.
    for (const std::string& key : present) EXPECT_TRUE(tree.children.count(key)) << name << ": " << key;
    for (const std::string& key : absent) EXPECT_FALSE(tree.children.count(key)) << name << ": " << key;
  }
}

TEST(hvSettingsClass, EvaluateAppliesGlobalAndGenericSettings) {
  hvSettingsClass settings;
  const MessageList messages =
      ReadAndEvaluate(settings, With(kCell, {"resultsfile='r.h5'", "SaveMaps = 0", "CoordinateOutputUnit = 'mm'"}));
  // The streamed message is evaluated only if the assertion fails, so front() is not called on an
  // empty error list.
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(settings.syntaxIndex, 0);
  EXPECT_EQ(settings.activeTree, &settings.genericTree);
  EXPECT_FALSE(settings.globalTree.Lookup("SaveMaps")->boolValue);
  // lineMissing tells a given value from a default: SaveMaps was set by a line, while SaveSpatial
  // was not mentioned. The value alone cannot show the difference.
  EXPECT_FALSE(settings.globalTree.Lookup("SaveMaps")->lineMissing);
  EXPECT_TRUE(settings.globalTree.Lookup("SaveSpatial")->lineMissing);
  EXPECT_EQ(settings.globalTree.Lookup("CoordinateOutputUnit")->textValue, "mm");
  EXPECT_EQ(settings.genericTree.Lookup("Domain.Dimensions")->intValue, 1);
  // The root node of the generic tree carries the device type as its own text after evaluation.
  EXPECT_EQ(settings.genericTree.valueText, "semiconductor device");
}

TEST(hvSettingsClass, MissingRequiredGenericSettingStopsEvaluation) {
  hvSettingsClass settings;
  const MessageList messages =
      ReadAndEvaluate(settings, {"resultsfile='r.h5'", "Syntax = 'generic'", "Solver.SolutionType = 'dark JV-curve'"});
  // The exact comparison with one element means that evaluation must not go on to report further
  // problems after the missing device type.
  EXPECT_EQ(messages.errors, Lines{"missing setting for required parameter 'Domain.DeviceType'"});
}

class H5InputFileTest : public ::testing::Test {
 protected:
  // Prepares a valid but empty HDF5 file and a settings file next to it. A fatal failure here
  // keeps the test body from running.
  void SetUp() override {
    HDF5FileClass file;
    ASSERT_FALSE(file.CreateFile(dir / "in.h5").hasError);
    // The file is closed so that the settings object can open it itself during the test.
    ASSERT_FALSE(file.Close().hasError);
    std::string text;
    for (const std::string& line : kCell) text += line + ";\n";
    WriteTextFile(dir / "cell.txt", text);
  }
  MessageList Run(const std::string& inputLine) {
    return ReadAndEvaluate(settings, {"settingsfile='" + (dir / "cell.txt").string() + "'", inputLine});
  }
  // Members are destroyed in reverse order, so settings, which holds the input file, goes before
  // the folder. Swapping the two declarations would reverse that.
  TempFolder dir;
  hvSettingsClass settings;
};

TEST_F(H5InputFileTest, RelativeNameLiesBesideTheSettingsFile) {
  const MessageList messages = Run("H5inputfile = 'in.h5'");
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_TRUE(settings.useInputFile);
  // The argument is a bare file name, yet the stored path lies in the folder of cell.txt. The name
  // is therefore resolved against the settings file and not against the working directory.
  EXPECT_EQ(settings.inputH5FilePath, dir / "in.h5");
  EXPECT_TRUE(SettingsRegistry::inputFileMode);
  EXPECT_EQ(SettingsRegistry::inputFile, &settings.inputH5File);
  // Open only while the lines were applied.
  EXPECT_FALSE(settings.inputH5File.isOpen);
  // Run passes two arguments, but only settingsfile is kept among the lines: with n cell lines the
  // total is n + 1. H5inputfile is consumed and must not appear.
  const Lines lines = settings.GetSettingsLines();
  // The file's lines and the settingsfile line.
  EXPECT_EQ(lines.size(), kCell.size() + 1);
  for (const std::string& line : lines) EXPECT_EQ(line.find("H5inputfile"), std::string::npos) << line;
}

TEST_F(H5InputFileTest, AbsoluteNameIsKeptAsGiven) {
  // A second folder ensures that the file cannot be found beside cell.txt, so the test passes only
  // if the absolute path is used unchanged.
  TempFolder elsewhere;
  HDF5FileClass file;
  ASSERT_FALSE(file.CreateFile(elsewhere / "packed.h5").hasError);
  ASSERT_FALSE(file.Close().hasError);
  ASSERT_FALSE(Run("H5inputfile='" + (elsewhere / "packed.h5").string() + "'").hasError);
  EXPECT_EQ(settings.inputH5FilePath, elsewhere / "packed.h5");
}

TEST_F(H5InputFileTest, InputFileThatCannotBeOpenedStopsEvaluation) {
  const MessageList messages = Run("H5inputfile = 'absent.h5'");
  EXPECT_TRUE(messages.hasError);
  // cell.txt supplies the device type, so an inactive node shows that evaluation stopped before
  // the lines were applied.
  EXPECT_FALSE(settings.genericTree.Lookup("Domain.DeviceType")->active);
}

TEST_F(H5InputFileTest, WithoutTheSettingNoInputFileIsUsed) {
  ASSERT_FALSE(Run("Solver.SolutionType = 'dark JV-curve'").hasError);
  EXPECT_FALSE(settings.useInputFile);
  // The mode lives in the registry and not in the object, so it must be off here even if an
  // earlier test in the same process used an input file.
  EXPECT_FALSE(SettingsRegistry::inputFileMode);
}

TEST_F(H5InputFileTest, DestroyedObjectLeavesNoInputFileBehind) {
  {
    // The inner scope ends the object's life before the registry is examined. The registry points
    // at a member of the object, so a pointer left in place would dangle.
    hvSettingsClass local;
    ASSERT_FALSE(
        ReadAndEvaluate(local, {"settingsfile='" + (dir / "cell.txt").string() + "'", "H5inputfile = 'in.h5'"})
            .hasError);
    ASSERT_EQ(SettingsRegistry::inputFile, &local.inputH5File);
  }
  EXPECT_EQ(SettingsRegistry::inputFile, nullptr);
  EXPECT_FALSE(SettingsRegistry::inputFileMode);
}

TEST(hvSettingsClass, FindParameterReturnsDeclaredNodesAndCreatesNothing) {
  hvSettingsClass settings;
  settings.Reset();
  const ParameterClass* solution = settings.FindParameter("Solver.SolutionType");
  ASSERT_NE(solution, nullptr);
  EXPECT_EQ(solution->options.size(), 15u);
  EXPECT_EQ(solution->options.front(), "single JV-point");
  // The number of children is recorded before the failed search. Lookup can create the path it is
  // given, so a search built on it would add Solver.Colour and raise this number.
  const size_t solverChildren = settings.genericTree.children.at("Solver").children.size();
  EXPECT_EQ(settings.FindParameter("Solver.Colour"), nullptr);
  // Syntax can be set by a settings line but is not a generic parameter, so FindParameter does not
  // return it.
  EXPECT_EQ(settings.FindParameter("Syntax"), nullptr);
  EXPECT_EQ(settings.genericTree.children.at("Solver").children.size(), solverChildren);
}

TEST(hvSettingsClass, EveryInternalReflectionHelpGivesTheLambertianLimitAsOneMinusInverseSquare) {
  hvSettingsClass settings;
  settings.Reset();
  Lines rintPaths;
  ForEachNode(settings.genericTree, "", [&](const ParameterClass& node, const std::string& path) {
    if (node.name != "Rint") return;
    rintPaths.push_back(path);
    // For n = 3.5 the limit is 1 - 1/12.25, about 0.92, a possible reflectance. The form 1-n^2
    // would give -11.25, which is why the next check rules it out.
    EXPECT_NE(node.description.find("Lambertian limit of 1-1/n^2"), std::string::npos) << path;
    EXPECT_EQ(node.description.find("1-n^2"), std::string::npos) << path;
  });
  // Fixes which nodes were visited. Without this list, the checks inside the visitor would pass
  // unnoticed if no node were named Rint.
  EXPECT_EQ(rintPaths, (Lines{"Optical.TextZ.Basore.Front.Rint", "Optical.TextZ.Basore.Rear.Rint",
                              "SkinFeature.Lumped.Optical.Internal.Rint"}));
}

namespace {

// The base object alone: a global Syntax and one generic setting.
class MinimalSettings : public hvSettingsBaseClass {
 public:
  // IBC has to be among the options so that the test's Syntax line is accepted. The threshold is
  // set after both trees are complete, so that it covers the last id given to them.
  void DeclareGeneric() override {
    globalTree.Lookup("Syntax")->SetOptions({"generic", "IBC"});
    genericTree.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
    globalTree.Finalize();
    genericTree.Finalize();
    SettingsRegistry::declaredThreshold = SettingsRegistry::nodeCounter - 1;
  }
};

}  // namespace

TEST(hvSettingsBaseClass, BaseEvaluateKnowsNeitherSyntaxesNorInputFiles) {
  MinimalSettings settings;
  settings.Reset();
  const Arguments arguments({"resultsfile='r.h5'", "Syntax = 'IBC'", "Thermal.T = 300", "H5inputfile = 'in.h5'"});
  // Shows the explicit order of calls: Reset declares the trees, ReadSettings collects the lines,
  // and Evaluate applies them.
  ASSERT_FALSE(settings.ReadSettings(arguments.Count(), arguments.Values()).hasError);
  const MessageList messages = settings.Evaluate();
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(settings.globalTree.Lookup("Syntax")->textValue, "IBC");
  // The value replaces the default of 298.15 although Syntax names IBC, so the base class applies
  // the line to the generic tree whatever the syntax says.
  EXPECT_DOUBLE_EQ(settings.genericTree.Lookup("Thermal.T")->doubleValue, 300);
  EXPECT_FALSE(settings.useInputFile);
  // The lines come back in a uniform form, with spaces around the equals sign and a closing
  // semicolon. The H5inputfile argument is absent, although no input file is in use.
  EXPECT_EQ(settings.GetSettingsLines(),
            (Lines{"resultsfile = 'r.h5';", "Syntax = 'IBC';", "Thermal.T = 300;"}));
}

namespace {

// An empty subclass gives these tests their own suite name while they keep the fixture's
// behaviour.
class GenericCellEvaluation : public GenericCellTest {};

}  // namespace

TEST_F(GenericCellEvaluation, ACompleteCellWithCommandLineOverridesEvaluatesWithoutError) {
  const MessageList messages = Evaluate({"Thermal.T=300", "Solver.SolutionType='dark JV-curve'"});
  // ADD_FAILURE does not end the test, so one run shows all messages and still performs the checks
  // below.
  for (const std::string& text : messages.errors) ADD_FAILURE() << "error: " << text;
  for (const std::string& text : messages.warnings) ADD_FAILURE() << "warning: " << text;
  EXPECT_DOUBLE_EQ(Node("Thermal.T").doubleValue, 300);
  // Dark: the optics and the metal's shading are not read, nor the file's temperature and
  // solution type, which the command line overrides.
  const Lines expected = {
      "Syntax = 'generic';",
      "Domain.DeviceType = 'semiconductor device';",
      "Domain.Dimensions = 1;",
      "Domain.Wz = 180 um;",
      "Solver.Electrical.MetalModelType = 'constant-potential';",
      "Solver.Electrical.SkinJ0nieff.Type = 'user-T';",
      "Solver.Electrical.SkinJ0nieff.T = 298.15 K;",
      "Bulk.Material = 'Si';",
      "Bulk.Electrical.Recombination.Type = 'intrinsic';",
      "Bulk.BackgroundDoping.NA = 1e15;",
      "Bulk.BackgroundDoping.ND = 0;",
      "SkinFeature(1).Name = 'front emitter';",
      "SkinFeature(1).Geometry.Plane = 'front';",
      "SkinFeature(1).Lumped.Electrical.RsheetEnable = 1;",
      "SkinFeature(1).Lumped.Electrical.Rsheet = 100 Ohm;",
      "SkinFeature(1).Lumped.Electrical.ConductionType = 'n-type';",
      "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.ModelType = 'J0';",
      "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 20e-15;",
      "SkinFeature(2).Name = 'rear BSF';",
      "SkinFeature(2).Geometry.Plane = 'rear';",
      "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.ModelType = 'J0';",
      "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 10 fA/cm2;",
      "ContactFeature(1).Name = 'front contact';",
      "ContactFeature(1).Geometry.Plane = 'front';",
      "ContactFeature(1).OhmicResistivity = 1 mOhmcm2;",
      "ContactFeature(2).Name = 'rear contact';",
      "ContactFeature(2).Geometry.Plane = 'rear';",
      "ContactFeature(2).OhmicResistivity = 1 mOhmcm2;",
      "MetalFeature(1).Name = 'front grid';",
      "MetalFeature(1).Geometry.Plane = 'front';",
      "MetalFeature(1).Electrical.Polarity = 'n-type';",
      "settingsfile = '" + GenericCellFile().string() + "';",
      "Thermal.T = 300;",
      "Solver.SolutionType = 'dark JV-curve';",
  };
  // The order counts as well: the used lines of the file come first, then the settingsfile line
  // and the overrides. Values keep their written form, such as 180 um, and are not converted to
  // internal units.
  EXPECT_EQ(settings.GetSettingsLines(), expected);
  EXPECT_FALSE(settings.GetSweepGroup()->FindNode("Enable")->boolValue);
  EXPECT_FALSE(settings.GetOptimGroup()->FindNode("Enable")->boolValue);
  const ParameterClass& saveMaps = *settings.globalTree.FindNode("SaveMaps");
  EXPECT_TRUE(saveMaps.boolValue);
  // A true value together with a missing line shows that the default was applied.
  EXPECT_TRUE(saveMaps.lineMissing);
}

TEST_F(GenericCellEvaluation, TheFileAloneIsALightJVCurveThatUsesEveryLine) {
  const MessageList messages = Evaluate({});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_TRUE(messages.warnings.empty());
  // Unlike the dark run above, an illuminated one also reads the optics and the metal's shading,
  // so no line of the file may remain unused.
  for (const SettingsFileEntry& line : settings.settingsLines) EXPECT_TRUE(line.used) << line.name;
  EXPECT_TRUE(Node("Solver.Illumination.Enable").boolValue);
}

// A simplified syntax applies its lines to its own tree; the generic tree then starts again
// from its defaults for the translation.
TEST_F(GenericCellEvaluation, ASimplifiedSyntaxLeavesTheGenericTreeToItsTranslation) {
  ASSERT_FALSE(Evaluate({}).hasError);
  ASSERT_TRUE(Node("Domain.Wz").active);
  // Switches the syntax by hand on an object that has already been evaluated. The stored lines are
  // still those of the generic file, so the first ApplyAndCheck below finds no UnitCellType.
  settings.syntaxIndex =
      SelectSyntaxTree(settings.simplifiedTree, kContactUnitCellSyntax, settings.genericTree, settings.templates);
  ASSERT_EQ(settings.syntaxIndex, SyntaxIndex::ContactUnitCell);

  // Lines the simplified tree refuses: the generic tree is left as it was.
  EXPECT_EQ(settings.ApplyAndCheck().errors, Lines{"missing setting for required parameter 'UnitCellType'"});
  EXPECT_EQ(settings.activeTree, &settings.simplifiedTree);
  EXPECT_TRUE(Node("Domain.Wz").active);
  // 180 um from the file is stored as 0.018, that is in centimetres. The value must survive the
  // refused attempt.
  EXPECT_DOUBLE_EQ(Node("Domain.Wz").doubleValue, 0.018);

  // A complete unit cell: the generic tree is rebuilt from its defaults by the translation.
  for (const std::string text :
       {"UnitCellType = 'standard'", "CellThickness = 160", "FrontContactShape = 'line'", "FrontContactWidth = 30",
        "FrontContactPitch = 1200", "FrontContact.OhmicResistivity = 1e-3", "FrontMetalShape = 'H-pattern'",
        "FrontFingerWidth = 40", "FrontFingerShadingFraction = 0.9", "FrontMetalPolarity = 'n-type'",
        "RearContactShape = 'full'", "RearContact.OhmicResistivity = 1e-3", "RearMetalShape = 'full'",
        "RearMetalPolarity = 'p-type'"}) {
    SettingsFileEntry entry;
    ASSERT_FALSE(ParseSettingsLine(entry, text).hasError) << text;
    // The unit cell's lines are appended to the generic ones and do not replace them. The check
    // that follows therefore looks at errors only and makes no statement about warnings.
    settings.settingsLines.push_back(entry);
  }
  EXPECT_EQ(settings.ApplyAndCheck().errors, Lines{});
  // CellThickness = 160 has no unit and is read as micrometres, giving 160e-4 cm = 0.016. As this
  // differs from the earlier 0.018, the value must come from the translation and not from the
  // first evaluation.
  EXPECT_DOUBLE_EQ(Node("Domain.Wz").doubleValue, 160e-4);
  EXPECT_GT(Node("SkinFeature").elementCount, 0);
  EXPECT_DOUBLE_EQ(settings.simplifiedTree.FindNode("CellThickness")->doubleValue, 160e-4);
  EXPECT_FALSE(settings.inputH5File.isOpen);
}
