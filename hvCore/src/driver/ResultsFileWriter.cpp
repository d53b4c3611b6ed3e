/*
 * Writes a run to an HDF5 results file: settings lines, run flags, the sweep and optimisation
 * descriptions, and the results of a stage. A stage opens the file unless it is already open for
 * writing, writes the per-point tables, then the optimisation results, mesh and curves, and closes
 * the file last. Each step returns a MessageList, and a WriteChain joins the steps so that the
 * first error stops those after it. Tables and curves are gathered into batches for one pass over
 * their group, with a single write per dataset as the fallback. In a sweep, the tables become
 * matrices over the points of the grid, where a point without a value reads NaN.
 */
#include "driver/ResultsFileWriter.h"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <limits>

#include "foundation/HDF5FileClass.h"
#include "settings/ParameterClass.h"
#include "settings/Units.h"

namespace {

// Fills the sweep cells that have no value, so that a point not computed can be told from a
// computed zero.
constexpr double missingValue = std::numeric_limits<double>::quiet_NaN();

// Collects the messages of a chain of writes; Do is false from the first error on, so a
// chain joined by && stops there.
struct WriteChain {
  MessageList messages;
  // Merges before it tests, so the messages of steps that succeeded are kept as well. The test
  // looks at all messages so far: once an error is in, every later Do returns false, even for a
  // step that went well.
  bool Do(const MessageList& result) {
    messages.Merge(result);
    return !messages.hasError;
  }
};

// Used from catch-all handlers, where the exception has no known type, so the message names only
// what was being written.
MessageList CaughtFailure(const std::string& what) {
  return MessageListWithError("problem writing " + what + " to the results file");
}

// Sizes beyond the int32_t range are clamped instead of wrapping to a negative count: 3000000000
// becomes 2147483647.
int32_t Count(size_t size) {
  return static_cast<int32_t>(std::min<size_t>(size, std::numeric_limits<int32_t>::max()));
}

// The grid is indexed [ib][ia], B outside and A inside. Rows may be missing or shorter than the
// sweep, as each index is checked against the real sizes; such a point gives nullptr. The pointer
// refers into the grid, so it holds only while the grid is left unchanged.
const ResultSet* PointSet(const SweepPointGrid& grid, int32_t ia, int32_t ib) {
  if (ia < 0 || ib < 0 || static_cast<size_t>(ib) >= grid.size() ||
      static_cast<size_t>(ia) >= grid[static_cast<size_t>(ib)].size())
    return nullptr;
  // Reached only with both indices inside the grid, which is why the row can be indexed unchecked.
  return &grid[static_cast<size_t>(ib)][static_cast<size_t>(ia)];
}

// A template because ScalarResult and CurveResult both carry Unit, Group, Description and Index.
// The dataset at path must have been written before, as the attributes are attached to it.
template <typename Entry>
MessageList WriteEntryAttributes(HDF5FileClass& file, const std::string& path, const Entry& entry) {
  return WriteResultAttributes(file, path, entry.Unit, entry.Group, entry.Description, entry.Index);
}

// A new dataset of an entry with its attributes, as WriteEntryAttributes writes them.
template <typename Entry>
HDF5FileClass::NewDataset EntryDataset(const std::string& name, const Entry& entry, std::span<const double> values,
                                       int32_t rows, int32_t columns) {
  // The attributes hold the addresses of the entry's texts, not copies, so the entry must stay in
  // place until the batch has been written. The attribute with a null text pointer is the integer
  // one.
  return {name,
          values,
          rows,
          columns,
          {{"Unit", &entry.Unit}, {"Index", nullptr, entry.Index}, {"Group", &entry.Group}, {"Description", &entry.Description}}};
}

// Writes the datasets into the group in order: the new ones in one pass over the open group,
// each one that pass leaves (a taken name, a name with '/', a large one, a failure) by its
// single write, which also words the error that stops the chain.
MessageList WriteBatched(HDF5FileClass& file, const std::string& groupPath,
                         const std::vector<HDF5FileClass::NewDataset>& batch,
                         const std::function<MessageList(size_t)>& single) {
  WriteChain chain;
  const std::span<const HDF5FileClass::NewDataset> all(batch);
  // The pass returns how many datasets it wrote from the front of the span, so from then stands on
  // the first one it left. With five datasets and a first pass that writes two, single(2) writes
  // the third, the loop steps to 3, and a second pass takes the last two, which brings from to 5.
  for (size_t from = 0; from < batch.size(); ++from) {
    from += file.WriteNewDatasets(groupPath, all.subspan(from));
    // The end test must come first: after a pass that wrote everything there is no dataset at
    // from, and single would index past the batch.
    if (from == batch.size() || !chain.Do(single(from))) break;
  }
  return chain.messages;
}

// A scalar as a (1, 1) dataset, a curve as an (n) dataset, each with its attributes.
MessageList WriteScalar(HDF5FileClass& file, const std::string& path, const ScalarResult& entry) {
  WriteChain chain;
  // A one-element array, because the dataset writer takes its values as a sequence.
  const double value[] = {entry.value};
  chain.Do(file.Write2DDataset(path, 1, 1, value)) &&
      chain.Do(WriteEntryAttributes(file, path, entry));
  return chain.messages;
}

MessageList WriteCurve(HDF5FileClass& file, const std::string& path, const CurveResult& entry) {
  WriteChain chain;
  // The dataset comes first, as the attributes need something to be attached to; if it fails, &&
  // skips them.
  chain.Do(file.WriteVector(path, entry.values)) &&
      chain.Do(WriteEntryAttributes(file, path, entry));
  return chain.messages;
}

// The prefix is put straight before the curve's name, so it must be empty or end in '/': 'Optim/'
// and a curve 'a' give '/Curves/Optim/a'.
MessageList WriteCurves(HDF5FileClass& file, const std::string& prefix, const CurveTable& table) {
  std::vector<HDF5FileClass::NewDataset> batch;
  // Runs in step with batch, so that the fallback can find the table entry of dataset k again.
  std::vector<const std::pair<const std::string, CurveResult>*> entries;
  for (const auto& item : table) {
    const std::vector<double>& values = item.second.values;
    // Zero columns marks a one-dimensional dataset, the same shape that WriteCurve gives through
    // WriteVector.
    batch.push_back(EntryDataset(item.first, item.second, values, Count(values.size()), 0));
    entries.push_back(&item);
  }
  return WriteBatched(file, ResultsGroupPath("/Curves", prefix), batch, [&](size_t k) {
    return WriteCurve(file, "/Curves/" + prefix + entries[k]->first, entries[k]->second);
  });
}

MessageList WriteAxis(HDF5FileClass& file, const std::string& path,
                      const std::vector<double>& values) {
  // The unit is fixed to cm, so only lengths may go through here; the time axis is written
  // separately with its own unit.
  WriteChain chain;
  chain.Do(file.WriteVector(path, values)) &&
      chain.Do(file.WriteStringAttribute(path, "Unit", "cm"));
  return chain.messages;
}

// One per-point table of a run without a sweep: plain entries as (1, 1) datasets, time
// series as (n) datasets; the first time series also gives the group its "isTransient"
// flag and its "time" axis.
MessageList WriteSinglePointTable(HDF5FileClass& file, const ScalarTable& table,
                                  const std::string& group) {
  WriteChain chain;
  bool firstSeries = true;
  // Plain entries wait for the next time series or the end of the table, and go in one pass.
  std::vector<HDF5FileClass::NewDataset> batch;
  // Filled and cleared together with batch, so that plain[k] is the entry behind batch[k] when a
  // single write is needed.
  std::vector<const std::pair<const std::string, ScalarResult>*> plain;
  // Writes the waiting plain entries and empties both lists, also after a failure, so that no
  // entry is written twice. With nothing waiting it only reports whether the chain is still free
  // of errors.
  const auto writePlain = [&] {
    const bool written = chain.Do(WriteBatched(file, "/" + group, batch, [&](size_t k) {
      return WriteScalar(file, "/" + group + "/" + plain[k]->first, plain[k]->second);
    }));
    batch.clear();
    plain.clear();
    return written;
  };
  for (const auto& item : table) {
    const auto& [name, entry] = item;
    if (!entry.isTimeSeries) {
      // The span covers the value inside the table's own entry, which is why the loop takes items
      // by reference: a copy would be gone before the batch is written.
      batch.push_back(EntryDataset(name, entry, std::span<const double>(&entry.value, 1), 1, 1));
      plain.push_back(&item);
      continue;
    }
    // Writing the waiting entries before the series keeps the datasets in table order. A table of
    // two plain entries, a series and a plain entry gives a batch of two, the series, then a batch
    // of one.
    if (!writePlain()) break;
    const std::string path = "/" + group + "/" + name;
    if (!chain.Do(file.WriteVector(path, entry.timeValues))) break;
    // One time axis serves the whole group: it takes the time points of the first series, and
    // those of later series are not written. The series of a table must therefore share their
    // times.
    if (firstSeries) {
      firstSeries = false;
      const std::string timePath = "/" + group + "/time";
      if (!(chain.Do(file.WriteIntAttribute("/" + group, "isTransient", 1)) &&
            chain.Do(file.WriteVector(timePath, entry.timePoints)) &&
            chain.Do(WriteResultAttributes(file, timePath, "s", "Snapshot", "snapshot times", -1))))
        break;
    }
    // Comes after the vector itself, as the attributes belong to that dataset.
    if (!chain.Do(WriteEntryAttributes(file, path, entry))) break;
  }
  // The entries after the last series are still waiting here. After an error they are dropped, as
  // this write would otherwise go on in spite of the failed chain.
  if (!chain.messages.hasError) writePlain();
  return chain.messages;
}

// One per-point table of a sweep as (NSweepB, NSweepA) datasets, element [ib][ia] from point
// (ia, ib) or NaN; the table at position `position` of each set's per-point list.
MessageList WriteSweepTable(HDF5FileClass& file, const ResultSet& current,
                            const SweepPointGrid& grid, const ResultsStage& stage, size_t position,
                            const std::string& group) {
  // At least one cell in each direction, so that a sweep over A alone still makes a matrix, with
  // one row.
  const int32_t nA = std::max(stage.nSweepA, 1);
  const int32_t nB = std::max(stage.nSweepB, 1);
  // Tables are matched between points by their position in PerPointTables, so every result set
  // must list its tables in the same order.
  const auto tableOf = [position](const ResultSet& set) -> const ScalarTable& {
    return set.PerPointTables()[position].table;
  };

  std::vector<std::string> names;
  // When each point is saved on its own, the current set alone decides which results appear.
  // Otherwise the names of all points are joined, each kept once in the order first met: points
  // holding a, b and then b, c give a, b, c.
  if (stage.savePerPoint) {
    for (const auto& entry : tableOf(current)) names.push_back(entry.first);
  } else {
    for (int32_t ib = 0; ib < nB; ++ib)
      for (int32_t ia = 0; ia < nA; ++ia)
        if (const ResultSet* set = PointSet(grid, ia, ib))
          for (const auto& entry : tableOf(*set))
            if (std::find(names.begin(), names.end(), entry.first) == names.end())
              names.push_back(entry.first);
  }

  WriteChain chain;
  const size_t cells = static_cast<size_t>(nA) * static_cast<size_t>(nB);
  std::vector<std::vector<double>> columns;
  std::vector<const ScalarResult*> describedBy;
  columns.reserve(names.size());
  for (const std::string& name : names) {
    // Every cell starts as NaN, and only points that hold the result overwrite theirs.
    std::vector<double>& values = columns.emplace_back(cells, missingValue);
    // Attributes come from the last point, in ib-then-ia order, that holds the result.
    const ScalarResult* described = tableOf(current).Find(name);
    for (int32_t ib = 0; ib < nB; ++ib)
      for (int32_t ia = 0; ia < nA; ++ia) {
        // The set is missing when the grid does not reach this point, and the entry is missing
        // when the point lacks this result; both leave the cell as NaN.
        const ResultSet* set = PointSet(grid, ia, ib);
        const ScalarResult* entry = set ? tableOf(*set).Find(name) : nullptr;
        if (entry == nullptr) continue;
        // Row by row with ia running fastest: with nA = 3, point (ia 1, ib 2) lands at 2 * 3 + 1 =
        // 7. A time series adds only its single value field here, not its vector.
        values[static_cast<size_t>(ib) * static_cast<size_t>(nA) + static_cast<size_t>(ia)] =
            entry->value;
        described = entry;
      }
    describedBy.push_back(described);
  }
  // Built only after all columns are filled, as the datasets refer to columns and describedBy,
  // which must not change from here on.
  std::vector<HDF5FileClass::NewDataset> batch;
  for (size_t k = 0; k < names.size(); ++k) {
    if (describedBy[k] != nullptr) {
      // Rows are nB and columns nA, matching the cell order above, so element [ib][ia] belongs to
      // point (ia, ib).
      batch.push_back(EntryDataset(names[k], *describedBy[k], columns[k], nB, nA));
    } else {
      batch.push_back({names[k], columns[k], nB, nA, {}});
    }
  }
  const MessageList written = WriteBatched(file, "/" + group, batch, [&](size_t k) {
    const std::string path = "/" + group + "/" + names[k];
    WriteChain single;
    single.Do(file.Write2DDataset(path, nA, nB, columns[k])) &&
        (describedBy[k] == nullptr || single.Do(WriteEntryAttributes(file, path, *describedBy[k])));
    return single.messages;
  });
  if (!chain.Do(written)) return chain.messages;
  // The matrix of finished points concerns the sweep as a whole, not one table, so tying it to
  // this one group writes it once per stage. A point that is present in the grid but has no
  // results stays 0, like a missing one.
  if (group == "Scalars") {
    std::vector<double> finished(cells, 0.0);
    for (int32_t ib = 0; ib < nB; ++ib)
      for (int32_t ia = 0; ia < nA; ++ia) {
        const ResultSet* set = PointSet(grid, ia, ib);
        if (set != nullptr && set->hasResults)
          finished[static_cast<size_t>(ib) * static_cast<size_t>(nA) + static_cast<size_t>(ia)] =
              1.0;
      }
    if (!chain.Do(file.Write2DDataset("/Sweep/hasResults", nA, nB, finished)))
      return chain.messages;
  }
  // Without names no dataset went into the group, so there may be no group to hold the flag.
  if (!names.empty()) chain.Do(file.WriteIntAttribute("/" + group, "isTransient", 0));
  return chain.messages;
}

// Axes, widths and node counts of the maps and spatial results of the current set.
MessageList WriteMeshDescription(HDF5FileClass& file, const ResultSet& set,
                                 const std::string& prefix) {
  WriteChain chain;
  if (set.hasMaps) {
    const std::string maps = ResultsGroupPath("/Maps", prefix);
    // The group is created first because the attributes are attached to it, and the axes go inside
    // it.
    const bool written = chain.Do(file.CreateGroups(maps)) &&
                         chain.Do(file.WriteIntAttribute(maps, "Nx", set.Nx)) &&
                         chain.Do(file.WriteIntAttribute(maps, "Ny", set.Ny)) &&
                         chain.Do(WriteAxis(file, maps + "/X", set.X)) &&
                         chain.Do(WriteAxis(file, maps + "/Y", set.Y)) &&
                         chain.Do(file.WriteDoubleAttribute(maps, "Wx", set.Wx)) &&
                         chain.Do(file.WriteDoubleAttribute(maps, "Wy", set.Wy)) &&
                         chain.Do(file.WriteDoubleAttribute(maps, "Wz", set.Wz));
    if (!written) return chain.messages;
  }
  if (set.hasSpatial) {
    const std::string spatial = ResultsGroupPath("/Spatial", prefix);
    const bool written =
        chain.Do(file.CreateGroups(spatial)) &&
        chain.Do(file.WriteIntAttribute(spatial, "isDetailed", set.isDetailed ? 1 : 0)) &&
        chain.Do(file.WriteIntAttribute(spatial, "Nz", set.Nz)) &&
        chain.Do(file.WriteDoubleAttribute(spatial, "Wz", set.Wz));
    if (!written) return chain.messages;
    // A detailed result is described as a single lateral cell, one node wide in x and y with
    // widths of 1.0, so it needs no lateral axes. Its Z axis must not be written here, as the
    // solver supplies it.
    if (set.isDetailed) {
      // The detailed solver writes its own depth axis "Z" through the result set.
      chain.Do(file.WriteIntAttribute(spatial, "Nx", 1)) &&
          chain.Do(file.WriteIntAttribute(spatial, "Ny", 1)) &&
          chain.Do(file.WriteDoubleAttribute(spatial, "Wx", 1.0)) &&
          chain.Do(file.WriteDoubleAttribute(spatial, "Wy", 1.0));
    } else {
      chain.Do(WriteAxis(file, spatial + "/Z", set.Z)) &&
          chain.Do(WriteAxis(file, spatial + "/ZFace", set.ZFace)) &&
          chain.Do(file.WriteIntAttribute(spatial, "Nx", set.Nx)) &&
          chain.Do(file.WriteIntAttribute(spatial, "Ny", set.Ny)) &&
          chain.Do(file.WriteDoubleAttribute(spatial, "Wx", set.Wx)) &&
          chain.Do(file.WriteDoubleAttribute(spatial, "Wy", set.Wy)) &&
          chain.Do(WriteAxis(file, spatial + "/X", set.X)) &&
          chain.Do(WriteAxis(file, spatial + "/Y", set.Y)) &&
          chain.Do(WriteAxis(file, spatial + "/XFace", set.XFace)) &&
          chain.Do(WriteAxis(file, spatial + "/YFace", set.YFace));
    }
  }
  return chain.messages;
}

MessageList WriteResultsStageSteps(HDF5FileClass& file, const std::filesystem::path& resultsPath,
                                   const ResultSet& current, const SweepPointGrid& grid,
                                   ResultsStage stage) {
  WriteChain chain;
  // A file the solvers' last writes left open for this stage is written as it is.
  if (!file.IsOpenForWritingAt(resultsPath) && !chain.Do(file.OpenReadWrite(resultsPath)))
    return chain.messages;
  // The stage is a copy, so the counts can be set here without touching the caller's. A run
  // without a sweep counts as one point.
  if (!stage.isSweep) stage.nSweepA = stage.nSweepB = 1;

  // The current set gives the number, order and group names of the tables, also for a sweep whose
  // values come from the grid.
  const auto tables = current.PerPointTables();
  for (size_t position = 0; position < tables.size(); ++position) {
    const std::string group(tables[position].groupName);
    const MessageList written = stage.isSweep
                                    ? WriteSweepTable(file, current, grid, stage, position, group)
                                    : WriteSinglePointTable(file, tables[position].table, group);
    if (!chain.Do(written)) return chain.messages;
  }

  // These flags sit on the file's root and describe the current set, also when the tables were
  // gathered from a sweep.
  if (!(chain.Do(file.WriteIntAttribute("/", "isTransient", current.isTransient ? 1 : 0)) &&
        chain.Do(file.WriteIntAttribute("/", "isSnapshot", current.isSnapshot ? 1 : 0))))
    return chain.messages;
  // Every results stage of a run writes the names again, and the writer refuses to replace
  // a dataset.
  if (current.isSnapshot &&
      !((!file.PathExists("/SnapshotNames") || chain.Do(file.DeleteDataset("/SnapshotNames"))) &&
        chain.Do(file.WriteStringVector("/SnapshotNames", current.snapshotNames))))
    return chain.messages;

  // Optimisation results belong to the run and not to a sweep point, so they go under 'Optim'
  // without a point prefix.
  if (stage.isOptim) {
    for (const auto& [name, entry] : current.OptimScalars)
      if (!chain.Do(WriteScalar(file, "/Scalars/Optim/" + name, entry))) return chain.messages;
    if (!chain.Do(WriteCurves(file, "Optim/", current.OptimCurves))) return chain.messages;
  }

  // Only the current set is described here. In a sweep the point's prefix keeps its groups apart
  // from those of other points; without a sweep the prefix is empty and the results lie directly
  // under their groups.
  if (stage.savePerPoint || !stage.isSweep) {
    const std::string prefix =
        stage.isSweep ? SweepPointPrefix(stage.sweepIndexA, stage.sweepIndexB) : std::string();
    const bool written =
        chain.Do(WriteMeshDescription(file, current, prefix)) &&
        chain.Do(WriteCurves(file, prefix, current.Curves)) &&
        chain.Do(file.WriteIntAttribute("/", "isCurves", current.Curves.empty() ? 0 : 1)) &&
        chain.Do(file.WriteIntAttribute("/", "isMaps", current.hasMaps ? 1 : 0)) &&
        chain.Do(file.WriteIntAttribute("/", "isSpatial", current.hasSpatial ? 1 : 0)) &&
        chain.Do(file.WriteIntAttribute("/", "isDetailed", current.isDetailed ? 1 : 0));
    if (!written) return chain.messages;
  } else {
    // A sweep not saved point by point writes the curves of all points now, from the grid. Maps
    // and spatial results are not written on this path, so their flags are set to 0.
    bool anyCurve = false;
    for (int32_t ib = 0; ib < stage.nSweepB; ++ib)
      for (int32_t ia = 0; ia < stage.nSweepA; ++ia) {
        const ResultSet* set = PointSet(grid, ia, ib);
        if (set == nullptr) continue;
        // One point with curves is enough to set the file's flag; points missing from the grid
        // have been skipped above.
        anyCurve = anyCurve || !set->Curves.empty();
        if (!chain.Do(WriteCurves(file, SweepPointPrefix(ia, ib), set->Curves)))
          return chain.messages;
      }
    const bool written = chain.Do(file.WriteIntAttribute("/", "isCurves", anyCurve ? 1 : 0)) &&
                         chain.Do(file.WriteIntAttribute("/", "isMaps", 0)) &&
                         chain.Do(file.WriteIntAttribute("/", "isSpatial", 0));
    if (!written) return chain.messages;
  }
  // Closing is a step like the others: it is reached only when all before it succeeded, and its
  // own failure is reported too.
  chain.Do(file.Close());
  return chain.messages;
}

// --- Run description ---

std::string TextOf(ParameterClass& node, const std::string& name) {
  // A missing node reads as empty text, so callers can't tell it from a node that was left empty.
  const ParameterClass* child = node.FindNode(name);
  return child != nullptr ? child->textValue : std::string();
}

// One swept parameter's values; count receives their number.
MessageList WriteSweepValues(HDF5FileClass& file, const std::string& path, ParameterClass& values,
                             int32_t& count) {
  WriteChain chain;
  // Brings numeric lists of different element types to one vector of doubles, with the original
  // kind kept in the 'Type' attribute. The count is set before the writing, so it is known even
  // when a write fails.
  const auto asDoubles = [&](const auto& source, const std::string& unit, double factor,
                             const std::string& type) {
    std::vector<double> numbers;
    // The cast also covers booleans, which become 0 and 1.
    for (const auto value : source) numbers.push_back(static_cast<double>(value) / factor);
    count = Count(numbers.size());
    chain.Do(file.WriteVector(path, numbers)) &&
        chain.Do(file.WriteStringAttribute(path, "Unit", unit)) &&
        chain.Do(file.WriteStringAttribute(path, "Type", type));
  };
  switch (values.typeCode) {
    case ParameterTypeCode::DoubleVector: {
      // Stored in the unit the values were written in, so the numbers read as given.
      const std::string unit = values.GetUnitText();
      std::vector<double> given;
      // Converts back from the number the settings hold: a value written as 300 in its unit is
      // stored as 300.
      for (const double value : values.doubleVector) given.push_back(ValueInGivenUnit(value, unit));
      asDoubles(given, unit, 1.0, "double");
      break;
    }
    // Whole numbers have no unit, and booleans share their type name 'int' as they are stored as 0
    // and 1.
    case ParameterTypeCode::IntVector:
      asDoubles(values.intVector, "", 1.0, "int");
      break;
    case ParameterTypeCode::BoolVector:
      asDoubles(values.boolVector, "", 1.0, "int");
      break;
    // These kinds all keep their values as text, so they are stored as strings and get no 'Unit'
    // attribute.
    case ParameterTypeCode::TextVector:
    case ParameterTypeCode::OptionVector:
    case ParameterTypeCode::FileVector:
    case ParameterTypeCode::SweepValues:
      count = Count(values.textVector.size());
      chain.Do(file.WriteStringVector(path, values.textVector)) &&
          chain.Do(file.WriteStringAttribute(path, "Type", "string"));
      break;
    // A node that holds a single value or another kind can't be swept; the error stops the
    // caller's chain, and count keeps its earlier value.
    default:
      chain.Do(MessageListWithError("internal: sweep values '" + values.fullName +
                                    "' hold no list of values"));
  }
  return chain.messages;
}

MessageList WriteSweepGroup(HDF5FileClass& file, ParameterClass& sweep, const std::string& group,
                            const std::string& letter) {
  WriteChain chain;
  ParameterClass* members = sweep.FindNode(group);
  // A group that is not in the settings counts as one without members: the loop is skipped and
  // both counts are written as 0.
  const size_t memberCount = members != nullptr ? members->elements.size() : 0;
  // Each member overwrites the count, so the one written below is that of the last member. The
  // members of a group must therefore have equally many values, which is not checked here.
  int32_t count = 0;
  for (size_t k = 0; k < memberCount; ++k) {
    ParameterClass& member = members->elements[k];
    // Uses the index recorded for the element, so members 1 and 3 keep the paths 'GroupA(1)' and
    // 'GroupA(3)'. Without a recorded index the position counts from 1: k = 2 gives 3.
    const int32_t index = k < members->elementIndices.size() ? members->elementIndices[k]
                                                             : static_cast<int32_t>(k + 1);
    const std::string path = "/Sweep/" + group + "(" + std::to_string(index) + ")/Values";
    ParameterClass* values = member.FindNode("Values");
    if (values == nullptr) {
      chain.Do(MessageListWithError("internal: sweep parameter '" + path + "' has no values"));
      return chain.messages;
    }
    if (!(chain.Do(WriteSweepValues(file, path, *values, count)) &&
          chain.Do(file.WriteStringAttribute(path, "Parameter", TextOf(member, "Parameter")))))
      return chain.messages;
  }
  // For group 'GroupA' and letter 'A' this writes 'NSweepA', the number of values, and 'NGroupA',
  // the number of parameters swept together.
  chain.Do(file.WriteIntAttribute("/Sweep", "NSweep" + letter, count)) &&
      chain.Do(file.WriteIntAttribute("/Sweep", "N" + group, Count(memberCount)));
  return chain.messages;
}

MessageList WriteGoal(HDF5FileClass& file, ParameterClass& goal, const std::string& path,
                      const std::string& firstSweepParameter) {
  WriteChain chain;
  const std::string type = TextOf(goal, "Type");
  if (!(chain.Do(file.CreateGroups(path)) &&
        chain.Do(file.WriteStringAttribute(path, "Type", type))))
    return chain.messages;
  // Every type other than 'curve' refers to one result by name and is finished here; a curve needs
  // a name for each axis.
  if (type != "curve") {
    chain.Do(file.WriteStringAttribute(path, "ResultName", TextOf(goal, "ResultName")));
    return chain.messages;
  }
  std::string xName = TextOf(goal, "XResultName");
  // The word 'sweep' stands for the swept quantity, so the file gets the parameter's real name
  // instead. Without a sweep parameter the name becomes empty.
  if (xName == "sweep") xName = firstSweepParameter;
  // A goal without the switch counts as having no range.
  const ParameterClass* enable = goal.FindNode("CurveRange.Enable");
  const bool hasRange = enable != nullptr && enable->boolValue;
  if (!(chain.Do(file.WriteStringAttribute(path, "YResultName", TextOf(goal, "YResultName"))) &&
        chain.Do(file.WriteStringAttribute(path, "XResultName", xName)) &&
        chain.Do(file.WriteIntAttribute(path, "hasRange", hasRange ? 1 : 0))))
    return chain.messages;
  if (hasRange) {
    const ParameterClass* xMin = goal.FindNode("CurveRange.Xmin");
    const ParameterClass* xMax = goal.FindNode("CurveRange.Xmax");
    // A limit missing from the settings is written as 0.0.
    chain.Do(file.WriteDoubleAttribute(path, "Xmin", xMin ? xMin->doubleValue : 0.0)) &&
        chain.Do(file.WriteDoubleAttribute(path, "Xmax", xMax ? xMax->doubleValue : 0.0));
  }
  return chain.messages;
}

}  // namespace

