// The simplified syntaxes through the whole settings object: settings files of every IBC domain
// type and of a contact unit cell and full cell are read and evaluated as the program does it,
// swept, applied again as every sweep point applies them, and refused by an error bound before
// any translation runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "SameTree.h"
#include "SettingsObjectHelpers.h"
#include "catalogue/SimplifiedSyntax.h"
#include "settings/SettingsFileEntry.h"
#include "support/SettingsFileStatements.h"

namespace {

std::filesystem::path Fixture(const std::string& name) { return std::filesystem::path(HV_SYNTAX_TEST_DIR) / name; }

// What GetSettingsLines gives after reading the fixture by FileArguments: its statements, then
// the two command-line lines.
Lines ListedLines(const std::string& name) {
  return SettingsFileStatements(Fixture(name)) + Lines{"settingsfile = " + Fixture(name).string() + ";", "resultsfile = r.h5;"};
}

Lines FileArguments(const std::string& name) {
  return {"settingsfile=" + Fixture(name).string(), "resultsfile=r.h5"};
}

// Reads and evaluates the fixture with further command-line lines; an error fails the test.
void EvaluateCleanly(hvSettingsClass& settings, const std::string& name, const Lines& commandLine = {}) {
  const MessageList messages = ReadAndEvaluate(settings, FileArguments(name) + commandLine);
  for (const std::string& text : messages.errors) ADD_FAILURE() << name << ": " << text;
}

// The tree after a second ApplyAndCheck on the same lines equals the tree after the first.
void ExpectSecondApplicationGivesTheSameTree(hvSettingsClass& settings, const std::string& label) {
  const ParameterClass first = settings.genericTree;
  const MessageList again = settings.ApplyAndCheck();
  EXPECT_FALSE(again.hasError) << label << ": " << (again.errors.empty() ? "" : again.errors.front());
  int compared = 0;
  ExpectSameNodes(first, settings.genericTree, compared);
  EXPECT_GT(compared, 1000) << label;
}

// Every feature group of the generic tree numbers its elements 1, 2, … and names none twice.
void ExpectFeaturesNumberedFromOneWithoutDuplicates(hvSettingsClass& settings, const std::string& label) {
  for (const char* group : {"SkinFeature", "ContactFeature", "MetalFeature", "PadFeature", "Probe"}) {
    const ParameterClass& node = *settings.genericTree.FindNode(group);
    std::vector<int32_t> expected;
    std::set<std::string> names;
    for (size_t k = 0; k < node.elements.size(); ++k) {
      expected.push_back(static_cast<int32_t>(k + 1));
      names.insert(node.elements[k].children.at("Name").textValue);
    }
    EXPECT_EQ(node.elementIndices, expected) << label << " " << group;
    EXPECT_EQ(node.elementCount, static_cast<int32_t>(expected.size())) << label << " " << group;
    EXPECT_EQ(names.size(), expected.size()) << label << " " << group << " names an element twice";
  }
}

double GenericNumber(hvSettingsClass& settings, const std::string& key) {
  const ParameterClass* node = settings.FindParameter(key);
  EXPECT_NE(node, nullptr) << key;
  if (node == nullptr) return -1;
  EXPECT_TRUE(node->active && node->valueSet) << key << " was not written";
  return node->typeCode == ParameterTypeCode::Int ? node->intValue : node->doubleValue;
}

// The IBC fixtures, with the domain the translation makes of each (cm).
const struct IBCFile {
  const char* file;
  int dimensions;
  double wx;
  int skins;
} kIBCFiles[] = {
    {"IBCCell-standard.txt", 2, 0.06, 4},
    {"IBCCell-busbar-enhanced.txt", 3, 0.06, 6},
    // Four finger pitches of 1.2 mm lie between two pads; the cell covers half of them.
    {"IBCCell-pad-enhanced.txt", 3, 0.24, 8},
    {"IBCCell-full.txt", 3, 15.6, 16},
    {"IBCCell-multi-domain.txt", 3, 15.6, 16},
};

Lines FingerPitchSweep() {
  return {"Sweep.Enable = 1", "Sweep.NGroups = 1", "Sweep.GroupA(1).Parameter = 'FingerPitch'",
          "Sweep.GroupA(1).Values = [1.2 1.4 1.6] mm"};
}

}  // namespace

TEST(hvSettingsSimplifiedSyntax, EveryIBCDomainTypePassesTheWholeEvaluation) {
  for (const IBCFile& row : kIBCFiles) {
    hvSettingsClass settings;
    const MessageList messages = ReadAndEvaluate(settings, FileArguments(row.file));
    EXPECT_EQ(messages.errors, Lines{}) << row.file;
    EXPECT_EQ(messages.warnings, Lines{}) << row.file;
    EXPECT_EQ(settings.syntaxIndex, SyntaxIndex::IBC) << row.file;
    EXPECT_EQ(settings.activeTree, &settings.simplifiedTree) << row.file;
    EXPECT_EQ(GenericNumber(settings, "Domain.Dimensions"), row.dimensions) << row.file;
    EXPECT_NEAR(GenericNumber(settings, "Domain.Wx"), row.wx, 1e-12) << row.file;
    EXPECT_EQ(settings.FindParameter("SkinFeature")->elementCount, row.skins) << row.file;
    // The Syntax line is global; no setting of the IBC tree reaches the generic tree by name.
    EXPECT_EQ(settings.FindParameter("FingerPitch"), nullptr) << row.file;
    EXPECT_FALSE(settings.GetSweepGroup()->FindNode("Enable")->boolValue) << row.file;
  }
}

