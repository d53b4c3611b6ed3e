// Writes the built-in random-pyramid path table as C++ source (RantexPathTable::Build): the
// given rows verbatim, every other row from the statistical ray trace of RantexRayTrace.h,
// and the partly given rows merged from both. Prints its figures next to the given ones.
//   RantexPathGenerator <output.cpp>
// The output is the same on every run: fixed seed, no library distributions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "RantexRayTrace.h"
#include "texture/RantexGivenRows.h"

namespace {

// Rows start at 30.25 degrees in steps of 0.5, so the last one is at 74.75.
constexpr int kRows = 90;
constexpr int kRays = 10000;
constexpr double kMatch = 0.01;         // degrees: same facet sequence
// Applies to generated paths; given paths keep their weight however small.
constexpr double kSmallestWeight = 1e-4;
// Total for a row whose given paths have stored positions, with the given paths included.
constexpr size_t kLastRowPaths = 50;

// Angles are in degrees, the first being the row's texture angle. Where given is true, FillRow
// leaves the weight alone and rescales the other paths around it.
struct Path {
  double weight;
  std::vector<double> angles;
  bool given;
};

// Rounds through text with the same %.6g that main writes, so CheckRow sees the generated values
// as they will stand in the output: 0.12345678 becomes 0.123457.
double SixDigits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return std::strtod(text, nullptr);
}

// Recognises the same facet sequence despite small differences in angle. Sequences of different
// length do not match, even if one begins with the other.
bool SamePath(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > kMatch) return false;
  return true;
}

// Traced paths with six-digit angles, the first angle the row's own, paths that become
// equal after rounding merged; heaviest first (ties by angles, for a stable order).
std::vector<Path> TracedPaths(double textureAngle) {
  const RantexTracedRow row = TraceRantexRow(textureAngle, kRays, RantexTraceParameters());
  // Lost rays are left out of the denominator: with 100 of 10000 rays lost, a path counted 99
  // times weighs 0.01.
  const double traced = row.rays - row.lost;
  // Using the angles as the key merges paths that round to the same values, and its sorted order
  // gives the stable sort below its order for equal weights.
  std::map<std::vector<double>, double> merged;
  for (const auto& [angles, count] : row.counts) {
    std::vector<double> rounded;
    for (double angle : angles) rounded.push_back(SixDigits(angle));
    // CheckRow compares the first angle exactly, so the traced value is replaced by the row's own.
    rounded.front() = textureAngle;
    merged[rounded] += count / traced;
  }
  std::vector<Path> paths;
  for (const auto& [angles, weight] : merged) paths.push_back({weight, angles, false});
  std::stable_sort(paths.begin(), paths.end(),
                   [](const Path& a, const Path& b) { return a.weight > b.weight; });
  return paths;
}

// Generated paths share what the given paths leave; those that would fall under the
// smallest weight are dropped and the rest rescaled until none does. Rounding to six digits
// leaves a remainder that goes on the heaviest generated path.
void FillRow(std::vector<Path>& paths) {
  double givenSum = 0.0;
  for (const Path& path : paths)
    if (path.given) givenSum += path.weight;
  // Each pass scales the generated paths to the free share and then drops the light ones. A drop
  // leaves weight over, which the next pass hands to the remaining paths; a pass without a drop
  // ends the loop.
  for (;;) {
    double generatedSum = 0.0;
    for (const Path& path : paths)
      if (!path.given) generatedSum += path.weight;
    // Without generated paths there is nothing to scale, and the division below would be by zero.
    if (generatedSum <= 0.0) break;
    const double scale = (1.0 - givenSum) / generatedSum;
    for (Path& path : paths)
      if (!path.given) path.weight *= scale;
    const size_t before = paths.size();
    std::erase_if(paths, [](const Path& path) { return !path.given && path.weight < kSmallestWeight; });
    if (paths.size() == before) break;
  }
  double sum = 0.0;
  // Points into paths, which must not grow or shrink before the last line uses it.
  Path* heaviest = nullptr;
  for (Path& path : paths) {
    if (!path.given) {
      path.weight = SixDigits(path.weight);
      if (heaviest == nullptr || path.weight > heaviest->weight) heaviest = &path;
    }
    sum += path.weight;
  }
  // The remainder goes on one path and is rounded again. For a weight below 1 this leaves the sum
  // off by about 5e-7 at most, within the 1e-6 that CheckRow accepts.
  if (heaviest != nullptr) heaviest->weight = SixDigits(heaviest->weight + (1.0 - sum));
}

