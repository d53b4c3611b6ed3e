// The whole program entry, driven through the built programs as child processes: hvcore on
// the examples and on settings files written here, and the fake-engine build of hvcore,
// whose points write results or fail. PETSc starts once per process, so these tests never
// run the entry inside the test process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/ResultsFileReader.h"
#include "support/SettingsFileStatements.h"
#include "support/TempFolder.h"

namespace {

using Lines = std::vector<std::string>;
using Shape = std::vector<hsize_t>;

const std::filesystem::path kHvcore = HV_HVCORE;
const std::filesystem::path kFakeHvcore = HV_FAKE_HVCORE;
const std::filesystem::path kExamples = HV_EXAMPLES;
const std::string kBanner = "Helvar3 core version 2.5.2";
// Command-line lines that end a run right after meshing with a refusal of the procedure: a
// temperature step of zero gives no temperature coefficient.
const std::vector<std::string> kStopAfterMeshing = {"Solver.SolutionType='Tc light JV'", "Solver.Tc.DeltaT=0 K"};
const std::string kStoppedAfterMeshing = "Error: 'Solver.Tc.DeltaT' must not be 0 for temperature coefficients";
const std::regex kMeshSize("mesh size = [1-9][0-9]* elements");
const std::regex kStarted("simulation started at TIMESTAMP[0-9]+");
const std::regex kFinished("all finished at TIMESTAMP[0-9]+");

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

Lines Statements(const std::filesystem::path& path) { return SettingsFileStatements(path); }

Lines Joined(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The one-dimensional cell of the first example, as the tests' own settings file.
std::string ExampleCellText() {
  std::ifstream in(kExamples / "cell-1D.txt");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Program : public ::testing::Test {
 protected:
  ChildResult Run(const std::filesystem::path& program, const Lines& arguments, const Lines& environment = {}) {
    ChildResult result = RunChild(program, arguments, folder.path, environment);
    EXPECT_TRUE(result.started) << program;
    EXPECT_FALSE(result.timedOut) << program;
    return result;
  }
  // Runs the program on the example cell with the loader recording what LD_DEBUG names into
  // the given folder, and returns the record's lines.
  Lines RunExampleRecordingLoader(const std::filesystem::path& program, const std::string& what,
                                  const std::filesystem::path& logs) {
    std::filesystem::create_directories(logs);
    const ChildResult result =
        Run(program, {"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + (folder / "r.h5").string()},
            {"LD_DEBUG=" + what, "LD_DEBUG_OUTPUT=" + (logs / "ld").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    Lines lines;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }
  TempFolder folder;
};

}  // namespace

TEST_F(Program, WithoutArgumentsOnlyTheBannerAndTheResultsfileErrorArePrinted) {
  const ChildResult result = Run(kHvcore, {});
  EXPECT_EQ(result.Lines(),
            (Lines{kBanner, "Error: if no settingsfile is defined, the setting 'resultsfile' must be given"}));
  EXPECT_EQ(result.exitCode, 255);
}

// The information options answer at once, with exit code 0 and nothing else: no banner, no
// engine (the fake engine would say whether PETSc started), no results file. PETSc's own
// single-dash options still reach PETSc, and no arguments still ask for a results file.
TEST_F(Program, HelpAndVersionAnswerWithoutARunAndPetscOptionsStillReachPetsc) {
  const std::string usage = "Usage: hvcore settingsfile=<settings file> [resultsfile=<results file>] "
                            "['Key = value' ...] [PETSc options]";
  struct Case {
    Lines arguments;
    std::string firstLine;  // a prefix of the first line printed
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{"--help"}, usage, 0},
      {{"-h"}, usage, 0},
      {{"settingsfile=none.txt", "--help"}, usage, 0},
      {{"--version"}, kBanner, 0},
      {{}, kBanner, 255},
      {{"-version"}, "Petsc Release Version", 255},
  };
  for (const bool fake : {false, true}) {
    for (const Case& c : cases) {
      const ChildResult result = Run(fake ? kFakeHvcore : kHvcore, c.arguments);
      const Lines lines = result.Lines();
      ASSERT_FALSE(lines.empty()) << c.arguments.size();
      EXPECT_EQ(lines.front().rfind(c.firstLine, 0), 0u) << result.output;
      EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
      if (c.exitCode == 0) {
        EXPECT_EQ(result.output.find("fake engine"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Error"), std::string::npos) << result.output;
      }
    }
  }
  const ChildResult help = Run(kHvcore, {"--help"});
  for (const char* topic : {"settingsfile=", "resultsfile=", "/Scalars", "examples/", "PETSc", "Exit status"})
    EXPECT_NE(help.output.find(topic), std::string::npos) << topic;
  EXPECT_EQ(Run(kHvcore, {"--version"}).Lines(), Lines{kBanner});
  EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

// Front ends and parallel test runs start many cores at once; each one's MPI start must
// succeed on its own (isolated singletons once shared one session folder and raced on it).
// The fake engine's runs pass the setup, so each starts PETSc, and each writes its own file.
TEST_F(Program, ManyCoresStartedAtOnceAllStartTheirMpi) {
  std::vector<std::future<ChildResult>> runs;
  for (int k = 0; k < 32; ++k)
    runs.push_back(std::async(std::launch::async, [this, k] {
      return RunChild(kFakeHvcore,
                      {"settingsfile=" + (kExamples / "cell-1D.txt").string(),
                       "resultsfile=" + (folder / ("r" + std::to_string(k) + ".h5")).string()},
                      folder.path);
    }));
  int failed = 0;
  std::string firstFailure;
  for (std::future<ChildResult>& run : runs) {
    const ChildResult result = run.get();
    const Lines lines = result.Lines();
    if (result.exitCode != 0 || lines.size() != 5 || lines[4] != "fake engine: destroyed before PETSc finished") {
      if (++failed == 1) {
        firstFailure = "exit code " + std::to_string(result.exitCode) + ":";
        for (const std::string& line : lines) firstFailure += "\n" + line;
      }
    }
  }
  EXPECT_EQ(failed, 0) << "first failed run, " << firstFailure;
}

// hvcore ends its process as soon as the run ended, without its objects' teardown and MPI's
// finish: what it leaves must be what a full teardown leaves. A finished run, a run that fails
// after PETSc started and one that fails in the setup each print their last line, end with
// their exit code, leave a complete results file and no MPI session folder in the
// temporary folder.
TEST_F(Program, ARunEndsWithItsOutputAndResultsCompleteAndNoSessionFolderLeft) {
  const std::filesystem::path temporary = folder / "tmp";
  const std::string cell = "settingsfile=" + (kExamples / "cell-1D.txt").string();
  struct Case {
    Lines arguments;
    int exitCode;
    std::string lastLine;  // a pattern
  };
  const std::vector<Case> cases = {
      {{cell, "resultsfile=finished.h5"}, 0, "all finished at TIMESTAMP[0-9]+"},
      {Joined({cell, "resultsfile=refused.h5"}, kStopAfterMeshing), 255, kStoppedAfterMeshing},
      {{"resultsfile=unset.h5", "Solver.SolutionType='none of them'"}, 255, "Error: .*"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(temporary);
    const ChildResult result = Run(kHvcore, c.arguments, {"TMPDIR=" + temporary.string()});
    const Lines lines = result.Lines();
    ASSERT_FALSE(lines.empty()) << c.arguments[1];
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(c.lastLine))) << result.output;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << c.arguments[1] << " left "
                                                      << std::filesystem::directory_iterator(temporary)->path();
  }
  ResultsFileReader finished(folder / "finished.h5");
  ASSERT_TRUE(finished.opened);
  EXPECT_EQ(finished.Shape("/Scalars/Voc"), (Shape{1, 1}));
  EXPECT_GT(finished.Values("/Scalars/Voc").front(), 0.5);
  ResultsFileReader refused(folder / "refused.h5");
  ASSERT_TRUE(refused.opened);
  EXPECT_EQ(refused.Run(), (RunAttributes{"1.0", "2.5.2", 0, 0}));
}

// A command line or settings that fail in the setup end the run before PETSc starts, with
// the output and the exit code they always had; the fake engine reports that PETSc never
// started, hvcore itself prints exactly the banner, what the setup printed and the error.
TEST_F(Program, ARunThatFailsInTheSetupNeverStartsPetscAndPrintsWhatItAlwaysPrinted) {
  const std::string missingSettings = (folder / "none.txt").string();
  const std::string resultsInMissingFolder = (folder / "missing" / "r.h5").string();
  WriteText(folder / "bad.txt", ExampleCellText() + "Domain.Wz = 'thick';\n");
  struct Case {
    Lines arguments;
    Lines setupLines;  // printed between the banner and the error
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, {}, "Error: if no settingsfile is defined, the setting 'resultsfile' must be given"},
      {{"settingsfile=" + missingSettings},
       {missingSettings, folder.path.string()},
       "Error: unable to read settings file, likely wrong file / pathname"},
      {{"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + resultsInMissingFolder},
       {},
       "Error: problem creating h5 file '" + resultsInMissingFolder + "'"},
      {{"settingsfile=bad.txt"}, {}, "Error: parameter 'Domain.Wz' must be a single number"},
  };
  for (const Case& c : cases) {
    const ChildResult core = Run(kHvcore, c.arguments);
    EXPECT_EQ(core.Lines(), Joined(Joined({kBanner}, c.setupLines), {c.error})) << core.output;
    EXPECT_EQ(core.exitCode, 255) << core.output;

    const ChildResult fake = Run(kFakeHvcore, c.arguments);
    EXPECT_EQ(fake.Lines(),
              Joined(Joined({kBanner}, c.setupLines), {"fake engine: destroyed without PETSc started", c.error}))
        << fake.output;
    EXPECT_EQ(fake.exitCode, 255) << fake.output;
  }
}

// hvcore loads its engine library, and with it PETSc and MPI, only for a run that passed
// its setup: the information options and a failing setup never map them, as the dynamic
// loader's own record of the files it opened shows. The information options load not even
// the program library with the settings and HDF5. libtiff is loaded only to read a TIFF
// image, so none of these runs maps it.
TEST_F(Program, OnlyARunThatPassedItsSetupMapsTheEngineAndPetscLibraries) {
  WriteText(folder / "bad.txt", ExampleCellText() + "Domain.Wz = 'thick';\n");
  const std::filesystem::path logs = folder / "loader";
  const auto loadedFiles = [&](const Lines& arguments, int expectedExitCode) {
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    const ChildResult result = Run(kHvcore, arguments, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (logs / "ld").string()});
    EXPECT_EQ(result.exitCode, expectedExitCode) << result.output;
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      std::ifstream in(entry.path());
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("libc.so"), std::string::npos) << "no record of the loader";
    return text;
  };
  struct Case {
    Lines arguments;
    int exitCode;
  };
  for (const Case& c : std::vector<Case>{{{"--help"}, 0}, {{"--version"}, 0}, {{}, 255}, {{"settingsfile=bad.txt"}, 255}}) {
    const std::string loaded = loadedFiles(c.arguments, c.exitCode);
    for (const char* library : {"libhvcore_engine", "libpetsc", "libmpi", "libtiff"})
      EXPECT_EQ(loaded.find(library), std::string::npos) << library << " with " << c.arguments.size() << " arguments";
    const bool answeredAtOnce = c.exitCode == 0;
    for (const char* library : {"libhvcore_program", "libhdf5"})
      EXPECT_EQ(loaded.find(library) == std::string::npos, answeredAtOnce)
          << library << " with " << c.arguments.size() << " arguments";
  }
  const std::string loaded = loadedFiles(
      {"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + (folder / "r.h5").string()}, 0);
  for (const char* library : {"libhvcore_engine", "libpetsc", "libmpi"})
    EXPECT_NE(loaded.find(library), std::string::npos) << library;
  EXPECT_EQ(loaded.find("libtiff"), std::string::npos);
}

// hvcore loads the libraries with many symbols ahead of its program and engine libraries, by
// the names in the order files beside them; those must be the very files that the libraries'
// own loading maps, never a second copy of one found elsewhere on the search path (such as
// another BLAS). A copy of the programs without the order files maps the same files.
TEST_F(Program, TheLibrariesLoadedAheadAreTheFilesThatTheLibrariesThemselvesMap) {
  for (const char* order : {"libhvcore_program.order", "libhvcore_engine.order"}) {
    std::ifstream in(kHvcore.parent_path() / order);
    std::string first;
    EXPECT_TRUE(std::getline(in, first) && !first.empty()) << order << " lists no library";
  }
  const std::filesystem::path plain = folder / "plain";
  std::filesystem::create_directories(plain);
  for (const char* file : {"hvcore", "libhvcore_program.so", "libhvcore_engine.so", "hv_optical_data.h5"})
    std::filesystem::copy_file(kHvcore.parent_path() / file, plain / file);
  // The files whose initialisers ran, ours by name alone.
  const auto mapped = [&](const std::filesystem::path& program) {
    std::set<std::string> files;
    const std::regex initialised("calling init: (.+)");
    std::smatch match;
    for (const std::string& line :
         RunExampleRecordingLoader(program, "libs", folder / ("loader-" + program.parent_path().filename().string()))) {
      if (!std::regex_search(line, match, initialised)) continue;
      const std::filesystem::path file = std::filesystem::weakly_canonical(match[1].str());
      files.insert(file.parent_path() == std::filesystem::weakly_canonical(program.parent_path()) ? file.filename().string()
                                                                                                  : file.string());
    }
    EXPECT_GT(files.count("libhvcore_engine.so"), 0u) << "the run never loaded the engine";
    return files;
  };
  EXPECT_EQ(mapped(kHvcore), mapped(plain / "hvcore"));
}

// A run of the engine maps BLAS and LAPACK from the serial OpenBLAS alone, and the loader never
// looks for a library in that folder or in hvcore's own where it does not find it: neither is a
// search path of hvcore's, which every library that the process loads would be sought in first.
TEST_F(Program, ARunMapsTheSerialBlasAndSeeksNoLibraryInTheFoldersOfItsOwnFiles) {
  std::set<std::string> tried;
  std::set<std::string> initialised;
  const std::regex tryLine("trying file=(.+)");
  const std::regex initLine("calling init: (.+)");
  std::smatch match;
  for (const std::string& line : RunExampleRecordingLoader(kHvcore, "libs", folder / "loader")) {
    if (std::regex_search(line, match, tryLine)) tried.insert(match[1].str());
    if (std::regex_search(line, match, initLine)) initialised.insert(match[1].str());
  }
  EXPECT_GT(initialised.count(kHvcore.parent_path().string() + "/libhvcore_engine.so"), 0u) << "the run never loaded the engine";
  std::vector<std::string> ownFolders = {kHvcore.parent_path().string() + "/"};
#ifdef HV_SERIAL_BLAS_DIR
  const std::string serial = std::string(HV_SERIAL_BLAS_DIR) + "/";
  ownFolders.push_back(serial);
  size_t blasLibraries = 0;
  for (const std::string& file : initialised) {
    const std::string name = std::filesystem::path(file).filename().string();
    if (name.find("blas") == std::string::npos && name.rfind("liblapack.so", 0) != 0) continue;
    ++blasLibraries;
    EXPECT_EQ(file.rfind(serial, 0), 0u) << file;
  }
  // The core needs libopenblas.so.0, PETSc libblas.so.3 and liblapack.so.3.
  EXPECT_GE(blasLibraries, 3u);
#endif
  for (const std::string& file : tried) {
    if (initialised.count(file) != 0) continue;
    for (const std::string& own : ownFolders) EXPECT_NE(file.rfind(own, 0), 0u) << "sought in vain: " << file;
  }
}

// The MPI start of a run opens its self transport but none of the plugins that a process alone
// never uses: the AVX reductions, the huge-page memory pool, the registration cache.
TEST_F(Program, ARunStartsMpiWithoutThePluginsThatOneProcessNeverUses) {
  std::set<std::string> plugins;
  const std::regex plugin("calling init: .*/(mca_[a-z0-9_]+)\\.so");
  std::smatch match;
  for (const std::string& line : RunExampleRecordingLoader(kHvcore, "libs", folder / "loader"))
    if (std::regex_search(line, match, plugin)) plugins.insert(match[1].str());
  EXPECT_GT(plugins.count("mca_btl_self"), 0u) << "the run opened no transport";
  for (const char* unused : {"mca_op_avx", "mca_mpool_hugepage", "mca_rcache_grdma"})
    EXPECT_EQ(plugins.count(unused), 0u) << unused;
}

// A copy of hvcore and its program library without the engine library beside them passes
// the setup and then ends with the reason the library could not be loaded, never with a
// crash; a copy of hvcore alone ends at once with the program library it could not load,
// and still answers the information options.
TEST_F(Program, WithoutItsEngineLibraryARunEndsWithTheLibraryThatCouldNotBeLoaded) {
  const std::filesystem::path bare = folder / "bare";
  std::filesystem::create_directories(bare);
  std::filesystem::copy_file(kHvcore, bare / "hvcore");
  const ChildResult withoutProgram = Run(bare / "hvcore", {"settingsfile=none.txt"});
  const std::string programError =
      "Error: internal: cannot load the program library '" + (bare / "libhvcore_program.so").string() + "': ";
  ASSERT_EQ(withoutProgram.Lines().size(), 1u) << withoutProgram.output;
  EXPECT_EQ(withoutProgram.Lines().front().rfind(programError, 0), 0u) << withoutProgram.output;
  EXPECT_EQ(withoutProgram.exitCode, 255) << withoutProgram.output;
  EXPECT_EQ(Run(bare / "hvcore", {"--version"}).Lines(), Lines{kBanner});

  const std::filesystem::path alone = folder / "alone";
  std::filesystem::create_directories(alone);
  for (const char* file : {"hvcore", "libhvcore_program.so", "hv_optical_data.h5"})
    std::filesystem::copy_file(kHvcore.parent_path() / file, alone / file);
  const ChildResult result = Run(
      alone / "hvcore", {"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + (folder / "r.h5").string()});
  const Lines lines = result.Lines();
  ASSERT_FALSE(lines.empty()) << result.output;
  EXPECT_EQ(lines.front(), kBanner);
  const std::string expected =
      "Error: internal: cannot load the engine library '" + (alone / "libhvcore_engine.so").string() + "': ";
  EXPECT_EQ(lines.back().rfind(expected, 0), 0u) << result.output;
  EXPECT_EQ(result.exitCode, 255) << result.output;
}

// PETSc prints while it starts when an option asks for it; such a run starts PETSc before
// the setup, so the version text still comes first, then the banner and the setup's error.
TEST_F(Program, APetscOptionThatPrintsAtTheStartStillPrintsBeforeTheBanner) {
  const std::string error = "Error: if no settingsfile is defined, the setting 'resultsfile' must be given";
  for (const bool fake : {false, true}) {
    const ChildResult result = Run(fake ? kFakeHvcore : kHvcore, {"-version"});
    const Lines lines = result.Lines();
    ASSERT_GE(lines.size(), 3u) << result.output;
    EXPECT_EQ(lines.front().rfind("Petsc Release Version", 0), 0u) << result.output;
    const Lines tail = fake ? Lines{kBanner, "fake engine: destroyed before PETSc finished", error} : Lines{kBanner, error};
    EXPECT_EQ(Lines(lines.end() - static_cast<std::ptrdiff_t>(tail.size()), lines.end()), tail) << result.output;
    EXPECT_EQ(result.exitCode, 255);
  }
}

TEST_F(Program, AResultsFileInAMissingFolderEndsBeforeTheRunStarts) {
  const std::filesystem::path results = folder / "missing" / "r.h5";
  const ChildResult result =
      Run(kHvcore, {"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + results.string()});
  EXPECT_EQ(result.Lines(), (Lines{kBanner, "Error: problem creating h5 file '" + results.string() + "'"}));
  EXPECT_EQ(result.exitCode, 255);
}

// The single-point examples: the generic one-dimensional cells (quasi-neutral and detailed) and
// the contact unit cell of the simplified syntax, whose lines all reach the settings list
// through the translation.
TEST_F(Program, TheSinglePointExamplesMeshAndRunToTheRefusedProcedureAndDescribeTheRun) {
  for (const char* example : {"cell-1D.txt", "cell-1D-detailed.txt", "front-rear-unit-cell.txt"}) {
    const std::filesystem::path settingsFile = kExamples / example;
    const std::filesystem::path results = folder / (settingsFile.stem().string() + "_results.h5");
    const ChildResult result = Run(kHvcore, Joined({"settingsfile=" + settingsFile.string(),
                                                    "resultsfile=" + results.string()}, kStopAfterMeshing));
    const Lines lines = result.Lines();
    ASSERT_EQ(lines.size(), 4u) << example << ": " << result.output;
    EXPECT_EQ(lines[0], kBanner) << example;
    EXPECT_TRUE(std::regex_match(lines[1], kStarted)) << example << ": " << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], kMeshSize)) << example << ": " << lines[2];
    EXPECT_EQ(lines[3], kStoppedAfterMeshing) << example;
    EXPECT_EQ(result.exitCode, 255) << example;

    ResultsFileReader read(results);
    ASSERT_TRUE(read.opened) << example;
    EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 0, 0})) << example;
    // Every statement of the example but the overridden solution type is used; the
    // command-line lines follow them.
    Lines used;
    for (const std::string& line : Statements(settingsFile))
      if (line.rfind("Solver.SolutionType", 0) != 0) used.push_back(line);
    EXPECT_EQ(read.Texts("/settings"),
              Joined(used, {"settingsfile = " + settingsFile.string() + ";", "resultsfile = " + results.string() + ";",
                            "Solver.SolutionType = 'Tc light JV';", "Solver.Tc.DeltaT = 0 K;"}))
        << example;
  }
}

// A light single point at 0.6 V on both one-dimensional examples, quasi-neutral and detailed:
// the headline, the terminal scalars with their units and groups, and a delivered current
// below the generation current.
TEST_F(Program, ALightSinglePointOfTheExamplesWritesItsTerminalResults) {
  for (const char* example : {"cell-1D.txt", "cell-1D-detailed.txt"}) {
    std::ifstream in(kExamples / example);
    std::string cell(std::istreambuf_iterator<char>(in), {});
    cell = std::regex_replace(cell, std::regex("Solver.SolutionType = 'light JV-curve';"),
                              "Solver.SolutionType = 'single JV-point';\nSolver.SingleJVPoint.Type = 'Vintern';\n"
                              "Solver.SingleJVPoint.Vintern = 0.6 V;\nSolver.Illumination.Enable = 1;");
    WriteText(folder / example, cell);
    const ChildResult result = Run(kHvcore, {std::string("settingsfile=") + example, "resultsfile=point.h5"});
    ASSERT_EQ(result.exitCode, 0) << example << ": " << result.output;
    const Lines lines = result.Lines();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Vterm = 0.6 V") != lines.end()) << result.output;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return std::regex_match(l, kFinished); }))
        << result.output;

    ResultsFileReader read(folder / "point.h5");
    ASSERT_TRUE(read.opened) << example;
    const std::vector<double> Jterm = read.Values("/Scalars/Jterm"), Jgen = read.Values("/Scalars/Jgen");
    ASSERT_EQ(Jterm.size(), 1u) << example;
    ASSERT_EQ(Jgen.size(), 1u) << example;
    EXPECT_EQ(read.Text("/Scalars/Jterm", "Unit"), "mA/cm2");
    EXPECT_EQ(read.Text("/Scalars/Jterm", "Group"), "Main");
    EXPECT_EQ(read.Values("/Scalars/Vterm"), std::vector<double>{0.6}) << example;
    EXPECT_GT(Jgen[0], 35.0) << example;
    EXPECT_LT(Jgen[0], 46.0) << example;  // AM1.5g above the silicon gap
    EXPECT_LT(Jterm[0], 0.0) << example << ": the cell delivers current at 0.6 V";
    EXPECT_LT(-Jterm[0], Jgen[0]) << example;
    EXPECT_EQ(read.Values("/Scalars/MeshSize").size(), 1u);
  }
}

TEST_F(Program, WithoutAResultsfileTheResultsLieBesideTheSettingsFile) {
  WriteText(folder / "cells" / "my cell.txt", ExampleCellText());
  const ChildResult result = Run(kHvcore, {"settingsfile=cells/my cell.txt"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ResultsFileReader read(folder / "cells" / "my cell_results.h5");
  ASSERT_TRUE(read.opened) << result.output;
  const Lines settings = read.Texts("/settings");
  ASSERT_FALSE(settings.empty());
  EXPECT_EQ(settings.back(), "settingsfile = cells/my cell.txt;");
}

TEST_F(Program, SettingsListHoldsOnlyTheLinesThatSettingsUsed) {
  WriteText(folder / "cell.txt", ExampleCellText() +
                                     "FingerPitch = 3 um;\n"
                                     "Domain.Wz = 150 um;\n"
                                     "resultsfile = 'elsewhere.h5';\n");
  const ChildResult result = Run(
      kHvcore, {"settingsfile=cell.txt", "VersionFromWebServer=x", "Domain.Wz=200 um", "resultsfile='quoted.h5'"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.h5")) << "a settings file cannot aim the write elsewhere";
  EXPECT_FALSE(std::filesystem::exists(folder / "cell_results.h5"));
  ResultsFileReader read(folder / "quoted.h5");
  ASSERT_TRUE(read.opened) << "the quotes of a command-line resultsfile are removed";

  Lines expected;
  for (const std::string& line : Statements(kExamples / "cell-1D.txt"))
    if (line.rfind("Domain.Wz", 0) != 0) expected.push_back(line);
  expected.insert(expected.end(), {"settingsfile = cell.txt;", "Domain.Wz = 200 um;", "resultsfile = 'quoted.h5';"});
  EXPECT_EQ(read.Texts("/settings"), expected);
}

TEST_F(Program, WarningsOfReadingTheSettingsArePrintedOnceBeforeTheStart) {
  WriteText(folder / "cell.txt", ExampleCellText() + "Domain.Wz = 1200 um;\n");
  const ChildResult result = Run(kHvcore, Joined({"settingsfile=cell.txt"}, kStopAfterMeshing));
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 5u) << result.output;
  EXPECT_EQ(lines[0], kBanner);
  EXPECT_EQ(lines[1].rfind("Warning: value of 'Domain.Wz' out of bounds", 0), 0u) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], kStarted)) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], kMeshSize)) << lines[3];
  EXPECT_EQ(lines[4], kStoppedAfterMeshing);
  EXPECT_EQ(result.exitCode, 255);
}

TEST_F(Program, ASpectrumFileIsCopiedIntoTheResultsFile) {
  WriteText(folder / "data" / "spectrum.csv", "nm mWcm-2nm-1\n300, 0.05\n600, 0.15\n900, 0.10\n1200, 0.05\n");
  std::string cell = ExampleCellText();
  cell = std::regex_replace(cell, std::regex("Spectrum.Type = 'AM1.5g';"),
                            "Spectrum.Type = 'file';\nOptical.FrontIllumination.Spectrum.File = 'data/spectrum.csv';");
  WriteText(folder / "cell.txt", cell);
  const ChildResult result = Run(kHvcore, Joined({"settingsfile=cell.txt"}, kStopAfterMeshing));
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[3], kStoppedAfterMeshing);

