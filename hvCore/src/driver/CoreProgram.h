#pragma once
// The whole life of one hvcore run: the three top-level objects, the banner, setup, PETSc
// start with its error printer silenced (only once the setup succeeded), the run, teardown in
// reverse order, PETSc finish and the final message list. hvcore's main passes its engine;
// test programs pass others.
#include <functional>
#include <memory>

#include "driver/PetscRuntime.h"
#include "driver/SimulationClass.h"
#include "driver/hvSingleSimBaseClass.h"
#include "syntax/hvSettingsClass.h"

using EngineFactory = std::function<std::unique_ptr<hvSingleSimBaseClass>()>;

// The program's settings object, run object and engine. Members are built in declaration
// order and destroyed in reverse: the engine first, the settings object last.
struct CoreObjects {
  hvSettingsClass settings;
  SimulationClass run;
  std::unique_ptr<hvSingleSimBaseClass> engine;

  explicit CoreObjects(const EngineFactory& makeEngine) : settings(), run(), engine(makeEngine()) {}
};

// The PETSc linked into the program (the driver library's functions, which LinkedPetsc()
// gathers). PETSc's error printer replacement: prints nothing and reports success, so PETSc's own
// tracebacks never reach the console; errors reach the user as message texts only.
int SilentPetscErrorPrintf(const char format[], ...);

// Installs the silent printer, sets the Open MPI defaults of a one-process run and starts
// PETSc with the process's arguments; the result of the start is not inspected.
void StartPetsc(int& argumentCount, char**& arguments);
void FinishPetsc();

// How RunCoreProgram ends. kTearDown destroys the three objects, finishes PETSc and ends the
// HDF5 library, and returns the exit code. kEndProcess, for a program that ends once the run
// ended (hvcore), ends the process there instead: the results are written by then, so it
// closes every file HDF5 still holds, prints the final messages, flushes the standard
// streams, removes MPI's session folder and exits with the code, without destroying the
// objects, finishing MPI or running the libraries' exit handlers, which cost about a tenth
// of a short run and leave nothing behind that the system does not clear. A run that may
// give PETSc options still tears down in full (PETSc prints at its finish for some of them),
// and so do a process whose MPI a launcher or process manager waits for (anything but an
// isolated singleton) and every build with a sanitizer, whose leak check needs the teardown.
enum class CoreProgramEnd { kTearDown, kEndProcess };

// Runs hvcore on the process's arguments with the engine the factory builds; returns the
// exit code, 0 or -1. PETSc starts once the setup succeeded, so a run whose command line or
// settings fail there ends without it, with the same output; a run that may give PETSc
// options (a '-' argument other than '-diag', PETSC_OPTIONS, a petscrc file) starts it first.
// PETSc is reached through the table; without one, the linked PETSc's.
int RunCoreProgram(int argumentCount, char** arguments, const EngineFactory& makeEngine, const PetscRuntime& petsc,
                   CoreProgramEnd end = CoreProgramEnd::kTearDown);
int RunCoreProgram(int argumentCount, char** arguments, const EngineFactory& makeEngine);