// Handles three cases: a complete given row is copied in its stored order, a row with no given
// data is traced and filled, and a partly given row merges both.
std::vector<Path> BuildRow(double textureAngle) {
  // The exact comparison of angles works because 30.25 + 0.5 * i has no rounding error in binary.
  const RantexGivenRow* given = nullptr;
  for (const RantexGivenRow& row : RantexGivenRows())
    if (row.textureAngle == textureAngle) given = &row;
  std::vector<Path> paths;
  // The weights are not rescaled here, so CheckRow in main is what confirms that they sum to 1.
  if (given != nullptr && given->complete) {
    std::vector<const RantexGivenPath*> ordered;
    for (const RantexGivenPath& path : given->paths) ordered.push_back(&path);
    std::sort(ordered.begin(), ordered.end(),
              [](const RantexGivenPath* a, const RantexGivenPath* b) { return a->position < b->position; });
    for (const RantexGivenPath* path : ordered) paths.push_back({path->weight, path->angles, true});
    return paths;
  }
  std::vector<Path> traced = TracedPaths(textureAngle);
  if (given == nullptr) {
    paths = traced;
    FillRow(paths);
    return paths;
  }
  // A partly given row: traced paths that match a given one take its values.
  std::vector<Path> placed;  // given paths with a fixed position
  // Removing the traced match first keeps a path from appearing twice. A position above 0 is a
  // fixed place in the row; other given paths join the traced ones and are sorted by weight.
  for (const RantexGivenPath& path : given->paths) {
    std::erase_if(traced, [&](const Path& candidate) { return SamePath(candidate.angles, path.angles); });
    if (path.position > 0) {
      placed.push_back({path.weight, path.angles, true});
    } else {
      traced.push_back({path.weight, path.angles, true});
    }
  }
  // The given paths were appended at the end, so the order by weight has to be restored.
  std::stable_sort(traced.begin(), traced.end(),
                   [](const Path& a, const Path& b) { return a.weight > b.weight; });
  if (!placed.empty()) {
    // The last row holds a fixed number of paths, the given ones at their stored positions.
    size_t keep = kLastRowPaths - placed.size();
    std::vector<Path> generated;
    // The list is sorted by weight, so the free places go to the heaviest generated paths.
    for (const Path& path : traced)
      if (!path.given && generated.size() < keep) generated.push_back(path);
    paths = generated;
    for (const Path& path : placed) paths.push_back(path);
    // Runs after the given paths were added, since their weights decide how much is left. It may
    // still drop light paths, so the row can end up shorter than the fixed number.
    FillRow(paths);
    std::vector<Path> ordered;
    std::vector<Path> rest;
    for (const Path& path : paths)
      if (!path.given) rest.push_back(path);
    size_t next = 0;
    // Positions count from 1. With given paths at 1 and 3, the row becomes given, first generated,
    // given, second generated.
    for (int position = 1; position <= static_cast<int>(placed.size() + rest.size()); ++position) {
      bool fixed = false;
      for (const RantexGivenPath& path : given->paths)
        if (path.position == position) {
          ordered.push_back({path.weight, path.angles, true});
          fixed = true;
        }
      if (!fixed && next < rest.size()) ordered.push_back(rest[next++]);
    }
    return ordered;
  }
  paths = traced;
  FillRow(paths);
  // Scaling changed the generated weights but not the given ones, so the two kinds may have
  // changed places.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const Path& a, const Path& b) { return a.weight > b.weight; });
  return paths;
}