  ResultsFileReader read(folder / "cell_results.h5");
  EXPECT_EQ(read.Values("/inputfiles/dataspectrum.csv/X"), (std::vector<double>{300, 600, 900, 1200}));
  EXPECT_EQ(read.Values("/inputfiles/dataspectrum.csv/Y"), (std::vector<double>{0.05, 0.15, 0.10, 0.05}));
  EXPECT_EQ(read.Text("/inputfiles/dataspectrum.csv/X", "unit"), "nm");
  EXPECT_EQ(read.Text("/inputfiles/dataspectrum.csv/Y", "unit"), "mWcm-2nm-1");
}

TEST_F(Program, APointOfTheFakeEngineWritesItsResultsAndFinishes) {
  const ChildResult result = Run(kFakeHvcore, {"settingsfile=" + (kExamples / "cell-1D.txt").string(),
                                               "resultsfile=" + (folder / "r.h5").string()});
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 5u) << result.output;
  EXPECT_EQ(lines[0], kBanner);
  EXPECT_TRUE(std::regex_match(lines[1], kStarted)) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], kFinished)) << lines[2];
  EXPECT_EQ(lines[3], "Warning: fake engine: the mesh is coarse") << "a run's warnings follow its finish line";
  EXPECT_EQ(lines[4], "fake engine: destroyed before PETSc finished");
  EXPECT_EQ(result.exitCode, 0);

  ResultsFileReader read(folder / "r.h5");
  EXPECT_EQ(read.Shape("/Scalars/Voc"), (Shape{1, 1}));
  EXPECT_EQ(read.Values("/Scalars/Voc"), std::vector<double>{0.7123});
  EXPECT_EQ(read.Text("/Scalars/Voc", "Unit"), "V");
  EXPECT_EQ(read.Text("/Scalars/Voc", "Group"), "Main");
  EXPECT_EQ(read.Text("/Scalars/Voc", "Description"), "open-circuit voltage");
  EXPECT_GE(read.Int("/Scalars/Voc", "Index"), 0);
  EXPECT_NE(read.Int("/Scalars/Voc", "Index"), read.Int("/Scalars/Jsc", "Index"));
  EXPECT_FALSE(read.HasAttribute("/Scalars", "Group"));
  EXPECT_EQ(read.Values("/Curves/JV/Jterm"), (std::vector<double>{-41.25, -40.0, 1.0}));
  EXPECT_EQ(read.Int("/", "isCurves"), 1);
  EXPECT_EQ(read.Shape("/Maps/Jgen"), (Shape{4, 5}));
  EXPECT_EQ(read.Int("/Maps/Jgen", "Index"), 0);
  EXPECT_EQ(read.Values("/Curves/Jgen(X,Y=0)"), (std::vector<double>{40, 41, 42, 43, 44}));
  EXPECT_EQ(read.Int("/Spatial/n", "Index"), 2) << "a depth profile takes the counter after the map advanced it";
  EXPECT_EQ(read.Int("/", "isMaps"), 1);

  const ChildResult dump = Run(HV_H5DUMP, {"r.h5"});
  EXPECT_EQ(dump.exitCode, 0);
  EXPECT_NE(dump.output.find("DATASET \"Voc\""), std::string::npos);
  EXPECT_NE(dump.output.find("DATASET \"Jterm\""), std::string::npos);
}

