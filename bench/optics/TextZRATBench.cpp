// The RAT solve of one Text-Z subcell with the Basore models of both sides: a one-dimensional
// device of 180 um lit from both sides, Lambertian front and rear Rint 0.9, on the 191-point
// illumination grid.
// Target (Release, one core): SolveRAT under 1 ms.
#include <benchmark/benchmark.h>

#include "SyntheticSubcell.h"

namespace {

void SolveRAT(benchmark::State& state) {
  SyntheticSubcell subcell;
  MessageList messages = subcell.SetUp();
  Sides& sides = subcell.sides;
  subcell.optics.Init(nullptr, nullptr, true, true, 1, 1, 1,
                      Domain(DeviceTypeCode::DetailedOneDimensional, SyntheticSubcell::W),
                      Grid(std::vector<double>(240, SyntheticSubcell::W / 240)), 300);
  sides.frontZ.Type = sides.rearZ.Type = "Basore";
  sides.frontInternal.Rint = sides.frontInternal.RintFirst = -1.0;
  sides.frontInternal.diffuse = sides.frontInternal.scatter = true;
  sides.rearInternal.Rint = sides.rearInternal.RintFirst = 0.9;
  sides.frontText.facetAngle = 0.9553;
  if (!messages.hasError) messages = sides.Setup(subcell.optics);
  if (messages.hasError) state.SkipWithError(messages.errors.front().c_str());
  for (auto _ : state) {
    messages = subcell.optics.SolveRAT();
    if (messages.hasError) state.SkipWithError(messages.errors.front().c_str());
    benchmark::DoNotOptimize(subcell.optics.rearResults.curves.size());
  }
}
BENCHMARK(SolveRAT)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
