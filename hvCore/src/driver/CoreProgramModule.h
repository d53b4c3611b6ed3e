#pragma once
// The entry of hvcore's program library: the whole core program (settings, setup, optics,
// results file), which the small hvcore program loads from beside itself unless an
// information option was answered. The library in turn loads the engine library when a run
// needs PETSc.

inline constexpr char kCoreProgramModuleFile[] = "libhvcore_program.so";
inline constexpr char kCoreProgramModuleEntry[] = "HvcoreProgramMain";
// Beside the program library: the libraries it needs, one a line, in the order to load them.
inline constexpr char kCoreProgramOrderFile[] = "libhvcore_program.order";

// Runs hvcore on the process's arguments; returns the exit code, 0 or -1.
extern "C" int HvcoreProgramMain(int argumentCount, char** arguments);
