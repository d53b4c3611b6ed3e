#pragma once
// Open MPI settings for a program that runs as one process, applied before the first
// PetscInitialize of the process by hvcore's entry and by the fitter. Without them Open MPI's
// singleton start probes for a process manager and for network transports, which costs
// about 0.3 s of every run and every PETSc test program.
//
// Each variable is set only when it has no value yet, so a value of the user or a launcher
// wins; a process started by mpirun is no singleton and is left alone entirely.
//
// A singleton that is not isolated (the user's choice) may reach a process manager and other
// processes, so it gets none of the further defaults.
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

struct EnvironmentDefault {
  const char* name;
  const char* value;
};

// Further defaults of an isolated singleton. Each names only what such a process selects
// anyway (its one transport 'self', the collectives available on a communicator of one
// process, the application's state and error managers, the one personality that answers,
// the shared-memory one-sided layer that a window of one process takes, the memory-mapped
// shared segments, and the plain reachability table that only network transports consult),
// so Open MPI opens a handful of its plugins instead of some fifty. Three more are left out:
// the AVX reductions (a reduction over one process only copies its buffer), the huge-page
// memory pool (memory comes from the heap without it) and the registration cache that only
// transports writing another process's memory use. hwloc opens none of its
// I/O discovery plugins (X displays, OpenCL, PCI, the libxml2 reader with ICU) and discovers
// the machine without the operating system: one machine object holding the processors the
// process may run on, instead of walking sysfs for caches, cores, NUMA nodes and the
// configuration space of every PCI device. MPI on one process binds nothing and places no
// peers, so it uses none of that; the process's processor affinity is left as it is.
// Together they take about a fifth off the MPI start and finish, and the plain discovery
// alone about 15 ms of the MPI start.
inline constexpr EnvironmentDefault kIsolatedSingletonDefaults[] = {
    {"OMPI_MCA_btl", "self"},
    {"OMPI_MCA_coll", "self,basic,libnbc"},
    {"OMPI_MCA_state", "app"},
    {"OMPI_MCA_errmgr", "default_app"},
    {"OMPI_MCA_schizo", "orte"},
    {"OMPI_MCA_osc", "sm"},
    {"OMPI_MCA_shmem", "mmap"},
    {"OMPI_MCA_reachable", "weighted"},
    {"OMPI_MCA_op", "^avx"},
    {"OMPI_MCA_mpool", "^hugepage"},
    {"OMPI_MCA_rcache", "^grdma"},
    {"HWLOC_PLUGINS_BLACKLIST", "hwloc_gl,hwloc_opencl,hwloc_pci,hwloc_xml_libxml"},
    {"HWLOC_COMPONENTS", "no_os,stop"},
};

}  // namespace PetscStartup

void SetOneProcessMpiDefaults();

// For a process that ends without finishing MPI and without its exit hooks: an isolated
// singleton (no launcher, no process manager, no other process waits for its MPI finish)
// whose MPI uses the private session folder removes that folder with what MPI left in it,
// as the exit hook does, and returns true. Any other process returns false and must finish
// MPI, which also removes a session folder under a base of the user's.
bool LeaveIsolatedSingleton();
