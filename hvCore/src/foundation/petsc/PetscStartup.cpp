#include "foundation/petsc/PetscStartup.h"

#include <cstdlib>

void SetOneProcessMpiDefaults() {
  // mpirun, and a scheduler that starts the processes itself, give each process its rank;
  // such a run is no singleton and chooses its own layers.
  if (std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr) return;
  // Further settings measured on top of these two (btl 'self', osc 'pt2pt', hwloc without
  // its GL probe) made the start no faster, so they are not set.
  setenv(PetscStartup::kSingletonIsolated, PetscStartup::kSingletonIsolatedDefault, 0);
  setenv(PetscStartup::kPointToPointLayer, PetscStartup::kPointToPointLayerDefault, 0);
}
