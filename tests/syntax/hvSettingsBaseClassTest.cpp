/*
 * Checks how a settings object collects its lines from command-line arguments, a text file or the
 * /settings dataset of an HDF5 file, and which of them survive evaluation. Tests that look only at
 * reading use Read or call the reading methods directly; those that need applied values go on to
 * Evaluate, because the tree holds no values before that. Part of the state lives in static
 * members of SettingsRegistry and outlasts a settings object, so the tests reset before reading,
 * and some plant a wrong value first to prove that it gets replaced.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SettingsObjectHelpers.h"
#include "foundation/CaptureStdout.h"
#include "support/TempFolder.h"
#include "settings/SettingsRegistry.h"

namespace {

// A one-dimensional cell that evaluates as a dark and as a light JV-curve.
const char* const kCellFile =
    "% a one-dimensional cell\n"
    "Syntax = 'generic';\n"
    "Domain.DeviceType = 'semiconductor device';\n"
    "Domain.Dimensions = 1;\n"
    "Domain.Wz = 180 um;\n"
    "Solver.SolutionType = 'dark JV-curve';\n"
    "Solver.Electrical.MetalModelType = 'constant-potential';   % no metal resistance\n"
    "Bulk.Electrical.Recombination.Type = 'intrinsic';\n"
    "Bulk.BackgroundDoping.NA = 1e15;\n"
    "Bulk.BackgroundDoping.ND = 0;\n"
    "Optical.GenerationModelType = 'defined-generation';\n"
    "Optical.DefinedGeneration.Type = 'uniform-Jgen';\n"
    "Optical.DefinedGeneration.UniformJgen = 40;\n"
    "Solver.SolutionType = 'dark JV-curve';\n"
    "resultsfile = 'ignored.h5';\n";
// Its statements.
constexpr size_t kCellFileLines = 14;

class hvSettingsBaseClassTest : public ::testing::Test {
 protected:
  // Stops after reading, so a test can inspect settingsLines and the paths without messages from
  // Evaluate. The argument object owns the strings behind the pointers and has to live until
  // ReadSettings returns.
  MessageList Read(const Lines& texts) {
    const Arguments arguments(texts);
    settings.Reset();
    return settings.ReadSettings(arguments.Count(), arguments.Values());
  }
  std::string Quoted(const std::filesystem::path& path) const { return "'" + path.string() + "'"; }

  TempFolder dir;
  hvSettingsClass settings;
};

// The marker keeps an absent node apart from a node whose value is still empty; the test that
// reads without evaluating depends on that difference.
std::string Text(const ParameterClass* node) { return node ? node->textValue : "<missing>"; }

}  // namespace

TEST_F(hvSettingsBaseClassTest, CommandLineWinsOverTheSettingsFileAndOnlyUsedLinesAreReturned) {
  const std::filesystem::path file = dir / "cell.txt";
  WriteTextFile(file, kCellFile);
  const std::string settingsArgument = "settingsfile=" + Quoted(file);
  // The two dash arguments have no "name = value" form, yet they must cause neither an error nor a
  // settings line.
  const MessageList messages = ReadAndEvaluate(
      settings, {settingsArgument, "Solver.SolutionType = 'light JV-curve'", "-diag", "-snes_monitor"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();

  EXPECT_EQ(Text(settings.genericTree.FindNode("Solver.SolutionType")), "light JV-curve");
  // The default name is built from the settings file: cell.txt gives cell_results.h5 in the same
  // folder. The resultsfile statement inside the file has no effect.
  EXPECT_EQ(settings.resultsFilePath, dir / "cell_results.h5");
  EXPECT_EQ(SettingsRegistry::settingsFolder, dir.path);
  // The file's statements and two command-line lines; "-diag" and "-snes_monitor" add none.
  EXPECT_EQ(settings.settingsLines.size(), kCellFileLines + 2);
  // Thirteen lines remain of sixteen: both SolutionType lines of the file lose to the command
  // line, and the file's resultsfile is not used. File lines come before command-line lines, and
  // the text is normalized, with trailing comments removed and a semicolon at the end.
  const Lines expected = {
      "Syntax = 'generic';",
      "Domain.DeviceType = 'semiconductor device';",
      "Domain.Dimensions = 1;",
      "Domain.Wz = 180 um;",
      "Solver.Electrical.MetalModelType = 'constant-potential';",
      "Bulk.Electrical.Recombination.Type = 'intrinsic';",
      "Bulk.BackgroundDoping.NA = 1e15;",
      "Bulk.BackgroundDoping.ND = 0;",
      "Optical.GenerationModelType = 'defined-generation';",
      "Optical.DefinedGeneration.Type = 'uniform-Jgen';",
      "Optical.DefinedGeneration.UniformJgen = 40;",
      "settingsfile = " + Quoted(file) + ";",
      "Solver.SolutionType = 'light JV-curve';",
  };
  EXPECT_EQ(settings.GetSettingsLines(), expected);
}

// The rows rank the sources: a later line beats an earlier one within the file and within the
// command line, and the command line beats the file whatever the order in the file.
TEST_F(hvSettingsBaseClassTest, LaterLineOfTheSameNameWins) {
  const struct {
    const char* name;
    std::string fileTail;
    Lines commandLine;
    const char* expected;
  } cases[] = {
      {"file alone", "", {}, "dark JV-curve"},
      {"later file line", "Solver.SolutionType = 'light JV-curve';\n", {}, "light JV-curve"},
      {"command line over file", "Solver.SolutionType = 'light JV-curve';\n", {"Solver.SolutionType='dark JV-curve'"},
       "dark JV-curve"},
      {"later command line", "", {"Solver.SolutionType='light JV-curve'", "Solver.SolutionType = 'dark JV-curve'"},
       "dark JV-curve"},
  };
  for (const auto& row : cases) {
    const std::filesystem::path file = dir / "cell.txt";
    WriteTextFile(file, kCellFile + row.fileTail);
    Lines texts = {"settingsfile=" + Quoted(file)};
    texts.insert(texts.end(), row.commandLine.begin(), row.commandLine.end());
    // A new object for each row, and the file is rewritten above, so no value can carry over from
    // the row before.
    hvSettingsClass fresh;
    const MessageList messages = ReadAndEvaluate(fresh, texts);
    ASSERT_FALSE(messages.hasError) << row.name << ": " << messages.errors.front();
    EXPECT_EQ(Text(fresh.genericTree.FindNode("Solver.SolutionType")), row.expected) << row.name;
  }
}

// The empty list still passes the program name. In the second row a valid setting and a dash
// option do not make up for the missing results path, and the error list must hold this one
// message and nothing else.
TEST_F(hvSettingsBaseClassTest, WithoutSettingsFileTheResultsFileIsRequired) {
  for (const Lines& texts : {Lines{}, Lines{"Syntax = 'generic'", "-diag"}}) {
    const MessageList messages = Read(texts);
    EXPECT_EQ(messages.errors, Lines{"if no settingsfile is defined, the setting 'resultsfile' must be given"});
    EXPECT_TRUE(messages.warnings.empty());
  }
}

TEST_F(hvSettingsBaseClassTest, WithoutSettingsFileInputFilesResolveAgainstTheWorkingFolder) {
  // A wrong folder is planted first; without it the check below could pass on a value left from
  // earlier. The "run" folder is not created here, as reading only records the results path.
  SettingsRegistry::settingsFolder = "/nowhere";
  const std::filesystem::path results = dir / "run" / "out.h5";
  ASSERT_FALSE(Read({"resultsfile=" + Quoted(results)}).hasError);
  EXPECT_EQ(settings.resultsFilePath, results);
  EXPECT_EQ(SettingsRegistry::settingsFolder, std::filesystem::current_path());
}

// A results-file name written in quotes next to a settings file once kept its quotes.
TEST_F(hvSettingsBaseClassTest, CommandLineResultsFileLosesItsQuotesBesideASettingsFile) {
  const std::filesystem::path file = dir / "cell.txt";
  WriteTextFile(file, kCellFile);
  const std::filesystem::path results = dir / "out.h5";
  // The explicit path has to replace the default cell_results.h5, and it must arrive without the
  // quotes that the settings syntax puts round a text.
  ASSERT_FALSE(Read({"settingsfile=" + Quoted(file), "resultsfile = " + Quoted(results)}).hasError);
  EXPECT_EQ(settings.resultsFilePath, results);
}

TEST_F(hvSettingsBaseClassTest, MissingSettingsFileNamesItsPathAndTheWorkingFolder) {
  const std::filesystem::path file = dir / "absent.txt";
  MessageList messages;
  // The returned error does not contain the path. The path and the working folder go to standard
  // output instead, so the output is captured and compared as well.
  const std::string output = CaptureStdout([&] { messages = Read({"settingsfile=" + Quoted(file)}); });
  EXPECT_EQ(messages.errors, Lines{"unable to read settings file, likely wrong file / pathname"});
  EXPECT_EQ(output, file.string() + "\n" + std::filesystem::current_path().string() + "\n");
}

// The first statement of the file is valid, but a failed file contributes no lines at all. What
// stays is the settingsfile argument itself.
TEST_F(hvSettingsBaseClassTest, SyntaxErrorInTheFileNamesItsLineAndKeepsNoFileLine) {
  const std::filesystem::path file = dir / "cell.txt";
  WriteTextFile(file, "Syntax = 'generic';\n% comment\nDomain.DeviceType 'resistive device'\nDomain.Dimensions = 1;\n");
  const MessageList messages = Read({"settingsfile=" + Quoted(file)});
  const Lines expected = {
      "invalid settings line 'Domain.DeviceType 'resistive device'' (all non-commented and non-empty lines must be in "
      "the form 'parameter = value')",
      "in " + file.string() + " line number 2",
  };
  EXPECT_EQ(messages.errors, expected);
  ASSERT_EQ(settings.settingsLines.size(), 1u);
  EXPECT_EQ(settings.settingsLines[0].name, "settingsfile");
}

// Unlike a broken file, a broken argument leaves the lines before it in place: Syntax stays, and
// the resultsfile argument after the error is not taken.
TEST_F(hvSettingsBaseClassTest, ParseErrorOfAnArgumentIsReturnedAtOnce) {
  const MessageList messages = Read({"Syntax = 'generic'", "Solver.SolutionType", "resultsfile='r.h5'"});
  EXPECT_EQ(messages.errors, Lines{"invalid settings line 'Solver.SolutionType' (all non-commented and non-empty "
                                   "lines must be in the form 'parameter = value')"});
  ASSERT_EQ(settings.settingsLines.size(), 1u);
  EXPECT_EQ(settings.settingsLines[0].name, "Syntax");
}

TEST_F(hvSettingsBaseClassTest, PathLengthLimits) {
  const std::string settingsTooLong =
      "the absolute path of the settingsfile is too long, please shorten folder and / or settingsfile names";
  const std::string resultsTooLong =
      "the absolute path of the resultsfile is too long, please shorten folder and / or file names";
  const std::string folder = dir.path.string() + "/";
  // A path of exactly n bytes in the temporary folder, ending in the suffix.
  const auto pathOf = [&](size_t n, const std::string& suffix) {
    // The folder and suffix together must not be longer than n, because the unsigned subtraction
    // would wrap round. With a folder of 20 bytes, n = 246 and ".txt", the name gets 222 letters.
    return folder + std::string(n - folder.size() - suffix.size(), 'a') + suffix;
  };
  // The rows sit on both sides of each limit: 246 bytes pass and 247 fail for the settings file,
  // 255 pass and 256 fail for the results file. The default results path replaces ".txt" by
  // "_results.h5" and is 7 bytes longer, so a settings path of 247 bytes gives 254 and raises only
  // the settings error. The last row breaks both limits and fixes the order of the messages.
  const struct {
    size_t settingsBytes;
    size_t resultsBytes;  // 0: the default results file beside the settings file
    Lines errors;
  } cases[] = {
      {246, 0, {}},
      {247, 0, {settingsTooLong}},
      {60, 255, {}},
      {60, 256, {resultsTooLong}},
      {247, 256, {settingsTooLong, resultsTooLong}},
  };
  for (const auto& row : cases) {
    const std::string file = pathOf(row.settingsBytes, ".txt");
    WriteTextFile(file, kCellFile);
    Lines texts = {"settingsfile='" + file + "'"};
    if (row.resultsBytes > 0) texts.push_back("resultsfile='" + pathOf(row.resultsBytes, ".h5") + "'");
    hvSettingsClass fresh;
    // The steps of Read are written out because that helper works on the fixture's object, not on
    // the fresh one.
    const Arguments arguments(texts);
    fresh.Reset();
    const MessageList messages = fresh.ReadSettings(arguments.Count(), arguments.Values());
    EXPECT_EQ(messages.errors, row.errors) << row.settingsBytes << " " << row.resultsBytes;
    // Reading goes on after a length error.
    EXPECT_EQ(fresh.settingsLines.size(), kCellFileLines + texts.size()) << row.settingsBytes << " " << row.resultsBytes;
    std::filesystem::remove(file);
  }
}

// A tilde followed by a digit is neither expanded nor refused, and it carries over into the
// default results name.
TEST_F(hvSettingsBaseClassTest, ShortNameMarkerIsAnOrdinaryPart) {
  const std::filesystem::path file = dir / "CELL~1.txt";
  WriteTextFile(file, kCellFile);
  EXPECT_FALSE(Read({"settingsfile=" + Quoted(file)}).hasError);
  EXPECT_EQ(settings.resultsFilePath, dir / "CELL~1_results.h5");
}

TEST_F(hvSettingsBaseClassTest, ArgumentThatIsNotUtf8EndsInAnError) {
  // The bytes 0xFF and 0xFE cannot occur in valid UTF-8. Arguments are counted from 1 after the
  // program name, so the bad one is number 2, and the line read before it is kept.
  const MessageList messages = Read({"resultsfile='r.h5'", "Bulk.Material = '\xff\xfe'"});
  EXPECT_EQ(messages.errors, Lines{"command-line argument 2 is not valid UTF-8 text"});
  EXPECT_EQ(settings.settingsLines.size(), 1u);
}

TEST_F(hvSettingsBaseClassTest, SettingsFileNameThatIsNotUtf8IsRefused) {
  settings.Reset();
  // No such file is created, so the expected message shows that the name is judged before a
  // missing file would be reported.
  const MessageList messages = settings.ReadSettingsFile(dir / "cell\xff.txt");
  EXPECT_EQ(messages.errors,
            Lines{"problem with settingsfilename: symbols / Chinese characters in the filename are not supported"});
}

TEST_F(hvSettingsBaseClassTest, FileLinesKeepTheirUtf8Bytes) {
  const std::filesystem::path file = dir / "zelle.txt";
  // The Windows line end is deliberate: neither the carriage return nor the semicolon may end up
  // in the value, while the quotes stay part of it at this stage. The file line has index 0
  // because file lines precede the settingsfile argument.
  WriteTextFile(file, "Probe(1).Name = 'Fühler Ω';\r\n");
  ASSERT_FALSE(Read({"settingsfile=" + Quoted(file)}).hasError);
  ASSERT_EQ(settings.settingsLines.size(), 2u);
  EXPECT_EQ(settings.settingsLines[0].value, "'Fühler Ω'");
}

TEST_F(hvSettingsBaseClassTest, ResetEmptiesTheThreadsRunStateButKeepsBuiltInMaterials) {
  // Registered by address below although it is a local object. Reset has to drop the entry, or the
  // registry would keep a pointer to a destroyed node after the test.
  ParameterClass stray;
  SettingsRegistry::registeredNodes["User1"] = &stray;
  SettingsRegistry::inputFileMode = true;
  SettingsRegistry::storeInputs = true;
  SettingsRegistry::materialRequirements["Si"] = {"nkModel"};
  SettingsRegistry::usedMaterials = {"Si"};
  SettingsRegistry::imageCache["/inputfiles/tau.tif"] = nullptr;
  SettingsRegistry::inputFilePaths["/inputfiles/tau.tif"] = "tau.tif";
  // The one planted value that must survive: the names of the built-in materials are not part of a
  // single run.
  SettingsRegistry::builtInMaterialNames = {"Si"};
  settings.settingsLines.emplace_back();
  settings.Reset();
  EXPECT_TRUE(SettingsRegistry::registeredNodes.empty());
  EXPECT_FALSE(SettingsRegistry::inputFileMode);
  EXPECT_FALSE(SettingsRegistry::storeInputs);
  EXPECT_TRUE(SettingsRegistry::materialRequirements.empty());
  EXPECT_TRUE(SettingsRegistry::usedMaterials.empty());
  EXPECT_TRUE(SettingsRegistry::imageCache.empty());
  EXPECT_TRUE(SettingsRegistry::inputFilePaths.empty());
  EXPECT_EQ(SettingsRegistry::builtInMaterialNames, Lines{"Si"});
  EXPECT_TRUE(settings.settingsLines.empty());
  EXPECT_EQ(settings.activeTree, &settings.genericTree);
}

TEST_F(hvSettingsBaseClassTest, UndeclaredAndInactiveLinesAreNotReturned) {
  const std::filesystem::path file = dir / "cell.txt";
  // Domain.Colour is not declared, and SingleJVPoint is inactive because the solution type is
  // 'dark JV-curve'. Neither line is an error; both are just left out of the returned lines.
  WriteTextFile(file, std::string(kCellFile) + "Domain.Colour = 'blue';\nSolver.SingleJVPoint.Type = 'OC';\n");
  ASSERT_FALSE(ReadAndEvaluate(settings, {"settingsfile=" + Quoted(file)}).hasError);
  const Lines lines = settings.GetSettingsLines();
  // Without this check an empty result would let the loop below pass without testing anything.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Colour"), std::string::npos);
    EXPECT_EQ(line.find("SingleJVPoint"), std::string::npos);
  }
}

namespace {

// The statements of kCellFile as a results file stores them: one settings line per element.
std::vector<std::string> CellFileStatements() {
  std::vector<std::string> lines;
  std::string text = kCellFile;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '%' && line.rfind("resultsfile", 0) != 0) lines.push_back(line);
  }
  return lines;
}

// A failed ASSERT leaves only this function, not the calling test, and it needs a void return
// type. The file is closed here so that the test can open it again for reading.
void WriteSettingsDataset(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  HDF5FileClass file;
  ASSERT_FALSE(file.CreateFile(path).hasError);
  ASSERT_FALSE(file.WriteStringVector("/settings", lines).hasError);
  ASSERT_FALSE(file.Close().hasError);
}

}  // namespace

TEST_F(hvSettingsBaseClassTest, ReadSettingsFromFileReadsATextFileWithoutEvaluatingIt) {
  const std::filesystem::path file = dir / "cell.txt";
  WriteTextFile(file, kCellFile);
  settings.Reset();
  const MessageList messages = settings.ReadSettingsFromFile(file);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(settings.settingsFilePath, file);
  EXPECT_EQ(settings.resultsFilePath, dir / "cell_results.h5");
  // One line for each statement of the file: there is no command line here, so no settingsfile
  // line is added.
  EXPECT_EQ(settings.settingsLines.size(), kCellFileLines);
  EXPECT_EQ(SettingsRegistry::settingsFolder, dir.path);
  EXPECT_EQ(Text(settings.genericTree.FindNode("Solver.SolutionType")), "") << "nothing is applied yet";
}

TEST_F(hvSettingsBaseClassTest, ReadSettingsFromFileTakesTheSettingsOfAnHdf5File) {
  const std::filesystem::path file = dir / "old_results.h5";
  WriteSettingsDataset(file, CellFileStatements());
  settings.Reset();
  // Emptied so that the folder check below can only pass if reading the HDF5 file sets it.
  SettingsRegistry::settingsFolder.clear();
  const MessageList read = settings.ReadSettingsFromFile(file);
  ASSERT_FALSE(read.hasError) << read.errors.front();
  EXPECT_EQ(settings.settingsFilePath, file);
  EXPECT_EQ(settings.settingsLines.size(), kCellFileLines - 1) << "all but the resultsfile line";
  EXPECT_EQ(SettingsRegistry::settingsFolder, dir.path);
  // The suffix is added even to a name that already ends in "_results", so the new results do not
  // overwrite the file the settings came from.
  EXPECT_EQ(settings.resultsFilePath, dir / "old_results_results.h5");
  const MessageList evaluated = settings.Evaluate();
  ASSERT_FALSE(evaluated.hasError) << evaluated.errors.front();
  EXPECT_EQ(Text(settings.genericTree.FindNode("Solver.SolutionType")), "dark JV-curve");
}

// The comment element is skipped without an error, the third element ends the reading, and the
// fourth is not reached. In contrast to a text file, the valid line before the error is kept.
TEST_F(hvSettingsBaseClassTest, ReadSettingsFromFileStopsAtTheFirstBadLineOfAnHdf5File) {
  const std::filesystem::path file = dir / "bad.h5";
  WriteSettingsDataset(file, {"Domain.Wz = 180 um;", "% a comment", "no statement here", "Domain.Dimensions = 1;"});
  settings.Reset();
  const MessageList read = settings.ReadSettingsFromFile(file);
  ASSERT_TRUE(read.hasError);
  EXPECT_NE(read.errors.front().find("'no statement here'"), std::string::npos) << read.errors.front();
  ASSERT_EQ(settings.settingsLines.size(), 1u);
  EXPECT_EQ(settings.settingsLines[0].name, "Domain.Wz");
}

TEST_F(hvSettingsBaseClassTest, ReadSettingsFromFileReportsFilesItCannotRead) {
  HDF5FileClass noSettings;
  ASSERT_FALSE(noSettings.CreateFile(dir / "empty.h5").hasError);
  ASSERT_FALSE(noSettings.Close().hasError);
  WriteTextFile(dir / "not-hdf5.h5", "plain text\n");
  // Four ways to fail: a missing text file, a missing HDF5 file, an HDF5 file without the settings
  // dataset, and plain text under an .h5 name. In each case the path is still recorded while no
  // settings line is added.
  for (const std::string name : {"missing.txt", "missing.h5", "empty.h5", "not-hdf5.h5"}) {
    settings.Reset();
    MessageList read;
    // The capture only keeps the printed paths out of the test log; its result is dropped on
    // purpose.
    CaptureStdout([&] { read = settings.ReadSettingsFromFile(dir / name); });
    EXPECT_TRUE(read.hasError) << name;
    EXPECT_EQ(settings.settingsFilePath, dir / name);
    EXPECT_TRUE(settings.settingsLines.empty()) << name;
  }
}
