#pragma once
// The single-simulation engine as the run object sees it: an hvObject that is initialised
// from a settings tree and then runs one simulation point into a result set. The core's
// engine (hvCoreClass) derives from it; the run object holds it only through this base.
#include "foundation/MessageList.h"
#include "results/ResultSet.h"
#include "settings/ParameterClass.h"
#include "settings/hvObject.h"

class hvSingleSimBaseClass : public hvObject {
 public:
  // Runs the point described by the settings read last, filling the result set; verbosity
  // is the run mode (2 single point, 1 sweep point, 0 inside an optimisation).
  virtual MessageList RunSimulation(ResultSet& results, int verbosity) = 0;
  // Initialises the engine from the tree through Initialize (Check, then ReadSettings);
  // called once per point, with the varied tree in a sweep or an optimisation.
  virtual MessageList InitFromSettings(ParameterClass& settings);
};
