// hvcore: the console simulation core. The settings come from the command line and the
// settings file it names; the exit code is 0 on success and -1 on any error. The engine and
// PETSc come from the engine library beside the program, loaded only when a run needs them.
#include "driver/CoreProgram.h"
#include "driver/LoadedEngine.h"
#include "foundation/StartupTables.h"

int main(int argumentCount, char** arguments) {
  BuildStartupTables();
  return RunCoreProgram(argumentCount, arguments, MakeLoadedEngine, LoadedPetsc());
}
