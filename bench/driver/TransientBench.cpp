// Target (Release build, one core), on examples/cell-1D-detailed.txt (180 um p-type wafer,
// 0.5 um n+ emitter, 1 um p+ rear field, drift-diffusion): an open-circuit decay over 100 us
// after the light goes off within 1 ns, with the default step settings, averages under 10 ms
// per accepted step, the terminal-condition solves included. The counter "steps" reports the
// accepted steps, "ms_per_step" their mean time and "split" the steps solved in parts. It runs in the terminal-search benchmark
// program, which starts PETSc.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "driver/hvCoreClass.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

// The example as an open-circuit decay; the detailed solver starts from 0.6 V, where it
// converges from a cold start.
MessageList ReadDecay(hvSettingsClass& settings) {
  std::ifstream in(std::string(HV_EXAMPLES) + "/cell-1D-detailed.txt");
  const std::string file =
      (std::filesystem::temp_directory_path() / ("transient-bench-" + std::to_string(::getpid()) + ".txt")).string();
  {
    std::ofstream out(file);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Solver.SolutionType", 0) != 0) out << line << "\n";
    out << "Solver.SolutionType = 'transient';\nSolver.Illumination.Enable = 1;\n"
           "Solver.Electrical.VocGuess = 0.6 V;\nSolver.Transient.StartType = 'OC';\n"
           "Solver.Transient.JVType = 'OC';\nSolver.Transient.GenerationScale.Type = 'XY';\n"
           "Solver.Transient.GenerationScale.X = [0 1e-9] s;\nSolver.Transient.GenerationScale.Y = [1 0];\n"
           "Solver.Transient.TimeSpan = 100 us;\n";
  }
  MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file + "'"});
  std::remove(file.c_str());
  return messages;
}

void BM_OpenCircuitDecayPerStep(benchmark::State& state) {
  hvSettingsClass settings;
  MessageList messages = ReadDecay(settings);
  double seconds = 0.0;
  size_t steps = 0;
  int64_t split = 0;
  for (auto _ : state) {
    hvCoreClass engine;
    if (!messages.hasError) messages.Merge(engine.InitFromSettings(settings.genericTree));
    if (messages.hasError) {
      state.SkipWithError(messages.errors.front().c_str());
      return;
    }
    ResultSet results;
    const auto start = std::chrono::steady_clock::now();
    messages.Merge(engine.RunSimulation(results, 0));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (messages.hasError) {
      state.SkipWithError(messages.errors.front().c_str());
      return;
    }
    const CurveResult* time = results.Curves.Find("time");
    steps += time != nullptr && !time->values.empty() ? time->values.size() - 1 : 0;
    split += engine.Solver.DetailedSolver.SplitSteps;
  }
  state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  if (steps > 0) state.counters["ms_per_step"] = 1000.0 * seconds / static_cast<double>(steps);
  state.counters["split"] = static_cast<double>(split) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenCircuitDecayPerStep)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
