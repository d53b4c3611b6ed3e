#pragma once
// The plot panel's and its dialogs' decisions as plain functions over the selection record
// and the results reader, so that they are checked without a display: which results groups
// and sweep points are offered, the plot types that suit the data, when "Add" may combine,
// which data buttons are open, the rows of the sweep-point and data dialogs, the
// compatibility check of several Y rows and what Apply writes, with the cross-section index.
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "plots/PlotDataSelection.h"
#include "results/ResultsReaderClass.h"

// The results-group choice after a file was read: the groups in panel order and the one to
// select; a file without any plottable group gives the single entry "(Nothing to Plot)".
struct GroupOffer {
  std::vector<std::string> groups;
  int selected = 0;
  bool nothingToPlot = false;
};
// A sweep selects "Sweep"; a snapshot file "Curves" (else the first group); any other file
// the group shown before (ignoring case), else the first.
GroupOffer ResultsGroupOffer(const ResultsReaderClass& reader, const std::string& previousGroup);
// groupKind of a group; a text outside the known groups keeps the previous kind.
int GroupKindOf(const std::string& group, const ResultsReaderClass& reader, int previousKind);
// The sweep-point choice is offered for sweeps and snapshot files, except for "Sweep",
// "Optim" and the "Curves" of a snapshot file.
bool SweepPointsOffered(const std::string& group, const ResultsReaderClass& reader);
// "All" (not for "Maps", "Spatial" and "Losses", which plot one point at a time), then
// "Custom...".
std::vector<std::string> SweepChoiceEntries(const std::string& group);
// Whether the current sweep-point entry stays when the group is chosen again.
bool KeepSweepChoice(const std::string& entry, bool groupChanged, bool choiceEnabled,
                     const PlotDataSelection& selection, ResultsReaderClass& reader);
// "All": every point with results, B outer and A inner, or every snapshot.
std::vector<std::string> AllSweepPoints(const std::string& group, const ResultsReaderClass& reader);
// The key into the common-plot table; sets the selection's isDetailed. Empty for a spatial
// group of a sweep without a chosen point.
std::string CommonPlotKey(const std::string& group, PlotDataSelection& selection, ResultsReaderClass& reader);
// The common plots of a key, without the leading "none"; empty for a key without any.
std::vector<std::string> CommonPlotsFor(const std::string& key);

// The plot types that suit the selection, in choice order.
std::vector<std::string> PlotTypesFor(const PlotDataSelection& selection);

// The plot of the selected tab, as far as the "Add" rule looks at it.
struct PlotPageView {
  int pageCounter = 0;
  bool hasCaption = false;
  int plotKind = 0;
  std::string xUnit, yUnit;
};
// Lines and scatter points may be added to a page of lines or scatter points whose units
// match; never to contour or quiver pages, never for a two-group sweep.
bool AddAllowed(const PlotDataSelection& selection, bool plotReady, const std::string& plotType,
                const PlotPageView& page);

// Labels and enabled states of the panel's data and plot buttons.
struct DataButtons {
  bool xEnabled = false, yEnabled = false, zEnabled = false;
  std::string xLabel = "X", yLabel = "Y", zLabel = "Z";
  bool newEnabled = false, addEnabled = false;
};
// Opens the data buttons the group and sweep selection allow, drops choices whose datasets
// are gone (all of them when force is set) and fixes the choices the sweep definition fixes.
void ResetDataSelection(PlotDataSelection& selection, DataButtons& buttons, ResultsReaderClass* reader,
                        bool force);

// The rows of the sweep-point dialog with the group path of each.
struct SweepRows {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
  bool snapshotMode = false;
};
SweepRows ListSweepRows(const PlotDataSelection& selection, const ResultsReaderClass& reader);
// Several rows may be chosen for groupKind 0 and 2.
bool SweepRowsMultiple(const PlotDataSelection& selection);
// The saved rows, when the saved texts equal the listed ones.
std::vector<int> PreselectedSweepRows(const SweepRows& rows, const PlotDataSelection& selection);
// Writes the chosen rows (ascending) into the selection and sets applied.
void ApplySweepRows(const SweepRows& rows, const std::vector<int>& chosen, PlotDataSelection& selection);

// The text of the curve-sheet dialog for n sweep points.
std::string CurveSheetText(int n);

// One row of the data dialog; a group header is not selectable.
struct DataEntry {
  std::string name, unit, path, valueType, description, group;
  bool selectable = true;
};
struct DataRows {
  std::vector<DataEntry> entries;
  bool crossSectionRow = false;  // three-dimensional spatial Z data
};
// Clears applied and lists the datasets that suit the axis, with group headers; writes the
// selection's dimensions for the Z of maps and spatial data.
MessageList ListDataRows(char axis, PlotDataSelection& selection, ResultsReaderClass& reader, DataRows& rows);
bool DataRowsMultiple(char axis, const PlotDataSelection& selection, const ResultsReaderClass& reader);
std::vector<int> PreselectedDataRows(char axis, const DataRows& rows, const PlotDataSelection& selection);

// The compatibility check of a changed selection (ascending rows). refused is the newly
// chosen row to deselect, or -1; boxes are the error texts to show, in order.
struct DataSelectionCheck {
  int refused = -1;
  std::vector<std::string> boxes;
  std::string description;
  bool accepted = false;  // the selection becomes the last accepted one
};
DataSelectionCheck CheckDataSelection(const DataRows& rows, const std::vector<int>& selected,
                                      const std::vector<int>& lastAccepted, ResultsReaderClass& reader);

// Apply: writes the chosen rows into the selection and sets applied, or returns an error to
// show while the dialog stays open. plane and position are the cross-section row's texts.
MessageList ApplyDataRows(char axis, const DataRows& rows, const std::vector<int>& selected,
                          const std::string& plane, const std::string& position,
                          PlotDataSelection& selection, ResultsReaderClass& reader);

// Fractional index of position on the ascending grid: 0 below the first coordinate, the
// last index at or above the last, linear in between.
double SliceIndex(const std::vector<double>& grid, double position);
