#include "materials/ProgramDirectory.h"

#include <system_error>

namespace {

std::filesystem::path ReadProgramDirectory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty() || !program.has_parent_path()) return {};
  std::filesystem::path folder = program.parent_path();
  if (folder.native().back() != '/') folder += "/";
  return folder;
}

}  // namespace

std::filesystem::path GetProgramDirectory() {
  // A function-local static is initialised once, also when several threads ask at once.
  static const std::filesystem::path folder = ReadProgramDirectory();
  return folder;
}
