// The Excel export read back with openpyxl: sheets, labels, headers and their colours,
// comments and every number against its HDF5 value, for results files with and without
// sweep and optimisation, and the failures that stop it or block the workbook.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cmath>
#include <limits>

#include "ExcelExportFixture.h"
#include "ResultsFixtureFile.h"
#include "WorkbookDump.h"
#include "cmd/ExcelCellGrid.h"
#include "cmd/SimulationRunnerClass.h"

namespace {

using Texts = std::vector<std::string>;
// Fill colours as openpyxl reports them, alpha first and then red, green and blue. Neighbouring
// groups alternate between the two, and the leftmost group is silver.
const std::string kSilver = "FFC0C0C0";
const std::string kGrey = "FF808080";
const std::string kCannotDelete =
    "cannot delete existing Excel file; file is likely opened in another application, please close it";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Base of the sweep and optimisation fixtures too, which reuse its values and add their own
// writers for the same results path.
class ExcelExport : public ExcelExportFixture {
 protected:
  // A results file with scalars in two groups, a loss breakdown and two curves.
  void WriteSinglePoint(bool withCurves = true) {
    // The fixture object lives only inside this method, so it is destroyed before a test starts
    // the export.
    ResultsFixture fixture(results);
    // The braces hold group, description, unit and a number. The group comes back in row 1, the
    // unit in row 3 and the description as the comment of the name cell; an empty description, as
    // for Jsc, gives no comment.
    WriteScalarResult(fixture, "/Scalars/Voc", {{voc}}, {"Main", "open-circuit voltage", "V", 1});
    WriteScalarResult(fixture, "/Scalars/Jsc", {{jsc}}, {"Main", "", "mA/cm2", 2});
    WriteScalarResult(fixture, "/Scalars/Rs", {{rs}}, {"Other", "series resistance", "Ohm cm2", 3});
    WriteScalarResult(fixture, "/PLA/front metal", {{0.125}}, {"Shading", "", "mW/cm2", 1});
    if (withCurves) {
      WriteCurveResult(fixture, "/Curves/V", voltages, {"JV", "terminal voltage", "V", 1});
      WriteCurveResult(fixture, "/Curves/J", currents, {"JV", "", "mA/cm2", 2});
    }
  }

