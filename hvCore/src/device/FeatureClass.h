#pragma once
// The named regions placed on the sides of the domain: contacts, metal fingers and layers,
// pads and illuminated areas (skins derive from the same base). Each has a name, a geometry
// and an accumulator of the power it loses during a solution (W/cm2), which the electrical
// solvers reset, add to and read. Where features of one kind overlap on a side, the one
// defined later wins: ResolveFeatureOverlaps gives each its visible part.
#include <cstdint>
#include <string>
#include <vector>

#include "device/DomainSideRecord.h"
#include "device/FeatureGeometryClass.h"
#include "device/LumpedContactResistClass.h"
#include "foundation/MessageList.h"
#include "settings/hvObject.h"

class FeatureClass : public hvObject {
 public:
  FeatureGeometryClass geometry;
  std::string Name;  // "Illumination" for illumination features
  double AccumulatedLoss = 0.0;  // W/cm2

  // Reads the name and the geometry before the class's ReadSettings.
  MessageList Check(ParameterClass& settings) override { return ReadNameAndGeometry(settings); }
  MessageList ReadNameAndGeometry(ParameterClass& settings);
  void SetName(const std::string& name) { Name = name; }

  virtual void ResetCurrent() { AccumulatedLoss = 0.0; }
  virtual void AddCurrent(double value) { AccumulatedLoss += value; }
  virtual double GetCurrent() const { return AccumulatedLoss; }
};

class ContactFeatureClass : public FeatureClass {
 public:
  LumpedContactResistClass contactResistance;

  MessageList ReadSettings(ParameterClass& settings) override;
};

class MetalFeatureClass : public FeatureClass {
 public:
  double Rsheet = 0.0;  // Ohm per square
  double ShadingFraction = 0.0;
  int32_t Polarity = 2;  // 0 p, 1 n, 2 none

  MessageList ReadSettings(ParameterClass& settings) override;
};

class PadFeatureClass : public FeatureClass {
 public:
  double ContactResistivity = 0.0;  // Ohm cm2
  double ShadingFraction = 0.0;
  int32_t Polarity = 2;

  MessageList ReadSettings(ParameterClass& settings) override;
};

class IllumFeatureClass : public FeatureClass {
 public:
  bool monochromatic = false;
};

// Gives every geometry of one kind of feature on the side, in settings order, the part of its
// polygons that no later geometry covers and its visible fraction of the side's plane.
MessageList ResolveFeatureOverlaps(const DomainSideRecord& side, const std::vector<FeatureGeometryClass*>& geometries);
