#pragma once
// The generic cell of the settings tests with a detailed front skin: the settings object
// evaluates it with the lines a test adds, and the tests read the layer groups of the
// validated generic tree as the device model will.
#include <gtest/gtest.h>

#include <string>

#include "materials/SemiconductorStateClass.h"
#include "syntax/SettingsObjectHelpers.h"

// Lines that make SkinFeature(1) (the front emitter of the cell) a detailed skin.
inline Lines DetailedFrontSkin() {
  return {"SkinFeature(1).ElectricalModelType = 'detailed'",
          "SkinFeature(1).Lumped.Electrical.RsheetEnable = 0",
          "SkinFeature(1).Detailed.Multiscale.ModelType = 'single point'"};
}

class DeviceTree : public ::testing::Test {
 protected:
  // Evaluates the cell with the detailed front skin and the lines; fails the test on an error.
  ParameterClass& Evaluate(const Lines& lines) {
    const MessageList messages =
        ReadAndEvaluate(settings, Lines{"settingsfile='" + (std::filesystem::path(HV_SYNTAX_TEST_DIR) /
                                                            "GenericCell.txt").string() + "'"} +
                                      DetailedFrontSkin() + lines);
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
    return *settings.genericTree.FindNode("SkinFeature");
  }
  // Element i (from 0) of the front skin's layer group after Evaluate.
  ParameterClass& Layer(int i) {
    ParameterClass* skin = settings.genericTree.FindNode("SkinFeature")->GetElement(0);
    return *skin->FindNode("Layer")->GetElement(i);
  }

  hvSettingsClass settings;
};

// The bulk state of the cell: silicon of the doping at 300 K.
inline void MakeBulkState(SemiconductorStateClass& bulk, double NA, double ND, ParameterClass& tree) {
  MessageList messages = bulk.CreateMaterial("Si", 300.0, tree, false);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  bulk.SetDoping(NA, ND, NA, ND);
  messages = bulk.ComputeEquilibrium();
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
}
