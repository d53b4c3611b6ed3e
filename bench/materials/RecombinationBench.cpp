// Target (Release build, one core): the recombination of a quasi-neutral bulk node,
// "intrinsic plus SRH" with a 'tau-Et' and a 'sigma-Et-Nt' defect and all derivatives,
// under 0.5 us per evaluation on top of the node's densities.
#include <benchmark/benchmark.h>

#include "materials/SemiconductorStateClass.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

namespace {

// Stores the text and marks the child as an Option in one step. The key must resolve, since the
// result of Lookup is dereferenced directly.
ParameterClass& Text(ParameterClass& group, const char* key, const char* text) {
  ParameterClass& child = *group.Lookup(key);
  child.typeCode = ParameterTypeCode::Option;
  child.textValue = text;
  return child;
}

void Number(ParameterClass& group, const char* key, double value) {
  ParameterClass& child = *group.Lookup(key);
  child.typeCode = ParameterTypeCode::Double;
  child.doubleValue = value;
}

void BM_BulkNodeRecombination(benchmark::State& run) {
  ParameterClass silicon;
  silicon.name = "Si";
  SettingsRegistry::registeredNodes["Si"] = &silicon;
  ParameterClass group;
  group.active = true;
  Text(group, "Type", "intrinsic plus SRH");
  ParameterClass& srh = *group.Lookup("SRH");
  // This entry is filled completely before the second emplace_back, because a reference into a
  // growing container need not stay valid.
  ParameterClass& tau = srh.elements.emplace_back();
  Text(tau, "Type", "tau-Et");
  Number(tau, "taun", 1e-3);
  Number(tau, "taup", 1e-2);
  ParameterClass& sigma = srh.elements.emplace_back();
  Text(sigma, "Type", "sigma-Et-Nt");
  Number(sigma, "Et_Ei", 0.2);
  Number(sigma, "sigman", 1e-14);
  Number(sigma, "sigmap", 1e-15);
  Number(sigma, "vth", 1e7);
  Number(sigma, "Nt", 1e11);

  SemiconductorStateClass state;
  // The equilibrium is computed only if the settings were read without error, as || stops at the
  // first failure.
  if (state.ReadRecombinationSettings("Si", 300.0, group, true, 1e15, 0, 1e15, 0).hasError ||
      state.ComputeEquilibrium().hasError) {
    run.SkipWithError("the bulk state could not be set up");
    return;
  }
  state.WantDerivatives = true;
  int i = 0;
  for (auto _ : run) {
    state.Values.EFp = 0.0;
    // The level runs from 0.6 (i = 0) to 0.649 (i = 49) and returns to 0.6 at i = 50, so
    // successive calls differ.
    state.Values.EFn = 0.6 + 1e-3 * (i++ % 50);
    // Timed together with the recombination, so the reported figure includes the densities, which
    // the target excludes.
    state.ComputeCarrierDensities(true);
    benchmark::DoNotOptimize(state.UpdateRecombination());
    benchmark::DoNotOptimize(state.Recombination[1].Total);
  }
  SettingsRegistry::registeredNodes.erase("Si");
}

}  // namespace

BENCHMARK(BM_BulkNodeRecombination);
