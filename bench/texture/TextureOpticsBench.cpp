// Coated-surface optics over a spectrum, per-layer absorptance on: a planar stack of three
// films on 3.9 + 0.02i (10 nm of 1.65, 75 nm of 2.05 + 0.005i, 100 nm of 1.46, from the
// substrate outwards) at 300-1200 nm in 10 nm steps (91 wavelengths).
// Targets (Release, one core): planar Compute under 1 ms; the same stack on "Rantex-default"
// (24 facet evaluations per wavelength) under 10 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "texture/RTTMMModel.h"

namespace {

void SetUpStack(RTTMMModel& model, const std::string& morphology) {
  std::vector<double> wavelengths;
  for (double lambda = 300.0; lambda <= 1200.0 + 1e-9; lambda += 10.0) wavelengths.push_back(lambda);
  const size_t count = wavelengths.size();
  const std::vector<double> thicknesses = {10e-7, 75e-7, 100e-7};
  const std::vector<std::vector<double>> n = {std::vector<double>(count, 1.65),
                                              std::vector<double>(count, 2.05),
                                              std::vector<double>(count, 1.46)};
  const std::vector<std::vector<double>> k = {std::vector<double>(count, 0.0),
                                              std::vector<double>(count, 0.005),
                                              std::vector<double>(count, 0.0)};
  model.perLayerFlag = true;
  model.BuildPaths(std::vector<double>(count, 3.9), std::vector<double>(count, 0.02), wavelengths,
                   thicknesses, n, k, morphology, 0.0, 0.0, 0.001);
}

void ComputeSpectrum(benchmark::State& state, const std::string& morphology) {
  RTTMMModel model;
  SetUpStack(model, morphology);
  for (auto _ : state) {
    // The set-up marked the model changed and Compute leaves that mark, so every call computes.
    const MessageList messages = model.Compute(-1);
    if (messages.hasError) state.SkipWithError(messages.errors.front().c_str());
    benchmark::DoNotOptimize(model.R.data());
  }
}

void PlanarStack(benchmark::State& state) { ComputeSpectrum(state, "planar"); }
void RantexDefaultStack(benchmark::State& state) { ComputeSpectrum(state, "Rantex-default"); }

BENCHMARK(PlanarStack)->Unit(benchmark::kMillisecond);
BENCHMARK(RantexDefaultStack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
