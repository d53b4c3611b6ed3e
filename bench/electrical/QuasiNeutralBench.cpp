// Targets (Release build, one core):
//   one light operating point of a 2-D unit cell of about 5,000 nodes, solved from the
//   converged point 10 mV lower (after one at 20 mV lower), under 200 ms;
//   the same point at 1,000, 2,000, 5,000, 10,000 and 20,000 nodes: the time at 20,000 at
//   most 29 times that at 1,000 (N log N);
//   100 consecutive points keep the resident memory flat, the 100th within 1 % of the 10th
//   (counters "rss_growth_kB" and "rss_growth_percent"), and the heap in use with it
//   (counter "heap_growth_kB"); the equivalent-circuit cell also sweeps them in the dark, one
//   Newton solve per point (counter "solves_per_point").
// The same targets hold for the resistive solver on that cell made a resistive device
// (bulk resistivity 2 Ohm cm) and on the cell with an equivalent-circuit bulk, whose column
// elements are built before the timed loop.
// The cell is the generic cell of the settings tests made two-dimensional: a front n-type
// lumped skin with Rsheet, J0 and an ohmic vertical contact, a 20 um front finger with
// contact, metal and pad, and a rear p-type skin with full contact, metal and pad.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <petscsys.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <memory>
#include <string>

#include "device/DomainClass.h"
#include "electrical/QNESolverClass.h"
#include "electrical/ResESolverClass.h"
#include "electrical/SkinModelRecord.h"
#include "electrical/QNUnitCell.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

// Bulk models of the cell.
enum class Model { QuasiNeutral, Resistive, EquivalentCircuit };

// The solved cell at a target node count.
struct Cell {
  explicit Cell(Model m = Model::QuasiNeutral) : model(m) {}
  Model model;
  double generation = 2.4e19;  // cm-3 s-1, uniform through the bulk
  hvSettingsClass settings;
  DomainClass domain;
  std::deque<SkinModelRecord> records;
  std::unique_ptr<BulkESolverClass> solver;
  int64_t nodes = 0;
  std::string error;

  bool Build(double step) {
    records.clear();
    solver.reset();
    domain = DomainClass();
    const Lines bulk = model == Model::EquivalentCircuit
                           ? Lines{"Solver.Electrical.BulkModelType = 'equivalent-circuit'"}
                           : Lines{};
    MessageList messages = ReadAndEvaluate(
        settings, Lines{"settingsfile='" + GenericCellFile().string() + "'"} + MeshedUnitCell(step) + bulk);
    if (!messages.hasError && model == Model::Resistive) {
      settings.genericTree.FindNode("Domain.DeviceType")->textValue = "resistive device";
      settings.genericTree.FindNode("Bulk.BackgroundDoping.Resistivity")->doubleValue = 2.0;
    }
    bool changed = false;
    if (!messages.hasError) messages.Merge(domain.Initialize(settings.genericTree, &changed));
    if (!messages.hasError) messages.Merge(domain.BuildMeshes());
    if (messages.hasError) return Fail(messages);
    for (SkinFeatureClass& skin : domain.skinFeatures) {
      SkinModelRecord& record = records.emplace_back();
      messages.Merge(record.Init(skin, domain.skinJ0nieff, domain.temperature, false));
      skin.generationReceiver = &record;
    }
    if (messages.hasError) return Fail(messages);
    BulkMeshClass& mesh = domain.subdomainMeshes.front();
    nodes = static_cast<int64_t>(mesh.NodeCountZ) * mesh.NodeCountX;
    mesh.ResetNodeValues();
    // Uniform generation through the bulk (2.4e19 cm-3 s-1: about 69 mA/cm2 on 180 um). The
    // equivalent-circuit bulk has no interior nodes: its column keeps the bulk sum in the
    // slot after the rear end value.
    const MeshAxisRecord& z = mesh.ZAxis;
    const double qG = 1.602176e-19 * generation;  // A/cm3
    for (int32_t x = 0; x < mesh.NodeCountX; ++x) {
      double* column = mesh.GetNodeValueColumn(x, 0);
      const double dx = mesh.XAxis.Widths[static_cast<size_t>(x)];
      if (model == Model::EquivalentCircuit) column[z.LeadingNodeCount] = qG * z.InteriorLength * dx;
      for (int32_t k = z.LeadingNodeCount; k < z.LeadingNodeCount + z.InteriorNodeCount; ++k)
        column[k] = qG * z.Widths[static_cast<size_t>(k)] * dx;
    }
    solver.reset();
    if (model == Model::QuasiNeutral) {
      auto qn = std::make_unique<QNESolverClass>();
      qn->VoltageScale = 0.65;
      qn->Domain = &domain;
      messages.Merge(qn->Init(mesh));
      solver = std::move(qn);
    } else {
      auto res = std::make_unique<ResESolverClass>();
      res->VoltageScale = 0.65;
      res->Domain = &domain;
      messages.Merge(res->Init(mesh));
      solver = std::move(res);
    }
    if (messages.hasError) return Fail(messages);
    return true;
  }
  // Builds with the step that gives about target nodes.
  bool BuildAt(int64_t target) {
    double step = 20.0;
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (!Build(step)) return false;
      const double ratio = static_cast<double>(nodes) / static_cast<double>(target);
      if (std::abs(ratio - 1.0) < 0.15) return true;
      step *= std::sqrt(ratio);
    }
    return true;
  }
  bool Solve(double V) {
    const MessageList messages = solver->Solve(V, 0);
    return messages.hasError ? Fail(messages) : true;
  }
  bool Fail(const MessageList& messages) {
    error = messages.errors.empty() ? "unknown error" : messages.errors.front();
    return false;
  }
};

