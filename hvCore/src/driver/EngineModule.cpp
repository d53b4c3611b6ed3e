/*
 * Hands out one static table pairing the linked PETSc with an engine maker.
 */
#include "driver/EngineModule.h"

#include "driver/hvCoreClass.h"

extern "C" const EngineModule* HvcoreEngineModule() {
  static const EngineModule module = {LinkedPetsc(), []() -> hvSingleSimBaseClass* { return new hvCoreClass(); }};
  return &module;
}
