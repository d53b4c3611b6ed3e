#pragma once
// Fixture for tests that declare settings trees: every test starts from a freshly built unit
// table (node ids from 0), the catalogue threshold unset, no registered nodes, no material
// bookkeeping, an empty image cache and neither input-file mode.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>

#include "settings/SettingsFileEntry.h"
#include "settings/SettingsRegistry.h"
#include "settings/Units.h"

class FreshSettings : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

 private:
  static void Reset() {
    BuildUnitTable();
    SettingsRegistry::declaredThreshold = INT32_MAX;
    SettingsRegistry::registeredNodes.clear();
    SettingsRegistry::materialRequirements.clear();
    SettingsRegistry::usedMaterials.clear();
    ClearInputFileCache();
    SettingsRegistry::inputFileMode = false;
    SettingsRegistry::storeInputs = false;
    SettingsRegistry::inputFile = nullptr;
    SettingsRegistry::resultsFile = nullptr;
    SettingsRegistry::settingsFolder.clear();
  }
};

// Settings lines as a settings file would give them; lines that are no statement are left out.
inline SettingsLineList MakeLines(std::initializer_list<std::string> texts) {
  SettingsLineList lines;
  for (const std::string& text : texts) {
    SettingsFileEntry entry;
    ParseSettingsLine(entry, text);
    if (entry.valid) lines.push_back(entry);
  }
  return lines;
}