TEST(hvSettingsSimplifiedSyntax, SettingsLinesListTheIBCLinesThatWereUsed) {
  for (const IBCFile& row : kIBCFiles) {
    hvSettingsClass settings;
    EvaluateCleanly(settings, row.file);
    EXPECT_EQ(settings.GetSettingsLines(), ListedLines(row.file)) << row.file;
  }
  // Lines of settings the domain type does not use are left out, whatever tree declares them.
  hvSettingsClass settings;
  EvaluateCleanly(settings, "IBCCell-standard.txt",
                  {"FingerNumber = 60", "BusbarPitch = 26 mm", "Domain.Wx = 1 mm", "CellThickness = 150 um"});
  const Lines lines = settings.GetSettingsLines();
  for (const char* absent : {"FingerNumber = 60;", "BusbarPitch = 26 mm;", "Domain.Wx = 1 mm;"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), absent), 0) << absent;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CellThickness = 150 um;"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CellThickness = 160 um;"), 0);
}

TEST(hvSettingsSimplifiedSyntax, FingerPitchSweepIsAcceptedInIBCAndReachesTheDomainAtEachPoint) {
  // Domain.Wx per FingerPitch of each unit-cell type.
  const struct {
    const char* file;
    double wxPerPitch;
  } cases[] = {
      {"IBCCell-standard.txt", 0.5},
      {"IBCCell-busbar-enhanced.txt", 0.5},
      {"IBCCell-pad-enhanced.txt", 2},
  };
  for (const auto& row : cases) {
    hvSettingsClass settings;
    EvaluateCleanly(settings, row.file, FingerPitchSweep());
    EXPECT_TRUE(settings.GetSweepGroup()->FindNode("Enable")->boolValue) << row.file;
    const double pitches[] = {0.12, 0.14, 0.16};
    for (int32_t point = 0; point < 3; ++point) {
      const MessageList messages = settings.ApplySweepPoint(point, 0);
      EXPECT_EQ(messages.errors, Lines{}) << row.file << " point " << point;
      EXPECT_NEAR(GenericNumber(settings, "Domain.Wx"), row.wxPerPitch * pitches[point], 1e-12)
          << row.file << " point " << point;
    }
  }
  hvSettingsClass generic;
  const MessageList messages =
      ReadAndEvaluate(generic, Lines{"settingsfile=" + GenericCellFile().string()} + FingerPitchSweep());
  EXPECT_EQ(messages.errors, Lines{"invalid sweep parameter 'FingerPitch'"});
}

TEST(hvSettingsSimplifiedSyntax, ApplyingTheIBCLinesAgainGivesTheSameGenericTree) {
  for (const IBCFile& row : kIBCFiles) {
    hvSettingsClass settings;
    EvaluateCleanly(settings, row.file);
    ExpectSecondApplicationGivesTheSameTree(settings, row.file);
    ExpectFeaturesNumberedFromOneWithoutDuplicates(settings, row.file);
  }
}

TEST(hvSettingsSimplifiedSyntax, ContactCellFilesPassTheWholeEvaluation) {
  const struct {
    const char* file;
    int32_t syntaxIndex;
    int dimensions;
    double wx;
    Lines skins;
  } cases[] = {
      // The common multiple of half the front pitch (600 um) and half the rear pitch (500 um).
      {"ContactUnitCell.txt",
       SyntaxIndex::ContactUnitCell,
       2,
       0.3,
       {"FullFrontSkin", "LocalFrontSkin", "FullRearSkin", "LocalRearContactSkin"}},
      {"ContactFullCell.txt",
       SyntaxIndex::ContactFullCell,
       3,
       15.6,
       {"FullFrontSkin", "FullRearSkin", "LocalRearContactSkin", "WestEdgeSkin", "EastEdgeSkin", "SouthEdgeSkin",
        "NorthEdgeSkin"}},
  };
  for (const auto& row : cases) {
    hvSettingsClass settings;
    const MessageList messages = ReadAndEvaluate(settings, FileArguments(row.file));
    EXPECT_EQ(messages.errors, Lines{}) << row.file;
    EXPECT_EQ(messages.warnings, Lines{}) << row.file;
    EXPECT_EQ(settings.syntaxIndex, row.syntaxIndex) << row.file;
    EXPECT_EQ(GenericNumber(settings, "Domain.Dimensions"), row.dimensions) << row.file;
    EXPECT_NEAR(GenericNumber(settings, "Domain.Wx"), row.wx, 1e-12) << row.file;
    Lines skins;
    for (const ParameterClass& skin : settings.FindParameter("SkinFeature")->elements)
      skins.push_back(skin.children.at("Name").textValue);
    EXPECT_EQ(skins, row.skins) << row.file;
    EXPECT_EQ(settings.GetSettingsLines(), ListedLines(row.file)) << row.file;
    ExpectSecondApplicationGivesTheSameTree(settings, row.file);
    ExpectFeaturesNumberedFromOneWithoutDuplicates(settings, row.file);
  }
}

