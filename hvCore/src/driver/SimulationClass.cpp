#include "driver/SimulationClass.h"

#include <ctime>
#include <string>

#include "foundation/LoggerClass.h"
#include "settings/SettingsRegistry.h"
#include "settings/Units.h"
#include "syntax/hvSettingsClass.h"

namespace {

// "<text>TIMESTAMP" directly followed by the Unix time in whole seconds.
void LogWithTime(const std::string& text) {
  GlobalLogger.Print(text + "TIMESTAMP" + std::to_string(static_cast<long long>(std::time(nullptr))));
}

bool BoolSetting(ParameterClass& group, const std::string& name) {
  const ParameterClass* node = group.FindNode(name);
  return node != nullptr && node->boolValue;
}

int32_t IntSetting(ParameterClass& group, const std::string& name, int32_t fallback) {
  const ParameterClass* node = group.FindNode(name);
  return node != nullptr ? node->intValue : fallback;
}

// The Values of the first member of a sweep group, or null.
ParameterClass* FirstSweepValues(ParameterClass& sweep, const std::string& group) {
  ParameterClass* members = sweep.FindNode(group);
  if (members == nullptr || members->elements.empty()) return nullptr;
  return members->elements[0].FindNode("Values");
}

// A save flag and whether it was left to the default; a sweep or an optimisation never
// decides it automatically, so there it is off unless a line switched it on.
void ReadSaveFlag(ParameterClass& global, const std::string& name, bool sweepOrOptim, bool& save,
                  bool& automatic) {
  const ParameterClass* node = global.FindNode(name);
  save = node != nullptr && node->boolValue;
  automatic = node == nullptr || node->lineMissing;
  if (sweepOrOptim && automatic) save = automatic = false;
}

// Whether the lines switch the group ("Sweep" or "Optim") on, read as its Enable setting reads
// its line; after an evaluation that ended early the setting itself may still hold its default.
bool EnabledByLines(const SettingsLineList& lines, const std::string& group) {
  SettingsLineList looked = lines;  // the lookup marks the line it finds as used
  ParameterClass enable;
  enable.fullName = group + ".Enable";
  bool missing = false;
  if (FindSettingsLine(looked, enable.fullName, true, enable.textValue, missing).hasError || missing) return false;
  return !enable.ParseBoolValue().hasError && enable.boolValue;
}

}  // namespace

SimulationClass::~SimulationClass() {
  if (SettingsRegistry::resultsFile == &resultsFile) {
    SettingsRegistry::resultsFile = nullptr;
    SettingsRegistry::storeInputs = false;
  }
}

