// The whole program entry, driven through the built programs as child processes: hvcore on
// the examples and on settings files written here, and the fake-engine build of hvcore,
// whose points write results or fail. PETSc starts once per process, so these tests never
// run the entry inside the test process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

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
const std::string kJVCurveMissing =
    "Error: solution type 'light JV-curve' is not yet available: its solution procedure is not part of this build";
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
  TempFolder folder;
};

}  // namespace

TEST_F(Program, WithoutArgumentsOnlyTheBannerAndTheResultsfileErrorArePrinted) {
  const ChildResult result = Run(kHvcore, {});
  EXPECT_EQ(result.Lines(),
            (Lines{kBanner, "Error: if no settingsfile is defined, the setting 'resultsfile' must be given"}));
  EXPECT_EQ(result.exitCode, 255);
}

// Front ends and parallel test runs start many cores at once; each one's MPI start must
// succeed on its own (isolated singletons once shared one session folder and raced on it).
TEST_F(Program, ManyCoresStartedAtOnceAllStartTheirMpi) {
  std::vector<std::future<ChildResult>> runs;
  for (int k = 0; k < 32; ++k)
    runs.push_back(std::async(std::launch::async, [this] { return RunChild(kHvcore, {}, folder.path); }));
  int failed = 0;
  for (std::future<ChildResult>& run : runs) {
    const ChildResult result = run.get();
    if (result.exitCode != 255 || result.Lines().size() != 2) ++failed;
  }
  EXPECT_EQ(failed, 0);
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
TEST_F(Program, TheSinglePointExamplesMeshAndRunToTheMissingCurveProcedureAndDescribeTheRun) {
  for (const char* example : {"cell-1D.txt", "cell-1D-detailed.txt", "front-rear-unit-cell.txt"}) {
    const std::filesystem::path settingsFile = kExamples / example;
    const std::filesystem::path results = folder / (settingsFile.stem().string() + "_results.h5");
    const ChildResult result =
        Run(kHvcore, {"settingsfile=" + settingsFile.string(), "resultsfile=" + results.string()});
    const Lines lines = result.Lines();
    ASSERT_EQ(lines.size(), 4u) << example << ": " << result.output;
    EXPECT_EQ(lines[0], kBanner) << example;
    EXPECT_TRUE(std::regex_match(lines[1], kStarted)) << example << ": " << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], kMeshSize)) << example << ": " << lines[2];
    EXPECT_EQ(lines[3], kJVCurveMissing) << example;
    EXPECT_EQ(result.exitCode, 255) << example;

    ResultsFileReader read(results);
    ASSERT_TRUE(read.opened) << example;
    EXPECT_EQ(read.Run(), (RunAttributes{"1.0", "2.5.2", 0, 0})) << example;
    // Every statement of the example is used; the two command-line lines follow them.
    EXPECT_EQ(read.Texts("/settings"),
              Joined(Statements(settingsFile),
                     {"settingsfile = " + settingsFile.string() + ";", "resultsfile = " + results.string() + ";"}))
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
  EXPECT_EQ(result.exitCode, 255);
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
  EXPECT_EQ(result.exitCode, 255);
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
  const ChildResult result = Run(kHvcore, {"settingsfile=cell.txt"});
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 5u) << result.output;
  EXPECT_EQ(lines[0], kBanner);
  EXPECT_EQ(lines[1].rfind("Warning: value of 'Domain.Wz' out of bounds", 0), 0u) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], kStarted)) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], kMeshSize)) << lines[3];
  EXPECT_EQ(lines[4], kJVCurveMissing);
  EXPECT_EQ(result.exitCode, 255);
}

TEST_F(Program, ASpectrumFileIsCopiedIntoTheResultsFile) {
  WriteText(folder / "data" / "spectrum.csv", "nm mWcm-2nm-1\n300, 0.05\n600, 0.15\n900, 0.10\n1200, 0.05\n");
  std::string cell = ExampleCellText();
  cell = std::regex_replace(cell, std::regex("Spectrum.Type = 'AM1.5g';"),
                            "Spectrum.Type = 'file';\nOptical.FrontIllumination.Spectrum.File = 'data/spectrum.csv';");
  WriteText(folder / "cell.txt", cell);
  const ChildResult result = Run(kHvcore, {"settingsfile=cell.txt"});
  const Lines lines = result.Lines();
  ASSERT_EQ(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[3], kJVCurveMissing);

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
  const double golden[] = {0.642658, 0.642827, 0.642964};  // V, a first run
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
      {"cell-1D.txt", 255, std::regex(kJVCurveMissing)},
      {"cell-1D-detailed.txt", 255, std::regex(kJVCurveMissing)},
      {"front-rear-unit-cell.txt", 255, std::regex(kJVCurveMissing)},
      {"sweep-cell-1D-thickness.txt", 0, kFinished},
      {"rat-planar-wafer.txt", 0, kFinished},
      {"cell-1D-mpp.txt", 0, kFinished},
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
}

}  // namespace

// The maximum-power example: the searched point's scalars, the terminal power of the point
// equal to Pmpp, the golden values of its header (a first run of this build) and the headline
// of the "Main" scalars in the order of their indices.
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
  EXPECT_NEAR(Pmpp, 22.1776, 1e-3 * 22.1776);
  EXPECT_NEAR(read.Values("/Scalars/Vmpp").at(0), 0.56148, 1e-3);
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
