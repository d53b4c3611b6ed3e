#pragma once
// What the program entry and the run object need of PETSc, as a table of functions: start
// and finish, the Newton monitor of a run, and the TAO fitter of an optimisation. The driver
// library links PETSc and fills the table with its own functions (LinkedPetsc); hvcore fills
// it with those of its engine library, which it loads only when a run needs PETSc, so that
// '--help', '--version' and runs that fail in the setup never map PETSc's libraries.
#include <memory>

class NLSQBaseClass;

using TaoFitterMaker = std::unique_ptr<NLSQBaseClass> (*)();

struct PetscRuntime {
  // Silences PETSc's error printer, sets the Open MPI defaults of a one-process run and
  // starts PETSc with the process's arguments.
  void (*start)(int& argumentCount, char**& arguments);
  void (*finish)();
  // For a process that would end at once, without finishing PETSc and MPI: where no other
  // process waits for MPI's finish (an isolated singleton), removes what the MPI start left
  // on disk (the process's private session folder; MPI's shared-memory segments are unlinked
  // as soon as they are made) and returns true; otherwise returns false, and PETSc must be
  // finished.
  bool (*leave)();
  // Every Newton solver that reads its options then prints its residual per iteration.
  void (*monitorNewtonIterations)();
  TaoFitterMaker makeTaoFitter;
};

// The table of the PETSc linked into the program.
const PetscRuntime& LinkedPetsc();
