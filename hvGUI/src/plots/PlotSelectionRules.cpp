/*
 * Decides which groups, sweep points, datasets and plot types a results file offers, and turns the
 * picked rows into the paths, units and extents of a PlotDataSelection. The group comes first and
 * fixes a kind number that most later choices branch on; sweep points follow, then the data for X,
 * Y and Z. Each pick is a list, preselect and apply sequence over that shared selection, and the
 * row texts saved by the apply step let the next preselect step recognise the same list. X has to
 * be applied before Y is listed for curve data, because the Y rows are filtered by the length of
 * the X dataset.
 */
#include "plots/PlotSelectionRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "foundation/HDF5FileClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsOneOf(const std::string& text, std::initializer_list<const char*> texts) {
  return std::any_of(texts.begin(), texts.end(), [&](const char* t) { return text == t; });
}

// Takes 1-based sweep indices; the table is stored with B as the row and A as the column. An index
// of 0 wraps to a huge size_t and so fails the size check instead of reading out of range.
bool PointHasResults(const ResultsReaderClass& reader, int ia, int ib) {
  const size_t row = static_cast<size_t>(ib - 1), column = static_cast<size_t>(ia - 1);
  return row < reader.hasResults.size() && column < reader.hasResults[row].size() && reader.hasResults[row][column];
}

// Indices are 1-based with A before B, for example "/Spatial/Sweep(3,2)". ApplySweepRows parses
// the two numbers back out of this text, so both must change together.
std::string SweepPointPath(const std::string& group, int ia, int ib) {
  return "/" + group + "/Sweep(" + std::to_string(ia) + "," + std::to_string(ib) + ")";
}

// The value of a swept parameter at index as the sweep dialog shows it; nothing beyond its
// values or for an unknown type.
std::string ParameterValueText(const std::vector<SweepGroupRecord>& records, int index) {
  // Only the first record is shown, even when several parameters are swept together in the group.
  // The index is 0-based, unlike the indices in the sweep point paths.
  if (records.empty() || index < 0) return "";
  const SweepGroupRecord& record = records.front();
  const size_t i = static_cast<size_t>(index);
  if (record.type == "int") return i < record.intValues.size() ? std::to_string(record.intValues[i]) : "";
  if (record.type == "string") return i < record.stringValues.size() ? record.stringValues[i] : "";
  if (record.type == "double")
    return i < record.values.size() ? FormatNumberDigits(record.values[i], 3) + " " + record.unit : "";
  return "";
}

bool AnyMissing(const std::vector<std::string>& paths, ResultsReaderClass& reader) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return !reader.HasDataset(p); });
}

// The names decide how many entries there are; the other lists may be shorter, and a path that is
// not given is built from group and name. On an error the caller's entries stay as they were.
MessageList ListGroup(ResultsReaderClass& reader, const std::string& group, std::vector<DataEntry>& entries) {
  std::vector<std::string> names, paths, units, descriptions, groups;
  MessageList messages = reader.ListGroupDatasets(group, names, paths, units, descriptions, groups);
  if (messages.hasError) return messages;
  entries.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    DataEntry entry;
    entry.name = names[i];
    entry.path = i < paths.size() ? paths[i] : group + "/" + names[i];
    if (i < units.size()) entry.unit = units[i];
    if (i < descriptions.size()) entry.description = descriptions[i];
    if (i < groups.size()) entry.group = groups[i];
    entries.push_back(entry);
  }
  return messages;
}

// Re-reads path, unit, description and group of each entry under the base path.
MessageList ReadEntriesUnder(ResultsReaderClass& reader, const std::string& base, std::vector<DataEntry>& entries) {
  MessageList messages;
  for (DataEntry& entry : entries) {
    // The path is rewritten first because the three reads below look the dataset up by it. The
    // first error ends the loop, leaving the later entries with their old values.
    entry.path = base + "/" + entry.name;
    messages.Merge(reader.GetDatasetUnit(entry.path, entry.unit));
    messages.Merge(reader.GetDatasetDescription(entry.path, entry.description));
    messages.Merge(reader.GetDatasetGroup(entry.path, entry.group));
    if (messages.hasError) return messages;
  }
  return messages;
}

// The list ends at count or at the number of records, whichever is smaller. Paths number the
// parameters from 1, so records[0] of letter A becomes "/Sweep/GroupA(1)/Values", the same path
// ResetDataSelection fills in by itself.
std::vector<DataEntry> SweepParameterEntries(const std::vector<SweepGroupRecord>& records, int count,
                                             const std::string& letter) {
  std::vector<DataEntry> entries;
  for (int i = 1; i <= count && static_cast<size_t>(i) <= records.size(); ++i) {
    const SweepGroupRecord& record = records[static_cast<size_t>(i - 1)];
    DataEntry entry;
    entry.name = record.parameter;
    entry.unit = record.unit;
    entry.path = "/Sweep/Group" + letter + "(" + std::to_string(i) + ")/Values";
    entry.valueType = record.type;
    entries.push_back(entry);
  }
  return entries;
}

