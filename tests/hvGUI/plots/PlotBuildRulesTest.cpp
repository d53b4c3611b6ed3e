/*
 * Tests how a stored results file becomes a plot plan, a list of drawing steps plus messages, with
 * no window and no drawing. A typical test writes a small results file with Read, chooses a group
 * and its rows with Chosen and Pick, and hands the selection to PlanSelectedData. Tests of
 * ready-made plots fill in the group and plot name themselves and call PlanCommonPlot. The calls
 * share the fixture's reader, so Read has to come first and a second Read changes what later plans
 * see. The checks filter the plan's steps by kind and compare names, values, units and colours.
 */
#include "plots/PlotBuildRules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/HDF5FileClass.h"
#include "hvGUI/plots/PlotBuildFixtures.h"
#include "plots/PlotSelectionRules.h"
#include "support/TempFolder.h"

namespace {

using Strings = std::vector<std::string>;
using Kind = PlotStep::Kind;

// Keeps the order of the plan, so the tests can check drawing order by index. The pointers lead
// into plan.steps: the plan must be a named variable that outlives the result, not a temporary.
std::vector<const PlotStep*> StepsOf(const PlotPlan& plan, std::initializer_list<Kind> kinds) {
  std::vector<const PlotStep*> steps;
  for (const PlotStep& step : plan.steps)
    if (std::find(kinds.begin(), kinds.end(), step.kind) != kinds.end()) steps.push_back(&step);
  return steps;
}

// Copies the names, so the result stays usable after the plan is gone.
Strings NamesOf(const std::vector<const PlotStep*>& steps) {
  Strings names;
  for (const PlotStep* step : steps) names.push_back(step->name);
  return names;
}

// The text of the title step of that kind, or "(unset)".
std::string TitleOf(const PlotPlan& plan, Kind kind) {
  // The marker text tells a plan without such a step from one whose title is empty; the band
  // diagram, for example, expects an empty Y title and not "(unset)".
  std::string text = "(unset)";
  // The loop runs to the end, so with several steps of the kind the last one counts.
  for (const PlotStep& step : plan.steps)
    if (step.kind == kind) text = step.name;
  return text;
}

// Gives an empty string when there is no error, so it can be streamed into an assertion or
// compared without a check first. It returns a copy, which also makes it usable on a temporary
// plan.
std::string FirstError(const PlotPlan& plan) { return plan.messages.errors.empty() ? "" : plan.messages.errors.front(); }

// Adds the steps a user takes in the panel to the base fixture: choose a group, pick rows per
// axis, ask for a plan. The selection travels through the helpers by value or reference, while the
// file is read through the shared reader.
class PlotBuildRules : public ResultsSelectionTest {
 protected:
  // The selection after the group was chosen and the data buttons were reset, as the panel
  // keeps it.
  PlotDataSelection Chosen(const std::string& group, const Strings& points = {}) {
    // The base class name is needed: this method hides the inherited one, and an unqualified call
    // would call itself without end.
    PlotDataSelection s = ResultsSelectionTest::Chosen(group, points);
    DataButtons buttons;
    ResetDataSelection(s, buttons, &reader, true);
    return s;
  }
  // Lists the axis' rows and applies the named ones.
  void Pick(char axis, PlotDataSelection& s, const Strings& names, const std::string& plane = "",
            const std::string& position = "") {
    // The rows are listed anew for each pick because the listing takes the current selection as
    // input. A failed ASSERT in here leaves only Pick, not the test that called it.
    DataRows rows;
    const MessageList listed = ListDataRows(axis, s, reader, rows);
    ASSERT_FALSE(listed.hasError) << listed.errors.front();
    std::vector<int> chosen;
    // Looping over the names first puts the chosen rows in the order the test asked for, whatever
    // order the listing has. Rows that are not selectable are passed over even if their name fits.
    for (const std::string& n : names)
      for (size_t i = 0; i < rows.entries.size(); ++i)
        if (rows.entries[i].selectable && rows.entries[i].name == n) chosen.push_back(static_cast<int>(i));
    // Catches a name that is missing or listed twice. With two names and one match the sizes are 1
    // and 2, and the pick stops here instead of applying half a selection.
    ASSERT_EQ(chosen.size(), names.size());
    const MessageList applied = ApplyDataRows(axis, rows, chosen, plane, position, s, reader);
    ASSERT_FALSE(applied.hasError) << applied.errors.front();
  }
  // The steps of the group's common plot, which must come without an error.
  PlotPlan Common(const std::string& group, const std::string& plot) {
    PlotDataSelection s;
    s.group = group;
    s.commonPlot = plot;
    PlotPlan plan = PlanCommonPlot(s, reader);
    // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns void.
    EXPECT_FALSE(plan.messages.hasError) << FirstError(plan);
    return plan;
  }
  // The Z grid of the single surface or quiver step, with every value expected.
  void ExpectEverywhere(const Grid& grid, double value) {
    // Without this check an empty grid would pass, as the loops below would compare nothing.
    ASSERT_FALSE(grid.empty());
    for (const std::vector<double>& row : grid)
      for (double v : row) EXPECT_NEAR(v, value, 1e-12);
  }
};

TEST_F(PlotBuildRules, TwoGroupSweepDrawsOneLinePerGroupBValueOverGroupA) {
  Read("voc", [](ResultsFixture& f) { VocSweep(f, {"T", "double", "K", {300, 350}, {}}); });
  PlotDataSelection s = Chosen("Sweep");
  // The expectations below are for a sweep over two groups: three Wz values in group A and two T
  // values in group B.
  ASSERT_EQ(s.groupKind, 1);
  Pick('Z', s, {"Voc"});
  const PlotPlan plan = PlanSelectedData(s, "Line", reader);
  ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
  const auto lines = StepsOf(plan, {Kind::Line});
  // The line names are built from the group B value and its unit, so 300 with unit K becomes "300
  // K".
  ASSERT_EQ(NamesOf(lines), (Strings{"300 K", "350 K"}));
  for (const PlotStep* line : lines) {
    EXPECT_EQ(line->x, (std::vector<double>{0.01, 0.015, 0.02}));
    EXPECT_EQ(line->xUnit, "cm");
    EXPECT_EQ(line->yUnit, "V");
    EXPECT_EQ(line->colorIndex, -1) << "one X dataset: the plot's own colours";
  }
  EXPECT_EQ(lines[0]->y, (std::vector<double>{0.60, 0.61, 0.62}));
  EXPECT_EQ(lines[1]->y, (std::vector<double>{0.58, 0.59, 0.60}));
  EXPECT_EQ(TitleOf(plan, Kind::Title), "Variation of T");
  EXPECT_EQ(TitleOf(plan, Kind::XAxisTitle), "Wz");
  EXPECT_EQ(TitleOf(plan, Kind::YAxisTitle), "open-circuit voltage");

  // The same selection as a contour: the T values that named the lines now form the Y axis. Each
  // row of z belongs to one T, so z[1][0] = 0.58 is the voltage at 350 K and Wz = 0.01, the first
  // point of the second line above.
  const PlotPlan contour = PlanSelectedData(s, "Contour", reader);
  ASSERT_FALSE(contour.messages.hasError) << FirstError(contour);
  const auto surfaces = StepsOf(contour, {Kind::Surface});
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_TRUE(surfaces[0]->smoothContour);
  EXPECT_FALSE(surfaces[0]->equalAxes) << "a sweep's axes keep their log and scale settings";
  EXPECT_FALSE(surfaces[0]->hasExtents);
  EXPECT_EQ(surfaces[0]->y, (std::vector<double>{300, 350}));
  EXPECT_EQ(surfaces[0]->z, (Grid{{0.60, 0.61, 0.62}, {0.58, 0.59, 0.60}}));
  EXPECT_EQ(surfaces[0]->zUnit, "V");
}

TEST_F(PlotBuildRules, TextSweepValuesNameTheLinesButCannotBeAnAxis) {
  // A text parameter fills the last list of the sweep description and leaves the number list
  // empty.
  Read("voc", [](ResultsFixture& f) { VocSweep(f, {"coating", "string", "", {}, {"low", "high"}}); });
  PlotDataSelection s = Chosen("Sweep");
  Pick('Z', s, {"Voc"});
  const PlotPlan lines = PlanSelectedData(s, "Line", reader);
  ASSERT_FALSE(lines.messages.hasError) << FirstError(lines);
  // The parameter has no unit, so the names are the bare texts with nothing appended.
  EXPECT_EQ(NamesOf(StepsOf(lines, {Kind::Line})), (Strings{"low", "high"}));

  // As the contour's Y axis the texts are refused before anything is drawn.
  const PlotPlan contour = PlanSelectedData(s, "Contour", reader);
  EXPECT_EQ(FirstError(contour), "plotting data with non-numerical axis values is currently not supported");
  EXPECT_TRUE(contour.steps.empty());

  // A text parameter chosen as X.
  s.xIsText = true;
  const PlotPlan textX = PlanSelectedData(s, "Line", reader);
  EXPECT_EQ(FirstError(textX), "plotting data with non-numerical axis values is currently not supported");
  EXPECT_TRUE(textX.steps.empty());
}

TEST_F(PlotBuildRules, SweepCurvesShareAColourPerSweepPointAndStartWithAVisibleMarker) {
  Read("curves", SweepCurves);
  // Two sweep points are chosen, so each picked dataset name yields one X or Y dataset per point,
  // two in all.
  const Strings points = {"/Curves/Sweep(1,1)", "/Curves/Sweep(2,1)"};
  PlotDataSelection s = Chosen("Curves", points);
  Pick('X', s, {"V"});
  Pick('Y', s, {"J"});
  const PlotPlan single = PlanSelectedData(s, "Line", reader);
  ASSERT_FALSE(single.messages.hasError) << FirstError(single);
  const auto j = StepsOf(single, {Kind::Line});
  // With several points the dataset name alone would be ambiguous, so the point's name is put in
  // front.
  EXPECT_EQ(NamesOf(j), (Strings{"Sweep(1,1)/J", "Sweep(2,1)/J"}));
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]->y, (std::vector<double>{30, 29, 0}));
  EXPECT_EQ(j[1]->y, (std::vector<double>{31, 29, 0}));
  for (const PlotStep* step : j) {
    // One Y dataset per point needs no grouping: -1 leaves colour and marker to the plot.
    EXPECT_EQ(step->colorIndex, -1);
    EXPECT_EQ(step->markerStyle, -1);
  }
  EXPECT_EQ(TitleOf(single, Kind::XAxisTitle), "V");
  EXPECT_EQ(TitleOf(single, Kind::YAxisTitle), "J");

  // This pick replaces J rather than adding to it: the plans below hold four series and none of
  // them is J.
  Pick('Y', s, {"Jterm", "Jintern"});
  // The series run point by point, and within a point in the order of the picked datasets. The
  // index arithmetic below relies on that order.
  const Strings four = {"Sweep(1,1)/Jterm", "Sweep(1,1)/Jintern", "Sweep(2,1)/Jterm", "Sweep(2,1)/Jintern"};
  struct Case {
    const char* type;
    Kind kind;
    std::vector<double> alpha;
    std::vector<int> styles;
  };
  // Within a point the two datasets are told apart by opacity for lines, 0.6 then 1.0, and by
  // marker style for scatter plots, 1 then 2. The styles start at 1 because 0 is VTK's style for
  // no marker. Both sequences start again at the next point.
  for (const Case& c : {Case{"Line", Kind::Line, {0.6, 1.0, 0.6, 1.0}, {-1, -1, -1, -1}},
                        Case{"Scatter", Kind::Scatter, {1.0, 1.0, 1.0, 1.0}, {1, 2, 1, 2}}}) {
    SCOPED_TRACE(c.type);
    const PlotPlan plan = PlanSelectedData(s, c.type, reader);
    ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
    const auto series = StepsOf(plan, {c.kind});
    ASSERT_EQ(NamesOf(series), four);
    for (size_t i = 0; i < 4; ++i) {
      // Two datasets per point: series 0 and 1 get colour 0, series 2 and 3 get colour 1.
      EXPECT_EQ(series[i]->colorIndex, static_cast<int>(i / 2));
      EXPECT_NEAR(series[i]->alpha, c.alpha[i], 1e-12);
      EXPECT_EQ(series[i]->markerStyle, c.styles[i]);
    }
    // The last series is Jintern of the second point, so its values show that names and data were
    // not mixed up.
    EXPECT_EQ(series[3]->y, (std::vector<double>{33, 30, 1}));
    EXPECT_EQ(TitleOf(plan, Kind::YAxisTitle), "(unset)") << "four labels leave the Y title";
    EXPECT_EQ(TitleOf(plan, Kind::XAxisTitle), "V");
  }
}

