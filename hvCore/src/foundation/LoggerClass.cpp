/*
 * Builds one complete line from the shared prefix, an optional time marker and the text, and sends
 * the same bytes to the console and, if asked, to a log file. Independently of that, it turns
 * numbers into short texts: FormatNumberDigits picks the notation and rounds, ToChars prints the
 * digits and TrimZeros shortens the result.
 */
#include "foundation/LoggerClass.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

LoggerClass GlobalLogger;
std::string LogLinePrefix;

void LoggerClass::Print(const std::string& text) {
  if (!enabled) return;
  std::string line = LogLinePrefix;
  if (timestampPrefix) {
    line += "TIMESTAMP";
    line += std::to_string(static_cast<long long>(std::time(nullptr)));
    line += ": ";
  }
  line += text;
  line += '\n';
  // One write per line, so lines of the GUI's worker threads do not mix mid-line.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (logToFile) {
    std::ofstream file(logFilePath, std::ios::app);
    if (file) file.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

namespace {

// The precision counts digits after the point in both formats. A text that does not fit the buffer
// comes back as "nan".
std::string ToChars(double x, std::chars_format format, int precision) {
  char buffer[512];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, format, precision);
  if (result.ec != std::errc()) return "nan";
  return std::string(buffer, result.ptr);
}

// Removes trailing zeros of the mantissa, leading zeros of the exponent and a point left
// alone, stopping at the first zero that is none of these.
void TrimZeros(std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) return;
  const bool hasExponent = text.find('e') != std::string::npos;
  // Each pass removes the last zero of the text: "1.500e+03" becomes "1.500e+3", "1.50e+3", then
  // "1.5e+3".
  while (true) {
    const size_t zero = text.rfind('0');
    if (zero == std::string::npos || zero < point) return;
    const bool afterSign = zero > 0 && (text[zero - 1] == '+' || text[zero - 1] == '-');
    const bool beforeE = zero + 1 < text.size() && text[zero + 1] == 'e';
    const bool trailingPlain = zero + 1 == text.size() && !hasExponent;
    if (!(afterSign || beforeE || trailingPlain)) return;
    text.erase(zero, 1);
    if (zero > 0 && text[zero - 1] == '.') {
      text.erase(zero - 1, 1);
      return;
    }
  }
}

}  // namespace

std::string FormatNumberDigits(double x, int digits) {
  if (x == 0.0) return "0";
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (digits < 1) digits = 1;
  const double a = std::fabs(x);
  // Digits before the point, negative for small values: 12.34 gives d = 2 and so 2 decimals, 0.05
  // gives d = -1 and so 5 decimals.
  const int d = static_cast<int>(std::ceil(std::log10(a)));
  std::string text;
  // With digits < d the decimal count would be negative, so 123.4 at 2 digits goes to scientific
  // notation as "1.2e+2".
  if (a < 1000.0 && a >= 0.01 && digits >= d) {
    const int p = digits - d;
    const double scale = std::pow(10.0, p);
    const double rounded = std::round(x * scale) / scale;  // half away from zero
    text = ToChars(rounded, std::chars_format::fixed, p);
  } else {
    text = ToChars(x, std::chars_format::scientific, digits - 1);
  }
  TrimZeros(text);
  return text;
}

std::string FormatNumber(double x) { return FormatNumberDigits(x, 4); }
