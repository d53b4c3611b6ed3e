#include "foundation/JunctionCurveClass.h"

#include <cmath>

#include "foundation/NumericHelpers.h"

namespace {

// Voltage of a tabulated member of sign s at stack current m: the table scaled by s,
// interpolated through the three points nearest to m that bracket it where they can.
// False when m lies below the member's own smallest current or the interpolation complains.
bool TableVoltage(const SplineClass& table, int sign, double m, double& w) {
  // The member's own current is s*m; below the table's smallest current it has no voltage.
  if (sign * m < MinIgnoringNaN(table.Y)) return false;
  std::vector<double> voltages = ScaleVector(table.X, sign);
  std::vector<double> currents = ScaleVector(table.Y, sign);
  KeepNearestPoints(voltages, currents, m, 3, true);
  SplineClass scratch;
  const MessageList messages = scratch.InterpolateSpline(currents, voltages, m, w);
  return !messages.hasError && !messages.hasWarning;
}

}  // namespace

void JunctionCurveClass::Reset() {
  memberCount = 0;
  solvedFunctions.clear();
  solvedContexts.clear();
  tables.clear();
  tableIndices.clear();
  solvedIndices.clear();
  signs.clear();
  mainCurve.Reset();
  memberCurves.clear();
}

void JunctionCurveClass::AddSolvedMember(SolverFunction function, void* context, int sign) {
  solvedFunctions.push_back(function);
  solvedContexts.push_back(context);
  solvedIndices.push_back(memberCount);
  signs.push_back(sign);
  ++memberCount;
}

void JunctionCurveClass::AddTabulatedMember(const SplineClass* table, int sign) {
  tables.push_back(table);
  tableIndices.push_back(memberCount);
  signs.push_back(sign);
  ++memberCount;
}

MessageList JunctionCurveClass::Build(std::vector<double>& grid, double lower, double upper) {
  MessageList messages;
  const size_t n = solvedFunctions.size() + tables.size();
  memberCurves.resize(n);
  std::vector<std::vector<double>> memberLists(n);
  std::vector<double> keptGrid;
  std::vector<double> keptSums;
  std::vector<double> v(n, 0.0);

  EquationSolverClass solver;
  solver.UseStandardBlock();

  for (size_t row = 0; row < grid.size(); ++row) {
    const double m = grid[row];
    // Each row resolves its current to a thousandth of the step to its neighbouring grid
    // value (the one before, the next one for the first row), at most a thousandth of the
    // current itself. A thousandth of the current alone would not place the rows near a
    // photocurrent m0, which are spaced far below 1e-3*m0: any voltage whose current lay
    // within 1e-3*m0 would pass, and the member voltages of those rows would be arbitrary.
    const double neighbour = row > 0 ? grid[row - 1] : grid.size() > 1 ? grid[1] : m;
    const double step = std::abs(m - neighbour);
    const double tolerance = 0.001 * (step > 0 ? std::min(step, std::abs(m)) : std::abs(m));
    double sum = 0.0;
    bool usable = true;
    for (size_t t = 0; t < tables.size() && usable; ++t) {
      const size_t k = static_cast<size_t>(tableIndices[t]);
      double w = 0.0;
      usable = TableVoltage(*tables[t], signs[k], m, w);
      sum += w;
      v[k] = w;
    }
    for (size_t f = 0; f < solvedFunctions.size() && usable; ++f) {
      const size_t k = static_cast<size_t>(solvedIndices[f]);
      const double s = signs[k];
      double x = s * v[k];
      solver.Reset();
      solver.MaxStep = 0.05;
      solver.InitialStep = 0.01;
      solver.AbsoluteStep = true;
      solver.MaxIterations = 100;
      solver.ToleranceY = tolerance;
      const MessageList solve =
          solver.Solve(solvedFunctions[f], x, s * m, lower, upper, solvedContexts[f]);
      const double w = s * x;
      sum += w;
      v[k] = w;
      usable = !solve.hasError && !solve.hasWarning;
    }
    const bool inRange = lower <= sum && sum <= upper;  // false for a NaN sum
    if (!usable || !inRange || (!keptSums.empty() && sum == keptSums.back())) continue;
    keptGrid.push_back(m);
    keptSums.push_back(sum);
    for (size_t k = 0; k < n; ++k) memberLists[k].push_back(v[k]);
  }
  if (keptSums.size() < 5) {
    messages.AddError("JV series creation failed");
    return messages;
  }
  mainCurve.FixedAbove = false;
  mainCurve.FlatEnds = false;
  messages.Merge(mainCurve.Build(keptSums, keptGrid));
  if (messages.hasError) return messages;
  for (size_t k = 0; k < n; ++k) {
    messages.Merge(memberCurves[k].Build(keptSums, memberLists[k]));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList JunctionCurveClass::Evaluate(double V, double& J, double& dJdV,
                                         std::vector<double>& members) const {
  dJdV = mainCurve.Derivative(V);
  members.resize(memberCurves.size());
  for (size_t k = 0; k < memberCurves.size(); ++k) members[k] = memberCurves[k].Evaluate(V);
  J = mainCurve.Evaluate(V);
  return {};
}
