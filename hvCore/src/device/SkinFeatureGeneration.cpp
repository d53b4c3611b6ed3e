// The skin's side of the generation hand-over: the optics reset, add and flag; the skin's
// model record, when one is linked, receives each call as well.
#include "device/SkinFeatureClass.h"

void SkinFeatureClass::ResetGeneration() {
  detailedMesh.ResetNodeValues();
  generationCurrent = 0.0;
  if (generationReceiver != nullptr) generationReceiver->ResetGeneration();
}

void SkinFeatureClass::AddGenerationCurrent(double value) {
  generationCurrent += value;
  if (generationReceiver != nullptr) generationReceiver->AddGenerationCurrent(value);
}

void SkinFeatureClass::MarkGenerationChanged() {
  generationChanged = true;
  if (generationReceiver != nullptr) generationReceiver->MarkGenerationChanged();
}
