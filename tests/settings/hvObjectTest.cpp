#include "settings/hvObject.h"

#include <gtest/gtest.h>

#include "FreshSettings.h"

namespace {

// Counts the calls of the protocol's hooks; Check fails on request.
class CountingObject : public hvObject {
 public:
  int checks = 0;
  int reads = 0;
  int frees = 0;
  bool failCheck = false;
  double temperature = 0;

  MessageList Check(ParameterClass&) override {
    ++checks;
    if (failCheck) return MessageListWithError("temperature check failed");
    return MessageList();
  }
  MessageList ReadSettings(ParameterClass& settings) override {
    ++reads;
    temperature = settings.Lookup("Thermal.T")->doubleValue;
    MessageList messages;
    messages.AddWarning("read");
    return messages;
  }
  void FreeResources() override { ++frees; }
};

class hvObjectProtocol : public FreshSettings {
 protected:
  void SetUp() override {
    FreshSettings::SetUp();
    tree.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
    tree.Finalize();
    tree.Lookup("Thermal.T")->SetActive();
    tree.SetActive();
    tree.valueSet = tree.Lookup("Thermal")->valueSet = true;
  }
  ParameterClass tree;
};

}  // namespace

TEST_F(hvObjectProtocol, FirstInitializeSetsTheCallersFlag) {
  CountingObject object;
  EXPECT_TRUE(object.HasChanged());
  EXPECT_FALSE(object.initialised);
  bool changed = false;
  const MessageList messages = object.Initialize(tree, &changed);
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(messages.warnings, std::vector<std::string>{"read"});
  EXPECT_TRUE(changed);
  EXPECT_TRUE(object.HasChanged());
  EXPECT_TRUE(object.initialised);
  EXPECT_EQ(object.temperature, 298.15);
  EXPECT_TRUE(object.storedSettings.Equals(tree));
}

TEST_F(hvObjectProtocol, EqualTreeRunsAgainButReportsNoChange) {
  CountingObject object;
  bool changed = false;
  object.Initialize(tree, &changed);
  bool again = false;
  EXPECT_FALSE(object.Initialize(tree, &again).hasError);
  EXPECT_FALSE(again);
  EXPECT_FALSE(object.HasChanged());
  EXPECT_EQ(object.checks, 2);
  EXPECT_EQ(object.reads, 2);
  // The caller's flag is never cleared by an unchanged object.
  bool collected = true;
  object.Initialize(tree, &collected);
  EXPECT_TRUE(collected);
  // A different value is reported.
  tree.Lookup("Thermal.T")->doubleValue = 300;
  bool changedNow = false;
  object.Initialize(tree, &changedNow);
  EXPECT_TRUE(changedNow);
  EXPECT_EQ(object.temperature, 300);
  EXPECT_TRUE(object.Initialize(tree, nullptr).errors.empty());
}

TEST_F(hvObjectProtocol, FailingCheckStopsBeforeReadSettingsAndKeepsTheStoredTree) {
  CountingObject object;
  bool changed = false;
  object.Initialize(tree, &changed);
  ParameterClass stored = object.storedSettings;
  tree.Lookup("Thermal.T")->doubleValue = 400;
  object.failCheck = true;
  bool flag = false;
  const MessageList messages = object.Initialize(tree, &flag);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"temperature check failed"});
  EXPECT_EQ(object.reads, 1);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(object.initialised);
  EXPECT_TRUE(object.storedSettings.Equals(stored));
  EXPECT_EQ(object.storedSettings.Lookup("Thermal.T")->doubleValue, 298.15);

  CountingObject fresh;
  fresh.failCheck = true;
  fresh.Initialize(tree, &flag);
  EXPECT_FALSE(fresh.initialised);
  EXPECT_TRUE(fresh.storedSettings.children.empty());
}

TEST_F(hvObjectProtocol, WithoutTrackingChangedNeverMoves) {
  CountingObject object;
  object.SetTrackChanges(false);
  bool changed = false;
  object.Initialize(tree, &changed);
  EXPECT_TRUE(changed) << "a new object counts as changed";
  object.Initialize(tree, &changed);
  EXPECT_TRUE(object.HasChanged());

  CountingObject tracked;
  tracked.Initialize(tree, &changed);
  tracked.Initialize(tree, &changed);
  ASSERT_FALSE(tracked.HasChanged());
  tracked.SetTrackChanges(false);
  tree.Lookup("Thermal.T")->doubleValue = 250;
  bool flag = false;
  tracked.Initialize(tree, &flag);
  EXPECT_FALSE(tracked.HasChanged());
  EXPECT_FALSE(flag);
  EXPECT_EQ(tracked.reads, 3);
}

TEST_F(hvObjectProtocol, SettingChangeTests) {
  CountingObject object;
  bool changed = false;
  object.Initialize(tree, &changed);
  EXPECT_FALSE(object.HasSettingChanged(tree, "Nowhere.Setting"));
  EXPECT_NE(tree.FindNode("Nowhere.Setting"), nullptr);
  EXPECT_NE(object.storedSettings.FindNode("Nowhere.Setting"), nullptr);
  EXPECT_FALSE(object.HasSettingChanged(tree, "Thermal.T"));
  EXPECT_FALSE(object.HaveSettingsChanged(tree));
  tree.Lookup("Thermal.T")->doubleValue = 310;
  EXPECT_TRUE(object.HasSettingChanged(tree, "Thermal.T"));
  EXPECT_TRUE(object.HaveSettingsChanged(tree));
}

TEST_F(hvObjectProtocol, ReleaseKeepsTheStoredSettings) {
  CountingObject object;
  bool changed = false;
  object.Initialize(tree, &changed);
  const MessageList messages = object.Release();
  EXPECT_TRUE(messages.errors.empty() && messages.warnings.empty());
  EXPECT_FALSE(object.initialised);
  EXPECT_EQ(object.frees, 1);
  bool again = false;
  object.Initialize(tree, &again);
  EXPECT_FALSE(again);
  EXPECT_TRUE(object.initialised);
}

TEST_F(hvObjectProtocol, CopiesCarryTheStoredTreeAndFlags) {
  CountingObject object;
  bool changed = false;
  object.Initialize(tree, &changed);
  object.SetTrackChanges(false);
  CountingObject copy = object;
  EXPECT_TRUE(copy.initialised);
  EXPECT_FALSE(copy.trackChanges);
  EXPECT_TRUE(copy.storedSettings.Equals(tree));
}