  // Values such as 0.1 + 0.2 and 1e-9 / 3 have no short decimal form, so digits lost on the way
  // into the workbook would change them.
  const double voc = 0.71234567890123456, jsc = -41.98765432109876, rs = 0.1 + 0.2;
  const std::vector<double> voltages{0.0, 0.35, 0.7123456789012345};
  const std::vector<double> currents{-41.98765432109876, -40.5, 1e-9 / 3};
};

TEST_F(ExcelExport, SinglePointGivesScalarLossAndCurveSheetsWithoutSweepColumns) {
  WriteSinglePoint();
  const WorkbookDump dump = ExportAndRead();
  EXPECT_EQ(dump.SheetNames(), (Texts{"Scalars", "PLA", "Curves"}));

  const WorkbookSheet& scalars = dump.Sheet("Scalars");
  EXPECT_EQ(scalars.Text("A1"), "Main");
  EXPECT_TRUE(scalars.IsMerged("A1:B1"));
  EXPECT_EQ(scalars.Fill("A1"), kSilver);
  EXPECT_EQ(scalars.Text("C1"), "Other");
  EXPECT_EQ(scalars.Fill("C1"), kGrey);
  // Only a group of two or more columns is merged; "Other" has the single column C and stays a
  // plain cell.
  EXPECT_EQ(scalars.merged, Texts{"A1:B1"});
  for (const char* header : {"A1", "C1"}) EXPECT_TRUE(scalars.IsBold(header)) << header;
  EXPECT_EQ(scalars.Text("A2"), "Voc");
  EXPECT_EQ(scalars.Text("B2"), "Jsc");
  EXPECT_EQ(scalars.Text("C2"), "Rs");
  EXPECT_EQ(scalars.Text("A3"), "V");
  EXPECT_EQ(scalars.Text("B3"), "mA/cm2");
  EXPECT_EQ(scalars.Text("C3"), "Ohm cm2");
  EXPECT_TRUE(SameNumber(scalars.Number("A4"), voc));
  EXPECT_TRUE(SameNumber(scalars.Number("B4"), jsc));
  EXPECT_TRUE(SameNumber(scalars.Number("C4"), rs));
  EXPECT_EQ(scalars.Comment("A2"), "open-circuit voltage");
  EXPECT_FALSE(scalars.HasComment("B2"));
  EXPECT_EQ(scalars.Comment("C2"), "series resistance");
  // Three columns of four rows make 12 cells, less B1, which is covered by the merged header
  // A1:B1: 11.
  EXPECT_EQ(scalars.cells.size(), 3u * 4u - 1u);  // no "#", no label column

  const WorkbookSheet& losses = dump.Sheet("PLA");
  EXPECT_EQ(losses.Text("A1"), "Shading");
  EXPECT_EQ(losses.Fill("A1"), kSilver);
  EXPECT_EQ(losses.Text("A2"), "front metal");
  EXPECT_TRUE(SameNumber(losses.Number("A4"), 0.125));

  const WorkbookSheet& curves = dump.Sheet("Curves");
  EXPECT_TRUE(curves.IsMerged("A1:B1"));
  EXPECT_EQ(curves.Text("A1"), "JV");
  EXPECT_EQ(curves.Fill("A1"), kSilver);
  EXPECT_EQ(curves.Text("A2"), "V");
  EXPECT_EQ(curves.Comment("A2"), "terminal voltage");
  EXPECT_EQ(curves.Text("B3"), "mA/cm2");
  for (size_t k = 0; k < voltages.size(); ++k) {
    const std::string row = std::to_string(4 + k);
    EXPECT_TRUE(SameNumber(curves.Number("A" + row), voltages[k])) << row;
    EXPECT_TRUE(SameNumber(curves.Number("B" + row), currents[k])) << row;
  }
  // Values start in row 4, so the three curve points fill rows 4 to 6 and row 7 must be empty.
  EXPECT_FALSE(curves.Has("A7"));
}

// Sweep of 3 points (group A: a double in um and an int) by 2 (group B: a text).
class ExcelSweepExport : public ExcelExport {
 protected:
  // typeB is written as the type name of the group B parameter, so a test can pass one that the
  // export does not know.
  void WriteSweep(const std::string& typeB = "string") {
    ResultsFixture fixture(results);
    // The closing 3 and 2 are NSweepA and NSweepB. Both parameters of group A step together, so
    // they need 3 values each, and the sweep has 3 * 2 = 6 points, not 3 * 3 * 2.
    SweepWithSizes(fixture,
                   {{"Device.Thickness", "double", "um", thickness, {}}, {"Mesh.Count", "int", "", {10, 20, 30}, {}}},
                   {{"Optical.Model", typeB, "", {}, {"simple", "detailed"}}}, 3, 2);
    // NSweepB rows of NSweepA values; point (2, 1) without Voc, (3, 2) infinite.
    WriteScalarResult(fixture, "/Scalars/Voc", {{0.70, kNaN, 0.72}, {0.71, 0.73, kInf}},
                      {"Main", "open-circuit voltage", "V", 1});
    WriteScalarResult(fixture, "/Scalars/FF", {{80.1, 80.2, 80.3}, {81.1, 81.2, 81.3}}, {"Main", "", "%", 2});
    WriteScalarResult(fixture, "/Scalars/Rs", {{0.5, 0.6, 0.7}, {0.8, 0.9, 1.0}}, {"Other", "", "Ohm cm2", 3});
    // Point (2, 1) gets no curve at all, which lets a test see whether a gap uses up part of the
    // curve sheet limit.
    for (int ib = 1; ib <= 2; ++ib)
      for (int ia = 1; ia <= 3; ++ia)
        if (!(ia == 2 && ib == 1))
          WriteCurveResult(fixture, "/Curves/Sweep(" + std::to_string(ia) + "," + std::to_string(ib) + ")/J",
                           {double(ia), double(ib), 0.5}, {"JV", "", "mA/cm2", 1});
  }
  const std::vector<double> thickness{100.0, 150.0, 200.0};
};

TEST_F(ExcelSweepExport, EveryPointHasItsLabelAndSweepValuesInItsRow) {
  WriteSweep();
  const WorkbookDump dump = ExportAndRead(4);
  const WorkbookSheet& scalars = dump.Sheet("Scalars");
  EXPECT_EQ(scalars.Text("A3"), "#");
  // Group A runs fastest: point (a, b) stands in row 4 + 3 * (b - 1) + (a - 1), so (2, 2) is in
  // row 8.
  const Texts labels{"(1, 1)", "(2, 1)", "(3, 1)", "(1, 2)", "(2, 2)", "(3, 2)"};
  for (size_t k = 0; k < labels.size(); ++k) {
    const std::string row = std::to_string(4 + k);
    EXPECT_EQ(scalars.Text("A" + row), labels[k]);
    // k % 3 is the step of group A and k < 3 the first step of group B. For k = 4 the row holds
    // 150 um, 20 and "detailed".
    EXPECT_TRUE(SameNumber(scalars.Number("B" + row), thickness[k % 3])) << row;
    EXPECT_TRUE(SameNumber(scalars.Number("C" + row), 10.0 * (k % 3 + 1))) << row;
    EXPECT_EQ(scalars.Text("D" + row), k < 3 ? "simple" : "detailed") << row;
  }
  EXPECT_FALSE(scalars.Has("A10"));
  EXPECT_EQ(scalars.Text("B2"), "Device.Thickness");
  EXPECT_EQ(scalars.Text("B3"), "um");
  EXPECT_EQ(scalars.Text("C2"), "Mesh.Count");
  // A parameter with an empty unit gets no cell in row 3, not a cell with empty text.
  EXPECT_FALSE(scalars.Has("C3"));
  EXPECT_EQ(scalars.Text("D2"), "Optical.Model");
  EXPECT_FALSE(scalars.Has("D3"));

  // The label column and three parameters fill A to D, so the results begin at E. The sweep block
  // takes the first colour, which turns "Main" grey here although it is silver without a sweep.
  EXPECT_EQ(scalars.merged, (Texts{"A1:D1", "E1:F1"}));
  EXPECT_EQ(scalars.Text("A1"), "Sweep Parameters");
  EXPECT_EQ(scalars.Fill("A1"), kSilver);
  EXPECT_EQ(scalars.Text("E1"), "Main");
  EXPECT_EQ(scalars.Fill("E1"), kGrey);
  EXPECT_EQ(scalars.Text("G1"), "Other");
  EXPECT_EQ(scalars.Fill("G1"), kSilver);
}

TEST_F(ExcelSweepExport, ResultValuesStandInTheRowOfTheirPointAndNaNOrInfLeaveCellsEmpty) {
  WriteSweep();
  const WorkbookDump dump = ExportAndRead(4);
  const WorkbookSheet& scalars = dump.Sheet("Scalars");
  EXPECT_EQ(scalars.Text("E2"), "Voc");
  EXPECT_EQ(scalars.Comment("E2"), "open-circuit voltage");
  // The two rows written by WriteSweep, end to end. The gaps are at k = 1, point (2, 1) in row 5,
  // and k = 5, point (3, 2) in row 9.
  const std::vector<double> voc{0.70, kNaN, 0.72, 0.71, 0.73, kInf};
  const std::vector<double> ff{80.1, 80.2, 80.3, 81.1, 81.2, 81.3};
  for (size_t k = 0; k < voc.size(); ++k) {
    const std::string row = std::to_string(4 + k);
    // A number cell of a workbook cannot hold NaN or infinity, so the cell must be absent; a zero
    // or a text in its place would fail the test.
    if (std::isfinite(voc[k]))
      EXPECT_TRUE(SameNumber(scalars.Number("E" + row), voc[k])) << row;
    else
      EXPECT_FALSE(scalars.Has("E" + row)) << row;
    EXPECT_TRUE(SameNumber(scalars.Number("F" + row), ff[k])) << row;
    EXPECT_TRUE(SameNumber(scalars.Number("G" + row), 0.5 + 0.1 * double(k))) << row;
  }
}

TEST_F(ExcelSweepExport, CurveSheetsFollowThePointsUpToTheLimitAndAMissingPointCounts) {
  WriteSweep();
  const WorkbookDump dump = ExportAndRead(4);
  // The limit of 4 covers the points (1,1), (2,1), (3,1) and (1,2). Point (2,1) has no curve but
  // still counts, so three curve sheets remain and (2,2) is not reached.
  EXPECT_EQ(dump.SheetNames(), (Texts{"Scalars", "Curves Sweep(1,1)", "Curves Sweep(3,1)", "Curves Sweep(1,2)"}));
  const WorkbookSheet& point = dump.Sheet("Curves Sweep(3,1)");
  EXPECT_EQ(point.Text("A1"), "JV");
  EXPECT_EQ(point.Fill("A1"), kSilver);
  EXPECT_EQ(point.Text("A2"), "J");
  // WriteSweep starts the curve of point (a, b) with the values a and b, so 3 and 1 prove that the
  // sheet holds the data of its own point.
  EXPECT_TRUE(SameNumber(point.Number("A4"), 3.0));
  EXPECT_TRUE(SameNumber(point.Number("A5"), 1.0));
  EXPECT_EQ(point.Text("A3"), "mA/cm2");
  EXPECT_TRUE(point.merged.empty());
}

TEST_F(ExcelSweepExport, NoCurveSheetWithALimitOfZero) {
  WriteSweep();
  EXPECT_EQ(ExportAndRead(0).SheetNames(), Texts{"Scalars"});
  // The second file has a loss breakdown, whose sheet is written even with a limit of 0: the limit
  // holds for curve sheets only.
  WriteSinglePoint();
  EXPECT_EQ(ExportAndRead(0).SheetNames(), (Texts{"Scalars", "PLA"}));
}

TEST_F(ExcelSweepExport, AnUnknownSweepTypeStopsTheExportAndLeavesNoWorkbook) {
  WriteSweep("complex");
  const MessageList messages = Export();
  EXPECT_EQ(FirstError(messages), "unknown type 'complex' of the sweep values '/Sweep/GroupB(1)/Values'");
  // The fixture sets blocked to true beforehand, so false here has been set by the export itself.
  EXPECT_FALSE(blocked);
  EXPECT_FALSE(SimulationRunnerClass::FileExists(workbook));
}

TEST_F(ExcelSweepExport, ASweepDescriptionThatDoesNotFitItsPointsStopsTheExport) {
  struct Case {
    int32_t nSweepA;
    std::string error;
  };
  const std::string sizeError = "the sweep size in the results file '" + results.string() + "' is not valid";
  // Sizes of 0 and of 2000000 * 2 = 4000000 points, more than the 1048576 rows of a sheet, fail as
  // sizes. A size of 4 passes that check and fails later, because the thickness has only 3 values.
  const std::vector<Case> cases = {{0, sizeError + " (NGroups 2, NSweepA 0, NSweepB 2)"},
                                   {2000000, sizeError + " (NGroups 2, NSweepA 2000000, NSweepB 2)"},
                                   {4, "the sweep values '/Sweep/GroupA(1)/Values' hold 3 values for 4 sweep points"}};
  for (const Case& c : cases) {
    {
      // The inner block destroys the fixture before Export opens the same path.
      ResultsFixture fixture(results);
      SweepWithSizes(fixture, {{"Device.Thickness", "double", "um", thickness, {}}},
                     {{"Optical.Model", "string", "", {}, {"simple", "detailed"}}}, c.nSweepA, 2);
      WriteScalarResult(fixture, "/Scalars/FF", {{80.1, 80.2, 80.3}, {81.1, 81.2, 81.3}}, {"Main", "", "%", 1});
    }
    const MessageList messages = Export();
    EXPECT_EQ(FirstError(messages), c.error) << c.nSweepA;
    EXPECT_FALSE(SimulationRunnerClass::FileExists(workbook)) << c.nSweepA;
  }
}

class ExcelOptimExport : public ExcelExport {
 protected:
  // isOptim at the root marks the file as an optimisation. Results below an Optim path go to the
  // sheet "Optim", while eta stays in "Scalars".
  void WriteOptimisation(bool withCurves) {
    ResultsFixture fixture(results);
    fixture.Int("/", "isOptim", 1);
    WriteScalarResult(fixture, "/Scalars/eta", {{22.5}}, {"Main", "", "%", 1});
    WriteScalarResult(fixture, "/Scalars/Optim/Voc", {{voc}}, {"Optim", "open-circuit voltage", "V", 1});
    // The dots belong to the result's name and come back unchanged in its cell. A description of
    // nullopt gives no comment, as an empty one does.
    WriteScalarResult(fixture, "/Scalars/Optim/Bulk.Tau.fitted", {{1.25e-3}}, {"Optim", std::nullopt, "s", 2});
    if (withCurves) {
      WriteCurveResult(fixture, "/Curves/Optim/objective", {3.0, 1.5, 0.25}, {"Optim", "goal distance", "", 1});
      WriteCurveResult(fixture, "/Curves/Optim/J", currents, {"Optim", std::nullopt, "mA/cm2", 2});
    }
  }
};

TEST_F(ExcelOptimExport, ScalarResultsBlockAndCurveResultsFromColumnE) {
  WriteOptimisation(true);
  const WorkbookDump dump = ExportAndRead();
  EXPECT_EQ(dump.SheetNames(), (Texts{"Scalars", "Optim"}));
  const WorkbookSheet& optim = dump.Sheet("Optim");
  // Scalars are laid out along rows here, with name, unit and value in A to C from row 2 on.
  // Curves keep the column layout of the other sheets: name in row 2, unit in row 3, values from
  // row 4.
  EXPECT_EQ(optim.Text("A1"), "scalar results");
  EXPECT_TRUE(optim.IsMerged("A1:C1"));
  EXPECT_TRUE(optim.IsBold("A1"));
  EXPECT_EQ(optim.Fill("A1"), "");
  EXPECT_EQ(optim.Text("A2"), "Voc");
  EXPECT_EQ(optim.Comment("A2"), "open-circuit voltage");
  EXPECT_EQ(optim.Text("B2"), "V");
  EXPECT_TRUE(SameNumber(optim.Number("C2"), voc));
  EXPECT_EQ(optim.Text("A3"), "Bulk.Tau.fitted");
  EXPECT_FALSE(optim.HasComment("A3"));
  EXPECT_EQ(optim.Text("B3"), "s");
  EXPECT_TRUE(SameNumber(optim.Number("C3"), 1.25e-3));

  EXPECT_EQ(optim.Text("E1"), "curve results");
  EXPECT_TRUE(optim.IsMerged("E1:F1"));
  EXPECT_TRUE(optim.IsBold("E1"));
  EXPECT_EQ(optim.Text("E2"), "objective");
  EXPECT_EQ(optim.Comment("E2"), "goal distance");
  EXPECT_EQ(optim.Text("F2"), "J");
  EXPECT_EQ(optim.Text("F3"), "mA/cm2");
  for (size_t k = 0; k < currents.size(); ++k)
    EXPECT_TRUE(SameNumber(optim.Number("F" + std::to_string(4 + k)), currents[k]));
  EXPECT_TRUE(SameNumber(optim.Number("E6"), 0.25));
  // Column D separates the two blocks. The longest column ends in row 6, so rows 1 to 7 cover both
  // blocks and one row below.
  for (int row = 1; row <= 7; ++row) EXPECT_FALSE(optim.Has("D" + std::to_string(row))) << row;
}

TEST_F(ExcelOptimExport, WithoutOptimisationCurvesNothingStandsFromColumnE) {
  WriteOptimisation(false);
  const WorkbookDump dump = ExportAndRead();
  EXPECT_EQ(dump.SheetNames(), (Texts{"Scalars", "Optim"}));
  const WorkbookSheet& optim = dump.Sheet("Optim");
  EXPECT_EQ(optim.Text("A1"), "scalar results");
  // Looking from D onwards also rules out a lone "curve results" header in E1.
  EXPECT_EQ(optim.CellsFromColumn('D'), Texts{});
  EXPECT_EQ(optim.merged, Texts{"A1:C1"});
}

TEST_F(ExcelExport, AFolderAtTheWorkbookPathBlocksAndTheResultsFileIsNotOpened) {
  // No results file at all: an opened results file would give its own error instead.
  std::filesystem::create_directories(workbook / "inside");
  const MessageList messages = Export();
  EXPECT_EQ(messages.errors, Texts{kCannotDelete});
  EXPECT_TRUE(blocked);
  EXPECT_TRUE(std::filesystem::is_directory(workbook / "inside"));

  // With the folder gone the same runner succeeds, so a blocked export can simply be repeated.
  std::filesystem::remove_all(workbook);
  WriteSinglePoint();
  EXPECT_FALSE(Export().hasError);
  EXPECT_FALSE(blocked);
  EXPECT_TRUE(std::filesystem::is_regular_file(workbook));
}

TEST_F(ExcelExport, AMissingWorkbookFolderIsAnUnknownProblemThatNoRetryMends) {
  WriteSinglePoint();
  // Changes the path for this test only, since googletest builds a new fixture object for each
  // test.
  workbook = temp / "no such folder" / "cell_results.xlsx";
  EXPECT_EQ(Export().errors, Texts{"unkown problem while creating Excel file"});
  EXPECT_FALSE(blocked);
}

TEST_F(ExcelExport, AStopRemovesTheOldWorkbookAndLeavesNone) {
  WriteSinglePoint();
  ASSERT_FALSE(Export().hasError);
  ASSERT_TRUE(std::filesystem::is_regular_file(workbook));
  // Makes the second export fail while the workbook of the first still exists. Left in place, that
  // workbook would pass for the result of the failed run.
  std::filesystem::remove(results);
  const MessageList messages = Export();
  EXPECT_TRUE(messages.hasError);
  EXPECT_NE(FirstError(messages).find(results.filename().string()), std::string::npos) << FirstError(messages);
  EXPECT_FALSE(blocked);
  EXPECT_FALSE(SimulationRunnerClass::FileExists(workbook));
}

TEST_F(ExcelExport, AnOldWorkbookIsReplaced) {
  // The first workbook has no curves, so a "Curves" sheet after the second export can only come
  // from the new results.
  WriteSinglePoint(false);
  ASSERT_FALSE(Export().hasError);
  WriteSinglePoint(true);
  EXPECT_EQ(ExportAndRead().SheetNames(), (Texts{"Scalars", "PLA", "Curves"}));
}

TEST_F(ExcelExport, AWorkbookTheLibraryCannotWriteBlocksWithTheLibrarysText) {
  WriteSinglePoint();
  workbook = temp / (std::string(300, 'w') + ".xlsx");  // a file name no file system takes
  const MessageList messages = Export();
  ASSERT_EQ(messages.errors.size(), 1u);
  // The expected text is taken from libxlsxwriter itself, so the test follows the library's
  // wording.
  EXPECT_EQ(messages.errors.front(), lxw_strerror(LXW_ERROR_CREATING_XLSX_FILE));
  EXPECT_TRUE(blocked);
  EXPECT_FALSE(SimulationRunnerClass::FileExists(workbook));
}

TEST_F(ExcelExport, AResultsFileAtTheWorkbookPathIsNeverReplaced) {
  WriteSinglePoint();
  // The export has to compare the two paths before it deletes an old workbook, or the results
  // would be lost. Reopening the file below shows that its data survived.
  workbook = results;
  const MessageList messages = Export();
  EXPECT_EQ(messages.errors,
            Texts{"the Excel file '" + results.string() + "' would replace the results file it is made from"});
  EXPECT_FALSE(blocked);
  HDF5FileClass file;
  EXPECT_FALSE(file.OpenReadOnly(results).hasError);
  EXPECT_TRUE(file.PathExists("/Scalars/Voc"));
}

TEST(FileExists, ReportsAnyEntryAtThePath) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "folder");
  std::ofstream(temp / "file") << "x";
  // The link's target does not exist. A check that follows links would report nothing there,
  // although the name is taken.
  std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
  for (const char* name : {"folder", "file", "dangling"})
    EXPECT_TRUE(SimulationRunnerClass::FileExists(temp / name)) << name;
  EXPECT_FALSE(SimulationRunnerClass::FileExists(temp / "missing"));
  // A parent that is a regular file makes the lookup fail with an error of its own, which must
  // also come back as false and not as an exception.
  EXPECT_FALSE(SimulationRunnerClass::FileExists(temp / "file" / "below a file"));
}

