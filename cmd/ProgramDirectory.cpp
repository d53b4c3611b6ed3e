/*
 * Resolves /proc/self/exe in a static initialiser that runs once, even with concurrent first
 * calls, and returns copies of the result.
 */
#include "cmd/ProgramDirectory.h"

#include <system_error>

std::filesystem::path GetProgramDirectory() {
  static const std::filesystem::path folder = [] {
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || program.empty()) return std::filesystem::path();
    return program.parent_path() / "";
  }();
  return folder;
}
