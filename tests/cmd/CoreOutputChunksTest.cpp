/*
 * Feeds text in hand-made chunks to a CoreOutputPieces splitter and compares the pieces its
 * callback receives: where lines end, which carriage returns stay and where a long line is cut.
 * Text can wait in the splitter from one Feed to the next, so PiecesOf calls Finish after the last
 * chunk to get the rest. A table then checks which end marker a child's exit gives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/SimulationRunnerClass.h"

namespace {

std::vector<std::string> PiecesOf(const std::vector<std::string>& chunks) {
  std::vector<std::string> pieces;
  CoreOutputPieces splitter([&pieces](std::string piece) { pieces.push_back(std::move(piece)); });
  for (const std::string& chunk : chunks) splitter.Feed(chunk);
  splitter.Finish();
  return pieces;
}

}  // namespace

TEST(CoreOutputPieces, LinesEndAtLineFeedsWhateverTheChunks) {
  EXPECT_EQ(PiecesOf({"one\ntw", "o\n", "", "three"}), (std::vector<std::string>{"one\n", "two\n", "three"}));
  EXPECT_EQ(PiecesOf({"\n\n"}), (std::vector<std::string>{"\n", "\n"}));
}

TEST(CoreOutputPieces, ACarriageReturnIsDroppedOnlyBeforeALineFeed) {
  // The "\r" closes one chunk and its "\n" opens the next, so the splitter can judge the "\r" only
  // with the later chunk.
  EXPECT_EQ(PiecesOf({"a\r", "\nb\r\n"}), (std::vector<std::string>{"a\n", "b\n"}));
  EXPECT_EQ(PiecesOf({"50%\r60%\r\n"}), (std::vector<std::string>{"50%\r60%\n"}));
  EXPECT_EQ(PiecesOf({"end\r"}), (std::vector<std::string>{"end\r"}));
}

TEST(CoreOutputPieces, LongLinesArriveInPiecesOf8191Bytes) {
  const std::string line(20000, 'x');
  const std::vector<std::string> pieces = PiecesOf({line.substr(0, 5000), line.substr(5000) + "\n"});
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 8191u);
  EXPECT_EQ(pieces[1].size(), 8191u);
  // 20000 bytes and the line feed make 20001; less 2 * 8191 that leaves 3619.
  EXPECT_EQ(pieces[2].size(), 3619u);
  EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], line + "\n");
  EXPECT_EQ(PiecesOf({std::string(8191, 'y') + "\n"}), (std::vector<std::string>{std::string(8191, 'y'), "\n"}));
}

TEST(CoreOutputPieces, ACutInsideAUtf8CharacterMovesBackToItsStart) {
  // Characters of 2, 3 and 4 bytes, each starting one byte before the limit.
  for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // Only one byte of the character would still fit, so the cut falls at 8190, not 8191.
    const std::string head(8190, 'a');
    const std::vector<std::string> pieces = PiecesOf({head + character + "b\n"});
    ASSERT_EQ(pieces.size(), 2u) << character.size();
    EXPECT_EQ(pieces[0], head);
    EXPECT_EQ(pieces[1], character + "b\n");
  }
  // A character that ends exactly at the limit stays whole in the first piece.
  const std::string head(8189, 'a');
  EXPECT_EQ(PiecesOf({head + "\xC3\xA9" + "z"}), (std::vector<std::string>{head + "\xC3\xA9", "z"}));
  // Bytes that are no UTF-8 at all are cut at the limit.
  const std::string bad(9000, '\x80');
  EXPECT_EQ(PiecesOf({bad}), (std::vector<std::string>{bad.substr(0, 8191), bad.substr(8191)}));
}

TEST(EndMarkerFor, ExitStatusAndOurOwnCancelChooseTheMarker) {
  struct Case {
    ChildExit ending;
    std::string marker;
  };
  // A cancel of our own outranks status and signal: signal 15 alone gives ERROR, with the cancel
  // ABORT.
  const std::vector<Case> cases = {
      {{true, 0, 0, false}, "PROZESSEND_SUCCESS"},  {{true, 1, 0, false}, "PROZESSEND_ABORT"},
      {{true, 255, 0, false}, "PROZESSEND_ERROR"},  {{true, 2, 0, false}, "PROZESSEND_ERROR"},
      {{false, 0, 9, false}, "PROZESSEND_ERROR"},   {{false, 0, 15, false}, "PROZESSEND_ERROR"},
      {{false, 0, 15, true}, "PROZESSEND_ABORT"},   {{true, 0, 0, true}, "PROZESSEND_ABORT"},
      {{true, 255, 0, true}, "PROZESSEND_ABORT"}};
  for (const Case& c : cases)
    EXPECT_EQ(EndMarkerFor(c.ending), c.marker) << c.ending.exited << " " << c.ending.status << " " << c.ending.signal;
}
