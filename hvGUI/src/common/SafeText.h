#pragma once
// Texts that come from files (settings lines, error messages quoting them) made safe to show
// in a box or the simulation log: raw bytes can blank a box and one long line can draw past
// its edges, so every byte that is not part of printable UTF-8 becomes "\xNN", a line is cut
// at 200 characters with "…", and a box holds at most 20 lines.
#include <cstddef>
#include <string>

inline constexpr size_t kSafeLineCharacters = 200;
inline constexpr size_t kSafeBoxLines = 20;

// One line: printable UTF-8 kept, tabs kept, every other byte (line ends too) as \xNN; cut
// after kSafeLineCharacters characters with "…".
std::string SafeLine(const std::string& text);
// Every line made safe; line ends stay. With maxLines > 0 the result holds at most maxLines
// lines: a longer text keeps maxLines - 1 of them and ends with "… and N more lines".
std::string SafeText(const std::string& text, size_t maxLines = 0);
