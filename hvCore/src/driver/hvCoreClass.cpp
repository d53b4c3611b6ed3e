#include "driver/hvCoreClass.h"

namespace {

MessageList EngineMissing() {
  return MessageListWithError(
      "single-point simulation is not yet available: the simulation engine is not part of this build");
}

}  // namespace

MessageList hvCoreClass::RunSimulation(ResultSet&, int) { return EngineMissing(); }

MessageList hvCoreClass::InitFromSettings(ParameterClass&) { return EngineMissing(); }
