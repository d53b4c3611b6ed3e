/*
 * Holds the arithmetic behind the plots: axis scaling, ticks, legend placement, zooming, panning,
 * sampling, and the slices and colours of loss pies. The functions keep no state and work on the
 * values passed in. TickSpacing prepares the start, end and spacing that WalkTicks steps through,
 * and on a log axis both work in exponents of ten, whereas ZoomRange, PanRange and SamplePositions
 * take plain values and do the logarithms themselves. SliceLosses produces the per-group counts
 * from which PieSliceColor finds the group of a slice.
 */
#include "plots/PlotRules.h"

#include <algorithm>
#include <cmath>

#include <vtkAxis.h>

#include "foundation/LoggerClass.h"

namespace {

bool PositiveFinite(double value) { return std::isfinite(value) && value > 0; }

// Guards a walk against a spacing so small that it would never reach the end.
constexpr int kMaxTicks = 10000;

}  // namespace

// All three conditions must hold: 0.01 to 2 turns logarithmic (ratio 200), while 1 to 100 stays
// linear because the ratio must exceed 100, and 0.001 to 0.9 because its maximum is not above 1.
bool AutoLogAxis(double dataMin, double dataMax) { return dataMin > 0 && dataMax > 1 && dataMax / dataMin > 100; }

// Indices 0 to 7 use the palette as it is; from 8 on the palette restarts, with 50 added to each
// channel and capped at 255. An index outside the palette starts from black, and alpha 0.5 becomes
// 127.
std::array<int, 4> SeriesColor(const std::vector<std::array<int, 3>>& palette, int index, double alpha) {
  const int paletteIndex = index <= 7 ? index : index - 8;
  const int brightening = index <= 7 ? 0 : 50;
  std::array<int, 3> base = {0, 0, 0};
  if (paletteIndex >= 0 && paletteIndex < static_cast<int>(palette.size())) base = palette[paletteIndex];
  std::array<int, 4> rgba{};
  for (int c = 0; c < 3; ++c) rgba[c] = std::min(255, base[c] + brightening);
  rgba[3] = static_cast<int>(alpha * 255);
  return rgba;
}

std::array<float, 2> LegendPoint(float width, float height, float x0, float y0) {
  return {std::max(0.0f, x0 + 0.05f * width), std::max(0.0f, y0 + 0.05f * height)};
}

std::array<float, 2> LegendCorner(const std::array<float, 4>& area, float width, float height, float margin,
                                  const std::vector<std::array<float, 2>>& points) {
  const float left = area[0] + margin, bottom = area[1] + margin;
  // A legend larger than the area is pinned to the left or bottom margin instead of being pushed
  // out past it.
  const float right = std::max(left, area[2] - margin - width), top = std::max(bottom, area[3] - margin - height);
  const std::array<std::array<float, 2>, 4> corners = {{{right, top}, {left, top}, {right, bottom}, {left, bottom}}};
  std::array<float, 2> best = corners[0];
  // One more than any possible count, so the first corner is always taken. The strict comparison
  // below lets ties go to the earlier corner: top right, top left, bottom right, bottom left.
  size_t fewest = points.size() + 1;
  for (const std::array<float, 2>& corner : corners) {
    size_t covered = 0;
    for (const std::array<float, 2>& point : points)
      if (point[0] >= corner[0] - margin && point[0] <= corner[0] + width + margin && point[1] >= corner[1] - margin &&
          point[1] <= corner[1] + height + margin)
        ++covered;
    if (covered < fewest) {
      fewest = covered;
      best = corner;
    }
  }
  return best;
}

// Returns -1 when no ticks can be placed, which WalkTicks turns into an empty list. Otherwise
// start and end are overwritten with the rounded range.
double TickSpacing(double& start, double& end, double pixelLength, bool logAxis) {
  const double rawStart = start;
  const double rawEnd = end;
  // A chart without size has no finite visible range to tick.
  if (!std::isfinite(start) || !std::isfinite(end) || !PositiveFinite(pixelLength) || start == end) return -1;
  const double spacing = vtkAxis::NiceMinMax(start, end, static_cast<float>(pixelLength), 30.0f);
  if (!PositiveFinite(spacing)) return -1;
  if (!logAxis) return spacing;
  // The log walk needs whole decades, so the rounding by NiceMinMax is replaced using the raw
  // ends: exponents 0.3 to 3.7 become 0 to 4. The spacing then counts decades between labels and
  // is at least 1.
  start = std::floor(rawStart);
  end = std::ceil(rawEnd);
  return std::max(1.0, 2 * spacing);
}

