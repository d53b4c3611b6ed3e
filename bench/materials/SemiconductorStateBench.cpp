// Targets (Release build, one core):
//   a quasi-neutral bulk node with tabulated narrowing and mobilities under 1 us;
//   the same node with the self-consistent narrowing solved at every call under 10 us;
//   Klaassen-Schindler mobilities of one node under 0.5 us;
//   doping from a resistivity under 1 ms;
//   one node of the drift-diffusion solver (self-consistent Schenk narrowing, Schindler
//   mobilities, intrinsic recombination, all derivatives) under 1 us, in the p-type bulk
//   under injection and in a compensated n+ emitter.
#include <benchmark/benchmark.h>

#include "materials/SemiconductorStateClass.h"
#include "materials/SiMaterialClass.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"
#include "common/DefaultSilicon.h"

namespace {

void BulkNode(benchmark::State& run, bool tables) {
  DefaultSilicon silicon;
  SemiconductorStateClass state;
  state.CreateMaterial("Si", 300.0, silicon.group, true);
  state.SetDoping(1e15, 0, 1e15, 0);
  state.ComputeEquilibrium();
  state.InjectionBGNTables = state.InjectionMobilityTables = tables;
  state.WantDerivatives = true;
  int i = 0;
  for (auto _ : run) {
    state.Values.EFp = 0.0;
    state.Values.EFn = 0.6 + 1e-3 * (i++ % 50);
    benchmark::DoNotOptimize(state.SetQuasiFermiLevels());
    state.ComputeMobilities();
    benchmark::DoNotOptimize(state.Values.SigmaN);
  }
}

void BM_BulkNodeWithTables(benchmark::State& run) { BulkNode(run, true); }
void BM_BulkNodeSolvedNarrowing(benchmark::State& run) { BulkNode(run, false); }

void BM_SchindlerMobilities(benchmark::State& run) {
  SiMaterialClass si;
  MaterialSettingsMap settings;
  std::string error;
  std::vector<std::string> warnings;
  si.ReadSettings(settings, error, warnings);
  si.SetDopingAndTemperature(1e16, 1e14, 1e16, 1e14, 300.0);
  double muN = 0.0, muP = 0.0, n = 1e14;
  for (auto _ : run) {
    si.GetMobilities(n, 1e16 + n, 1e4, 1e16, muN, muP);
    n = n < 1e17 ? 1.01 * n : 1e14;
    benchmark::DoNotOptimize(muN);
    benchmark::DoNotOptimize(muP);
  }
}

void BM_DopingFromResistivity(benchmark::State& run) {
  DefaultSilicon silicon;
  double NAtot = 0.0, NDtot = 0.0, NA = 0.0, ND = 0.0;
  for (auto _ : run) {
    SemiconductorStateClass state;
    benchmark::DoNotOptimize(
        state.ComputeDopingFromResistivity("Si", silicon.group, 300.0, 1.0, true, NAtot, NDtot, NA, ND));
  }
}

// A node as the drift-diffusion solver evaluates it at every Newton step: the levels move by
// steps of 0.1 mV between calls, so that no evaluation repeats the previous one.
void BM_DetailedNode(benchmark::State& run) {
  DefaultSilicon silicon;
  ParameterClass recombination;
  recombination.active = true;
  ParameterClass& type = *recombination.Lookup("Type");
  type.typeCode = ParameterTypeCode::Option;
  type.textValue = "intrinsic";
  const bool emitter = run.range(0) != 0;
  const double NA = 1.5e16, ND = emitter ? 1e19 : 0.0;
  SemiconductorStateClass state;
  if (state.ReadRecombinationSettings("Si", 300.0, recombination, false, NA, ND, NA, ND).hasError ||
      state.ComputeEquilibrium().hasError) {
    run.SkipWithError("the node state could not be set up");
    return;
  }
  const double psi = state.Values.Psi, splitting = emitter ? 0.55 : 0.6;
  state.WantDerivatives = true;
  int i = 0;
  for (auto _ : run) {
    const double step = 1e-4 * (i++ % 16);
    StateValues& v = state.Values;
    v.Psi = psi + 0.5 * step;
    v.EFn = (emitter ? 0.0 : splitting) + step;
    v.EFp = emitter ? -splitting : 0.0;
    benchmark::DoNotOptimize(state.SetQuasiFermiLevels());
    state.ComputeMobilities();
    benchmark::DoNotOptimize(state.ComputeRecombination(0, 0, 0.0));
    benchmark::DoNotOptimize(state.Derivatives[dPsi].SigmaN);
    benchmark::DoNotOptimize(state.Recombination[1].Total);
  }
  run.SetLabel(emitter ? "n+ emitter" : "p bulk");
}

}  // namespace

BENCHMARK(BM_DetailedNode)->Arg(0)->Arg(1);
BENCHMARK(BM_BulkNodeWithTables);
BENCHMARK(BM_BulkNodeSolvedNarrowing);
BENCHMARK(BM_SchindlerMobilities);
BENCHMARK(BM_DopingFromResistivity);
