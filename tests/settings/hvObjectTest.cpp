/*
 * Drives the life cycle of hvObject through a subclass that counts its hooks. Initialize runs
 * Check and, if that gives no error, ReadSettings; it also compares the tree with the stored
 * snapshot and raises the caller's flag on a difference. A failed check leaves the snapshot alone,
 * so later comparisons still refer to the last accepted settings. The first tests edit one
 * temperature directly in a small tree. The later ones apply settings lines to larger trees and
 * compare the snapshot's verdict with the tree's own Equals.
 */
#include "settings/hvObject.h"

#include <gtest/gtest.h>

#include "FreshSettings.h"
#include "settings/SettingsFileEntry.h"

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
    // The warning carries no meaning of its own; it lets a test see that messages from this hook
    // reach the caller of Initialize.
    messages.AddWarning("read");
    return messages;
  }
  void FreeResources() override { ++frees; }
};

class hvObjectProtocol : public FreshSettings {
 protected:
  void SetUp() override {
    // The base set-up comes first, so that the tree is declared on freshly prepared settings.
    FreshSettings::SetUp();
    tree.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
    tree.Finalize();
    // No settings lines are applied to this tree, so the marks for active nodes and set values are
    // put in by hand, on the groups as well as on the value.
    tree.Lookup("Thermal.T")->SetActive();
    tree.SetActive();
    tree.valueSet = tree.Lookup("Thermal")->valueSet = true;
  }
  ParameterClass tree;
};

}  // namespace

TEST_F(hvObjectProtocol, FirstInitializeSetsTheCallersFlag) {
  CountingObject object;
  // An object that has never been initialised already counts as changed.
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
  EXPECT_FALSE(object.HaveSettingsChanged(tree));
}

TEST_F(hvObjectProtocol, EqualTreeRunsAgainButReportsNoChange) {
  CountingObject object;
  bool changed = false;
  object.Initialize(tree, &changed);
  bool again = false;
  EXPECT_FALSE(object.Initialize(tree, &again).hasError);
  EXPECT_FALSE(again);
  EXPECT_FALSE(object.HasChanged());
  // Check and ReadSettings run again for an equal tree; only the report of a change is left out.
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
  // A caller that does not care about changes may pass a null pointer for the flag.
  EXPECT_TRUE(object.Initialize(tree, nullptr).errors.empty());
}

TEST_F(hvObjectProtocol, FailingCheckStopsBeforeReadSettingsAndKeepsTheStoredTree) {
  CountingObject object;
  bool changed = false;
  object.Initialize(tree, &changed);
  // This copy is taken before the failing call, so it can show afterwards that the snapshot was
  // not replaced.
  const SettingsSnapshot stored = object.storedSettings;
  tree.Lookup("Thermal.T")->doubleValue = 400;
  object.failCheck = true;
  bool flag = false;
  const MessageList messages = object.Initialize(tree, &flag);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"temperature check failed"});
  // The single read comes from the first, successful call, and so does the initialised state
  // checked below.
  EXPECT_EQ(object.reads, 1);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(object.initialised);
  EXPECT_TRUE(object.storedSettings == stored);
  EXPECT_TRUE(object.HaveSettingsChanged(tree));
  // Going back to 298.15 makes the tree equal to the snapshot again. Had the failed call stored
  // 400, this would count as a change.
  tree.Lookup("Thermal.T")->doubleValue = 298.15;
  EXPECT_FALSE(object.HaveSettingsChanged(tree)) << "the stored values are those of the first tree";

  CountingObject fresh;
  fresh.failCheck = true;
  fresh.Initialize(tree, &flag);
  EXPECT_FALSE(fresh.initialised);
  // An object whose first check fails keeps an empty snapshot, equal to a newly made one.
  EXPECT_TRUE(fresh.storedSettings == SettingsSnapshot());
}