// Has no handler for exceptions, unlike the description writers below; an exception from the write
// reaches the caller.
MessageList WriteSettingsLines(HDF5FileClass& file, const std::vector<std::string>& lines) {
  return file.WriteStringVector("/settings", lines);
}

MessageList WriteRunAttributes(HDF5FileClass& file, bool isSweep, bool isOptim) {
  WriteChain chain;
  chain.Do(file.WriteIntAttribute("/", "isSweep", isSweep ? 1 : 0)) &&
      chain.Do(file.WriteIntAttribute("/", "isOptim", isOptim ? 1 : 0)) &&
      chain.Do(file.WriteStringAttribute("/", "hvVersion", std::string(coreVersionText)));
  return chain.messages;
}

// Turns an exception into an error message. The messages gathered before it are lost, as the chain
// lives inside the try block.
MessageList WriteSweepDescription(HDF5FileClass& file, ParameterClass& sweep) {
  try {
    WriteChain chain;
    const ParameterClass* groups = sweep.FindNode("NGroups");
    // Without the node the sweep has one group. GroupB is written only when the number is exactly
    // 2.
    const int32_t nGroups = groups != nullptr ? groups->intValue : 1;
    const bool written = chain.Do(file.CreateGroups("/Sweep")) &&
                         chain.Do(WriteSweepGroup(file, sweep, "GroupA", "A")) &&
                         (nGroups != 2 || chain.Do(WriteSweepGroup(file, sweep, "GroupB", "B")));
    if (written) chain.Do(file.WriteIntAttribute("/Sweep", "NGroups", nGroups));
    return chain.messages;
  } catch (...) {
    return CaughtFailure("the sweep description");
  }
}