MessageList SimulationClass::Setup(hvSingleSimBaseClass& engine, hvSettingsClass& settings,
                                   int argumentCount, const char* const* arguments) {
  MessageList messages;
  currentResults.Clear();
  SweepPoints.clear();
  groupAValues.clear();
  groupAUnit.clear();

  SavePerPoint = true;
  NSweepA = NSweepB = 1;
  currentResults.pointCount = 1;
  engine_ = &engine;
  settings_ = &settings;
  // Every initialisation of the engine then reads all its settings again.
  engine.SetTrackChanges(false);

  // The lines come first: a run whose command line or settings file fails needs no catalogue.
  settings.ClearForReading();
  messages.Merge(settings.ReadSettings(argumentCount, arguments));
  if (messages.hasError) return messages;
  settings.DeclareCatalogue();
  resultsFilePath = settings.resultsFilePath;

  // The wrapper words a missing folder as a failed open; to the user the file could not be
  // created, whatever the reason.
  if (resultsFile.CreateFile(resultsFilePath).hasError) {
    messages.AddError("problem creating h5 file '" + resultsFilePath.string() + "'");
    return messages;
  }
  EnableInputStore(resultsFile);

  messages.Merge(settings.Evaluate());
  // A line that names no setting changes nothing, so the user learns of it before the run, and
  // before the error that a mistyped required setting leads to.
  messages.Merge(settings.CheckSettingKeys());
  if (messages.hasError) {
    messages.Merge(DescribeUnevaluatedRun(settings));
    return messages;
  }

  ParameterClass& sweep = *settings.GetSweepGroup();
  ParameterClass& optim = *settings.GetOptimGroup();
  IsSweep = BoolSetting(sweep, "Enable");
  IsOptim = BoolSetting(optim, "Enable");
  ReadSaveFlag(settings.globalTree, "SaveMaps", IsSweep || IsOptim, saveMaps, automaticMaps);
  ReadSaveFlag(settings.globalTree, "SaveSpatial", IsSweep || IsOptim, saveSpatial, automaticSpatial);
  SavePerPoint = saveMaps || automaticMaps || saveSpatial || automaticSpatial;
  currentResults.saveMaps = saveMaps;
  currentResults.saveSpatial = saveSpatial;
  currentResults.saveMapsAutomatic = automaticMaps;
  currentResults.saveSpatialAutomatic = automaticSpatial;
  currentResults.resultsFile = &resultsFile;

  messages.Merge(WriteSettingsLines(resultsFile, settings.GetSettingsLines()));
  if (messages.hasError) return messages;
  messages.Merge(WriteRunAttributes(resultsFile, IsSweep, IsOptim));
  if (messages.hasError) return messages;

  if (IsSweep) {
    messages.Merge(ReadSweepCounts(sweep));
    if (messages.hasError) return messages;
    messages.Merge(WriteSweepDescription(resultsFile, sweep));
    if (messages.hasError) return messages;
    currentResults.pointCount = NSweepA * NSweepB;
  }

  if (IsOptim) {
    JacobianOnly = BoolSetting(optim, "JacobianOnly");
    MaxIterations = IntSetting(optim, "MaxIterations", MaxIterations);
    messages.Merge(WriteOptimDescription(resultsFile, optim, FirstSweepParameter(sweep), IsSweep));
    if (messages.hasError) return messages;
  }

  messages.Merge(resultsFile.Close());
  return messages;
}

MessageList SimulationClass::DescribeUnevaluatedRun(hvSettingsClass& settings) {
  if (!resultsFile.isOpen || resultsFile.systemFailure) return MessageList();
  const SettingsLineList& lines = settings.settingsLines;
  MessageList messages = WriteSettingsLines(resultsFile, settings.GetGivenSettingsLines());
  if (!messages.hasError)
    messages.Merge(WriteRunAttributes(resultsFile, EnabledByLines(lines, "Sweep"), EnabledByLines(lines, "Optim")));
  if (!messages.hasError) messages.Merge(resultsFile.Close());
  return messages;
}

MessageList SimulationClass::ReadSweepCounts(ParameterClass& sweep) {
  MessageList messages;
  const bool withGroupB = IntSetting(sweep, "NGroups", 1) == 2;
  if (ParameterClass* values = FirstSweepValues(sweep, "GroupA")) {
    NSweepA = values->GetValueCount();
    if (values->typeCode == ParameterTypeCode::DoubleVector) {
      groupAUnit = values->GetUnitText();
      for (const double value : values->doubleVector) groupAValues.push_back(ValueInGivenUnit(value, groupAUnit));
    }
  }
  if (withGroupB)
    if (const ParameterClass* values = FirstSweepValues(sweep, "GroupB")) NSweepB = values->GetValueCount();
  return messages;
}

MessageList SimulationClass::Run() {
  MessageList messages;
  LogWithTime("simulation started at ");
  if (engine_ == nullptr || settings_ == nullptr) {
    messages.AddError("internal: the run was not set up");
    return messages;
  }
  if (IsOptim) {
    RunMode = 0;
    messages.Merge(RunOptimisation());
  } else if (IsSweep) {
    RunMode = 1;
    messages.Merge(RunSweep());
    if (messages.hasError) return messages;
    if (!SavePerPoint) messages.Merge(WriteResults());
  } else {
    messages.Merge(engine_->InitFromSettings(settings_->genericTree));
    if (messages.hasError) return messages;
    RunMode = 2;
    messages.Merge(SimulatePoint(2, true));
    if (messages.hasError) return messages;
    messages.Merge(WriteResults());
  }
  if (!messages.hasError) LogWithTime("all finished at ");
  return messages;
}

