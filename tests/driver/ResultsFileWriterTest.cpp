/*
 * Writes results and run descriptions into a temporary HDF5 file and reads them back with
 * ResultsFileReader, checking paths, shapes, values and attributes. The two fixtures differ in the
 * state of the file: ResultsStageFile hands the stage writer a closed file, which a successful
 * stage opens and closes itself, while RunDescription keeps its file open for the description
 * writers until Reader closes it. Result tests fill the current result set or a grid indexed
 * [B][A] and describe the run in a ResultsStage. Description tests that need settings declare a
 * tree, finalise it, and then add the members of its indexed groups.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FreshSettings.h"
#include "support/ResultsFileReader.h"
#include "support/TempFolder.h"
#include "driver/ResultsFileWriter.h"
#include "settings/ParameterClass.h"

namespace {

using Shape = std::vector<hsize_t>;
using Texts = std::vector<std::string>;

// Gives an empty text when there is no error, so a test expecting a message fails on the
// comparison instead of calling front() on an empty list.
std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

// The description is derived from the name, so a test can tell which result an attribute came
// from: "R2" is stored with "about R2".
void SetScalar(ScalarTable& table, const std::string& name, double value,
               const std::string& unit = "V") {
  SetScalarResult(table.Scalar(name), value, unit, "Main", "about " + name);
}

// Values with NaN written as the text "nan", so that whole datasets compare at once.
std::vector<std::string> Spelled(const std::vector<double>& values) {
  // NaN compares unequal to itself, so vectors of doubles holding it could not match.
  // std::to_string keeps six decimals, so 0.7 becomes "0.700000" and differences well below 1e-6
  // go unseen.
  std::vector<std::string> texts;
  for (const double value : values)
    texts.push_back(std::isnan(value) ? "nan" : std::to_string(value));
  return texts;
}

// A created, closed results file, as run setup leaves it.
class ResultsStageFile : public ::testing::Test {
 protected:
  // The file has to exist and be closed before a test calls Write, because the stage opens it by
  // its path and reports an error if it is not there.
  void SetUp() override {
    ASSERT_FALSE(file.CreateFile(path).hasError);
    ASSERT_FALSE(file.Close().hasError);
    current.resultsFile = &file;
  }
  // Passes both the current set and the grid each time; the stage's fields tell the writer whether
  // this is a single point or a sweep. The grid stays empty in the single-point tests.
  MessageList Write(const ResultsStage& stage) {
    return WriteResultsStage(file, path, current, grid, stage);
  }
  // A sweep grid of new result sets.
  void SizeGrid(int32_t nA, int32_t nB) {
    // Rows are B and columns A: SizeGrid(3, 1) gives one row of three points, reached as
    // grid[0][0] to grid[0][2]. Sets held before are replaced by empty ones.
    grid.assign(static_cast<size_t>(nB), std::vector<ResultSet>(static_cast<size_t>(nA)));
  }

  // The order of declaration matters: `path` is built from `folder`, so `folder` must come first.
  // Members are destroyed in reverse order, so `file` goes before the folder it lies in.
  TempFolder folder;
  std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ResultSet current;
  SweepPointGrid grid;
};

}  // namespace

// A scalar of a single point has the shape of a sweep table with one B row and one A column, {1,
// 1}, while a curve is a plain vector.
TEST_F(ResultsStageFile, ASinglePointStoresScalarsAsOneByOneAndCurvesAsVectors) {
  SetScalarResult(current.Scalars.Scalar("Voc"), 0.712, "V", "Main", "open-circuit voltage");
  SetScalar(current.PLA, "front contact", 1.5, "mW/cm2");
  SetCurveResult(current.Curves.Curve("JV/J"), std::vector<double>{-40, 0, 10}, "mA/cm2", "JV",
                 "current density");
  // Read before the write, so the stored attribute is compared with the index the table gave the
  // result when it was filled.
  const int32_t vocIndex = current.Scalars.Find("Voc")->Index;
  ASSERT_FALSE(Write(ResultsStage{}).hasError);
  EXPECT_FALSE(file.isOpen);

  ResultsFileReader read(path);
  EXPECT_EQ(read.Shape("/Scalars/Voc"), (Shape{1, 1}));
  EXPECT_EQ(read.Values("/Scalars/Voc"), std::vector<double>{0.712});
  EXPECT_EQ(read.Text("/Scalars/Voc", "Unit"), "V");
  EXPECT_EQ(read.Text("/Scalars/Voc", "Group"), "Main");
  EXPECT_EQ(read.Text("/Scalars/Voc", "Description"), "open-circuit voltage");
  EXPECT_EQ(read.Int("/Scalars/Voc", "Index"), vocIndex);
  // Without a time series a single point's table carries no isTransient attribute at all; the
  // sweep tables further down carry it with the value 0.
  EXPECT_FALSE(read.HasAttribute("/Scalars", "isTransient"));
  EXPECT_EQ(read.Shape("/PLA/front contact"), (Shape{1, 1}));
  // A table without results gets no group, so a reader has to test for the group before opening
  // it.
  EXPECT_FALSE(read.Has("/CLA"));
  EXPECT_FALSE(read.Has("/Sweep"));

  EXPECT_EQ(read.Shape("/Curves/JV/J"), (Shape{3}));
  EXPECT_EQ(read.Values("/Curves/JV/J"), (std::vector<double>{-40, 0, 10}));
  EXPECT_EQ(read.Text("/Curves/JV/J", "Unit"), "mA/cm2");
  EXPECT_EQ(read.Int("/Curves/JV/J", "Index"), current.Curves.Find("JV/J")->Index);
  // The flags at the root are written even when they are off, so here the test looks for a stored
  // 0 and not for a missing attribute.
  for (const char* flag : {"isTransient", "isSnapshot", "isMaps", "isSpatial", "isDetailed"})
    EXPECT_EQ(read.Int("/", flag), 0) << flag;
  EXPECT_EQ(read.Int("/", "isCurves"), 1);
}

// The flag is still written as 0, while the group it speaks of is left out.
TEST_F(ResultsStageFile, WithoutCurvesIsCurvesIsZero) {
  SetScalar(current.Scalars, "Voc", 0.7);
  ASSERT_FALSE(Write(ResultsStage{}).hasError);
  ResultsFileReader read(path);
  EXPECT_EQ(read.Int("/", "isCurves"), 0);
  EXPECT_FALSE(read.Has("/Curves"));
}

TEST_F(ResultsStageFile, TheFirstTimeSeriesGivesItsTableATimeAxis) {
  // "b" is created before "a", yet the time axis expected below is that of "a". The order of
  // creation thus does not decide which series supplies it.
  ScalarResult& late = current.Scalars.Scalar("b");
  ScalarResult& early = current.Scalars.Scalar("a");
  for (int k = 0; k < 3; ++k) {
    // The two series use different times, which shows whose were stored: "a" has 0, 1e-6 and 2e-6
    // s, "b" has 0, 2e-6 and 4e-6 s. The value is the first argument and the time the second.
    early.AddTimePoint(k * 10.0, k * 1e-6, "mA/cm2", "transient", "current");
    late.AddTimePoint(k, k * 2e-6, "V", "transient", "voltage");
  }
  SetScalar(current.Scalars, "c", 5.0);
  ASSERT_FALSE(Write(ResultsStage{}).hasError);

  ResultsFileReader read(path);
  EXPECT_EQ(read.Int("/Scalars", "isTransient"), 1);
  EXPECT_EQ(read.Values("/Scalars/a"), (std::vector<double>{0, 10, 20}));
  EXPECT_EQ(read.Values("/Scalars/b"), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(read.Text("/Scalars/b", "Unit"), "V");
  EXPECT_EQ(read.Values("/Scalars/time"), (std::vector<double>{0, 1e-6, 2e-6}));
  EXPECT_EQ(read.Text("/Scalars/time", "Unit"), "s");
  EXPECT_EQ(read.Text("/Scalars/time", "Group"), "Snapshot");
  EXPECT_EQ(read.Text("/Scalars/time", "Description"), "snapshot times");
  // The axis is not one of the table's results, so it carries -1 in place of an index.
  EXPECT_EQ(read.Int("/Scalars/time", "Index"), -1);
  // A scalar without time points keeps its {1, 1} shape, even in a table marked as transient.
  EXPECT_EQ(read.Shape("/Scalars/c"), (Shape{1, 1}));
}

// Optimisation results go below an "Optim" group inside /Scalars and /Curves, apart from the
// ordinary results of the same kind.
TEST_F(ResultsStageFile, SnapshotsAndOptimisationResultsHaveTheirOwnPlaces) {
  current.isTransient = current.isSnapshot = true;
  current.snapshotNames = {"t=0", "t=1e-06s"};
  SetScalar(current.OptimScalars, "R2", 0.98, "");
  SetCurveResult(current.OptimCurves.Curve("goal 1"), std::vector<double>{1, 2}, "", "Optim",
                 "fit");
  ResultsStage stage;
  stage.isOptim = true;
  ASSERT_FALSE(Write(stage).hasError);

  ResultsFileReader read(path);
  EXPECT_EQ(read.Int("/", "isTransient"), 1);
  EXPECT_EQ(read.Int("/", "isSnapshot"), 1);
  EXPECT_EQ(read.Texts("/SnapshotNames"), (Texts{"t=0", "t=1e-06s"}));
  EXPECT_EQ(read.Shape("/Scalars/Optim/R2"), (Shape{1, 1}));
  EXPECT_EQ(read.Text("/Scalars/Optim/R2", "Description"), "about R2");
  EXPECT_EQ(read.Values("/Curves/Optim/goal 1"), (std::vector<double>{1, 2}));
  // isCurves speaks of the ordinary curves only: it stays 0 although an optimisation curve was
  // just written.
  EXPECT_EQ(read.Int("/", "isCurves"), 0);
}

// The list grows from one name to two, so the dataset has to be replaced and not just filled
// again. The result set holds no curves here, because writing a curve a second time is an error.
TEST_F(ResultsStageFile, ALaterStageReplacesTheSnapshotNames) {
  current.isTransient = current.isSnapshot = true;
  current.snapshotNames = {"t=0"};
  ASSERT_FALSE(Write(ResultsStage()).hasError);
  current.snapshotNames = {"t=0", "t=1e-06s"};
  // The messages are kept so that a failure can print its text. front() is evaluated only when the
  // assertion fails, so the empty list of a good write is not touched.
  const MessageList second = Write(ResultsStage());
  ASSERT_FALSE(second.hasError) << second.errors.front();
  EXPECT_EQ(ResultsFileReader(path).Texts("/SnapshotNames"), (Texts{"t=0", "t=1e-06s"}));
}

TEST_F(ResultsStageFile, MapAndSpatialAxesAreWrittenWithTheirMeshSizes) {
  // The three mesh sizes differ, so a mix-up of axes would show. Faces lie between neighbouring
  // points and number one fewer: three X values have the two faces 0.5 and 1.5.
  current.hasMaps = current.hasSpatial = true;
  current.Nx = 3;
  current.Ny = 2;
  current.Nz = 4;
  current.X = {0, 1, 2};
  current.Y = {0, 5};
  current.Z = {0, 1, 2, 3};
  current.XFace = {0.5, 1.5};
  current.YFace = {2.5};
  current.ZFace = {0.5, 1.5, 2.5};
  current.Wx = 0.1;
  current.Wy = 0.2;
  current.Wz = 0.3;
  for (const bool detailed : {false, true}) {
    // Each pass starts from an empty file. Otherwise the axes written in the first pass would
    // still be there when the detailed pass checks that they are absent.
    ASSERT_FALSE(file.CreateFile(path).hasError);
    ASSERT_FALSE(file.Close().hasError);
    current.isDetailed = detailed;
    ASSERT_FALSE(Write(ResultsStage{}).hasError) << detailed;

    ResultsFileReader read(path);
    EXPECT_EQ(read.Int("/Maps", "Nx"), 3);
    EXPECT_EQ(read.Int("/Maps", "Ny"), 2);
    EXPECT_EQ(read.Values("/Maps/X"), current.X);
    EXPECT_EQ(read.Values("/Maps/Y"), current.Y);
    EXPECT_EQ(read.Text("/Maps/Y", "Unit"), "cm");
    EXPECT_EQ(read.Double("/Maps", "Wz"), 0.3);
    EXPECT_EQ(read.Int("/Spatial", "isDetailed"), detailed ? 1 : 0);
    EXPECT_EQ(read.Int("/Spatial", "Nz"), 4);
    EXPECT_EQ(read.Double("/Spatial", "Wz"), 0.3);
    // A detailed result keeps its depth but has no lateral mesh: Nx and Ny become 1 and the widths
    // 1.0, while Nz and Wz stay. /Maps keeps its real sizes in both passes.
    EXPECT_EQ(read.Int("/Spatial", "Nx"), detailed ? 1 : 3);
    EXPECT_EQ(read.Int("/Spatial", "Ny"), detailed ? 1 : 2);
    EXPECT_EQ(read.Double("/Spatial", "Wx"), detailed ? 1.0 : 0.1);
    EXPECT_EQ(read.Double("/Spatial", "Wy"), detailed ? 1.0 : 0.2);
    // In the detailed pass the Z axes are left out of /Spatial as well, although Nz still says 4.
    for (const char* axis : {"X", "Y", "Z", "XFace", "YFace", "ZFace"})
      EXPECT_EQ(read.Has(std::string("/Spatial/") + axis), !detailed) << axis;
    if (!detailed) {
      EXPECT_EQ(read.Values("/Spatial/ZFace"), current.ZFace);
      EXPECT_EQ(read.Values("/Spatial/YFace"), current.YFace);
      EXPECT_EQ(read.Text("/Spatial/XFace", "Unit"), "cm");
    }
    EXPECT_EQ(read.Int("/", "isMaps"), 1);
    EXPECT_EQ(read.Int("/", "isSpatial"), 1);
    EXPECT_EQ(read.Int("/", "isDetailed"), detailed ? 1 : 0);
  }
}

// An entry is NaN for either of two reasons: the point has no results, as the second one here, or
// it ran without giving this result, as the first one does for Voc.
TEST_F(ResultsStageFile, ASweepTableHoldsNaNWhereAPointHasNoResult) {
  SizeGrid(3, 1);
  SetScalar(grid[0][2].Scalars, "Voc", 0.7);
  SetScalar(grid[0][0].CLA, "bulk", 1.0, "mA/cm2");
  // The flags are set by hand because filling a table does not set them; the middle point keeps
  // its default, read back below as 0.
  grid[0][0].hasResults = grid[0][2].hasResults = true;
  ResultsStage stage;
  stage.isSweep = true;
  stage.savePerPoint = false;
  stage.nSweepA = 3;
  ASSERT_FALSE(Write(stage).hasError);

  ResultsFileReader read(path);
  EXPECT_EQ(read.Shape("/Scalars/Voc"), (Shape{1, 3}));
  // Only the third A value holds Voc, so the single B row reads NaN, NaN, 0.7.
  EXPECT_EQ(Spelled(read.Values("/Scalars/Voc")), Spelled({NAN, NAN, 0.7}));
  EXPECT_EQ(read.Text("/Scalars/Voc", "Description"), "about Voc");
  EXPECT_EQ(Spelled(read.Values("/CLA/bulk")), Spelled({1.0, NAN, NAN}));
  EXPECT_EQ(read.Shape("/Sweep/hasResults"), (Shape{1, 3}));
  EXPECT_EQ(read.Values("/Sweep/hasResults"), (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(read.Int("/Scalars", "isTransient"), 0);
  EXPECT_EQ(read.Int("/CLA", "isTransient"), 0);
  EXPECT_FALSE(read.Has("/PLA"));
  EXPECT_EQ(read.Int("/", "isCurves"), 0);
  EXPECT_EQ(read.Int("/", "isMaps"), 0);
  // isDetailed is left out when a whole sweep is written at once, unlike isCurves and isMaps,
  // which are written as 0.
  EXPECT_FALSE(read.HasAttribute("/", "isDetailed"));
}

TEST_F(ResultsStageFile, ASweepTableTakesItsAttributesFromTheLastPointHoldingTheResult) {
  SizeGrid(2, 2);
  // The two points disagree in unit and description on purpose. Row B = 2 comes after row B = 1,
  // so grid[1][0] is the last holder of Jsc and its attributes win.
  SetScalarResult(grid[0][1].Scalars.Scalar("Jsc"), 40, "mA/cm2", "Main", "point (2,1)");
  SetScalarResult(grid[1][0].Scalars.Scalar("Jsc"), 0.04, "A/cm2", "Main", "point (1,2)");
  SetCurveResult(grid[1][1].Curves.Curve("JV"), std::vector<double>{1, 2}, "mA/cm2", "JV", "jv");
  ResultsStage stage;
  stage.isSweep = true;
  stage.savePerPoint = false;
  stage.nSweepA = stage.nSweepB = 2;
  ASSERT_FALSE(Write(stage).hasError);

  ResultsFileReader read(path);
  EXPECT_EQ(read.Shape("/Scalars/Jsc"), (Shape{2, 2}));
  // The values are stored as each point gave them: 40 is not converted to the A/cm2 that the
  // table's attribute names.
  EXPECT_EQ(Spelled(read.Values("/Scalars/Jsc")), Spelled({NAN, 40, 0.04, NAN}));
  EXPECT_EQ(read.Text("/Scalars/Jsc", "Unit"), "A/cm2");
  EXPECT_EQ(read.Text("/Scalars/Jsc", "Description"), "point (1,2)");
  EXPECT_EQ(read.Int("/Scalars/Jsc", "Index"), grid[1][0].Scalars.Find("Jsc")->Index);
  // The one-based names put A first, the reverse of the grid's index order. Curves keep a group
  // for each point instead of being joined into a table.
  EXPECT_EQ(read.Values("/Curves/Sweep(2,2)/JV"), (std::vector<double>{1, 2}));
  EXPECT_EQ(read.Int("/", "isCurves"), 1);
  EXPECT_EQ(read.Int("/", "isSpatial"), 0);
}

// Here the stage is written once after each point. The scalar tables are written anew from the
// grid each time, whereas each curve is added under its own point's prefix.
TEST_F(ResultsStageFile, PerPointWritingShowsOnlyThePointsThatRan) {
  SizeGrid(2, 2);
  ResultsStage stage;
  stage.isSweep = true;
  stage.savePerPoint = true;
  stage.nSweepA = stage.nSweepB = 2;
  const double voc[] = {0.70, 0.71};
  for (int32_t ia = 0; ia < 2; ++ia) {
    // What the sweep runner does around each point.
    current.Clear();
    // SweepPointPrefix takes zero-based indices and its text ends in a slash: (1, 0) stands for
    // "Sweep(2,1)/".
    current.SetPathPrefix(SweepPointPrefix(ia, 0));
    SetScalar(current.Scalars, "Voc", voc[ia]);
    SetCurveResult(current.Curves.Curve("JV"), std::vector<double>{voc[ia]}, "V", "JV", "jv");
    // The flag has to be set before the results are handed to the grid, because /Sweep/hasResults
    // is expected to be 1 for this point in the write that follows.
    current.hasResults = true;
    grid[0][static_cast<size_t>(ia)].TakePointResults(current);
    stage.sweepIndexA = ia;
    ASSERT_FALSE(Write(stage).hasError) << ia;

    // The reader lives only within the pass, so it is gone before the next Write opens the same
    // file.
    ResultsFileReader read(path);
    if (ia == 0) {
      // The table has its full 2 by 2 size from the first write on. Points still to come are NaN,
      // and the second pass fills entry 1 while keeping 0.70 in entry 0.
      EXPECT_EQ(Spelled(read.Values("/Scalars/Voc")), Spelled({0.70, NAN, NAN, NAN}));
      EXPECT_EQ(read.Values("/Sweep/hasResults"), (std::vector<double>{1, 0, 0, 0}));
      EXPECT_FALSE(read.Has("/Curves/Sweep(2,1)"));
    } else {
      EXPECT_EQ(Spelled(read.Values("/Scalars/Voc")), Spelled({0.70, 0.71, NAN, NAN}));
      EXPECT_EQ(read.Values("/Sweep/hasResults"), (std::vector<double>{1, 1, 0, 0}));
    }
    EXPECT_EQ(read.Values("/Curves/" + SweepPointPrefix(ia, 0) + "JV"),
              std::vector<double>{voc[ia]});
    EXPECT_EQ(read.Int("/", "isCurves"), 1);
  }
}

// The group name comes from the stage's sweep index, since no path prefix is set on the result set
// here: sweepIndexA = 1 gives "Sweep(2,1)". savePerPoint is left at its default.
TEST_F(ResultsStageFile, PerPointAxesGoBelowThePointsPrefix) {
  SizeGrid(2, 1);
  current.hasMaps = true;
  current.Nx = 2;
  current.X = {0, 1};
  current.Y = {0};
  ResultsStage stage;
  stage.isSweep = true;
  stage.nSweepA = 2;
  stage.sweepIndexA = 1;
  ASSERT_FALSE(Write(stage).hasError);
  ResultsFileReader read(path);
  EXPECT_EQ(read.Int("/Maps/Sweep(2,1)", "Nx"), 2);
  EXPECT_EQ(read.Values("/Maps/Sweep(2,1)/X"), (std::vector<double>{0, 1}));
  // The sizes stand beside the axes in the point's group, so that points with different meshes can
  // share the file.
  EXPECT_FALSE(read.HasAttribute("/Maps", "Nx"));
  EXPECT_EQ(read.Int("/", "isMaps"), 1);
}

TEST_F(ResultsStageFile, TheFirstFailingWriteEndsTheStageWithTheFileOpen) {
  SetCurveResult(current.Curves.Curve("JV"), std::vector<double>{1}, "", "", "");
  ASSERT_FALSE(Write(ResultsStage{}).hasError);
  // The curve from the first write is still in the file, and a curve dataset is not overwritten.
  // The error returns before the stage reaches its closing step.
  EXPECT_EQ(FirstError(Write(ResultsStage{})), "cannot write vector data: dataset already exists");
  EXPECT_TRUE(file.isOpen);
  // After a failed stage closing the file falls to the caller. It has to happen here, before the
  // file is removed and the next stage tries to open it.
  ASSERT_FALSE(file.Close().hasError);

  std::filesystem::remove(path);
  // The stage opens an existing file and does not create a missing one, so a removed file is
  // reported with its path.
  EXPECT_EQ(FirstError(Write(ResultsStage{})), "problem opening h5 file '" + path.string() + "'");
}

// --- Run description ---

class RunDescription : public FreshSettings {
 protected:
  // The base SetUp is called explicitly because this override replaces it. The file is left open,
  // as the description writers take an open file and no path.
  void SetUp() override {
    FreshSettings::SetUp();
    ASSERT_FALSE(file.CreateFile(path).hasError);
  }
  // Group "Sweep" with GroupA and GroupB, each element holding Parameter and Values.
  ParameterClass& SweepTree(int32_t groups) {
    // Lookup adds the nodes it is asked for while the tree is being declared, so this builds the
    // settings from an empty root.
    ParameterClass* sweep = tree.Lookup("Sweep");
    sweep->Lookup("Enable")->SetBool().boolValue = true;
    sweep->Lookup("NGroups")->SetInt().intValue = groups;
    for (const char* group : {"GroupA", "GroupB"}) {
      sweep->Lookup(group)->SetIndexed(group);
      sweep->Lookup(std::string(group) + ".Parameter")->SetString();
      // Values gets no type here, because each test chooses its own: lists of doubles, integers,
      // options or text, or a single double as a wrong case.
      sweep->Lookup(std::string(group) + ".Values");
    }
    // The layout of a group's elements is declared before this call, and the tests add instances
    // only after it.
    tree.Finalize();
    return *sweep;
  }
  // Appends a member to the group and returns its Values node.
  ParameterClass& AddMember(ParameterClass& sweep, const std::string& group,
                            const std::string& parameter) {
    ParameterClass* members = sweep.Lookup(group);
    // AddInstance returns the position of the new element, which is then looked up in `elements`.
    // The tests fill the returned node before they add another member to the same group.
    ParameterClass& member = members->elements[static_cast<size_t>(members->AddInstance())];
    member.Lookup("Parameter")->textValue = parameter;
    return *member.Lookup("Values");
  }
  ResultsFileReader Reader() {
    // The writer's handle is closed first, so that what it wrote is in the file when the reader
    // opens it.
    EXPECT_FALSE(file.Close().hasError);
    return ResultsFileReader(path);
  }

  TempFolder folder;
  std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ParameterClass tree;
};

TEST_F(RunDescription, SettingsLinesAndRootAttributes) {
  const Texts lines{"settingsfile = 'cell.txt';", "Solver.SolutionType = 'light JV-curve';"};
  ASSERT_FALSE(WriteSettingsLines(file, lines).hasError);
  ASSERT_FALSE(WriteRunAttributes(file, true, false).hasError);
  ResultsFileReader read = Reader();
  EXPECT_EQ(read.Texts("/settings"), lines);
  EXPECT_EQ(read.Int("/", "isSweep"), 1);
  EXPECT_EQ(read.Int("/", "isOptim"), 0);
  // Both version texts are fixed expectations, so raising either version in the writer means
  // changing it here too.
  EXPECT_EQ(read.Text("/", "hvVersion"), "2.5.2");
  EXPECT_EQ(read.Text("/", "h5Version"), "1.0");
}

TEST_F(RunDescription, SweepValuesAreStoredInTheUnitTheyWereGivenIn) {
  ParameterClass& sweep = SweepTree(2);
  ParameterClass& thickness = AddMember(sweep, "GroupA", "Device.Thickness");
  thickness.SetDoubleVector("um");
  // Values are held in cm and written in the unit given with them: 0.01 cm is stored as 100 um,
  // 0.015 cm as 150 um and 0.02 cm as 200 um.
  thickness.doubleVector = {0.01, 0.015, 0.02};  // cm, as the settings hold them
  ParameterClass& count = AddMember(sweep, "GroupA", "Mesh.Count");
  count.typeCode = ParameterTypeCode::IntVector;
  count.intVector = {10, 20, 30};
  ParameterClass& model = AddMember(sweep, "GroupB", "Optical.Model");
  model.typeCode = ParameterTypeCode::OptionVector;
  model.textVector = {"simple", "detailed"};
  // GroupA(1) and GroupA(3) as written in the settings.
  sweep.Lookup("GroupA")->elementIndices = {1, 3};
  ASSERT_FALSE(WriteSweepDescription(file, sweep).hasError);
  EXPECT_EQ(FirstSweepParameter(sweep), "Device.Thickness");

  ResultsFileReader read = Reader();
  const std::string first = "/Sweep/GroupA(1)/Values", third = "/Sweep/GroupA(3)/Values";
  const std::vector<double> stored = read.Values(first);
  ASSERT_EQ(stored.size(), 3u);
  // The conversion is done in floating point, so the numbers are compared with a tolerance and not
  // for equality.
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(stored[k], 100 + 50.0 * k, 1e-9) << k;
  EXPECT_EQ(read.Text(first, "Unit"), "um");
  EXPECT_EQ(read.Text(first, "Type"), "double");
  EXPECT_EQ(read.Text(first, "Parameter"), "Device.Thickness");
  EXPECT_EQ(read.Values(third), (std::vector<double>{10, 20, 30}));
  // An integer list has a Unit attribute with empty text, whereas a text list, checked below, has
  // no Unit at all.
  EXPECT_EQ(read.Text(third, "Unit"), "");
  EXPECT_EQ(read.Text(third, "Type"), "int");
  EXPECT_EQ(read.Texts("/Sweep/GroupB(1)/Values"), (Texts{"simple", "detailed"}));
  EXPECT_EQ(read.Text("/Sweep/GroupB(1)/Values", "Type"), "string");
  EXPECT_FALSE(read.HasAttribute("/Sweep/GroupB(1)/Values", "Unit"));
  EXPECT_EQ(read.Int("/Sweep", "NGroups"), 2);
  // NGroupA counts the members and NSweepA the values in each. Members of a group vary together,
  // so two lists of three values give 3 steps and not 9.
  EXPECT_EQ(read.Int("/Sweep", "NGroupA"), 2);
  EXPECT_EQ(read.Int("/Sweep", "NSweepA"), 3);
  EXPECT_EQ(read.Int("/Sweep", "NGroupB"), 1);
  EXPECT_EQ(read.Int("/Sweep", "NSweepB"), 2);
}

TEST_F(RunDescription, OneSweepGroupLeavesGroupBOut) {
  ParameterClass& sweep = SweepTree(1);
  ParameterClass& values = AddMember(sweep, "GroupA", "Device.Thickness");
  values.SetDoubleVector("um");
  values.doubleVector = {0.01, 0.02, 0.03};
  // Group B holds a member with a valid list type, so it is NGroups = 1 that keeps it out of the
  // file and not a fault in its values.
  AddMember(sweep, "GroupB", "Optical.Model").typeCode = ParameterTypeCode::TextVector;
  ASSERT_FALSE(WriteSweepDescription(file, sweep).hasError);
  ResultsFileReader read = Reader();
  EXPECT_EQ(read.Int("/Sweep", "NGroups"), 1);
  EXPECT_EQ(read.Int("/Sweep", "NGroupA"), 1);
  EXPECT_EQ(read.Int("/Sweep", "NSweepA"), 3);
  EXPECT_FALSE(read.HasAttribute("/Sweep", "NGroupB"));
  EXPECT_FALSE(read.HasAttribute("/Sweep", "NSweepB"));
  EXPECT_FALSE(read.Has("/Sweep/GroupB(1)"));
}

TEST_F(RunDescription, SweepValuesThatAreNoListAreAnInternalError) {
  ParameterClass& sweep = SweepTree(1);
  // A single double in place of a list stops the writer with a message that gives the full path of
  // the node, one-based index included.
  AddMember(sweep, "GroupA", "Device.Thickness").typeCode = ParameterTypeCode::Double;
  EXPECT_EQ(FirstError(WriteSweepDescription(file, sweep)),
            "internal: sweep values 'Sweep.GroupA(1).Values' hold no list of values");
  // A node without sweep groups gives an empty name and no error.
  EXPECT_EQ(FirstSweepParameter(*tree.Lookup("Nothing")), "");
}

TEST_F(RunDescription, OptimisationGoalsCarryTheAttributesOfTheirType) {
  ParameterClass* optim = tree.Lookup("Optim");
  optim->Lookup("Variable")->SetIndexed("iopt");
  optim->Lookup("Variable.Parameter")->SetString();
  optim->Lookup("Goal")->SetIndexed("igoal");
  for (const char* name : {"Type", "ResultName", "XResultName", "YResultName"})
    optim->Lookup(std::string("Goal.") + name)->SetString();
  optim->Lookup("Goal.CurveRange.Enable")->SetBool();
  optim->Lookup("Goal.CurveRange.Xmin")->SetDouble("");
  optim->Lookup("Goal.CurveRange.Xmax")->SetDouble("");
  tree.Finalize();
  for (const char* parameter : {"Device.Thickness", "Bulk.Tau"}) {
    ParameterClass* variables = optim->Lookup("Variable");
    variables->elements[static_cast<size_t>(variables->AddInstance())]
        .Lookup("Parameter")
        ->textValue = parameter;
  }
  ParameterClass* goals = optim->Lookup("Goal");
  // The goals are all added before references to them are taken, so that no later AddInstance can
  // move an element one of them refers to.
  goals->AddInstance();
  goals->AddInstance();
  goals->AddInstance();
  ParameterClass& curve = goals->elements[0];
  curve.Lookup("Type")->textValue = "curve";
  // The word "sweep" stands for the swept parameter: the file gets the name passed to the writer,
  // Device.Thickness. The second goal's "JV/V" is an ordinary result name and is stored unchanged.
  curve.Lookup("XResultName")->textValue = "sweep";
  curve.Lookup("YResultName")->textValue = "Voc";
  curve.Lookup("CurveRange.Enable")->boolValue = true;
  curve.Lookup("CurveRange.Xmin")->doubleValue = 0.5;
  curve.Lookup("CurveRange.Xmax")->doubleValue = 2.5;
  ParameterClass& plainCurve = goals->elements[1];
  plainCurve.Lookup("Type")->textValue = "curve";
  plainCurve.Lookup("XResultName")->textValue = "JV/V";
  plainCurve.Lookup("YResultName")->textValue = "JV/J";
  ParameterClass& single = goals->elements[2];
  single.Lookup("Type")->textValue = "single";
  single.Lookup("ResultName")->textValue = "Jsc";

  ASSERT_FALSE(WriteOptimDescription(file, *optim, "Device.Thickness", true).hasError);
  ResultsFileReader read = Reader();
  EXPECT_EQ(read.Int("/Optim", "NVariable"), 2);
  EXPECT_EQ(read.Int("/Optim", "NGoals"), 3);
  EXPECT_EQ(read.Text("/Optim/Variable(2)", "Parameter"), "Bulk.Tau");
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "Type"), "curve");
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "XResultName"), "Device.Thickness");
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "YResultName"), "Voc");
  EXPECT_EQ(read.Int("/Optim/Goal(1)", "hasRange"), 1);
  EXPECT_EQ(read.Double("/Optim/Goal(1)", "Xmin"), 0.5);
  EXPECT_EQ(read.Double("/Optim/Goal(1)", "Xmax"), 2.5);
  EXPECT_EQ(read.Text("/Optim/Goal(2)", "XResultName"), "JV/V");
  // Without an enabled range only hasRange = 0 is written. Xmin and Xmax are then missing, so a
  // reader must check the flag first.
  EXPECT_EQ(read.Int("/Optim/Goal(2)", "hasRange"), 0);
  EXPECT_FALSE(read.HasAttribute("/Optim/Goal(2)", "Xmin"));
  EXPECT_FALSE(read.HasAttribute("/Optim/Goal(2)", "ResultName"));
  EXPECT_EQ(read.Text("/Optim/Goal(3)", "ResultName"), "Jsc");
  // A goal carries only the names its type uses: ResultName for a single value, XResultName and
  // YResultName for a curve.
  EXPECT_FALSE(read.HasAttribute("/Optim/Goal(3)", "XResultName"));
}

TEST_F(RunDescription, AMinOrMaxGoalInASweepStopsAfterItsGroupIsWritten) {
  ParameterClass* optim = tree.Lookup("Optim");
  optim->Lookup("Goal")->SetIndexed("igoal");
  optim->Lookup("Goal.Type")->SetString();
  optim->Lookup("Goal.ResultName")->SetString();
  tree.Finalize();
  ParameterClass* goals = optim->Lookup("Goal");
  for (const char* type : {"min", "single"}) {
    ParameterClass& goal = goals->elements[static_cast<size_t>(goals->AddInstance())];
    goal.Lookup("Type")->textValue = type;
    goal.Lookup("ResultName")->textValue = "Voc";
  }
  // The same two goals are accepted when there is no sweep, which shows that the error below comes
  // from the combination and not from the goal type.
  ASSERT_FALSE(WriteOptimDescription(file, *optim, "", false).hasError);
  // Starts again from an empty file, so that the groups read below come from the second call
  // alone.
  ASSERT_FALSE(file.CreateFile(path).hasError);
  EXPECT_EQ(FirstError(WriteOptimDescription(file, *optim, "", true)),
            "a 'min' or 'max' goal type can not be combined with a sweep");
  ResultsFileReader read = Reader();
  // The goal's attributes are written before its type is checked against the sweep, so the refused
  // goal is in the file while the one after it is not reached.
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "Type"), "min");
  EXPECT_EQ(read.Text("/Optim/Goal(1)", "ResultName"), "Voc");
  EXPECT_FALSE(read.Has("/Optim/Goal(2)"));
  // The count is written even though the tree declares no variables, and despite the error in the
  // goals.
  EXPECT_EQ(read.Int("/Optim", "NVariable"), 0);
}
