#pragma once
// Statistical ray trace of random upright pyramids for the built-in path table: light arrives
// along the surface normal, and each distinct sequence of facet incidence angles a ray meets
// before it leaves the surface is one path, weighted by the share of rays that follow it.
//
// Surface. Square pyramids with facet angle alpha, aligned with the x and y axes, one on each
// site of a square lattice of spacing `spacing` (unit: the largest base half-width), its apex
// shifted from the site by up to +-latticeJitter in x and y, its base half-width w uniform in
// [minimumWidth, 1] and its height w tan(alpha). The surface is the upper envelope
// z(x, y) = max_i (h_i - tan(alpha) max(|x - x_i|, |y - y_i|)) of the pyramids continued
// below their bases, so it has no flat floor anywhere. Overlapping neighbours (spacing below
// 2) cut each other as etched pyramids do.
//
// Statistics. A single fixed surface cannot let a ray leave after a near-normal second hit
// (it would retrace its way into the first facet), yet measured path weights contain such
// paths. The trace therefore keeps only the pyramid a ray has just hit and redraws all others
// at every later hit, on the lattice through that pyramid's site and conditioned on not
// rising above the hit point (a redrawn pyramid that would cover it is drawn again). The
// first hit is on a fixed field: the top pyramid above a random plan point, and its
// reflection meets the same field. Every incidence angle follows from the facet normals
// alone, so the angles are exact and only the weights are statistical.
//
// Parameters. One set serves all rows. It was chosen by comparing traced and given weights
// of the given rows: an aligned lattice (which gives the facing-facet paths their weight)
// with a moderate jitter (which lets rays meet side facets) fits them best; a Poisson field of
// apexes, a turned or staggered lattice, redrawing only the pyramid left behind, keeping it
// with the pyramid hit, and keeping the ray's last stretch free of redrawn pyramids all fit
// worse. Rows 54.75, 60.25 and 74.75 stay off by up to 0.055 (see the trace test).
//
// Random numbers come straight from the bits of std::mt19937_64, so a seed gives the same
// table on every platform and library.
#include <cstdint>
#include <map>
#include <vector>

struct RantexTraceParameters {
  double spacing = 1.65;       // lattice spacing
  double latticeJitter = 0.4;  // apex offset from its site, uniform in +-latticeJitter
  double minimumWidth = 0.8;   // smallest base half-width
  double window = 10.0;        // half-size of the neighbourhood drawn around a hit
  int maximumHits = 40;        // a ray still inside after this many hits is counted lost
  uint64_t seed = 20241219;
};

struct RantexTracedRow {
  double textureAngle = 0.0;  // degrees
  int rays = 0;
  int lost = 0;  // rays that met maximumHits
  // Path (incidence angles in degrees, rounded to 1e-6) -> number of rays.
  std::map<std::vector<double>, int> counts;
};

// Traces `rays` rays for one texture angle (degrees).
RantexTracedRow TraceRantexRow(double textureAngle, int rays, const RantexTraceParameters& parameters);

// Share of the traced rays whose path matches `angles` (same length, every angle within
// `tolerance` degrees); the largest angle difference among the matches goes to
// worstAngleError.
double TracedWeight(const RantexTracedRow& row, const std::vector<double>& angles, double tolerance,
                    double& worstAngleError);

// The given rows next to the trace: for every given path its traced weight, and for complete
// rows the heaviest traced path the row lacks. Printed by the generator, checked by the tests.
struct RantexRowComparison {
  double textureAngle = 0.0;
  std::vector<double> givenWeights;
  std::vector<double> tracedWeights;
  double worstWeightError = 0.0;
  double worstAngleError = 0.0;
  double heaviestMissing = 0.0;  // complete rows: heaviest traced path not among the given
};
std::vector<RantexRowComparison> CompareWithGivenRows(int rays, const RantexTraceParameters& parameters);