TEST(hvSettingsSimplifiedSyntax, GenericProbesAreCopiesOfTheSimplifiedOnesInOrder) {
  // A probe added on the command line after those of the file, and a change to the first.
  const struct {
    const char* file;
    const char* added;
  } cases[] = {{"ContactUnitCell.txt", "Probe(3)"}, {"ContactFullCell.txt", "Probe(2)"}, {"IBCCell-full.txt", "Probe(2)"}};
  for (const auto& row : cases) {
    const std::string added = row.added;
    hvSettingsClass settings;
    EvaluateCleanly(settings, row.file,
                    {added + ".Name = 'added'", added + ".Plane = 'rear'", added + ".PositionY = 250 um",
                     "Probe(1).PositionX = 2 mm"});
    const ParameterClass& simplified = *settings.simplifiedTree.FindNode("Probe");
    const ParameterClass& generic = *settings.FindParameter("Probe");
    ASSERT_EQ(generic.elements.size(), simplified.elements.size()) << row.file;
    EXPECT_EQ(generic.elementIndices, simplified.elementIndices) << row.file;
    EXPECT_EQ(generic.elements[generic.elements.size() - 1].children.at("Name").textValue, "added") << row.file;
    EXPECT_DOUBLE_EQ(generic.elements[0].children.at("PositionX").doubleValue, 0.2) << row.file;
    int compared = 0;
    for (size_t k = 0; k < simplified.elements.size(); ++k)
      ExpectSameNodes(simplified.elements[k], generic.elements[k], compared);
    EXPECT_GT(compared, 10) << row.file;
  }
  // The generic probes are numbered from 1 whatever numbers the simplified ones carry.
  hvSettingsClass settings;
  EvaluateCleanly(settings, "IBCCell-full.txt", {"Probe(4).Name = 'fourth'", "Probe(4).Plane = 'front'"});
  const ParameterClass& generic = *settings.FindParameter("Probe");
  EXPECT_EQ(settings.simplifiedTree.FindNode("Probe")->elementIndices, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(generic.elementIndices, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(generic.elements[1].children.at("Name").textValue, "fourth");
  EXPECT_EQ(generic.elements[1].children.at("Plane").textValue, "front");
}

TEST(hvSettingsSimplifiedSyntax, ABrokenErrorBoundEndsBeforeTheTranslationAndLeavesTheGenericTree) {
  const struct {
    const char* file;
    const char* line;
    const char* error;
  } cases[] = {
      {"ContactUnitCell.txt", "FrontContactPitch = 5 um", "value of 'FrontContactPitch' out of bounds (10 to 5e+3 um)"},
      {"ContactUnitCell.txt", "FrontFingerShadingFraction = 1.5",
       "value of 'FrontFingerShadingFraction' out of bounds (0 to 1  )"},
      {"ContactFullCell.txt", "BusbarNumber = 0", "value of 'BusbarNumber' out of bounds (1 to 20 )"},
      {"IBCCell-full.txt", "PFinger.ShadingFraction = 1.2",
       "value of 'PFinger.ShadingFraction' out of bounds (0 to 1  )"},
  };
  for (const auto& row : cases) {
    // A fresh object: the generic tree stays as Reset declared it, not even reset to its
    // defaults.
    hvSettingsClass fresh;
    hvSettingsClass declared;
    declared.Reset();
    EXPECT_EQ(ReadAndEvaluate(fresh, FileArguments(row.file) + Lines{row.line}).errors, Lines{row.error}) << row.line;
    int compared = 0;
    ExpectSameNodes(declared.genericTree, fresh.genericTree, compared);

    // After a good evaluation, as a later sweep point would meet it: the tree keeps what the
    // last translation wrote.
    hvSettingsClass settings;
    EvaluateCleanly(settings, row.file);
    const ParameterClass translated = settings.genericTree;
    SettingsFileEntry entry;
    ASSERT_FALSE(ParseSettingsLine(entry, row.line).hasError) << row.line;
    settings.settingsLines.push_back(entry);
    EXPECT_EQ(settings.ApplyAndCheck().errors, Lines{row.error}) << row.line;
    compared = 0;
    ExpectSameNodes(translated, settings.genericTree, compared);
    EXPECT_GT(compared, 1000) << row.line;
  }
}
