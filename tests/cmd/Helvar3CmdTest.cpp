// The program Helvar3_cmd as a user runs it: a copy of it beside the project's fake core
// (named hvcore) in a temporary folder, run from another folder than the settings file's,
// with its standard output, standard input and exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ResultsFixtureFile.h"
#include "RunnerEnvironment.h"
#include "WorkbookDump.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/TextHelpers.h"
#include "support/ChildProcess.h"
#include "support/InstallProgram.h"

namespace {

using Texts = std::vector<std::string>;
// Expected outputs are compared byte for byte, so this text, the prompt and the error below must
// change together with the program's own wording.
const std::string kBanner = "Helvar3 v2.5.2 command-line tool";
const std::string kRetryPrompt = "Excel results file is currently open, please close it and press enter to retry";
const std::string kNotStarted = "Error: unkown problem starting local simulation, please report bug";

// Counts occurrences that do not overlap, because the search resumes behind each match: "aa" is
// found twice in "aaaa". An empty part must not be passed, since the search would then stay at one
// position and never end.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class Helvar3Cmd : public RunnerEnvironment {
 protected:
  // The base class is set up first. The child programs then find a complete tree: program and fake
  // core in bin, settings and results files in run/sub.
  void SetUp() override {
    RunnerEnvironment::SetUp();
    // This puts the program's configuration folder at temp/config/Helvar3, the path that Preamble
    // expects as the first printed line.
    xdgVariable.Set((temp / "config").string());
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(run / "sub");
    InstallProgram(HV_HELVAR3_CMD, program);
    InstallCore(HV_FAKE_CORE);
    workingFolder = std::filesystem::current_path();
    // The sample results lie in the folder of the settings file, where the script's "copy-results
    // fixture.h5" finds them. One scalar and one curve give the workbook its two sheets.
    ResultsFixture fixture(run / "sub" / "fixture.h5");
    WriteScalarResult(fixture, "/Scalars/Voc", {{voc}}, {"Main", "open-circuit voltage", "V", 1});
    WriteCurveResult(fixture, "/Curves/J", {-40.0, -39.0}, {"JV", "", "mA/cm2", 1});
  }
  // Compares the test process's own working folder with the one noted in SetUp: the children run
  // in another folder, and that must not move the tests themselves. The check comes before the
  // base class tears down its environment.
  void TearDown() override {
    EXPECT_EQ(std::filesystem::current_path(), workingFolder);
    RunnerEnvironment::TearDown();
  }
  // Whatever core is passed gets the name hvcore, so a later call puts another core in the place
  // of the one from SetUp.
  void InstallCore(const std::filesystem::path& core) {
    InstallProgram(core, bin / "hvcore");
  }
  // The real core with the optical data file that is installed beside it.
  void InstallRealCore() {
    InstallCore(HV_HVCORE);
    // The core's optical data and its program and engine libraries lie beside it.
    for (const char* name : {"hv_optical_data.h5", "libhvcore_program.so", "libhvcore_engine.so"}) {
      const std::filesystem::path file = std::filesystem::path(HV_HVCORE).parent_path() / name;
      // With overwrite_existing a file already in bin is replaced; without it copy_file would
      // throw.
      std::filesystem::copy_file(file, bin / file.filename(), std::filesystem::copy_options::overwrite_existing);
    }
  }
  // The settings file sub/cell.txt with its "%fake" script.
  void WriteScript(const Texts& actions) {
    // Each action becomes one line for the fake core, "exit 0" for example "%fake exit 0". These
    // lines start with a percent sign just like the ordinary remark at the top.
    std::string text = "% a cell for the command-line tests\n";
    for (const std::string& action : actions) text += "%fake " + action + "\n";
    WriteFile(run / "sub" / "cell.txt", text);
  }
  // The child runs in the folder run, so the argument "sub/cell.txt" means run/sub/cell.txt. A run
  // may take 60 seconds. The converse function sees the output and can write to the child's input;
  // unless a test passes its own, the input is closed.
  ChildResult Run(const Texts& arguments, const std::function<bool(const std::string&, int)>& converse = CloseInput) {
    return RunChild(program, arguments, run, {}, std::chrono::seconds(60), converse);
  }
  static bool CloseInput(const std::string&, int) { return false; }
  // What the program prints before the core's lines.
  std::string Preamble() const { return (temp / "config" / "Helvar3").string() + "\n" + kBanner + "\n\n"; }

