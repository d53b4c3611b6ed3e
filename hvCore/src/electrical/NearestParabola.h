#pragma once
// The parabola through three kept solutions of a voltage sweep, from which the solvers start a
// new voltage where it errs less than the secant (to third order in the step).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

// The three kept points of distinct voltages nearest to V and their Lagrange weights at V.
template <typename Point>
struct NearestParabola {
  std::array<const Point*, 3> points{};
  std::array<double, 3> weights{};
};

// From the first `count` candidates, newest first: the three of distinct voltages (1e-6 V
// apart, a search's repeated points being one point) nearest to V, the newer of two equally
// near first, with their weights; false when fewer than three qualify or V lies farther from
// the nearest than `reach` times their spread.
template <typename Point, size_t Capacity, typename VoltageOf>
bool FindNearestParabola(std::array<const Point*, Capacity> candidates, size_t count, double V, double reach,
                         VoltageOf voltageOf, NearestParabola<Point>& parabola) {
  const auto distance = [&](const Point* p) { return std::abs(V - voltageOf(*p)); };
  std::stable_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                   [&](const Point* p, const Point* q) { return distance(p) < distance(q); });
  std::array<const Point*, 3>& p = parabola.points;
  size_t found = 0;
  for (size_t j = 0; j < count && found < 3; ++j) {
    const Point* c = candidates[j];
    if (std::none_of(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(found),
                     [&](const Point* q) { return std::abs(voltageOf(*q) - voltageOf(*c)) <= 1e-6; }))
      p[found++] = c;
  }
  if (found < 3) return false;
  const double V0 = voltageOf(*p[0]), V1 = voltageOf(*p[1]), V2 = voltageOf(*p[2]);
  const double spread = std::max({V0, V1, V2}) - std::min({V0, V1, V2});
  if (!(std::abs(V - V0) <= reach * spread)) return false;
  parabola.weights = {(V - V1) * (V - V2) / ((V0 - V1) * (V0 - V2)), (V - V0) * (V - V2) / ((V1 - V0) * (V1 - V2)),
                      (V - V0) * (V - V1) / ((V2 - V0) * (V2 - V1))};
  return true;
}
