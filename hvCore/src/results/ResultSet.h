#pragma once
// Everything one simulation point produces: the scalar, loss-breakdown and curve tables,
// the flags and mesh axes behind its map and spatial results, and the writers that put
// map and spatial results straight into the open results file while the point runs (they
// are too large to keep). The run keeps one main set as the sink of every procedure and,
// in a sweep, one set per point.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MessageList.h"
#include "results/ResultTable.h"

class HDF5FileClass;

// A scalar table stored per sweep point, with the name of its group in the results file.
template <typename Table>
struct PerPointTable {
  Table& table;
  std::string_view groupName;
};

class ResultSet {
 public:
  bool hasMaps = false;          // a map result was written to the file for this set
  bool hasSpatial = false;       // a spatial result was written to the file for this set
  bool hasResults = false;       // the point of this set finished without error
  bool hasLineProfiles = false;  // a map line profile was added to the Curves table
  bool saveMaps = false;
  bool saveSpatial = false;
  bool saveMapsAutomatic = false;     // saveMaps is still to be decided from the mesh size
  bool saveSpatialAutomatic = false;  // saveSpatial likewise
  bool isTransient = false;
  bool isSnapshot = false;
  int32_t Nx = 0, Ny = 0, Nz = 0;  // node counts of the mesh axes behind maps and spatial results
  int32_t pointCount = 1;          // sweep points of the run (NSweepA x NSweepB)
  int32_t datasetCounter = 0;      // the Index given to map and spatial datasets
  bool isDetailed = false;         // spatial results come from the detailed layer-stack solver
  // Inserted after "/Maps/", "/Spatial/" and "/Curves/": empty, a sweep point's prefix or a
  // snapshot name followed by "/".
  std::string pathPrefix;
  std::vector<double> X, Y, Z;              // node coordinates, cm
  std::vector<double> XFace, YFace, ZFace;  // cell boundary coordinates, cm
  std::vector<std::string> snapshotNames;
  double Wx = 0.0, Wy = 0.0, Wz = 0.0;  // domain widths, cm
  // The run's results file, shared by every copy of the set; not owned.
  HDF5FileClass* resultsFile = nullptr;
  // Set by the run to the set itself while the set's results stage follows its solve
  // directly: a ResultsFileSession of this very set (not of a copy, such as a transient
  // snapshot) then leaves the file open at its end, for the stage writer that closes it, so
  // that the solvers' last results and the stage share one opening.
  const ResultSet* stageSet = nullptr;
  ScalarTable Scalars;
  ScalarTable OptimScalars;
  ScalarTable PLA;  // power-loss breakdown
  ScalarTable CLA;  // current-loss breakdown
  CurveTable Curves;
  CurveTable OptimCurves;

  // The tables stored per sweep point and written as sweep tables, always in the order
  // Scalars, PLA, CLA. They are derived from the set itself, so a copy's list always
  // designates the copy's own tables.
  std::array<PerPointTable<ScalarTable>, 3> PerPointTables();
  std::array<PerPointTable<const ScalarTable>, 3> PerPointTables() const;

  void SetPathPrefix(const std::string& prefix) { pathPrefix = prefix; }

  // Empties the six tables and clears hasMaps, hasSpatial, hasResults and hasLineProfiles.
  // Save flags, axes, snapshot names, prefix, point count and dataset counter stay.
  void Clear();

  // Decides the saving left automatic: maps are saved when meshElements x pointCount is at
  // most 100,000, spatial results when it is at most 10,000; each decided flag stops being
  // automatic.
  void ResolveAutomaticSaving(int64_t meshElements);

  // The results of a sweep point that finished: this (point) set's per-point tables and
  // Curves table become copies of the main set's, entries keeping their Index, and it takes
  // the main set's hasResults. Optimisation tables, flags and axes are not taken.
  void TakePointResults(const ResultSet& main);

