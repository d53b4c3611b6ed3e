/*
 * Fills scalar and curve entries in place and hands out process-wide index numbers; each setter
 * replaces an entry's texts.
 */
#include "driver/ResultTable.h"

#include <atomic>

int32_t NextResultIndex() {
  static std::atomic<int32_t> counter{0};
  // Relaxed order is enough: each caller needs only a distinct number, 0, 1, 2 and so on.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

void ScalarResult::AddTimePoint(double timeValue, double time, const std::string& unit,
                                const std::string& group, const std::string& description) {
  // Both vectors grow together, so timeValues[k] belongs to timePoints[k]; the texts are the last
  // call's.
  isTimeSeries = true;
  timeValues.push_back(timeValue);
  timePoints.push_back(time);
  Unit = unit;
  Group = group;
  Description = description;
}

void SetScalarResult(ScalarResult& entry, double value, const std::string& unit,
                     const std::string& group, const std::string& description) {
  entry.value = value;
  entry.Unit = unit;
  entry.Group = group;
  entry.Description = description;
}

void SetCurveResult(CurveResult& entry, std::span<const double> values, const std::string& unit,
                    const std::string& group, const std::string& description) {
  entry.values.assign(values.begin(), values.end());
  entry.Unit = unit;
  entry.Group = group;
  entry.Description = description;
}
