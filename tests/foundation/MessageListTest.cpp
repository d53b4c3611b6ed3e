/*
 * Checks a collector that keeps errors and warnings as separate ordered lists without repeated
 * texts, each with a count and a flag. The tests add texts directly or merge lists, then look at
 * entries, counts and flags together, since these must stay in step. Printing is checked through
 * captured stdout and depends on a switch that merging and clearing leave alone.
 */
#include "foundation/MessageList.h"

#include <gtest/gtest.h>

#include "CaptureStdout.h"
#include "foundation/LoggerClass.h"

// Duplicates are judged within one kind: "bad value" is held once as an error and once as a
// warning.
TEST(MessageList, AddingAnEqualTextKeepsOneEntry) {
  MessageList list;
  list.AddError("bad value");
  list.AddError("bad value");
  list.AddWarning("bad value");
  EXPECT_EQ(list.errorCount, 1);
  EXPECT_EQ(list.warningCount, 1);
  EXPECT_TRUE(list.hasError);
  EXPECT_TRUE(list.hasWarning);
  // Case and trailing blanks make a different text.
  list.AddError("Bad value");
  list.AddError("bad value ");
  EXPECT_EQ(list.errorCount, 3);
  EXPECT_EQ(list.errors.size(), 3u);
}

TEST(MessageList, MergeAppendsWarningsThenErrorsAndDropsDuplicates) {
  MessageList receiver;
  receiver.AddWarning("w1");
  receiver.AddError("e1");
  receiver.printEnabled = false;
  MessageList other;
  other.AddError("e2");
  other.AddError("e1");
  other.AddWarning("w2");
  other.AddWarning("w1");
  // Texts already held are skipped and new ones go to the end, so merging errors e2, e1 into e1
  // gives e1, e2.
  receiver.Merge(other);
  EXPECT_EQ(receiver.warnings, (std::vector<std::string>{"w1", "w2"}));
  EXPECT_EQ(receiver.errors, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(receiver.errorCount, 2);
  EXPECT_EQ(receiver.warningCount, 2);
  // The receiver keeps its own print switch; the one in the merged list is not taken over.
  EXPECT_FALSE(receiver.printEnabled);

  MessageList clean;
  // Merging an empty list must not raise either flag.
  clean.Merge(MessageList());
  EXPECT_FALSE(clean.hasError);
  EXPECT_FALSE(clean.hasWarning);
  clean.Merge(MessageListWithError("x"));
  EXPECT_TRUE(clean.hasError);
  EXPECT_EQ(clean.errors, std::vector<std::string>{"x"});
}

TEST(MessageList, ClearAndClearWarnings) {
  MessageList list;
  list.AddError("e");
  list.AddWarning("w");
  list.printEnabled = false;
  list.ClearWarnings();
  EXPECT_TRUE(list.hasError);
  EXPECT_FALSE(list.hasWarning);
  EXPECT_EQ(list.warningCount, 0);
  EXPECT_EQ(list.errorCount, 1);
  list.Clear();
  EXPECT_FALSE(list.hasError);
  EXPECT_EQ(list.errorCount, 0);
  EXPECT_TRUE(list.errors.empty());
  EXPECT_FALSE(list.printEnabled);
  // The text removed by Clear can be added again and counts as new, so no memory of old entries
  // blocks it.
  list.AddError("e");
  EXPECT_EQ(list.errorCount, 1);
}

// Kinds are grouped, not interleaved by time of adding: the warning added second is printed first,
// while errors keep their own order.
TEST(MessageList, PrintWritesWarningsBeforeErrors) {
  MessageList list;
  list.AddError("first error");
  list.AddWarning("late warning");
  list.AddError("second error");
  const std::string out = CaptureStdout([&] { list.Print(); });
  EXPECT_EQ(out, "Warning: late warning\nError: first error\nError: second error\n");
  // Printing does not empty the list.
  EXPECT_EQ(list.errorCount, 2);
  EXPECT_EQ(CaptureStdout([&] { list.PrintWarnings(); }), "Warning: late warning\n");
}

TEST(MessageList, PrintWritesNothingWhenDisabled) {
  MessageList list;
  list.AddError("e");
  list.AddWarning("w");
  // The switch silences both print methods; the entries were added beforehand, so the empty output
  // is not due to an empty list.
  list.printEnabled = false;
  EXPECT_EQ(CaptureStdout([&] { list.Print(); }), "");
  EXPECT_EQ(CaptureStdout([&] { list.PrintWarnings(); }), "");
}