TEST_F(PlotBuildRules, SeriesThatCannotBePairedWithTheXDataAreRefusedBeforeAnyRead) {
  Read("curves", SweepCurves);
  PlotDataSelection s = Chosen("Curves", {"/Curves/Sweep(1,1)", "/Curves/Sweep(2,1)"});
  Pick('X', s, {"V"});
  // Written by hand to reach a state that picking would not give: three Y series over two X
  // datasets. The four series of the test above split into two per X dataset, but three do not
  // split evenly.
  s.yPaths = {"/Curves/Sweep(1,1)/J", "/Curves/Sweep(1,1)/Jterm", "/Curves/Sweep(2,1)/J"};
  s.yNames = {"J", "Jterm", "J"};
  s.yUnit = "mA/cm2";
  const PlotPlan three = PlanSelectedData(s, "Line", reader);
  EXPECT_EQ(FirstError(three),
            "cannot pair '3' Y series with '2' X datasets, please select the X and Y data again");
  EXPECT_TRUE(three.steps.empty());
  // An empty X list has its own message and must not end up in the pairing message with a count of
  // 0.
  s.xPaths.clear();
  const PlotPlan none = PlanSelectedData(s, "Line", reader);
  EXPECT_EQ(FirstError(none), "no X data selected, please select the X data");
  EXPECT_TRUE(none.steps.empty());
  // The results file is closed after a failure: it opens for writing again.
  HDF5FileClass file;
  // HDF5 refuses to open a file for writing while the same process holds it open read-only, so
  // success here shows that the failed plans left no handle behind.
  EXPECT_FALSE(file.OpenReadWrite(reader.fileName).hasError);
}

