// Texts from files made safe for boxes and the log: raw bytes as \xNN, long lines cut, long
// boxes ended with the number of lines left out.
#include "common/SafeText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

TEST(SafeText, BytesThatAreNotPrintableUtf8BecomeHexEscapes) {
  const struct {
    std::string text, safe;
  } cases[] = {
      {"Domain.Wz = 3;\t% um", "Domain.Wz = 3;\t% um"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
      {"line\rend\n", "line\\x0Dend\\x0A"},
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"\xC3", "\\xC3"},                   // cut sequence
      {"\xC0\xAF", "\\xC0\\xAF"},          // overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // surrogate
      {"\xC2\x85", "\\xC2\\x85"},          // C1 control
      {"\xE2\x80\xAEtxt", "\\xE2\\x80\\xAEtxt"},  // right-to-left override
  };
  for (const auto& c : cases) EXPECT_EQ(SafeLine(c.text), c.safe) << c.safe;
}

TEST(SafeText, LinesAreCutAt200CharactersAndBoxesAt20Lines) {
  EXPECT_EQ(SafeLine(std::string(200, 'x')), std::string(200, 'x'));
  EXPECT_EQ(SafeLine(std::string(1 << 20, 'x')), std::string(200, 'x') + kEllipsis);
  // Characters are counted, not bytes: an escape and a multibyte character count one each.
  EXPECT_EQ(SafeLine(std::string(300, '\x01')), [] {
    std::string expected;
    for (int k = 0; k < 200; ++k) expected += "\\x01";
    return expected + kEllipsis;
  }());

  std::string twenty, thirty;
  for (int k = 1; k <= 20; ++k) twenty += "line " + std::to_string(k) + "\n";
  for (int k = 1; k <= 30; ++k) thirty += "line " + std::to_string(k) + "\n";
  EXPECT_EQ(SafeText(twenty, kSafeBoxLines), twenty);
  std::string kept;
  for (int k = 1; k <= 19; ++k) kept += "line " + std::to_string(k) + "\n";
  EXPECT_EQ(SafeText(thirty, kSafeBoxLines), kept + kEllipsis + " and 11 more lines\n");
  EXPECT_EQ(SafeText("a\x01\n" + std::string(250, 'b')), "a\\x01\n" + std::string(200, 'b') + kEllipsis);
}

}  // namespace
