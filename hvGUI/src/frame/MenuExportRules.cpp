/*
 * Splits an export path for format writers and words the error of a failed settings export.
 */
#include "frame/MenuExportRules.h"

// Only the last extension counts: a.b.png gives a.b and .png.
void SplitExportPath(const std::filesystem::path& path, std::string& base, std::string& extension) {
  const std::filesystem::path name = path.filename();
  extension = name.has_extension() ? name.extension().string() : std::string();
  base = (path.parent_path() / name.stem()).string();
}

std::string GenericExportError(const std::filesystem::path& path) {
  return "cannot write the settings file '" + path.string() + "'; check that the folder exists and is writable";
}