TEST_F(PlotBuildRules, VectorCrossSectionShowsTheLengthOfTheInPlaneVector) {
  // sqrt(3^2 + 4^2) = 5 in the XZ plane of a 2-D device; with JelY = 12 in 3-D, 13.
  struct Case {
    const char* name;
    int32_t ny;
    const char* plane;
    std::string position;
    double length;
  };
  // Both 3-D cuts expect sqrt(9 + 144 + 16) = 13, so the plane sets where the cut lies but drops
  // no component from the length. The 2-D device needs neither plane nor position and passes them
  // empty.
  for (const Case& c : {Case{"2-D XZ", 1, "", "", 5}, Case{"3-D XZ", 2, "XZ", "0.025", 13},
                        Case{"3-D XY", 2, "XY", "0.009", 13}}) {
    SCOPED_TRACE(c.name);
    // Plane and cell count go into the name, so each case writes a file of its own: "field-1",
    // "field-XZ2" and "field-XY2".
    Read(std::string("field-") + c.plane + std::to_string(c.ny), [&](ResultsFixture& f) { CurrentField(f, 3, c.ny, 4); });
    PlotDataSelection s = Chosen("Spatial");
    Pick('Z', s, {"Jel"}, c.plane, c.position);
    ASSERT_TRUE(s.isVector);
    const PlotPlan plan = PlanSelectedData(s, "Contour", reader);
    ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
    const auto surfaces = StepsOf(plan, {Kind::Surface});
    ASSERT_EQ(surfaces.size(), 1u);
    // The field is the same everywhere, so the expected length holds in each cell whatever the
    // position of the cut.
    ExpectEverywhere(surfaces[0]->z, c.length);
    EXPECT_TRUE(surfaces[0]->equalAxes);
    EXPECT_TRUE(surfaces[0]->hasExtents);
    EXPECT_EQ(surfaces[0]->zUnit, "mA/cm2");
    EXPECT_EQ(TitleOf(plan, Kind::Title), "electron current density");
  }
}