// A line whose key names no setting is reported once, before the run starts, with the declared
// key it most likely meant; the run, its exit code and the settings it records are those of the
// file without that line. A mistyped required setting still ends the run on the missing setting,
// now with the line that was meant beside it.
TEST_F(Program, ALineThatNamesNoSettingIsReportedBeforeTheRunStarts) {
  const std::string cell = ExampleCellText();
  std::string withoutWz = cell;
  withoutWz.replace(withoutWz.find("Domain.Wz ="), 9, "Domain.Wzz");
  const std::string ignored = "' is not a setting; the line is ignored";
  const struct {
    std::string text;  // the settings file
    Lines commandLine;
    Lines warnings;     // printed before the run starts, or with the error of a failed setup
    std::string error;  // the last line of a run that fails
  } cases[] = {
      {cell + "Thermal.TT = 350 K;\n", {}, {"Warning: 'Thermal.TT" + ignored + "; did you mean 'Thermal.T'?"}, ""},
      {cell + "thermal.t = 400;\n", {}, {"Warning: 'thermal.t" + ignored + "; did you mean 'Thermal.T'?"}, ""},
      {cell + "Optical.FrontIlumination.Enable = 1;\n",
       {},
       {"Warning: 'Optical.FrontIlumination.Enable" + ignored + "; did you mean 'Optical.FrontIllumination.Enable'?"},
       ""},
      {cell + "Fooeature(1).Name = 'x';\n", {}, {"Warning: 'Fooeature(1).Name" + ignored}, ""},
      {cell + "Domain.Wx = 100 um;\n", {}, {}, ""},  // declared, inactive in 1-D
      {cell, {}, {}, ""},
      {cell, {"Thermal.TT=350 K"}, {"Warning: 'Thermal.TT" + ignored + "; did you mean 'Thermal.T'?"}, ""},
      {withoutWz,
       {},
       {"Warning: 'Domain.Wzz" + ignored + "; did you mean 'Domain.Wz'?"},
       "Error: missing setting for required parameter 'Domain.Wz'"},
  };
  const Lines recorded = [&] {
    WriteText(folder / "cell.txt", cell);
    EXPECT_EQ(Run(kFakeHvcore, {"settingsfile=cell.txt", "resultsfile=r.h5"}).exitCode, 0);
    return ResultsFileReader(folder / "r.h5").Texts("/settings");
  }();
  for (const auto& c : cases) {
    WriteText(folder / "typo.txt", c.text);
    const ChildResult result = Run(kFakeHvcore, Joined({"settingsfile=typo.txt", "resultsfile=typo.h5"}, c.commandLine));
    const Lines lines = result.Lines();
    if (!c.error.empty()) {
      // A failed setup prints its warnings with its error, at the end.
      EXPECT_EQ(lines, Joined(Joined({kBanner, "fake engine: destroyed without PETSc started"}, c.warnings), {c.error}));
      EXPECT_EQ(result.exitCode, 255) << result.output;
      continue;
    }
    ASSERT_GE(lines.size(), c.warnings.size() + 3) << result.output;
    EXPECT_EQ(lines[0], kBanner);
    EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 1 + static_cast<std::ptrdiff_t>(c.warnings.size())), c.warnings)
        << result.output;
    EXPECT_TRUE(std::regex_match(lines[1 + c.warnings.size()], kStarted)) << result.output;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("is not a setting") != std::string::npos; }),
              static_cast<std::ptrdiff_t>(c.warnings.size()))
        << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    if (c.commandLine.empty()) {
      EXPECT_EQ(ResultsFileReader(folder / "typo.h5").Texts("/settings"),
                Joined(Lines(recorded.begin(), recorded.end() - 2), {"settingsfile = typo.txt;", "resultsfile = typo.h5;"}))
          << "only the used lines are recorded";
    }
  }
}

TEST_F(Program, AFailingPointPrintsItsWarningsTwiceAndItsErrorLast) {
  const ChildResult result = Run(kFakeHvcore,
                                 {"settingsfile=" + (kExamples / "cell-1D.txt").string(),
                                  "resultsfile=" + (folder / "r.h5").string()},
                                 {"HV_FAKE_ENGINE=fail"});
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 6u) << result.output;
  EXPECT_EQ(lines[0], kBanner);
  EXPECT_TRUE(std::regex_match(lines[1], kStarted)) << lines[1];
  EXPECT_EQ(lines[2], "Warning: fake engine: the mesh is coarse");
  EXPECT_EQ(lines[3], "fake engine: destroyed before PETSc finished");
  EXPECT_EQ(lines[4], "Warning: fake engine: the mesh is coarse");
  EXPECT_EQ(lines[5], "Error: fake engine: the solver did not converge");
  EXPECT_EQ(result.exitCode, 255);

  ResultsFileReader read(folder / "r.h5");
  EXPECT_FALSE(read.Has("/Scalars"));
  EXPECT_EQ(read.Int("/", "isSweep"), 0) << "what setup wrote stays readable";
  const ChildResult dump = Run(HV_H5DUMP, {"r.h5"});
  EXPECT_EQ(dump.exitCode, 0);
}

