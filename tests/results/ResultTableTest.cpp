/*
 * Checks the tables that hold scalar and curve results by name, and the counter that numbers their
 * entries. Looking a name up through Scalar or Curve creates the entry once and gives it the next
 * Index; later lookups return the same entry, while Find leaves the table as it is. The counter is
 * shared by all tables of the process, so the tests compare an Index with an earlier one instead
 * of a fixed number.
 */
#include <gtest/gtest.h>

#include "results/ResultSet.h"
#include "results/ResultTable.h"

TEST(ResultTable, EntriesOfAllTablesAndSetsShareOneIndexCounter) {
  ResultSet first, second;
  // Separate statements fix the order of creation. The "A" in PLA is another entry than the one in
  // Scalars and so takes its own number.
  const int32_t scalar = first.Scalars.Scalar("A").Index;
  const int32_t curve = second.Curves.Curve("B").Index;
  const int32_t loss = first.PLA.Scalar("A").Index;
  EXPECT_EQ(curve, scalar + 1);
  EXPECT_EQ(loss, curve + 1);
}

TEST(ResultTable, ARepeatedNameReplacesTheValueAndKeepsTheFirstIndex) {
  ScalarTable table;
  ScalarResult& voc = table.Scalar("Voc");
  SetScalarResult(voc, 0.6, "V", "Main", "open-circuit voltage");
  const int32_t index = voc.Index;
  table.Scalar("Other");
  SetScalarResult(table.Scalar("Voc"), 0.7, "mV", "Secondary", "again");
  ASSERT_EQ(table.size(), 2u);
  const ScalarResult* found = table.Find("Voc");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &voc);  // references stay valid while entries are added
  EXPECT_EQ(found->value, 0.7);
  EXPECT_EQ(found->Unit, "mV");
  EXPECT_EQ(found->Group, "Secondary");
  EXPECT_EQ(found->Description, "again");
  EXPECT_EQ(found->Index, index);

  CurveTable curves;
  SetCurveResult(curves.Curve("JV"), std::vector<double>{1, 2}, "mA/cm2", "JV", "first");
  const int32_t curveIndex = curves.Curve("JV").Index;
  SetCurveResult(curves.Curve("JV"), std::vector<double>{3}, "A", "JV", "second");
  EXPECT_EQ(curves.Find("JV")->values, std::vector<double>{3});
  EXPECT_EQ(curves.Find("JV")->Index, curveIndex);
}

TEST(ResultTable, FindNeverCreatesAnEntry) {
  ScalarTable table;
  EXPECT_EQ(table.Find("LumiIntensity"), nullptr);
  EXPECT_TRUE(table.empty());
  const ScalarTable& constant = table;
  EXPECT_EQ(constant.Find("LumiIntensity"), nullptr);
  table.Scalar("LumiIntensity");
  EXPECT_NE(constant.Find("LumiIntensity"), nullptr);
  EXPECT_EQ(table.size(), 1u);
}

TEST(ResultTable, NamesAreOrderedByteByByteWithPrefixesFirst) {
  ScalarTable table;
  // Bytes above 0x7F come last, which holds only when they are compared as unsigned; capitals
  // precede lower case, so Z stands before a.
  for (const char* name : {"b", "Voc", "V", "Voc(1)", "a", "Z", "\xC3\xA9"}) table.Scalar(name);
  std::vector<std::string> order;
  for (const auto& entry : table) order.push_back(entry.first);
  EXPECT_EQ(order, (std::vector<std::string>{"V", "Voc", "Voc(1)", "Z", "a", "b", "\xC3\xA9"}));
}

TEST(ResultTable, TimePointsGrowTheSeriesAndLeaveTheValue) {
  ScalarTable table;
  ScalarResult& current = table.Scalar("J");
  SetScalarResult(current, 5.0, "mA/cm2", "Main", "plain");
  // The value comes before the time in the arguments. The first point starts the series and does
  // not take over the 5.0 set above, though the group changes from Main to transient.
  current.AddTimePoint(1.0, 0.0, "mA/cm2", "transient", "current density");
  current.AddTimePoint(2.0, 1e-6, "mA/cm2", "transient", "current density");
  EXPECT_TRUE(current.isTimeSeries);
  EXPECT_EQ(current.timeValues, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(current.timePoints, (std::vector<double>{0.0, 1e-6}));
  EXPECT_EQ(current.value, 5.0);
  EXPECT_EQ(current.Group, "transient");
  // Setting the value again keeps the series.
  SetScalarResult(current, 6.0, "mA/cm2", "Main", "plain");
  EXPECT_EQ(current.timeValues.size(), 2u);
  EXPECT_TRUE(current.isTimeSeries);
}

namespace {

// The counter's current value without moving it: a reservation of nothing.
int32_t CurrentResultIndex() { return ReserveResultIndices(0); }

}  // namespace

TEST(ResultIndexCounter, ReservedNumbersAreSkippedByTheEntriesCreatedNext) {
  const int32_t c = CurrentResultIndex();
  // The return value is the first of the reserved numbers: with the counter at 10, 10 and 11 are
  // set aside and Jgen gets 12.
  EXPECT_EQ(ReserveResultIndices(2), c);
  EXPECT_EQ(CurrentResultIndex(), c + 2);
  ScalarTable table;
  EXPECT_EQ(table.Scalar("Jgen").Index, c + 2);
  EXPECT_EQ(table.Scalar("Jgen: main cell").Index, c + 3);
  // A repeated lookup creates nothing and leaves the counter where it was.
  EXPECT_EQ(table.Scalar("Jgen").Index, c + 2);
  EXPECT_EQ(CurrentResultIndex(), c + 4);
  EXPECT_EQ(NextResultIndex(), c + 4);
}

TEST(ResultIndexCounter, ACountBelowOneReservesNothing) {
  const int32_t c = CurrentResultIndex();
  for (const int32_t count : {0, -1, -3000}) {
    // A negative count must not move the counter back, or numbers already given out would be given
    // again.
    EXPECT_EQ(ReserveResultIndices(count), c) << count;
    EXPECT_EQ(CurrentResultIndex(), c) << count;
  }
  EXPECT_EQ(ReserveResultIndices(1), c);
  EXPECT_EQ(CurrentResultIndex(), c + 1);
}

TEST(ResultIndexCounter, EntriesCreatedInsideABlockStandAboveTheRunningSequence) {
  ScalarTable table;
  const int32_t before = table.Scalar("Jsc").Index;
  // The shift is added to the running count and has to be taken back by the same amount: from
  // before = 10 the block's entries get 3011 and 3012, and after -3000 the next one gets 13.
  AdvanceResultIndex(3000);
  const int32_t first = table.Scalar("Jsc(sub-step)").Index;
  const int32_t second = table.Scalar("Voc(sub-step)").Index;
  AdvanceResultIndex(-3000);
  // The entries of the block took numbers of the running sequence too, so the next entry
  // follows them there.
  const int32_t after = table.Scalar("Voc").Index;
  EXPECT_EQ(first, before + 1 + 3000);
  EXPECT_EQ(second, before + 2 + 3000);
  EXPECT_EQ(after, before + 3);
  EXPECT_EQ(table.Scalar("Jsc(sub-step)").Index, first);
}