TEST_F(PlotBuildRules, QuiverOfATwoDimensionalDeviceTakesTheXAndZComponents) {
  Read("field", [](ResultsFixture& f) { CurrentField(f, 3, 1, 4); });
  PlotDataSelection s = Chosen("Spatial");
  Pick('Z', s, {"Jel"});
  const PlotPlan plan = PlanSelectedData(s, "Quiver", reader);
  ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
  const auto quivers = StepsOf(plan, {Kind::Quiver});
  ASSERT_EQ(quivers.size(), 1u);
  // The plot's vertical axis is the depth of the device, so v takes the Z component, 4, and not a
  // Y component.
  ExpectEverywhere(quivers[0]->u, 3);
  ExpectEverywhere(quivers[0]->v, 4);
  EXPECT_TRUE(quivers[0]->w.empty());
  // Three nodes along X and four along Z, as written by the fixture.
  EXPECT_EQ(quivers[0]->x.size(), 3u);
  EXPECT_EQ(quivers[0]->y.size(), 4u);
  EXPECT_TRUE(quivers[0]->equalAxes);
  // The extents reach to the edges of the device and not just to the outer nodes: the last Z node
  // lies at 0.01575, and half a cell of 0.00225 more gives 0.018.
  EXPECT_DOUBLE_EQ(quivers[0]->xExtent.max, 0.1);
  EXPECT_DOUBLE_EQ(quivers[0]->yExtent.max, 0.018);
}

