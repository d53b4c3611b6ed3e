/*
 * Checks the rules that lead from an open results file to a plot: which groups, sweep points, data
 * rows, plot types and buttons are offered, and what a choice writes into the selection. Many
 * tests write a small results file, read it into the shared reader and take one selection through
 * reset, listing and applying. Listing must come before applying, because chosen rows are numbers
 * into the rows just listed and listing also sets fields such as the dimensions. Tests of plain
 * decisions fill a bare reader or selection by hand. Row numbers and sweep indices count from 0,
 * names such as Sweep(3,2) from 1.
 */
#include "plots/PlotSelectionRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "hvGUI/plots/SelectionFixtures.h"
#include "support/TempFolder.h"

namespace {

using Strings = std::vector<std::string>;

// Adds helpers that address rows by name, since row numbers shift with the group headers in the
// list.
class PlotSelectionRules : public ResultsSelectionTest {
 protected:
  // Headers are kept in the result, so a comparison also checks their place and the order of the
  // rows.
  Strings Names(const DataRows& rows) {
    Strings names;
    for (const DataEntry& e : rows.entries) names.push_back(e.name);
    return names;
  }
  int Row(const DataRows& rows, const std::string& name) {
    for (size_t i = 0; i < rows.entries.size(); ++i)
      if (rows.entries[i].name == name) return static_cast<int>(i);
    // ADD_FAILURE marks the test as failed but lets it run on, so the caller still receives -1.
    ADD_FAILURE() << "no row '" << name << "'";
    return -1;
  }
  // Lists the axis' rows and applies the named ones.
  MessageList Pick(char axis, PlotDataSelection& s, const Strings& names, const std::string& plane = "",
                   const std::string& position = "") {
    DataRows rows;
    MessageList listed = ListDataRows(axis, s, reader, rows);
    // A listing error is returned before any name is looked up; otherwise the missing rows would
    // add failures that hide the real cause.
    if (listed.hasError) return listed;
    std::vector<int> chosen;
    // Names are resolved against the rows listed just above, the same ones that are then applied.
    for (const std::string& n : names) chosen.push_back(Row(rows, n));
    return ApplyDataRows(axis, rows, chosen, plane, position, s, reader);
  }
};

TEST_F(PlotSelectionRules, GroupOfferFollowsFileKindAndPreviousGroup) {
  struct Case {
    const char* name;
    std::function<void(ResultsReaderClass&)> set;
    std::string previous;
    Strings groups;
    std::string selected;
  };
  // A sweep file selects "Sweep" even if "Curves" was used before, and a snapshot file takes its
  // first group even if "Spatial" was. In other files the previous group wins if it is still
  // offered, whatever its case, and otherwise the first group is taken.
  const Case cases[] = {
      {"sweep", [](ResultsReaderClass& r) { r.isSweep = r.isCurves = r.isMaps = r.isSpatial = true; }, "Curves",
       {"Losses", "Curves", "Maps", "Spatial", "Sweep"}, "Sweep"},
      {"snapshots",
       [](ResultsReaderClass& r) {
         r.isSnapshot = r.isCurves = r.isSpatial = true;
         r.hasLosses = false;
       },
       "Spatial", {"Curves", "Spatial"}, "Curves"},
      {"snapshots without curves",
       [](ResultsReaderClass& r) {
         r.isSnapshot = r.isMaps = r.isSpatial = true;
         r.hasLosses = false;
       },
       "Spatial", {"Maps", "Spatial"}, "Maps"},
      {"previous group ignoring case", [](ResultsReaderClass& r) { r.isCurves = r.isMaps = r.isOptim = true; },
       "maps", {"Losses", "Curves", "Maps", "Optim"}, "Maps"},
      {"previous group absent", [](ResultsReaderClass& r) { r.isCurves = true; }, "Spatial",
       {"Losses", "Curves"}, "Losses"},
  };
  for (const Case& c : cases) {
    ResultsReaderClass r;
    c.set(r);
    const GroupOffer offer = ResultsGroupOffer(r, c.previous);
    EXPECT_FALSE(offer.nothingToPlot) << c.name;
    EXPECT_EQ(offer.groups, c.groups) << c.name;
    // Guards the element access below; a negative index turns into a huge size_t and fails here
    // too.
    ASSERT_LT(static_cast<size_t>(offer.selected), offer.groups.size()) << c.name;
    EXPECT_EQ(offer.groups[static_cast<size_t>(offer.selected)], c.selected) << c.name;
  }
  ResultsReaderClass empty;
  // hasLosses is true in a fresh reader, as the "Losses" entries above show, so it must be cleared
  // to get a file with nothing to plot.
  empty.hasLosses = false;
  const GroupOffer nothing = ResultsGroupOffer(empty, "Curves");
  EXPECT_TRUE(nothing.nothingToPlot);
  // The list is not empty even then: the placeholder stands in it as an entry.
  EXPECT_EQ(nothing.groups, Strings{"(Nothing to Plot)"});
}

TEST_F(PlotSelectionRules, GroupKindDependsOnGroupAndSweepShape) {
  ResultsReaderClass twoGroups;
  // Both shapes have two groups; what tells kind 1 from kind 2 is whether the second group has
  // more than one point.
  twoGroups.nGroups = 2, twoGroups.nPointsB = 2;
  ResultsReaderClass flatB = twoGroups;
  flatB.nPointsB = 1;
  struct Case {
    std::string group;
    const ResultsReaderClass* reader;
    int kind;
  };
  const Case cases[] = {{"Curves", &twoGroups, 0}, {"Optim", &twoGroups, 0},  {"Sweep", &twoGroups, 1},
                        {"Sweep", &flatB, 2},      {"Maps", &twoGroups, 3},   {"Spatial", &flatB, 3},
                        {"Losses", &flatB, 5},     {"(Nothing to Plot)", &flatB, 7}};
  // The 7 is the kind to keep: a group without a kind of its own, such as the placeholder, gives
  // it back unchanged.
  for (const Case& c : cases) EXPECT_EQ(GroupKindOf(c.group, *c.reader, 7), c.kind) << c.group;
}

TEST_F(PlotSelectionRules, SweepPointOfferAndAllListSkipPointsWithoutResults) {
  Read("sweep", SweepWithResults);
  // Only curves can be laid over each other for all points at once, so the other groups offer no
  // "All".
  EXPECT_EQ(SweepChoiceEntries("Curves"), (Strings{"All", "Custom..."}));
  for (const char* group : {"Maps", "Spatial", "Losses"}) EXPECT_EQ(SweepChoiceEntries(group), Strings{"Custom..."});
  EXPECT_TRUE(SweepPointsOffered("Curves", reader));
  EXPECT_FALSE(SweepPointsOffered("Sweep", reader));
  EXPECT_FALSE(SweepPointsOffered("Optim", reader));
  // The first index runs fastest. Of the 3 x 2 points (2,1) is absent because it has no results.
  EXPECT_EQ(AllSweepPoints("Curves", reader), (Strings{"/Curves/Sweep(1,1)", "/Curves/Sweep(3,1)", "/Curves/Sweep(1,2)",
                                                       "/Curves/Sweep(2,2)", "/Curves/Sweep(3,2)"}));
  ResultsReaderClass snapshots;
  snapshots.isSnapshot = true;
  snapshots.snapshotNames = {"t1", "t2"};
  // With snapshots it is the spatial data that come in several states, so the answer is the
  // reverse of the one for a curves sweep. The paths then end in the snapshot name instead of
  // Sweep(a,b).
  EXPECT_FALSE(SweepPointsOffered("Curves", snapshots));
  EXPECT_TRUE(SweepPointsOffered("Spatial", snapshots));
  EXPECT_EQ(AllSweepPoints("Spatial", snapshots), (Strings{"/Spatial/t1", "/Spatial/t2"}));
}

TEST_F(PlotSelectionRules, SweepChoiceIsKeptOnlyWhileItStillFits) {
  Read("sweep", SweepWithResults);
  struct Case {
    const char* name;
    std::string group, entry;
    Strings points;
    bool changed, enabled, kept;
  };
  const Strings curvePoint = {"/Curves/Sweep(1,1)"};
  // The kept "all curves" row is the yardstick for the last three: a changed group, an empty point
  // list or a disabled choice is each enough to drop it. A custom choice must also still exist in
  // the file, and for "Spatial" it must be a single point.
  const Case cases[] = {
      {"custom curves", "Curves", "Custom...", curvePoint, false, true, true},
      {"custom point gone from the file", "Curves", "Custom...", {"/Curves/Sweep(2,1)"}, false, true, false},
      {"custom maps", "Maps", "Custom...", {"/Maps/Sweep(1,1)"}, false, true, false},
      {"custom spatial, two points", "Spatial", "Custom...", {"/Spatial/Sweep(1,1)", "/Spatial/Sweep(3,1)"}, false,
       true, false},
      {"custom spatial, one point", "Spatial", "Custom...", {"/Spatial/Sweep(1,1)"}, false, true, true},
      {"all curves", "Curves", "All", curvePoint, false, true, true},
      {"group changed", "Curves", "All", curvePoint, true, true, false},
      {"no points", "Curves", "All", {}, false, true, false},
      {"choice disabled", "Curves", "All", curvePoint, false, false, false},
  };
  for (const Case& c : cases) {
    PlotDataSelection s = Chosen(c.group, c.points);
    EXPECT_EQ(KeepSweepChoice(c.entry, c.changed, c.enabled, s, reader), c.kept) << c.name;
  }
}

TEST_F(PlotSelectionRules, SweepRowsNameEachPointWithItsSweptValues) {
  Read("sweep", SweepWithResults);
  PlotDataSelection s = Chosen("Maps");
  const SweepRows rows = ListSweepRows(s, reader);
  EXPECT_FALSE(rows.snapshotMode);
  // A text holds the point's indices and then one value per group, with the unit where there is
  // one. The point without results takes no row, so row numbers and sweep indices drift apart
  // after the first row.
  EXPECT_EQ(rows.texts, (Strings{"(1,1): 0.01 cm, 300", "(3,1): 0.02 cm, 300", "(1,2): 0.01 cm, 350",
                                 "(2,2): 0.015 cm, 350", "(3,2): 0.02 cm, 350"}));
  EXPECT_FALSE(SweepRowsMultiple(s));
  EXPECT_TRUE(PreselectedSweepRows(rows, s).empty());

  // Row 4 is point (3,2). Its indices are stored from 0, hence 2 and 1 below, while the path keeps
  // the numbers from 1.
  ApplySweepRows(rows, {4}, s);
  EXPECT_TRUE(s.applied);
  EXPECT_EQ(s.sweepPoints, Strings{"/Maps/Sweep(3,2)"});
  EXPECT_EQ(s.sweepIndexA, 2);
  EXPECT_EQ(s.sweepIndexB, 1);
  // Listing again finds the stored choice, so a reopened dialog can show it.
  EXPECT_EQ(PreselectedSweepRows(ListSweepRows(s, reader), s), std::vector<int>{4});
  // Another group lists other paths but the same texts; a different file other texts.
  s.sweepPointLabels[0] = "(1,1): 0.011 cm, 300";
  // The stored text decides, not the path: no row reads 0.011 cm, so nothing is preselected
  // although the same rows are passed.
  EXPECT_TRUE(PreselectedSweepRows(rows, s).empty());

  PlotDataSelection curves = Chosen("Curves");
  EXPECT_TRUE(SweepRowsMultiple(curves));
  // Indices other than 0 make it visible whether applying several points touches them.
  curves.sweepIndexA = 1, curves.sweepIndexB = 1;
  // Row 3 is (2,2), because (2,1) is missing from the list.
  ApplySweepRows(ListSweepRows(curves, reader), {0, 3}, curves);
  EXPECT_EQ(curves.sweepPoints, (Strings{"/Curves/Sweep(1,1)", "/Curves/Sweep(2,2)"}));
  EXPECT_EQ(curves.sweepIndexA, 1);  // several points keep the single indices
  EXPECT_EQ(curves.sweepListSelections, (std::vector<int>{0, 3}));
}

TEST_F(PlotSelectionRules, SweepValuesFollowTheParameterType) {
  ResultsReaderClass r;
  r.isSweep = true;
  r.nGroups = 1, r.nPointsA = 3, r.nPointsB = 1;
  // The outer index is the B point and the inner one the A point: one row of three flags.
  r.hasResults = {{true, true, true}};
  SweepGroupRecord text;
  text.type = "string";
  text.stringValues = {"Al", "Ag"};  // shorter than the sweep: the third point writes no value
  r.sweepGroupA = {text};
  PlotDataSelection s;
  s.group = "Curves";
  EXPECT_EQ(ListSweepRows(s, r).texts, (Strings{"(1,1): Al", "(2,1): Ag", "(3,1): "}));
  SweepGroupRecord whole;
  whole.type = "int";
  // The two value lists differ on purpose of the check: for type "int" the text must come from
  // intValues, so 1.9 must not show up as 1.9 or 2.
  whole.values = {1.9, 2.9, 3.9};
  whole.intValues = {1, 2, 3};
  r.sweepGroupA = {whole};
  EXPECT_EQ(ListSweepRows(s, r).texts, (Strings{"(1,1): 1", "(2,1): 2", "(3,1): 3"}));
  r.hasResults.clear();  // no flags: nothing is read out of range, nothing is listed
  EXPECT_TRUE(ListSweepRows(s, r).texts.empty());
}

TEST_F(PlotSelectionRules, SnapshotRowsSetIndicesToZeroAndRecordRows) {
  ResultsReaderClass r;
  r.isSnapshot = true;
  r.snapshotNames = {"t = 1 s", "t = 2 s", "t = 3 s"};
  PlotDataSelection s;
  s.group = "Spatial";
  s.groupKind = 3;
  // Starting from 4 shows that choosing a snapshot really sets both indices back to 0.
  s.sweepIndexA = s.sweepIndexB = 4;
  const SweepRows rows = ListSweepRows(s, r);
  EXPECT_TRUE(rows.snapshotMode);
  EXPECT_EQ(rows.texts, r.snapshotNames);
  ApplySweepRows(rows, {2}, s);
  // The path is the group followed by the snapshot's name, blanks included.
  EXPECT_EQ(s.sweepPoints, Strings{"/Spatial/t = 3 s"});
  EXPECT_EQ(s.sweepPointIndices, std::vector<int>{2});
  EXPECT_EQ(s.sweepIndexA, 0);
  EXPECT_EQ(s.sweepIndexB, 0);
}

TEST_F(PlotSelectionRules, PlotTypesSuitTheData) {
  struct Case {
    const char* name;
    std::string group;
    int kind, dimensions;
    bool vector;
    Strings types;
  };
  // A map has one dimension less than its device: for a 2-D device it is a line, for a 3-D one a
  // contour. A spatial field keeps the device's dimensions, so 2-D already means a contour, and a
  // vector field adds the quiver. Losses get no types here, as they are drawn through the common
  // plots.
  const Case cases[] = {
      {"two-group sweep", "Sweep", 1, 0, false, {"Line", "Scatter", "Contour"}},
      {"one-group sweep", "Sweep", 2, 0, false, {"Line", "Scatter"}},
      {"curves", "Curves", 0, 0, false, {"Line", "Scatter"}},
      {"1-D spatial", "Spatial", 3, 1, false, {"Line", "Scatter"}},
      {"maps of a 2-D device", "Maps", 3, 2, false, {"Line", "Scatter"}},
      {"maps of a 3-D device", "Maps", 3, 3, false, {"Contour"}},
      {"2-D spatial scalar", "Spatial", 3, 2, false, {"Contour"}},
      {"spatial vector", "Spatial", 3, 2, true, {"Contour", "Quiver"}},
      {"losses", "Losses", 5, 0, false, {}},
  };
  for (const Case& c : cases) {
    PlotDataSelection s;
    s.group = c.group, s.groupKind = c.kind, s.dimensions = c.dimensions, s.isVector = c.vector;
    EXPECT_EQ(PlotTypesFor(s), c.types) << c.name;
  }
}

TEST_F(PlotSelectionRules, AddCombinesOnlyLinesOfMatchingUnits) {
  // The fields are the number of tabs, whether the tab has a caption, the type of the plot shown,
  // and its X and Y units. Type 1 holds lines, type 5 a contour.
  const PlotPageView lines{1, true, 1, "V", "mA/cm2"};
  struct Case {
    const char* name;
    int kind;
    std::string xUnit, yUnit, zUnit, type;
    PlotPageView page;
    bool ready, allowed;
  };
  // For a map drawn as a line the data lie in Z, so zUnit is compared with the page's Y unit. "cm"
  // in yUnit therefore does no harm, and a matching yUnit does not help when Z is in cm-3.
  const Case cases[] = {
      {"same units", 0, "V", "mA/cm2", "", "Line", lines, true, true},
      {"scatter onto lines", 0, "V", "mA/cm2", "", "Scatter", lines, true, true},
      {"other Y unit", 0, "V", "V", "", "Line", lines, true, false},
      {"not ready", 0, "V", "mA/cm2", "", "Line", lines, false, false},
      {"contour page", 0, "V", "mA/cm2", "", "Line", {1, true, 5, "V", "mA/cm2"}, true, false},
      {"two-group sweep", 1, "V", "mA/cm2", "", "Line", lines, true, false},
      {"contour type", 3, "V", "", "mA/cm2", "Contour", lines, true, false},
      {"map line compares Z", 3, "V", "cm", "mA/cm2", "Line", lines, true, true},
      {"map line of other Z", 3, "V", "mA/cm2", "cm-3", "Line", lines, true, false},
      {"no tab since all closed", 0, "V", "mA/cm2", "", "Line", {0, true, 1, "V", "mA/cm2"}, true, false},
      {"tab without caption", 0, "V", "mA/cm2", "", "Line", {1, false, 1, "V", "mA/cm2"}, true, false},
  };
  // A matching page is not enough: the selection must be ready, and its kind and type must be ones
  // that can share axes.
  for (const Case& c : cases) {
    PlotDataSelection s;
    s.groupKind = c.kind, s.xUnit = c.xUnit, s.yUnit = c.yUnit, s.zUnit = c.zUnit;
    EXPECT_EQ(AddAllowed(s, c.ready, c.type, c.page), c.allowed) << c.name;
  }
}

TEST_F(PlotSelectionRules, CommonPlotsPerGroupWithDetailedSpatial) {
  EXPECT_EQ(CommonPlotsFor("Optim"), Strings{"Overview"});
  EXPECT_EQ(CommonPlotsFor("Spatial - detailed"), Strings{"band diagram"});
  EXPECT_EQ(CommonPlotsFor("Losses"), (Strings{"PLA", "PLA w/o optics", "CLA", "CLA avoidable"}));
  EXPECT_TRUE(CommonPlotsFor("Spatial").empty());
  EXPECT_TRUE(CommonPlotsFor("Curves").empty());
  Read("detailed", [](ResultsFixture& f) {
    f.Int("/", "isSpatial", 1);
    f.Group("/Spatial");
    // The flag sits on the data group itself, and with it the group gets a key of its own, whose
    // list holds the band diagram.
    f.Int("/Spatial", "isDetailed", 1);
  });
  PlotDataSelection s = Chosen("Spatial");
  EXPECT_EQ(CommonPlotKey("Spatial", s, reader), "Spatial - detailed");
  // CommonPlotKey also writes isDetailed into the selection. The call for "Losses" must clear it
  // again, or a later step would still take the data for detailed.
  EXPECT_TRUE(s.isDetailed);
  EXPECT_EQ(CommonPlotKey("Losses", s, reader), "Losses");
  EXPECT_FALSE(s.isDetailed);
  reader.isSweep = true;  // a sweep without a chosen point has no common plots for "Spatial"
  EXPECT_EQ(CommonPlotKey("Spatial", s, reader), "");
}

TEST_F(PlotSelectionRules, ResetOpensTheButtonsTheGroupAllows) {
  Read("sweep", SweepWithResults);
  struct Case {
    const char* name;
    std::string group, commonPlot;
    Strings points;
    bool x, y, z;
    std::string xLabel, zLabel;
    bool newKept;  // "New" is blocked only where a choice was dropped
  };
  // The exclamation mark and the open button point to the axis to choose next: X for curves, Z for
  // maps. Choosing a common plot closes all three buttons, and both an empty text and "none" mean
  // that no such plot is chosen.
  const Case cases[] = {
      {"common plot", "Losses", "PLA", {}, false, false, false, "X", "Z", true},
      {"losses", "Losses", "", {"/Losses/Sweep(1,1)"}, false, false, false, "X", "Z", true},
      {"maps with a point", "Maps", "", {"/Maps/Sweep(1,1)"}, false, false, true, "X", "Z!", false},
      {"spatial without a point", "Spatial", "", {}, false, false, false, "X", "Z", true},
      {"curves", "Curves", "none", {"/Curves/Sweep(1,1)"}, true, false, false, "X!", "Z", false},
      {"curves, common plot chosen", "Curves", "Overview", {"/Curves/Sweep(1,1)"}, false, false, false, "X", "Z",
       true},
  };
  for (const Case& c : cases) {
    PlotDataSelection s = Chosen(c.group, c.points);
    s.commonPlot = c.commonPlot;
    // An X path left from before gives the reset something to drop.
    s.xPaths = {"/Curves/Sweep(1,1)/V"};
    DataButtons b;
    // Both start enabled, so a blocked "New" must come from the reset.
    b.newEnabled = b.addEnabled = true;
    // The last argument set to true discards the old data choice; with false it is checked against
    // the file and kept if it still fits.
    ResetDataSelection(s, b, &reader, true);
    EXPECT_EQ(b.xEnabled, c.x) << c.name;
    EXPECT_EQ(b.yEnabled, c.y) << c.name;
    EXPECT_EQ(b.zEnabled, c.z) << c.name;
    EXPECT_EQ(b.xLabel, c.xLabel) << c.name;
    EXPECT_EQ(b.zLabel, c.zLabel) << c.name;
    EXPECT_EQ(b.newEnabled, c.newKept) << c.name;
  }
}

TEST_F(PlotSelectionRules, ResetKeepsValidChoicesAndDropsVanishedOnes) {
  Read("sweep", SweepWithResults);
  PlotDataSelection s = Chosen("Curves", {"/Curves/Sweep(1,1)"});
  s.xPaths = {"/Curves/Sweep(1,1)/V"}, s.xUnit = "V";
  s.yPaths = {"/Curves/Sweep(1,1)/J"}, s.yUnit = "mA/cm2";
  DataButtons b;
  b.xEnabled = b.yEnabled = true;
  // Both paths exist in the file, so the paths, units and open buttons survive and no label asks
  // for a new choice.
  ResetDataSelection(s, b, &reader, false);
  EXPECT_EQ(s.xPaths, Strings{"/Curves/Sweep(1,1)/V"});
  EXPECT_EQ(s.yUnit, "mA/cm2");
  EXPECT_TRUE(b.xEnabled && b.yEnabled);
  EXPECT_EQ(b.xLabel, "X");

  // Point (2,1) has no results, so this path is not in the file. Losing X also closes Y, because
  // the Y rows offered depend on the chosen X.
  s.xPaths = {"/Curves/Sweep(2,1)/V"};  // a newly read file without this point
  ResetDataSelection(s, b, &reader, false);
  EXPECT_TRUE(s.xPaths.empty());
  EXPECT_TRUE(s.xUnit.empty());
  EXPECT_EQ(b.xLabel, "X!");
  EXPECT_FALSE(b.yEnabled);
}

TEST_F(PlotSelectionRules, TwoGroupSweepFixesXAndYAndAsksForZ) {
  Read("sweep", SweepWithResults);
  PlotDataSelection s = Chosen("Sweep");
  // Stops the test early if the fixture's sweep is not of the two-group kind on which all the
  // following checks rest.
  ASSERT_EQ(s.groupKind, 1);
  DataButtons b;
  ResetDataSelection(s, b, &reader, true);
  // With one parameter in each group there is nothing to choose for X and Y: the reset fills in
  // their paths, names and units itself and leaves Z as the only open button.
  EXPECT_EQ(s.xPaths, Strings{"/Sweep/GroupA(1)/Values"});
  EXPECT_EQ(s.xNames, Strings{"Wz"});
  EXPECT_EQ(s.xUnit, "cm");
  EXPECT_EQ(s.yPaths, Strings{"/Sweep/GroupB(1)/Values"});
  // One flag per Y path, telling texts from numbers.
  EXPECT_EQ(s.yIsText, std::vector<bool>{false});
  EXPECT_FALSE(b.xEnabled);
  EXPECT_FALSE(b.yEnabled);
  EXPECT_TRUE(b.zEnabled);
  EXPECT_EQ(b.zLabel, "Z!");

  DataRows rows;
  ASSERT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
  EXPECT_EQ(Names(rows), (Strings{"Voc", "Jsc"}));
  // Y is fixed by group B, so several rows make no sense for it.
  EXPECT_FALSE(DataRowsMultiple('Y', s, reader));
  ASSERT_FALSE(ApplyDataRows('Z', rows, {0}, "", "", s, reader).hasError);
  EXPECT_TRUE(s.applied);
  EXPECT_EQ(s.zPath, "/Scalars/Voc");
  EXPECT_EQ(s.zDescription, "open-circuit voltage");
  // Scalars over a sweep have no place in the device, hence no extents. The contour is offered all
  // the same because X and Y each vary.
  EXPECT_FALSE(s.hasExtents);
  EXPECT_EQ(PlotTypesFor(s), (Strings{"Line", "Scatter", "Contour"}));
}

TEST_F(PlotSelectionRules, TwoGroupAParametersLeaveXToTheUser) {
  Read("two-A", [](ResultsFixture& f) {
    // Wz and Wx belong to the same group and change together over its two points, so either can
    // label the X axis and the reset cannot pick one.
    f.Sweep({{"Wz", "double", "cm", {0.01, 0.02}, {}}, {"Wx", "double", "cm", {0.1, 0.2}, {}}},
            {{"T", "int", "", {300, 350}, {}}}, 2, 2, {1, 1, 1, 1});
  });
  PlotDataSelection s = Chosen("Sweep");
  DataButtons b;
  ResetDataSelection(s, b, &reader, true);
  EXPECT_TRUE(b.xEnabled);
  EXPECT_EQ(b.xLabel, "X!");
  EXPECT_FALSE(b.yEnabled);
  DataRows rows;
  ASSERT_FALSE(ListDataRows('X', s, reader, rows).hasError);
  EXPECT_EQ(Names(rows), (Strings{"Wz", "Wx"}));
  ASSERT_FALSE(ApplyDataRows('X', rows, {1}, "", "", s, reader).hasError);
  // Row 1 is the second parameter, GroupA(2) in the numbering of the file.
  EXPECT_EQ(s.xPaths, Strings{"/Sweep/GroupA(2)/Values"});
  // Sets the buttons by hand to the state after an X choice, with Y open, so that the next reset
  // has to close it.
  b.xEnabled = true, b.xLabel = "X", b.yEnabled = true;
  ResetDataSelection(s, b, &reader, false);
  EXPECT_EQ(s.xPaths, Strings{"/Sweep/GroupA(2)/Values"});  // the choice stays
  EXPECT_FALSE(b.yEnabled);                                 // Y is fixed by group B
  EXPECT_EQ(b.yLabel, "Y");
  EXPECT_EQ(s.yPaths, Strings{"/Sweep/GroupB(1)/Values"});
  EXPECT_TRUE(b.zEnabled);
  EXPECT_EQ(b.zLabel, "Z!");
}

TEST_F(PlotSelectionRules, DataRowsCarryGroupHeaders) {
  // Groups A and B are named, c1 has an empty group name; the list must still set it apart from B.
  Read("headers", [](ResultsFixture& f) {
    f.Int("/", "isCurves", 1);
    f.Listed("/Curves/a1", {1}, "V", "first", "A", 1);
    f.Listed("/Curves/a2", {1}, "V", "second", "A", 2);
    f.Listed("/Curves/b1", {1}, "V", "third", "B", 3);
    f.Listed("/Curves/c1", {1}, "V", "fourth", "", 4);
  });
  PlotDataSelection s = Chosen("Curves");
  DataRows rows;
  ASSERT_FALSE(ListDataRows('X', s, reader, rows).hasError);
  // Listing by itself is no choice yet.
  EXPECT_FALSE(s.applied);
  // One header precedes each run of the same group. The empty name gives a header with two blanks,
  // but such a header appears only in a list that has named groups as well.
  EXPECT_EQ(Names(rows), (Strings{"===== A =====", "a1", "a2", "===== B =====", "b1", "=====  =====", "c1"}));
  for (int header : {0, 3, 5}) {
    EXPECT_FALSE(rows.entries[static_cast<size_t>(header)].selectable);
    const DataSelectionCheck check = CheckDataSelection(rows, {header}, {}, reader);
    // refused names the row to be deselected again, here the header itself.
    EXPECT_EQ(check.refused, header);
    EXPECT_EQ(check.description, "");
  }
  // Without a previously accepted row there is nothing to compare with, so unit and length play no
  // part.
  const DataSelectionCheck chosen = CheckDataSelection(rows, {2}, {}, reader);
  EXPECT_TRUE(chosen.accepted);
  EXPECT_EQ(chosen.description, "second");
  EXPECT_TRUE(ApplyDataRows('X', rows, {3}, "", "", s, reader).hasError);  // a header alone is no choice
}

TEST_F(PlotSelectionRules, SweepDataRowsAreThoseEveryChosenPointHas) {
  Read("sweep", SweepWithResults);
  PlotDataSelection s = Chosen("Curves", {"/Curves/Sweep(1,1)", "/Curves/Sweep(3,1)"});
  DataRows rows;
  ASSERT_FALSE(ListDataRows('X', s, reader, rows).hasError);
  // The names are stripped of the sweep point, so one row stands for the same dataset in both
  // points.
  EXPECT_EQ(Names(rows), (Strings{"===== JV =====", "V", "J", "Vdark", "===== QE =====", "QE"}));
  ASSERT_FALSE(ApplyDataRows('X', rows, {Row(rows, "V")}, "", "", s, reader).hasError);
  // One chosen row becomes one path per sweep point.
  EXPECT_EQ(s.xPaths, (Strings{"/Curves/Sweep(1,1)/V", "/Curves/Sweep(3,1)/V"}));
  EXPECT_EQ(s.xUnit, "V");

  ASSERT_FALSE(ListDataRows('Y', s, reader, rows).hasError);
  // The header "QE" disappears together with its only row.
  EXPECT_EQ(Names(rows), (Strings{"===== JV =====", "J", "Vdark"}));  // not V itself, not QE of length 2
  EXPECT_TRUE(DataRowsMultiple('Y', s, reader));
  ASSERT_FALSE(ApplyDataRows('Y', rows, {1, 2}, "", "", s, reader).hasError);
  // The paths run point by point: both rows of (1,1) come before those of (3,1). Code that pairs
  // them with the two X paths depends on this order.
  EXPECT_EQ(s.yPaths, (Strings{"/Curves/Sweep(1,1)/J", "/Curves/Sweep(1,1)/Vdark", "/Curves/Sweep(3,1)/J",
                               "/Curves/Sweep(3,1)/Vdark"}));
  // The rows are found again from the stored paths, with several points still giving each row
  // once.
  EXPECT_EQ(PreselectedDataRows('Y', rows, s), (std::vector<int>{1, 2}));
  // The chosen X, V, is not among the rows listed for Y, so nothing can be marked.
  EXPECT_EQ(PreselectedDataRows('X', rows, s), std::vector<int>{});
}

TEST_F(PlotSelectionRules, OneGroupSweepYListsAllScalars) {
  Read("one-group", [](ResultsFixture& f) {
    // An empty B group with one point makes this a sweep of kind 2, where X is the swept parameter
    // and Y is the axis left to the user.
    f.Sweep({{"Wz", "double", "cm", {0.01, 0.02}, {}}}, {}, 2, 1, {1, 1});
    f.Listed("/Scalars/Voc", {0.6, 0.62}, "V", "", "", 1);
    f.Listed("/Scalars/Wz", {0.01, 0.02}, "cm", "", "", 2);
  });
  PlotDataSelection s = Chosen("Sweep");
  ASSERT_EQ(s.groupKind, 2);
  DataButtons b;
  ResetDataSelection(s, b, &reader, true);
  EXPECT_EQ(b.yLabel, "Y!");
  DataRows rows;
  ASSERT_FALSE(ListDataRows('Y', s, reader, rows).hasError);
  // Wz is listed although it is also the swept parameter; leaving out the X data, as for curves,
  // does not apply here.
  EXPECT_EQ(Names(rows), (Strings{"Voc", "Wz"}));
  EXPECT_TRUE(DataRowsMultiple('Y', s, reader));
}

TEST_F(PlotSelectionRules, SecondYRowOfOtherUnitOrLengthIsRefused) {
  // The datasets differ from J in the unit, in the length, in both or in neither, one for each
  // outcome below.
  Read("mixed", [](ResultsFixture& f) {
    f.Int("/", "isCurves", 1);
    f.Listed("/Curves/J", {1, 2, 3}, "mA/cm2", "current", "", 1);
    f.Listed("/Curves/Jdark", {1, 2, 3}, "mA/cm2", "dark current", "", 2);
    f.Listed("/Curves/P", {1, 2, 3}, "mW/cm2", "power", "", 3);
    f.Listed("/Curves/Jshort", {1, 2}, "mA/cm2", "short", "", 4);
    f.Listed("/Curves/Pshort", {1, 2}, "mW/cm2", "short power", "", 5);
  });
  PlotDataSelection s = Chosen("Curves");
  DataRows rows;
  ASSERT_FALSE(ListDataRows('X', s, reader, rows).hasError);
  ASSERT_EQ(Names(rows), (Strings{"J", "Jdark", "P", "Jshort", "Pshort"}));
  const Strings units = {"multiple selected data is not compatible: different units"};
  const Strings length = {"mulitple selected data is not compatible: different length"};
  struct Case {
    const char* name;
    std::vector<int> selected, lastAccepted;
    int refused;
    Strings boxes;
    bool accepted;
    std::string description;
  };
  // The row to check is the one in the new selection that was not accepted before. It is compared
  // with the others, and each difference adds its own message, so Pshort gives two. Without a new
  // row, after a deselection for example, nothing is refused and nothing is described.
  const Case cases[] = {
      {"same unit and length", {0, 1}, {0}, -1, {}, true, "dark current"},
      {"other unit", {0, 2}, {0}, 2, units, false, ""},
      {"other length", {0, 3}, {0}, 3, length, false, ""},
      {"both differ", {0, 4}, {0}, 4, {units[0], length[0]}, false, ""},
      {"only deselected", {0}, {0, 1}, -1, {}, false, ""},
      {"nothing selected", {}, {0}, -1, {}, false, ""},
  };
  for (const Case& c : cases) {
    const DataSelectionCheck check = CheckDataSelection(rows, c.selected, c.lastAccepted, reader);
    EXPECT_EQ(check.refused, c.refused) << c.name;
    EXPECT_EQ(check.boxes, c.boxes) << c.name;
    EXPECT_EQ(check.accepted, c.accepted) << c.name;
    EXPECT_EQ(check.description, c.description) << c.name;
  }
  // An empty choice is an error, and the selection stays unapplied.
  const MessageList none = ApplyDataRows('Y', rows, {}, "", "", s, reader);
  ASSERT_TRUE(none.hasError);
  EXPECT_EQ(none.errors.front(), "no data selected");
  EXPECT_FALSE(s.applied);
}

TEST_F(PlotSelectionRules, MapZDerivesMeshAxesExtentsAndPosition) {
  Read("sweep", SweepWithResults);
  const std::string g = "/Maps/Sweep(3,2)/";
  PlotDataSelection s = Chosen("Maps", {"/Maps/Sweep(3,2)"});
  DataRows rows;
  ASSERT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
  EXPECT_EQ(Names(rows), (Strings{"===== maps =====", "rearJ", "frontJ"}));
  // The dimensions come from listing, not from applying.
  EXPECT_EQ(s.dimensions, 3);
  // A map is already a plane, so no cross section has to be asked for.
  EXPECT_FALSE(rows.crossSectionRow);
  ASSERT_FALSE(Pick('Z', s, {"rearJ"}).hasError);
  EXPECT_TRUE(s.applied);
  EXPECT_EQ(s.zPath, g + "rearJ");
  // The mesh is taken from the data's own group: X and Y for the cell positions and the same names
  // with "Face" for the cell borders.
  EXPECT_EQ(s.xPaths, Strings{g + "X"});
  EXPECT_EQ(s.xFacePath, g + "XFace");
  EXPECT_EQ(s.yPaths, Strings{g + "Y"});
  EXPECT_EQ(s.yFacePath, g + "YFace");
  EXPECT_EQ(s.xUnit, "cm");
  EXPECT_EQ(s.yUnit, "cm");
  // The extents run from 0 to the device's width in each direction.
  EXPECT_DOUBLE_EQ(s.xExtent[1], 0.1);
  EXPECT_DOUBLE_EQ(s.yExtent[1], 0.05);
  EXPECT_EQ(s.xExtent[0], 0);
  EXPECT_EQ(s.plane, "XY");
  // A rear map lies at the far end of the device, at the full thickness of 0.018 cm; a front map,
  // below, lies at 0.
  EXPECT_DOUBLE_EQ(s.sectionPosition, 0.018);
  EXPECT_TRUE(s.hasExtents);
  EXPECT_EQ(PlotTypesFor(s), Strings{"Contour"});
  ASSERT_FALSE(Pick('Z', s, {"frontJ"}).hasError);
  EXPECT_EQ(s.sectionPosition, 0);
  EXPECT_EQ(s.zDescription, "frontJ");  // no description: the name
}

TEST_F(PlotSelectionRules, SpatialCrossSectionPositionGivesSliceIndex) {
  Read("sweep", SweepWithResults);
  struct Case {
    std::string position;
    double index;  // NaN: refused with the message
    std::string message;
  };
  // NaN marks the refused rows, so no real index has to be given up as a sign; it must be tested
  // with std::isnan, since NaN never equals anything.
  const double refused = std::nan("");
  // The Z mesh has steps of 0.006 cm, so 0.009 lies half way between slices 1 and 2 and gives 1.5.
  // Blanks around the number are accepted, other characters after it are not, and both ends of the
  // domain still belong to it.
  const Case cases[] = {
      {"0.009", 1.5, ""},
      {"0.018", 3, ""},
      {"0", 0, ""},
      {" 0.006 ", 1, ""},
      {"0.02", refused, "position of cross section is outside of domain (0..0.018 cm)"},
      {"-0.001", refused, "position of cross section is outside of domain (0..0.018 cm)"},
      {"abc", refused, "invalid position of cross section 'abc'"},
      {"0.01x", refused, "invalid position of cross section '0.01x'"},
  };
  for (const Case& c : cases) {
    PlotDataSelection s = Chosen("Spatial", {"/Spatial/Sweep(1,2)"});
    DataRows rows;
    ASSERT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
    ASSERT_TRUE(rows.crossSectionRow);
    // A value no slice can have shows that a refused position leaves the index alone.
    s.sectionIndex = -7;
    const MessageList m = ApplyDataRows('Z', rows, {Row(rows, "n")}, "XY", c.position, s, reader);
    if (std::isnan(c.index)) {
      ASSERT_TRUE(m.hasError) << c.position;
      EXPECT_EQ(m.errors.front(), c.message);
      EXPECT_FALSE(s.applied) << c.position;
      EXPECT_FALSE(s.hasExtents) << c.position;
      EXPECT_EQ(s.sectionIndex, -7) << c.position;
    } else {
      // The streamed text is evaluated only when the assertion fails, so front() is not called on
      // an empty error list.
      ASSERT_FALSE(m.hasError) << c.position << ": " << m.errors.front();
      EXPECT_NEAR(s.sectionIndex, c.index, 1e-12) << c.position;
      EXPECT_TRUE(s.applied);
      EXPECT_EQ(s.plane, "XY");
      EXPECT_EQ(s.zPath, "/Spatial/Sweep(1,2)/n");
    }
  }
  PlotDataSelection s = Chosen("Spatial", {"/Spatial/Sweep(1,2)"});
  DataRows rows;
  ASSERT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
  // The position 0 is valid, so the missing plane is the sole reason for the refusal.
  const MessageList noPlane = ApplyDataRows('Z', rows, {Row(rows, "n")}, "", "0", s, reader);
  ASSERT_TRUE(noPlane.hasError);
  EXPECT_EQ(noPlane.errors.front(), "no cross section plane selected");
}

TEST_F(PlotSelectionRules, MissingDeviceSizeKeepsTheDialogOpen) {
  Read("no-size", [](ResultsFixture& f) {
    f.Int("/", "isMaps", 1);
    f.Listed("/Maps/rearJ", {1, 2}, "mA/cm2", "", "", 1);
    f.Int("/Maps", "Nx", 2), f.Int("/Maps", "Ny", 2);
    // Wx is there but Wy is not, so the failure comes when one of the two extents could already
    // have been read.
    f.Double("/Maps", "Wx", 0.1);
  });
  PlotDataSelection s = Chosen("Maps");
  const MessageList m = Pick('Z', s, {"rearJ"});
  ASSERT_TRUE(m.hasError);
  // Looks for the name of the missing size and leaves the rest of the wording open.
  EXPECT_NE(m.errors.front().find("Wy"), std::string::npos) << m.errors.front();
  EXPECT_FALSE(s.applied);
  // Half a set of extents must not count: a failed choice leaves the flag unset.
  EXPECT_FALSE(s.hasExtents);
}

TEST_F(PlotSelectionRules, OneDimensionalFieldTakesBothAxesFromZ) {
  Read("1d", [](ResultsFixture& f) {
    f.Int("/", "isSpatial", 1);
    f.Listed("/Spatial/n", {1, 2, 3}, "cm-3", "electron density", "", 1);
    f.Vector("/Spatial/Z", {0, 0.009, 0.018});
    // One cell in both X and Y makes the device one-dimensional.
    f.Int("/Spatial", "Nx", 1), f.Int("/Spatial", "Ny", 1);
    f.Double("/Spatial", "Wx", 1), f.Double("/Spatial", "Wy", 1), f.Double("/Spatial", "Wz", 0.018);
  });
  PlotDataSelection s = Chosen("Spatial");
  // A plane left from an earlier choice, and the "XY" passed below, must both give way to "XZ",
  // the plane that contains the one direction there is.
  s.plane = "XY";
  DataRows rows;
  ASSERT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
  EXPECT_EQ(s.dimensions, 1);
  EXPECT_EQ(Names(rows), Strings{"n"});  // no vector entries for a 1-D device
  ASSERT_FALSE(ApplyDataRows('Z', rows, {0}, "XY", "0.005", s, reader).hasError);
  EXPECT_EQ(s.plane, "XZ");
  EXPECT_EQ(s.sectionPosition, 0);
  // This does not come from the text "0.005", which on the mesh 0, 0.009, 0.018 would give 0.56;
  // for a 1-D field the position passed is ignored.
  EXPECT_DOUBLE_EQ(s.sectionIndex, 0.5);
  EXPECT_EQ(s.xPaths, Strings{"/Spatial/Z"});
  EXPECT_EQ(s.yPaths, Strings{"/Spatial/Z"});
  // The border path is formed from the mesh name; the file written here has no such dataset.
  EXPECT_EQ(s.xFacePath, "/Spatial/ZFace");
  EXPECT_DOUBLE_EQ(s.xExtent[1], 0.018);
  EXPECT_EQ(PlotTypesFor(s), (Strings{"Line", "Scatter"}));
}

TEST_F(PlotSelectionRules, TwoDimensionalFieldOffersCurrentVectors) {
  const auto twoD = [](bool withData) {
    // withData is captured by value because the returned function runs after this call has ended.
    return [withData](ResultsFixture& f) {
      f.Int("/", "isSpatial", 1);
      f.Group("/Spatial");
      if (withData) f.Listed("/Spatial/n", {1, 2, 3, 4}, "cm-3", "electron density", "carriers", 1);
      f.Vector("/Spatial/X", {0, 0.1});
      f.Vector("/Spatial/Y", {0});
      f.Vector("/Spatial/Z", {0, 0.018});
      // A single cell in Y leaves X and Z, so the field is two-dimensional.
      f.Int("/Spatial", "Nx", 2), f.Int("/Spatial", "Ny", 1);
      f.Double("/Spatial", "Wx", 0.1), f.Double("/Spatial", "Wy", 0), f.Double("/Spatial", "Wz", 0.018);
    };
  };
  Read("2d", twoD(true));
  PlotDataSelection s = Chosen("Spatial");
  DataRows rows;
  ASSERT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
  EXPECT_EQ(s.dimensions, 2);
  // Jel and Jhol are not datasets written above: the listing adds them with their own header, unit
  // and description.
  EXPECT_EQ(Names(rows), (Strings{"===== carriers =====", "n", "===== vector data =====", "Jel", "Jhol"}));
  EXPECT_EQ(rows.entries[3].unit, "mA/cm2");
  EXPECT_EQ(rows.entries[4].path, "/Spatial/Jhol");
  // Row 3 is Jel, counting both headers. Plane and position may stay empty, since a 2-D field has
  // nothing to cut.
  ASSERT_FALSE(ApplyDataRows('Z', rows, {3}, "", "", s, reader).hasError);
  EXPECT_TRUE(s.isVector);
  EXPECT_EQ(s.zPath, "/Spatial/Jel");
  EXPECT_EQ(s.zDescription, "electron current density");
  EXPECT_EQ(PlotTypesFor(s), (Strings{"Contour", "Quiver"}));
  ASSERT_FALSE(ApplyDataRows('Z', rows, {1}, "", "", s, reader).hasError);
  // Choosing a scalar afterwards must clear the vector flag, or "Quiver" would still be offered
  // for it.
  EXPECT_FALSE(s.isVector);

  Read("2d-empty", twoD(false));  // no other dataset: the vectors lie in the data group
  ASSERT_FALSE(ListDataRows('Z', s, reader, rows).hasError);
  EXPECT_EQ(Names(rows), (Strings{"===== vector data =====", "Jel", "Jhol"}));
  EXPECT_EQ(rows.entries[1].path, "/Spatial/Jel");
}

TEST_F(PlotSelectionRules, OptimisationListsOnlyTheCurrentFitCurves) {
  reader.fitCurveNames = {"XFit(1)", "YFit(1)"};
  // The lists are longer than fitCurveNames by one old entry. The number of names decides how many
  // rows there are, so the third entries must not appear.
  reader.fitCurveUnits = {"V", "mA/cm2", "stale"};
  reader.fitCurvePaths = {"/Curves/Optim/XFit(1)", "/Curves/Optim/YFit(1)", "/stale"};
  reader.fitCurveDescriptions = {"fit voltage", "fit current", "stale"};
  reader.fitCurveGroups = {"", "", "stale"};
  PlotDataSelection s = Chosen("Optim");
  DataRows rows;
  ASSERT_FALSE(ListDataRows('X', s, reader, rows).hasError);
  EXPECT_EQ(Names(rows), (Strings{"XFit(1)", "YFit(1)"}));
  EXPECT_EQ(rows.entries[1].unit, "mA/cm2");
}

TEST_F(PlotSelectionRules, SliceIndexAtAndBeyondTheGridEnds) {
  struct Case {
    std::vector<double> grid;
    double position, index;
  };
  // Between two mesh points the index is interpolated by distance: on 0, 1, 3 the position 2 is
  // half way from index 1 to 2 and gives 1.5. Positions beyond either end stop at the first or
  // last index, and a mesh of one point gives 0 for any position.
  const Case cases[] = {{{0, 1, 2}, 2, 2},    {{0, 1, 2}, 3, 2},       {{0, 1, 2}, -1, 0},     {{0, 1, 2}, 0, 0},
                        {{0, 1, 2}, 1, 1},    {{0, 1, 2}, 1.25, 1.25}, {{-0.5, 0.5}, 0, 0.5},  {{0, 1, 3}, 2, 1.5},
                        {{5}, 7, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(SliceIndex(c.grid, c.position), c.index) << c.position;
}

TEST_F(PlotSelectionRules, CurveSheetTextNamesTheNumberOfPoints) {
  // Checks the count at the start and the mention of the Excel file, not the full wording.
  EXPECT_TRUE(CurveSheetText(11).starts_with("there are 11 sweep points in this resultsfile\n\n"));
  EXPECT_NE(CurveSheetText(11).find("Excel file"), std::string::npos);
}

}  // namespace
