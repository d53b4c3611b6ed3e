#pragma once
// The engine of the driver benchmarks, read from an example as hvcore reads it: lines of the
// example can be dropped and lines added, and the engine counts its electrical solves.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "driver/hvCoreClass.h"
#include "syntax/SettingsObjectHelpers.h"

// The engine counting its electrical solves: a search's point count misses the solves of a
// fallback that clears the record, and a repeated voltage replaces its point. On request it
// also times the next solve (the first of a run holds the solver's start from equilibrium)
// and counts the detailed solver's Newton solves and evaluations in it.
class CountingCore : public hvCoreClass {
 public:
  size_t solves = 0;
  bool timeNextSolve = false;
  double timedSolveSeconds = 0.0;
  // Newton solves, residual and Jacobian evaluations of the detailed solver so far.
  struct DetailedCounts {
    int64_t newton = 0, residuals = 0, jacobians = 0;
    DetailedCounts operator-(const DetailedCounts& o) const {
      return {newton - o.newton, residuals - o.residuals, jacobians - o.jacobians};
    }
  };
  DetailedCounts timedSolveCounts;
  DetailedCounts Counts() const {
    const DetailedESolverClass& s = Solver.DetailedSolver;
    return {s.NewtonSolves, s.ResidualEvaluations, s.JacobianEvaluations};
  }

 protected:
  MessageList SolveElectricalPoint(double V, int32_t verbosity) override {
    ++solves;
    if (!timeNextSolve) return hvCoreClass::SolveElectricalPoint(V, verbosity);
    timeNextSolve = false;
    const DetailedCounts before = Counts();
    const auto start = std::chrono::steady_clock::now();
    MessageList messages = hvCoreClass::SolveElectricalPoint(V, verbosity);
    timedSolveCounts = Counts() - before;
    timedSolveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return messages;
  }
};

// Reads examples/<example> without its lines that start with one of the dropped prefixes and
// with the added lines at its end, through a temporary copy that is removed again.
inline MessageList ReadExample(hvSettingsClass& settings, const std::string& example, const Lines& dropped,
                               const Lines& added) {
  std::ifstream in((std::filesystem::path(HV_EXAMPLES) / example).string());
  if (!in) return MessageListWithError("cannot open the example '" + example + "'");
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("driver-bench-" + std::to_string(::getpid()) + "-" + example))
                               .string();
  {
    std::ofstream out(file);
    for (std::string line; std::getline(in, line);) {
      bool keep = true;
      for (const std::string& prefix : dropped) keep = keep && line.rfind(prefix, 0) != 0;
      if (keep) out << line << "\n";
    }
    for (const std::string& line : added) out << line << "\n";
  }
  MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file + "'"});
  std::remove(file.c_str());
  return messages;
}
