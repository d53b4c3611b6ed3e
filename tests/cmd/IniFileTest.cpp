/*
 * Pins down how IniFile turns text into sections of keys and back. Text goes in through Read,
 * which keeps the accepted entries in sections and collects refused lines in rejectedLines; Write
 * then gives a normalised text in sorted order. The table test sends each input through that path
 * twice, and the other tests cover repeated reads, lookups and setters. Files are replaced by
 * string streams throughout.
 */
#include "cmd/IniFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Written(const IniFile& file) {
  std::ostringstream stream;
  file.Write(stream);
  return stream.str();
}

IniFile ReadText(const std::string& text) {
  IniFile file;
  std::istringstream stream(text);
  file.Read(stream);
  return file;
}

// One row of the table: the input, the exact text expected from Write, and the refused lines in
// the order they were met. The description is printed when a check fails.
struct ReadCase {
  const char* what;
  std::string input;
  std::string written;
  std::vector<std::string> rejected;
};

}  // namespace

TEST(IniFile, EdgeCasesReadWriteAndReadAgainToTheSameSections) {
  // The line is split at its first '=', so "k=a;b=c ; d" gives the key k with the value "a;b=c ;
  // d". A '#' starts no comment: "#x=1" becomes the key "#x", which sorts before k. Bytes compare
  // as unsigned, which puts 0xC3 behind 'z' (0x7A).
  const std::vector<ReadCase> cases = {
      {"blanks around '=' and at the ends are dropped", "[A]\n \t server port  =  8443 \t\n", "[A]\nserver port=8443\n\n", {}},
      {"a leading '=' is rejected, a trailing one gives an empty value", "[A]\n= x\nkey =\n", "[A]\nkey=\n\n", {"= x"}},
      {"the first of a repeated key wins", "[A]\nk=1\nk = 2\n", "[A]\nk=1\n\n", {"k = 2"}},
      {"repeated headers merge their keys", "[A]\na=1\n[B]\nb=2\n[A]\nc=3\na=4\n", "[A]\na=1\nc=3\n\n[B]\nb=2\n\n",
       {"a=4"}},
      {"keys before the first header go under []", "k=v\n[A]\nx=y\n", "[]\nk=v\n\n[A]\nx=y\n\n", {}},
      {"an unterminated '[' keeps the current section", "[A]\na=1\n[B\nb=2\n", "[A]\na=1\nb=2\n\n", {"[B"}},
      {"CRLF lines read like LF lines", "[A]\r\nk = v\r\n\r\n[B]\r\nz=1\r\n", "[A]\nk=v\n\n[B]\nz=1\n\n", {}},
      {"';' and '=' inside values survive; whole-line comments go", "; comment\n[A]\nk=a;b=c ; d\n#x=1\n",
       "[A]\n#x=1\nk=a;b=c ; d\n\n", {}},
      {"lines without '=' are rejected", "just text\n[A]\nalso text\nk=v\n", "[A]\nk=v\n\n", {"just text", "also text"}},
      {"bytes of 0x80 and above are never trimmed", "[A]\n\xA0k\xA0 = \xA0v\xA0\n", "[A]\n\xA0k\xA0=\xA0v\xA0\n\n", {}},
      {"keys holding bytes of 0x80 and above sort after ASCII", "[A]\n\xC3\xA9t\xC3\xA9=1\nzz=2\nZ=3\n",
       "[A]\nZ=3\nzz=2\n\xC3\xA9t\xC3\xA9=1\n\n", {}},
      {"a header without keys leaves no section", "[Empty]\n[A]\nk=v\n[Also empty]\n", "[A]\nk=v\n\n", {}},
      {"a bracketed line holding '=' is a header", "[x=y]\nk=v\n", "[x=y]\nk=v\n\n", {}},
      {"blanks just inside brackets belong to the name", "[ A ]\nk=v\n[A]\nk=w\n", "[ A ]\nk=v\n\n[A]\nk=w\n\n", {}},
      {"sections are written in byte order", "[b]\nk=1\n[B]\nk=2\n[a]\nk=3\n", "[B]\nk=2\n\n[a]\nk=3\n\n[b]\nk=1\n\n", {}},
      {"a last line without a line feed is read", "[A]\nk=v", "[A]\nk=v\n\n", {}},
  };
  for (const ReadCase& c : cases) {
    const IniFile file = ReadText(c.input);
    EXPECT_EQ(Written(file), c.written) << c.what;
    EXPECT_EQ(file.rejectedLines, c.rejected) << c.what;
    // The written text must be a fixed point: read again, it gives equal sections and no refused
    // line.
    const IniFile again = ReadText(Written(file));
    EXPECT_EQ(again.sections, file.sections) << c.what;
    EXPECT_TRUE(again.rejectedLines.empty()) << c.what;
  }
}

