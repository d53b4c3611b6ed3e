#pragma once
// Open MPI settings for a program that runs as one process, applied before the first
// PetscInitialize of the process by hvcore's entry and by the fitter. Without them Open MPI's
// singleton start probes for a process manager and for network transports, which costs
// about 0.3 s of every run and every PETSc test program.
//
// Each variable is set only when it has no value yet, so a value of the user or a launcher
// wins; a process started by mpirun is no singleton and is left alone entirely.
//
// Isolated singletons all take the same job name, so their session folders under the
// temporary folder collide: one process removing its folder at its end races another creating
// its own, whose MPI start then fails ("orte_init failed"). Each process therefore gets its own
// session base, a private folder made at the first call and removed at the process's exit.
namespace PetscStartup {

inline constexpr char kSingletonIsolated[] = "OMPI_MCA_ess_singleton_isolated";
inline constexpr char kSingletonIsolatedDefault[] = "1";
inline constexpr char kPointToPointLayer[] = "OMPI_MCA_pml";
inline constexpr char kPointToPointLayerDefault[] = "ob1";
inline constexpr char kSessionFolderBase[] = "OMPI_MCA_orte_tmpdir_base";

}  // namespace PetscStartup

void SetOneProcessMpiDefaults();
