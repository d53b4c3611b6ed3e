#include "foundation/petsc/PetscStartup.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The process's own MPI session base, made once with mode 0700 and removed with what MPI left
// in it when the process exits (after PETSc's own finalisation at exit, registered later).
// A plain array, so that it is still intact when the exit hook runs after static destructors.
char sessionFolder[4096] = "";
bool sessionFolderMade = false;

void RemoveSessionFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(sessionFolder, ignored);
}

const char* PrivateSessionFolder() {
  static const bool made = [] {
    std::error_code error;
    const std::string pattern = (std::filesystem::temp_directory_path(error) / "hv-mpi-XXXXXX").string();
    if (error || pattern.size() >= sizeof sessionFolder) return false;
    std::memcpy(sessionFolder, pattern.c_str(), pattern.size() + 1);
    if (mkdtemp(sessionFolder) == nullptr) return false;
    std::atexit(RemoveSessionFolder);
    sessionFolderMade = true;
    return true;
  }();
  return made ? sessionFolder : nullptr;
}

// mpirun, and a scheduler that starts the processes itself, give each process its rank;
// such a run is no singleton and chooses its own layers.
bool StartedByALauncher() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr;
}

bool SingletonIsIsolated() {
  const char* isolated = std::getenv(PetscStartup::kSingletonIsolated);
  return isolated != nullptr && std::string(isolated) == "1";
}

}  // namespace

void SetOneProcessMpiDefaults() {
  if (StartedByALauncher()) return;
  setenv(PetscStartup::kSingletonIsolated, PetscStartup::kSingletonIsolatedDefault, 0);
  setenv(PetscStartup::kPointToPointLayer, PetscStartup::kPointToPointLayerDefault, 0);
  // The further defaults are for an isolated singleton only, and only it shares its session
  // name with every other one.
  if (!SingletonIsIsolated()) return;
  for (const PetscStartup::EnvironmentDefault& entry : PetscStartup::kIsolatedSingletonDefaults)
    setenv(entry.name, entry.value, 0);
  if (std::getenv(PetscStartup::kSessionFolderBase) != nullptr) return;
  if (const char* folder = PrivateSessionFolder()) setenv(PetscStartup::kSessionFolderBase, folder, 0);
}

bool LeaveIsolatedSingleton() {
  // MPI's session folder must be the private one in use, which is removed here; one under a
  // base the user chose is left to MPI's finish.
  if (StartedByALauncher() || !SingletonIsIsolated() || !sessionFolderMade) return false;
  const char* base = std::getenv(PetscStartup::kSessionFolderBase);
  if (base == nullptr || std::strcmp(base, sessionFolder) != 0) return false;
  RemoveSessionFolder();
  return true;
}
