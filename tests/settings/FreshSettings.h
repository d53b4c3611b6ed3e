#pragma once
// Fixture for tests that declare settings trees: every test starts from a freshly built unit
// table (node ids from 0), the catalogue threshold unset and no registered nodes.
#include <gtest/gtest.h>

#include <climits>

#include "settings/SettingsRegistry.h"
#include "settings/Units.h"

class FreshSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildUnitTable();
    SettingsRegistry::declaredThreshold = INT32_MAX;
    SettingsRegistry::registeredNodes.clear();
  }
};
