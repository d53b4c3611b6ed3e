#pragma once
// The one line writer of a process: progress, banners and the "Warning: "/"Error: " lines
// of message lists reach the console, and optionally a log file, through GlobalLogger.
// Also the short number texts used inside messages.
#include <filesystem>
#include <string>

class LoggerClass {
 public:
  bool enabled = true;          // false: Print writes nothing at all
  bool timestampPrefix = false; // true: each line carries "TIMESTAMP<seconds>: "
  bool logToFile = false;       // true: each line is also appended to logFilePath
  std::filesystem::path logFilePath;

  // Writes LogLinePrefix, the optional time marker and the text as one line to standard
  // output (one write, then a flush) and, when logToFile is set, appends it to the log
  // file, which is opened and closed for every line. A log file failure is silent.
  void Print(const std::string& text);
};

extern LoggerClass GlobalLogger;
// Written in front of every line; the sweep driver sets it to "Sweep(ia,ib): ".
extern std::string LogLinePrefix;

// Text of x with 4 significant digits: plain notation for 0.01 <= |x| < 1000, scientific
// otherwise, trailing zeros trimmed ("1.5e+3", "1000", "0.05").
std::string FormatNumber(double x);
std::string FormatNumberDigits(double x, int digits);