// The datasets the chosen sweep points share, in the order of the first point.
MessageList CommonSweepPointEntries(ResultsReaderClass& reader, const std::vector<std::string>& points,
                                    std::vector<DataEntry>& entries) {
  // Starts from the datasets of the first point and strikes out every name that a later point
  // lacks: {Jsc, Voc, FF} followed by {Voc, FF} leaves {Voc, FF}. Only names are compared, not
  // units or lengths. Without points the result is empty.
  entries.clear();
  MessageList messages;
  for (size_t p = 0; p < points.size(); ++p) {
    std::vector<DataEntry> here;
    messages.Merge(ListGroup(reader, points[p], here));
    if (messages.hasError) return messages;
    if (p == 0) {
      entries = here;
      continue;
    }
    std::erase_if(entries, [&](const DataEntry& e) {
      return std::none_of(here.begin(), here.end(), [&](const DataEntry& h) { return h.name == e.name; });
    });
  }
  // The remaining entries get the path and attributes of the first point, which then stands for
  // all the chosen ones; ApplyDataRows builds the paths of the other points from the name.
  if (!points.empty()) messages.Merge(ReadEntriesUnder(reader, points.front(), entries));
  return messages;
}

// Puts an unselectable title row wherever the group differs from the entry before; leading entries
// without a group get none. The input is not sorted, so a group that occurs in two separate runs
// gets two titles. The titles count as rows, so row numbers taken from the list apply only to the
// list with titles.
std::vector<DataEntry> WithGroupHeaders(const std::vector<DataEntry>& entries) {
  std::vector<DataEntry> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool header = i == 0 ? !entries[i].group.empty() : entries[i].group != entries[i - 1].group;
    if (header) {
      DataEntry h;
      h.name = "===== " + entries[i].group + " =====";
      h.selectable = false;
      out.push_back(h);
    }
    out.push_back(entries[i]);
  }
  return out;
}

std::string ParentPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A whole decimal number, blanks around it allowed.
bool ParsePosition(const std::string& text, double& value) {
  // Anything but blanks after the number is refused, so "1.5 " passes and "1.5cm" does not.
  size_t end = 0;
  if (!ReadLeadingDouble(text, value, end)) return false;
  return text.find_first_not_of(" \t", end) == std::string::npos;
}

// Bundles references to the fields of one plot axis, so that SetMeshAxis can fill X or Y of the
// selection with the same code. It is passed by value, yet the writes reach the selection itself.
struct AxisFromMesh {
  std::vector<std::string>& paths;
  std::string& facePath;
  std::vector<std::string>& names;
  std::string& unit;
};

void SetMeshAxis(AxisFromMesh axis, const std::string& meshGroup, const std::string& letter) {
  axis.paths = {meshGroup + letter};
  axis.facePath = meshGroup + letter + "Face";
  axis.names = {letter};
  axis.unit = "cm";
}

