// hvcore: the console simulation core. The settings come from the command line and the
// settings file it names; the exit code is 0 on success and -1 on any error.
#include <memory>

#include "driver/CoreProgram.h"
#include "driver/hvCoreClass.h"
#include "foundation/StartupTables.h"

int main(int argumentCount, char** arguments) {
  BuildStartupTables();
  return RunCoreProgram(argumentCount, arguments, [] { return std::make_unique<hvCoreClass>(); });
}
