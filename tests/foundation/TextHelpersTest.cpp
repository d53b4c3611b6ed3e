/*
 * Tests free functions on text: splitting, trimming, replacing, hex and UTF-8 conversion,
 * timestamp markers, version comparison and reading leading numbers. The tables pair each input
 * with its full result, including the edge cases of empty, malformed and overflowing text. Time
 * zone state belongs to the process, so the timestamp tests change it inside a fixture that puts
 * it back.
 */
#include "foundation/TextHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

using Pieces = std::vector<std::string>;

TEST(SplitString, DropsEmptyPiecesExceptTheLast) {
  const struct {
    const char* text;
    const char* delimiter;
    Pieces pieces;
  } cases[] = {
      {"a,b", ",", {"a", "b"}},
      {",a,,b", ",", {"a", "b"}},
      {"a,b,", ",", {"a", "b", ""}},
      {"", ",", {""}},
      {"Material.User(1).Name", ".", {"Material", "User(1)", "Name"}},
      {"a.", ".", {"a", ""}},
      {".a", ".", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, c.delimiter), c.pieces) << c.text;
  // The wide version takes its delimiter as narrow text and follows the same rule for empty
  // pieces.
  EXPECT_EQ(SplitWideString(L"x\n\ny\n", "\n"), (std::vector<std::wstring>{L"x", L"y", L""}));
}

TEST(TextHelpers, TrimmingRemovesEveryRepeat) {
  std::string quoted = "'''x'";
  TrimCharLeft(quoted, '\'');
  EXPECT_EQ(quoted, "x'");
  TrimCharRight(quoted, '\'');
  EXPECT_EQ(quoted, "x");
  std::string all = "''''";
  TrimCharLeft(all, '\'');
  EXPECT_EQ(all, "");

  std::string spaced = " \t\r value \t";
  TrimLeft(spaced);
  // The carriage return also shields what follows it, since trimming stops at the first other
  // character.
  EXPECT_EQ(spaced, "\r value \t");  // only blanks and tabs go
  TrimRight(spaced);
  EXPECT_EQ(spaced, "\r value");
}

TEST(TextHelpers, ReplaceAllAndRemoveNonAscii) {
  // Inserted text isn't searched again; otherwise replacing "a" by "aa" would not end.
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("x.y.z", ".", "::"), "x::y::z");
  EXPECT_EQ(RemoveNonAscii("caf\xC3\xA9!"), "caf!");
  std::vector<double> list{1, 2};
  AppendList(list, std::vector<double>{3});
  EXPECT_EQ(list, (std::vector<double>{1, 2, 3}));
}

TEST(TextHelpers, HexCoding) {
  EXPECT_EQ(BytesToHex({0, 15, 255}), "000fff");
  EXPECT_EQ(HexToBytes("000fFF"), (std::vector<uint8_t>{0, 15, 255}));
  EXPECT_THROW(HexToBytes("abc"), std::runtime_error);
  try {
    HexToBytes("0g");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "String is not valid hex ...");
  }
}

TEST(TextHelpers, WideConversionRoundTrips) {
  // The literal is split after \xB0 because the C that follows is a hex digit and would be read as
  // part of the escape.
  const std::string text = "T=25\xC2\xB0" "C \xF0\x9F\x98\x80";  // degree sign and a 4-byte emoji
  const std::wstring wide = Utf8ToWide(text);
  // Seven characters plus the emoji make 8, which needs a wchar_t wide enough to hold it in one
  // unit.
  ASSERT_EQ(wide.size(), 8u);
  EXPECT_EQ(static_cast<uint32_t>(wide.back()), 0x1F600u);
  EXPECT_EQ(WideToUtf8(wide), text);
  // In order: an overlong form, an encoded surrogate, a sequence cut short and a byte that UTF-8
  // doesn't use.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xFF"})
    EXPECT_THROW(Utf8ToWide(bad), std::range_error) << bad;
  // 0x110000 is one past the last code point, so it turns into the replacement character U+FFFD
  // instead of throwing.
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
  EXPECT_EQ(WideFromNarrow("\xE9"), std::wstring(1, static_cast<wchar_t>(0xE9)));
}

class ReplaceTimestampsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz = tz != nullptr;
    // Copied because the setenv below may invalidate the pointer from getenv.
    if (hadTz) savedTz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", savedTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool hadTz = false;
  std::string savedTz;
};

TEST_F(ReplaceTimestampsTest, MarkersBecomeLocalTime) {
  // The inserted time ends with a newline, and a newline already behind the marker isn't doubled.
  // A marker without digits, or with a number too large to convert, stays as it is.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"simulation started at TIMESTAMP1702900000", "simulation started at Mon Dec 18 11:46:40 2023\n"},
      {"TIMESTAMP1702900000: msg", "Mon Dec 18 11:46:40 2023\n: msg"},
      {"TIMESTAMP1702900000\n", "Mon Dec 18 11:46:40 2023\n"},
      {"a TIMESTAMP0 b TIMESTAMP86400", "a Thu Jan  1 00:00:00 1970\n b Fri Jan  2 00:00:00 1970\n"},
      {"invalid option 'TIMESTAMPx'", "invalid option 'TIMESTAMPx'"},
      {"TIMESTAMP-", "TIMESTAMP-"},
      {"TIMESTAMP99999999999999999999999", "TIMESTAMP99999999999999999999999"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_NO_THROW(ReplaceTimestamps(text));
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(TextHelpers, VersionAtLeast) {
  EXPECT_TRUE(VersionAtLeast("2.5.2", "2.5"));
  // The comparison ends with the shorter version, so the missing third part doesn't count against
  // "2.5".
  EXPECT_TRUE(VersionAtLeast("2.5", "2.5.2"));
  EXPECT_TRUE(VersionAtLeast("2.10", "2.9"));
  EXPECT_FALSE(VersionAtLeast("2.4.9", "2.5.0"));
  EXPECT_FALSE(VersionAtLeast("1.x", "2.0"));
  EXPECT_TRUE(VersionAtLeast("2.x", "2.9"));  // stops at the pair that is not both numbers
}

TEST(ReadLeadingDouble, ReadsTheNumberAtTheStart) {
  // The end index counts skipped blanks: two blanks and "1e16" give 6. A number too small for a
  // double is accepted as 0.
  const struct {
    const char* text;
    double value;
    size_t end;
  } cases[] = {
      {"26.85 degC", 26.85, 5}, {"  1e16cm-3", 1e16, 6}, {"-0.5", -0.5, 4},
      {"0x10 um", 16, 4},       {"1,5", 1, 1},          {"1e-400", 0, 6},
  };
  for (const auto& c : cases) {
    double value = -1;
    size_t end = 0;
    ASSERT_TRUE(ReadLeadingDouble(c.text, value, end)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
  double value = 0;
  size_t end = 0;
  ASSERT_TRUE(ReadLeadingDouble("inf", value, end));
  EXPECT_TRUE(std::isinf(value));
  ASSERT_TRUE(ReadLeadingDouble("nan", value, end));
  EXPECT_TRUE(std::isnan(value));
  value = 7;
  // "1e999" is refused for overflow although a literal "inf" is accepted.
  for (const char* text : {"", "abc", " ,5", "1e999", "-1e999"}) {
    EXPECT_FALSE(ReadLeadingDouble(text, value, end)) << text;
    EXPECT_EQ(value, 7) << "the value is kept on failure: " << text;
  }
}

TEST(ReadLeadingInt32, DecimalDigitsAfterBlanksAndSign) {
  // Both limits of the 32-bit range are read, and one step above the upper limit gives no value
  // rather than a clamped one.
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"12).Name", 12},      {" -3", -3},           {"+7x", 7},    {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"x", std::nullopt},
      {"", std::nullopt},    {"-", std::nullopt},   {"1.5", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLeadingInt32(c.text), c.value) << c.text;
}
