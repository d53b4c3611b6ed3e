#pragma once
// Where a feature lies on its side of the domain: the side, the shape (full plane, repeated
// rectangles or circles), the repetitions, and the outline as integer polygons (Clipper
// paths, cm x 1e10). After the domain resolved the overlaps of one kind of feature on a side,
// the visible polygons are the part of the outline that no later feature covers; the optics
// and the coverage checks read their area.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <clipper.hpp>

#include "settings/hvObject.h"

class FeatureGeometryClass : public hvObject {
 public:
  // Integer polygon coordinates per cm.
  static constexpr double Scale = 1e10;

  int32_t CircleVertices = 200;
  std::string SideName;   // set by the owner when the feature has no settings of its own
  bool OwnSettings = true;  // false for the illumination features, whose keys stand in their group
  double Tolerance = 1e-8;  // cm, margin of point tests
  int32_t Side = 0;         // 0 rear, 1 front, 2 west, 3 east, 4 south, 5 north
  int32_t Shape = 0;        // 0 full, 1 rectangle, 2 circle
  int32_t RepetitionsA = 1, RepetitionsB = 1;
  double PitchA = 0.0, PitchB = 0.0;        // cm
  double PositionA = 0.0, PositionB = 0.0;  // cm, centre of the first copy
  double ExtentA = 0.0, ExtentB = 0.0;      // cm, domain size along the plane's two axes
  double Diameter = 0.0;                    // cm
  double SizeA = 2.0, SizeB = 2.0;          // cm
  double VisibleFraction = 0.0;  // visible area over the plane area
  double Area = -1.0;            // cm2, cached visible area; negative until computed
  bool Inverse = false;
  ClipperLib::Paths Polygons;
  ClipperLib::Paths VisiblePolygons;
  const std::array<double, 3>* DomainSize = nullptr;  // thickness, x size, y size (cm); not owned

  // Reads side, shape, sizes, positions, pitches and repetitions of the feature and builds
  // its polygons (clamped to the plane); the visible polygons become a copy of them.
  MessageList ReadSettings(ParameterClass& settings) override;
  // Start and end of every copy along axis A and along axis B, in copy order, unclamped.
  void GetIntervals(std::vector<double>& intervalsA, std::vector<double>& intervalsB) const;
  // Whether the point (a, b), cm along the plane's axes, lies on the feature (within
  // Tolerance of the unclamped shapes).
  bool ContainsPoint(double a, double b) const;

  // Replaces the visible polygons and forgets the cached area.
  void SetVisiblePolygons(ClipperLib::Paths polygons);
  // Visible area in cm2: signed areas of the visible polygons (holes negative), cached.
  double GetArea();
};
