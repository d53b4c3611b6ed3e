#pragma once
// What the import of a SunSolve export found in the file, kept by the optical solver for the
// generation-profile import and for the generation-current warning about shading counted in
// both programs. Intensity in W/cm2, temperature in K, thickness in cm.
#include <cstdint>

struct SunSolveImportRecord {
  bool importActive = false;  // the optics are described by a SunSolve file
  bool hasGenerationProfile = false;
  bool useGenerationProfile = false;
  bool metalPresent = false;  // a lit side was ray-traced with metal and generates
  double illuminationIntensity = 0.0;
  double temperature = 0.0;
  double absorberThickness = 0.0;
  bool frontHasTextZ = false;
  bool rearHasTextZ = false;
  int32_t illuminatedSide = 0;  // 0 front, 1 rear; the rear wins when both are present
};
