// Targets (Release build, one core):
//   a quasi-neutral bulk node with tabulated narrowing and mobilities under 1 us;
//   the same node with the self-consistent narrowing solved at every call under 10 us;
//   Klaassen-Schindler mobilities of one node under 0.5 us, with their slopes in n, p, n0 and
//   p0 under 1 us;
//   Schenk's narrowing of one node with its slopes in n and p under 0.3 us;
//   doping from a resistivity under 1 ms;
//   the equilibrium of a node of the drift-diffusion solver (self-consistent Schenk narrowing,
//   Fermi-Dirac statistics, the neutral potential) under 25 us, in the p-type bulk and in a
//   compensated n+ emitter;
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

// The layers a light curve of the detailed cell evaluates most: its p-type base under
// injection and its compensated n+ emitter (whose Schindler terms have slopes in n0 + p0), with
// Schindler's and with Klaassen's model.
struct MobilityLayer {
  const char* model;
  double NA, ND, n0, p0;
  const char* label;
};
const MobilityLayer kMobilityLayers[] = {{"Si-Schindler2014", 1.5e16, 0.0, 1.5e4, 1.5e16, "Schindler, p base"},
                                         {"Si-Schindler2014", 1.5e16, 1e19, 9.9e18, 20.0, "Schindler, n+ emitter"},
                                         {"Si-Klaassen1992", 1.5e16, 0.0, 1.5e4, 1.5e16, "Klaassen, p base"}};

SiMaterialClass SiliconWith(const char* mobility, double NA, double ND) {
  SiMaterialClass si;
  MaterialSettingsMap settings{{"MobilityModel", mobility}};
  std::string error;
  std::vector<std::string> warnings;
  si.ReadSettings(settings, error, warnings);
  si.SetDopingAndTemperature(NA, ND, NA, ND, 300.0);
  return si;
}

// The excess density moves by 1 % between calls, so that no evaluation repeats the last.
void BM_MobilitiesAndSlopes(benchmark::State& run) {
  const MobilityLayer& layer = kMobilityLayers[run.range(0)];
  SiMaterialClass si = SiliconWith(layer.model, layer.NA, layer.ND);
  double muN = 0.0, muP = 0.0, dmuN[4] = {}, dmuP[4] = {}, excess = 1e12;
  for (auto _ : run) {
    si.GetMobilitiesAndSlopes(layer.n0 + excess, layer.p0 + excess, layer.n0, layer.p0, muN, muP, dmuN, dmuP);
    excess = excess < 1e17 ? 1.01 * excess : 1e12;
    benchmark::DoNotOptimize(muN);
    benchmark::DoNotOptimize(dmuP[1]);
  }
  run.SetLabel(layer.label);
}

void BM_SchenkNarrowingAndSlopes(benchmark::State& run) {
  const MobilityLayer& layer = kMobilityLayers[run.range(0)];
  SiMaterialClass si = SiliconWith(layer.model, layer.NA, layer.ND);
  double dEc = 0.0, dEv = 0.0, cn = 0.0, cp = 0.0, vn = 0.0, vp = 0.0, excess = 1e12;
  for (auto _ : run) {
    si.GetBandGapNarrowingAndSlopes(layer.n0 + excess, layer.p0 + excess, dEc, dEv, cn, cp, vn, vp);
    excess = excess < 1e17 ? 1.01 * excess : 1e12;
    benchmark::DoNotOptimize(dEc);
    benchmark::DoNotOptimize(vp);
  }
  run.SetLabel(layer.label);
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

// The equilibrium of a node as the drift-diffusion solver's set-up solves it for each doping:
// the self-consistent gap, then the neutral potential by a search whose every trial solves the
// band shifts. The doping moves by parts in 1e6 between calls, so that no call repeats the last.
void BM_NodeEquilibrium(benchmark::State& run) {
  DefaultSilicon silicon;
  const bool emitter = run.range(0) != 0;
  const double NA = 1.5e16, ND = emitter ? 1e19 : 0.0;
  SemiconductorStateClass state;
  if (state.CreateMaterial("Si", 300.0, silicon.group, false).hasError) {
    run.SkipWithError("the node state could not be set up");
    return;
  }
  int i = 0;
  for (auto _ : run) {
    const double scale = 1.0 + 1e-6 * (i++ % 16);
    state.SetDoping(NA * scale, ND * scale, NA * scale, ND * scale);
    benchmark::DoNotOptimize(state.ComputeEquilibrium());
    benchmark::DoNotOptimize(state.PsiEq);
  }
  run.SetLabel(emitter ? "n+ emitter" : "p bulk");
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
BENCHMARK(BM_MobilitiesAndSlopes)->DenseRange(0, 2);
BENCHMARK(BM_SchenkNarrowingAndSlopes)->DenseRange(0, 1);
BENCHMARK(BM_DopingFromResistivity);
BENCHMARK(BM_NodeEquilibrium)->Arg(0)->Arg(1);
