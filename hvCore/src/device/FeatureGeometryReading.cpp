// Reading a feature's geometry from its settings group and the queries on the unclamped
// shapes: intervals of the copies and point tests.
#include <algorithm>
#include <cmath>
#include <exception>

#include "device/FeatureGeometryClass.h"
#include "device/SettingAccess.h"

namespace {

// Side index of a side name; unknownSide for any other text.
int32_t SideIndex(const std::string& name, int32_t unknownSide) {
  static const char* const names[] = {"rear", "front", "west", "east", "south", "north"};
  for (int32_t k = 0; k < 6; ++k)
    if (name == names[k]) return k;
  return unknownSide;
}

// The plane's axis letters: XY for rear and front, ZY for west and east, ZX for south and north.
std::pair<char, char> PlaneLetters(int32_t side) {
  if (side == 2 || side == 3) return {'Z', 'Y'};
  if (side == 4 || side == 5) return {'Z', 'X'};
  return {'X', 'Y'};
}

double ExtentOf(char letter, const std::array<double, 3>& size) {
  if (letter == 'X') return size[1];
  if (letter == 'Y') return size[2];
  return size[0];
}

bool AxisIsRead(char letter, int32_t dimensions) {
  if (letter == 'Y') return dimensions >= 3;
  if (letter == 'X') return dimensions >= 2;
  return true;
}

}  // namespace

MessageList FeatureGeometryClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  Area = -1.0;
  ParameterClass& root = settings.rootNode != nullptr ? *settings.rootNode : settings;
  const int32_t dimensions = ReadSetting(root, "Domain.Dimensions")->intValue;

  Side = OwnSettings ? SideIndex(ReadSetting(settings, "Plane")->textValue, 1) : SideIndex(SideName, 0);
  const auto [letterA, letterB] = PlaneLetters(Side);
  // Without a domain the plane is that of a domain of the default sizes.
  static const std::array<double, 3> kDefaultSize{0.0, 1.0, 1.0};
  const std::array<double, 3>& size = DomainSize != nullptr ? *DomainSize : kDefaultSize;
  ExtentA = ExtentOf(letterA, size);
  ExtentB = ExtentOf(letterB, size);
  SizeA = ExtentA;
  SizeB = ExtentB;
  PositionA = ExtentA / 2;
  PositionB = ExtentB / 2;
  RepetitionsA = RepetitionsB = 1;
  PitchA = PitchB = 0.0;
  Inverse = false;

  const bool readA = AxisIsRead(letterA, dimensions);
  const bool readB = AxisIsRead(letterB, dimensions);
  Shape = 0;
  if (dimensions != 1) {
    const std::string shape = ReadSetting(settings, "Shape")->textValue;
    Shape = shape == "circle" ? 2 : shape == "rectangle" ? 1 : 0;
  }
  if (Shape != 0) {
    Inverse = OwnSettings && ReadSetting(settings, "Inverse")->boolValue;
    if (Shape == 2) {
      Diameter = ReadSetting(settings, "Diameter")->doubleValue;
      SizeA = SizeB = Diameter;
    } else {
      if (readA) SizeA = ReadSetting(settings, std::string("Size") + letterA)->doubleValue;
      if (readB) SizeB = ReadSetting(settings, std::string("Size") + letterB)->doubleValue;
    }
    const auto readAxis = [&](char letter, double& position, double& pitch, int32_t& repetitions) {
      position = ReadSetting(settings, std::string("Position") + letter)->doubleValue;
      if (OwnSettings) {
        pitch = ReadSetting(settings, std::string("Pitch") + letter)->doubleValue;
        repetitions = ReadSetting(settings, std::string("Repetitions") + letter)->intValue;
      }
    };
    if (readA) readAxis(letterA, PositionA, PitchA, RepetitionsA);
    if (readB) readAxis(letterB, PositionB, PitchB, RepetitionsB);
  }
  if ((SizeA > PitchA && RepetitionsA > 1) || (SizeB > PitchB && RepetitionsB > 1)) {
    messages.AddError("feature geometry problem: the pitch is smaller than the feature size");
    return messages;
  }

  const auto point = [this](double a, double b) {
    // Within the integer range, so that the conversion stays defined; coordinates beyond
    // Clipper's own range make the clipping fail with its error.
    const auto scaled = [](double c, double extent) {
      return static_cast<ClipperLib::cInt>(std::min(std::clamp(c, 0.0, extent) * Scale, 9e18));
    };
    return ClipperLib::IntPoint(scaled(a, ExtentA), scaled(b, ExtentB));
  };
  Polygons.clear();
  for (int32_t i = 0; i < RepetitionsA; ++i) {
    for (int32_t j = 0; j < RepetitionsB; ++j) {
      const double cA = i * PitchA + PositionA, cB = j * PitchB + PositionB;
      ClipperLib::Path polygon;
      if (Shape == 2) {
        for (int32_t k = 0; k < CircleVertices; ++k) {
          const double t = k * 6.28318530718 / CircleVertices;
          polygon.push_back(point(cA + std::cos(t) * Diameter / 2, cB + std::sin(t) * Diameter / 2));
        }
      } else {
        polygon = {point(cA - SizeA / 2, cB - SizeB / 2), point(cA + SizeA / 2, cB - SizeB / 2),
                   point(cA + SizeA / 2, cB + SizeB / 2), point(cA - SizeA / 2, cB + SizeB / 2)};
      }
      Polygons.push_back(std::move(polygon));
    }
  }
  if (Inverse) {
    const ClipperLib::Path plane = {point(0, 0),           point(0, ExtentB / 2),       point(0, ExtentB),
                                    point(ExtentA / 2, ExtentB), point(ExtentA, ExtentB), point(ExtentA, ExtentB / 2),
                                    point(ExtentA, 0),     point(ExtentA / 2, 0)};
    ClipperLib::Paths result;
    bool executed = false;
    try {
      ClipperLib::Clipper clipper;
      clipper.AddPath(plane, ClipperLib::ptSubject, true);
      clipper.AddPaths(Polygons, ClipperLib::ptClip, true);
      executed = clipper.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    } catch (...) {
      executed = false;
    }
    if (!executed) {
      messages.AddError("internal: inverse clipping error");
      return messages;
    }
    Polygons = std::move(result);
  }
  // Zero repetitions (written for a full cell with a single busbar) cover nothing on purpose.
  const bool coversNothing = RepetitionsA <= 0 || RepetitionsB <= 0;
  if (Polygons.empty() && !(coversNothing && !Inverse)) {
    messages.AddError("internal: no polygon created for this feature");
    return messages;
  }
  SetVisiblePolygons(Polygons);
  return messages;
}