// The rule that the first value wins also holds across two calls of Read, so what is read first
// takes precedence over what is read later.
TEST(IniFile, ReadAddsToExistingEntriesAndKeepsThem) {
  IniFile file = ReadText("[A]\nk=first\n");
  std::istringstream more("[A]\nk=second\nn=new\n");
  file.Read(more);
  EXPECT_EQ(Written(file), "[A]\nk=first\nn=new\n\n");
  EXPECT_EQ(file.rejectedLines, std::vector<std::string>{"k=second"});
}

TEST(IniFile, GetBoolAcceptsExactlyTheEightWords) {
  // The number is the expected result: 1 for true, 0 for false, -1 for a word that must be
  // refused.
  const std::vector<std::pair<std::string, int>> words = {
      {"TRUE", 1}, {"true", 1}, {"True", 1}, {"1", 1}, {"FALSE", 0}, {"false", 0}, {"False", 0}, {"0", 0},
      {"tRUE", -1}, {"yes", -1}, {"no", -1}, {"2", -1}, {"01", -1}, {"true1", -1}, {"", -1}, {"falsE", -1}};
  for (const auto& [word, expected] : words) {
    IniFile file;
    file.SetString("S", "k", word);
    // Both starting values are needed, because a refused word must leave the variable alone. With
    // "yes" and only false as the start, a GetBool that wrongly stored false would go unnoticed.
    for (const bool initial : {false, true}) {
      bool value = initial;
      const bool read = file.GetBool("S", "k", value);
      EXPECT_EQ(read, expected >= 0) << "'" << word << "'";
      EXPECT_EQ(value, expected >= 0 ? expected == 1 : initial) << "'" << word << "'";
    }
  }
}

TEST(IniFile, MissingKeysLeaveOutValuesAloneAndCreateNothing) {
  IniFile file;
  file.SetString("S", "k", "v");
  std::string text = "unchanged";
  bool flag = true;
  EXPECT_FALSE(file.GetString("S", "other", text));
  EXPECT_FALSE(file.GetString("T", "k", text));
  EXPECT_FALSE(file.GetBool("T", "k", flag));
  EXPECT_FALSE(file.HasKey("T", "k"));
  EXPECT_FALSE(file.HasKey("s", "k")) << "section names are case-sensitive";
  EXPECT_FALSE(file.HasKey("S", "K")) << "keys are case-sensitive";
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(flag);
  // The lookups in "T" must not have added that section, as indexing a std::map with a missing key
  // would.
  EXPECT_EQ(file.sections.size(), 1u);
  EXPECT_TRUE(file.GetString("S", "k", text));
  EXPECT_EQ(text, "v");
}

TEST(IniFile, SettersWriteTheirCanonicalTexts) {
  IniFile file;
  file.SetInt("S", "negative", -42);
  // The smallest 32-bit number has no positive counterpart in that type, so code that negates it
  // before writing the digits would overflow.
  file.SetInt("S", "smallest", INT32_MIN);
  file.SetInt("S", "zero", 0);
  file.SetBool("S", "on", true);
  file.SetBool("S", "off", false);
  // A setter replaces the existing value, even one set as another type, whereas Read keeps the
  // first.
  file.SetString("S", "on", "replaced");
  EXPECT_EQ(Written(file), "[S]\nnegative=-42\noff=false\non=replaced\nsmallest=-2147483648\nzero=0\n\n");
}

TEST(IniFile, AnEmptyFileWritesNothing) {
  // A comment, an empty line and a line of blanks are skipped without being counted as sections,
  // so not even a line feed is written.
  EXPECT_EQ(Written(ReadText("; only a comment\n\n   \n")), "");
}
