// The skin's side of the generation hand-over: the optics reset, add and flag; the skin's
// model record reads the total and the flag before its presolve.
#include "device/SkinFeatureClass.h"

void SkinFeatureClass::ResetGeneration() {
  detailedMesh.ResetNodeValues();
  generationCurrent = 0.0;
}

void SkinFeatureClass::AddGenerationCurrent(double value) { generationCurrent += value; }

void SkinFeatureClass::MarkGenerationChanged() { generationChanged = true; }