  // These paths are built from temp while the fixture is constructed, so temp must have its value
  // before SetUp runs. The declaration order matters too: program needs bin, and workbook needs
  // run.
  std::filesystem::path bin = temp / "bin";
  std::filesystem::path program = bin / "Helvar3_cmd";
  std::filesystem::path run = temp / "run";
  std::filesystem::path workbook = run / "sub" / "cell_results.xlsx";
  std::filesystem::path workingFolder;
  // The many decimals make a value that was shortened on its way into the workbook differ from
  // this one.
  const double voc = 0.7123456789012345;
  // Each line stands for one case of the console filter: a timestamp to convert, plain text, a
  // line to hide because of a word in its middle, and a warning that must come through although it
  // is last.
  const Texts coreLines = {"TIMESTAMP1700000000: Helvar3 core version 2.5.2", "a progress line",
                           "a core line naming PROZESSEND_SUCCESS inside", "Warning: the last line"};
  // The results are copied before the ending, so a core that ends with "exit 255" or "exit 1" has
  // still left a results file to export. The ending has to stay last, because the actions run in
  // order and it stops the core.
  Texts Script(const std::string& ending) const {
    Texts script;
    for (const std::string& line : coreLines) script.push_back("print " + line);
    script.push_back("copy-results fixture.h5");
    script.push_back(ending);
    return script;
  }
  // The core's lines as the console shows them: timestamps as dates, no PROZESSEND line.
  std::string ShownCoreLines() const {
    std::string shown;
    for (const std::string& line : coreLines) {
      // The word hides the line wherever it stands in it, so the third of coreLines is dropped and
      // three lines remain.
      if (line.find("PROZESSEND") != std::string::npos) continue;
      std::string text = line + "\n";
      ReplaceTimestamps(text);
      shown += text;
    }
    return shown;
  }
};

TEST_F(Helvar3Cmd, StartLocalStreamsTheCoreAndWritesWorkbookAndLogBesideTheSettingsFile) {
  WriteScript(Script("exit 0"));
  const std::filesystem::path absolute = run / "sub" / "cell.txt";
  // A relative and an absolute path to the same settings file must give the same output and the
  // same files.
  for (const std::string& argument : {std::string("sub/cell.txt"), absolute.string()}) {
    // Workbook and log of the first pass would otherwise satisfy the checks of the second.
    std::filesystem::remove(workbook);
    std::filesystem::remove(run / "sub" / "cell_results.log");
    const ChildResult result = Run({"START_LOCAL", argument});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << argument << "\n" << result.output;
    EXPECT_EQ(result.output, Preamble() + ShownCoreLines()) << argument;
    // ShownCoreLines builds its text with ReplaceTimestamps, so a timestamp left unconverted there
    // could match an equally unconverted one in the output. This looks for the raw word directly.
    EXPECT_EQ(result.output.find("TIMESTAMP"), std::string::npos);
    EXPECT_EQ(result.output.find("PROZESSEND"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(run / "sub" / "cell_results.log")) << argument;
    const WorkbookDump dump(workbook);
    ASSERT_TRUE(dump.ok) << dump.error;
    EXPECT_EQ(dump.SheetNames(), (Texts{"Scalars", "Curves"}));
    // In the Scalars sheet row 2 holds the name, row 3 the unit and row 4 the value, so A4 is the
    // value of the only scalar in the fixture.
    EXPECT_TRUE(SameNumber(dump.Sheet("Scalars").Number("A4"), voc));
  }
}

TEST_F(Helvar3Cmd, AFailedOrAbortedCoreStillGetsItsWorkbookButTheCommandFails) {
  // The core's exit codes 255 and 1 lead to different messages, a failure and an abort, but the
  // command itself returns 255 for both.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"exit 255", "Error: the local simulation ended with an error, see the core's messages above\n"},
      {"exit 1", "Error: the local simulation was aborted\n"}};
  for (const auto& [ending, error] : cases) {
    // Without this the workbook of the first case would hide a missing export in the second.
    std::filesystem::remove(workbook);
    WriteScript(Script(ending));
    const ChildResult result = Run({"START_LOCAL", "sub/cell.txt"});
    EXPECT_EQ(result.exitCode, 255) << ending;
    // The error stands behind all of the core's lines, so the user reads the cause first.
    EXPECT_EQ(result.output, Preamble() + ShownCoreLines() + error) << ending;
    EXPECT_TRUE(std::filesystem::is_regular_file(workbook)) << ending;
  }
}

