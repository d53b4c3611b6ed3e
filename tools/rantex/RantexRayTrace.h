#pragma once
// Statistical ray trace of random upright pyramids for the built-in path table: light arrives
// along the surface normal, and each distinct sequence of facet incidence angles a ray meets
// before it leaves the surface is one path, weighted by the share of rays that follow it.
//
// Surface. Square pyramids with facet angle alpha, aligned with the x and y axes, apexes at
// the points of a Poisson process of density `density` (per unit plan area) and base
// half-widths w uniform in [minimumWidth, 1] (height w tan alpha). The surface is the upper
// envelope z(x, y) = max_i (h_i - tan(alpha) max(|x - x_i|, |y - y_i|)) of the pyramids
// continued below their bases, so it has no flat floor anywhere.
//
// Statistics. A single fixed surface cannot let a ray leave after a near-normal second hit
// (it would retrace its way into the first facet), yet measured path weights contain such
// paths. The trace therefore keeps only the pyramid a ray has just hit and redraws all others
// at every hit: a fresh Poisson field around the hit point, conditioned on not covering it
// (for a Poisson process this is the exact distribution of the rest of the surface seen from
// a point known to lie on it). The first hit is on a fixed field: the top pyramid above a
// random plan point. Every incidence angle follows from the facet normals alone, so the
// angles are exact and only the weights are statistical.
//
// Random numbers come straight from the bits of std::mt19937_64, so a seed gives the same
// table on every platform and library.
#include <cstdint>
#include <map>
#include <vector>

struct RantexTraceParameters {
  double density = 1.0;       // pyramids per unit plan area (unit: largest base half-width)
  double minimumWidth = 0.3;  // smallest base half-width
  double latticeJitter = 0.3;  // apex offset from its lattice site, uniform in +-latticeJitter
  double spacing = 2.0;        // lattice spacing
  double stagger = 0.0;        // shift of each lattice row against the one before, in spacings
  double latticeTurn = 0.0;    // degrees between the lattice rows and the facet edges
  double widthExponent = 1.0;  // width = minimumWidth + (1 - minimumWidth) u^widthExponent
  double redrawProbability = 1.0;  // chance that the pyramid left behind is redrawn
  bool redrawAll = false;      // redraw all but the pyramid hit, else only the one left behind
  double window = 4.0;        // half-size of the redrawn neighbourhood
  int maximumHits = 40;       // a ray still inside after this many hits is counted lost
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