TEST_F(hvObjectProtocol, WithoutTrackingChangedNeverMoves) {
  CountingObject object;
  object.SetTrackChanges(false);
  bool changed = false;
  object.Initialize(tree, &changed);
  // With tracking off the state is frozen at what it was: true for this new object, and it stays
  // true after a second call with an equal tree.
  EXPECT_TRUE(changed) << "a new object counts as changed";
  object.Initialize(tree, &changed);
  EXPECT_TRUE(object.HasChanged());

  CountingObject tracked;
  tracked.Initialize(tree, &changed);
  tracked.Initialize(tree, &changed);
  ASSERT_FALSE(tracked.HasChanged());
  // This object is frozen in the unchanged state, so going from 298.15 to 250 raises no flag. The
  // settings are read all the same, which makes the third read.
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
  // An unknown name counts as unchanged. The name can be found in the tree afterwards, and that
  // node does not make the settings as a whole count as changed either.
  EXPECT_FALSE(object.HasSettingChanged(tree, "Nowhere.Setting"));
  EXPECT_NE(tree.FindNode("Nowhere.Setting"), nullptr);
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
  // Release frees the resources once and clears initialised but leaves the snapshot, so the next
  // call with the same tree reports no change.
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
  // The copy has a snapshot with the values at the time of Initialize. Editing the live tree does
  // not alter it, so the new temperature shows up as a difference.
  EXPECT_FALSE(copy.HaveSettingsChanged(tree));
  tree.Lookup("Thermal.T")->doubleValue = 305;
  EXPECT_TRUE(copy.HaveSettingsChanged(tree));
}

