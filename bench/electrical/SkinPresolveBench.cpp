// Targets (Release build, one core), for the diffused-emitter skin of the tests (0.3 um
// 1e19 n-type emitter over its p-type bulk side, with generation):
//   the first presolve of a fresh record, cold, under 200 ms;
//   a warm presolve at a new voltage under 50 ms.
#include <benchmark/benchmark.h>
#include <petscsys.h>

#include "electrical/DiffusedEmitterSkin.h"
#include "foundation/petsc/PetscStartup.h"

namespace {

// The tests' fixture used as a plain object.
struct EmitterSkin : DiffusedEmitter {
  void TestBody() override {}
  using DiffusedEmitter::Illuminate;
  using DiffusedEmitter::Record;
  using DiffusedEmitter::SetUp;
};

// PETSc lives for the whole program: MPI cannot start again once finalised.
struct Petsc {
  Petsc() {
    SetOneProcessMpiDefaults();
    PetscInitializeNoArguments();
  }
  ~Petsc() { PetscFinalize(); }
};
const Petsc petsc;

void BM_EmitterPresolveCold(benchmark::State& run) {
  EmitterSkin skin;
  skin.SetUp();
  skin.Illuminate();
  for (auto _ : run) {
    auto record = skin.Record();
    benchmark::DoNotOptimize(record->Presolve(0.6, 0.6, 0));
  }
}

void BM_EmitterPresolveWarmNewVoltage(benchmark::State& run) {
  EmitterSkin skin;
  skin.SetUp();
  skin.Illuminate();
  auto record = skin.Record();
  record->Presolve(0.6, 0.6, 0);
  int i = 0;
  for (auto _ : run) benchmark::DoNotOptimize(record->Presolve(0.6 + 0.001 * (1 + i++ % 20), 0.6, 0));
}

}  // namespace

BENCHMARK(BM_EmitterPresolveCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmitterPresolveWarmNewVoltage)->Unit(benchmark::kMillisecond);
