/*
 * Converts, trims, splits, parses and rewrites text, mostly through functions that stand alone.
 * The splitting template serves both string types and, through SplitString, the version
 * comparison; LocalTimeText supplies the dates for ReplaceTimestamps. Failures are reported in
 * different ways: the UTF-8 and hex decoders throw, the number readers return false or an empty
 * optional, and the last two functions fall back to leaving a marker or calling versions equal.
 * Number parsing does not depend on the process locale, but timestamps do depend on the local time
 * zone.
 */
#include "foundation/TextHelpers.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    // The cast to unsigned turns a negative wchar_t into a huge value, so this test catches it
    // too.
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The lead byte carries the length mark and the top bits, each following byte six more bits:
      // U+00E9 gives 3 and 0x29, written as C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int length;
    uint32_t c;
    uint32_t minimum;
    if (b0 < 0x80) {
      out += static_cast<wchar_t>(b0);
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      // minimum is the smallest code point that needs this length. It exposes overlong forms: C0
      // 80 decodes to 0, which is below 0x80.
      length = 2; c = b0 & 0x1F; minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3; c = b0 & 0x0F; minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4; c = b0 & 0x07; minimum = 0x10000;
    } else {
      // A continuation byte, or a byte from F8 upwards, cannot start a sequence.
      throw std::range_error("bad conversion");
    }
    // Checked before the following bytes are read, so a sequence cut off at the end of the text
    // throws instead of reading past it.
    if (i + length > n) throw std::range_error("bad conversion");
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) throw std::range_error("bad conversion");
      c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      throw std::range_error("bad conversion");
    out += static_cast<wchar_t>(c);
    i += length;
  }
  return out;
}

