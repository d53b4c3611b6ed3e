// Targets (Release build, one core), on examples/cell-1D-detailed.txt (180 um p-type wafer,
// 0.5 um n+ emitter, 1 um p+ rear field, drift-diffusion):
//   short circuit, open circuit and maximum power point searched in sequence, as the light JV
//   curve runs them, under 30 ms; the counters report the solves of each search;
//   100 maximum-power operating points on one engine keep the resident memory flat: the
//   100th within 2 % of the 10th (the benchmark fails otherwise).
#include <benchmark/benchmark.h>
#include <petscsys.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "driver/hvCoreClass.h"
#include "foundation/petsc/PetscStartup.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

// The engine counting its electrical solves: a search's point count misses the solves of a
// fallback that clears the record, and a repeated voltage replaces its point.
class CountingCore : public hvCoreClass {
 public:
  size_t solves = 0;

 protected:
  MessageList SolveElectricalPoint(double V, int32_t verbosity) override {
    ++solves;
    return hvCoreClass::SolveElectricalPoint(V, verbosity);
  }
};

// The example as a maximum-power operating point, read and initialised once.
struct DetailedCell {
  hvSettingsClass settings;
  CountingCore engine;
  std::string error;

  DetailedCell() {
    std::ifstream in(std::string(HV_EXAMPLES) + "/cell-1D-detailed.txt");
    const std::string file =
        (std::filesystem::temp_directory_path() / ("terminal-search-bench-" + std::to_string(::getpid()) + ".txt"))
            .string();
    {
      std::ofstream out(file);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("Solver.SolutionType", 0) != 0) out << line << "\n";
      // The detailed solver does not start at the default guess of 0.68 V, above this cell's Voc.
      out << "Solver.SolutionType = 'single JV-point';\nSolver.SingleJVPoint.Type = 'MPP';\n"
             "Solver.Electrical.VocGuess = 0.63 V;\n";
    }
    MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file + "'"});
    std::remove(file.c_str());
    if (!messages.hasError) messages.Merge(engine.InitFromSettings(settings.genericTree));
    // The generation of the light, as every operating point starts.
    if (!messages.hasError) messages.Merge(engine.Solver.Solve(0, false, true));
    if (messages.hasError) error = messages.errors.front();
    engine.Jgen = engine.Solver.GetJgen();
  }
};

std::unique_ptr<DetailedCell> cell;

DetailedCell* Cell(benchmark::State& state) {
  if (!cell) cell = std::make_unique<DetailedCell>();
  if (!cell->error.empty()) {
    state.SkipWithError(cell->error.c_str());
    return nullptr;
  }
  return cell.get();
}

// Resident set size in pages.
long ResidentPages() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident;
}

void BM_JscVocMppInSequence(benchmark::State& state) {
  DetailedCell* c = Cell(state);
  if (c == nullptr) return;
  CountingCore& e = c->engine;
  size_t jsc = 0, voc = 0, mpp = 0;
  for (auto _ : state) {
    ResultSet results;
    e.JVRecord.ClearPoints();
    e.JVRecord.SetGenerationCurrent(e.Jgen);
    e.JVRecord.predictionSteps = 0;
    e.JVRecord.freshJscStart = true;
    const size_t start = e.solves;
    MessageList messages = e.FindJsc(0);
    jsc = e.solves - start;
    if (!messages.hasError) messages.Merge(e.FindVoc(0, e.Solver.GetVocGuess()));
    voc = e.solves - start - jsc;
    if (!messages.hasError) messages.Merge(e.FindMPP(0, results));
    mpp = e.solves - start - jsc - voc;
    if (messages.hasError) {
      state.SkipWithError(messages.errors.front().c_str());
      return;
    }
  }
  state.counters["Jsc solves"] = static_cast<double>(jsc);
  state.counters["Voc solves"] = static_cast<double>(voc);
  state.counters["MPP solves"] = static_cast<double>(mpp);
}
BENCHMARK(BM_JscVocMppInSequence)->Unit(benchmark::kMillisecond);

void BM_HundredMppPointsHoldMemoryFlat(benchmark::State& state) {
  DetailedCell* c = Cell(state);
  if (c == nullptr) return;
  long tenth = 0, hundredth = 0;
  for (auto _ : state) {
    for (int k = 1; k <= 100; ++k) {
      ResultSet results;
      const MessageList messages = c->engine.RunSimulation(results, 0);
      if (messages.hasError) {
        state.SkipWithError(messages.errors.front().c_str());
        return;
      }
      if (k == 10) tenth = ResidentPages();
      if (k == 100) hundredth = ResidentPages();
    }
  }
  const double pageKiB = static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
  state.counters["RSS 10th (KiB)"] = static_cast<double>(tenth) * pageKiB;
  state.counters["RSS 100th (KiB)"] = static_cast<double>(hundredth) * pageKiB;
  if (static_cast<double>(hundredth) > 1.02 * static_cast<double>(tenth))
    state.SkipWithError("resident memory grew by more than 2 % from the 10th to the 100th point");
}
BENCHMARK(BM_HundredMppPointsHoldMemoryFlat)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  SetOneProcessMpiDefaults();
  if (PetscInitializeNoArguments() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cell.reset();
  PetscFinalize();
  return 0;
}
