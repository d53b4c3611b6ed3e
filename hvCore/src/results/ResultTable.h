#pragma once
// Named results of one simulation point: scalar results (optionally recorded over time)
// and curve results, each with its unit, display group, description and creation index,
// kept in name-ordered tables. Every producer of results fills them; the results-file
// writer turns them into datasets with the same four attributes.
#include <concepts>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// The process-wide creation-index counter shared by every scalar and curve entry of every
// table of every result set; it starts at 0 and is never reset, so indices record the order
// in which results were first produced during the run. There is no other counter.

// The current value, after which the counter is one higher; every entry creation calls it.
int32_t NextResultIndex();
// The first of n numbers, after which the counter is n higher: a writer that wants entries
// numbered below others it creates first reserves the numbers before creating anything and
// assigns them afterwards. A count below 1 reserves nothing and returns the current value.
int32_t ReserveResultIndices(int32_t n);
// Moves the counter by a signed block (+1000 for the power-loss entries, +3000 and -3000
// around a sub-step of the light JV curve), so entries created meanwhile stand apart from
// the running sequence.
void AdvanceResultIndex(int32_t delta);

struct ScalarResult {
  double value = 0.0;
  std::vector<double> timeValues;  // a scalar recorded over time; empty otherwise
  std::vector<double> timePoints;  // s, one per time value
  std::string Unit;
  std::string Description;
  std::string Group;
  int32_t Index = NextResultIndex();  // drawn at creation; copies keep it
  bool isTimeSeries = false;

  // Appends one time point and stores the texts; the plain value is left as it is.
  void AddTimePoint(double timeValue, double time, const std::string& unit,
                    const std::string& group, const std::string& description);
};

struct CurveResult {
  std::vector<double> values;
  std::string Unit;
  std::string Description;
  std::string Group;
  int32_t Index = NextResultIndex();
};

// Store the value (values) and the three texts; the Index and time-series data are untouched.
void SetScalarResult(ScalarResult& entry, double value, const std::string& unit,
                     const std::string& group, const std::string& description);
void SetCurveResult(CurveResult& entry, std::span<const double> values, const std::string& unit,
                    const std::string& group, const std::string& description);

// Results by name. Names compare byte by byte, a prefix before the longer name, and every
// writing order follows that order. An entry stays at its address until the table is
// emptied, so the references handed out stay valid while results are added.
template <typename Entry>
class ResultTable {
 public:
  using Map = std::map<std::string, Entry>;

  // The entry of the name, created with the next creation index when absent. A repeated
  // name therefore keeps the index of its first creation.
  Entry& Scalar(const std::string& name) requires std::same_as<Entry, ScalarResult> {
    return entries[name];
  }
  Entry& Curve(const std::string& name) requires std::same_as<Entry, CurveResult> {
    return entries[name];
  }
  // The entry of the name, or null; never creates one (a lookup that must not leave an
  // empty result behind).
  Entry* Find(const std::string& name) {
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : &found->second;
  }
  const Entry* Find(const std::string& name) const {
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : &found->second;
  }

  bool empty() const { return entries.empty(); }
  size_t size() const { return entries.size(); }
  void clear() { entries.clear(); }
  typename Map::iterator begin() { return entries.begin(); }
  typename Map::iterator end() { return entries.end(); }
  typename Map::const_iterator begin() const { return entries.begin(); }
  typename Map::const_iterator end() const { return entries.end(); }

 private:
  Map entries;
};

using ScalarTable = ResultTable<ScalarResult>;
using CurveTable = ResultTable<CurveResult>;