std::wstring WideFromNarrow(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0xE9 and not a negative
  // value.
  for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

void TrimCharLeft(std::string& text, char c) {
  // A text made up entirely of c has no such position and is emptied.
  const size_t first = text.find_first_not_of(c);
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void TrimCharRight(std::string& text, char c) {
  const size_t last = text.find_last_not_of(c);
  text.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimLeft(std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void TrimRight(std::string& text) {
  const size_t last = text.find_last_not_of(" \t");
  text.erase(last == std::string::npos ? 0 : last + 1);
}

std::string RemoveNonAscii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Where char is signed, bytes from 128 up are negative and would pass the test without the cast.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 128) out += c;
  return out;
}

namespace {
// Collects the pieces between delimiters, skipping empty ones, and pushes the remainder even when
// it is empty, so the result has at least one element. An empty delimiter returns the whole text
// as one piece; it would otherwise match at the same position for ever.
template <typename Text>
std::vector<Text> SplitText(const Text& text, const Text& delimiter) {
  std::vector<Text> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(delimiter, start);
    if (at == Text::npos || delimiter.empty()) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    if (at > start) pieces.push_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
}
}  // namespace

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
  return SplitText(text, delimiter);
}

std::vector<std::wstring> SplitWideString(const std::wstring& text, const std::string& delimiter) {
  // The delimiter is decoded as UTF-8, so an invalid one throws std::range_error here.
  return SplitText(text, Utf8ToWide(delimiter));
}

namespace {

// The C locale as a locale object, which strtod_l may use from any thread at once.
class CLocale {
 public:
  CLocale() : handle(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {}
  ~CLocale() {
    if (handle != static_cast<locale_t>(nullptr)) freelocale(handle);
  }
  // The destructor frees the handle, so a copy would free it a second time.
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  const locale_t handle;
};

}  // namespace

bool ReadLeadingDouble(const std::string& text, double& value, size_t& end) {
  // Created on the first call and then shared; C++ makes the initialisation of a local static
  // thread-safe.
  static const CLocale cLocale;
  if (cLocale.handle == static_cast<locale_t>(nullptr)) return false;
  const char* start = text.c_str();
  char* stop = nullptr;
  // strtod_l sets errno on a range error but does not clear it, so an old ERANGE could make a good
  // number look like an overflow.
  errno = 0;
  const double number = strtod_l(start, &stop, cLocale.handle);
  if (stop == start) return false;
  // Underflow rounds towards zero and is accepted; only overflow is out of range.
  if (errno == ERANGE && std::isinf(number)) return false;
  // value and end are written only on success. A literal "inf" gets here too, because it does not
  // set ERANGE.
  value = number;
  end = static_cast<size_t>(stop - start);
  return true;
}

std::optional<int32_t> ReadLeadingInt32(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  // A digit must follow the sign directly: "- 5", "+-5" and a lone "-" give nothing.
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  // The digits are read into 64 bits so that values just outside int32 can still be compared with
  // the limit; longer numbers fail in from_chars.
  uint64_t magnitude = 0;
  const auto result = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
  if (result.ec != std::errc()) return std::nullopt;
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const uint64_t limit = negative ? uint64_t{2147483648u} : uint64_t{2147483647u};
  if (magnitude > limit) return std::nullopt;
  const int64_t signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(signedValue);
}

std::string ReplaceAll(const std::string& text, const std::string& searched,
                       const std::string& replacement) {
  // An empty search text matches everywhere without advancing, so the loop below would not end.
  if (searched.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    const size_t at = text.find(searched, start);
    if (at == std::string::npos) break;
    out.append(text, start, at - start);
    out += replacement;
    // The search goes on in the source text, so inserted text is not searched again: replacing
    // "aa" by "b" in "aaa" gives "ba".
    start = at + searched.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::vector<uint8_t> HexToBytes(const std::string& text) {
  // The even length is also what keeps text[i + 1] inside the text in the loop.
  if (text.size() % 2 != 0) throw std::runtime_error("String is not valid length ...");
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) throw std::runtime_error("String is not valid hex ...");
    // "1f" gives 1 * 16 + 15 = 31; BytesToHex splits 31 back into 1 and 15.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string BytesToHex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

namespace {
// The 24-character form of asctime, with English names whatever the user's locale.
bool LocalTimeText(long long seconds, std::string& out) {
  static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto t = static_cast<std::time_t>(seconds);
  // Detects seconds that a narrower time_t cannot hold.
  if (static_cast<long long>(t) != seconds) return false;
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return false;
  // The weekday and month index the name tables below, so they are checked first.
  if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) return false;
  char buffer[64];
  // %2d pads a one-digit day with a blank, which keeps the length at 24 for four-digit years.
  const int n = std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %lld",
                              weekdays[local.tm_wday], months[local.tm_mon], local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<long long>(local.tm_year) + 1900);
  // snprintf returns the length it needed, so a result of at least the buffer size means the text
  // was cut.
  if (n <= 0 || n >= static_cast<int>(sizeof buffer)) return false;
  out.assign(buffer, static_cast<size_t>(n));
  return true;
}
}  // namespace

void ReplaceTimestamps(std::string& text) {
  static const std::string marker = "TIMESTAMP";
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t at = text.find(marker, pos);
    if (at == std::string::npos) break;
    out.append(text, pos, at - pos);
    size_t digitsStart = at + marker.size();
    size_t digitsEnd = digitsStart;
    // A minus sign is allowed for times before 1970, but it does not count as a digit.
    if (digitsEnd < text.size() && text[digitsEnd] == '-') ++digitsEnd;
    const size_t firstDigit = digitsEnd;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
    long long seconds = 0;
    std::string timeText;
    const bool hasDigits = digitsEnd > firstDigit;
    const bool parsed =
        hasDigits && std::from_chars(text.data() + digitsStart, text.data() + digitsEnd, seconds).ec ==
                         std::errc();
    // Only the marker itself is copied here. Scanning resumes right behind it, so any digits that
    // could not be used reach the output with the text that follows.
    if (!parsed || !LocalTimeText(seconds, timeText)) {
      out.append(text, at, marker.size());
      pos = digitsStart;
      continue;
    }
    out += timeText;
    out += '\n';
    pos = digitsEnd;
    // The rest of this piece is dropped when it is exactly a line end.
    const size_t next = text.find(marker, pos);
    // In "TIMESTAMP0\nTIMESTAMP0" the piece between the markers is just the line end and is
    // dropped, since one was already added. In "TIMESTAMP0\nabc" the piece is longer and stays
    // whole, which leaves an empty line.
    const size_t pieceEnd = next == std::string::npos ? text.size() : next;
    if (pieceEnd - pos == 1 && text[pos] == '\n') pos = pieceEnd;
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

bool VersionAtLeast(const std::string& a, const std::string& b) {
  const auto partsA = SplitString(a, ".");
  const auto partsB = SplitString(b, ".");
  // Only the parts both texts have are compared, so "2.1" counts as at least "2.1.5".
  const size_t n = std::min(partsA.size(), partsB.size());
  for (size_t i = 0; i < n; ++i) {
    auto readPart = [](std::string part, int32_t& value) {
      TrimLeft(part);
      const char* begin = part.data();
      const char* end = part.data() + part.size();
      // from_chars does not accept a plus sign, so it is skipped by hand. Text behind the digits
      // is ignored: "3rc1" reads as 3.
      if (begin != end && *begin == '+') ++begin;
      return std::from_chars(begin, end, value).ec == std::errc();
    };
    int32_t va = 0, vb = 0;
    if (!readPart(partsA[i], va) || !readPart(partsB[i], vb)) return true;
    // The first differing pair decides, as numbers: "1.10" is at least "1.9" because 10 > 9.
    if (va != vb) return va > vb;
  }
  return true;
}
