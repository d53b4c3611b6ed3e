#pragma once
// The core's single-simulation engine, which hvcore hands to the run object. The
// electro-optical solver, the terminal models and the solution procedures are not part of
// this build yet, so every point ends with an error that says so.
#include "driver/hvSingleSimBaseClass.h"

class hvCoreClass : public hvSingleSimBaseClass {
 public:
  MessageList RunSimulation(ResultSet& results, int verbosity) override;
  MessageList InitFromSettings(ParameterClass& settings) override;
};
