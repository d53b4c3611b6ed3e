#include "driver/CoreProgramModule.h"

#include <malloc.h>

#include "driver/CoreProgram.h"
#include "driver/LoadedEngine.h"
#include "foundation/StartupTables.h"

namespace {

// Blocks of up to this size come from the heap, not from mappings of their own, and freed
// space at the heap's top is kept up to the second size. Each opening of an HDF5 file takes a
// zeroed cache of half a megabyte, which the allocator's own rule maps afresh every time (and
// hands back at each close), so that every opening touched its pages anew; the heap now keeps
// them for the next opening. One run in one process, as hvcore is, gives the space back at
// its end.
constexpr int kHeapBlockLimit = 4 << 20;
constexpr int kKeptHeapTop = 8 << 20;

}  // namespace

extern "C" int HvcoreProgramMain(int argumentCount, char** arguments) {
  mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kKeptHeapTop);
  BuildStartupTables();
  return RunCoreProgram(argumentCount, arguments, MakeLoadedEngine, LoadedPetsc(), CoreProgramEnd::kEndProcess);
}