  // --- Direct writers; each reopens the results file and closes it again, unless a
  // ResultsFileSession holds it open ---

  // A map over nx x ny nodes, given as the block [xBegin, xEnd) x [yBegin, yEnd) in
  // (yEnd - yBegin) rows of (xEnd - xBegin) values. With ny > 1 and saveMaps the block goes
  // into the (ny, nx) dataset "/Maps/" + prefix + name, created on first use with the four
  // result attributes and Index = the dataset counter. With nx > 1 the map's row at Y = 0,
  // as far as the block holds it, goes into the curve name + "(X)" (ny < 2) or name +
  // "(X,Y=0)" of nx values, group "line profiles of Maps". Errors of reopening, creating
  // and block writing are returned; attribute and closing errors are not.
  MessageList WriteMapResult(const std::string& name, const std::string& unit,
                             const std::string& group, const std::string& description, int32_t nx,
                             int32_t ny, int32_t xBegin, int32_t yBegin, int32_t xEnd, int32_t yEnd,
                             std::span<const double> values);
  // A spatial result over n1 x n2 x n3 nodes (n1 fastest; the solvers pass Nz, Nx, Ny), the
  // block [b1, e1) x [b2, e2) x [b3, e3) given contiguously, into the (n3, n2, n1) dataset
  // "/Spatial/" + prefix + name. Nothing is written while saveSpatial is off.
  MessageList WriteSpatialResult(const std::string& name, const std::string& unit,
                                 const std::string& group, const std::string& description,
                                 int32_t n1, int32_t n2, int32_t n3, int32_t b1, int32_t b2,
                                 int32_t b3, int32_t e1, int32_t e2, int32_t e3,
                                 std::span<const double> values);
  // One depth profile of the detailed layer-stack solver as the vector "/Spatial/" + prefix
  // + name. A new profile takes the dataset counter after incrementing it as its Index; a
  // profile written again replaces the old values and keeps the Index it had. Nothing is
  // written while saveSpatial is off.
  MessageList WriteDetailedSpatialResult(const std::string& name, const std::string& unit,
                                         const std::string& group, const std::string& description,
                                         std::span<const double> values);

 private:
  // Reopens the results file, lets write add to the messages and closes the file again;
  // a file that cannot be reopened is the only message, and write is not called.
  MessageList WithResultsFile(const std::string& what,
                              const std::function<void(HDF5FileClass&, MessageList&)>& write);
};

// Holds a result set's results file open while it lives, so that the direct writers called
// meanwhile share one opening instead of each reopening and closing the file. A file that
// cannot be reopened is not held (each writer then reports it as before). Close ends the
// session with the closing's errors; the destructor closes a file still held. Of a set that
// awaits its results stage (stageSet), the file stays open after the session for the stage.
class ResultsFileSession {
 public:
  explicit ResultsFileSession(ResultSet& results);
  ~ResultsFileSession();
  ResultsFileSession(const ResultsFileSession&) = delete;
  ResultsFileSession& operator=(const ResultsFileSession&) = delete;
  MessageList Close();

 private:
  HDF5FileClass* file_ = nullptr;  // the held file, or null
  bool keepForStage_ = false;      // the session's set awaited its results stage
};

// "Unit", "Index", "Group" and "Description" on an existing dataset; the first error ends
// it. Every result dataset of the results file carries these four, whoever writes it.
MessageList WriteResultAttributes(HDF5FileClass& file, const std::string& path,
                                  const std::string& unit, const std::string& group,
                                  const std::string& description, int32_t index);

// "Sweep(" ia+1 "," ib+1 ")/" for the 0-based point indices ia (group A) and ib (group B).
std::string SweepPointPrefix(int32_t ia, int32_t ib);
// The group of a results root ("/Maps", "/Spatial", ...) for a path prefix that is empty or
// ends in "/": "/Maps" or "/Maps/Sweep(1,1)".
std::string ResultsGroupPath(const std::string& root, const std::string& prefix);
