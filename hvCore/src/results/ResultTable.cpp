#include "results/ResultTable.h"

#include <atomic>

namespace {

// Constant-initialised, so entries created during static initialisation find it ready.
// Atomic so that worker threads of the desktop program may create entries; the order of
// creation within one thread is what the indices record.
constinit std::atomic<int32_t> resultIndexCounter{0};

}  // namespace

int32_t NextResultIndex() { return resultIndexCounter.fetch_add(1, std::memory_order_relaxed); }

int32_t ReserveResultIndices(int32_t n) {
  return resultIndexCounter.fetch_add(n > 0 ? n : 0, std::memory_order_relaxed);
}

void AdvanceResultIndex(int32_t delta) {
  resultIndexCounter.fetch_add(delta, std::memory_order_relaxed);
}

void ScalarResult::AddTimePoint(double timeValue, double time, const std::string& unit,
                                const std::string& group, const std::string& description) {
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
