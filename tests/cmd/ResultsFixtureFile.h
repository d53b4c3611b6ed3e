#pragma once
// Result datasets for the Excel and command-line tests, written through the project's
// results fixture: scalar tables as matrices (rows of sweep points) and curves as vectors,
// each with Group, Unit, Index and, when given, Description.
#include <optional>
#include <string>
#include <vector>

#include "hvGUI/results/ResultsFixtures.h"

struct ResultMeta {
  std::string group;
  std::optional<std::string> description;  // no attribute without one
  std::string unit;
  int32_t index = 0;
};

inline void WriteResultMeta(ResultsFixture& fixture, const std::string& path, const ResultMeta& meta) {
  fixture.Text(path, "Group", meta.group);
  if (meta.description) fixture.Text(path, "Description", *meta.description);
  fixture.Text(path, "Unit", meta.unit);
  fixture.Int(path, "Index", meta.index);
}

// Rows of values: NSweepB rows of NSweepA values, one row of one value without a sweep.
inline void WriteScalarResult(ResultsFixture& fixture, const std::string& path,
                              const std::vector<std::vector<double>>& rows, const ResultMeta& meta) {
  std::vector<double> flat;
  for (const std::vector<double>& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  fixture.Matrix(path, static_cast<int32_t>(rows.front().size()), static_cast<int32_t>(rows.size()), flat);
  WriteResultMeta(fixture, path, meta);
}

inline void WriteCurveResult(ResultsFixture& fixture, const std::string& path, const std::vector<double>& values,
                             const ResultMeta& meta) {
  fixture.Vector(path, values);
  WriteResultMeta(fixture, path, meta);
}

// A sweep with its point counts, which the export reads from "/Sweep".
inline void SweepWithSizes(ResultsFixture& fixture, const std::vector<SweepValues>& groupA,
                           const std::vector<SweepValues>& groupB, int32_t nSweepA, int32_t nSweepB) {
  fixture.Sweep(groupA, groupB, nSweepA, nSweepB, {});
  fixture.Int("/Sweep", "NSweepA", nSweepA);
  if (!groupB.empty()) fixture.Int("/Sweep", "NSweepB", nSweepB);
}
