// Targets (Release build, one core), on a one-subcell Text-Z cell (Green 2002 Z, AM1.5g on
// the 191-wavelength grid) with a bulk mesh of 50 lateral x 104 vertical nodes:
// SolveIllumination + ComputeGenerationCurrent under 2 ms per operating point, and
// WriteOpticalLossResults of that point into the point's result set under 0.1 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "optics/OSolverClass.h"
#include "results/ResultSet.h"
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

// Reads, meshes and prepares the cell; the first error is returned.
MessageList PrepareCell(hvSettingsClass& settings, DomainClass& domain, OSolverClass& solver) {
  setenv("HV_OPTICAL_DATA", HV_OPTICAL_DATA_PATH, 0);
  std::vector<std::string> texts = {"hvcore", std::string("settingsfile='") + HV_OPTICS_CELL + "'"};
  texts.insert(texts.end(), kLines.begin(), kLines.end());
  std::vector<const char*> arguments;
  for (const std::string& text : texts) arguments.push_back(text.c_str());
  settings.Reset();
  MessageList messages = settings.ReadSettings(static_cast<int>(arguments.size()), arguments.data());
  if (!messages.hasError) messages.Merge(settings.Evaluate());
  bool changed = false;
  if (!messages.hasError) messages.Merge(domain.Initialize(settings.genericTree, &changed));
  if (!messages.hasError) messages.Merge(domain.BuildMeshes());
  solver.illuminationNeeded = true;
  solver.thickness = domain.size[0];
  if (!messages.hasError) messages.Merge(solver.Initialize(*settings.genericTree.Lookup("Optical"), &changed));
  if (!messages.hasError) messages.Merge(solver.Prepare(domain));
  return messages;
}

void BM_IlluminationAndGenerationOfOnePoint(benchmark::State& run) {
  hvSettingsClass settings;
  DomainClass domain;
  OSolverClass solver;
  const MessageList messages = PrepareCell(settings, domain, solver);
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

// The optical results of one solved point, written again and again into one result set as the
// points of a curve are.
void BM_OpticalResultsOfOnePoint(benchmark::State& run) {
  hvSettingsClass settings;
  DomainClass domain;
  OSolverClass solver;
  MessageList messages = PrepareCell(settings, domain, solver);
  if (!messages.hasError) messages.Merge(solver.SolveIllumination());
  if (!messages.hasError) messages.Merge(solver.ComputeGenerationCurrent(1.0, false));
  if (messages.hasError) {
    run.SkipWithError(messages.errors.front().c_str());
    return;
  }
  ResultSet results;
  for (auto _ : run) {
    const MessageList point = solver.WriteOpticalLossResults(results);
    if (point.hasError) {
      run.SkipWithError(point.errors.front().c_str());
      return;
    }
    benchmark::DoNotOptimize(&results);
  }
  run.counters["CLA_entries"] = static_cast<double>(results.CLA.size());
  run.counters["curves"] = static_cast<double>(results.Curves.size());
}
BENCHMARK(BM_OpticalResultsOfOnePoint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