// Completes a field selection after its dataset has been picked: it replaces both plot axes by
// mesh axes, sets the path of the field and, for Spatial, works out where the cross section cuts
// the grid. An error can leave the selection partly changed; hasExtents is then not set here, and
// ApplyDataRows returns before it sets applied.
MessageList ApplyFieldSteps(const std::string& name, const std::string& planeText, const std::string& positionText,
                            PlotDataSelection& s, ResultsReaderClass& reader) {
  MessageList messages;
  s.xIsText = false;
  s.yIsText.clear();
  std::string meshGroup = "/" + s.group + "/", dataGroup = meshGroup;
  if (reader.isSweep || reader.isSnapshot) {
    if (s.sweepPoints.empty()) {
      messages.AddError("no sweep point selected");
      return messages;
    }
    dataGroup = s.sweepPoints.front() + "/";
    // A sweep point carries its own mesh, so both groups move to it. Snapshots share one mesh: the
    // field is read from the snapshot's group while axes and widths still come from "/Spatial/" or
    // "/Maps/".
    if (!reader.isSnapshot) meshGroup = dataGroup;
  }
  HDF5FileClass file;
  messages.Merge(file.OpenReadOnly(reader.fileName, resultsFileLimitMiB));
  if (messages.hasError) return messages;
  double w[3] = {0, 0, 0};
  const char* wNames[3] = {"Wx", "Wy", "Wz"};
  for (int i = 0; i < 3; ++i) {
    messages.Merge(file.ReadDoubleAttribute(meshGroup, wNames[i], w[i]));
    if (messages.hasError) return messages;
  }
  // Maps 'X', 'Y' and 'Z' to 0, 1 and 2, the order in which the widths were read above; other
  // letters would index outside the array.
  const auto width = [&w](char letter) { return w[letter - 'X']; };
  s.zPath = dataGroup + name;
  // The plane's first axis along X of the plot, its second along Y, from 0 to the device size.
  const auto placeAxes = [&](char first, char second) {
    SetMeshAxis({s.xPaths, s.xFacePath, s.xNames, s.xUnit}, meshGroup, std::string(1, first));
    SetMeshAxis({s.yPaths, s.yFacePath, s.yNames, s.yUnit}, meshGroup, std::string(1, second));
    s.xExtent[0] = 0, s.xExtent[1] = width(first);
    s.yExtent[0] = 0, s.yExtent[1] = width(second);
  };
  if (s.group == "Maps") {
    placeAxes('X', 'Y');
    s.plane = "XY";
    // A map whose name begins with "rear" lies at the far end of Z, and every other map at Z = 0.
    s.sectionPosition = name.starts_with("rear") ? width('Z') : 0;
  } else if (s.group == "Spatial") {
    // Plane and position texts are used only for a 3-D device. With fewer dimensions the section
    // is always XZ at position 0, whatever the texts say.
    double position = 0;
    std::string plane = "XZ";
    if (s.dimensions == 3) {
      if (!IsOneOf(planeText, {"XZ", "XY", "YZ"})) {
        messages.AddError("no cross section plane selected");
        return messages;
      }
      if (!ParsePosition(positionText, position)) {
        messages.AddError("invalid position of cross section '" + positionText + "'");
        return messages;
      }
      plane = planeText;
    }
    s.plane = plane;
    s.sectionPosition = position;
    // Subtracting the two letters of the plane from the sum of all three leaves the letter of the
    // normal: for "XZ" this is 'Y'. It needs two different letters out of X, Y and Z, which the
    // check above ensures.
    const char normal = static_cast<char>('X' + 'Y' + 'Z' - plane[0] - plane[1]);
    // A 1-D device varies along Z only: both plot axes run along Z over a single cell.
    placeAxes(s.dimensions == 1 ? 'Z' : plane[0], plane[1]);
    const double depth = width(normal);
    std::vector<double> grid = {-0.5, 0.5};
    if (s.dimensions != 1) messages.Merge(file.ReadVector(meshGroup + normal, grid));
    file.Close();
    if (messages.hasError) return messages;
    if (grid.empty()) {
      messages.AddError("the cross-section grid of '" + meshGroup + "' is empty");
      return messages;
    }
    // Both ends are allowed, so a cut exactly at 0 or at the full depth is valid. SliceIndex would
    // clamp a position outside the grid without any message, hence the explicit error here.
    if (position < 0 || position > depth) {
      messages.AddError("position of cross section is outside of domain (0.." + FormatNumber(depth) + " cm)");
      return messages;
    }
    s.sectionIndex = SliceIndex(grid, position);
  }
  s.hasExtents = true;
  return messages;
}

}  // namespace

// Lists the groups in the fixed order of the flags and picks one to start with. A sweep file
// starts on Sweep and a snapshot file on Curves, whatever was chosen before; any other file keeps
// the previous group if it is still offered, ignoring case.
GroupOffer ResultsGroupOffer(const ResultsReaderClass& reader, const std::string& previousGroup) {
  GroupOffer offer;
  const std::pair<bool, const char*> flags[] = {{reader.hasLosses, "Losses"}, {reader.isCurves, "Curves"},
                                                {reader.isMaps, "Maps"},      {reader.isSpatial, "Spatial"},
                                                {reader.isSweep, "Sweep"},    {reader.isOptim, "Optim"}};
  int curves = 0, sweep = 0;
  for (const auto& [set, name] : flags) {
    if (!set) continue;
    // The size before the push is the position this group is about to take: with Losses, Curves
    // and Sweep present, sweep becomes 2.
    if (std::string(name) == "Curves") curves = static_cast<int>(offer.groups.size());
    if (std::string(name) == "Sweep") sweep = static_cast<int>(offer.groups.size());
    offer.groups.push_back(name);
  }
  if (offer.groups.empty()) {
    offer.groups = {"(Nothing to Plot)"};
    offer.nothingToPlot = true;
    return offer;
  }
  if (reader.isSweep) {
    offer.selected = sweep;
  } else if (reader.isSnapshot) {
    offer.selected = curves;
  } else {
    for (size_t i = 0; i < offer.groups.size(); ++i)
      if (EqualIgnoringCase(offer.groups[i], previousGroup)) {
        offer.selected = static_cast<int>(i);
        break;
      }
  }
  return offer;
}

// The kind number steers the rest of the selection: 0 for curves, 1 for a sweep over two groups
// that can fill a contour, 2 for any other sweep, 3 for fields and 5 for losses. A second sweep
// group with a single point counts as kind 2, since it spans no second axis. An unknown group
// keeps the previous kind.
int GroupKindOf(const std::string& group, const ResultsReaderClass& reader, int previousKind) {
  if (IsOneOf(group, {"Curves", "Optim"})) return 0;
  if (group == "Sweep") return reader.nGroups == 2 && reader.nPointsB > 1 ? 1 : 2;
  if (IsOneOf(group, {"Maps", "Spatial"})) return 3;
  if (group == "Losses") return 5;
  return previousKind;
}

