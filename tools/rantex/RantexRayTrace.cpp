#include "RantexRayTrace.h"

#include "texture/RantexGivenRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vector3 {
  double x, y, z;
};
double Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Pyramid {
  double x, y, h;  // apex
  double sx, sy;   // lattice site the apex is jittered from
};

// Uniform in [0, 1) from the top 53 bits of one draw.
class Random {
 public:
  explicit Random(uint64_t seed) : engine(seed) {}
  double Uniform() { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 engine;
};

class Tracer {
 public:
  Tracer(double textureAngle, const RantexTraceParameters& parameters)
      : p(parameters), random(parameters.seed + static_cast<uint64_t>(textureAngle * 1000.0)) {
    const double alpha = textureAngle * kPi / 180.0;
    slope = std::tan(alpha);
    const double s = std::sin(alpha), c = std::cos(alpha);
    normals = {Vector3{s, 0.0, c}, Vector3{-s, 0.0, c}, Vector3{0.0, s, c}, Vector3{0.0, -s, c}};
  }

  // One ray; appends its incidence angles (degrees). False when it met maximumHits or
  // went down without meeting the surface.
  bool Trace(std::vector<double>& angles) {
    angles.clear();
    // The field around a random plan point, which becomes the origin; the first hit is on
    // the top pyramid there.
    Pyramid origin{0.0, 0.0, 0.0, p.spacing * random.Uniform(), p.spacing * random.Uniform()};
    DrawLattice(field, origin, 0.0, 0.0, std::numeric_limits<double>::infinity(), true);
    size_t current = 0;
    double topHeight = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < field.size(); ++i) {
      const double height = HeightAt(field[i], 0.0, 0.0);
      if (height > topHeight) {
        topHeight = height;
        current = i;
      }
    }
    // Turn the field about the origin so that the facet hit is the +x facet of `current`.
    const double dx = -field[current].x, dy = -field[current].y;
    int quarterTurns = 0;  // counterclockwise turns that bring the facet's outward side to +x
    if (std::abs(dx) >= std::abs(dy))
      quarterTurns = dx >= 0.0 ? 0 : 2;
    else
      quarterTurns = dy >= 0.0 ? 3 : 1;
    for (Pyramid& pyramid : field) Turn(pyramid, quarterTurns);

    Vector3 position{0.0, 0.0, topHeight};
    Vector3 direction{0.0, 0.0, -1.0};
    int facet = 0;
    for (int hit = 0; hit < p.maximumHits; ++hit) {
      const Vector3& normal = normals[static_cast<size_t>(facet)];
      const double cosine = -Dot(direction, normal);
      angles.push_back(std::acos(std::min(1.0, cosine)) * 180.0 / kPi);
      direction = Vector3{direction.x + 2.0 * cosine * normal.x,
                          direction.y + 2.0 * cosine * normal.y,
                          direction.z + 2.0 * cosine * normal.z};
      if (hit > 0) {
        // Only the pyramid just hit stays; its surroundings are drawn afresh.
        const Pyramid kept = field[current];
        DrawLattice(field, kept, position.x, position.y, position.z, false);
        field.push_back(kept);
        current = field.size() - 1;
      }
      double nearest = std::numeric_limits<double>::infinity();
      long next = -1;
      int nextFacet = -1;
      for (size_t i = 0; i < field.size(); ++i) {
        if (i == current) continue;
        double t;
        int entered;
        if (Enter(field[i], position, direction, t, entered) && t < nearest) {
          nearest = t;
          next = static_cast<long>(i);
          nextFacet = entered;
        }
      }
      if (next < 0) return direction.z > 0.0;
      position = Vector3{position.x + nearest * direction.x, position.y + nearest * direction.y,
                         position.z + nearest * direction.z};
      facet = nextFacet;
      current = static_cast<size_t>(next);
    }
    return false;
  }

 private:
  double HeightAt(const Pyramid& pyramid, double x, double y) const {
    return pyramid.h - slope * std::max(std::abs(x - pyramid.x), std::abs(y - pyramid.y));
  }

  static void Turn(Pyramid& pyramid, int quarterTurns) {
    for (int i = 0; i < quarterTurns; ++i) {
      const double x = pyramid.x, sx = pyramid.sx;
      pyramid.x = -pyramid.y;
      pyramid.y = x;
      pyramid.sx = -pyramid.sy;
      pyramid.sy = sx;
    }
  }

  // A pyramid at the lattice site (sx, sy): apex jittered, width drawn.
  Pyramid Draw(double sx, double sy) {
    Pyramid pyramid;
    pyramid.sx = sx;
    pyramid.sy = sy;
    pyramid.x = sx + (2.0 * random.Uniform() - 1.0) * p.latticeJitter;
    pyramid.y = sy + (2.0 * random.Uniform() - 1.0) * p.latticeJitter;
    const double width = p.minimumWidth + (1.0 - p.minimumWidth) * random.Uniform();
    pyramid.h = width * slope;
    return pyramid;
  }