// Looks only at the first member of GroupA, the one that replaces 'sweep' as a goal's x axis;
// empty when there is no such member.
std::string FirstSweepParameter(ParameterClass& sweep) {
  ParameterClass* members = sweep.FindNode("GroupA");
  if (members == nullptr || members->elements.empty()) return std::string();
  return TextOf(members->elements[0], "Parameter");
}

MessageList WriteOptimDescription(HDF5FileClass& file, ParameterClass& optim,
                                  const std::string& firstSweepParameter, bool isSweep) {
  try {
    WriteChain chain;
    ParameterClass* variables = optim.FindNode("Variable");
    ParameterClass* goals = optim.FindNode("Goal");
    // A missing list counts as an empty one, so the counts are written as 0 and the loops below
    // never touch the null pointer.
    const size_t variableCount = variables != nullptr ? variables->elements.size() : 0;
    const size_t goalCount = goals != nullptr ? goals->elements.size() : 0;
    if (!(chain.Do(file.CreateGroups("/Optim")) &&
          chain.Do(file.WriteIntAttribute("/Optim", "NVariable", Count(variableCount))) &&
          chain.Do(file.WriteIntAttribute("/Optim", "NGoals", Count(goalCount)))))
      return chain.messages;
    for (size_t k = 0; k < variableCount; ++k) {
      // Variables and goals are numbered by position from 1, not by a recorded index as the sweep
      // parameters are.
      const std::string path = "/Optim/Variable(" + std::to_string(k + 1) + ")";
      ParameterClass& variable = variables->elements[k];
      if (!(chain.Do(file.CreateGroups(path)) &&
            chain.Do(file.WriteStringAttribute(path, "Parameter", TextOf(variable, "Parameter")))))
        return chain.messages;
    }
    for (size_t k = 0; k < goalCount; ++k) {
      ParameterClass& goal = goals->elements[k];
      const std::string path = "/Optim/Goal(" + std::to_string(k + 1) + ")";
      if (!chain.Do(WriteGoal(file, goal, path, firstSweepParameter))) return chain.messages;
      const std::string type = TextOf(goal, "Type");
      // A 'min' or 'max' goal is refused with a sweep. The test comes after the goal was written,
      // so this goal and those before it are already in the file when the error is returned.
      if (isSweep && (type == "min" || type == "max")) {
        chain.Do(
            MessageListWithError("a 'min' or 'max' goal type can not be combined with a sweep"));
        return chain.messages;
      }
    }
    return chain.messages;
  } catch (...) {
    return CaughtFailure("the optimisation description");
  }
}

// Runs the steps and turns an exception from any of them into one error message; what was written
// before it stays written.
MessageList WriteResultsStage(HDF5FileClass& file, const std::filesystem::path& resultsPath,
                              const ResultSet& current, const SweepPointGrid& sweepPoints,
                              const ResultsStage& stage) {
  try {
    return WriteResultsStageSteps(file, resultsPath, current, sweepPoints, stage);
  } catch (...) {
    return CaughtFailure("the results");
  }
}
