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

// A command-line settings line "name=value" as the settings list gives it back.
inline std::string ArgumentStatement(const std::string& argument) {
  const size_t equals = argument.find('=');
  return argument.substr(0, equals) + " = " + argument.substr(equals + 1) + ";";
}
