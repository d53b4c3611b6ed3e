// hvcore: the console simulation core. This program is small on purpose: it answers '--help',
// '-h' and '--version' itself and otherwise loads the core from the program library beside
// it, which holds the settings, the setup and the results file, and which loads the engine
// with PETSc from its own library only when a run needs them. Linked to the C library alone,
// the program starts in a few milliseconds, and the libraries that the core and PETSc load
// later find few objects in the process's global scope before their own.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "driver/CoreInfoOptions.h"
#include "driver/CoreProgramModule.h"
#include "driver/LibraryLoadOrder.h"

namespace {

// The full name of a file beside this program, whose own name the kernel gives. Returns
// false when it does not fit.
template <size_t N>
bool FileBesideProgram(char (&name)[PATH_MAX], const char (&file)[N]) {
  const ssize_t length = readlink("/proc/self/exe", name, sizeof(name) - 1);
  if (length <= 0) return false;
  name[length] = '\0';
  char* slash = std::strrchr(name, '/');
  if (slash == nullptr) return false;
  const size_t folderLength = static_cast<size_t>(slash - name) + 1;
  if (folderLength + N > sizeof(name)) return false;
  std::memcpy(slash + 1, file, N);
  return true;
}

// BLAS and LAPACK come from the serial OpenBLAS, whose thread pool does not start with the
// process: loaded by their full names first, they are the libraries of those names that the
// program library, PETSc and the engine then find loaded. A missing file leaves the choice to
// the system's search.
void LoadSerialBlas() {
#ifdef HV_SERIAL_BLAS_DIR
  for (const char* file : {HV_SERIAL_BLAS_DIR "/libopenblas.so.0", HV_SERIAL_BLAS_DIR "/libblas.so.3",
                           HV_SERIAL_BLAS_DIR "/liblapack.so.3"})
    dlopen(file, RTLD_LAZY | RTLD_LOCAL);
#endif
}

// The libraries that the program library needs, in the order of the order file beside it.
void LoadProgramLibrariesInOrder() {
  LoadSerialBlas();
  char orderFile[PATH_MAX];
  if (FileBesideProgram(orderFile, kCoreProgramOrderFile)) LoadLibrariesInOrder(orderFile);
}

// Prints the error line in the system's form and gives the exit code of an error.
int Failed(const char* text, const char* library, const char* separator, const char* rest) {
  std::printf("Error: internal: %s '%s'%s%s\n", text, library, separator, rest);
  std::fflush(stdout);
  return -1;
}

}  // namespace

int main(int argumentCount, char** arguments) {
  if (AnswerCoreInfoOption(argumentCount, arguments)) return 0;
  char library[PATH_MAX];
  if (!FileBesideProgram(library, kCoreProgramModuleFile))
    return Failed("cannot find the program library", kCoreProgramModuleFile, "", "");
  LoadProgramLibrariesInOrder();
  // Its symbols stay out of the global scope: the engine library, which uses them, names the
  // program library as its dependency, and PETSc's and Open MPI's libraries, loaded later
  // into the global scope, then search only a handful of objects before their own.
  void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    return Failed("cannot load the program library", library, reason != nullptr ? ": " : "", reason != nullptr ? reason : "");
  }
  const auto entry = reinterpret_cast<int (*)(int, char**)>(dlsym(handle, kCoreProgramModuleEntry));
  if (entry == nullptr) return Failed("the program library", library, " has no entry 'HvcoreProgramMain'", "");
  // The library stays loaded until the process exits: its exit handlers run then.
  return entry(argumentCount, arguments);
}
