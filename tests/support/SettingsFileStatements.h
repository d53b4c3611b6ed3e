#pragma once
// The statements of a settings file as the settings list gives them back: every line that is
// no comment, in order. Holds for the examples and fixtures, which are written as
// "name = value;" one to a line.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> SettingsFileStatements(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '%') lines.push_back(line);
  return lines;
}