TEST_F(PlotBuildRules, DepthAxisWithTheSurfacePositionsKeepsTheCellCentresOfTheField) {
  // The last flag adds the surface positions to the stored depth axis, which then no longer
  // matches the four values the field has along Z.
  Read("surfaces", [](ResultsFixture& f) { CurrentField(f, 3, 1, 4, false, true); });
  PlotDataSelection s = Chosen("Spatial");
  Pick('Z', s, {"Jel"});
  const PlotPlan plan = PlanSelectedData(s, "Contour", reader);
  ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
  const auto surfaces = StepsOf(plan, {Kind::Surface});
  ASSERT_EQ(surfaces.size(), 1u);
  ASSERT_EQ(surfaces[0]->y.size(), 4u);
  // A depth of 0.018 in four cells gives a cell size of 0.0045, so the first centre is at 0.00225
  // and the last at 0.01575. The surfaces at 0 and 0.018 must not appear here.
  EXPECT_NEAR(surfaces[0]->y.front(), 0.00225, 1e-12);
  EXPECT_NEAR(surfaces[0]->y.back(), 0.01575, 1e-12);
  EXPECT_EQ(surfaces[0]->x.size(), 3u) << "the X axis fits as it is";
}

TEST_F(PlotBuildRules, CrossSectionNormalToZMeetsTheNodeAtItsPosition) {
  // Nodes along Z at 0.00225, 0.00675, 0.01125 and 0.01575 cm; n counts them from 0.
  struct Case {
    const char* name;
    bool surfaces;
    std::string position;
    double n;
  };
  // The position 0.009 lies midway between nodes 1 and 2, at 0.00675 and 0.01125, hence 1.5. In
  // the last case a linear blend at 0.012 would give about 2.17, but the expected value is 2, that
  // of the nearest node.
  for (const Case& c : {Case{"axis with surfaces", true, "0.01125", 2}, Case{"halfway", true, "0.009", 1.5},
                        Case{"nodes only", false, "0.012", 2}}) {
    SCOPED_TRACE(c.name);
    // The name carries the axis type and the position, so the cases do not share a file.
    Read(std::string("field-") + (c.surfaces ? "s" : "n") + c.position,
         [&](ResultsFixture& f) { CurrentField(f, 3, 2, 4, false, c.surfaces); });
    PlotDataSelection s = Chosen("Spatial");
    Pick('Z', s, {"n"}, "XY", c.position);
    const PlotPlan plan = PlanSelectedData(s, "Contour", reader);
    ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
    const auto surfaces = StepsOf(plan, {Kind::Surface});
    ASSERT_EQ(surfaces.size(), 1u);
    ExpectEverywhere(surfaces[0]->z, c.n);
  }
}

