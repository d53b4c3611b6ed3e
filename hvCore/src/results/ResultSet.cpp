/*
 * Keeps small results in tables in memory and streams map and spatial blocks to the HDF5 results
 * file as they arrive. The direct writers share one route: WithResultsFile opens the file, runs
 * the writer's lambda and closes the file again, unless a ResultsFileSession already holds it
 * open. The first block of a map or spatial dataset creates it at full size and draws its Index
 * from datasetCounter; later blocks only fill it. Automatic saving has to be resolved before the
 * writers run, because they look only at saveMaps and saveSpatial.
 */
#include "results/ResultSet.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "foundation/HDF5FileClass.h"

namespace {

constexpr int64_t mapSavingLimit = 100000;     // mesh elements x points for saving maps
constexpr int64_t spatialSavingLimit = 10000;  // the same for spatial results

// The block [begin, end) of each axis lies inside its extent.
bool BlockInside(int32_t begin, int32_t end, int32_t extent) {
  // An empty block (begin equal to end) passes. The chained order also guarantees that end - begin
  // is not negative, which the size check in WriteMapResult relies on.
  return 0 <= begin && begin <= end && end <= extent;
}

}  // namespace

std::array<PerPointTable<ScalarTable>, 3> ResultSet::PerPointTables() {
  // The entries are references into this set, so the array must not outlive it. TakePointResults
  // pairs two such arrays by position, so both overloads need the same order.
  return {{{Scalars, "Scalars"}, {PLA, "PLA"}, {CLA, "CLA"}}};
}

std::array<PerPointTable<const ScalarTable>, 3> ResultSet::PerPointTables() const {
  return {{{Scalars, "Scalars"}, {PLA, "PLA"}, {CLA, "CLA"}}};
}

// References handed out by the tables end here, and entries created afterwards draw new creation
// indices. isDetailed is also left as it was.
void ResultSet::Clear() {
  Scalars.clear();
  OptimScalars.clear();
  PLA.clear();
  CLA.clear();
  Curves.clear();
  OptimCurves.clear();
  hasMaps = false;
  hasSpatial = false;
  hasResults = false;
  hasLineProfiles = false;
}

// For example, 4,000 elements over 20 points give a load of 80,000: maps are saved, spatial
// results are not. A flag that was set explicitly is not touched, and a second call changes
// nothing.
void ResultSet::ResolveAutomaticSaving(int64_t meshElements) {
  int64_t load = 0;
  // A product beyond 64 bits counts as the largest load, so it turns saving off instead of
  // wrapping to a small or negative number that would pass the limits.
  if (__builtin_mul_overflow(meshElements, static_cast<int64_t>(pointCount), &load))
    load = INT64_MAX;
  if (saveMapsAutomatic) {
    saveMaps = load <= mapSavingLimit;
    saveMapsAutomatic = false;
  }
  if (saveSpatialAutomatic) {
    saveSpatial = load <= spatialSavingLimit;
    saveSpatialAutomatic = false;
  }
}

void ResultSet::TakePointResults(const ResultSet& main) {
  if (&main == this) return;
  const auto source = main.PerPointTables();
  const auto target = PerPointTables();
  // The table member is a reference, so this assigns into the set's own table although the array
  // itself is const and temporary.
  for (size_t i = 0; i < target.size(); ++i) target[i].table = source[i].table;
  Curves = main.Curves;
  hasResults = main.hasResults;
}

MessageList ResultSet::WithResultsFile(
    const std::string& what, const std::function<void(HDF5FileClass&, MessageList&)>& write) {
  if (resultsFile == nullptr)
    return MessageListWithError("internal: the result set has no results file to write to");
  MessageList messages;
  // Both flags are needed: a file that is merely open, without a session, is still reopened and
  // closed by this call.
  const bool held = resultsFile->heldOpen && resultsFile->isOpen;
  try {
    if (!held) messages.Merge(resultsFile->Reopen());
    if (messages.hasError) return messages;
    // An exception from the writer becomes an error message below, so control still reaches the
    // close and the file is not left open.
    write(*resultsFile, messages);
  } catch (...) {
    messages.AddError("problem writing " + what + " to the results file");
  }
  // A close that fails (a full disk) is this write's error, and ends the run's writing; a
  // held file is closed by its session, whose close reports that.
  if (!held) messages.Merge(resultsFile->Close());
  return messages;
}

