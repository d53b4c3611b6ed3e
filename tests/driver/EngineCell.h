#pragma once
// An example cell read as hvcore reads it, with the solution-type lines of a test in place
// of the example's own, into a settings object and the engine initialised from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "driver/hvCoreClass.h"
#include "syntax/SettingsObjectHelpers.h"

// The example's statements without its solution type and the lines that begin with one of
// the dropped prefixes, followed by the given lines.
inline std::string ExampleWith(const std::string& example, const Lines& lines, const Lines& dropped = {}) {
  std::ifstream in(std::filesystem::path(HV_EXAMPLES) / example);
  std::ostringstream out;
  std::string line;
  auto drop = [&](const std::string& text) {
    if (text.rfind("Solver.SolutionType", 0) == 0) return true;
    for (const std::string& prefix : dropped)
      if (text.rfind(prefix, 0) == 0) return true;
    return false;
  };
  while (std::getline(in, line))
    if (!drop(line)) out << line << "\n";
  for (const std::string& extra : lines) out << extra << ";\n";
  return out.str();
}

class EngineCell : public ::testing::Test {
 protected:
  // Writes the settings file, reads and evaluates it and initialises the engine (or the
  // given one).
  MessageList Init(const std::string& example, const Lines& lines, const Lines& dropped = {},
                   hvCoreClass* target = nullptr) {
    return InitFromText(ExampleWith(example, lines, dropped), target);
  }
  // The same from settings lines of a test's own cell.
  MessageList InitFromLines(const Lines& lines, hvCoreClass* target = nullptr) {
    std::string text;
    for (const std::string& line : lines) text += line + ";\n";
    return InitFromText(text, target);
  }
  MessageList InitFromText(const std::string& text, hvCoreClass* target) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("engine-cell-" + std::to_string(::getpid()) + ".txt");
    {
      std::ofstream out(file);
      out << text;
    }
    MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"});
    std::filesystem::remove(file);
    if (messages.hasError) return messages;
    return (target != nullptr ? *target : engine).InitFromSettings(settings.genericTree);
  }
  // Initialises and runs one point; failures of either fail the test.
  void Run(const std::string& example, const Lines& lines, const Lines& dropped = {}) {
    MessageList messages = Init(example, lines, dropped);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    messages = engine.RunSimulation(results, 2);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  double Scalar(const std::string& name) {
    const ScalarResult* entry = results.Scalars.Find(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry != nullptr ? entry->value : 0.0;
  }

  hvSettingsClass settings;
  hvCoreClass engine;
  ResultSet results;
};

// The lines of a single JV-point at the internal voltage V, with or without light.
inline Lines SinglePoint(double V, bool light) {
  return {"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'Vintern'",
          "Solver.SingleJVPoint.Vintern = " + std::to_string(V) + " V",
          std::string("Solver.Illumination.Enable = ") + (light ? "1" : "0")};
}

// Settings lines and the first error they end with.
struct ErrorCase {
  const char* label;
  Lines lines;
  std::string error;
};
