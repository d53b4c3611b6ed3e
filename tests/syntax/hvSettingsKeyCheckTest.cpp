// The settings object judges the keys of its lines against the catalogue of the syntax in use:
// the generic catalogue, a simplified syntax's own tree, the Sweep/Optim definitions and its own
// keys. Every example and every settings fixture names only declared settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SettingsObjectHelpers.h"
#include "support/TempFolder.h"

namespace {

std::filesystem::path Fixture(const std::string& name) { return std::filesystem::path(HV_SYNTAX_TEST_DIR) / name; }

// The warnings about keys after reading and evaluating the file with the command-line lines.
Lines KeyWarnings(const std::filesystem::path& file, const Lines& commandLine, MessageList* evaluated = nullptr) {
  hvSettingsClass settings;
  const MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile=" + file.string()} + commandLine);
  if (evaluated != nullptr) *evaluated = messages;
  const MessageList keys = settings.CheckSettingKeys();
  EXPECT_FALSE(keys.hasError);
  return keys.warnings;
}

}  // namespace

TEST(hvSettingsKeyCheck, EveryExampleAndEveryFixtureNamesOnlyDeclaredSettings) {
  std::vector<std::filesystem::path> files;
  for (const auto& folder : {std::filesystem::path(HV_EXAMPLES), std::filesystem::path(HV_SYNTAX_TEST_DIR)})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".txt" && entry.path().filename() != "CMakeLists.txt")
        files.push_back(entry.path());
  ASSERT_GE(files.size(), 20u);
  for (const std::filesystem::path& file : files) {
    MessageList evaluated;
    EXPECT_EQ(KeyWarnings(file, {"resultsfile=r.h5"}, &evaluated), Lines{}) << file;
    EXPECT_FALSE(evaluated.hasError) << file << ": " << (evaluated.hasError ? evaluated.errors[0] : "");
  }
}

// Each key is judged against the tree of the syntax the file is written in; a generic key in a
// simplified file and a simplified key in a generic file are lines that nothing reads.
TEST(hvSettingsKeyCheck, LinesAreJudgedAgainstTheCatalogueOfTheirSyntax) {
  const struct {
    const char* fixture;
    Lines lines;
    Lines warnings;
  } cases[] = {
      {"GenericCell.txt",
       {"FrontContactWidth = 30 um", "SkinFeature(2).Lumped.Electrical.Rshet = 50 Ohm",
        "Sweep.GroupA(1).Parametr = 'Thermal.T'", "H5inputfle = 'in.h5'", "Thermal.T.Value = 300"},
       {"'FrontContactWidth' is not a setting; the line is ignored",
        "'SkinFeature(2).Lumped.Electrical.Rshet' is not a setting; the line is ignored; did you mean "
        "'SkinFeature(2).Lumped.Electrical.Rsheet'?",
        "'Sweep.GroupA(1).Parametr' is not a setting; the line is ignored; did you mean 'Sweep.GroupA(1).Parameter'?",
        "'H5inputfle' is not a setting; the line is ignored; did you mean 'H5inputfile'?",
        "'Thermal.T.Value' is not a setting; the line is ignored"}},
      {"ContactUnitCell.txt",
       {"Domain.Wz = 170 um", "FrontContactWidht = 30 um", "Thermal.TT = 300 K"},
       {"'Domain.Wz' is not a setting; the line is ignored",
        "'FrontContactWidht' is not a setting; the line is ignored; did you mean 'FrontContactWidth'?",
        "'Thermal.TT' is not a setting; the line is ignored; did you mean 'Thermal.T'?"}},
      {"IBCCell-standard.txt",
       {"fingerpitch = 1 mm", "SkinFeature(1).Name = 'x'"},
       {"'fingerpitch' is not a setting; the line is ignored; did you mean 'FingerPitch'?",
        "'SkinFeature(1).Name' is not a setting; the line is ignored"}},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyWarnings(Fixture(c.fixture), c.lines), c.warnings) << c.fixture;
}

// A mistyped required setting still stops the evaluation on the setting it left missing; the
// line that was meant is reported beside it.
TEST(hvSettingsKeyCheck, AMistypedRequiredSettingIsReportedBesideTheErrorItCauses) {
  std::ifstream in(GenericCellFile());
  std::string text(std::istreambuf_iterator<char>(in), {});
  const size_t at = text.find("Domain.Wz =");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 9, "Domain.Wzz");
  TempFolder folder;
  WriteTextFile(folder / "cell.txt", text);
  MessageList evaluated;
  EXPECT_EQ(KeyWarnings(folder / "cell.txt", {"resultsfile=r.h5"}, &evaluated),
            Lines{"'Domain.Wzz' is not a setting; the line is ignored; did you mean 'Domain.Wz'?"});
  EXPECT_EQ(evaluated.errors, Lines{"missing setting for required parameter 'Domain.Wz'"});
}

// Every settings key the README names, in its settings lines, its commands and its prose, is a
// setting of the generic catalogue, so the README cannot teach a key that the program ignores.
TEST(hvSettingsKeyCheck, EveryKeyTheReadmeNamesIsDeclared) {
  std::ifstream in(HV_README);
  const std::string readme((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(readme.empty());
  std::set<std::string> keys;
  // Dotted keys anywhere (file names excluded), and plain keys of statements (not the
  // placeholder "key = value;").
  const std::regex dotted(R"((^|[^\w/.-])([A-Z][A-Za-z0-9]*(\(\d+\))?(\.[A-Za-z][A-Za-z0-9]*(\(\d+\))?)+)(?![\w/(]))");
  const std::regex statement(R"((^|[`"\s])([A-Za-z][A-Za-z0-9]*) = (?!value;)[^`"\n;]*;)");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), dotted); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[2];
    if (!std::regex_search(key, std::regex(R"(\.(txt|h5|md|png|csv|ini|py|sh|cpp|h)$)"))) keys.insert(key);
  }
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), statement); it != std::sregex_iterator(); ++it)
    keys.insert((*it)[2]);
  ASSERT_GE(keys.size(), 10u);
  for (const char* known : {"Domain.Wz", "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0", "SaveSpatial"})
    EXPECT_EQ(keys.count(known), 1u) << known;

  hvSettingsClass settings;
  ASSERT_FALSE(
      ReadAndEvaluate(settings, {"settingsfile=" + (std::filesystem::path(HV_EXAMPLES) / "cell-1D.txt").string(),
                                 "resultsfile=r.h5"})
          .hasError);
  SettingsLineList lines;
  for (const std::string& key : keys) {
    SettingsFileEntry entry;
    ASSERT_FALSE(ParseSettingsLine(entry, key + " = 0").hasError) << key;
    lines.push_back(entry);
  }
  EXPECT_EQ(settings.CheckSettingKeys(lines).warnings, Lines{});
}
