// The modify-plot dialog's rules against a recording plot: field reading, limit checks and
// their messages in order, log boxes, resets and the controls each kind of plot enables.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "plots/ModifyPlotRules.h"

namespace {

// Checks the dialog's rules without a window. The fixture starts ModifyPlotRules with known
// limits, and a test writes texts into fields or ticks logTicked and then calls ApplyLimits,
// ToggleLog or ResetAxis. What the rules do to the plot arrives here as lines of text in call
// order, and what they tell the user goes into shown through report. Comparing both lists checks
// the order as well as the content.
class RecordingPlot : public ModifyPlotTarget {
 public:
  std::vector<std::string> calls;
  void SetRange(int axis, double min, double max) override {
    // std::to_string writes six decimals, so the limits 2 and 50 of Y become "range 1 2.000000
    // 50.000000".
    calls.push_back("range " + std::to_string(axis) + " " + std::to_string(min) + " " + std::to_string(max));
  }
  void SetLog(int axis, bool on) override { calls.push_back("log " + std::to_string(axis) + (on ? " on" : " off")); }
  void Redraw() override { calls.push_back("redraw"); }
};

class ModifyPlotRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rules.report = [this](const std::string& text) { shown.push_back(text); };
    // A line plot: X and Y active, Z not.
    rules.Start({0, 10, 1, 100, 0, 0}, {0.5, 8, 1, 50, 0, 0}, {false, false, false}, {true, true, false});
  }
  ModifyPlotRules rules;
  RecordingPlot plot;
  std::vector<std::string> shown;
};

TEST(ModifyPlotFields, ReadInTheCLocaleTakingTheLongestNumberPrefix) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the text that the returned pointer refers
  // to.
  const std::string saved = previous != nullptr ? previous : "C";
  // A comma-decimal locale must not change the reading (scripts/install-deps.sh generates it).
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
  // Makes sure that the comma is in force; with a decimal point the case "1,5" would prove
  // nothing.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  // Reading stops at the first character that no longer belongs to a number, so "1,5" is 1 and not
  // 1.5. Texts without a leading number are invalid, and so are nan, the infinities and 1e999,
  // which is too large for a double.
  const struct {
    const char* text;
    bool valid;
    double value;
  } cases[] = {{"  12abc", true, 12}, {"1e3", true, 1000}, {"-0.25", true, -0.25}, {"+4", true, 4},
               {"1,5", true, 1},      {"\t7", true, 7},    {"abc", false, 0},     {"", false, 0},
               {"nan", false, 0},     {"inf", false, 0},   {"-inf", false, 0},    {"1e999", false, 0},
               {"+-1", false, 0}};
  for (const auto& c : cases) {
    // A value that none of the cases expects, so a valid text that leaves it unset fails.
    double value = -99;
    EXPECT_EQ(ReadLimitText(c.text, value), c.valid) << "'" << c.text << "'";
    if (c.valid) {
      EXPECT_DOUBLE_EQ(value, c.value) << "'" << c.text << "'";
    }
  }
  // The locale belongs to the whole process, so later tests would otherwise run with the comma.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ModifyPlotFields, EnabledControlsFollowThePlotKindUnitsAndAxes) {
  // The kinds in the table are 0 for nothing drawn, 1 line, 2 scatter, 4 pie, 5 contour and 6
  // quiver. The quiver has equal units but no active axis, so axis equal stays off.
  const struct {
    const char* plot;
    std::array<bool, 3> active;
    int kind;
    const char *xUnit, *yUnit;
    bool legend, axisEqual, smooth;
  } cases[] = {
      {"line V mA/cm2", {true, true, false}, 1, "V", "mA/cm2", true, false, false},
      {"line cm cm", {true, true, false}, 1, "cm", "cm", true, true, false},
      {"scatter no units", {true, true, false}, 2, "", "", true, true, false},
      {"contour map", {true, true, true}, 5, "cm", "cm", false, true, true},
      {"contour single Y", {true, false, true}, 5, "cm", "cm", false, false, true},
      {"nothing drawn", {false, false, false}, 0, "", "", true, false, false},
      {"pie", {false, false, false}, 4, "", "", true, false, false},
      {"quiver", {false, false, false}, 6, "cm", "cm", true, false, false},
  };
  for (const auto& c : cases) {
    const ModifyPlotEnables got = ModifyPlotEnabled(c.active, c.kind, c.xUnit, c.yUnit);
    EXPECT_EQ(got.rows, c.active) << c.plot;
    EXPECT_EQ(got.legend, c.legend) << c.plot;
    EXPECT_EQ(got.axisEqual, c.axisEqual) << c.plot;
    EXPECT_EQ(got.smoothContour, c.smooth) << c.plot;
  }
}