bool SweepPointsOffered(const std::string& group, const ResultsReaderClass& reader) {
  if (!reader.isSweep && !reader.isSnapshot) return false;
  if (IsOneOf(group, {"Sweep", "Optim"})) return false;
  return !(group == "Curves" && reader.isSnapshot);
}

std::vector<std::string> SweepChoiceEntries(const std::string& group) {
  if (IsOneOf(group, {"Maps", "Spatial", "Losses"})) return {"Custom..."};
  return {"All", "Custom..."};
}

// Tells whether the sweep points picked earlier still serve, so that they need not be chosen
// again. A custom choice is dropped for Losses and Maps, for Spatial with more than one point, and
// when a chosen point is no longer in the results. "All" is refused for the same groups for which
// SweepChoiceEntries does not offer it.
bool KeepSweepChoice(const std::string& entry, bool groupChanged, bool choiceEnabled,
                     const PlotDataSelection& selection, ResultsReaderClass& reader) {
  if (groupChanged || selection.sweepPoints.empty() || !choiceEnabled) return false;
  const std::string& group = selection.group;
  if (entry == "Custom...")
    return !IsOneOf(group, {"Losses", "Maps"}) && !(group == "Spatial" && selection.sweepPoints.size() > 1) &&
           !AnyMissing(selection.sweepPoints, reader);
  if (entry == "All") return !IsOneOf(group, {"Maps", "Spatial", "Losses"});
  return true;
}

// B is the outer loop, so A runs fastest: (1,1), (2,1), ..., (1,2). ListSweepRows uses the same
// order and skips the same points without results.
std::vector<std::string> AllSweepPoints(const std::string& group, const ResultsReaderClass& reader) {
  std::vector<std::string> points;
  if (reader.isSweep) {
    for (int ib = 1; ib <= reader.nPointsB; ++ib)
      for (int ia = 1; ia <= reader.nPointsA; ++ia)
        if (PointHasResults(reader, ia, ib)) points.push_back(SweepPointPath(group, ia, ib));
  } else if (reader.isSnapshot) {
    for (const std::string& name : reader.snapshotNames) points.push_back("/" + group + "/" + name);
  }
  return points;
}

// Besides returning the key, this refreshes selection.isDetailed. Spatial data of a sweep or
// snapshot file is judged by its first chosen point, and without a point the key is empty, for
// which CommonPlotsFor finds no plots.
std::string CommonPlotKey(const std::string& group, PlotDataSelection& selection, ResultsReaderClass& reader) {
  std::string key = group;
  selection.isDetailed = false;
  if (group == "Spatial") {
    if (reader.isSweep || reader.isSnapshot) {
      if (selection.sweepPoints.empty()) return "";
      selection.isDetailed = reader.IsSpatialDetailed(selection.sweepPoints.front());
    } else {
      selection.isDetailed = reader.IsSpatialDetailed("/Spatial");
    }
  }
  // The suffix has to match the key in the table of CommonPlotsFor exactly.
  if (selection.isDetailed) key += " - detailed";
  return key;
}

std::vector<std::string> CommonPlotsFor(const std::string& key) {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"Optim", {"Overview"}},
      {"Spatial - detailed", {"band diagram"}},
      {"Losses", {"PLA", "PLA w/o optics", "CLA", "CLA avoidable"}}};
  const auto found = table.find(key);
  return found == table.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> PlotTypesFor(const PlotDataSelection& s) {
  if (s.group == "Sweep") {
    if (s.groupKind == 1) return {"Line", "Scatter", "Contour"};
    return {"Line", "Scatter"};
  }
  if (s.groupKind == 0) return {"Line", "Scatter"};
  if (s.groupKind == 3) {
    // Here the data varies along a single plot axis, so lines replace the contour. The test relies
    // on s.dimensions, which ListDataRows sets when it lists the Z data.
    if ((s.group == "Spatial" && s.dimensions == 1) || (s.group == "Maps" && s.dimensions == 2))
      return {"Line", "Scatter"};
    if (s.isVector) return {"Contour", "Quiver"};
    return {"Contour"};
  }
  return {};
}

bool AddAllowed(const PlotDataSelection& s, bool plotReady, const std::string& plotType, const PlotPageView& page) {
  if (!plotReady || page.pageCounter <= 0 || s.groupKind == 1 || !page.hasCaption) return false;
  if (page.plotKind != 1 && page.plotKind != 2) return false;
  if (plotType != "Line" && plotType != "Scatter") return false;
  // For fields the Y axis of the selection is a mesh axis in cm, and the plotted quantity has its
  // unit in zUnit; that is the one to compare with the page's Y unit.
  const std::string& yUnit = s.groupKind == 3 ? s.zUnit : s.yUnit;
  return s.xUnit == page.xUnit && yUnit == page.yUnit;
}

