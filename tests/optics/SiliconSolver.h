#pragma once
// An optical solver read on the silicon cell of OpticsCell.txt, lit from the front: the
// source of silicon's optical constants for the tests of the total-reflection split and of the
// light trapping fitted to it.
#include "OpticsSettings.h"
#include "optics/OSolverClass.h"

class SiliconSolverTest : public OpticsSettingsTest {
 protected:
  void SetUp() override {
    OpticsSettingsTest::SetUp();
    ParameterClass& optical = Node({}, "Optical");
    solver.illuminationNeeded = true;
    solver.thickness = 0.018;  // cm
    bool changed = false;
    const MessageList messages = solver.Initialize(optical, &changed);
    for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  }

  OSolverClass solver;
};
