#pragma once
// The user's own generation (Optical.DefinedGeneration): a uniform rate, a uniform
// generation current density or a depth profile from the illuminated surface, with the
// subcell currents of a tandem and the intensity that efficiencies are referred to. The
// optical solver owns one and reads it when its generation model is "defined-generation";
// every subcell's Quasi1DDefinedGClass reads it. Depths in cm, rates in cm-3 s-1, current
// densities in A/cm2, intensity in W/cm2.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/SplineClass.h"
#include "optics/SunSolveImportRecord.h"
#include "settings/hvObject.h"

class DefinedGPropsClass : public hvObject {
 public:
  // Rate (or, cumulative, the rate integrated from the surface) over depth. Outside its knots
  // the profile keeps its end values; inside, the interpolation keeps the data's own slopes.
  SplineClass profile;
  int32_t rearIlluminated = 0;  // 1 unless IlluminationSide is "front"
  double illuminationIntensity = 0.0;
  double W = 0.0;  // device thickness, set by the optics preparation
  double uniformG = 0.0;
  double uniformJgen = 0.0;
  double uniformJgenFrontSubcell = 0.0;
  double uniformJgenRearSubcell = 0.0;
  bool cumulative = false;
  std::string Type;  // "uniform-G", "uniform-Jgen" or "profile"

  MessageList ReadSettings(ParameterClass& settings) override;
  // The generation profile of a SunSolve document (depth in um below the lit surface), lit
  // from the record's side and scaled so that q times its integral over W is the side's
  // "Jgen"; W must be set.
  MessageList SetFromSunSolve(const nlohmann::json& document, const SunSolveImportRecord& record);

  // Generation current (A/cm2) of the slab between the heights zLow and zHigh above the
  // rear surface (cm).
  double SlabGeneration(double zLow, double zHigh) const;

 private:
  double ClampedValue(double d) const;
  double ClampedIntegral(double a, double b) const;
};
