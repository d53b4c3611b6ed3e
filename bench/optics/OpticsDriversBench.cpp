// Target (Release build, one core): SolveIllumination + ComputeGenerationCurrent of a
// one-subcell Text-Z cell (Green 2002 Z, AM1.5g on the 191-wavelength grid) on a bulk mesh
// of 50 lateral x 104 vertical nodes, under 2 ms per operating point.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "optics/OSolverClass.h"
#include "syntax/hvSettingsClass.h"

namespace {

// The optics test cell, two-dimensional and 1000 um wide, meshed with 20 um lateral and
// 1.8 um vertical steps.
const std::vector<std::string> kLines = {
    "Solver.Electrical.Enable = 0",
    "Domain.Dimensions = 2",
    "Domain.Wx = 1000 um",
    "SkinFeature(1).Geometry.Shape = 'full'",
    "SkinFeature(2).Geometry.Shape = 'full'",
    "ContactFeature(1).Geometry.Shape = 'full'",
    "ContactFeature(2).Geometry.Shape = 'full'",
    "MetalFeature(1).Geometry.Shape = 'full'",
    "Bulk.Mesh.Quality = 'user'",
    "Bulk.Mesh.dxmin = 20 um",
    "Bulk.Mesh.dxmax = 20 um",
    "Bulk.Mesh.dymin = 1 um",
    "Bulk.Mesh.dymax = 100 um",
    "Bulk.Mesh.dedgemin = 10 um",
    "Bulk.Mesh.dzmin = 1.8 um",
    "Bulk.Mesh.dzmax = 1.8 um",
    "Bulk.Mesh.inflation = 1.5",
    "Bulk.Mesh.resolution = 3",
};

void BM_IlluminationAndGenerationOfOnePoint(benchmark::State& run) {
  setenv("HV_OPTICAL_DATA", HV_OPTICAL_DATA_PATH, 0);
  hvSettingsClass settings;
  std::vector<std::string> texts = {"hvcore", std::string("settingsfile='") + HV_OPTICS_CELL + "'"};
  texts.insert(texts.end(), kLines.begin(), kLines.end());
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());
  settings.Reset();
  MessageList messages = settings.ReadSettings(static_cast<int>(arguments.size()), arguments.data());
  if (!messages.hasError) messages.Merge(settings.Evaluate());
  DomainClass domain;
  OSolverClass solver;
  bool changed = false;
  if (!messages.hasError) messages.Merge(domain.Initialize(settings.genericTree, &changed));
  if (!messages.hasError) messages.Merge(domain.BuildMeshes());
  solver.illuminationNeeded = true;
  solver.thickness = domain.size[0];
  if (!messages.hasError) messages.Merge(solver.Initialize(*settings.genericTree.Lookup("Optical"), &changed));
  if (!messages.hasError) messages.Merge(solver.Prepare(domain));
  if (messages.hasError) {
    run.SkipWithError(messages.errors.front().c_str());
    return;
  }
  for (auto _ : run) {
    MessageList point = solver.SolveIllumination();
    point.Merge(solver.ComputeGenerationCurrent(1.0, false));
    if (point.hasError) {
      run.SkipWithError(point.errors.front().c_str());
      return;
    }
    const double generation = solver.jgMainCell;
    benchmark::DoNotOptimize(&generation);
  }
  const BulkMeshClass& mesh = domain.subdomainMeshes.front();
  run.counters["lateral"] = mesh.NodeCountX;
  run.counters["vertical"] = mesh.NodeCountZ;
  run.counters["Jg_mA"] = benchmark::Counter(solver.jgMainCell * 1000);
  run.counters["Jfront_mA"] = benchmark::Counter(solver.jgFront * 1000);
}
BENCHMARK(BM_IlluminationAndGenerationOfOnePoint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