TEST_F(ModifyPlotRulesTest, FieldsStartAtTheCurrentLimits) {
  // The fields show the current limits and not the reset ones, in short form: "0.5", not
  // "0.500000".
  EXPECT_EQ(rules.fields[0], "0.5");
  EXPECT_EQ(rules.fields[3], "50");
}

TEST_F(ModifyPlotRulesTest, InvalidXMinimumKeepsXButAppliesY) {
  rules.fields[0] = "abc";
  rules.fields[2] = "2";
  rules.ApplyLimits(plot);
  EXPECT_EQ(shown, (std::vector<std::string>{"invalid input for Xmin"}));
  // No line for axis 0: X keeps its old range in the plot, while Y gets the typed 2 and its old
  // maximum 50.
  EXPECT_EQ(plot.calls, (std::vector<std::string>{"range 1 2.000000 50.000000", "redraw"}));
  // The maximum of the failed axis is stored all the same.
  EXPECT_EQ(rules.currentLimits[1], 8);
}

TEST_F(ModifyPlotRulesTest, MessagesOfEveryAxisComeInOrderAndOnlyValidRangesAreApplied) {
  // Equal bounds are refused like reversed ones. In the third case both axes fail, so there is no
  // range call and no redraw either; where one axis passes, it is applied and the plot redrawn
  // once.
  const struct {
    std::array<const char*, 4> fields;
    std::vector<std::string> shown;
    std::vector<std::string> calls;
  } cases[] = {
      {{"2", "2", "1", "50"}, {"Xmax must be greater than Xmin"}, {"range 1 1.000000 50.000000", "redraw"}},
      {{"3", "2", "1", "50"}, {"Xmax must be greater than Xmin"}, {"range 1 1.000000 50.000000", "redraw"}},
      {{"0", "x", "y", "1"}, {"invalid input for Xmax", "invalid input for Ymin"}, {}},
      {{"0", "1", "5", "5"}, {"Ymax must be greater than Ymin"}, {"range 0 0.000000 1.000000", "redraw"}},
      {{"0", "1", "1", "1e999"}, {"invalid input for Ymax"}, {"range 0 0.000000 1.000000", "redraw"}},
  };
  for (const auto& c : cases) {
    // Starts the rules afresh, so limits stored by one case do not reach the next. It does not
    // empty the two lists, which are therefore cleared by hand.
    SetUp();
    shown.clear();
    plot.calls.clear();
    for (int i = 0; i < 4; ++i) rules.fields[i] = c.fields[i];
    rules.ApplyLimits(plot);
    const std::string fields = std::string(c.fields[0]) + " " + c.fields[1] + " " + c.fields[2] + " " + c.fields[3];
    EXPECT_EQ(shown, c.shown) << fields;
    EXPECT_EQ(plot.calls, c.calls) << fields;
  }
}

TEST_F(ModifyPlotRulesTest, InactiveAxesAreNeitherReadNorApplied) {
  // Z is not active, so its text causes no message and no range call.
  rules.fields[4] = "nonsense";
  rules.ApplyLimits(plot);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(plot.calls,
            (std::vector<std::string>{"range 0 0.500000 8.000000", "range 1 1.000000 50.000000", "redraw"}));
}

TEST_F(ModifyPlotRulesTest, ZeroUnderATickedLogBoxIsRefusedAndTheFieldRestored) {
  rules.logTicked[1] = true;
  rules.fields[2] = "0";
  rules.ApplyLimits(plot);
  EXPECT_EQ(shown, (std::vector<std::string>{"Ymin can not be negative when Y axis is set to log"}));
  // Zero is refused like a negative number, since a log scale cannot start there. The field goes
  // back to the stored minimum 1.
  EXPECT_EQ(rules.fields[2], "1");
  EXPECT_EQ(rules.currentLimits[2], 1);
}