std::vector<AxisTick> WalkTicks(double start, double end, double spacing, bool logAxis, double lo, double hi) {
  std::vector<AxisTick> ticks;
  if (!PositiveFinite(spacing) || !std::isfinite(start) || !std::isfinite(end)) return ticks;
  if (lo > hi) std::swap(lo, hi);
  // The visible ends come back from the chart transforms with rounding of single precision.
  const double slack = 1e-5 * std::max(hi - lo, 1e-30);
  // With less than one decade visible there may be no decade tick at all, so every visible tick
  // gets a label.
  const bool subDecade = logAxis && hi - lo < 1.0;
  float t = static_cast<float>(start);
  int n = 0, minor = 0, decade = 0;
  while (static_cast<double>(t) < end && n < kMaxTicks) {
    if (t >= lo - slack && t <= hi + slack) {
      bool labelled = true;
      if (logAxis && !subDecade) {
        labelled = false;
        if (minor == 0) {
          // Only every spacing-th decade is labelled, counted from the first visible one: spacing
          // 2 labels the 1st, 3rd and 5th. Minor ticks stay blank.
          labelled = decade == 0;
          if (++decade == static_cast<int>(spacing)) decade = 0;
        }
      }
      AxisTick tick;
      tick.value = t;
      if (labelled) {
        double shown = logAxis ? std::pow(10.0, static_cast<double>(t)) : static_cast<double>(t);
        // A tick meant to sit at zero can come out as a tiny remainder of rounding; it is shown as
        // plain 0.
        if (!logAxis && std::abs(shown) < 1e-6 * spacing) shown = 0;
        tick.label = FormatNumberDigits(shown, 3);
      }
      ticks.push_back(tick);
    }
    ++n;
    if (logAxis) {
      // Each step restarts from the whole decade, so rounding does not build up. From exponent 0,
      // minor 1 to 8 give log10 of 2 to 9, that is 0.301 up to 0.954, and then the next decade at
      // 1.
      t = std::floor(t);
      if (minor != 8) {
        ++minor;
        t = t + static_cast<float>(std::log10(minor + 1));
      } else {
        minor = 0;
        t = t + 1;
      }
    } else {
      // Computed from the tick number rather than by repeated addition, which would let the error
      // grow along the axis.
      t = static_cast<float>(start + n * spacing);
    }
  }
  return ticks;
}

// A drag over the full scene height zooms by 4 or 1/4, half of it by 2 or 1/2. Being exponential,
// successive small drags multiply to the factor of one long drag. A scene without height gives 1.
float DragZoomFactor(int lastY, int currentY, int sceneHeight) {
  const double f = sceneHeight >= 1 ? static_cast<double>(lastY - currentY) / sceneHeight : 0.0;
  return static_cast<float>(std::pow(4.0, f));
}

float WheelZoomFactor(int delta) { return static_cast<float>(std::pow(2.0, delta / 10.0)); }

// A factor above 1 narrows the view about its centre: 0 to 10 with factor 2 becomes 2.5 to 7.5. On
// a log axis the centre is that of the exponents, so 1 to 100 becomes about 3.16 to 31.6. Each end
// is clipped to the data separately.
AxisRange ZoomRange(AxisRange view, AxisRange data, double factor, bool logAxis) {
  if (!PositiveFinite(factor)) return view;
  if (logAxis && view.min > 0 && view.max > 0) {
    const double lmin = std::log10(view.min), lmax = std::log10(view.max);
    const double centre = (lmin + lmax) / 2, half = (lmax - lmin) / factor / 2;
    return {std::max(data.min, std::pow(10.0, centre - half)), std::min(data.max, std::pow(10.0, centre + half))};
  }
  const double centre = (view.min + view.max) / 2, half = (view.max - view.min) / factor / 2;
  return {std::max(data.min, centre - half), std::min(data.max, centre + half)};
}

