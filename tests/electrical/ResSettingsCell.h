#pragma once
// A resistive device read from the generic cell of the settings tests: the lines a test adds,
// then edits of the evaluated tree (the device type and the values that only a resistive
// device reads), the domain with its meshes, one skin model record per skin and the
// resistive solver of the first subdomain.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "SkinRecords.h"
#include "device/DomainClass.h"
#include "electrical/ResESolverClass.h"
#include "electrical/SkinModelRecord.h"
#include "settings/ParameterClass.h"
#include "syntax/SettingsObjectHelpers.h"

class ResSettingsCell : public ::testing::Test {
 protected:
  using Edit = std::function<void(ParameterClass&)>;
  // Reads and builds the device and its records; fails the test on an error.
  void Read(const Lines& lines, const Edit& edit) {
    const MessageList evaluation =
        ReadAndEvaluate(settings, Lines{"settingsfile='" + GenericCellFile().string() + "'"} + lines);
    ASSERT_FALSE(evaluation.hasError) << evaluation.errors.front();
    if (edit) edit(settings.genericTree);
    bool changed = false;
    MessageList messages = domain.Initialize(settings.genericTree, &changed);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    messages = domain.BuildMeshes();
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    ASSERT_FALSE(domain.subdomainMeshes.empty());
    messages = LinkSkinRecords(domain, records);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  BulkMeshClass& Mesh() { return domain.subdomainMeshes.front(); }
  MessageList Init() {
    solver.VoltageScale = 0.65;
    solver.Domain = &domain;
    Mesh().ResetNodeValues();
    return solver.Init(Mesh());
  }

  hvSettingsClass settings;
  DomainClass domain;
  std::deque<SkinModelRecord> records;  // stable addresses for the skins' links
  ResESolverClass solver;
};

// Sets a value of the evaluated tree by its dotted name.
inline void SetText(ParameterClass& tree, const std::string& name, const std::string& value) {
  tree.FindNode(name)->textValue = value;
}
inline void SetNumber(ParameterClass& tree, const std::string& name, double value) {
  tree.FindNode(name)->doubleValue = value;
}
