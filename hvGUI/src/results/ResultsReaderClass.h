#pragma once
// The desktop program's view of one results file written by hvcore (or brought down from
// the cloud): its kind, the sweep and optimisation it describes, and per-dataset queries
// for the plot panel, the common plots and the data dialogs. Display-free; every operation
// opens the file read-only, reads and closes it again, so no handle outlives a call.
//
// Results files come from outside: every size the file declares is checked against what
// the reader expects before it is used, and a damaged file gives an error, never a read
// beyond a buffer. A Read that stops on an error keeps the fields it had set; the parts a
// new file lacks keep what the previous file left (consumers go by the flags).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/MessageList.h"

class HDF5FileClass;

// One swept parameter of group A or B ("/Sweep/GroupA(i)/Values").
struct SweepGroupRecord {
  std::string parameter;
  std::string unit;  // "double" parameters only
  std::string type;  // "double", "int" or "string"
  std::vector<double> values;
  std::vector<int32_t> intValues;  // truncated toward zero
  std::vector<std::string> stringValues;
};

struct OptimVariableRecord {
  std::string parameter;
  double value = 0;
  double confidence95 = 0;  // half width of the 95 % interval; 0 for a "single" optimisation
};

struct OptimGoalRecord {
  std::vector<double> xFit, yFit, xGoal, yGoal;
  std::vector<double> xGoalInRange, xGoalOutOfRange, yGoalInRange, yGoalOutOfRange;
  std::string xUnit, yUnit;
  std::string type;  // "curve" marks a curve goal
  std::string xResultName, yResultName;
  bool hasRange = false;
  double xMin = 0, xMax = 0;
};

// One layer of the detailed solver's layer stack.
struct BandLayerRecord {
  std::string name;
  std::string type;
  double xStart = 0;
  double thickness = 0;
};

// One bar of a loss breakdown.
struct LossEntry {
  std::string label;
  std::string description;
  double value = 0;
};

class ResultsReaderClass {
 public:
  bool isSweep = false;
  bool isOptim = false;
  bool isCurves = false;
  bool isMaps = false;
  bool isSpatial = false;
  bool hasLosses = true;
  bool isTransient = false;
  bool isSnapshot = false;
  bool isDetailed = false;
  std::filesystem::path fileName;
  std::vector<std::string> snapshotNames;
  std::vector<SweepGroupRecord> sweepGroupA;
  std::vector<SweepGroupRecord> sweepGroupB;
  int32_t nGroups = 1;
  int32_t nGroupA = 1;
  int32_t nGroupB = 1;
  int32_t nPointsA = 1;
  int32_t nPointsB = 1;
  // hasResults[ib][ia]: sweep point (ia, ib) has results.
  std::vector<std::vector<bool>> hasResults;
  int32_t nVariable = 0;
  int32_t nGoals = 0;
  std::vector<OptimVariableRecord> optimVariables;
  std::vector<OptimGoalRecord> optimGoals;
  std::string optimKind;  // "single" or "nlsq"
  // Parallel lists over the datasets of "/Curves/Optim"; their length is that of
  // fitCurveNames.
  std::vector<std::string> fitCurveUnits;
  std::vector<std::string> fitCurveNames;
  std::vector<std::string> fitCurvePaths;
  std::vector<std::string> fitCurveDescriptions;
  std::vector<std::string> fitCurveGroups;

  // Takes in the kind of the file, its sweep and its optimisation.
  MessageList Read(const std::filesystem::path& path);

  // True when the path names a group or dataset, and when the file does not open.
  bool HasDataset(const std::string& path);
  // The text attribute, or empty when the object does not carry it.
  MessageList GetDatasetDescription(const std::string& path, std::string& description);
  MessageList GetDatasetGroup(const std::string& path, std::string& group);
  MessageList GetDatasetUnit(const std::string& path, std::string& unit);
  // Largest extent of the dataset; -1 when the file does not open or the path is missing.
  int32_t GetDatasetLength(const std::string& path);
  // The datasets of a group with their units, descriptions and "Group" labels; paths are
  // group + "/" + name.
  MessageList ListGroupDatasets(const std::string& group, std::vector<std::string>& names,
                                std::vector<std::string>& paths, std::vector<std::string>& units,
                                std::vector<std::string>& descriptions,
                                std::vector<std::string>& groups);
  // 1, 2 or 3 from the attributes "Nx" and "Ny" of a maps or spatial group; -1 when the file
  // does not open or either attribute is missing.
  int32_t GetDatasetDimensions(const std::string& path);
  // The spatial group (the given one in a sweep, else "/Spatial") comes from the detailed
  // layer-stack solver; true when the file does not open.
  bool IsSpatialDetailed(const std::string& group);
  // The layers of the detailed solver joined in layer order, as stored: depth positions and
  // the four band quantities, NaN where a layer lacks a quantity, so all five have one
  // length. Outputs stay untouched for a group that is not detailed.
  MessageList ReadBandDiagram(const std::string& group, std::vector<double>& z,
                              std::vector<double>& conductionBandEdge,
                              std::vector<double>& valenceBandEdge,
                              std::vector<double>& electronQuasiFermi,
                              std::vector<double>& holeQuasiFermi,
                              std::vector<BandLayerRecord>& layers);
  // The power ("PLA") or current ("CLA") loss breakdown of sweep point (pointIndexA,
  // pointIndexB), 0-based, per "Group" label. With avoidableOnly the unavoidable losses are
  // left out. The label "optics" is always present afterwards.
  MessageList ReadLossAnalysis(const std::string& group, int32_t pointIndexA, int32_t pointIndexB,
                               std::map<std::string, std::vector<LossEntry>>& losses,
                               bool avoidableOnly);

 private:
  MessageList ReadFlags(HDF5FileClass& file);
  MessageList ReadSweep(HDF5FileClass& file);
  MessageList ReadSweepGroup(HDF5FileClass& file, const std::string& letter, int32_t count,
                             std::vector<SweepGroupRecord>& records, int32_t& points);
  MessageList ReadHasResults(HDF5FileClass& file);
  MessageList ReadOptim(HDF5FileClass& file);
  MessageList ReadGoalCurves(HDF5FileClass& file, int32_t index, OptimGoalRecord& goal);
  MessageList ReadFitCurves(HDF5FileClass& file);
  MessageList ReadLayers(HDF5FileClass& file, const std::string& spatial, std::vector<double>& z,
                         std::vector<double>* quantities[4], std::vector<BandLayerRecord>& layers);
  MessageList ReadLosses(HDF5FileClass& file, const std::string& group, int32_t pointIndexA,
                         int32_t pointIndexB, bool avoidableOnly,
                         std::map<std::string, std::vector<LossEntry>>& losses);
  MessageList GetTextAttribute(const std::string& path, const std::string& name,
                               std::string& text);
};
