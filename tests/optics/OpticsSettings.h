#pragma once
// The optics tests' settings: a one-dimensional silicon cell lit by AM1.5g from the front
// (OpticsCell.txt), with the lines a test adds, read and evaluated by the settings object as
// the core reads a settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/NumericHelpers.h"
#include "optics/WavelengthTables.h"
#include "settings/hvObject.h"
#include "syntax/hvSettingsClass.h"

using Lines = std::vector<std::string>;

// A settings vector "[v1 v2 ...]" of the values at full precision.
inline std::string List(const std::vector<double>& values) {
  std::ostringstream text;
  text.precision(17);
  text << "[";
  for (size_t i = 0; i < values.size(); ++i) text << (i ? " " : "") << values[i];
  text << "]";
  return text.str();
}

// The lines of a, then those of b.
inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class OpticsSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetSpectralTables() = SpectralTables();
    GetSpectralTables().illumWavelengths = MakeGrid(250, 1200, 191, "lin");
  }

  // Reads the cell with the extra lines; messages of reading and evaluating are returned.
  MessageList Read(const Lines& extra) {
    std::vector<std::string> texts = {"hvcore", "settingsfile='" + cellFile + "'"};
    texts.insert(texts.end(), extra.begin(), extra.end());
    std::vector<const char*> arguments;
    for (const std::string& text : texts) arguments.push_back(text.c_str());
    settings.Reset();
    MessageList messages = settings.ReadSettings(static_cast<int>(arguments.size()), arguments.data());
    if (messages.hasError) return messages;
    messages.Merge(settings.Evaluate());
    return messages;
  }
  // Reads the cell and returns the node at the dotted name; an error fails the test.
  ParameterClass& Node(const Lines& extra, const std::string& name) {
    const MessageList messages = Read(extra);
    for (const std::string& text : messages.errors) ADD_FAILURE() << "settings error: " << text;
    ParameterClass* node = settings.FindParameter(name);
    EXPECT_NE(node, nullptr) << name;
    return node ? *node : missing;
  }

  // Reads the cell and initialises the object with the group at the dotted name.
  MessageList InitializeFrom(hvObject& object, const std::string& group, const Lines& extra) {
    ParameterClass& node = Node(extra, group);
    bool changed = false;
    return object.Initialize(node, &changed);
  }

  static std::string CellFile() {
    return (std::filesystem::path(HV_OPTICS_TEST_DIR) / "OpticsCell.txt").string();
  }

  hvSettingsClass settings;
  ParameterClass missing;
  std::string cellFile = CellFile();  // the settings file the lines are added to
};
