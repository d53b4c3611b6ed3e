#pragma once
// A stand-in for the simulation engine, for tests of the run object and of the program
// entry: it writes chosen scalars, curves, a map and a depth profile into the result set,
// or fails with chosen warnings and an error, and records what the run object asked of it.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "driver/hvSingleSimBaseClass.h"
#include "results/ResultSet.h"

// What the fake writes for one point: a 5 x 4 map of "Jgen" with its line profile, and the
// depth profile "n" of a detailed solver.
struct FakeMesh {
  static constexpr int32_t nx = 5;
  static constexpr int32_t ny = 4;
  static constexpr int32_t profileLength = 6;
};

class FakeEngine : public hvSingleSimBaseClass {
 public:
  bool fail = false;
  // 1-based numbers of the runs that fail as `fail` makes every run fail.
  std::vector<int> failingRuns;
  // 1-based numbers of the initialisations that fail, and warnings every one raises.
  std::vector<int> failingInits;
  std::vector<std::string> initWarnings;
  // Called at the start of every run, before anything is written.
  std::function<void()> beforeRun;
  std::vector<std::string> pointWarnings;
  // Observed: the run mode of the run object while the point ran, and the calls made.
  const int32_t* runMode = nullptr;
  int32_t runModeSeen = -1;
  int initCalls = 0;
  int runCalls = 0;
  int verbositySeen = -1;
  // Per run: the result set's path prefix and the value of the setting `tracedSetting` in
  // the tree the engine was initialised from.
  std::string tracedSetting = "Domain.Wz";
  std::vector<std::string> prefixesSeen;
  std::vector<double> tracedValues;
  // A copy of the tree the engine last read, whose values the runs report.
  ParameterClass readTree;

  MessageList ReadSettings(ParameterClass& settings) override {
    readTree = settings;
    return {};
  }

  MessageList InitFromSettings(ParameterClass& settings) override {
    ++initCalls;
    MessageList messages;
    for (const std::string& warning : initWarnings) messages.AddWarning(warning);
    if (std::find(failingInits.begin(), failingInits.end(), initCalls) != failingInits.end()) {
      messages.AddError("fake engine: the device cannot be built");
      return messages;
    }
    messages.Merge(hvSingleSimBaseClass::InitFromSettings(settings));
    return messages;
  }

  MessageList RunSimulation(ResultSet& results, int verbosity) override {
    MessageList messages;
    ++runCalls;
    if (beforeRun) beforeRun();
    verbositySeen = verbosity;
    if (runMode != nullptr) runModeSeen = *runMode;
    prefixesSeen.push_back(results.pathPrefix);
    const ParameterClass* traced = readTree.FindNode(tracedSetting);
    tracedValues.push_back(traced != nullptr ? traced->doubleValue : -1.0);
    for (const std::string& warning : pointWarnings) messages.AddWarning(warning);
    if (fail || std::find(failingRuns.begin(), failingRuns.end(), runCalls) != failingRuns.end()) {
      messages.AddError("fake engine: the solver did not converge");
      return messages;
    }
    SetScalarResult(results.Scalars.Scalar("Voc"), 0.7123, "V", "Main", "open-circuit voltage");
    SetScalarResult(results.Scalars.Scalar("Jsc"), 41.25, "mA/cm2", "Main", "short-circuit current density");
    SetCurveResult(results.Curves.Curve("JV/Vterm"), std::vector<double>{0.0, 0.4, 0.7}, "V", "JV",
                   "terminal voltage");
    SetCurveResult(results.Curves.Curve("JV/Jterm"), std::vector<double>{-41.25, -40.0, 1.0}, "mA/cm2", "JV",
                   "terminal current density");

    results.Nx = FakeMesh::nx;
    results.Ny = FakeMesh::ny;
    results.Nz = FakeMesh::profileLength;
    for (int32_t i = 0; i < FakeMesh::nx; ++i) results.X.push_back(i * 1e-3);
    for (int32_t j = 0; j < FakeMesh::ny; ++j) results.Y.push_back(j * 1e-3);
    results.isDetailed = true;
    results.ResolveAutomaticSaving(FakeMesh::nx * FakeMesh::ny);
    std::vector<double> map;
    for (int32_t k = 0; k < FakeMesh::nx * FakeMesh::ny; ++k) map.push_back(40.0 + k);
    messages.Merge(results.WriteMapResult("Jgen", "mA/cm2", "Maps", "generation current density", FakeMesh::nx,
                                          FakeMesh::ny, 0, 0, FakeMesh::nx, FakeMesh::ny, map));
    if (messages.hasError) return messages;
    const std::vector<double> profile(FakeMesh::profileLength, 1e15);
    messages.Merge(results.WriteDetailedSpatialResult("n", "cm-3", "Spatial", "electron density", profile));
    if (messages.hasError) return messages;
    results.hasResults = true;
    return messages;
  }
};