namespace {

// Neighbouring settings of the same type stand next to each other, so that a test can move a
// character or number from one to the next. The second SkinFeature gets no thickness and therefore
// keeps its default of 1 um.
const std::vector<std::string> kBaseLines = {
    "Thermal.T = 300 K",       "Names.A = 'ab'",     "Names.B = 'c'",
    "Lists.V = [1 2]",         "Lists.W = [3]",      "Flags.On = 0",
    "Domain.Dimensions = 1",   "Model = 'a'",        "SkinFeature(1).Name = 'front'",
    "SkinFeature(1).Thickness = 1 um", "SkinFeature(2).Name = 'rear'"};

// Settings of several types, a group and an indexed group, applied from lines as a run does.
class ChangeDetection : public FreshSettings {
 protected:
  // The declared tree with the base lines and then the further ones applied.
  static void MakeTree(ParameterClass& root, const std::vector<std::string>& further) {
    Declare(root);
    std::vector<std::string> lines = kBaseLines;
    // The further lines come after the base ones: a second line for the same key overrides the
    // first value, and a new key extends the tree.
    lines.insert(lines.end(), further.begin(), further.end());
    Apply(root, lines);
  }
  static void Declare(ParameterClass& root) {
    root.syntaxName = "generic";
    root.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
    root.Lookup("Names.A")->SetString();
    root.Lookup("Names.B")->SetString();
    root.Lookup("Lists.V")->SetDoubleVector(" ");
    root.Lookup("Lists.W")->SetDoubleVector(" ");
    root.Lookup("Flags.On")->SetBoolDefault(false);
    root.Lookup("Domain.Dimensions")->SetIntDefault(1);
    root.Lookup("Model")->SetOptionsDefault({"a", "b"}, "a");
    // Marking the group as indexed lets lines address its elements by number, while the names and
    // defaults declared below serve as the pattern for each element.
    root.Lookup("SkinFeature")->SetIndexed("iskin");
    root.Lookup("SkinFeature.Name")->SetString();
    root.Lookup("SkinFeature.Thickness")->SetDoubleDefault(1, "um");
    root.Finalize();
  }
  static void Apply(ParameterClass& root, const std::vector<std::string>& texts) {
    SettingsLineList lines;
    for (const std::string& text : texts) {
      SettingsFileEntry entry;
      ParseSettingsLine(entry, text);
      // A failing assertion returns from this helper only, so the test would go on with a tree
      // that has none of its lines applied.
      ASSERT_TRUE(entry.valid) << text;
      lines.push_back(entry);
    }
    const MessageList messages = root.ApplySettingsLines(lines);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
};

}  // namespace

// A run after a sweep step or a GUI edit rebuilds what changed: every single changed value is
// reported, also where the values of neighbouring settings only shift across their boundary,
// and the same values given otherwise report none. The snapshot agrees with the tree
// comparison in every case.
TEST_F(ChangeDetection, EveryChangedValueIsReportedAndTheSameValuesAreNot) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // replace or extend the base lines
    bool changed;
  };
  // Moving text turns ab and c into a and bc, and moving numbers turns [1 2] and [3] into [1] and
  // [2 3]. Strung together, both sides read the same, so a snapshot has to keep the boundaries
  // between values. The changed temperature differs from 300 by about 1e-13, which a comparison of
  // rounded text would miss.
  const std::vector<Case> cases = {
      {"the same lines", {}, false},
      {"the same values in another order", {"Model = 'a'", "Thermal.T = 300 K"}, false},
      {"text moved across two settings", {"Names.A = 'a'", "Names.B = 'bc'"}, true},
      {"numbers moved across two lists", {"Lists.V = [1]", "Lists.W = [2 3]"}, true},
      {"a list one longer", {"Lists.W = [3 3]"}, true},
      {"a bool", {"Flags.On = 1"}, true},
      {"an integer", {"Domain.Dimensions = 2"}, true},
      {"an option", {"Model = 'b'"}, true},
      {"a number by its last digit", {"Thermal.T = 300.0000000000001 K"}, true},
      {"an element's default replaced", {"SkinFeature(2).Thickness = 2 um"}, true},
      {"an element's text by its last letter", {"SkinFeature(2).Name = 'reap'"}, true},
      {"one more element", {"SkinFeature(3).Name = 'edge'"}, true},
  };
  ParameterClass base;
  MakeTree(base, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParameterClass tree;
    MakeTree(tree, c.lines);
    // A new object for each case takes the base tree first, so each tree is compared with the base
    // and not with the case before it.
    CountingObject object;
    bool first = false;
    ASSERT_FALSE(object.Initialize(base, &first).hasError);
    bool changed = false;
    ASSERT_FALSE(object.Initialize(tree, &changed).hasError);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(object.HasChanged(), c.changed);
    // The snapshot and the live trees are compared by separate code, and both must reach the same
    // verdict in each case.
    EXPECT_EQ(SettingsSnapshot(tree) != SettingsSnapshot(base), !tree.Equals(base));
  }
}

// One setting is found again in the stored values, inside groups and elements named by index.
TEST_F(ChangeDetection, ANamedSettingIsComparedWithItsStoredValue) {
  ParameterClass tree;
  MakeTree(tree, {});
  CountingObject object;
  bool changed = false;
  ASSERT_FALSE(object.Initialize(tree, &changed).hasError);
  // The edits go into a second tree with the same declaration, while the object still holds the
  // values of the first.
  ParameterClass edited;
  MakeTree(edited, {"SkinFeature(2).Thickness = 2 um", "Names.B = 'd'"});
  // A group counts as changed when a setting inside it does: Names is reported because of Names.B,
  // although Names.A is equal. Elements are told apart by index, so the new thickness of the
  // second leaves the first unchanged. An element or setting that neither side has, such as
  // SkinFeature(7), is not a change.
  const struct {
    const char* name;
    bool changed;
  } cases[] = {{"SkinFeature(2).Thickness", true}, {"SkinFeature(1).Thickness", false}, {"SkinFeature(2).Name", false},
               {"Names.B", true},                  {"Names.A", false},                  {"Names", true},
               {"Thermal.T", false},               {"SkinFeature(7).Name", false},      {"Nowhere.Setting", false}};
  for (const auto& c : cases) EXPECT_EQ(object.HasSettingChanged(edited, c.name), c.changed) << c.name;
}