// The shift is limited, not the ends, so the view keeps its width: view 2 to 4 in data 0 to 5
// moved by 3 stops at 3 to 5. On a log axis delta counts decades.
AxisRange PanRange(AxisRange view, AxisRange data, double delta, bool logAxis) {
  if (!std::isfinite(delta)) return view;
  if (logAxis && view.min > 0 && view.max > 0 && data.max > 0) {
    const double lmin = std::log10(view.min), lmax = std::log10(view.max);
    double d = std::min(delta, std::log10(data.max) - lmax);
    // Data reaching zero or below has no logarithm, so the lower limit is then left out.
    if (data.min > 0) d = std::max(std::log10(data.min) - lmin, d);
    return {std::pow(10.0, lmin + d), std::pow(10.0, lmax + d)};
  }
  const double d = std::max(data.min - view.min, std::min(delta, data.max - view.max));
  return {view.min + d, view.max + d};
}

AxisRange SampledRange(AxisRange view, AxisRange data) {
  const AxisRange overlap = {std::max(view.min, data.min), std::min(view.max, data.max)};
  // A view beside the data would sample it mirrored.
  return overlap.min <= overlap.max ? overlap : data;
}

std::vector<double> SamplePositions(AxisRange range, int n, bool logAxis) {
  std::vector<double> positions(std::max(n, 0));
  if (logAxis && range.max > 0) {
    const double lhi = std::log10(range.max);
    // A range starting at or below zero is sampled over the three decades under its maximum: 0 to
    // 1000 with n = 4 gives 1, 10, 100, 1000.
    const double llo = range.min > 0 ? std::log10(range.min) : lhi - 3;
    for (int i = 0; i < n; ++i) positions[i] = std::pow(10.0, n > 1 ? llo + (lhi - llo) * i / (n - 1) : llo);
    return positions;
  }
  for (int i = 0; i < n; ++i) positions[i] = n > 1 ? range.min + (range.max - range.min) * i / (n - 1) : range.min;
  return positions;
}

std::array<double, 4> AxisEqualGeometry(const std::array<double, 4>& relative, const std::array<double, 4>& reference,
                                        double px, double py, double viewWidth, double viewHeight) {
  const auto [x, y, w, h] = relative;
  if (!PositiveFinite(px) || !PositiveFinite(py) || !PositiveFinite(viewWidth) || !PositiveFinite(viewHeight) ||
      !PositiveFinite(w) || !PositiveFinite(h))
    return relative;
  const double e = (px / py) / (viewWidth / viewHeight);
  // The largest common scale at which the rectangle still fits the reference size. Below, one side
  // is only ever shrunk from there, so the fit holds.
  const double f = std::min(reference[2] / w, reference[3] / h);
  if (!PositiveFinite(e) || !PositiveFinite(f)) return relative;
  const double newW = e > 1 ? w * f / e : w * f;
  const double newH = e > 1 ? h * f : h * f * e;
  // Keeps the centre of the old rectangle. With px/py = 2, a square view and all sizes 1, e is 2
  // and the result is 0.5 wide and 1 high.
  return {x + (w - newW) / 2, y + (h - newH) / 2, newW, newH};
}

