#include "driver/CoreProgramModule.h"

#include "driver/CoreProgram.h"
#include "driver/LoadedEngine.h"
#include "foundation/StartupTables.h"

extern "C" int HvcoreProgramMain(int argumentCount, char** arguments) {
  BuildStartupTables();
  return RunCoreProgram(argumentCount, arguments, MakeLoadedEngine, LoadedPetsc(), CoreProgramEnd::kEndProcess);
}