// Walks the buttons in the order X, Y, Z, clears each choice that no longer holds and marks with
// "!" the one to be made next. Y becomes available only through a valid X, so losing X also clears
// Y. The enabled flags of b are read as the state before the call and overwritten at the end, so
// they must not be changed earlier. A null reader skips the checks against the file.
void ResetDataSelection(PlotDataSelection& s, DataButtons& b, ResultsReaderClass* reader, bool force) {
  b.xLabel = "X", b.yLabel = "Y", b.zLabel = "Z";
  const int k = s.groupKind;
  const bool sweep = reader != nullptr && reader->isSweep;
  bool xAvailable = k != 3 && k != 5;
  // Field data of a sweep belongs to one point, so Z has to wait until a point is chosen.
  bool zAvailable = k == 1 || (k == 3 && !(sweep && s.sweepPoints.empty()));
  // A common plot brings its own data: with X and Z unavailable, and Y depending on X, no button
  // is left to use.
  if (!s.commonPlot.empty() && s.commonPlot != "none") xAvailable = zAvailable = false;
  bool yAvailable = false;
  const auto missing = [&](const std::vector<std::string>& paths) { return reader != nullptr && AnyMissing(paths, *reader); };
  const auto blockPlot = [&] { b.newEnabled = b.addEnabled = false; };

  if (b.xEnabled || xAvailable) {
    // A button that was off before counts as invalid too, so a newly available axis starts without
    // an old choice.
    const bool invalid = !b.xEnabled || !xAvailable || missing(s.xPaths);
    if (invalid || force) {
      s.xPaths.clear(), s.xUnit.clear(), s.xItemText.clear();
      // For kind 1 the Z data is chosen last, so Z is closed again as soon as X or Y has to be
      // picked.
      if (k == 1) zAvailable = false;
      blockPlot();
      if (xAvailable) b.xLabel = "X!";
    } else {
      yAvailable = xAvailable;
    }
  }
  if (b.yEnabled || yAvailable) {
    const bool invalid = !b.yEnabled || !yAvailable || missing(s.yPaths);
    if (invalid || force) {
      s.yPaths.clear(), s.yUnit.clear(), s.yRowTexts.clear(), s.yListSelections.clear();
      if (k == 1) zAvailable = false;
      blockPlot();
      if (yAvailable) b.yLabel = "Y!";
    }
  }
  if (b.zEnabled || zAvailable) {
    const bool zMissing = s.zPath.empty() || missing({s.zPath});
    if (zMissing || !zAvailable || force) {
      s.zPath.clear(), s.zUnit.clear(), s.zItemText.clear();
      s.plane = "XZ";
      s.sectionPosition = 0;
      blockPlot();
      if (zAvailable) b.zLabel = "Z!";
    }
  }
  b.xEnabled = xAvailable, b.yEnabled = yAvailable, b.zEnabled = zAvailable;

  // With a single swept parameter in group A there is nothing to choose for X: it is filled in,
  // its button is switched off and Y is next. As the button is then off, a later call clears X and
  // fills it in again.
  if (xAvailable && s.group == "Sweep" && reader != nullptr && reader->nGroupA == 1 && !reader->sweepGroupA.empty()) {
    const SweepGroupRecord& a = reader->sweepGroupA.front();
    s.xNames = {a.parameter};
    s.xUnit = a.unit;
    s.xPaths = {"/Sweep/GroupA(1)/Values"};
    s.xIsText = a.type == "string";
    b.xEnabled = false, b.xLabel = "X";
    b.yEnabled = true, b.yLabel = "Y!";
  } else if (!yAvailable) {
    return;
  }
  // The same for Y when group B has one parameter. With one parameter in each group, X and Y are
  // both preset and only "Z!" is left to pick. This point is reached only when X is valid or was
  // preset just above.
  if (k == 1 && reader != nullptr && reader->nGroupB == 1 && !reader->sweepGroupB.empty()) {
    const SweepGroupRecord& bGroup = reader->sweepGroupB.front();
    s.yNames = {bGroup.parameter};
    s.yUnit = bGroup.unit;
    s.yPaths = {"/Sweep/GroupB(1)/Values"};
    s.yIsText = {bGroup.type == "string"};
    b.yEnabled = false, b.yLabel = "Y";
    b.zEnabled = true, b.zLabel = "Z!";
  }
}

// Texts and paths are filled in step, so a row number serves both lists. A row of a two-group
// sweep reads like "(2,1): " followed by the second A value and the first B value.
SweepRows ListSweepRows(const PlotDataSelection& selection, const ResultsReaderClass& reader) {
  SweepRows rows;
  if (reader.isSweep) {
    for (int ib = 1; ib <= reader.nPointsB; ++ib)
      for (int ia = 1; ia <= reader.nPointsA; ++ia) {
        if (!PointHasResults(reader, ia, ib)) continue;
        std::string text = "(" + std::to_string(ia) + "," + std::to_string(ib) + "): " +
                           ParameterValueText(reader.sweepGroupA, ia - 1);
        if (reader.nGroups == 2) text += ", " + ParameterValueText(reader.sweepGroupB, ib - 1);
        rows.texts.push_back(text);
        rows.paths.push_back(SweepPointPath(selection.group, ia, ib));
      }
  } else if (reader.isSnapshot) {
    rows.snapshotMode = true;
    for (const std::string& name : reader.snapshotNames) {
      rows.texts.push_back(name);
      rows.paths.push_back("/" + selection.group + "/" + name);
    }
  }
  return rows;
}

