#pragma once
// Puts a built program at another path for a test: a hard link where the file system allows
// it, else a copy. Sanitizer builds make programs of several hundred megabytes, and a copy
// per test fills a small temporary disk when many tests run at once.
#include <filesystem>
#include <system_error>

inline void InstallProgram(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ignored;
  std::filesystem::remove(to, ignored);
  std::error_code failed;
  std::filesystem::create_hard_link(from, to, failed);
  if (failed) std::filesystem::copy_file(from, to);
}