void ValueToColor(double value, double lightness, double& red, double& green, double& blue) {
  // The scale runs backwards in five segments: value 1 gives t = 0, red, and value 0 gives t = 5,
  // the magenta of the default case.
  const double t = (1 - std::clamp(value, 0.0, 1.0)) / 0.2;
  const int segment = static_cast<int>(std::floor(t));
  const double f = std::floor((t - segment) * 255) / 255;
  double c[3] = {0, 0, 0};
  switch (segment) {
    case 0: c[0] = 1; c[1] = 0.6 * f; break;
    case 1: c[0] = 1 - f; c[1] = 0.6; break;
    case 2: c[1] = 1; c[2] = f; break;
    case 3: c[1] = 1 - f; c[2] = 1; break;
    case 4: c[0] = f; c[2] = 1; break;
    default: c[0] = 1; c[2] = 1; break;
  }
  // Lightness 0.5 leaves the colour alone, 1 turns it white and 0 black; 0.4 gives s = -0.2 and
  // scales each channel by 0.8.
  const double s = 2 * lightness - 1;
  for (double& channel : c) {
    channel = s > 0 ? channel + (1 - channel) * s : channel * (s + 1);
    channel = std::clamp(channel, 0.0, 1.0);
  }
  red = c[0];
  green = c[1];
  blue = c[2];
}

PieSlices SliceLosses(const std::map<std::string, std::vector<LossEntry>>& losses, int size) {
  PieSlices pie;
  pie.groupsGiven = losses.size();
  double total = 0;
  for (const auto& [group, entries] : losses)
    for (const LossEntry& entry : entries)
      if (!std::isnan(entry.value)) total += entry.value;
  // Both limits refer to the total over all groups. With total 1000 and size 20, entries of 1 or
  // less are dropped and those above 50 get their own slice.
  const double dropBelow = total / 1000;
  const double ownSliceAbove = total / size;
  for (const auto& [group, entries] : losses) {
    std::vector<std::pair<double, std::string>> kept;
    double groupTotal = 0;
    for (const LossEntry& entry : entries) {
      if (std::isnan(entry.value)) continue;
      // Added before the small entries are dropped, so the group total can exceed the sum of its
      // slices.
      groupTotal += entry.value;
      if (entry.value > dropBelow) kept.emplace_back(entry.value, entry.label);
    }
    if (kept.empty()) continue;
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    int count = 0;
    double other = 0;
    bool hasOther = false;
    for (size_t j = 0; j < kept.size(); ++j) {
      // The two largest entries of a group always stand alone. Under the limits of 1 and 50, a
      // group of 400, 30, 20 and 10 yields 400, 30 and "other" 30.
      if (j < 2 || kept[j].first > ownSliceAbove) {
        pie.values.push_back(kept[j].first);
        pie.labels.push_back(kept[j].second);
        ++count;
      } else {
        other += kept[j].first;
        hasOther = true;
      }
    }
    if (hasOther) {
      pie.values.push_back(other);
      pie.labels.push_back("other");
      ++count;
    }
    // Includes the "other" slice, so the counts add up to the number of values. A group with
    // nothing kept adds no entry here, though groupsGiven still counts it.
    pie.counts.push_back(count);
    pie.groupNames.push_back(group);
    pie.groupTotals.push_back(groupTotal);
  }
  return pie;
}

std::array<double, 3> PieSliceColor(int index, int n, bool groupPie, const std::vector<int>& counts) {
  std::array<double, 3> rgb = {0, 0, 0};
  if (groupPie || counts.empty()) {
    const double value = n > 1 ? static_cast<double>(index) / (n - 1) : 0.0;
    ValueToColor(value, 0.4, rgb[0], rgb[1], rgb[2]);
    return rgb;
  }
  // Walks the counts to find the group holding the slice; first is the index where that group
  // begins. With counts 3 and 2, index 4 lands in group 1 at position 1.
  int group = 0, first = 0;
  while (group < static_cast<int>(counts.size()) && index >= first + counts[group]) first += counts[group++];
  if (group >= static_cast<int>(counts.size()) || group > 5) return rgb;
  const int groups = static_cast<int>(counts.size());
  const double value = group == 0 || groups < 2 ? 0.0 : static_cast<double>(group) / (groups - 1);
  const int position = index - first;
  // The added 1 or 2 keeps the lightness strictly between 0 and 1, away from black and white.
  // Three slices get 1/4, 2/4, 3/4 in the first group and 1/5, 2/5, 3/5 in a later one.
  const double lightness = group == 0 ? (position + 1.0) / (counts[0] + 1) : (position + 1.0) / (counts[group] + 2);
  ValueToColor(value, lightness, rgb[0], rgb[1], rgb[2]);
  return rgb;
}