TEST_F(Program, TheSweepExampleRunsEveryPointAndWritesOneVocPerThickness) {
  const ChildResult result = Run(kHvcore, {"settingsfile=" + (kExamples / "sweep-cell-1D-thickness.txt").string(),
                                           "resultsfile=" + (folder / "sweep.h5").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 12u) << result.output;
  EXPECT_TRUE(std::regex_match(lines[1], kStarted)) << lines[1];
  for (int k = 1; k <= 3; ++k) {
    const size_t first = static_cast<size_t>(3 * k - 1);
    EXPECT_EQ(lines[first], "started simulation of sweep point " + std::to_string(k) + " of 3 ...");
    EXPECT_EQ(lines[first + 1].rfind("Voc = ", 0), 0u) << lines[first + 1];
    EXPECT_TRUE(std::regex_match(lines[first + 2], std::regex("finished sweep point " + std::to_string(k) +
                                                              " of 3 at TIMESTAMP[0-9]+")))
        << lines[first + 2];
  }
  EXPECT_TRUE(std::regex_match(lines.back(), kFinished)) << lines.back();

  // The 180 um point is the cell of cell-1D-mpp.txt at open circuit, run alone.
  const std::filesystem::path alone = folder / "alone.txt";
  {
    std::ifstream in(kExamples / "cell-1D-mpp.txt");
    std::ofstream out(alone);
    for (std::string line; std::getline(in, line);)
      out << (line.rfind("Solver.SingleJVPoint.Type", 0) == 0 ? "Solver.SingleJVPoint.Type = 'OC';" : line) << "\n";
  }
  ASSERT_EQ(Run(kHvcore, {"settingsfile=" + alone.string(), "resultsfile=" + (folder / "alone.h5").string()}).exitCode,
            0);
  const double aloneVoc = ResultsFileReader(folder / "alone.h5").Values("/Scalars/Voc").at(0);

  ResultsFileReader read(folder / "sweep.h5");
  EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 1, 0}));
  EXPECT_EQ(read.Int("/Sweep", "NGroups"), 1);
  EXPECT_EQ(read.Int("/Sweep", "NGroupA"), 1);
  EXPECT_EQ(read.Int("/Sweep", "NSweepA"), 3);
  EXPECT_FALSE(read.HasAttribute("/Sweep", "NGroupB"));
  EXPECT_FALSE(read.HasAttribute("/Sweep", "NSweepB"));
  const std::string values = "/Sweep/GroupA(1)/Values";
  EXPECT_EQ(read.Values(values), (std::vector<double>{120, 150, 180}));
  EXPECT_EQ(read.Text(values, "Unit"), "um");
  EXPECT_EQ(read.Text(values, "Type"), "double");
  EXPECT_EQ(read.Text(values, "Parameter"), "Domain.Wz");
  EXPECT_FALSE(read.Has("/Optim"));

  EXPECT_EQ(read.Shape("/Scalars/Voc"), (std::vector<hsize_t>{1, 3}));
  EXPECT_EQ(read.Values("/Sweep/hasResults"), (std::vector<double>{1, 1, 1}));
  const std::vector<double> voc = read.Values("/Scalars/Voc");
  ASSERT_EQ(voc.size(), 3u);
  const double golden[] = {0.637550, 0.637738, 0.637896};  // V, as the example's header gives them
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(voc[k], golden[k], 5e-5) << k;
  EXPECT_NEAR(voc[2], aloneVoc, 1e-9) << "every point starts from its own settings";
}

// The exit code is what the front ends judge a run by: a sweep with some failed points
// succeeded, one of which no point could be simulated did not.
TEST_F(Program, ASweepFailsOnlyWhenNoneOfItsPointsCouldBeSimulated) {
  const struct {
    const char* mode;
    int exitCode;
    const char* lastLine;
    std::vector<double> hasResults;
  } cases[] = {
      {"fail-second", 0, "all finished at TIMESTAMP[0-9]+", {1, 0, 1}},
      {"fail", 255, "Error: none of the sweep points could be simulated", {}},
  };
  for (const auto& row : cases) {
    const ChildResult result = Run(kFakeHvcore,
                                   {"settingsfile=" + (kExamples / "sweep-cell-1D-thickness.txt").string(),
                                    "resultsfile=" + (folder / "sweep.h5").string()},
                                   {std::string("HV_FAKE_ENGINE=") + row.mode});
    EXPECT_EQ(result.exitCode, row.exitCode) << row.mode << ": " << result.output;
    const Lines lines = result.Lines();
    ASSERT_GE(lines.size(), 2u) << row.mode;
    const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                   [](const std::string& line) { return line.rfind("fake engine:", 0) != 0; });
    ASSERT_NE(last, lines.rend()) << row.mode;
    EXPECT_TRUE(std::regex_match(*last, std::regex(row.lastLine))) << row.mode << ": " << *last;
    ResultsFileReader read(folder / "sweep.h5");
    EXPECT_EQ(read.Values("/Sweep/hasResults"), row.hasResults) << row.mode;
  }
}

TEST_F(Program, AMinimumGoalInASweepIsRefusedOnceTheGoalIsWritten) {
  const ChildResult result = Run(
      kHvcore, {"settingsfile=" + (kExamples / "sweep-cell-1D-thickness.txt").string(),
                "resultsfile=" + (folder / "optim.h5").string(), "Optim.Enable = 1", "Optim.Goal(1).Type = 'min'",
                "Optim.Goal(1).ResultName = 'Voc'", "Optim.Variable(1).Parameter = 'Bulk.BackgroundDoping.NA'",
                "Optim.Variable(1).Guess = 1e16 cm-3", "Optim.Variable(1).LowerBound = 1e15 cm-3",
                "Optim.Variable(1).UpperBound = 1e17 cm-3"});
  EXPECT_EQ(result.Lines(),
            (Lines{kBanner, "Error: a 'min' or 'max' goal type can not be combined with a sweep"}));
  EXPECT_EQ(result.exitCode, 255);
  ResultsFileReader read(folder / "optim.h5");
  EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 1, 1}));
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "Type"), "min");
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "ResultName"), "Voc");
}

namespace {

// The four spectral-response curves of a results file, each of count values.
struct SpectralResponse {
  std::vector<double> wavelength, eqe, iqe, ce;
};

void ReadSpectralResponse(ResultsFileReader& read, size_t count, SpectralResponse& out) {
  out = {read.Values("/Curves/QEwavelength"), read.Values("/Curves/EQE"), read.Values("/Curves/IQE"),
         read.Values("/Curves/CE")};
  for (const std::vector<double>* curve : {&out.wavelength, &out.eqe, &out.iqe, &out.ce})
    ASSERT_EQ(curve->size(), count);
}

}  // namespace