void FeatureGeometryClass::GetIntervals(std::vector<double>& intervalsA, std::vector<double>& intervalsB) const {
  intervalsA.clear();
  intervalsB.clear();
  if (RepetitionsA <= 0 || RepetitionsB <= 0) return;
  for (int32_t i = 0; i < RepetitionsA; ++i) {
    intervalsA.push_back(i * PitchA + PositionA - SizeA / 2);
    intervalsA.push_back(i * PitchA + PositionA + SizeA / 2);
  }
  for (int32_t j = 0; j < RepetitionsB; ++j) {
    intervalsB.push_back(j * PitchB + PositionB - SizeB / 2);
    intervalsB.push_back(j * PitchB + PositionB + SizeB / 2);
  }
}

namespace {

// First and last copy along one axis whose centre position + k pitch can lie within reach
// of x; widened by one copy each way, so rounding never drops a copy the exact test
// accepts. Without a positive pitch every copy is a candidate. first > last: none.
std::pair<int32_t, int32_t> CandidateCopies(double x, double position, double pitch, int32_t count, double reach) {
  if (count <= 1 || !(pitch > 0.0)) return {0, count - 1};
  const double last = count - 1;
  const double low = std::floor((x - position - reach) / pitch) - 1.0;
  const double high = std::ceil((x - position + reach) / pitch) + 1.0;
  if (!(low <= last) || !(high >= 0.0)) return {1, 0};
  return {static_cast<int32_t>(std::max(low, 0.0)), static_cast<int32_t>(std::min(high, last))};
}

}  // namespace

bool FeatureGeometryClass::ContainsPoint(double a, double b) const {
  if (Shape == 0) return true;
  // A grid of many copies (fingers, pads) is tested only where the point can lie: the
  // coverage check asks this for every surface node of a cell.
  const double reachA = (Shape == 2 ? Diameter : SizeA) / 2 + Tolerance;
  const double reachB = (Shape == 2 ? Diameter : SizeB) / 2 + Tolerance;
  const auto [firstA, lastA] = CandidateCopies(a, PositionA, PitchA, RepetitionsA, reachA);
  const auto [firstB, lastB] = CandidateCopies(b, PositionB, PitchB, RepetitionsB, reachB);
  bool hit = false;
  for (int32_t i = firstA; i <= lastA && !hit; ++i) {
    for (int32_t j = firstB; j <= lastB && !hit; ++j) {
      const double cA = i * PitchA + PositionA, cB = j * PitchB + PositionB;
      if (Shape == 2)
        hit = std::hypot(a - cA, b - cB) <= Diameter / 2 + Tolerance;
      else
        hit = std::fabs(a - cA) <= SizeA / 2 + Tolerance && std::fabs(b - cB) <= SizeB / 2 + Tolerance;
    }
  }
  return hit != Inverse;
}
