#pragma once
// Helpers of the settings-object tests: the program's arguments as the core receives them,
// reading and evaluating a settings object, and the complete generic cell of GenericCell.txt
// with the lines a test adds on the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "syntax/hvSettingsClass.h"

using Lines = std::vector<std::string>;

// The program's arguments: the program name, then the given texts.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> texts) : texts_(std::move(texts)) {
    texts_.insert(texts_.begin(), "hvcore");
    for (const std::string& text : texts_) pointers_.push_back(text.c_str());
  }
  int Count() const { return static_cast<int>(pointers_.size()); }
  const char* const* Values() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
};

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

inline Lines operator+(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Reset, ReadSettings and, when reading succeeded, Evaluate.
inline MessageList ReadAndEvaluate(hvSettingsClass& settings, const Lines& texts) {
  const Arguments arguments(texts);
  settings.Reset();
  MessageList messages = settings.ReadSettings(arguments.Count(), arguments.Values());
  if (messages.hasError) return messages;
  messages.Merge(settings.Evaluate());
  return messages;
}

// A one-dimensional front-junction cell in the generic syntax that evaluates without a message.
inline std::filesystem::path GenericCellFile() {
  return std::filesystem::path(HV_SYNTAX_TEST_DIR) / "GenericCell.txt";
}

// Lines that make the generic cell two-dimensional: the domain width and full-area features.
inline Lines TwoDimensionalCell() {
  return {"Domain.Dimensions = 2",
          "Domain.Wx = 100 um",
          "SkinFeature(1).Geometry.Shape = 'full'",
          "SkinFeature(2).Geometry.Shape = 'full'",
          "ContactFeature(1).Geometry.Shape = 'full'",
          "ContactFeature(2).Geometry.Shape = 'full'",
          "MetalFeature(1).Geometry.Shape = 'full'"};
}

// The generic cell's rear skin made conductive (p-type) under full-area rear metal, as a rear
// contact needs.
inline const Lines kConductiveRearSkin = {"SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
                                          "SkinFeature(2).Lumped.Electrical.Rsheet = 50 Ohm",
                                          "SkinFeature(2).Lumped.Electrical.ConductionType = 'p-type'",
                                          "MetalFeature(2).Name = 'rear metal'",
                                          "MetalFeature(2).Geometry.Plane = 'rear'",
                                          "MetalFeature(2).Electrical.Polarity = 'p-type'",
                                          "MetalFeature(2).Optical.ShadingFraction = 0"};

// Lines that light the generic cell from the rear too.
inline const Lines kRearIllumination = {"Optical.RearIllumination.Enable = 1",
                                        "Optical.TextZ.RearZ.Type = 'Green02-limit'",
                                        "Optical.TextZ.RearText.Text.Type = 'const'",
                                        "Optical.TextZ.RearText.Text.Const = 0.9"};

// Evaluates the generic cell with the command-line lines added; the object is fresh each time.
class GenericCellTest : public ::testing::Test {
 protected:
  MessageList Evaluate(const Lines& commandLine) { return EvaluateCell(settings, commandLine); }
  static MessageList EvaluateCell(hvSettingsClass& object, const Lines& commandLine) {
    return ReadAndEvaluate(object, Lines{"settingsfile='" + GenericCellFile().string() + "'"} + commandLine);
  }

  // The generic tree's node at the key as the applied tree names it (elements by index, a
  // group by its name); fails the test when the key names no node.
  static ParameterClass& Node(hvSettingsClass& object, const std::string& key) {
    ParameterClass* node = object.genericTree.ResolveSettingName(key).node;
    if (node == nullptr) node = object.genericTree.FindNode(key);
    EXPECT_NE(node, nullptr) << key;
    static ParameterClass missing;
    return node ? *node : missing;
  }
  ParameterClass& Node(const std::string& key) { return Node(settings, key); }

  // Whether some setting took the last line of that name.
  bool Used(const std::string& name) const {
    for (auto line = settings.settingsLines.rbegin(); line != settings.settingsLines.rend(); ++line)
      if (line->name == name) return line->used;
    ADD_FAILURE() << "no line " << name;
    return false;
  }

  hvSettingsClass settings;
};