bool SweepRowsMultiple(const PlotDataSelection& selection) {
  return selection.groupKind == 0 || selection.groupKind == 2;
}

std::vector<int> PreselectedSweepRows(const SweepRows& rows, const PlotDataSelection& selection) {
  // Saved row numbers mean something only for the very same list; if one text has changed, nothing
  // is preselected rather than a wrong point.
  if (selection.sweepPointLabels != rows.texts) return {};
  std::vector<int> chosen;
  for (int i : selection.sweepListSelections)
    if (i >= 0 && static_cast<size_t>(i) < rows.texts.size()) chosen.push_back(i);
  return chosen;
}

// Stores the chosen points and remembers the row texts for PreselectedSweepRows. Row numbers out
// of range are dropped, and only the accepted ones are saved, so the saved rows and the paths stay
// in step.
void ApplySweepRows(const SweepRows& rows, const std::vector<int>& chosen, PlotDataSelection& s) {
  s.sweepPoints.clear();
  s.sweepPointIndices.clear();
  s.applied = true;
  std::vector<int> taken;
  for (int e : chosen) {
    if (e < 0 || static_cast<size_t>(e) >= rows.paths.size()) continue;
    taken.push_back(e);
    s.sweepPoints.push_back(rows.paths[static_cast<size_t>(e)]);
    if (rows.snapshotMode) s.sweepPointIndices.push_back(e);
  }
  if (rows.snapshotMode) {
    s.sweepIndexA = s.sweepIndexB = 0;
  } else if (taken.size() == 1) {
    const std::string& path = s.sweepPoints.front();
    // A single point also yields its 0-based indices, read back from the path:
    // "/Spatial/Sweep(3,2)" gives A = 2 and B = 1. With several points, or if the text does not
    // parse, the earlier indices stay.
    const size_t open = path.rfind('('), comma = path.rfind(','), close = path.rfind(')');
    int ia = 0, ib = 0;
    if (open != std::string::npos && comma > open && close > comma &&
        std::from_chars(path.data() + open + 1, path.data() + comma, ia).ec == std::errc() &&
        std::from_chars(path.data() + comma + 1, path.data() + close, ib).ec == std::errc()) {
      s.sweepIndexA = ia - 1;
      s.sweepIndexB = ib - 1;
    }
  }
  s.sweepPointLabels = rows.texts;
  s.sweepListSelections = taken;
}

std::string CurveSheetText(int n) {
  return "there are " + std::to_string(n) +
         " sweep points in this resultsfile\n\nselect the number of sweep points for which a Curve Sheet is "
         "written in the Excel file,\nfewer sheets save on file size and may prevent sporadic crashes:";
}

