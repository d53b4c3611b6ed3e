/*
 * Checks the typed axis limits and log ticks of a plot and passes on only ranges that hold: finite
 * numbers, min below max, and a min above zero on a log axis. Start sets the first values and
 * texts; ApplyLimits does the checking, and ToggleLog runs it before its own work, ResetAxis
 * after.
 */
#include "plots/ModifyPlotRules.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "foundation/LoggerClass.h"

namespace {

const char* const kAxisName[3] = {"X", "Y", "Z"};

bool CSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// "+5" and " 5" read as 5, and "12 nm" as 12 because text after the number is ignored; "+-5",
// "inf" and an empty text fail and leave value unchanged.
bool ReadLimitText(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  while (first != last && CSpace(*first)) ++first;
  // from_chars takes a minus sign but no plus sign.
  if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-') ++first;
  double parsed = 0;
  const std::from_chars_result result = std::from_chars(first, last, parsed, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

ModifyPlotEnables ModifyPlotEnabled(const std::array<bool, 3>& active, int plotKind, const std::string& xUnit,
                                    const std::string& yUnit) {
  ModifyPlotEnables enables;
  enables.rows = active;
  enables.legend = plotKind != 5;
  enables.axisEqual = xUnit == yUnit && active[1];
  enables.smoothContour = plotKind == 5;
  return enables;
}

void ModifyPlotRules::Start(const std::array<double, 6>& reset, const std::array<double, 6>& current,
                            const std::array<bool, 3>& logs, const std::array<bool, 3>& activeAxes) {
  resetLimits = reset;
  currentLimits = current;
  logTicked = logs;
  active = activeAxes;
  for (int i = 0; i < 6; ++i) fields[i] = FormatNumber(currentLimits[i]);
}

void ModifyPlotRules::Report(const std::string& text) const {
  if (report) report(text);
}

// An axis with a bad entry is reported and skipped while the others still apply; the single redraw
// at the end covers them together.
void ModifyPlotRules::ApplyLimits(ModifyPlotTarget& plot) {
  bool applied = false;
  for (int axis = 0; axis < 3; ++axis) {
    if (!active[axis]) continue;
    const std::string name = kAxisName[axis];
    bool failed = false;
    double value = 0;
    if (!ReadLimitText(fields[2 * axis], value)) {
      Report("invalid input for " + name + "min");
      failed = true;
    } else if (logTicked[axis] && !(value > 0)) {
      Report(name + "min can not be negative when " + name + " axis is set to log");
      fields[2 * axis] = FormatNumber(currentLimits[2 * axis]);
      failed = true;
    } else {
      currentLimits[2 * axis] = value;
    }
    // The max is read even after a bad min, so one pass reports both.
    if (!ReadLimitText(fields[2 * axis + 1], value)) {
      Report("invalid input for " + name + "max");
      continue;
    }
    currentLimits[2 * axis + 1] = value;
    if (failed) continue;
    if (!(currentLimits[2 * axis] < currentLimits[2 * axis + 1])) {
      Report(name + "max must be greater than " + name + "min");
      continue;
    }
    plot.SetRange(axis, currentLimits[2 * axis], currentLimits[2 * axis + 1]);
    applied = true;
  }
  if (applied) plot.Redraw();
}

void ModifyPlotRules::ToggleLog(int axis, ModifyPlotTarget& plot) {
  ApplyLimits(plot);
  // Switching log on with 0.1 in currentLimits and "-1" typed, ApplyLimits restores the field to
  // 0.1 and log goes on; with 0 there, the tick is taken back.
  if (logTicked[axis] && !(currentLimits[2 * axis] > 0)) {
    const std::string name = kAxisName[axis];
    Report(name + "-axis can only be set to log for positive " + name + "min");
    logTicked[axis] = false;
    return;
  }
  plot.SetLog(axis, logTicked[axis]);
  plot.Redraw();
}

void ModifyPlotRules::ResetAxis(int axis, ModifyPlotTarget& plot) {
  fields[2 * axis] = FormatNumber(resetLimits[2 * axis]);
  fields[2 * axis + 1] = FormatNumber(resetLimits[2 * axis + 1]);
  // Log must be off before ApplyLimits, which would otherwise refuse a reset min of 0 or below on
  // a log axis and put the earlier one back.
  if (!(resetLimits[2 * axis] > 0)) {
    plot.SetLog(axis, false);
    logTicked[axis] = false;
  }
  ApplyLimits(plot);
}
