#pragma once
// The folder of the running program, where the optical-data file and the core program are
// looked up beside the executable that asks for them.
#include <filesystem>

// The folder of /proc/self/exe with a trailing '/', computed once per process; an empty path
// when the link cannot be read, so that file names resolve against the working directory.
std::filesystem::path GetProgramDirectory();