ResultsFileSession::ResultsFileSession(ResultSet& results) {
  HDF5FileClass* file = results.resultsFile;
  // A session started inside another one holds nothing, so its end leaves the file open for the
  // outer session.
  if (file == nullptr || file->heldOpen || file->isOpen) return;
  if (file->Reopen().hasError) return;
  file->heldOpen = true;
  file_ = file;
  // Compares addresses: a copy of the set carries the same stageSet pointer but lives elsewhere,
  // so its session closes the file normally.
  keepForStage_ = results.stageSet == &results;
}

// Closing errors are dropped here; a caller that wants them has to call Close first.
ResultsFileSession::~ResultsFileSession() { Close(); }

MessageList ResultsFileSession::Close() {
  if (file_ == nullptr) return {};
  HDF5FileClass* file = file_;
  // Forgetting the file first makes a second Close, including the destructor's, do nothing.
  file_ = nullptr;
  file->heldOpen = false;
  if (keepForStage_) return {};
  return file->Close();
}

MessageList ResultSet::WriteMapResult(const std::string& name, const std::string& unit,
                                      const std::string& group, const std::string& description,
                                      int32_t nx, int32_t ny, int32_t xBegin, int32_t yBegin,
                                      int32_t xEnd, int32_t yEnd, std::span<const double> values) {
  MessageList messages;
  nx = std::max(nx, 1);
  ny = std::max(ny, 1);
  // Widened before subtracting, so extreme bounds cannot overflow 32 bits. Negative bounds would
  // wrap, but BlockInside is evaluated first and rejects them before the product is used.
  const size_t columns = static_cast<size_t>(xEnd) - static_cast<size_t>(xBegin);
  const size_t rows = static_cast<size_t>(yEnd) - static_cast<size_t>(yBegin);
  if (!BlockInside(xBegin, xEnd, nx) || !BlockInside(yBegin, yEnd, ny) ||
      values.size() != columns * rows) {
    messages.AddError("internal: the block written to map '" + name + "' does not fit the map");
    return messages;
  }
  if (ny > 1 && saveMaps) {
    // Tells a file that could not be opened, which ends the call, from a failed write, after which
    // the line profile is still stored.
    bool reopened = false;
    messages.Merge(
        WithResultsFile("map '" + name + "'", [&](HDF5FileClass& file, MessageList& written) {
          reopened = true;
          const std::string path = "/Maps/" + pathPrefix + name;
          if (!file.PathExists(path)) {
            const MessageList created = file.Create2DDataset(path, nx, ny);
            written.Merge(created);
            if (!created.hasError) {
              // The map takes the counter's value before the increment: at 4 it gets Index 4 and
              // leaves 5. Detailed profiles increment first.
              WriteResultAttributes(file, path, unit, group, description, datasetCounter);
              ++datasetCounter;
            }
          }
          written.Merge(file.WriteHyperslab2D(path, xBegin, yBegin, xEnd, yEnd, values));
          hasMaps = true;
        }));
    if (!reopened) return messages;
  }
  // The profile is the row at Y = 0; a block that holds it fills its columns in place.
  if (nx > 1 && yBegin == 0 && rows > 0) {
    try {
      CurveResult& curve = Curves.Curve(name + (ny < 2 ? "(X)" : "(X,Y=0)"));
      // Starts from the stored values so that blocks arriving one after another add up. With nx =
      // 6, block [0,3) holding 1, 2, 3 gives 1, 2, 3, 0, 0, 0; block [3,6) then fills the last
      // three. As rows are contiguous and yBegin is 0, the first values of the block are the row
      // needed.
      std::vector<double> profile = curve.values;
      profile.resize(static_cast<size_t>(nx), 0.0);
      std::copy_n(values.begin(), columns, profile.begin() + xBegin);
      SetCurveResult(curve, profile, unit, "line profiles of Maps", description);
      hasLineProfiles = true;
    } catch (...) {
      messages.AddError("problem storing the line profile of map '" + name + "'");
    }
  }
  return messages;
}

