/*
 * Holds one registered builder function and runs it once, on the first request after registration.
 */
#include "foundation/StartupTables.h"

namespace {
void (*pathTableBuilder)() = nullptr;
bool tablesBuilt = false;
}  // namespace

void SetPathTableBuilder(void (*builder)()) { pathTableBuilder = builder; }

void BuildStartupTables() {
  if (tablesBuilt || pathTableBuilder == nullptr) return;
  pathTableBuilder();
  // Set after the call, so a builder that throws is run again next time.
  tablesBuilt = true;
}
