#include "common/SafeText.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";

// Length of the well-formed UTF-8 sequence at text[at] that is a printable character, or 0.
size_t PrintableSequence(const std::string& text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead == '\t' || (lead >= 0x20 && lead < 0x7F)) return 1;
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  // Overlong forms, surrogates, values past U+10FFFF, and the C1 controls are refused.
  const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;
  // Line and paragraph separators, and the bidirectional overrides, would break the layout.
  if (code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E)) return 0;
  return length;
}

}  // namespace

std::string SafeLine(const std::string& text) {
  std::string safe;
  size_t characters = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (characters == kSafeLineCharacters) {
      safe += kEllipsis;
      break;
    }
    const size_t length = PrintableSequence(text, at);
    if (length > 0) {
      safe.append(text, at, length);
      at += length;
    } else {
      static const char digits[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(text[at++]);
      safe += "\\x";
      safe += digits[byte >> 4];
      safe += digits[byte & 0x0F];
    }
    ++characters;
  }
  return safe;
}

std::string SafeText(const std::string& text, size_t maxLines) {
  // Lines with whether each ended in a line end; a last line end starts no further line.
  std::vector<std::pair<std::string, bool>> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.emplace_back(text.substr(start), false);
      break;
    }
    lines.emplace_back(text.substr(start, end - start), true);
    start = end + 1;
  }
  std::string safe;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (maxLines > 0 && k + 1 == maxLines && lines.size() > maxLines) {
      safe += std::string(kEllipsis) + " and " + std::to_string(lines.size() - k) + " more lines\n";
      break;
    }
    safe += SafeLine(lines[k].first);
    if (lines[k].second) safe += '\n';
  }
  return safe;
}
