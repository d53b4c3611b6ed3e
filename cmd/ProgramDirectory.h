#pragma once
// The folder of the running program, where the front ends look for hvcore.
#include <filesystem>

// The folder of /proc/self/exe with a trailing '/', looked up once; empty when the program's
// path is not available, so names joined to it resolve against the working directory.
std::filesystem::path GetProgramDirectory();