TEST_F(ModifyPlotRulesTest, TickingLogWithANegativeFieldFallsBackToTheStoredMinimum) {
  // Stored X minimum 0.5, field -1: the field is refused, the log scale is still set.
  rules.fields[0] = "-1";
  rules.logTicked[0] = true;
  rules.ToggleLog(0, plot);
  // One message, not two: the stored 0.5 is positive and can carry the log scale in place of the
  // typed -1.
  EXPECT_EQ(shown, (std::vector<std::string>{"Xmin can not be negative when X axis is set to log"}));
  EXPECT_EQ(rules.fields[0], "0.5");
  EXPECT_TRUE(rules.logTicked[0]);
  // Keeps the index below from wrapping around, as size() is unsigned.
  ASSERT_GE(plot.calls.size(), 2u);
  EXPECT_EQ(plot.calls[plot.calls.size() - 2], "log 0 on");
  EXPECT_EQ(plot.calls.back(), "redraw");
}

TEST_F(ModifyPlotRulesTest, TickingLogWithFieldAndStoredMinimumNotPositiveUnticksTheBox) {
  // The same plot as in SetUp, but with a stored X minimum of 0, which leaves no positive value to
  // fall back to.
  rules.Start({0, 10, 1, 100, 0, 0}, {0, 8, 1, 50, 0, 0}, {false, false, false}, {true, true, false});
  rules.logTicked[0] = true;
  rules.ToggleLog(0, plot);
  EXPECT_EQ(shown, (std::vector<std::string>{"Xmin can not be negative when X axis is set to log",
                                             "X-axis can only be set to log for positive Xmin"}));
  EXPECT_FALSE(rules.logTicked[0]);
  // Range calls are allowed here, but a call that switches the log scale on or off is not.
  for (const std::string& call : plot.calls) EXPECT_EQ(call.find("log"), std::string::npos) << call;
}

TEST_F(ModifyPlotRulesTest, ZAxisTextsNameZ) {
  // The axes of a contour with a single Y. Z runs from -1 to 5, so both the field and the stored
  // minimum fail for a log scale.
  rules.Start({0, 1, 0, 1, -1, 5}, {0, 1, 0, 1, -1, 5}, {false, false, false}, {true, false, true});
  rules.logTicked[2] = true;
  rules.ToggleLog(2, plot);
  EXPECT_EQ(shown, (std::vector<std::string>{"Zmin can not be negative when Z axis is set to log",
                                             "Z-axis can only be set to log for positive Zmin"}));
  shown.clear();
  rules.fields[4] = "zz";
  // Below the stored minimum -1, yet no message about the order follows: the limits are not
  // compared when one of the fields cannot be read.
  rules.fields[5] = "-2";
  rules.ApplyLimits(plot);
  EXPECT_EQ(shown, (std::vector<std::string>{"invalid input for Zmin"}));
}

TEST_F(ModifyPlotRulesTest, ResetRestoresTheLimitsAndDropsALogScaleThatCannotStartThere) {
  rules.logTicked[0] = true;
  rules.fields[0] = "3";
  rules.fields[2] = "7";
  // The reset minimum of X is 0, so the log scale is switched off before the range from 0 to 10 is
  // set. The typed 3 is dropped without a message.
  rules.ResetAxis(0, plot);
  EXPECT_EQ(rules.fields[0], "0");
  EXPECT_EQ(rules.fields[1], "10");
  EXPECT_FALSE(rules.logTicked[0]);
  EXPECT_TRUE(shown.empty());
  // The other row's typed limits are applied too.
  EXPECT_EQ(plot.calls, (std::vector<std::string>{"log 0 off", "range 0 0.000000 10.000000",
                                                  "range 1 7.000000 50.000000", "redraw"}));
  // A positive reset minimum keeps the log box.
  plot.calls.clear();
  rules.logTicked[1] = true;
  // Y returns to 1, which can carry a log scale. The first call recorded is the range of X, so no
  // log call comes before it.
  rules.ResetAxis(1, plot);
  EXPECT_TRUE(rules.logTicked[1]);
  EXPECT_EQ(rules.fields[2], "1");
  EXPECT_EQ(plot.calls.front(), "range 0 0.000000 10.000000");
}

}  // namespace