int64_t ResidentKiloBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

// One light point solved from the converged point 10 mV lower. The quasi-neutral solver starts
// a point from its last two (their secant), so its untimed reset steps to 0.53 and then
// 0.54 V: the history of a curve that came from below, not the solution of the point to be
// solved; the other solvers start from the last point alone and keep the one reset step.
void NextOperatingPoint(benchmark::State& state, Model model) {
  Cell cell(model);
  if (!cell.BuildAt(state.range(0)) || !cell.Solve(0.54)) {
    state.SkipWithError(cell.error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const bool reset = (model != Model::QuasiNeutral || cell.Solve(0.53)) && cell.Solve(0.54);
    state.ResumeTiming();
    if (!reset || !cell.Solve(0.55)) {
      state.SkipWithError(cell.error.c_str());
      return;
    }
  }
  state.counters["nodes"] = static_cast<double>(cell.nodes);
}
BENCHMARK_CAPTURE(NextOperatingPoint, QuasiNeutral, Model::QuasiNeutral)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NextOperatingPoint, Resistive, Model::Resistive)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NextOperatingPoint, EquivalentCircuit, Model::EquivalentCircuit)
    ->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// 100 consecutive points from 0 to 0.66 V; the resident memory after the first ten and at
// the end. The dark equivalent-circuit cell sweeps currents from below 1e-12 A/cm2 up.
void HundredPoints(benchmark::State& state, Model model, bool lit) {
  Cell cell(model);
  if (!lit) cell.generation = 0.0;
  if (!cell.BuildAt(5000)) {
    state.SkipWithError(cell.error.c_str());
    return;
  }
  int64_t after10 = 0, atEnd = 0;
  size_t heapAfter10 = 0, heapAtEnd = 0;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      if (!cell.Solve(0.0066 * k)) {
        state.SkipWithError(cell.error.c_str());
        return;
      }
      if (k == 9) {
        after10 = ResidentKiloBytes();
        heapAfter10 = mallinfo2().uordblks;
      }
    }
    atEnd = ResidentKiloBytes();
    heapAtEnd = mallinfo2().uordblks;
  }
  state.counters["rss_growth_kB"] = static_cast<double>(atEnd - after10);
  state.counters["rss_growth_percent"] = 100.0 * static_cast<double>(atEnd - after10) / static_cast<double>(after10);
  state.counters["heap_growth_kB"] = (static_cast<double>(heapAtEnd) - static_cast<double>(heapAfter10)) / 1024;
  state.counters["solves_per_point"] = static_cast<double>(cell.solver->NewtonSolves) / 100;
}
BENCHMARK_CAPTURE(HundredPoints, QuasiNeutral, Model::QuasiNeutral, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HundredPoints, Resistive, Model::Resistive, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HundredPoints, EquivalentCircuit, Model::EquivalentCircuit, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HundredPoints, DarkEquivalentCircuit, Model::EquivalentCircuit, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (PetscInitializeNoArguments() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PetscFinalize();
  return 0;
}