TEST(ExcelCellGrid, CellsGrowOnUseAndACommentKeepsTheCellsValue) {
  ExcelCellGrid grid;
  grid.SetNumber(2, 3, 1.5);
  grid.SetSecondText(2, 3, "note");
  grid.SetText(0, 1, "name");
  grid.SetSecondText(0, 1, "about");
  // A negative row gives a null pointer and adds nothing: the grid still has the 3 rows that row
  // index 2 needs.
  EXPECT_EQ(grid.EnsureCell(-1, 0), nullptr);
  ASSERT_EQ(grid.rows.size(), 3u);
  // Rows grow separately, each up to its highest used column, so row 0 has 2 cells and the unused
  // row 1 none. Code that walks the grid must use each row's own size.
  EXPECT_EQ(grid.rows[0].size(), 2u);
  EXPECT_TRUE(grid.rows[1].empty());
  // Cell (0, 0) exists only because column 1 was used; filled tells such padding from a cell with
  // a value.
  EXPECT_FALSE(grid.rows[0][0].filled);
  const ExcelCell& number = grid.rows[2][3];
  EXPECT_TRUE(number.filled && number.numeric && number.hasSecondText);
  EXPECT_EQ(number.number, 1.5);
  EXPECT_EQ(number.secondText, "note");
  const ExcelCell& text = grid.rows[0][1];
  EXPECT_FALSE(text.numeric);
  EXPECT_EQ(text.text, "name");
  EXPECT_EQ(text.secondText, "about");
}

}  // namespace