MessageList ResultSet::WriteSpatialResult(const std::string& name, const std::string& unit,
                                          const std::string& group, const std::string& description,
                                          int32_t n1, int32_t n2, int32_t n3, int32_t b1,
                                          int32_t b2, int32_t b3, int32_t e1, int32_t e2,
                                          int32_t e3, std::span<const double> values) {
  if (!saveSpatial) return MessageList();
  return WithResultsFile(
      "spatial result '" + name + "'", [&](HDF5FileClass& file, MessageList& messages) {
        const std::string path = "/Spatial/" + pathPrefix + name;
        if (!file.PathExists(path)) {
          // An axis given with no nodes gets extent 1, so the dataset keeps three dimensions.
          const MessageList created =
              file.Create3DDataset(path, std::max(n1, 1), std::max(n2, 1), std::max(n3, 1));
          messages.Merge(created);
          if (!created.hasError) {
            WriteResultAttributes(file, path, unit, group, description, datasetCounter);
            ++datasetCounter;
          }
        }
        messages.Merge(file.WriteHyperslab3D(path, b1, b2, b3, e1, e2, e3, values));
        hasSpatial = true;
      });
}

MessageList ResultSet::WriteDetailedSpatialResult(const std::string& name, const std::string& unit,
                                                  const std::string& group,
                                                  const std::string& description,
                                                  std::span<const double> values) {
  if (!saveSpatial) return MessageList();
  return WithResultsFile(
      "spatial result '" + name + "'", [&](HDF5FileClass& file, MessageList& messages) {
        const std::string path = "/Spatial/" + pathPrefix + name;
        // A profile written again keeps its Index; only a new one (or one whose Index cannot
        // be read) advances the counter.
        int32_t index = 0;
        const bool exists = file.PathExists(path);
        // The attribute is read only if the dataset exists; on success index holds the old number
        // and the counter stays.
        if (!exists || file.ReadNumericAttribute(path, "Index", index).hasError) {
          ++datasetCounter;
          index = datasetCounter;
        }
        // A new profile goes with its attributes in one pass over the open group and dataset,
        // as the single writes below would write it; what that pass leaves, they write.
        if (!exists) {
          const HDF5FileClass::NewDataset profile{
              name,
              values,
              static_cast<int32_t>(std::min<size_t>(values.size(), INT32_MAX)),
              0,
              {{"Unit", &unit}, {"Index", nullptr, index}, {"Group", &group}, {"Description", &description}}};
          // Any count other than 1 falls through to the single writes below, which reuse the index
          // already drawn, so the counter advances only once.
          if (file.WriteNewDatasets(ResultsGroupPath("/Spatial", pathPrefix), {&profile, 1}) == 1) {
            hasSpatial = true;
            isDetailed = true;
            return;
          }
        }
        messages.Merge(exists ? file.ReplaceVector(path, values) : file.WriteVector(path, values));
        // Without its values the profile gets no attributes and sets no flags.
        if (messages.hasError) return;
        WriteResultAttributes(file, path, unit, group, description, index);
        hasSpatial = true;
        isDetailed = true;
      });
}

MessageList WriteResultAttributes(HDF5FileClass& file, const std::string& path,
                                  const std::string& unit, const std::string& group,
                                  const std::string& description, int32_t index) {
  // Text attributes are passed by address and Index as a number with a null text, so the strings
  // must live until the call returns.
  return file.WriteAttributes(
      path, {{"Unit", &unit}, {"Index", nullptr, index}, {"Group", &group}, {"Description", &description}});
}

std::string ResultsGroupPath(const std::string& root, const std::string& prefix) {
  // An empty prefix leaves a trailing slash, which the loop strips; the size test keeps a bare "/"
  // intact.
  std::string path = root + "/" + prefix;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string SweepPointPrefix(int32_t ia, int32_t ib) {
  // Added in 64 bits so that the largest index cannot overflow; ia = 0 and ib = 2 give
  // "Sweep(1,3)/".
  return "Sweep(" + std::to_string(int64_t{ia} + 1) + "," + std::to_string(int64_t{ib} + 1) + ")/";
}