// Builds the rows offered for one axis: first the datasets of the group, then additions or filters
// depending on axis and kind, and the group titles last. It clears applied, so the selection
// counts as unfinished until ApplyDataRows succeeds. Listing Z for Maps or Spatial also stores the
// dimensions.
MessageList ListDataRows(char axis, PlotDataSelection& s, ResultsReaderClass& reader, DataRows& rows) {
  MessageList messages;
  s.applied = false;
  rows = DataRows{};
  std::vector<DataEntry> entries;
  const std::string& group = s.group;
  if (group == "Optim") {
    const size_t n = reader.fitCurveNames.size();
    // The lists that go with the curve names may be shorter; an entry beyond their end gets an
    // empty text.
    const auto at = [n](const std::vector<std::string>& list, size_t i) { return i < list.size() && i < n ? list[i] : ""; };
    for (size_t i = 0; i < n; ++i)
      entries.push_back({reader.fitCurveNames[i], at(reader.fitCurveUnits, i), at(reader.fitCurvePaths, i), "",
                         at(reader.fitCurveDescriptions, i), at(reader.fitCurveGroups, i), true});
  } else if (reader.isSweep && group != "Sweep") {
    messages.Merge(CommonSweepPointEntries(reader, s.sweepPoints, entries));
  } else if (!reader.isSweep) {
    messages.Merge(ListGroup(reader, "/" + group, entries));
  }
  if (messages.hasError) return messages;

  if (axis == 'X') {
    if (group == "Sweep") {
      const std::vector<DataEntry> a = SweepParameterEntries(reader.sweepGroupA, reader.nGroupA, "A");
      entries.insert(entries.end(), a.begin(), a.end());
    }
  } else if (axis == 'Y') {
    if (s.groupKind == 1) {
      entries = SweepParameterEntries(reader.sweepGroupB, reader.nGroupB, "B");
    } else if (s.groupKind == 2) {
      messages.Merge(ListGroup(reader, "/Scalars", entries));
    } else {
      std::string base = "/" + group;
      if (group == "Optim")
        base = "/Curves/Optim";
      else if (reader.isSweep)
        base = s.sweepPoints.empty() ? "" : s.sweepPoints.front();
      // Y data must have as many values as X to be plotted against it, so entries of another
      // length are removed, as is the X dataset itself. Without an X the length is -1. For a sweep
      // the first point is the one measured.
      const int32_t xLength = s.xPaths.empty() ? -1 : reader.GetDatasetLength(s.xPaths.front());
      const std::string xName = s.xNames.empty() ? "" : s.xNames.front();
      std::erase_if(entries, [&](const DataEntry& e) {
        return e.name == xName || reader.GetDatasetLength(base + "/" + e.name) != xLength;
      });
      messages.Merge(ReadEntriesUnder(reader, base, entries));
    }
  } else if (s.groupKind == 1) {
    messages.Merge(ListGroup(reader, "/Scalars", entries));
  } else if (IsOneOf(group, {"Maps", "Spatial"})) {
    const bool fromPoint = reader.isSweep;
    // -1 stands for unknown dimensions while no sweep point is chosen; neither the vector rows nor
    // the cross section row is then offered.
    s.dimensions = fromPoint && s.sweepPoints.empty()
                       ? -1
                       : reader.GetDatasetDimensions(fromPoint ? s.sweepPoints.front() : "/" + group);
    // These are the mesh axes, stored beside the fields but not fields themselves.
    std::erase_if(entries, [](const DataEntry& e) { return IsOneOf(e.name, {"X", "Y", "Z", "XFace", "YFace", "ZFace"}); });
    if (group == "Spatial" && s.dimensions > 1) {
      // The two current densities are added as extra vector rows, placed in the group that holds
      // the first listed field; with no field left, the group or the first sweep point takes its
      // place. ApplyDataRows recognises them by these names.
      std::string holder = entries.empty() ? "" : ParentPath(entries.front().path);
      if (holder.empty()) {
        holder = "/" + group;
        if ((reader.isSweep || reader.isSnapshot) && !s.sweepPoints.empty()) holder = s.sweepPoints.front();
      }
      entries.push_back({"Jel", "mA/cm2", holder + "/Jel", "", "electron current density", "vector data", true});
      entries.push_back({"Jhol", "mA/cm2", holder + "/Jhol", "", "hole current density", "vector data", true});
    }
    rows.crossSectionRow = group == "Spatial" && s.dimensions == 3;
  }
  if (messages.hasError) return messages;
  // Titles go in last, so the filters above see only real datasets and the row numbers match what
  // is shown.
  rows.entries = WithGroupHeaders(entries);
  return messages;
}

bool DataRowsMultiple(char axis, const PlotDataSelection& selection, const ResultsReaderClass& reader) {
  // Only Y takes several datasets at once, and in the Sweep group only if a single parameter group
  // is swept.
  return axis == 'Y' && (selection.group != "Sweep" || reader.nGroups == 1);
}

// X and Z are found again by name, so they survive a changed list. Y is restored by row number and
// therefore only if all row texts, titles included, are the same as when it was applied.
std::vector<int> PreselectedDataRows(char axis, const DataRows& rows, const PlotDataSelection& s) {
  std::vector<int> chosen;
  const auto textIs = [&](const std::string& saved) {
    if (saved.empty()) return;
    for (size_t i = 0; i < rows.entries.size(); ++i)
      if (rows.entries[i].selectable && rows.entries[i].name == saved) {
        chosen.push_back(static_cast<int>(i));
        return;
      }
  };
  if (axis == 'X') textIs(s.xItemText);
  if (axis == 'Z') textIs(s.zItemText);
  if (axis == 'Y') {
    std::vector<std::string> texts;
    for (const DataEntry& e : rows.entries) texts.push_back(e.name);
    if (texts == s.yRowTexts)
      for (int i : s.yListSelections)
        if (i >= 0 && static_cast<size_t>(i) < texts.size()) chosen.push_back(i);
  }
  return chosen;
}

// Judges a changed selection by the row that was added: with {1} accepted before and {1, 4}
// selected now, row 4 is checked. If rows were only removed, nothing is added and the check
// returns with its initial values. The selected numbers must be rows of the same list.
DataSelectionCheck CheckDataSelection(const DataRows& rows, const std::vector<int>& selected,
                                      const std::vector<int>& lastAccepted, ResultsReaderClass& reader) {
  DataSelectionCheck check;
  int added = -1;
  for (int i : selected)
    if (std::find(lastAccepted.begin(), lastAccepted.end(), i) == lastAccepted.end()) added = i;
  if (added < 0 || static_cast<size_t>(added) >= rows.entries.size()) return check;
  // A title row is refused without a message; the boxes are only for data that does not fit
  // together.
  bool refuse = !rows.entries[static_cast<size_t>(added)].selectable;
  if (!refuse) {
    const DataEntry& first = rows.entries[static_cast<size_t>(selected.front())];
    const int32_t firstLength = reader.GetDatasetLength(first.path);
    for (int i : selected) {
      const DataEntry& entry = rows.entries[static_cast<size_t>(i)];
      if (entry.unit != first.unit) {
        check.boxes.push_back("multiple selected data is not compatible: different units");
        refuse = true;
      }
      if (reader.GetDatasetLength(entry.path) != firstLength) {
        check.boxes.push_back("mulitple selected data is not compatible: different length");
        refuse = true;
      }
    }
  }
  // The added row is reported even if the mismatch shows up at another one, so that the caller can
  // take back just the last step.
  if (refuse) {
    check.refused = added;
    return check;
  }
  check.accepted = true;
  check.description = rows.entries[static_cast<size_t>(added)].description;
  return check;
}