TEST_F(Helvar3Cmd, ACoreThatCannotStartIsReportedOnceAndGetsNoWorkbook) {
  // An older results file must not be exported as this run's.
  std::filesystem::copy_file(run / "sub" / "fixture.h5", run / "sub" / "cell_results.h5");
  // The script itself would succeed, which leaves the core file as the only reason for the
  // failure.
  WriteScript(Script("exit 0"));
  WriteFile(bin / "hvcore", "not a program\n");
  // Mode 0644 has no execute permission, so the file exists but cannot be started. That is a
  // different path from the missing core in the next test, and it has its own message.
  chmod((bin / "hvcore").c_str(), 0644);
  const ChildResult result = Run({"START_LOCAL", "sub/cell.txt"});
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.output, Preamble() + kNotStarted + "\n");
  EXPECT_EQ(Count(result.output, kNotStarted), 1u);
  EXPECT_FALSE(std::filesystem::exists(workbook));
}

TEST_F(Helvar3Cmd, WithoutACoreTheJobRunnersErrorEndsTheCommand) {
  WriteScript(Script("exit 0"));
  std::filesystem::remove(bin / "hvcore");
  const ChildResult result = Run({"START_LOCAL", "sub/cell.txt"});
  EXPECT_EQ(result.exitCode, 255);
  // The message names the full path beside the program, which tells the user where the core is
  // expected.
  EXPECT_EQ(result.output, Preamble() + "Error: the helvar3 core executable '" + (bin / "hvcore").string() +
                               "' was not found, cannot run local simulation\n");
}

