// Start-up of whole processes, wall time, median of ten runs each, in a Release build:
//   a process that only starts and finishes PETSc    under 0.055 s
//   hvcore --help (answers before PETSc starts)       under 0.02 s
//   hvcore without arguments                          under 0.04 s
//   hvcore on examples/cell-1D.txt, the whole run     under 0.1 s (start-up, settings, optics,
//                                                     dark and light JV curves, results file)
//   hvcore on the n+/p/p+ cell of                     under 0.1 s (start-up, settings, optics,
//   tests/support/DetailedCellLines.h, the whole run  its light JV curve in drift-diffusion,
//                                                     results file)
//   hvcore refusing an input file that is /dev/zero   under 1 s (it once read without end)
//   hvcore refusing a 300 MiB (sparse) input file     under 1 s
// Each run is a child process, since PETSc starts once per process. The first two never load
// the engine library, so they map neither PETSc nor MPI.
// In this process, after the settings of examples/cell-1D.txt were read and evaluated as a run
// does, judging the keys of its lines against the catalogue, CPU time:
//   every line names a setting                        under 1 ms
//   one more line names none (the nearest key sought) under 1 ms
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/DetailedCellLines.h"
#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"

namespace {

// The programs of this build; HV_BENCH_HVCORE and HV_BENCH_PETSC_START name others (another
// build's, to compare two builds in one series of runs).
std::filesystem::path ProgramOrBuilt(const char* variable, const char* built) {
  const char* given = std::getenv(variable);
  return given != nullptr && given[0] != '\0' ? std::filesystem::path(given) : std::filesystem::path(built);
}

const std::filesystem::path kHvcore = ProgramOrBuilt("HV_BENCH_HVCORE", HV_HVCORE);
const std::filesystem::path kPetscStart = ProgramOrBuilt("HV_BENCH_PETSC_START", HV_PETSC_START);
const std::filesystem::path kExamples = HV_EXAMPLES;

// Times one child run per iteration; a run that fails to start, hangs or ends with another
// exit code stops the benchmark with an error instead of timing a broken run.
void TimeChild(benchmark::State& state, const std::filesystem::path& program, const std::vector<std::string>& arguments,
               int expectedExitCode) {
  TempFolder folder;
  for (auto _ : state) {
    const ChildResult result = RunChild(program, arguments, folder.path, {}, std::chrono::seconds(30));
    if (!result.started || result.timedOut || result.exitCode != expectedExitCode) {
      state.SkipWithError(("'" + program.string() + "' ended with exit code " + std::to_string(result.exitCode) +
                           " instead of " + std::to_string(expectedExitCode))
                              .c_str());
      break;
    }
  }
}

void PetscStartAndFinish(benchmark::State& state) { TimeChild(state, kPetscStart, {}, 0); }

// '--help' prints the usage and exits 0 before the settings and PETSc; what remains is the
// loading of the program and its libraries.
void HvcoreHelp(benchmark::State& state) { TimeChild(state, kHvcore, {"--help"}, 0); }

// Without arguments hvcore prints the banner and the missing-resultsfile error and exits -1;
// it fails in the setup, so it only loads its libraries and never starts PETSc.
void HvcoreWithoutArguments(benchmark::State& state) { TimeChild(state, kHvcore, {}, 255); }

// The example cell from settings to results file; it ends with exit code 0.
void HvcoreCell1DWholeRun(benchmark::State& state) {
  TempFolder results;
  TimeChild(state, kHvcore,
            {"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + (results / "r.h5").string()},
            0);
}

// The n+/p/p+ cell of 180 um with its 1e19 cm-3 boxes, user material and single-pass light,
// solved in full drift-diffusion: its light JV curve from settings to results file, exit code 0.
// Its settings file is written once, at the start of the benchmark.
void HvcoreBoxEmitterCellWholeRun(benchmark::State& state) {
  TempFolder folder;
  const std::filesystem::path settingsFile = folder / "box-emitter-cell.txt";
  {
    std::ofstream out(settingsFile);
    for (const std::string& line : DetailedCellLines()) out << line << ";\n";
    out << "Solver.SolutionType = 'light JV-curve';\n";
  }
  TimeChild(state, kHvcore, {"settingsfile=" + settingsFile.string(), "resultsfile=" + (folder / "r.h5").string()}, 0);
}

// The settings of the example cell read and evaluated with the further command-line lines.
void JudgeSettingKeys(benchmark::State& state, const std::vector<std::string>& more, int32_t expectedWarnings) {
  std::vector<std::string> texts = {"hvcore", "settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=r.h5"};
  texts.insert(texts.end(), more.begin(), more.end());
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());
  hvSettingsClass settings;
  settings.Reset();
  MessageList messages = settings.ReadSettings(static_cast<int>(arguments.size()), arguments.data());
  if (!messages.hasError) messages.Merge(settings.Evaluate());
  if (messages.hasError) {
    state.SkipWithError(messages.errors.front().c_str());
    return;
  }
  for (auto _ : state) {
    const MessageList judged = settings.CheckSettingKeys();
    if (judged.warningCount != expectedWarnings) {
      state.SkipWithError("unexpected number of warnings about keys");
      break;
    }
    benchmark::DoNotOptimize(judged.warningCount);
  }
}

void SettingKeysOfCell1D(benchmark::State& state) { JudgeSettingKeys(state, {}, 0); }

void SettingKeysOfCell1DWithAMistypedKey(benchmark::State& state) {
  JudgeSettingKeys(state, {"Optical.FrontIlumination.Enable=1"}, 1);
}

// The first example cell with its generation profile read from the given file, which hvcore
// refuses in the setup (exit -1) without reading it.
void RefusedProfile(benchmark::State& state, const std::filesystem::path& file) {
  TempFolder results;
  TimeChild(state, kHvcore,
            {"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + (results / "r.h5").string(),
             "Optical.GenerationModelType='defined-generation'", "Optical.DefinedGeneration.Type='profile'",
             "Optical.DefinedGeneration.Profile.Type='file'",
             "Optical.DefinedGeneration.Profile.File='" + file.string() + "'"},
            255);
}

void HvcoreRefusesADeviceAsInputFile(benchmark::State& state) { RefusedProfile(state, "/dev/zero"); }

void HvcoreRefusesALargeInputFile(benchmark::State& state) {
  TempFolder folder;
  const std::filesystem::path large = folder / "large.txt";
  std::ofstream(large).close();
  std::filesystem::resize_file(large, uintmax_t{300} << 20);
  RefusedProfile(state, large);
}

void AsWholeRuns(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(PetscStartAndFinish)->Apply(AsWholeRuns);
BENCHMARK(HvcoreHelp)->Apply(AsWholeRuns);
BENCHMARK(HvcoreWithoutArguments)->Apply(AsWholeRuns);
BENCHMARK(HvcoreCell1DWholeRun)->Apply(AsWholeRuns);
BENCHMARK(HvcoreBoxEmitterCellWholeRun)->Apply(AsWholeRuns);
BENCHMARK(SettingKeysOfCell1D)->Unit(benchmark::kMicrosecond);
BENCHMARK(SettingKeysOfCell1DWithAMistypedKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(HvcoreRefusesADeviceAsInputFile)->Apply(AsWholeRuns);
BENCHMARK(HvcoreRefusesALargeInputFile)->Apply(AsWholeRuns);
