#pragma once
// The rules of the modify-plot dialog without the toolkit: reading the limit fields, the
// checks and messages of applying limits, ticking a log box and resetting an axis, and which
// controls a plot enables. ModifyPlotDialog copies its controls into a ModifyPlotRules, runs
// a rule and copies the fields and boxes back; tests drive the rules against a recorder.
#include <array>
#include <functional>
#include <string>
#include <vector>

// The plot as the dialog changes it; axis 0 X, 1 Y, 2 Z.
class ModifyPlotTarget {
 public:
  virtual ~ModifyPlotTarget() = default;
  virtual void SetRange(int axis, double min, double max) = 0;
  virtual void SetLog(int axis, bool on) = 0;
  virtual void Redraw() = 0;
};

// A limit field's number, read in the C locale whatever the user's locale: leading blanks
// skipped, the longest prefix that reads as a number taken, "." the decimal point. False
// for a text without a number, NaN, an infinity or a value outside the range of a double.
bool ReadLimitText(const std::string& text, double& value);

struct ModifyPlotEnables {
  std::array<bool, 3> rows = {false, false, false};
  bool legend = false;
  bool axisEqual = false;
  bool smoothContour = false;
};
// Rows follow the active axes; the legend is off for a contour plot (kind 5) and the
// smoothing on only there; equal axes need an active Y axis and equal unit texts.
ModifyPlotEnables ModifyPlotEnabled(const std::array<bool, 3>& active, int plotKind, const std::string& xUnit,
                                    const std::string& yUnit);

class ModifyPlotRules {
 public:
  // X min, X max, Y min, Y max, Z min, Z max.
  std::array<double, 6> resetLimits = {0, 0, 0, 0, 0, 0};
  std::array<double, 6> currentLimits = {0, 0, 0, 0, 0, 0};
  std::array<bool, 3> active = {false, false, false};
  // The dialog's six limit fields (same order) and three log boxes as they are now.
  std::array<std::string, 6> fields;
  std::array<bool, 3> logTicked = {false, false, false};
  // Shows one message; several may follow each other in one rule.
  std::function<void(const std::string&)> report;

  // Fields show the current limits, boxes the log flags.
  void Start(const std::array<double, 6>& reset, const std::array<double, 6>& current, const std::array<bool, 3>& logs,
             const std::array<bool, 3>& activeAxes);
  // Reads the fields of every active axis and applies each valid range; redraws once when
  // any was applied.
  void ApplyLimits(ModifyPlotTarget& plot);
  // The log box of the axis was clicked: limits first, then the log scale unless the
  // stored minimum is not positive, which unticks the box.
  void ToggleLog(int axis, ModifyPlotTarget& plot);
  // The fields show the reset limits; a reset minimum not above 0 switches the log scale
  // off; then all limits are applied.
  void ResetAxis(int axis, ModifyPlotTarget& plot);

 private:
  void Report(const std::string& text) const;
};
