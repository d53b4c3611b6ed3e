// Start-up of whole processes, wall time, median of ten runs each, in a Release build:
//   a process that only starts and finishes PETSc    under 0.055 s
//   hvcore without arguments                          under 0.1 s
//   hvcore on examples/cell-1D.txt, the whole run     reported (start-up, settings, optics,
//                                                     dark and light JV curves, results file)
//   hvcore refusing an input file that is /dev/zero   under 1 s (it once read without end)
//   hvcore refusing a 300 MiB (sparse) input file     under 1 s
// Each run is a child process, since PETSc starts once per process.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

const std::filesystem::path kHvcore = HV_HVCORE;
const std::filesystem::path kPetscStart = HV_PETSC_START;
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
BENCHMARK(HvcoreWithoutArguments)->Apply(AsWholeRuns);
BENCHMARK(HvcoreCell1DWholeRun)->Apply(AsWholeRuns);
BENCHMARK(HvcoreRefusesADeviceAsInputFile)->Apply(AsWholeRuns);
BENCHMARK(HvcoreRefusesALargeInputFile)->Apply(AsWholeRuns);