TEST_F(Helvar3Cmd, UsageErrorsAndUnknownWords) {
  // The settings file exists and its script would succeed, so the errors below come from the
  // arguments alone.
  WriteScript(Script("exit 0"));
  struct Case {
    Texts arguments;
    int exitCode;
    std::string after;  // what follows the preamble
  };
  // The usage text is taken from the program instead of being repeated here. The banner has 32
  // characters and two line feeds follow it, so the text starts at position 34.
  const std::string usage = Run({"--help"}).output.substr(kBanner.size() + 2);
  // Checks that the cut above hit the start of the usage text before the expected outputs are
  // built from it. Calling rfind with position 0 tests only the beginning of the string.
  ASSERT_EQ(usage.rfind("Usage: Helvar3_cmd <command> <argument> [<CPUs>]\n", 0), 0u) << usage;
  const std::string tooFew = "Error: you must pass at least 2 arguments to Helvar3_cmd\n" + usage;
  // Starts with the closing quote of the mistyped command, so a row only has to put the opening
  // part and the word before it.
  const std::string commands = "'; the commands are START_LOCAL, START_WAIT, START_DISCONNECT, DOWNLOAD_RESULTS, "
                               "GET_LOG and DELETE\n";
  // The long numbers test overflow: 99999999999 does not fit into 32 bits and 99999999999999999999
  // not even into 64. Both must be refused as not whole numbers instead of being wrapped or cut. A
  // CPU count of 0 is a whole number and therefore gets the other message, about the minimum of 1.
  const std::vector<Case> cases = {
      {{}, 255, tooFew},
      {{"START_LOCAL"}, 255, tooFew},
      // Commands are case-sensitive; a mistyped one fails and says which ones there are.
      {{"start_local", "sub/cell.txt"}, 255, "Error: unknown command 'start_local" + commands + usage},
      {{"HELLO", "sub/cell.txt"}, 255, "Error: unknown command 'HELLO" + commands + usage},
      // Cloud arguments are checked before anything is read or sent.
      {{"START_WAIT", "sub/cell.txt", "x"}, 255, "Error: the number of CPUs 'x' is not a whole number\n"},
      {{"START_WAIT", "sub/cell.txt", "0"}, 255, "Error: the number of CPUs must be at least 1, not '0'\n"},
      {{"START_DISCONNECT", "sub/cell.txt", "99999999999"}, 255,
       "Error: the number of CPUs '99999999999' is not a whole number\n"},
      {{"DOWNLOAD_RESULTS", "id"}, 255, "Error: the simulation id 'id' is not a whole number\n"},
      {{"GET_LOG", ""}, 255, "Error: the simulation id '' is not a whole number\n"},
      {{"DELETE", "99999999999999999999"}, 255,
       "Error: the simulation id '99999999999999999999' is not a whole number\n"},
  };
  for (const Case& c : cases) {
    const ChildResult result = Run(c.arguments);
    // The first case has no arguments, and front() on an empty vector is undefined.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(result.exitCode, c.exitCode) << shown;
    EXPECT_EQ(result.output, Preamble() + c.after) << shown;
  }
  // Checked once after all cases: had one of them started the local run, its workbook or log would
  // be left here.
  EXPECT_FALSE(std::filesystem::exists(workbook));
  EXPECT_FALSE(std::filesystem::exists(run / "sub" / "cell_results.log"));
}

// The information options answer before anything else: no configuration folder, no run.
TEST_F(Helvar3Cmd, HelpAndVersionAnswerAtOnce) {
  struct Case {
    Texts arguments;
    std::string firstLine;
  };
  // The third row shows that a help option wins over a command word behind it, even though that
  // command lacks its settings file.
  const std::vector<Case> cases = {
      {{"--help"}, kBanner}, {{"-h"}, kBanner}, {{"--help", "START_LOCAL"}, kBanner},
      {{"--version"}, "Helvar3_cmd version 2.5.2"}};
  for (const Case& c : cases) {
    const ChildResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, 0) << c.arguments.front();
    // Only the first line is compared, since the help goes on for many lines. If there were no
    // line feed, find would return npos and the whole output would be compared.
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), c.firstLine) << c.arguments.front();
  }
  const std::string help = Run({"-h"}).output;
  // Each text is searched with a line feed before it, so it must stand at the start of a line;
  // what follows on that line is left open.
  for (const char* line : {"  START_LOCAL <settings file>", "  START_WAIT <settings file> [<CPUs>]",
                           "  START_DISCONNECT <settings file> [<CPUs>]", "  DOWNLOAD_RESULTS <simulation id>",
                           "  GET_LOG <simulation id>", "  DELETE <simulation id>", "Exit status: 0"})
    EXPECT_NE(help.find(std::string("\n") + line), std::string::npos) << line;
  EXPECT_NE(help.find("config.ini\nin '" + (temp / "config" / "Helvar3").string() + "'"), std::string::npos) << help;
  EXPECT_EQ(Run({"--version"}).output, "Helvar3_cmd version 2.5.2\n");
  // The help names the configuration folder, but naming it must not create it. The check comes
  // last so that it covers all the runs above.
  EXPECT_FALSE(std::filesystem::exists(temp / "config" / "Helvar3"));
}