TEST_F(PlotBuildRules, FieldWhoseShapeDoesNotFitItsMeshIsRefused) {
  // The first flag makes the fixture store the field in a shape that does not match its mesh.
  Read("short", [](ResultsFixture& f) { CurrentField(f, 3, 1, 4, true); });
  PlotDataSelection s = Chosen("Spatial");
  Pick('Z', s, {"Jel"});
  for (const char* type : {"Contour", "Quiver"}) {
    const PlotPlan plan = PlanSelectedData(s, type, reader);
    EXPECT_EQ(FirstError(plan), "the shape of dataset '/Spatial/Jel' does not fit its X and Y data") << type;
    // Only the drawing steps are ruled out here; the check does not ask for an empty plan.
    EXPECT_TRUE(StepsOf(plan, {Kind::Surface, Kind::Quiver}).empty());
  }
  // A plane the cross section does not know reads no component at all.
  s.plane = "ZZ";
  EXPECT_EQ(FirstError(PlanSelectedData(s, "Contour", reader)),
            "the shape of dataset '/Spatial/Jel' does not fit its X and Y data");
}

TEST_F(PlotBuildRules, MapContourUsesThePlaneExtentsWithEqualAxes) {
  Read("map", RearMap);
  PlotDataSelection s = Chosen("Maps");
  Pick('Z', s, {"rearJ"});
  const PlotPlan plan = PlanSelectedData(s, "Contour", reader);
  ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
  const auto surfaces = StepsOf(plan, {Kind::Surface});
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_TRUE(surfaces[0]->equalAxes);
  EXPECT_FALSE(surfaces[0]->smoothContour);
  EXPECT_TRUE(surfaces[0]->hasExtents);
  EXPECT_DOUBLE_EQ(surfaces[0]->xExtent.max, 0.1);
  EXPECT_DOUBLE_EQ(surfaces[0]->yExtent.max, 0.05);
  // Each row of z belongs to one Y value, its columns to the X values: two rows of three for this
  // map. The smoothing seen in the sweep contour is off here.
  EXPECT_EQ(surfaces[0]->z, (Grid{{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(TitleOf(plan, Kind::XAxisTitle), "X");
  EXPECT_EQ(TitleOf(plan, Kind::YAxisTitle), "Y");
  EXPECT_EQ(TitleOf(plan, Kind::Title), "rear current");
}

TEST_F(PlotBuildRules, OptimisationOverviewDrawsEachGoalInItsColour) {
  Read("nlsq", TwoCurveGoals);
  const PlotPlan plan = Common("Optim", "Overview");
  const auto series = StepsOf(plan, {Kind::Line, Kind::Scatter});
  // Goal 1 gives one scatter and one line. Goal 2 has a range, so its points are split into two
  // scatters before its line, which makes five.
  ASSERT_EQ(series.size(), 5u);
  const Kind kinds[] = {Kind::Scatter, Kind::Line, Kind::Scatter, Kind::Scatter, Kind::Line};
  const int colors[] = {0, 0, 1, 1, 1};
  // The one faded entry, 0.25, is the scatter with goal 2's points outside its range.
  const double alphas[] = {1, 1, 1, 0.25, 1};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(series[i]->kind, kinds[i]) << i;
    EXPECT_EQ(series[i]->colorIndex, colors[i]) << i;
    EXPECT_DOUBLE_EQ(series[i]->alpha, alphas[i]) << i;
    if (kinds[i] == Kind::Scatter) {
      EXPECT_DOUBLE_EQ(series[i]->markerSize, 10) << i;
      EXPECT_EQ(series[i]->markerStyle, 1) << i;
    } else {
      EXPECT_DOUBLE_EQ(series[i]->lineWidth, 2) << i;
    }
  }
  EXPECT_EQ(series[1]->name, "Goal(1): Jterm");
  EXPECT_EQ(series[4]->name, "Goal(2): Jdark");
  EXPECT_EQ(series[0]->x.size(), 4u) << "goal 1 has no range";
  // Goal 2 has the points 0.1, 0.3, 0.5 and 0.7; the inner two lie in the range and the outer two
  // go to the faded series.
  EXPECT_EQ(series[2]->x, (std::vector<double>{0.3, 0.5}));
  EXPECT_EQ(series[3]->x, (std::vector<double>{0.1, 0.7}));
  EXPECT_EQ(TitleOf(plan, Kind::XAxisTitle), "V");
  EXPECT_EQ(TitleOf(plan, Kind::Title), "curve fitting overview");

  // Goals of another type draw nothing but name the axes.
  reader.optimGoals[0].type = reader.optimGoals[1].type = "Voc";
  const PlotPlan scalar = Common("Optim", "Overview");
  EXPECT_TRUE(StepsOf(scalar, {Kind::Line, Kind::Scatter}).empty());
  // Each goal adds a Y title step of its own, so the names are compared as a list; TitleOf would
  // show only the last.
  EXPECT_EQ(NamesOf(StepsOf(scalar, {Kind::YAxisTitle})), (Strings{"Jterm", "Jdark"}));
  EXPECT_EQ(TitleOf(scalar, Kind::Title), "curve fitting overview");
}

TEST_F(PlotBuildRules, BandDiagramIsDrawnInMicrometresAndElectronvolts) {
  Read("bands", TwoDetailedLayers);
  const PlotPlan plan = Common("Spatial", "band diagram");
  const auto lines = StepsOf(plan, {Kind::Line});
  ASSERT_EQ(NamesOf(lines), (Strings{"conduction band edge", "electron quasi-Fermi potential",
                                     "hole quasi-Fermi potential", "valence band edge"}));
  // The two band edges share a colour, while each quasi-Fermi potential has one of its own.
  const int colors[] = {1, 2, 3, 1};
  for (size_t q = 0; q < 4; ++q) {
    EXPECT_EQ(lines[q]->colorIndex, colors[q]);
    EXPECT_DOUBLE_EQ(lines[q]->lineWidth, 2);
    EXPECT_EQ(lines[q]->xUnit, "um");
    EXPECT_EQ(lines[q]->yUnit, "eV");
    ASSERT_EQ(lines[q]->x.size(), 5u);
    EXPECT_DOUBLE_EQ(lines[q]->x.front(), 0);
    // The depth of 0.018 cm times 10000 is 180 um; the small tolerance allows for rounding in the
    // conversion.
    EXPECT_NEAR(lines[q]->x.back(), 180, 1e-9);
  }
  // The gap of the stored edges, as stored (no change of sign).
  EXPECT_NEAR(lines[0]->y.back() - lines[3]->y.back(), 1.12, 1e-12);
  EXPECT_DOUBLE_EQ(lines[0]->y.front(), -0.3);
  EXPECT_EQ(TitleOf(plan, Kind::XAxisTitle), "Z");
  EXPECT_EQ(TitleOf(plan, Kind::YAxisTitle), "");
  EXPECT_EQ(TitleOf(plan, Kind::Title), "band diagram");

  // Reads a second file, with a Spatial group but no band data. PlanCommonPlot is called directly
  // because Common treats an error as a failed test.
  Read("plain", [](ResultsFixture& f) { CurrentField(f, 3, 1, 4); });
  PlotDataSelection s;
  s.group = "Spatial";
  s.commonPlot = "band diagram";
  const PlotPlan none = PlanCommonPlot(s, reader);
  EXPECT_EQ(FirstError(none), "no band diagram data available");
  EXPECT_TRUE(none.steps.empty());
}

TEST_F(PlotBuildRules, LossPiesReadTheChosenBreakdownOfTheChosenPoint) {
  Read("losses", [](ResultsFixture& f) {
    PowerLosses(f, 1, 1, 0, 0);
    CurrentLosses(f);
  });
  PlotDataSelection s;
  s.group = "Losses";
  // Captures the selection by reference: a call leaves its plot name in s, and the group set above
  // applies to all pies of this test.
  const auto pies = [&](const std::string& plot) {
    s.commonPlot = plot;
    const PlotPlan plan = PlanCommonPlot(s, reader);
    EXPECT_FALSE(plan.messages.hasError) << FirstError(plan);
    const auto steps = StepsOf(plan, {Kind::Pies});
    EXPECT_EQ(steps.size(), 1u) << plot;
    // Returns a copy because the step lives in the plan, which ends with this call. The empty step
    // avoids reading the front of an empty list after a failed check.
    return steps.empty() ? PlotStep() : *steps.front();
  };
  const auto total = [](const std::vector<LossEntry>& entries) {
    double sum = 0;
    for (const LossEntry& e : entries) sum += e.value;
    return sum;
  };
  const PlotStep pla = pies("PLA");
  EXPECT_EQ(pla.name, "electro-optical power losses [mW/cm2]");
  EXPECT_EQ(pla.pieSize, 150);
  // Checked first because at() throws for a missing key, which would end the test with an
  // exception instead of a clear message.
  ASSERT_EQ(pla.losses.count("optics"), 1u);
  EXPECT_DOUBLE_EQ(total(pla.losses.at("optics")), 8.5) << "Text goes when Rext and Aext are given";
  EXPECT_DOUBLE_EQ(total(pla.losses.at("bulk")), 6) << "the generated power is no loss";
  EXPECT_EQ(pla.losses.count("external circuit"), 0u);

  const PlotStep electrical = pies("PLA w/o optics");
  EXPECT_EQ(electrical.name, "electrical power losses [mW/cm2]");
  EXPECT_EQ(electrical.losses.count("optics"), 0u);
  EXPECT_DOUBLE_EQ(total(electrical.losses.at("bulk")), 6);

  const PlotStep cla = pies("CLA");
  EXPECT_EQ(cla.name, "current losses [mA/cm2]");
  EXPECT_EQ(cla.pieSize, 250);
  EXPECT_DOUBLE_EQ(total(cla.losses.at("optics")), 3);
  const PlotStep avoidable = pies("CLA avoidable");
  EXPECT_EQ(avoidable.name, "CLA with avoidable light-trapping losses only [mA/cm2]");
  // The avoidable variant counts less in optics than the full breakdown, 2.8 against 3.
  EXPECT_DOUBLE_EQ(total(avoidable.losses.at("optics")), 2.8);

  // Other pairs draw nothing and say nothing.
  s.group = "Optim";
  s.commonPlot = "band diagram";
  // Called directly, since the helper above insists on exactly one pie step.
  const PlotPlan nothing = PlanCommonPlot(s, reader);
  EXPECT_TRUE(nothing.steps.empty());
  EXPECT_FALSE(nothing.messages.hasError);
}

TEST_F(PlotBuildRules, LossPiesOfASweepPointReadItsElement) {
  Read("sweep-losses", [](ResultsFixture& f) {
    TwoGroupSweep(f);
    // Losses for a 3 x 2 sweep, with the values placed at element (2, 1) only. Reading any other
    // element gives 0, so a mixed-up index cannot pass.
    PowerLosses(f, 3, 2, 2, 1);
  });
  PlotDataSelection s;
  s.group = "Losses";
  s.commonPlot = "PLA";
  s.sweepIndexA = 2, s.sweepIndexB = 1;
  const PlotPlan plan = PlanCommonPlot(s, reader);
  ASSERT_FALSE(plan.messages.hasError) << FirstError(plan);
  const auto pies = StepsOf(plan, {Kind::Pies});
  ASSERT_EQ(pies.size(), 1u);
  ASSERT_EQ(pies[0]->losses.at("bulk").size(), 2u);
  // The same bulk sum of 6 as in the test without a sweep, now taken from one element.
  EXPECT_DOUBLE_EQ(pies[0]->losses.at("bulk")[0].value + pies[0]->losses.at("bulk")[1].value, 6);
  s.sweepIndexA = 0;  // every dataset holds 0 there
  const PlotPlan other = PlanCommonPlot(s, reader);
  ASSERT_FALSE(other.messages.hasError);
  EXPECT_DOUBLE_EQ(StepsOf(other, {Kind::Pies})[0]->losses.at("bulk")[0].value, 0);
}

TEST(PlotAxisTitles, RepeatsCountOnceAndFourLabelsLeaveTheTitle) {
  // Up to three different labels are joined with commas. Repeats are dropped before the joining,
  // so J, J, P becomes "J, P", and a fourth label gives an empty title.
  EXPECT_EQ(AxisTitleOf({"a", "b", "c"}), "a, b, c");
  EXPECT_EQ(AxisTitleOf({"J", "J", "P"}), "J, P");
  EXPECT_EQ(AxisTitleOf({"a", "b", "c", "d"}), "");
  EXPECT_EQ(AxisTitleOf({}), "");
}

}  // namespace
