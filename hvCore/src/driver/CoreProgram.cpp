#include "driver/CoreProgram.h"

#include <petscsys.h>

#include <exception>
#include <string>

#include "foundation/LoggerClass.h"
#include "foundation/petsc/PetscStartup.h"
#include "driver/ResultsFileWriter.h"

namespace {

// A library call never lets an exception reach main: it becomes the step's error.
template <typename Step>
MessageList Guarded(const char* what, Step&& step) {
  try {
    return step();
  } catch (const std::exception& caught) {
    return MessageListWithError(std::string("internal: ") + what + " failed: " + caught.what());
  } catch (...) {
    return MessageListWithError(std::string("internal: ") + what + " failed");
  }
}

}  // namespace

int SilentPetscErrorPrintf(const char[], ...) { return 0; }

void StartPetsc(int& argumentCount, char**& arguments) {
  PetscErrorPrintf = SilentPetscErrorPrintf;
  SetOneProcessMpiDefaults();
  PetscInitialize(&argumentCount, &arguments, nullptr, "");
}

void FinishPetsc() { PetscFinalize(); }

int RunCoreProgram(int argumentCount, char** arguments, const EngineFactory& makeEngine) {
  MessageList messages;
  bool petscStarted = false;
  {
    CoreObjects objects(makeEngine);
    GlobalLogger.Print("Helvar3 core version " + std::string(coreVersionText));

    // The set-up reads and checks the command line and the settings and writes the run
    // description without PETSc, so a run that fails there never pays for the MPI start.
    if (!objects.engine)
      messages.AddError("internal: no simulation engine");
    else
      messages.Merge(Guarded("run setup", [&] {
        return objects.run.Setup(*objects.engine, objects.settings, argumentCount, arguments);
      }));
    if (!messages.hasError) {
      StartPetsc(argumentCount, arguments);
      petscStarted = true;
      // Every Newton solver that reads its options then prints its residual per iteration.
      PetscOptionsSetValue(nullptr, "-snes_monitor", nullptr);
      messages.PrintWarnings();
      messages.ClearWarnings();
      messages.Merge(Guarded("the run", [&] { return objects.run.Run(); }));
      messages.PrintWarnings();
    }
  }
  if (petscStarted) FinishPetsc();
  if (!messages.hasError) return 0;
  messages.Print();
  return -1;
}