TEST_F(Helvar3Cmd, AThirdArgumentToStartLocalChangesNothing) {
  WriteScript(Script("exit 0"));
  const ChildResult result = Run({"START_LOCAL", "sub/cell.txt", "4"});
  EXPECT_EQ(result.exitCode, 0);
  // The expected output is the one of a run with two arguments: the number, a CPU count for the
  // START_WAIT and START_DISCONNECT commands, is neither used nor complained about.
  EXPECT_EQ(result.output, Preamble() + ShownCoreLines());
  EXPECT_TRUE(std::filesystem::is_regular_file(workbook));
}

TEST_F(Helvar3Cmd, AMissingSettingsFileIsNamedInOneLine) {
  // One local and one cloud command, because both must notice the missing file before they do any
  // work. The argument is relative, but the message shows the full path.
  for (const std::string& command : {"START_LOCAL", "START_WAIT"}) {
    const ChildResult result = Run({command, "sub/missing.txt"});
    EXPECT_EQ(result.exitCode, 255) << command;
    EXPECT_EQ(result.output,
              Preamble() + "Error: the settings file '" + (run / "sub" / "missing.txt").string() + "' does not exist\n")
        << command;
  }
  EXPECT_FALSE(std::filesystem::exists(run / "sub" / "missing_results.xlsx"));
}

// A core that fails before any point wrote results leaves nothing to export: the command
// ends with the core's messages and its own error, and tries no workbook (a file holding only
// the run's description, as the core writes it before it fails, counts as none).
TEST_F(Helvar3Cmd, AFailedCoreWithoutResultsGetsNoWorkbookAndNoExportMessage) {
  {
    // The surrounding braces end this object's life before a core copies the file. It holds a
    // settings text and a flag but no scalars or curves.
    ResultsFixture described(run / "sub" / "described.h5");
    described.Texts("/settings", {"Syntax = 'generic';"});
    described.Int("/", "isSweep", 0);
  }
  const std::string error = "Error: the local simulation ended with an error, see the core's messages above\n";
  // The first pass leaves no results file at all, the second one with only the description. Both
  // must print the same text, without a word about an export.
  for (const bool withDescription : {false, true}) {
    std::filesystem::remove(workbook);
    // Removes the results file along with the workbook, so each pass sees only what its own core
    // wrote.
    std::filesystem::remove(run / "sub" / "cell_results.h5");
    Texts script;
    // The script is built by hand because Script would also copy fixture.h5, which does hold
    // results.
    for (const std::string& line : coreLines) script.push_back("print " + line);
    if (withDescription) script.push_back("copy-results described.h5");
    script.push_back("exit 255");
    WriteScript(script);
    const ChildResult result = Run({"START_LOCAL", "sub/cell.txt"});
    EXPECT_EQ(result.exitCode, 255) << withDescription;
    EXPECT_EQ(result.output, Preamble() + ShownCoreLines() + error) << withDescription;
    EXPECT_FALSE(std::filesystem::exists(workbook)) << withDescription;
  }
}