// Writes the chosen rows into the fields of one axis. Titles and row numbers out of range are
// skipped, and with nothing left the selection is not touched. The chosen pointers refer into
// rows.entries, so rows must stay unchanged meanwhile.
MessageList ApplyDataRows(char axis, const DataRows& rows, const std::vector<int>& selected, const std::string& plane,
                          const std::string& position, PlotDataSelection& s, ResultsReaderClass& reader) {
  MessageList messages;
  std::vector<const DataEntry*> chosen;
  for (int i : selected)
    if (i >= 0 && static_cast<size_t>(i) < rows.entries.size() && rows.entries[static_cast<size_t>(i)].selectable)
      chosen.push_back(&rows.entries[static_cast<size_t>(i)]);
  if (chosen.empty()) {
    messages.AddError("no data selected");
    return messages;
  }
  const DataEntry& first = *chosen.front();
  s.hasExtents = false;
  const bool perSweepPoint = reader.isSweep && s.group != "Optim";
  if (axis == 'X') {
    s.xIsText = false;
    s.xPaths.clear(), s.xNames.clear();
    s.xUnit = first.unit;
    // Curves of a sweep need one X path per chosen point, because each point holds its own copy of
    // the dataset. Sweep parameters and data outside a sweep exist once and keep the path of the
    // entry.
    if (perSweepPoint && s.group != "Sweep") {
      for (const std::string& point : s.sweepPoints) {
        s.xPaths.push_back(point + "/" + first.name);
        s.xNames.push_back(first.name);
      }
    } else {
      s.xPaths = {first.path};
      s.xNames = {first.name};
      s.xIsText = s.group == "Sweep" && first.valueType == "string";
    }
    s.xItemText = first.name;
  } else if (axis == 'Y') {
    s.yIsText.clear(), s.yPaths.clear(), s.yNames.clear();
    s.yUnit = first.unit;
    if (perSweepPoint && (s.groupKind == 0 || s.groupKind == 3)) {
      // Points form the outer loop: points p1 and p2 with J and V chosen give p1/J, p1/V, p2/J,
      // p2/V.
      for (const std::string& point : s.sweepPoints) {
        for (const DataEntry* e : chosen) {
          s.yPaths.push_back(point + "/" + e->name);
          s.yNames.push_back(e->name);
        }
        s.yIsText.push_back(false);
      }
    } else {
      for (const DataEntry* e : chosen) {
        s.yPaths.push_back(e->path);
        s.yNames.push_back(e->name);
        s.yIsText.push_back(s.groupKind == 1 && e->valueType == "string");
      }
    }
    // Texts of all rows and the selected numbers are saved together, since PreselectedDataRows
    // trusts the numbers only while the texts agree.
    s.yRowTexts.clear();
    for (const DataEntry& e : rows.entries) s.yRowTexts.push_back(e.name);
    s.yListSelections = selected;
  } else {
    s.isVector = first.name == "Jel" || first.name == "Jhol";
    s.zPath = first.path;
    s.zDescription = first.description.empty() ? first.name : first.description;
    s.zUnit = first.unit;
    s.zItemText = first.name;
    // For kind 1 the axes are the swept parameters chosen before; for other kinds the field step
    // takes the axes from the mesh and sets zPath anew.
    if (s.groupKind != 1) {
      messages.Merge(ApplyFieldSteps(first.name, plane, position, s, reader));
      if (messages.hasError) return messages;
    }
  }
  s.applied = true;
  return messages;
}

// Fractional index of a position in an ascending grid, clamped to the first and last point; an
// empty grid gives 0. For the grid {0, 1, 3} and position 2 the search stops at b = 1 and the
// result is 1 + (2 - 1) / (3 - 1) = 1.5.
double SliceIndex(const std::vector<double>& grid, double position) {
  if (grid.empty() || position <= grid.front()) return 0;
  const size_t last = grid.size() - 1;
  if (position >= grid[last]) return static_cast<double>(last);
  // b stops at last - 1 at the latest, so that grid[b + 1] below is always inside the grid.
  size_t b = 0;
  while (b + 1 < last && grid[b + 1] < position) ++b;
  return static_cast<double>(b) + (position - grid[b]) / (grid[b + 1] - grid[b]);
}
