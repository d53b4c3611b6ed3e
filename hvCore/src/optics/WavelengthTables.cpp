/*
 * Builds a thread's tables empty on its first call, then returns the same object.
 */
#include "optics/WavelengthTables.h"

SpectralTables& GetSpectralTables() {
  static thread_local SpectralTables tables;
  return tables;
}
