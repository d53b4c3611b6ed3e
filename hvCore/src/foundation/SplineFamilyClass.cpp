/*
 * Tabulates a callback that returns several values, over one variable or over two, and answers
 * queries by interpolating one curve per component. Init samples the starting grid and fixes the
 * component count from the first sample; Evaluate first calls Extend, which samples further points
 * until the query is covered, and then reads the curves. The two-variable table keeps a separate u
 * grid and set of curves for each row of constant v, and joins four neighbouring rows with a
 * temporary curve over v. Evaluate therefore modifies the table, and grids, samples and curves
 * must stay aligned by index throughout.
 */
#include "foundation/SplineFamilyClass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/LoggerClass.h"

namespace {

const char* const kNotInitialized = "ExpandingGridSpline not yet initialized";

// Every sample of one table must have the component count of the first.
void CheckComponents(const std::vector<double>& values, int components, const char* table,
                     MessageList& messages) {
  // A count of zero means that no sample has set it yet, so the first sample passes with whatever
  // length it has.
  if (components > 0 && values.size() != static_cast<size_t>(components)) {
    messages.AddError(std::string("internal: ") + table + " sample function returned " +
                      std::to_string(values.size()) + " values instead of " +
                      std::to_string(components));
  }
}

// Curve k over the abscissae through the k-th component of every sample.
MessageList BuildComponent(SplineClass& curve, const std::vector<double>& abscissae,
                           const std::vector<std::vector<double>>& samples, size_t k) {
  // Reads sample[k] unchecked, which relies on the length check made when the sample was taken.
  std::vector<double> ordinates;
  ordinates.reserve(samples.size());
  for (const std::vector<double>& sample : samples) ordinates.push_back(sample[k]);
  return curve.Build(abscissae, ordinates);
}

// A new grid point and its sample, at the front of both lists or at their end.
void AddPoint(std::vector<double>& grid, std::vector<std::vector<double>>& samples, double point,
              std::vector<double> sample, bool front) {
  // Grid and samples change together, because their shared index is what pairs a point with its
  // values.
  if (front) {
    grid.insert(grid.begin(), point);
    samples.insert(samples.begin(), std::move(sample));
  } else {
    grid.push_back(point);
    samples.push_back(std::move(sample));
  }
}

MessageList StepError(const char* what, double step) {
  return MessageListWithError(std::string("ExpandingGridSpline: the ") + what + " '" +
                              FormatNumber(step) +
                              "' must be positive to extend the grid; check the table steps");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// SplineFamilyClass

MessageList SplineFamilyClass::Sample(double x, std::vector<double>& values) const {
  MessageList messages = Function(UserData, x, values);
  if (!messages.hasError) CheckComponents(values, Components, "SplineFamilyClass", messages);
  return messages;
}

MessageList SplineFamilyClass::Rebuild() {
  MessageList messages;
  // The curves are replaced by new ones with default flags, so Monotone is on and flags set on an
  // old curve do not survive an extension.
  Splines.assign(static_cast<size_t>(Components), SplineClass());
  for (size_t k = 0; k < Splines.size() && !messages.hasError; ++k) {
    messages.Merge(BuildComponent(Splines[k], Grid, Samples, k));
  }
  return messages;
}

MessageList SplineFamilyClass::Init(std::vector<double> grid, double step, FamilyFunction function,
                                    void* userData) {
  MessageList messages;
  // Cleared first and set only at the very end, so a return on an error leaves the table refusing
  // queries.
  Initialized = false;
  Function = function;
  UserData = userData;
  Step = step;
  // Zero lets the first sample through the length check; its size then becomes the count required
  // of the later ones.
  Components = 0;
  Grid = std::move(grid);
  Samples.assign(Grid.size(), {});
  Splines.clear();
  if (Grid.empty() || Function == nullptr) {
    messages.AddError("internal: SplineFamilyClass needs a grid and a sample function");
    return messages;
  }
  for (size_t j = 0; j < Grid.size(); ++j) {
    messages.Merge(Sample(Grid[j], Samples[j]));
    if (messages.hasError) return messages;
    if (j == 0) Components = static_cast<int>(Samples[0].size());
  }
  messages.Merge(Rebuild());
  if (!messages.hasError) Initialized = true;
  return messages;
}

MessageList SplineFamilyClass::Extend(double x) {
  MessageList messages;
  if (!Initialized) {
    messages.AddError(kNotInitialized);
    return messages;
  }
  bool added = false;
  while (!messages.hasError) {
    // Searched afresh in each pass, since the grid grows and Init does not require it to be
    // sorted. With grid 0, 1, step 0.5 and x = 2.2 the passes add 1.5, 2.0 and 2.5, and the curves
    // are rebuilt once afterwards.
    const auto [low, high] = std::minmax_element(Grid.begin(), Grid.end());
    const bool below = x < *low;
    // A NaN x fails both comparisons and leaves here without extending; the curves then return NaN
    // for it.
    if (!below && !(x > *high)) break;
    // Checked only when the grid has to grow, so a table with a zero step still answers inside its
    // range. An infinite x would never be reached by adding steps.
    if (!std::isfinite(x) || !(Step > 0.0) || !std::isfinite(Step)) {
      messages.AddError("SplineFamilyClass: cannot extend the grid by the step '" +
                        FormatNumber(Step) + "' to '" + FormatNumber(x) +
                        "'; the step must be positive and the point finite");
      break;
    }
    // Computed before AddPoint, whose insertion can invalidate the iterators low and high.
    const double point = below ? *low - Step : *high + Step;
    std::vector<double> sample;
    messages.Merge(Sample(point, sample));
    if (messages.hasError) break;
    AddPoint(Grid, Samples, point, std::move(sample), below);
    added = true;
  }
  // Curves always cover every sample kept, also after a failed sample.
  if (added) messages.Merge(Rebuild());
  return messages;
}

MessageList SplineFamilyClass::Evaluate(double x, std::vector<double>& values) {
  MessageList messages = Extend(x);
  if (messages.hasError) return messages;
  // Reached only after a successful Extend, so an error leaves values as the caller passed it.
  values.resize(Splines.size());
  for (size_t k = 0; k < Splines.size(); ++k) values[k] = Splines[k].Evaluate(x);
  return messages;
}

// ---------------------------------------------------------------------------------------
// ExpandingGridSpline

void ExpandingGridSpline::Clear() {
  // The steps, the step settings and the callback are kept; of these Init then overwrites StepU,
  // StepV, Function and UserData.
  RowValues.clear();
  RowGrids.clear();
  RowSamples.clear();
  RowSplines.clear();
  Rows = 0;
  Components = 0;
  SplineRows = 0;
  Initialized = false;
}

double ExpandingGridSpline::StepNextTo(const std::vector<double>& sample) const {
  if (!AdaptiveStep) return StepU;
  const double t = sample.empty() ? 0.0 : sample[0];
  // StepU is the upper limit, even over MinStepU. With StepU 1, MinStepU 0.1 and StepFactorU 0.5,
  // a t of 0.02 gives 0.1, 1 gives 0.5 and 10 gives 1.
  return std::min(StepU, std::max(MinStepU, StepFactorU * t));
}

MessageList ExpandingGridSpline::Sample(double u, double v, std::vector<double>& values) const {
  MessageList messages = Function(UserData, u, v, values);
  if (!messages.hasError) CheckComponents(values, Components, "ExpandingGridSpline", messages);
  return messages;
}

MessageList ExpandingGridSpline::BuildRow(size_t row) {
  MessageList messages;
  // RowSplines must already have an entry for this row. All components are rebuilt, because they
  // share the row's u grid.
  RowSplines[row].assign(static_cast<size_t>(Components), SplineClass());
  for (size_t k = 0; k < RowSplines[row].size() && !messages.hasError; ++k) {
    messages.Merge(BuildComponent(RowSplines[row][k], RowGrids[row], RowSamples[row], k));
  }
  SplineRows = static_cast<unsigned int>(RowSplines.size());
  return messages;
}

MessageList ExpandingGridSpline::Init(std::vector<double> uGrid, std::vector<double> vGrid,
                                      double stepU, double stepV, GridFunction function,
                                      void* userData) {
  MessageList messages;
  Clear();
  Function = function;
  UserData = userData;
  StepU = stepU;
  StepV = stepV;
  // Both grids have to be ascending: new rows are placed from the front and back of RowValues, and
  // points in u are located by binary search.
  if (uGrid.empty() || vGrid.empty() || Function == nullptr) {
    messages.AddError(
        "internal: ExpandingGridSpline needs a u grid, a v grid and a sample function");
    return messages;
  }
  const size_t rows = vGrid.size();
  Rows = static_cast<int>(rows);
  RowValues = std::move(vGrid);
  RowSamples.assign(rows, std::vector<std::vector<double>>(uGrid.size()));
  RowGrids.assign(rows, {});
  RowSplines.assign(rows, {});
  for (size_t i = 0; i < rows; ++i) {
    for (size_t j = 0; j < uGrid.size(); ++j) {
      messages.Merge(Sample(uGrid[j], RowValues[i], RowSamples[i][j]));
      if (messages.hasError) return messages;
      // Set after the very first sample, so the remaining ones, in this row and the others, are
      // checked against it.
      if (i == 0 && j == 0) Components = static_cast<int>(RowSamples[0][0].size());
    }
    // Copied into each row because the rows later gain points independently.
    RowGrids[i] = uGrid;
    messages.Merge(BuildRow(i));
    if (messages.hasError) return messages;
  }
  Initialized = true;
  return messages;
}

MessageList ExpandingGridSpline::AddRow(double u, bool below) {
  MessageList messages;
  // The new row goes outside the outermost row on the chosen side, and that row's samples set the
  // u step for it.
  const size_t edge = below ? 0 : RowValues.size() - 1;
  const std::vector<double>& grid = RowGrids[edge];
  // The edge row's sample at its last grid point below u, or at its first point.
  const size_t under =
      static_cast<size_t>(std::lower_bound(grid.begin(), grid.end(), u) - grid.begin());
  // With grid 0, 1, 2 and u = 1.5 the search gives index 2, so the sample at u = 1 is used.
  const double s = StepNextTo(RowSamples[edge][under == 0 ? 0 : under - 1]);
  if (!(s > 0.0) || !std::isfinite(s)) return StepError("u step", s);
  double middle = u;
  // Only the middle point is moved. For u = 0 and s = 0.3 the row gets -0.3, 0.1 and 0.3; a shift
  // to at most a third of a step keeps the three points ascending.
  if (AvoidZero) middle = u < 0.0 ? std::min(u, -s / 3.0) : std::max(u, s / 3.0);
  const std::vector<double> newGrid{u - s, middle, u + s};
  const double newValue = below ? RowValues.front() - StepV : RowValues.back() + StepV;
  // All samples are taken before anything is inserted, so a failing callback leaves the table
  // unchanged.
  std::vector<std::vector<double>> samples(newGrid.size());
  for (size_t j = 0; j < newGrid.size(); ++j) {
    messages.Merge(Sample(newGrid[j], newValue, samples[j]));
    if (messages.hasError) return messages;
  }
  const size_t row = below ? 0 : RowValues.size();
  const auto at = [row](auto& list) { return list.begin() + static_cast<std::ptrdiff_t>(row); };
  // The same position is used in all four lists to keep a row's value, grid, samples and curves
  // aligned. The insertions can invalidate the reference grid, which must not be used from here
  // on.
  RowValues.insert(at(RowValues), newValue);
  RowGrids.insert(at(RowGrids), newGrid);
  RowSamples.insert(at(RowSamples), std::move(samples));
  RowSplines.insert(at(RowSplines), std::vector<SplineClass>());
  Rows = static_cast<int>(RowValues.size());
  // Comes after the insertions, since BuildRow finds its data by row index.
  messages.Merge(BuildRow(row));
  return messages;
}

MessageList ExpandingGridSpline::SurroundInU(size_t row, double u) {
  MessageList messages;
  // These references stay valid through the loop because BuildRow replaces curves only and never
  // resizes the lists of rows.
  std::vector<double>& grid = RowGrids[row];
  std::vector<std::vector<double>>& samples = RowSamples[row];
  while (true) {
    // w = the last grid point below u (-1 when none); wanted: two below, two at or above.
    const long w =
        static_cast<long>(std::lower_bound(grid.begin(), grid.end(), u) - grid.begin()) - 1;
    const bool front = w < 1;
    // Two points at or above u are w + 1 and w + 2, so w may be at most size - 3. With grid 0, 1,
    // 2, u = 1.5 and a step of 1, w is 1 and exceeds 0, so 3 is added; then 1 <= 1 ends the loop.
    if (!front && w <= static_cast<long>(grid.size()) - 3) break;
    // The step comes from the outermost sample on the side being extended, so with AdaptiveStep it
    // is worked out anew for each added point.
    const double s = StepNextTo(front ? samples.front() : samples.back());
    if (!(s > 0.0) || !std::isfinite(s)) return StepError("u step", s);
    const double point = front ? grid.front() - s : grid.back() + s;
    std::vector<double> sample;
    messages.Merge(Sample(point, RowValues[row], sample));
    if (messages.hasError) return messages;
    AddPoint(grid, samples, point, std::move(sample), front);
    // Rebuilt after each point, so the curves match the stored samples even if the next sample
    // fails.
    messages.Merge(BuildRow(row));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList ExpandingGridSpline::FindRowBelow(double v, size_t& o) const {
  long last = -1;
  for (size_t r = 0; r < RowValues.size(); ++r) {
    if (RowValues[r] < v) last = static_cast<long>(r);
  }
  // Rows o - 1 and o + 2 must both exist. With rows 0, 1, 2, 3 a v of 1.5 gives row 1, while v = 1
  // has only one row strictly below it and is an error.
  if (RowValues.empty() || last <= 0 || last > static_cast<long>(RowValues.size()) - 3) {
    return MessageListWithError("ExpandingGridSpline: not enough rows each side");
  }
  o = static_cast<size_t>(last);
  return MessageList();
}

MessageList ExpandingGridSpline::Extend(double u, double v) {
  MessageList messages;
  if (!Initialized) {
    messages.AddError(kNotInitialized);
    return messages;
  }
  // A NaN or infinite v could never get two rows on each side, so the loop below would not end.
  if (!std::isfinite(u) || !std::isfinite(v)) {
    messages.AddError("ExpandingGridSpline: cannot extend the table to u = '" + FormatNumber(u) +
                      "', v = '" + FormatNumber(v) + "'");
    return messages;
  }
  // Adds one row per pass, below first. With rows 0 and 1, StepV 1 and v = 0.5 the passes add -1
  // and then 2: two rows lie on each side and the outer ones are at least one step away.
  while (true) {
    const auto [low, high] = std::minmax_element(RowValues.begin(), RowValues.end());
    const long under =
        std::count_if(RowValues.begin(), RowValues.end(), [v](double r) { return r < v; });
    const long over = static_cast<long>(RowValues.size()) - under;
    const bool below = *low > v - StepV || under < 2;
    const bool above = v + StepV > *high || over < 2;
    if (!below && !above) break;
    if (!(StepV > 0.0) || !std::isfinite(StepV)) return StepError("v step", StepV);
    messages.Merge(AddRow(u, below));
    if (messages.hasError) return messages;
  }
  // Looked up only after the last row is added, because a row inserted at the front shifts the
  // indices.
  size_t o = 0;
  messages.Merge(FindRowBelow(v, o));
  if (messages.hasError) return messages;
  // FindRowBelow guarantees o >= 1, so the unsigned o - 1 does not wrap. Adding points in u leaves
  // the rows in place, so o stays valid through the loop.
  for (size_t r = o - 1; r <= o + 2; ++r) {
    messages.Merge(SurroundInU(r, u));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList ExpandingGridSpline::Evaluate(double u, double v, std::vector<double>& values) {
  MessageList messages = Extend(u, v);
  if (messages.hasError) return messages;
  values.resize(static_cast<size_t>(Components));
  for (size_t k = 0; k < values.size(); ++k) {
    size_t o = 0;
    messages.Merge(FindRowBelow(v, o));
    if (messages.hasError) return messages;
    std::vector<double> rowValues;
    std::vector<double> componentValues;
    // Four rows put v in the middle interval, where the slopes at both ends come from real secants
    // on either side and not from continued ones.
    for (size_t r = o - 1; r <= o + 2; ++r) {
      rowValues.push_back(RowValues[r]);
      componentValues.push_back(RowSplines[r][k].Evaluate(u));
    }
    SplineClass across;
    // Writes values[k] only on success, so an error here leaves the components already done filled
    // in.
    messages.Merge(across.InterpolateSpline(rowValues, componentValues, v, values[k]));
    if (messages.hasError) return messages;
  }
  return messages;
}
