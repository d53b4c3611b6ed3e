// One resampling of a contour plot (100 x 100 samples and the 50-row colour bar), as after
// every pan, zoom or range change, on data grids of 20 x 20, 200 x 200 and 1000 x 1000
// values of z = sin(x) cos(y), nearest and smooth, on a tab without a window.
// Targets (one core): under 35 ms nearest or smooth, every grid size within 25 % of the
// smallest, since the cost follows the samples and not the data. Most of it is the surface
// plot's own triangle and colour generation, which a new input and a new colour range each
// run once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plots/PlotClass.h"

namespace {

void Resample(benchmark::State& state, bool smooth) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) x[i] = y[i] = 10.0 * i / (n - 1);
  std::vector<std::vector<double>> z(n, std::vector<double>(n));
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j) z[k][j] = std::sin(x[j]) * std::cos(y[k]);
  VTKSceneClass scene;
  scene.Setup(nullptr);
  PlotClass plot;
  plot.Attach(scene);
  plot.smoothContour = smooth;
  if (plot.SetupSurface(x, y, z, "Z", "um", "um", "V").hasError) {
    state.SkipWithError("contour set-up failed");
    return;
  }
  plot.SetXRange(2, 8);
  for (auto _ : state) {
    const MessageList messages = plot.ResampleSurface();
    benchmark::DoNotOptimize(messages.hasError);
  }
}

void BM_ResampleNearest(benchmark::State& state) { Resample(state, false); }
void BM_ResampleSmooth(benchmark::State& state) { Resample(state, true); }

BENCHMARK(BM_ResampleNearest)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleSmooth)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