  // Pyramids on the lattice through the site of `centre`, each apex jittered from
  // its site, without the centre's own site (unless withCentre) and redrawn while it would
  // rise above (qx, qy, qz).
  void DrawLattice(std::vector<Pyramid>& field, const Pyramid& centre, double qx, double qy,
                   double qz, bool withCentre = false) {
    field.clear();
    const int reach = static_cast<int>(std::ceil(p.window / p.spacing)) + 1;
    for (int a = -reach; a <= reach; ++a)
      for (int b = -reach; b <= reach; ++b) {
        if (a == 0 && b == 0 && !withCentre) continue;
        for (int attempt = 0; attempt < 20; ++attempt) {
          const Pyramid pyramid = Draw(centre.sx + p.spacing * a, centre.sy + p.spacing * b);
          if (HeightAt(pyramid, qx, qy) > qz - 1e-12) continue;
          field.push_back(pyramid);
          break;
        }
      }
  }

  // Entry of the ray position + t direction (t > 0) into the solid under the pyramid, and
  // the facet it enters through.
  bool Enter(const Pyramid& pyramid, const Vector3& position, const Vector3& direction, double& t,
             int& facet) const {
    double tIn = -std::numeric_limits<double>::infinity();
    double tOut = std::numeric_limits<double>::infinity();
    facet = -1;
    const Vector3 relative{position.x - pyramid.x, position.y - pyramid.y, position.z - pyramid.h};
    for (int f = 0; f < 4; ++f) {
      const Vector3& normal = normals[static_cast<size_t>(f)];
      const double along = Dot(normal, direction);
      const double distance = Dot(normal, relative);
      if (along == 0.0) {
        if (distance > 0.0) return false;
        continue;
      }
      const double crossing = -distance / along;
      if (along < 0.0) {
        if (crossing > tIn) {
          tIn = crossing;
          facet = f;
        }
      } else {
        tOut = std::min(tOut, crossing);
      }
    }
    if (facet < 0 || !(tIn < tOut) || !(tIn > 1e-12)) return false;
    t = tIn;
    return true;
  }

  RantexTraceParameters p;
  Random random;
  std::vector<Pyramid> field;
  double slope;
  std::array<Vector3, 4> normals;
};

}  // namespace

RantexTracedRow TraceRantexRow(double textureAngle, int rays, const RantexTraceParameters& parameters) {
  RantexTracedRow row;
  row.textureAngle = textureAngle;
  row.rays = rays;
  Tracer tracer(textureAngle, parameters);
  std::vector<double> angles;
  for (int ray = 0; ray < rays; ++ray) {
    if (!tracer.Trace(angles)) {
      ++row.lost;
      continue;
    }
    for (double& angle : angles) angle = std::round(angle * 1e6) / 1e6;
    ++row.counts[angles];
  }
  return row;
}

double TracedWeight(const RantexTracedRow& row, const std::vector<double>& angles, double tolerance,
                    double& worstAngleError) {
  const int traced = row.rays - row.lost;
  int count = 0;
  worstAngleError = 0.0;
  for (const auto& [path, rays] : row.counts) {
    if (path.size() != angles.size()) continue;
    double error = 0.0;
    for (size_t i = 0; i < path.size(); ++i) error = std::max(error, std::abs(path[i] - angles[i]));
    if (error > tolerance) continue;
    count += rays;
    worstAngleError = std::max(worstAngleError, error);
  }
  return traced > 0 ? static_cast<double>(count) / traced : 0.0;
}

std::vector<RantexRowComparison> CompareWithGivenRows(int rays, const RantexTraceParameters& parameters) {
  // Paths are told apart by their facet sequence; different sequences differ by far more
  // than this in at least one angle.
  constexpr double kMatch = 0.01;
  std::vector<RantexRowComparison> comparisons;
  for (const RantexGivenRow& given : RantexGivenRows()) {
    const RantexTracedRow row = TraceRantexRow(given.textureAngle, rays, parameters);
    RantexRowComparison comparison;
    comparison.textureAngle = given.textureAngle;
    for (const RantexGivenPath& path : given.paths) {
      double angleError;
      const double weight = TracedWeight(row, path.angles, kMatch, angleError);
      comparison.givenWeights.push_back(path.weight);
      comparison.tracedWeights.push_back(weight);
      comparison.worstWeightError = std::max(comparison.worstWeightError, std::abs(weight - path.weight));
      comparison.worstAngleError = std::max(comparison.worstAngleError, angleError);
    }
    if (given.complete) {
      const int traced = row.rays - row.lost;
      for (const auto& [angles, count] : row.counts) {
        bool known = false;
        for (const RantexGivenPath& path : given.paths) {
          double error;
          RantexTracedRow single;
          single.rays = 1;
          single.counts[angles] = 1;
          known = known || TracedWeight(single, path.angles, kMatch, error) > 0.0;
        }
        if (!known)
          comparison.heaviestMissing =
              std::max(comparison.heaviestMissing, static_cast<double>(count) / traced);
      }
    }
    comparisons.push_back(comparison);
  }
  return comparisons;
}