TEST_F(Helvar3Cmd, ABlockedWorkbookIsRetriedAfterTheUserPressesEnter) {
  WriteScript(Script("exit 0"));
  // A folder that is not empty stands in for a workbook held open by another application: deleting
  // it as a single file fails, whatever the user's permissions are.
  std::filesystem::create_directories(workbook / "kept");
  bool answered = false;
  // Plays the user at the keyboard. It waits for the prompt, clears the blocked path and only then
  // sends Enter; in the other order the retry could meet the folder again. The flag keeps it from
  // answering twice, as the prompt may still be in the text at later calls.
  const ChildResult result = Run({"START_LOCAL", "sub/cell.txt"}, [&](const std::string& output, int input) {
    if (!answered && output.find(kRetryPrompt) != std::string::npos) {
      std::filesystem::remove_all(workbook);
      answered = write(input, "\n", 1) == 1;
    }
    // Returning true keeps the conversation going, whereas CloseInput returns false.
    return true;
  });
  EXPECT_TRUE(answered);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The prompt appears exactly once, and nothing follows it when the retry succeeds.
  EXPECT_EQ(result.output, Preamble() + ShownCoreLines() + kRetryPrompt + "\n");
  EXPECT_EQ(result.output.find("Error:"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(workbook));
}

TEST_F(Helvar3Cmd, ABlockedWorkbookWithClosedInputEndsWithTheBlockingError) {
  WriteScript(Script("exit 0"));
  std::filesystem::create_directories(workbook / "kept");
  // No converse function is passed, so the prompt meets the end of input instead of Enter. The
  // program must then give up with an error; asking again would go on until the time limit, which
  // timedOut would show.
  const ChildResult result = Run({"START_LOCAL", "sub/cell.txt"});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.output, Preamble() + ShownCoreLines() + kRetryPrompt + "\n" +
                               "Error: cannot delete existing Excel file; file is likely opened in another "
                               "application, please close it\n");
  // The failed attempt must not have emptied the folder on its way.
  EXPECT_TRUE(std::filesystem::is_directory(workbook / "kept"));
}

// The real core on the example cell: the run succeeds, and each of Voc, Jsc, FF and eta in the
// workbook equals its HDF5 value with its unit.
TEST_F(Helvar3Cmd, WithTheRealCoreTheWorkbookHoldsWhatTheCoreWrote) {
  InstallRealCore();
  std::filesystem::copy_file(std::filesystem::path(HV_EXAMPLES) / "cell-1D.txt", run / "sub" / "cell-1D.txt");
  const ChildResult result = Run({"START_LOCAL", "sub/cell-1D.txt"});
  // Only the beginning is fixed, because the real core's further messages are not known here. The
  // search for "Error: " covers the rest.
  EXPECT_EQ(result.output.rfind(Preamble() + "Helvar3 core version 2.5.2\n", 0), 0u) << result.output;
  EXPECT_EQ(result.output.find("Error: "), std::string::npos) << result.output;
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(run / "sub" / "cell-1D_results.log"));
  const WorkbookDump dump(run / "sub" / "cell-1D_results.xlsx");
  ASSERT_TRUE(dump.ok) << dump.error;

  HDF5FileClass file;
  // Reading the HDF5 file directly gives the numbers to compare with, independent of the export
  // that filled the workbook.
  ASSERT_FALSE(file.OpenReadOnly(run / "sub" / "cell-1D_results.h5").hasError);
  const Texts sheets = dump.SheetNames();
  ASSERT_TRUE(file.PathExists("/Scalars/Voc"));
  EXPECT_EQ(std::count(sheets.begin(), sheets.end(), "Scalars"), 1);
  const WorkbookSheet& scalars = dump.Sheet("Scalars");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Voc", "V"}, {"Jsc", "mA/cm2"}, {"FF", "%"}, {"eta", "%"}};
  for (const auto& [name, unit] : expected) {
    std::string column;
    // Finds the column by its heading, so the order of the scalars does not matter. Only addresses
    // with one letter and row 2 count: if "B2" holds "Jsc", the column is "B", the unit is read
    // from "B3" and the value from "B4". An address such as "AA2" has three characters and is
    // passed over.
    for (const auto& cell : scalars.cells.items())
      if (cell.key().size() == 2 && cell.key()[1] == '2' && cell.value()["value"] == name)
        column = cell.key().substr(0, 1);
    // An empty column would turn the addresses below into "4" and "3", so the test stops here and
    // names the scalar that has no heading.
    ASSERT_FALSE(column.empty()) << name;
    double stored = 0.0;
    ASSERT_FALSE(file.ReadScalar("/Scalars/" + name, stored).hasError) << name;
    EXPECT_TRUE(SameNumber(scalars.Number(column + "4"), stored)) << name;
    EXPECT_EQ(scalars.Text(column + "3"), unit) << name;
  }
}

}  // namespace
