// hvcore with the fake engine in place of the simulation engine, for tests of the whole
// program entry. HV_FAKE_ENGINE=fail makes every point fail, HV_FAKE_ENGINE=fail-second only
// the second run; otherwise points succeed.
// Either way each point warns "fake engine: the mesh is coarse", and the engine reports on
// destruction whether PETSc still runs or never started, which shows the order of the
// teardown and whether the run started PETSc at all.
#include <petscsys.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "FakeEngine.h"
#include "driver/CoreProgram.h"
#include "foundation/LoggerClass.h"

namespace {

class ReportingFakeEngine : public FakeEngine {
 public:
  ~ReportingFakeEngine() override {
    PetscBool running = PETSC_FALSE;
    PetscInitialized(&running);
    if (!PetscInitializeCalled)
      GlobalLogger.Print("fake engine: destroyed without PETSc started");
    else
      GlobalLogger.Print(running ? "fake engine: destroyed before PETSc finished"
                                 : "fake engine: destroyed after PETSc finished");
  }
};

}  // namespace

int main(int argumentCount, char** arguments) {
  const char* mode = std::getenv("HV_FAKE_ENGINE");
  const bool fail = mode != nullptr && std::strcmp(mode, "fail") == 0;
  const bool failSecond = mode != nullptr && std::strcmp(mode, "fail-second") == 0;
  return RunCoreProgram(argumentCount, arguments, [fail, failSecond] {
    auto engine = std::make_unique<ReportingFakeEngine>();
    engine->fail = fail;
    if (failSecond) engine->failingRuns = {2};
    engine->pointWarnings = {"fake engine: the mesh is coarse"};
    return engine;
  });
}
