// Targets (Release build, one core):
//   a lumped skin's recombination current at an unchanged voltage under 0.5 us;
//   the same when the voltage changes, so that the node's quasi-Fermi levels are solved
//   again, under 10 us;
//   the vertical contact drop of an MIS contact under 1 us.
#include <benchmark/benchmark.h>

#include "electrical/SkinModelRecord.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"
#include "common/DefaultSilicon.h"

namespace {

// An n-type lumped skin with an effective velocity of 1e4 cm/s over a p-type 1e15 node.
void LumpedRecombination(benchmark::State& run, bool changingVoltage) {
  DefaultSilicon silicon;
  SemiconductorStateClass node;
  node.CreateMaterial("Si", 300.0, silicon.group, true);
  node.SetDoping(1e15, 0, 1e15, 0);
  node.ComputeEquilibrium();
  SkinFeatureClass skin;
  skin.ElectricalModelType = "lumped";
  skin.lumpedElectrics.conductionType = 1;
  skin.lumpedElectrics.RsheetEnabled = true;
  skin.lumpedElectrics.Rsheet = 100.0;
  skin.lumpedElectrics.contactedRecombination.modelType = LumpedSkinRecClass::SeffModel;
  skin.lumpedElectrics.contactedRecombination.Seff = 1e4;
  SkinModelRecord record;
  record.Init(skin, 9.65e9, 300.0, false);
  double J = 0.0, dJdV = 0.0;
  int i = 0;
  for (auto _ : run) {
    const double V = changingVoltage ? 0.6 + 1e-3 * (i++ % 50) : 0.6;
    benchmark::DoNotOptimize(record.RecombinationCurrent(V, 0.0, &node, 0.0, J, dJdV, 1.0, true));
    benchmark::DoNotOptimize(J);
  }
}

void BM_LumpedRecombinationSameVoltage(benchmark::State& run) { LumpedRecombination(run, false); }
void BM_LumpedRecombinationNewVoltage(benchmark::State& run) { LumpedRecombination(run, true); }

void BM_VerticalContactDrop(benchmark::State& run) {
  int i = 0;
  for (auto _ : run) {
    const double J = -1.0 + 2e-2 * (i++ % 100);
    benchmark::DoNotOptimize(VerticalContactDrop(J, 0.1, 383.8, 0.025852));
  }
}

}  // namespace

BENCHMARK(BM_LumpedRecombinationSameVoltage);
BENCHMARK(BM_LumpedRecombinationNewVoltage);
BENCHMARK(BM_VerticalContactDrop);