// The invariants every row keeps; a violation stops the build.
std::string CheckRow(double textureAngle, const std::vector<Path>& paths) {
  // Returns the name of the first broken rule, or an empty text if the row passes.
  double sum = 0.0, heaviest = 0.0;
  bool facing = false;
  for (size_t j = 0; j < paths.size(); ++j) {
    const Path& path = paths[j];
    if (path.angles.empty() || path.angles.front() != textureAngle) return "first angle";
    // Written as a negated range test so that a NaN angle fails too; the weight test below does
    // the same.
    for (double angle : path.angles)
      if (!(angle > 0.0 && angle < 90.0)) return "angle outside (0, 90)";
    if (!(path.weight > 0.0)) return "weight not positive";
    for (size_t i = 0; i < j; ++i)
      if (paths[i].angles == path.angles) return "path twice";
    sum += path.weight;
    heaviest = std::max(heaviest, path.weight);
    // A vertical ray meets the first facet at the texture angle t and, reflected, the facing one
    // at |180 - 3t|: 15.75 degrees for t = 54.75. The tolerance allows for angles rounded to six
    // digits.
    facing = facing || (path.angles.size() > 1 &&
                        std::abs(path.angles[1] - std::abs(180.0 - 3.0 * textureAngle)) <= 1e-4);
  }
  if (std::abs(sum - 1.0) > 1e-6) return "weights do not sum to 1";
  if (!facing) return "no hit on the facing facet";
  if (!(heaviest > 0.001)) return "no path above 0.001";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: RantexPathGenerator <output.cpp>\n");
    return 2;
  }
  std::vector<std::vector<Path>> rows;
  int totalPaths = 0, totalAngles = 0;
  std::printf("Random-pyramid path table (%d rays per traced row)\n", kRays);
  std::printf("  row    paths  one-angle path  heaviest path\n");
  for (int i = 0; i < kRows; ++i) {
    const double textureAngle = 30.25 + 0.5 * i;
    rows.push_back(BuildRow(textureAngle));
    const std::vector<Path>& paths = rows.back();
    // All rows are built and checked before the output is opened, so a broken row ends the run
    // with an existing output file untouched.
    const std::string fault = CheckRow(textureAngle, paths);
    if (!fault.empty()) {
      std::fprintf(stderr, "row %.2f breaks an invariant: %s\n", textureAngle, fault.c_str());
      return 1;
    }
    double single = 0.0;
    const Path* heaviest = &paths.front();
    for (const Path& path : paths) {
      if (path.angles.size() == 1) single = path.weight;
      if (path.weight > heaviest->weight) heaviest = &path;
      totalAngles += static_cast<int>(path.angles.size());
    }
    totalPaths += static_cast<int>(paths.size());
    std::printf("  %5.2f  %5zu  %14.6g  %.6g {", textureAngle, paths.size(), single, heaviest->weight);
    for (size_t a = 0; a < heaviest->angles.size(); ++a)
      std::printf("%s%.6g", a ? ", " : "", heaviest->angles[a]);
    std::printf("}\n");
  }
  size_t fewest = 1000, most = 0, longest = 0;
  double smallestAngle = 90.0, largestAngle = 0.0, lightest = 1.0, heaviestOfAll = 0.0, lightestHeaviest = 1.0;
  for (const std::vector<Path>& paths : rows) {
    fewest = std::min(fewest, paths.size());
    most = std::max(most, paths.size());
    // Starts anew for each row, because lightestHeaviest is the smallest of the rows' heaviest
    // weights.
    double heaviest = 0.0;
    for (const Path& path : paths) {
      longest = std::max(longest, path.angles.size());
      for (double angle : path.angles) {
        smallestAngle = std::min(smallestAngle, angle);
        largestAngle = std::max(largestAngle, angle);
      }
      lightest = std::min(lightest, path.weight);
      heaviestOfAll = std::max(heaviestOfAll, path.weight);
      heaviest = std::max(heaviest, path.weight);
    }
    lightestHeaviest = std::min(lightestHeaviest, heaviest);
  }
  std::printf("  %d paths, %d angles (given figures: 977 paths, 4,706 angles)\n", totalPaths, totalAngles);
  std::printf("  %zu to %zu paths per row (given: 2 to 54), longest path %zu angles (given: 10)\n", fewest,
              most, longest);
  std::printf("  angles %.6g to %.6g (given: 0.749995 to 89.648), weights %.6g to %.6g (given: 0.0001 to 0.9854)\n",
              smallestAngle, largestAngle, lightest, heaviestOfAll);
  std::printf("  lightest heaviest path of a row %.6g (given: 0.403022)\n", lightestHeaviest);
  double singleBeyond = 0.0;
  bool falling = true;
  // Rows without a one-angle path keep 0 here.
  std::vector<double> single(rows.size(), 0.0);
  for (size_t i = 0; i < rows.size(); ++i)
    for (const Path& path : rows[i])
      if (path.angles.size() == 1) single[i] = path.weight;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Index 29 is the row at 44.75 degrees and index 30 the one at 45.25. The fall must be strict
    // between neighbouring rows; the outcome is printed and does not stop the run.
    if (i > 0 && i < 30 && !(single[i] < single[i - 1])) falling = false;
    if (i >= 30) singleBeyond = std::max(singleBeyond, single[i]);
  }
  std::printf("  one-angle path from 30.25 to 44.75: %.6g to %.6g, %s; beyond at most %.6g "
              "(given: 0.9854 falling steadily to 0.0319032, at most 0.00030015 beyond)\n",
              single[0], single[29], falling ? "falling steadily" : "not falling steadily", singleBeyond);

  std::printf("Given paths against the trace (tolerance 0.03):\n");
  // This comparison is a printed report. The tolerance in its heading is not enforced here, and a
  // large difference does not change the exit code.
  for (const RantexRowComparison& row : CompareWithGivenRows(kRays, RantexTraceParameters())) {
    std::printf("  %5.2f  worst weight difference %.4f, worst angle difference %.2g deg", row.textureAngle,
                row.worstWeightError, row.worstAngleError);
    if (row.heaviestMissing > 0.0) std::printf(", heaviest path the row lacks %.4f", row.heaviestMissing);
    std::printf("\n");
  }

  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write '%s'\n", argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Written by the random-pyramid path generator (tools/rantex); rebuilt with it.\n"
               "#include \"texture/RantexPathTable.h\"\n\n"
               "RantexPathTable RantexPathTable::Build() {\n"
               "  RantexPathTable table;\n"
               "  table.PathAngles.resize(%d);\n  table.PathWeights.resize(%d);\n"
               "  table.TextureAngles.resize(%d);\n",
               kRows, kRows, kRows);
  for (int i = 0; i < kRows; ++i) {
    const std::vector<Path>& paths = rows[static_cast<size_t>(i)];
    std::fprintf(out, "  table.TextureAngles[%d] = %.6g;\n", i, 30.25 + 0.5 * i);
    // The generated code resizes both lists of a row before it assigns their elements by index.
    std::fprintf(out, "  table.PathWeights[%d].resize(%zu);\n  table.PathAngles[%d].resize(%zu);\n", i,
                 paths.size(), i, paths.size());
    for (size_t j = 0; j < paths.size(); ++j) {
      std::fprintf(out, "  table.PathWeights[%d][%zu] = %.6g;\n  table.PathAngles[%d][%zu] = {", i, j,
                   paths[j].weight, i, j);
      for (size_t a = 0; a < paths[j].angles.size(); ++a)
        std::fprintf(out, "%s%.6g", a ? ", " : "", paths[j].angles[a]);
      std::fprintf(out, "};\n");
    }
  }
  std::fprintf(out, "  return table;\n}\n");
  // Buffered text may reach the disk only at closing, so a full disk can show up here; the exit
  // code then reports the failure.
  return std::fclose(out) == 0 ? 0 : 1;
}
