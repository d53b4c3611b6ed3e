#pragma once
// The generic cell of the settings tests, evaluated by the settings object with the lines a
// test adds: the device-model tests read groups of the validated generic tree as the domain
// will.
#include <gtest/gtest.h>

#include <string>

#include "syntax/SettingsObjectHelpers.h"

class EvaluatedCell : public ::testing::Test {
 protected:
  // Evaluates the cell with the lines; the messages of the evaluation are returned.
  MessageList EvaluateCell(const Lines& lines) {
    return ReadAndEvaluate(settings, Lines{"settingsfile='" + GenericCellFile().string() + "'"} + lines);
  }
  // Evaluates and fails the test on an error; returns the named node of the generic tree.
  ParameterClass& Evaluated(const Lines& lines, const std::string& node) {
    const MessageList messages = EvaluateCell(lines);
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
    return *settings.genericTree.Lookup(node);
  }

  hvSettingsClass settings;
};
