// The process life cycle around the three top-level objects. PETSc starts and finishes
// once per process, so the whole cycle is one test in a program of its own.
#include <gtest/gtest.h>
#include <petscsys.h>
#include <petscvec.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CaptureStdout.h"
#include "driver/CoreProgram.h"
#include "driver/hvCoreClass.h"

namespace {

// Objects created and destroyed so far, over every PETSc class and logging stage.
int PetscObjectEvents() {
  PetscStageLog log = nullptr;
  if (PetscLogGetStageLog(&log) != 0 || log == nullptr) return -1;
  int events = 0;
  for (int stage = 0; stage < log->numStages; ++stage) {
    const PetscClassPerfLog classes = log->stageInfo[stage].classLog;
    for (int k = 0; k < classes->numClasses; ++k)
      events += classes->classInfo[k].creations + classes->classInfo[k].destructions;
  }
  return events;
}

PetscErrorCode DeliberateFailure() { SETERRQ(PETSC_COMM_SELF, PETSC_ERR_ARG_WRONG, "a deliberate failure"); }

// The core engine, noting on destruction whether PETSc was still running.
class WatchedEngine : public hvCoreClass {
 public:
  explicit WatchedEngine(bool& petscRunning) : petscRunning_(petscRunning) {}
  ~WatchedEngine() override {
    PetscBool running = PETSC_FALSE;
    PetscInitialized(&running);
    petscRunning_ = running == PETSC_TRUE;
  }

 private:
  bool& petscRunning_;
};

}  // namespace

TEST(CoreProgramLifeCycle, SilentOneProcessPetscThenObjectsBuiltAndDestroyedWithoutPetscCallsThenPetscFinished) {
  int argumentCount = 1;
  char name[] = "hvcore";
  char* argumentArray[] = {name, nullptr};
  char** arguments = argumentArray;
  // PETSc starts with the Open MPI settings of a one-process run.
  for (const char* name : {"OMPI_MCA_ess_singleton_isolated", "OMPI_MCA_pml", "OMPI_COMM_WORLD_SIZE", "PMIX_RANK"})
    unsetenv(name);
  StartPetsc(argumentCount, arguments);
  EXPECT_STREQ(std::getenv("OMPI_MCA_ess_singleton_isolated"), "1");
  EXPECT_STREQ(std::getenv("OMPI_MCA_pml"), "ob1");
  PetscBool running = PETSC_FALSE;
  ASSERT_EQ(PetscInitialized(&running), 0);
  ASSERT_TRUE(running);
  ASSERT_EQ(PetscLogDefaultBegin(), 0);

  // PETSc's tracebacks go nowhere; PETSc's own printer would have shown this one.
  ASSERT_EQ(PetscErrorPrintf, &SilentPetscErrorPrintf);
  PetscErrorCode failed = 0;
  const auto failWhileCapturing = [&] {
    std::string console;
    const std::string errors = CaptureStderr([&] { console = CaptureStdout([&] { failed = DeliberateFailure(); }); });
    return console + errors;
  };
  EXPECT_EQ(failWhileCapturing(), "");
  EXPECT_EQ(failed, PETSC_ERR_ARG_WRONG);
  PetscErrorPrintf = PetscErrorPrintfDefault;
  EXPECT_NE(failWhileCapturing().find("PETSC ERROR"), std::string::npos);
  PetscErrorPrintf = SilentPetscErrorPrintf;

  // The object counter sees a vector come and go.
  const int beforeVector = PetscObjectEvents();
  Vec probe = nullptr;
  ASSERT_EQ(VecCreateSeq(PETSC_COMM_SELF, 3, &probe), 0);
  ASSERT_EQ(VecDestroy(&probe), 0);
  ASSERT_EQ(PetscObjectEvents(), beforeVector + 2);

  bool petscRunningAtEngineEnd = false;
  const int before = PetscObjectEvents();
  {
    CoreObjects objects([&] { return std::make_unique<WatchedEngine>(petscRunningAtEngineEnd); });
    EXPECT_NE(objects.engine, nullptr);
    EXPECT_FALSE(objects.run.resultsFile.isOpen);
    EXPECT_EQ(objects.settings.syntaxNames,
              (std::vector<std::string>{"front and rear contact unit cell", "front and rear contact full cell",
                                        "IBC"}));
    EXPECT_TRUE(objects.engine->trackChanges);
    EXPECT_FALSE(objects.engine->initialised);
  }
  EXPECT_TRUE(petscRunningAtEngineEnd);
  EXPECT_EQ(PetscObjectEvents(), before) << "building and tearing down creates and destroys no PETSc object";

  FinishPetsc();
  PetscBool finished = PETSC_FALSE;
  ASSERT_EQ(PetscFinalized(&finished), 0);
  EXPECT_TRUE(finished);
}