// The spectral-response example through hvcore: the curves reach the file with their units,
// and front-absorbed light is collected whole (EQE = Text = 0.95 below 400 nm).
TEST_F(Program, TheQECurveExampleWritesItsSpectralResponse) {
  const std::filesystem::path settingsFile = kExamples / "cell-1D-QE.txt";
  const ChildResult result = Run(kHvcore, {"settingsfile=" + settingsFile.string(), "resultsfile=qe.h5"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ResultsFileReader read(folder / "qe.h5");
  ASSERT_TRUE(read.opened);
  SpectralResponse qe;
  ASSERT_NO_FATAL_FAILURE(ReadSpectralResponse(read, 39, qe));
  const std::vector<double>&wavelength = qe.wavelength, &eqe = qe.eqe, &iqe = qe.iqe, &ce = qe.ce;
  EXPECT_EQ(read.Text("/Curves/QEwavelength", "Unit"), "nm");
  EXPECT_EQ(read.Text("/Curves/EQE", "Group"), "spectral response");
  for (size_t k = 0; k < eqe.size(); ++k) {
    EXPECT_LE(ce[k], 1.0001) << wavelength[k];
    EXPECT_NEAR(iqe[k], eqe[k] / 0.95, 1e-12) << wavelength[k];
    if (wavelength[k] <= 400.0) EXPECT_NEAR(eqe[k], 0.95, 1e-4) << wavelength[k];
  }
}

// The skin's spectral response through hvcore: the curves of the whole grid reach the file;
// what enters below 350 nm is absorbed in the skin, so there EQE = 0.95 CE, and the
// surface recombines most of it, far more than of the light absorbed through the whole skin
// at 900 nm.
TEST_F(Program, TheSkinQEExampleWritesTheSkinsSpectralResponse) {
  const ChildResult result =
      Run(kHvcore, {"settingsfile=" + (kExamples / "skin-QE.txt").string(), "resultsfile=skin-qe.h5"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ResultsFileReader read(folder / "skin-qe.h5");
  ASSERT_TRUE(read.opened);
  SpectralResponse qe;
  ASSERT_NO_FATAL_FAILURE(ReadSpectralResponse(read, 39, qe));
  const std::vector<double>&wavelength = qe.wavelength, &eqe = qe.eqe, &iqe = qe.iqe, &ce = qe.ce;
  EXPECT_EQ(read.Text("/Curves/CE", "Group"), "spectral response");
  for (size_t k = 0; k < eqe.size(); ++k) {
    EXPECT_LE(ce[k], 1.0) << wavelength[k];
    EXPECT_LE(iqe[k], ce[k] + 1e-6) << wavelength[k];
    EXPECT_NEAR(iqe[k], eqe[k] / 0.95, 1e-12) << wavelength[k];
    if (wavelength[k] < 350.0) {
      EXPECT_NEAR(eqe[k], 0.95 * ce[k], 1e-6) << wavelength[k];
    }
  }
  ASSERT_EQ(wavelength[2], 300.0);
  ASSERT_EQ(wavelength[26], 900.0);
  EXPECT_LT(ce[2], 0.5 * ce[26]);
  // The skin solver meets its zero net current to its search tolerance of 1e-10 A/cm2.
  const std::vector<double> Jskin = read.Values("/Scalars/Jskin");
  ASSERT_EQ(Jskin.size(), 1u);
  EXPECT_NEAR(Jskin[0], 0.0, 1e-6);
  EXPECT_EQ(read.Text("/Scalars/Jskin", "Unit"), "mA/cm2");
}

// Thermal voltage of the examples' 298.15 K, V.
constexpr double kVt298 = 0.0256926;

// The dark-curve example through hvcore: along the diode law below the series-resistance
// knee, and ending on the first point above 100 mA/cm2.
TEST_F(Program, TheDarkCurveExampleFollowsTheDiodeLaw) {
  const ChildResult result =
      Run(kHvcore, {"settingsfile=" + (kExamples / "cell-1D-dark-JV.txt").string(), "resultsfile=dark.h5"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ResultsFileReader read(folder / "dark.h5");
  const std::vector<double> V = read.Values("/Curves/Vterm"), J = read.Values("/Curves/Jterm");
  ASSERT_EQ(V.size(), 6u);
  ASSERT_EQ(J.size(), 6u);
  EXPECT_EQ(read.Text("/Curves/Jterm", "Unit"), "mA/cm2");
  for (size_t k = 2; k < V.size() && J[k] < 1.0; ++k) {
    const double n = (V[k] - V[k - 1]) / (kVt298 * std::log(J[k] / J[k - 1]));
    EXPECT_NEAR(n, 1.0, 0.05) << V[k];
  }
  EXPECT_GE(J.back(), 100.0);
  EXPECT_LT(J[J.size() - 2], 100.0);
}

// The suns-Voc example through hvcore: Voc along the diode law over five decades of light,
// and a pseudo fill factor that of an ideal diode at its open-circuit voltage, by Green's
// empirical FF0 = (voc - ln(voc + 0.72)) / (voc + 1), voc = Voc / Vt (Green 1981).
TEST_F(Program, TheSunsVocExampleFollowsTheDiodeLaw) {
  const ChildResult result =
      Run(kHvcore, {"settingsfile=" + (kExamples / "cell-1D-suns-Voc.txt").string(), "resultsfile=sv.h5"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ResultsFileReader read(folder / "sv.h5");
  const std::vector<double> suns = read.Values("/Curves/suns"), Voc = read.Values("/Curves/Voc"),
                            taueff = read.Values("/Curves/taueff");
  ASSERT_EQ(suns.size(), 18u);
  ASSERT_EQ(Voc.size(), 18u);
  ASSERT_EQ(taueff.size(), 18u);
  double pVoc = 0.0;
  for (size_t k = 1; k < suns.size(); ++k) {
    ASSERT_GT(suns[k], suns[k - 1]);
    const double n = (Voc[k] - Voc[k - 1]) / (kVt298 * std::log(suns[k] / suns[k - 1]));
    EXPECT_NEAR(n, 1.0, 0.05) << suns[k];
    EXPECT_GT(taueff[k], 0.0);
    if (suns[k - 1] <= 1.0 && suns[k] > 1.0)
      pVoc = Voc[k - 1] + (Voc[k] - Voc[k - 1]) * std::log(1.0 / suns[k - 1]) / std::log(suns[k] / suns[k - 1]);
  }
  ASSERT_GT(pVoc, 0.6);
  const double voc = pVoc / kVt298;
  const std::vector<double> pFF = read.Values("/Scalars/pFF");
  ASSERT_EQ(pFF.size(), 1u);
  EXPECT_NEAR(pFF[0], 100.0 * (voc - std::log(voc + 0.72)) / (voc + 1.0), 0.5);
}

// The photoconductance-decay example against its closed forms: the average excess carrier
// density falls as exp(-t/10 us) and the effective lifetime is the bulk lifetime.
TEST_F(Program, TheLifetimeDecayExampleFollowsItsBulkLifetime) {
  const ChildResult result = Run(kHvcore, {"settingsfile=" + (kExamples / "lifetime-decay-1D.txt").string(),
                                           "resultsfile=" + (folder / "decay.h5").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ResultsFileReader read(folder / "decay.h5");
  ASSERT_TRUE(read.opened);
  EXPECT_EQ(read.Int("/", "isTransient"), 1);
  const std::vector<double> t = read.Values("/Curves/time");
  const std::vector<double> dn = read.Values("/Curves/deltanAvg");
  const std::vector<double> taueff = read.Values("/Curves/taueff");
  EXPECT_TRUE(read.Has("/Curves/QFPsplit_avg"));
  EXPECT_FALSE(read.Has("/Curves/Vterm"));
  EXPECT_EQ(read.Values("/Curves/generationScale").size(), t.size());
  ASSERT_GT(t.size(), 10u);
  ASSERT_EQ(dn.size(), t.size());
  ASSERT_EQ(taueff.size(), t.size());
  EXPECT_DOUBLE_EQ(t.back(), 30e-6);
  for (size_t k = 0; k < t.size(); ++k) {
    const double expected = dn[0] * std::exp(-t[k] / 10e-6);
    EXPECT_NEAR(dn[k], expected, 0.02 * expected) << "t = " << t[k];
    if (t[k] > 1e-6) {
      EXPECT_NEAR(taueff[k], 0.0100, 0.02 * 0.0100) << "t = " << t[k];
    }
  }
  // Without snapshot times the snapshots are the start and the end time: their profiles
  // under their names, the per-point scalars as time series over both.
  EXPECT_EQ(read.Int("/", "isSnapshot"), 1);
  EXPECT_EQ(read.Texts("/SnapshotNames"), (Lines{"t=0", "t=3e-5s"}));
  for (const char* snapshot : {"t=0", "t=3e-5s"})
    EXPECT_TRUE(read.Has(std::string("/Spatial/") + snapshot + "/electron density")) << snapshot;
  EXPECT_EQ(read.Int("/Scalars", "isTransient"), 1);
  EXPECT_EQ(read.Values("/Scalars/time"), (std::vector<double>{0.0, t.back()}));
  EXPECT_EQ(read.Values("/Scalars/Vterm").size(), 2u);
}

// The fit example: its "measured" light JV curve is this program's curve at an emitter J0 of
// 500e-15 A/cm2 and an external 0.5 Ohm cm2, the values its settings give; started from
// 300e-15 A/cm2 and 0.2 Ohm cm2 the fit finds them again, and the file holds the optimum.
TEST_F(Program, TheFitExampleRecoversTheJ0AndSeriesResistanceItsCurveWasMadeWith) {
  const double J0 = 500e-15, Rseries = 0.5;  // A/cm2, Ohm cm2: the settings of the example
  const std::filesystem::path example = kExamples / "fit-cell-1D-J0-Rseries.txt";
  std::vector<double> dataV, dataJ;
  {
    std::ifstream in(kExamples / "fit-cell-1D-J0-Rseries-light-JV.csv");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "V mA/cm2");
    while (std::getline(in, line)) {
      const size_t comma = line.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      dataV.push_back(std::stod(line.substr(0, comma)));
      dataJ.push_back(std::stod(line.substr(comma + 1)));
    }
  }
  ASSERT_GT(dataV.size(), 10u);

  // The data are the curve of a run at the stated values (written with 10 digits; compared to
  // 1e-7, far below the change a 1 % different J0 or Rseries makes).
  const ChildResult made = Run(kHvcore, {"settingsfile=" + example.string(), "resultsfile=made.h5", "Optim.Enable = 0"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  {
    ResultsFileReader read(folder / "made.h5");
    const std::vector<double> V = read.Values("/Curves/Vterm"), J = read.Values("/Curves/Jterm");
    ASSERT_EQ(V.size(), dataV.size());
    ASSERT_EQ(J.size(), dataJ.size());
    for (size_t k = 0; k < V.size(); ++k) {
      EXPECT_NEAR(V[k], dataV[k], 1e-7 * std::abs(V[k]) + 1e-9) << k;
      EXPECT_NEAR(J[k], dataJ[k], 1e-7 * std::abs(J[k]) + 1e-7) << k;
    }
  }

  const ChildResult fit = Run(kHvcore, {"settingsfile=" + example.string(), "resultsfile=fit.h5"});
  ASSERT_EQ(fit.exitCode, 0) << fit.output;
  ResultsFileReader read(folder / "fit.h5");
  const std::string J0Name = "/Scalars/Optim/SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0";
  const std::string RsName = "/Scalars/Optim/ExternalCircuit.Rseries";
  ASSERT_EQ(read.Values(J0Name).size(), 1u) << fit.output;
  ASSERT_EQ(read.Values(RsName).size(), 1u) << fit.output;
  EXPECT_NEAR(read.Values(J0Name)[0], J0, 0.01 * J0);
  EXPECT_NEAR(read.Values(RsName)[0], Rseries, 0.01 * Rseries);
  EXPECT_EQ(read.Text(J0Name, "Unit"), "A/cm2");
  EXPECT_EQ(read.Text(RsName, "Unit"), "Ohmcm2");
  EXPECT_GT(read.Values("/Scalars/Optim/R2").at(0), 0.999);
  // The curve written is the one at the optimum: the data's own, point by point.
  const std::vector<double> V = read.Values("/Curves/Vterm"), J = read.Values("/Curves/Jterm");
  ASSERT_EQ(V.size(), dataV.size());
  for (size_t k = 0; k < V.size(); ++k) {
    EXPECT_NEAR(V[k], dataV[k], 1e-4) << k;
    EXPECT_NEAR(J[k], dataJ[k], 1e-3 * std::abs(dataJ[k]) + 1e-3) << k;
  }
  EXPECT_EQ(read.Values("/Curves/Optim/XFit(1)"), V) << "the fitted curve is the one written";
  EXPECT_EQ(read.Values("/Curves/Optim/XGoal(1)"), dataV) << "the goal keeps the point beyond the fitted range";
}

// A quasi-neutral cell has no time integration: the run ends before any solve.
TEST_F(Program, ATransientOfAQuasiNeutralCellEndsWithTheBulkModelsError) {
  std::string cell = std::regex_replace(
      ExampleCellText(), std::regex("Solver.SolutionType = 'light JV-curve';"),
      "Solver.SolutionType = 'transient';\nSolver.Illumination.Enable = 1;\nSolver.Transient.StartType = 'OC';\n"
      "Solver.Transient.JVType = 'OC';\nSolver.Transient.GenerationScale.Type = 'const';\n"
      "Solver.Transient.GenerationScale.Const = 1;\nSolver.Transient.TimeSpan = 1e-6 s;");
  WriteText(folder / "qn.txt", cell);
  const ChildResult result = Run(kHvcore, {"settingsfile=qn.txt", "resultsfile=qn.h5"});
  EXPECT_EQ(result.exitCode, 255) << result.output;
  const Lines lines = result.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Error: the qn-bulk solver currently does not support transient simulations");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("electrical solver") != std::string::npos; }),
            0);
}

namespace {

// How each example ends: its exit code and its last printed line.
struct ExampleEnd {
  const char* file;
  int exitCode;
  std::regex lastLine;
};

// Every settings file in examples/ runs through hvcore and ends as its header says; a new
// example without an entry here fails the test.
TEST_F(Program, EveryExampleRunsAndEndsAsItsHeaderSays) {
  const ExampleEnd ends[] = {
      {"cell-1D.txt", 0, kFinished},
      {"cell-1D-detailed.txt", 0, kFinished},
      {"front-rear-unit-cell.txt", 0, kFinished},
      {"cell-1D-QE.txt", 0, kFinished},
      // The dark curve's last point lies at 3.7 A/cm2, in high injection, where no two-diode
      // model follows it.
      {"cell-1D-dark-JV.txt", 0, std::regex("Warning: two-diode model fit of JV curve failed")},
      {"cell-1D-suns-Voc.txt", 0, kFinished},
      {"sweep-cell-1D-thickness.txt", 0, kFinished},
      {"rat-planar-wafer.txt", 0, kFinished},
      {"cell-1D-mpp.txt", 0, kFinished},
      {"lifetime-decay-1D.txt", 0, kFinished},
      {"fit-cell-1D-J0-Rseries.txt", 0, kFinished},
      {"skin-QE.txt", 0, kFinished},
      {"cell-1D-Tc.txt", 0, kFinished},
      {"cell-1D-Rs-curve.txt", 0, kFinished},
      {"cell-1D-Rs-MPP.txt", 0, kFinished},
      {"cell-1D-EL.txt", 0, kFinished},
      {"wafer-PL.txt", 0, kFinished},
      {"skin-emitter-point.txt", 0, kFinished},
      {"resistive-slab.txt", 0, kFinished},
  };
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples))
    if (entry.path().extension() == ".txt") listed.push_back(entry.path().filename().string());
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> known;
  for (const ExampleEnd& end : ends) known.push_back(end.file);
  std::sort(known.begin(), known.end());
  EXPECT_EQ(listed, known);

  for (const ExampleEnd& end : ends) {
    const ChildResult result = Run(kHvcore, {"settingsfile=" + (kExamples / end.file).string(),
                                             "resultsfile=" + (folder / "example.h5").string()});
    const Lines lines = result.Lines();
    ASSERT_FALSE(lines.empty()) << end.file;
    EXPECT_EQ(lines.front(), kBanner) << end.file;
    EXPECT_TRUE(std::regex_match(lines.back(), end.lastLine)) << end.file << ": " << result.output;
    EXPECT_EQ(result.exitCode, end.exitCode) << end.file << ": " << result.output;
    ResultsFileReader read(folder / "example.h5");
    EXPECT_TRUE(read.opened) << end.file << ": what was written stays readable";
  }
}

// The golden figures an example's header gives on a line "% Golden: name = value unit; ...".
struct GoldenFigure {
  std::string name;
  double value = 0.0;
  std::string unit;
};

std::vector<GoldenFigure> GoldenFigures(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<GoldenFigure> figures;
  const std::regex figure(R"(\s*([A-Za-z][A-Za-z0-9_]*) = ([-0-9.e+]+) (\S+)\s*)");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("% Golden: ", 0) != 0) continue;
    std::stringstream list(line.substr(10));
    for (std::string item; std::getline(list, item, ';');) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(item, m, figure)) << file << ": '" << item << "'";
      if (!m.empty()) figures.push_back({m[1].str(), std::stod(m[2].str()), m[3].str()});
    }
  }
  return figures;
}

// Regression of the engine's figures: each example with golden figures reproduces them within
// 2e-4 relative, with their units; a light JV curve's figures also obey eta = Voc Jsc FF.
TEST_F(Program, EveryExampleReproducesItsGoldenFigures) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    if (entry.path().extension() != ".txt") continue;
    const std::vector<GoldenFigure> figures = GoldenFigures(entry.path());
    if (figures.empty()) continue;
    const std::string name = entry.path().filename().string();
    const std::filesystem::path resultsFile = folder / (entry.path().stem().string() + ".h5");
    const ChildResult result =
        Run(kHvcore, {"settingsfile=" + entry.path().string(), "resultsfile=" + resultsFile.string()});
    ASSERT_EQ(result.exitCode, 0) << name << ": " << result.output;
    ResultsFileReader read(resultsFile);
    ASSERT_TRUE(read.opened) << name;
    for (const GoldenFigure& figure : figures) {
      const std::string path = "/Scalars/" + figure.name;
      ASSERT_TRUE(read.Has(path)) << name << ": " << figure.name;
      const std::vector<double> value = read.Values(path);
      ASSERT_EQ(value.size(), 1u) << name << ": " << figure.name;
      EXPECT_NEAR(value[0], figure.value, 2e-4 * std::fabs(figure.value)) << name << ": " << figure.name;
      EXPECT_EQ(read.Text(path, "Unit"), figure.unit) << name << ": " << figure.name;
    }
    if (read.Has("/Scalars/FF") && read.Has("/Scalars/Voc")) {
      const double Voc = read.Values("/Scalars/Voc")[0], Jsc = read.Values("/Scalars/Jsc")[0],
                   FF = read.Values("/Scalars/FF")[0], eta = read.Values("/Scalars/eta")[0];
      EXPECT_NEAR(eta, Voc * Jsc * FF / 100.0, 1e-6 * eta) << name << ": eta in % under 100 mW/cm2";
      EXPECT_LT(Jsc, read.Values("/Scalars/Jgen")[0]) << name;
    }
    ++checked;
  }
  EXPECT_GE(checked, 5) << "the light-curve, maximum-power and suns-Voc examples carry golden figures";
}

// The optics-only example: the mesh size, the generation current as the headline, and the
// mesh size recorded; no power losses and no resistance without an electrical solution.
TEST_F(Program, TheRATExampleWritesItsMeshSizeAndGenerationCurrent) {
  const ChildResult result = Run(kHvcore, {"settingsfile=" + (kExamples / "rat-planar-wafer.txt").string(),
                                           "resultsfile=" + (folder / "rat.h5").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 5u) << result.output;
  std::smatch mesh;
  ASSERT_TRUE(std::regex_match(lines[2], mesh, std::regex("mesh size = ([1-9][0-9]*) elements"))) << lines[2];
  std::smatch headline;
  ASSERT_TRUE(std::regex_match(lines[3], headline, std::regex("Jgen = ([0-9.e+-]+) mA/cm2"))) << lines[3];

  ResultsFileReader read(folder / "rat.h5");
  ASSERT_TRUE(read.opened);
  EXPECT_EQ(read.Values("/Scalars/MeshSize"), std::vector<double>{std::stod(mesh[1].str())});
  const std::vector<double> Jgen = read.Values("/Scalars/Jgen");
  ASSERT_EQ(Jgen.size(), 1u);
  EXPECT_NEAR(Jgen[0], std::stod(headline[1].str()), 1e-3 * Jgen[0]) << "the headline shows 4 digits";
  EXPECT_EQ(read.Text("/Scalars/Jgen", "Unit"), "mA/cm2");
  EXPECT_FALSE(read.Has("/PLA"));
  EXPECT_FALSE(read.Has("/Scalars/Resistance"));
  // The generated current is what the bulk absorbs.
  const std::vector<double> absorbed = read.Values("/CLA/AbbBulk");
  ASSERT_EQ(absorbed.size(), 1u);
  EXPECT_NEAR(Jgen[0], absorbed[0], 1e-9 * absorbed[0]);

  // Every photon is reflected, absorbed or transmitted; at 400 nm the wafer absorbs all the
  // light the front lets in.
  const std::vector<double> wavelength = read.Values("/Curves/wavelength"), R = read.Values("/Curves/R"),
                            A = read.Values("/Curves/A"), T = read.Values("/Curves/T");
  ASSERT_GT(wavelength.size(), 100u);
  ASSERT_EQ(R.size(), wavelength.size());
  ASSERT_EQ(A.size(), wavelength.size());
  ASSERT_EQ(T.size(), wavelength.size());
  size_t at400 = wavelength.size();
  for (size_t i = 0; i < wavelength.size(); ++i) {
    EXPECT_NEAR(R[i] + A[i] + T[i], 1.0, 1e-6) << wavelength[i];
    if (std::abs(wavelength[i] - 400.0) < 1e-6) at400 = i;
  }
  ASSERT_LT(at400, wavelength.size()) << "no 400 nm on the grid";
  EXPECT_NEAR(A[at400], 0.95, 1e-3);
  EXPECT_NEAR(R[at400], 0.05, 1e-3);
}

}  // namespace

// The maximum-power example: the searched point's scalars, the terminal power of the point
// equal to Pmpp, golden values of a run of this build (since the skins' J0 refer to the bulk's
// ni_eff; with the plain ni they gave 22.18 mW/cm2 at 0.5615 V) and the headline of the
// "Main" scalars in the order of their indices.
TEST_F(Program, TheMaximumPowerPointExampleWritesItsResultsAndItsHeadlineInIndexOrder) {
  const ChildResult result =
      Run(kHvcore, {"settingsfile=" + (kExamples / "cell-1D-mpp.txt").string(), "resultsfile=mpp.h5"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ResultsFileReader read(folder / "mpp.h5");
  ASSERT_TRUE(read.opened);
  for (const char* name : {"Vmpp", "Jmpp", "Pmpp", "eta", "Impp", "Pwmpp", "Vterm", "Jterm", "Iterm", "MeshSize"})
    EXPECT_EQ(read.Values(std::string("/Scalars/") + name).size(), 1u) << name;
  const double Pmpp = read.Values("/Scalars/Pmpp").at(0);
  EXPECT_NEAR(read.Values("/PLA/terminal power").at(0), Pmpp, 1e-12 * Pmpp);
  EXPECT_NEAR(read.Values("/Scalars/eta").at(0), Pmpp, 1e-9 * Pmpp) << "AM1.5g brings 100 mW/cm2";
  EXPECT_NEAR(Pmpp, 21.9160, 1e-3 * 21.9160);
  EXPECT_NEAR(read.Values("/Scalars/Vmpp").at(0), 0.55655, 1e-3);
  EXPECT_EQ(read.Values("/Scalars/Vterm"), read.Values("/Scalars/Vmpp"));

  // The headline follows the last line of the search.
  std::vector<std::pair<int32_t, std::string>> main;
  for (const char* name : {"eta", "Vmpp", "Jmpp", "Pmpp", "Impp", "Pwmpp", "Vterm", "Jterm", "Iterm", "Jgen", "RsLoss",
                           "MeshSize"}) {
    const std::string path = std::string("/Scalars/") + name;
    if (read.Has(path) && read.Text(path, "Group") == "Main") main.emplace_back(read.Int(path, "Index"), name);
  }
  std::sort(main.begin(), main.end());
  const Lines lines = result.Lines();
  const auto last = std::find(lines.rbegin(), lines.rend(), "MPP finding finished");
  ASSERT_NE(last, lines.rend()) << result.output;
  Lines headline;
  for (auto line = last.base(); line != lines.end() && !std::regex_match(*line, kFinished); ++line)
    headline.push_back(line->substr(0, line->find(" = ")));
  Lines expected;
  for (const auto& entry : main) expected.push_back(entry.second);
  EXPECT_EQ(headline, expected) << result.output;
}

namespace {

// The scalars of one run of hvcore on an example, with extra settings lines.
class ExampleRun {
 public:
  ExampleRun(const std::filesystem::path& folder, const std::string& example, const Lines& lines = {},
             const std::string& tag = "run")
      : file_(folder / (std::filesystem::path(example).stem().string() + "-" + tag + ".h5")) {
    Lines arguments = {"settingsfile=" + (kExamples / example).string(), "resultsfile=" + file_.string()};
    arguments.insert(arguments.end(), lines.begin(), lines.end());
    result_ = RunChild(kHvcore, arguments, folder);
    ok = result_.started && !result_.timedOut && result_.exitCode == 0;
    EXPECT_TRUE(ok) << example << ": " << result_.output;
  }
  double Scalar(const std::string& name) {
    ResultsFileReader read(file_);
    const std::vector<double> values = read.Values("/Scalars/" + name);
    EXPECT_EQ(values.size(), 1u) << file_ << ": " << name;
    return values.empty() ? std::nan("") : values[0];
  }
  std::vector<double> Values(const std::string& path) { return ResultsFileReader(file_).Values(path); }
  bool ok = false;

 private:
  std::filesystem::path file_;
  ChildResult result_;
};

constexpr double kBoltzmannVolt = 1.380649e-23 / 1.602176634e-19;  // k/q, V/K

// Couderc 2014 densities of states of silicon, the material models' default: Nc Nv in cm-6.
double CoudercNcNv(double T) {
  const double mc = 1.094 + T * (-1.312e-5 + T * (6.753e-7 - 4.609e-10 * T));
  const double mv = 0.3426 + T * (3.376e-3 + T * (-4.689e-6 + 2.525e-9 * T));
  return 4.83e15 * 4.83e15 * mc * mv * T * T * T;
}

}  // namespace

// The temperature-coefficient example: TcVoc is the slope of Voc of two light curves run at
// 297.15 K and 299.15 K, and its size is the textbook one of a J0 that scales with ni_eff^2,
// dVoc/dT = -(Eg0/q - Voc + gamma kT/q) / T + Vt dln(Jsc)/dT, with the gamma and Eg0 the
// material models imply: ni^2 = Nc Nv exp(-Eg/kT) with Couderc's Nc Nv ~ T^3 mc(T) mv(T),
// gamma = 3.44 at 298.15 K, and Paessler's gap, Eg0 = Eg - T dEg/dT = 1.2025 eV there.
TEST_F(Program, TheTemperatureCoefficientExampleIsTheSlopeOfTwoLightCurves) {
  const double T = 298.15, dT = 1.0;
  ExampleRun tc(folder.path, "cell-1D-Tc.txt");
  ExampleRun below(folder.path, "cell-1D.txt", {"Thermal.T = 297.15 K"}, "below");
  ExampleRun above(folder.path, "cell-1D.txt", {"Thermal.T = 299.15 K"}, "above");
  ASSERT_TRUE(tc.ok && below.ok && above.ok);
  const double Voc = tc.Scalar("Voc"), TcVoc = tc.Scalar("TcVoc"), TcJsc = tc.Scalar("TcJsc");
  const double slope = (above.Scalar("Voc") - below.Scalar("Voc")) / (2.0 * dT);  // V/K
  EXPECT_LT(TcVoc, 0.0);
  EXPECT_NEAR(TcVoc, slope / Voc * 100.0, 0.01 * std::fabs(TcVoc));
  // The gamma and Eg0 of the models, from the formulas they cite, by central differences.
  const double h = 0.5;
  const double gamma = T * (std::log(CoudercNcNv(T + h)) - std::log(CoudercNcNv(T - h))) / (2.0 * h);
  EXPECT_NEAR(gamma, 3.44, 0.01);
  const double Eg0 = 1.2025, Vt = kBoltzmannVolt * T;
  const double estimate = -(Eg0 - Voc + gamma * Vt) / T + Vt * TcJsc / 100.0;
  EXPECT_NEAR(TcVoc * Voc / 100.0, estimate, 0.02 * std::fabs(estimate));
  // The fill factor and efficiency coefficients follow from the same two temperatures.
  EXPECT_NEAR(tc.Scalar("TcEta"), TcVoc + TcJsc + tc.Scalar("TcFF"), 0.005);
}

// The example's coefficients do not take the searches' tolerances: from open-circuit guesses
// of 0.64 V and 0.72 V the searches stop at other points within their tolerances, and the
// coefficients agree within 1e-4 (TcJsc, TcVoc, TcEta; they come within 3e-6, 1e-5 and 3e-5)
// and 3e-4 (TcFF, 1.3e-4). Formed from where the searches stopped, TcJsc moved by 1e-3, TcVoc
// by 1.4e-4 and TcFF by 9.5e-4 between the two. (The margins leave room for the quasi-neutral
// solves' own dependence on their paths, a few 1e-7 V in the open-circuit voltage.)
TEST_F(Program, TheTemperatureCoefficientsDoNotTakeTheSearchesTolerances) {
  ExampleRun low(folder.path, "cell-1D-Tc.txt", {"Solver.Electrical.VocGuess = 0.64 V"}, "low");
  ExampleRun high(folder.path, "cell-1D-Tc.txt", {"Solver.Electrical.VocGuess = 0.72 V"}, "high");
  ASSERT_TRUE(low.ok && high.ok);
  const std::pair<const char*, double> coefficients[] = {
      {"TcJsc", 1e-4}, {"TcVoc", 1e-4}, {"TcEta", 1e-4}, {"TcFF", 3e-4}};
  for (const auto& [name, tolerance] : coefficients) {
    const double a = low.Scalar(name), b = high.Scalar(name);
    EXPECT_NEAR(a, b, tolerance * std::fabs(b)) << name;
  }
}

// Near short circuit the cell's current is flat, and forward bias lowers it: single points of
// cell-1D under its light, each solved from equilibrium, give at 0, 1 mV and 10 mV currents
// that agree within 1e-8, and at 0.3 V, where the diode draws 1e-4 mA/cm2, a current lower
// than at 0 V. A solve that ended at a residual relative to that far start's left the points
// off by up to 2.5e-5, and 0.3 V above 0 V by 1.6e-5.
TEST_F(Program, SinglePointsNearShortCircuitLieOnTheFlatCurve) {
  std::vector<double> J;
  for (const char* V : {"0", "0.001", "0.01", "0.3"}) {
    ExampleRun point(folder.path, "cell-1D-Tc.txt",
                     {"Solver.SolutionType='single JV-point'", "Solver.SingleJVPoint.Type='Vintern'",
                      std::string("Solver.SingleJVPoint.Vintern=") + V + " V", "Solver.Illumination.Enable=true",
                      "Thermal.T=299.15 K"},
                     std::string("point-") + V);
    ASSERT_TRUE(point.ok) << V;
    J.push_back(-point.Scalar("Jterm"));
  }
  for (size_t k = 1; k < 3; ++k) EXPECT_NEAR(J[k], J[0], 1e-8 * J[0]) << k;
  EXPECT_LT(J[3], J[0] * (1.0 - 1e-6));
}

// The series-resistance examples: cell-1D with a front contact of 0.4 Ohm cm2 standing for the
// lumped resistance of grid and contacts. Every method lies within 10 % of the "RsLoss" of the
// light curve of the same cell (they come within 2 %), the methods within 2 % of each other,
// and each sees the lumped resistance whole: with the front contact back at cell-1D's 1 mOhm
// cm2 the losses drop by the 0.399 Ohm cm2 taken away within 1e-3 and every method by it
// within 2 % (the double-light method at the MPP read 7 % less while it took the voltage of
// the shifted current's search as it stopped, within 1e-4 of Jgen, 2 % of the shift). The
// bare cell's distributed base resistance keeps the methods below its RsLoss and above the
// 2 mOhm cm2 of its contacts.
TEST_F(Program, TheSeriesResistanceExamplesSeeTheirLumpedResistanceWhole) {
  struct Case {
    const char* example;
    std::vector<const char*> methods;
  };
  const Case cases[] = {{"cell-1D-Rs-curve.txt", {"RsDLM"}},
                        {"cell-1D-Rs-MPP.txt", {"RsDLM", "RsSunsVocLightJV", "RsLightJVDarkJV"}}};
  const Lines bare = {"ContactFeature(1).OhmicResistivity = 1 mOhmcm2"};
  const double removed = 0.399;  // Ohm cm2
  ExampleRun light(folder.path, "cell-1D.txt", {"ContactFeature(1).OhmicResistivity = 0.4 Ohmcm2"}, "lumped");
  ExampleRun bareLight(folder.path, "cell-1D.txt");
  ASSERT_TRUE(light.ok && bareLight.ok);
  const double RsLossLight = light.Scalar("RsLoss"), RsLossBare = bareLight.Scalar("RsLoss");
  for (const Case& c : cases) {
    ExampleRun example(folder.path, c.example);
    ExampleRun plain(folder.path, c.example, bare, "bare");
    ASSERT_TRUE(example.ok && plain.ok) << c.example;
    const double RsLoss = example.Scalar("RsLoss");
    EXPECT_NEAR(RsLoss, RsLossLight, 1e-3 * RsLossLight) << c.example;
    EXPECT_NEAR(plain.Scalar("RsLoss"), RsLossBare, 1e-3 * RsLossBare) << c.example;
    EXPECT_NEAR(RsLoss - plain.Scalar("RsLoss"), removed, 1e-3 * removed) << c.example;
    const double first = example.Scalar(c.methods.front());
    for (const char* method : c.methods) {
      const double with = example.Scalar(method), without = plain.Scalar(method);
      EXPECT_NEAR(with, RsLoss, 0.1 * RsLoss) << c.example << ": " << method;
      EXPECT_NEAR(with, first, 0.02 * first) << c.example << ": " << method;
      EXPECT_NEAR(with - without, removed, 0.02 * removed) << c.example << ": " << method;
      EXPECT_GT(without, 2e-3) << c.example << ": " << method;
      EXPECT_LT(without, RsLossBare) << c.example << ": " << method;
    }
  }
}

// The methods divide voltage steps of microvolts (Rs times the current step) by current steps
// set through Jsc: their figures may not follow the open-circuit guess, which sets the path of
// every search. With Jsc predicted from points above short circuit, the voltages read between
// a search's points and solves ending at 3e-9, 0.60 V against the default guess moved all
// three methods of the example by 2e-3 and the bare cell's double-light figure by 4e-3.
TEST_F(Program, TheSeriesResistanceMethodsDoNotFollowTheOpenCircuitGuess) {
  struct Case {
    const char* tag;
    Lines lines;
    double tolerance;  // relative
  };
  const Case cases[] = {{"lumped", {}, 2e-4}, {"bare", {"ContactFeature(1).OhmicResistivity = 1 mOhmcm2"}, 1.5e-3}};
  for (const Case& c : cases) {
    Lines guessed = c.lines;
    guessed.push_back("Solver.Electrical.VocGuess = 0.6 V");
    ExampleRun standard(folder.path, "cell-1D-Rs-MPP.txt", c.lines, std::string(c.tag) + "-standard");
    ExampleRun low(folder.path, "cell-1D-Rs-MPP.txt", guessed, std::string(c.tag) + "-low");
    ASSERT_TRUE(standard.ok && low.ok) << c.tag;
    EXPECT_NEAR(low.Scalar("Jsc"), standard.Scalar("Jsc"), 1e-7 * standard.Scalar("Jsc")) << c.tag;
    for (const char* method : {"RsDLM", "RsSunsVocLightJV", "RsLightJVDarkJV"}) {
      const double reference = standard.Scalar(method);
      EXPECT_NEAR(low.Scalar(method), reference, c.tolerance * reference) << c.tag << ": " << method;
    }
  }
}

// The detailed model books the transport along the quasi-Fermi levels and no resistive loss:
// without an external circuit its Rs solutions have no figure from losses, as its light curve
// has none, where 0 Ohm cm2 would say that the 1 Ohm cm base has no resistance. The difference
// methods see the base, within rho W = 0.018 Ohm cm2 of its 180 um.
TEST_F(Program, TheDetailedCellsSeriesResistanceHasNoFigureFromLosses) {
  ExampleRun run(folder.path, "cell-1D-detailed.txt", {"Solver.SolutionType = 'Rs-MPP'"}, "rs");
  ASSERT_TRUE(run.ok);
  EXPECT_TRUE(run.Values("/Scalars/RsLoss").empty());
  for (const char* method : {"RsSunsVocLightJV", "RsLightJVDarkJV"}) {
    EXPECT_GT(run.Scalar(method), 0.0) << method;
    EXPECT_LT(run.Scalar(method), 0.018) << method;
  }
  EXPECT_TRUE(std::isfinite(run.Scalar("RsDLM")));
}

// The series resistance of a distributed base, on cell-1D at 1 Ohm cm with the bulk's
// recombination off, 1 mOhm cm2 at each contact (Rc = 2 mOhm cm2 together) and generation
// profiles of its own. The methods read how the terminal voltage moves with the current at
// equal recombination: the drop of the hole quasi-Fermi level over the base, rho times the
// integral of the hole current, seen by recombination at the emitter. Light absorbed at the
// front sends the whole current through the base (rho W); uniform generation sends the holes
// from depth z over W - z only, the current added grows linearly to the rear (rho W / 2).
// Recombination at the rear contact sees almost none of it (within 5 % of rho W; 1.6 % here):
// its split is set where the holes' quasi-Fermi level is the contact's, and the electrons
// that feed it cross the base against the holes' field, which raises their density towards
// the front by the same drop. "RsLoss"
// is the drift loss, the current times the electrostatic drop of the base, over J^2: rho W
// wherever only holes carry the current; under uniform generation the electrons' diffusion
// drags a hole diffusion current that the field must hold back, so RsLoss reads more than
// the hole drop, ((1 - b) (1/2 - r)/(1 - r) + b) rho W with b = Dp/Dn and r = 1 - Jmpp/Jgen,
// between that drop and rho W (0.67 rho W here).
TEST_F(Program, TheSeriesResistanceOfADistributedBaseFollowsItsClosedForms) {
  const double rho = 1.0, Rc = 0.002;  // Ohm cm, Ohm cm2
  const Lines common = {"Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                        "Bulk.BackgroundDoping.DopingType = 'p-type'",
                        "Bulk.BackgroundDoping.Resistivity = 1 Ohmcm",
                        "Bulk.Electrical.Recombination.Type = 'off'",
                        "ContactFeature(1).OhmicResistivity = 1 mOhmcm2",
                        "Optical.GenerationModelType = 'defined-generation'"};
  const Lines front = {"Optical.DefinedGeneration.Type = 'profile'", "Optical.DefinedGeneration.Profile.Type = 'XY'",
                       "Optical.DefinedGeneration.Profile.X = [0 0.5 1000] um",
                       "Optical.DefinedGeneration.Profile.Y = [0 2.5e17 2.5e17]",
                       "Optical.DefinedGeneration.Profile.Cumulative = 1"};
  const Lines uniform = {"Optical.DefinedGeneration.Type = 'uniform-Jgen'",
                         "Optical.DefinedGeneration.UniformJgen = 40 mA/cm2"};
  const Lines emitter = {"SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0 = 0 A/cm2",
                         "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2"};
  const Lines rear = {"SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 0 A/cm2",
                      "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2",
                      "SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0 = 50e-15 A/cm2",
                      "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2"};
  enum class Loss { whole, dragged };
  struct Case {
    const char* tag;
    Lines generation, recombination;
    double W;          // cm
    double methods;    // share of rho W the methods read
    double tolerance;  // of the methods, Ohm cm2
    Loss loss;
    Lines more = {};
  };
  // The double-light step is about 4 uV on the thin base: the low open-circuit guess, another
  // path of the searches, read it 4 % high while the voltages came from between the points of
  // a search.
  const Case cases[] = {
      {"front-emitter", front, emitter, 180e-4, 1.0, 0.02 * (rho * 180e-4 + Rc), Loss::whole},
      {"front-emitter-low-guess", front, emitter, 180e-4, 1.0, 0.02 * (rho * 180e-4 + Rc), Loss::whole,
       {"Solver.Electrical.VocGuess = 0.6 V"}},
      {"front-emitter-thick", front, emitter, 360e-4, 1.0, 0.02 * (rho * 360e-4 + Rc), Loss::whole},
      {"uniform-emitter", uniform, emitter, 360e-4, 0.5, 0.03 * (rho * 180e-4 + Rc), Loss::dragged},
      {"front-rear", front, rear, 180e-4, 0.0, 0.05 * rho * 180e-4, Loss::whole},
  };
  for (const Case& c : cases) {
    Lines lines = common;
    for (const Lines* more : {&c.generation, &c.recombination, &c.more})
      lines.insert(lines.end(), more->begin(), more->end());
    char width[40];
    std::snprintf(width, sizeof width, "Domain.Wz = %g um", c.W * 1e4);
    lines.push_back(width);
    ExampleRun run(folder.path, "cell-1D-Rs-MPP.txt", lines, c.tag);
    ASSERT_TRUE(run.ok) << c.tag;
    const double base = rho * c.W, expected = c.methods * base + Rc;
    for (const char* method : {"RsDLM", "RsSunsVocLightJV", "RsLightJVDarkJV"})
      EXPECT_NEAR(run.Scalar(method), expected, c.tolerance) << c.tag << ": " << method;
    const double RsLoss = run.Scalar("RsLoss");
    if (c.loss == Loss::whole) {
      EXPECT_NEAR(RsLoss, base + Rc, 0.02 * (base + Rc)) << c.tag;
    } else {
      const double r = 1.0 - run.Scalar("Jmpp") / run.Scalar("Jsc");  // Jsc = Jgen without bulk recombination
      EXPECT_GT(RsLoss, (0.5 - r) / (1.0 - r) * base + Rc + 0.1 * base) << c.tag;
      EXPECT_LT(RsLoss, base + Rc - 0.1 * base) << c.tag;
    }
  }
}

// The photoluminescence example: the implied Voc of the non-contacted wafer is the split of
// its carrier densities, Vt ln((n0 + dn)(p0 + dn) / ni_eff^2) in mid-wafer with ni_eff^2 =
// Nc Nv exp(-(Ec - Ev)/kT) of the band edges there, within 0.1 mV, and the split is even.
TEST_F(Program, ThePhotoluminescenceExampleIsTheSplitOfItsCarrierDensities) {
  ExampleRun pl(folder.path, "wafer-PL.txt");
  ASSERT_TRUE(pl.ok);
  const double iVoc = pl.Scalar("iVoc");
  const std::vector<double> n = pl.Values("/Spatial/electron density"), p = pl.Values("/Spatial/hole density"),
                            Ec = pl.Values("/Spatial/conduction band edge"),
                            Ev = pl.Values("/Spatial/valence band edge"),
                            phiN = pl.Values("/Spatial/electron quasi-Fermi potential"),
                            phiP = pl.Values("/Spatial/hole quasi-Fermi potential");
  ASSERT_GT(n.size(), 10u);
  ASSERT_EQ(p.size(), n.size());
  ASSERT_EQ(Ec.size(), n.size());
  ASSERT_EQ(Ev.size(), n.size());
  const size_t mid = n.size() / 2;
  const double T = 298.15, Vt = kBoltzmannVolt * T;
  const double ni2 = CoudercNcNv(T) * std::exp(-(Ec[mid] - Ev[mid]) / Vt);
  EXPECT_GT(p[mid] - n[mid], 1e16) << "p-type, about 1.5e16 cm-3 of boron";
  EXPECT_NEAR(iVoc, Vt * std::log(n[mid] * p[mid] / ni2), 1e-4);
  for (size_t k = 0; k < n.size(); ++k) EXPECT_NEAR(phiN[k] - phiP[k], iVoc, 5e-4) << k;
}

// The electroluminescence example: the dark cell at the light curve's Voc carries that open
// circuit's recombination current Jsc, less what its series resistance takes:
// Jterm = Jsc exp(-Jterm RsLoss / Vt) within 1 %.
TEST_F(Program, TheElectroluminescenceExampleCarriesTheRecombinationCurrentOfOpenCircuit) {
  ExampleRun light(folder.path, "cell-1D.txt");
  ExampleRun el(folder.path, "cell-1D-EL.txt");
  ASSERT_TRUE(light.ok && el.ok);
  EXPECT_NEAR(el.Scalar("Vterm"), light.Scalar("Voc"), 1e-5);
  const double J = el.Scalar("Jterm"), Jsc = light.Scalar("Jsc");  // mA/cm2
  const double Vt = kBoltzmannVolt * 298.15;
  EXPECT_GT(J, 0.0) << "a forward current into the dark cell";
  EXPECT_NEAR(J, Jsc * std::exp(-J * 1e-3 * el.Scalar("RsLoss") / Vt), 0.01 * J);
  EXPECT_LT(J, Jsc);
}

// The skin single-point example: the emitter alone gives the J0 and sheet resistance of the
// same emitter presolved inside the detailed cell with a quasi-neutral bulk, within 2 %.
TEST_F(Program, TheSkinPointExampleIsTheEmitterPresolvedInsideTheDetailedCell) {
  ExampleRun skin(folder.path, "skin-emitter-point.txt");
  ExampleRun cell(folder.path, "cell-1D-detailed.txt",
                  {"Solver.Electrical.BulkModelType = 'quasi-neutral'",
                   "SkinFeature(1).Detailed.Multiscale.ModelType = 'single point'",
                   "SkinFeature(2).Detailed.Multiscale.ModelType = 'single point'",
                   "ContactFeature(1).OhmicResistivity = 1 mOhmcm2", "ContactFeature(2).OhmicResistivity = 1 mOhmcm2"});
  ASSERT_TRUE(skin.ok && cell.ok);
  const double J0 = skin.Scalar("J0skin"), Rsheet = skin.Scalar("Rsheet");
  EXPECT_NEAR(J0, cell.Scalar("emitter: J0skin"), 0.02 * J0);
  EXPECT_NEAR(Rsheet, cell.Scalar("emitter: Rsheet"), 0.02 * Rsheet);
  EXPECT_NEAR(skin.Scalar("Jskin"), 0.0, 1e-6);
}

// The resistive slab: R = (rho W + both contact resistivities) / A within 1e-6 relative, on
// the example and on a table of slabs, and its losses give the same resistance.
TEST_F(Program, TheResistiveSlabExampleIsRhoWPlusItsContacts) {
  struct Slab {
    double rho, W, front, rear;  // Ohm cm, um, mOhm cm2, mOhm cm2
  };
  const Slab slabs[] = {{2.0, 180.0, 1.0, 3.0}, {0.5, 300.0, 10.0, 0.1}, {10.0, 50.0, 100.0, 200.0}};
  int index = 0;
  for (const Slab& s : slabs) {
    const Lines lines = {"Bulk.BackgroundDoping.Resistivity = " + std::to_string(s.rho) + " Ohmcm",
                         "Domain.Wz = " + std::to_string(s.W) + " um",
                         "ContactFeature(1).OhmicResistivity = " + std::to_string(s.front) + " mOhmcm2",
                         "ContactFeature(2).OhmicResistivity = " + std::to_string(s.rear) + " mOhmcm2"};
    ExampleRun slab(folder.path, "resistive-slab.txt", index == 0 ? Lines{} : lines, std::to_string(index));
    ++index;
    ASSERT_TRUE(slab.ok) << s.rho;
    const double expected = s.rho * s.W * 1e-4 + (s.front + s.rear) * 1e-3;  // Ohm over 1 cm2
    const double R = slab.Scalar("Resistance");
    EXPECT_NEAR(R, expected, 1e-6 * expected) << s.rho << " " << s.W;
    EXPECT_NEAR(slab.Scalar("RsLoss"), R, 1e-6 * R) << s.rho << " " << s.W;
  }
}

namespace {

// An exported optics file with front Text-Z data only: a constant Text, a Z of `zScale` times
// Green's Lambertian limit over alpha, and the absorber slab of a 180 um cell.
std::string ImportedOptics(double text, double zScale) {
  using nlohmann::json;
  const std::vector<double> wl = {300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
  std::vector<double> alpha, Z;
  for (double a = 0.05; a < 1e5; a *= 2) {
    const double x = a * 0.018;
    alpha.push_back(a);
    Z.push_back(zScale * (4.0 + std::log(3.5 * 3.5 + (1.0 - 3.5 * 3.5) * std::exp(-4.0 * x)) / x));
  }
  const json slab = {{"locationName", "Central absorber in solar cell"}, {"shortName", "Slab 3"}, {"slabID", "3"},
                     {"Jtotal", 40.0}, {"Atotal", std::vector<double>(10, 0.8)}, {"JnonFCA", 40.0},
                     {"AnonFCA", std::vector<double>(10, 0.8)}};
  const json front = {{"isMetalEnabled", false}, {"Jgen", 0.040}, {"scalingFactor", 1.0}, {"usedAM15G", true},
                      {"usedAM0", false}, {"zenith", 0.0}, {"azimuth", 0.0}, {"isIsotropic", false}, {"wl", wl},
                      {"Texternal", std::vector<double>(10, text)}, {"textureAngle", 54.74}, {"alpha", alpha},
                      {"Zcell", Z}, {"AllRATData", json::array({slab})}};
  const json data = {{"isZDataEnabled_Front", true}, {"isZDataEnabled_Rear", false},
                     {"isGenerationProfilesEnabled", false}, {"temperature", 298.15}, {"Wcell", 0.018},
                     {"front", front}, {"rear", nullptr}};
  return json{{"filetype", "SunSolve"}, {"version", 2.5}, {"data", json::array({data})}}.dump();
}

}  // namespace

// A sweep over two imported optics files gives each point the figures of a run with that
// file alone, in either order, within 1e-12 relative: no point keeps the optics of another.
TEST_F(Program, ASweepOverImportedOpticsGivesEachPointTheFiguresOfItsFile) {
  WriteText(folder / "a.json", ImportedOptics(0.9, 1.0));
  WriteText(folder / "b.json", ImportedOptics(0.8, 0.6));
  std::string cell = std::regex_replace(ExampleCellText(), std::regex("Optical.GenerationModelType = 'Text-Z';"),
                                        "Optical.GenerationModelType = 'SunSolve';\nOptical.SunSolve.File = 'a.json';\n"
                                        "Optical.SunSolve.InputType = 'Text-Z';");
  cell = std::regex_replace(cell, std::regex("Optical.TextZ[^\n]*\n"), "");
  cell = std::regex_replace(cell, std::regex("Solver.SolutionType = 'light JV-curve';"),
                            "Solver.SolutionType = 'single JV-point';\nSolver.SingleJVPoint.Type = 'MPP';");
  WriteText(folder / "imported.txt", cell);
  const char* const names[] = {"Jgen", "Pmpp", "Vmpp"};
  std::map<std::string, std::vector<double>> alone;
  for (const char* file : {"a.json", "b.json"}) {
    const std::string results = std::string(file) + ".h5";
    const ChildResult run = Run(kHvcore, {"settingsfile=imported.txt", "resultsfile=" + results,
                                          std::string("Optical.SunSolve.File = '") + file + "'"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ResultsFileReader read(folder / results);
    for (const char* name : names) alone[file].push_back(read.Values(std::string("/Scalars/") + name).at(0));
  }
  EXPECT_GT(alone["a.json"][0], 1.1 * alone["b.json"][0]) << "the two files give clearly different optics";
  for (const std::vector<std::string>& order : {std::vector<std::string>{"a.json", "b.json"},
                                                std::vector<std::string>{"b.json", "a.json"}}) {
    const ChildResult sweep =
        Run(kHvcore, {"settingsfile=imported.txt", "resultsfile=sweep.h5", "Sweep.Enable = 1", "Sweep.NGroups = 1",
                      "Sweep.GroupA(1).Parameter = 'Optical.SunSolve.File'",
                      "Sweep.GroupA(1).Values = ['" + order[0] + "' '" + order[1] + "']"});
    ASSERT_EQ(sweep.exitCode, 0) << sweep.output;
    ResultsFileReader read(folder / "sweep.h5");
    for (size_t k = 0; k < std::size(names); ++k) {
      const std::vector<double> points = read.Values(std::string("/Scalars/") + names[k]);
      ASSERT_EQ(points.size(), 2u) << names[k];
      for (size_t p = 0; p < 2; ++p) {
        const double expected = alone[order[p]][k];
        EXPECT_NEAR(points[p], expected, 1e-12 * std::fabs(expected)) << names[k] << " at " << order[p];
      }
    }
  }
}