MessageList SimulationClass::RunSweep() {
  MessageList messages;
  GlobalLogger.enabled = true;
  SweepPoints.resize(static_cast<size_t>(NSweepB));
  for (std::vector<ResultSet>& row : SweepPoints) row.resize(static_cast<size_t>(NSweepA));
  const int32_t pointTotal = NSweepA * NSweepB;
  const std::string ofTotal = " of " + std::to_string(pointTotal);
  bool anySucceeded = false;

  // Group A varies fastest: point k = ib * NSweepA + ia.
  for (int32_t ib = 0; ib < NSweepB && !messages.hasError; ++ib) {
    for (int32_t ia = 0; ia < NSweepA && !messages.hasError; ++ia) {
      SweepIndexA = ia;
      SweepIndexB = ib;
      const std::string pointNumber = std::to_string(ib * NSweepA + ia + 1);
      messages.Merge(settings_->ApplySweepPoint(ia, ib));
      if (messages.hasError) break;
      messages.Merge(engine_->InitFromSettings(settings_->genericTree));
      if (messages.hasError) break;
      currentResults.Clear();
      if (RunMode > 0) GlobalLogger.Print("started simulation of sweep point " + pointNumber + ofTotal + " ...");
      FlushPointWarnings(messages);
      currentResults.SetPathPrefix(SweepPointPrefix(ia, ib));
      messages.Merge(SimulatePoint(RunMode, SavePerPoint));
      currentResults.hasResults = true;

      ResultSet& entry = SweepPoints[static_cast<size_t>(ib)][static_cast<size_t>(ia)];
      // A results file the system no longer lets us write ends the run: every later
      // point would fail the same way.
      if (messages.hasError && resultsFile.systemFailure) return messages;
      if (messages.hasError) {
        messages.AddError("at sweep point ia = " + std::to_string(ia + 1) + ", ib = " + std::to_string(ib + 1));
        currentResults.hasResults = false;
        entry.hasResults = false;
        if (IsOptim) {
          messages.AddError("terminating optimization due to an error within a sweep point");
          break;
        }
        if (RunMode > 0) messages.Print();
        messages.Clear();
        continue;
      }
      FlushPointWarnings(messages);
      if (RunMode > 0) LogWithTime("finished sweep point " + pointNumber + ofTotal + " at ");
      entry.TakePointResults(currentResults);
      anySucceeded = true;
      if (SavePerPoint) messages.Merge(WriteResults());
    }
  }
  // A sweep of which nothing could be simulated is a failed run, not an empty success.
  if (!messages.hasError && !anySucceeded) messages.AddError("none of the sweep points could be simulated");
  return messages;
}

MessageList SimulationClass::SimulatePoint(int32_t mode, bool stageFollows) {
  currentResults.stageSet = stageFollows ? &currentResults : nullptr;
  MessageList messages = engine_->RunSimulation(currentResults, mode);
  currentResults.stageSet = nullptr;
  if (stageFollows && messages.hasError) messages.Merge(resultsFile.Close());
  return messages;
}

void SimulationClass::FlushPointWarnings(MessageList& messages) const {
  if (messages.warnings.empty() || IsOptim) return;
  if (RunMode > 0) messages.PrintWarnings();
  messages.ClearWarnings();
}

MessageList SimulationClass::WriteResults() {
  const ResultsStage stage{.isSweep = IsSweep, .isOptim = IsOptim, .savePerPoint = SavePerPoint,
                           .sweepIndexA = SweepIndexA, .sweepIndexB = SweepIndexB,
                           .nSweepA = NSweepA, .nSweepB = NSweepB};
  return WriteResultsStage(resultsFile, resultsFilePath, currentResults, SweepPoints, stage);
}
