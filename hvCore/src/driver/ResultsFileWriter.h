#pragma once
// The writers of the results file: the run description that run setup writes ("/settings",
// root attributes, "/Sweep" and "/Optim") and the results stage that turns result sets
// into "/Scalars", "/PLA", "/CLA", "/Curves", the map and spatial axes and the content
// flags. Every number dataset holds doubles; every result dataset carries the texts
// "Unit", "Group", "Description" and the int "Index". The run object calls these with its
// own state; they hold none.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/CoreInfoOptions.h"
#include "foundation/MessageList.h"
#include "results/ResultSet.h"

class HDF5FileClass;
class ParameterClass;


// Result sets of a sweep: row ib holds the sets of points (0, ib) .. (NSweepA - 1, ib).
using SweepPointGrid = std::vector<std::vector<ResultSet>>;

// What a results stage needs of the run besides the result sets.
struct ResultsStage {
  bool isSweep = false;
  bool isOptim = false;
  bool savePerPoint = true;  // a sweep writes after every point instead of once at the end
  int32_t sweepIndexA = 0;   // the point just finished, in per-point mode
  int32_t sweepIndexB = 0;
  int32_t nSweepA = 1;
  int32_t nSweepB = 1;
};

// --- Run description, written into the open file at setup ---

// "/settings": one text per settings line, in the order given.
MessageList WriteSettingsLines(HDF5FileClass& file, const std::vector<std::string>& lines);
// Root "isSweep", "isOptim" (int) and "hvVersion" (text).
MessageList WriteRunAttributes(HDF5FileClass& file, bool isSweep, bool isOptim);
// The evaluated "Sweep" group: for GroupA and, when NGroups is 2, GroupB, each parameter's
// values as "/Sweep/GroupX(i)/Values" (i as written in the settings) with "Parameter",
// "Type" ("double" in the unit given with the values, "int", or "string") and, except for
// texts, "Unit"; then "NSweepX" and "NGroupX" on "/Sweep"; last "NGroups".
MessageList WriteSweepDescription(HDF5FileClass& file, ParameterClass& sweep);
// The dotted name swept by Sweep.GroupA(1), or empty; nothing is created in the tree.
std::string FirstSweepParameter(ParameterClass& sweep);
// The evaluated "Optim" group: "/Optim" with "NVariable" and "NGoals", each
// "/Optim/Variable(i)" with "Parameter", then each "/Optim/Goal(i)" with its "Type" and the
// attributes of that type; an XResultName "sweep" is written as firstSweepParameter. With
// isSweep, a 'min' or 'max' goal ends the writing with an error once its group is written.
MessageList WriteOptimDescription(HDF5FileClass& file, ParameterClass& optim,
                                  const std::string& firstSweepParameter, bool isSweep);

// --- Results stage ---

// Opens the file at resultsPath for writing, writes the per-point scalar tables (sweep
// tables with a sweep, NaN where a point lacks a result, and "/Sweep/hasResults"), the
// transient flags and snapshot names, the optimisation tables and, per point or without a
// sweep, the map and spatial axes and curves of the current set, or at the end of a sweep
// every point's curves; last the content flags, then closes the file. The first error
// returns at once and leaves the file open.
MessageList WriteResultsStage(HDF5FileClass& file, const std::filesystem::path& resultsPath,
                              const ResultSet& current, const SweepPointGrid& sweepPoints,
                              const ResultsStage& stage);
