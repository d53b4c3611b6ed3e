/*
 * Turns rows of (x, z) points into a table that can be read at any row value y and any x. Build
 * checks the input, makes one SplineClass per row and stores everything in ascending row order;
 * both evaluators then find their row by binary search in rowValues, so rowValues, xValues, zRows
 * and curves must keep the same order and length. EvaluateNearest only reads stored knots, while
 * EvaluateSmooth rebuilds the scratch curve acrossRows on its way, so two such calls must not run
 * on one object at once. Errors come back in a MessageList.
 */
#include "foundation/SplineGridClass.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "foundation/LoggerClass.h"

namespace {

const char* const notBuilt = "internal: curve table used before it was built";

// Index of the last element <= v in an ascending list, or 0 when v lies below all of them.
size_t LastAtOrBelow(const std::vector<double>& ascending, double v) {
  // upper_bound finds the first element above v, so the one before it is wanted: in {1, 2, 4}, v =
  // 2 gives 1 and v = 0.5 gives 0. An empty list also gives 0, so callers rule that out before
  // indexing.
  const auto above = std::upper_bound(ascending.begin(), ascending.end(), v);
  return above == ascending.begin() ? 0 : static_cast<size_t>(above - ascending.begin()) - 1;
}

}  // namespace

void SplineGridClass::Clear() {
  curves.clear();
  rowValues.clear();
  xValues.clear();
  zRows.clear();
  acrossRows.Reset();
  xMin = xMax = yMin = yMax = zMin = zMax = 0;
}

MessageList SplineGridClass::Build(const std::vector<double>& rows, const std::vector<double>& x,
                                   const std::vector<std::vector<double>>& z) {
  MessageList messages;
  Clear();
  try {
    if (z.size() != rows.size() || rows.empty()) {
      messages.AddError("curve table: " + std::to_string(z.size()) + " Z rows for " +
                        std::to_string(rows.size()) + " row values");
      return messages;
    }
    for (size_t k = 0; k < z.size(); ++k) {
      if (z[k].size() != x.size()) {
        messages.AddError("curve table: Z row " + std::to_string(k + 1) + " has " +
                          std::to_string(z[k].size()) + " values for " +
                          std::to_string(x.size()) + " X values");
        return messages;
      }
    }
    // This has to precede the sort: a NaN breaks the strict ordering std::sort requires, and the
    // search for repeats would not notice it.
    if (std::any_of(rows.begin(), rows.end(), [](double v) { return !std::isfinite(v); })) {
      SplineClass check;  // reports non-finite values in its own words
      return check.Build(rows, rows);
    }
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Indices are sorted instead of values so that the Z rows can follow: rows {3, 1, 2} give
    // order {1, 2, 0}.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rows[a] < rows[b]; });
    for (size_t k = 1; k < order.size(); ++k) {
      // After sorting, equal row values are neighbours, so comparing each with its predecessor
      // finds every repeat.
      if (rows[order[k]] == rows[order[k - 1]]) {
        messages.AddError("curve table: row value " + FormatNumber(rows[order[k]]) +
                          " is repeated");
        return messages;
      }
    }
    // The curves grow in a local list, already in sorted order, so an error in one of them leaves
    // the cleared table empty.
    std::vector<SplineClass> built(rows.size());
    for (size_t k = 0; k < order.size(); ++k) {
      built[k].FlatEnds = clampEnds;
      messages.Merge(built[k].Build(x, z[order[k]]));
      if (messages.hasError) return messages;
    }
    for (size_t k : order) {
      rowValues.push_back(rows[k]);
      xValues.push_back(x);
      zRows.push_back(z[k]);
    }
    curves = std::move(built);
    acrossRows.FlatEnds = clampEnds;
    // The ranges start from the first curve, not from the zeros left by Clear, which would
    // otherwise count as data. A curve's Y is the table's Z.
    xMin = curves.front().XMin, xMax = curves.front().XMax;
    zMin = curves.front().YMin, zMax = curves.front().YMax;
    for (const SplineClass& curve : curves) {
      xMin = std::min(xMin, curve.XMin), xMax = std::max(xMax, curve.XMax);
      zMin = std::min(zMin, curve.YMin), zMax = std::max(zMax, curve.YMax);
    }
    yMin = rowValues.front();
    yMax = rowValues.back();
  } catch (...) {
    Clear();
    messages.AddError("internal: the curve table could not be built");
  }
  if (messages.hasError) Clear();
  return messages;
}

void SplineGridClass::SetClampEnds(bool clamp) {
  // The flag is kept for the next Build as well as passed to the curves that already exist.
  clampEnds = clamp;
  for (SplineClass& curve : curves) curve.FlatEnds = clamp;
  acrossRows.FlatEnds = clamp;
}

void SplineGridClass::GetRanges(double& outXMin, double& outXMax, double& outYMin,
                                double& outYMax, double& outZMin, double& outZMax) const {
  outXMin = xMin, outXMax = xMax, outYMin = yMin, outYMax = yMax, outZMin = zMin, outZMax = zMax;
}

MessageList SplineGridClass::EvaluateSmooth(double y, double x, double& value) {
  MessageList messages;
  if (curves.empty()) {
    messages.AddError(notBuilt);
    return messages;
  }
  const size_t n = curves.size();
  if (n == 1) {
    value = curves.front().EvaluateLinear(x);
    return messages;
  }
  try {
    // The row at or below y with its neighbours, shifted inwards at the ends.
    const size_t count = std::min<size_t>(n, 3);
    const size_t below = LastAtOrBelow(rowValues, y);
    // With five rows, below = 0 gives first = 0, below = 2 gives rows 1 to 3, and below = 4 is
    // pulled back to first = 2 so that the window stays inside the table.
    const size_t first = std::min(below == 0 ? 0 : below - 1, n - count);
    std::vector<double> ys, zs;
    for (size_t k = first; k < first + count; ++k) {
      ys.push_back(rowValues[k]);
      zs.push_back(curves[k].EvaluateLinear(x));
    }
    messages.Merge(acrossRows.Build(ys, zs));
    if (messages.hasError) return messages;
    value = acrossRows.EvaluateLinear(y);
    acrossRows.Reset();
  } catch (...) {
    messages.AddError("internal: the curve table could not be evaluated");
  }
  return messages;
}

MessageList SplineGridClass::EvaluateNearest(double y, double x, double& value) const {
  MessageList messages;
  if (curves.empty()) {
    messages.AddError(notBuilt);
    return messages;
  }
  size_t row = LastAtOrBelow(rowValues, y);
  // The strict comparison keeps the lower row on a tie: between rows 1 and 2, y = 1.5 stays at row
  // 1.
  if (row + 1 < rowValues.size() && rowValues[row + 1] - y < y - rowValues[row]) ++row;
  const SplineClass& curve = curves[row];
  const std::vector<double>& knots = curve.X;
  // Without this test a NaN x would compare as above every knot and quietly return the last one.
  if (knots.empty() || std::isnan(x)) {
    value = NAN;
    return messages;
  }
  size_t knot = LastAtOrBelow(knots, x);
  if (knot + 1 < knots.size() && knots[knot + 1] - x <= x - knots[knot]) ++knot;
  value = curve.Y[knot];
  return messages;
}
