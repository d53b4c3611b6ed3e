// The Excel export of results that the core's own results stage wrote: every table the
// writer produces lands in its sheet, column and row, each number equal to the stored one.
// It sits with the driver's tests because the layer check reads the job-runner tests' folder
// as the job runner's own, which may not include the driver.
#include <gtest/gtest.h>

#include <cmath>

#include "ResultsFixtureFile.h"
#include "ExcelExportFixture.h"
#include "WorkbookDump.h"
#include "cmd/SimulationRunnerClass.h"
#include "driver/ResultsFileWriter.h"

namespace {

using Texts = std::vector<std::string>;

// Pairs the core's writer with the export: a test fills `current`, writes it through `file`,
// exports, and compares each checked cell with what Stored reads back from the HDF5 file, not with
// the literals it set.
class ExcelOfCoreResults : public ExcelExportFixture {
 protected:
  // The stored table entry, as the export must show it.
  std::vector<double> Stored(const std::string& path) {
    // A separate reader, closed before the return, leaves no extra handle on the file when the
    // next read opens it.
    HDF5FileClass reader;
    std::vector<double> values;
    // These are EXPECT checks because gtest's ASSERT macros need a function returning void. After
    // a failed read the vector is empty, and `.at(0)` in the caller throws instead of reading past
    // the end.
    EXPECT_FALSE(reader.OpenReadOnly(results).hasError);
    EXPECT_FALSE(reader.ReadVector(path, values).hasError) << path;
    reader.Close();
    return values;
  }

  HDF5FileClass file;
  ResultSet current;
};

// In each table sheet row 1 holds the group, row 2 the name, row 3 the unit, and the values start
// in row 4.
TEST_F(ExcelOfCoreResults, ASinglePointOfTheResultsStage) {
  { ResultsFixture setup(results); }  // the file as run setup leaves it
  current.resultsFile = &file;
  // The numbers need the full precision of a double, so rounding on the way would show: 0.1 + 0.2
  // below is 0.30000000000000004, which fifteen digits would turn into 0.3.
  SetScalarResult(current.Scalars.Scalar("Voc"), 0.71234567890123456, "V", "Main", "open-circuit voltage");
  SetScalarResult(current.Scalars.Scalar("Jsc"), 41.98765432109876, "mA/cm2", "Main", "");
  SetScalarResult(current.PLA.Scalar("front metal"), 1.0 / 3.0, "mW/cm2", "Shading", "");
  SetCurveResult(current.Curves.Curve("V"), std::vector<double>{0.0, 0.35, 0.7}, "V", "JV", "voltage");
  SetCurveResult(current.Curves.Curve("J"), std::vector<double>{-41.9, -41.0, 0.1 + 0.2}, "mA/cm2", "JV", "");
  ASSERT_FALSE(WriteResultsStage(file, results, current, {}, ResultsStage{}).hasError);

  const WorkbookDump dump = ExportAndRead();
  EXPECT_EQ(dump.SheetNames(), (Texts{"Scalars", "PLA", "Curves"}));
  const WorkbookSheet& scalars = dump.Sheet("Scalars");
  EXPECT_EQ(scalars.Text("A1"), "Main");
  EXPECT_EQ(scalars.Text("A2"), "Voc");
  EXPECT_EQ(scalars.Comment("A2"), "open-circuit voltage");
  EXPECT_EQ(scalars.Text("B2"), "Jsc");
  EXPECT_EQ(scalars.Text("B3"), "mA/cm2");
  EXPECT_TRUE(SameNumber(scalars.Number("A4"), Stored("/Scalars/Voc").at(0)));
  EXPECT_TRUE(SameNumber(scalars.Number("B4"), Stored("/Scalars/Jsc").at(0)));
  EXPECT_TRUE(SameNumber(dump.Sheet("PLA").Number("A4"), Stored("/PLA/front metal").at(0)));
  const WorkbookSheet& curves = dump.Sheet("Curves");
  EXPECT_EQ(curves.Text("A1"), "JV");
  // The curve's name is taken from the sheet's own header, so the check holds for whichever of V
  // and J stands in column B.
  const std::vector<double> stored = Stored("/Curves/" + curves.Text("B2"));
  ASSERT_EQ(stored.size(), 3u);
  for (size_t k = 0; k < stored.size(); ++k)
    EXPECT_TRUE(SameNumber(curves.Number("B" + std::to_string(4 + k)), stored[k])) << k;
}

TEST_F(ExcelOfCoreResults, ASweepOfTheResultsStageWithAPointThatFailed) {
  {
    // The inner scope ends the fixture's life before the stage writer opens the same path.
    ResultsFixture setup(results);
    SweepWithSizes(setup, {{"Device.Thickness", "double", "um", {100, 150}, {}}},
                   {{"Bulk.Tau", "double", "us", {10, 1000}, {}}}, 2, 2);
  }
  // The outer index is B and the inner one A, so point (a,b) of the file's one-based names is
  // grid[b-1][a-1].
  SweepPointGrid grid(2, std::vector<ResultSet>(2));
  for (int32_t ib = 0; ib < 2; ++ib) {
    for (int32_t ia = 0; ia < 2; ++ia) {
      if (ia == 1 && ib == 0) continue;  // this point ended with an error
      ResultSet& point = grid[ib][ia];
      point.hasResults = true;
      // Each point gets its own Voc, 0.700, 0.701 and 0.711 V, so exchanged sweep axes would show
      // as wrong numbers.
      SetScalarResult(point.Scalars.Scalar("Voc"), 0.70 + 0.01 * ia + 0.001 * ib, "V", "Main", "");
      SetCurveResult(point.Curves.Curve("J"), std::vector<double>{-40.0 - ia, -39.0 - ib}, "mA/cm2", "JV", "");
    }
  }
  current.resultsFile = &file;
  ResultsStage stage;
  stage.isSweep = true;
  stage.savePerPoint = false;
  stage.nSweepA = stage.nSweepB = 2;
  ASSERT_FALSE(WriteResultsStage(file, results, current, grid, stage).hasError);

  const WorkbookDump dump = ExportAndRead();
  EXPECT_EQ(dump.SheetNames(), (Texts{"Scalars", "Curves Sweep(1,1)", "Curves Sweep(1,2)", "Curves Sweep(2,2)"}));
  const WorkbookSheet& scalars = dump.Sheet("Scalars");
  EXPECT_EQ(scalars.Text("A1"), "Sweep Parameters");
  EXPECT_EQ(scalars.Text("D2"), "Voc");
  const std::vector<double> voc = Stored("/Scalars/Voc");
  ASSERT_EQ(voc.size(), 4u);
  // A runs fastest in the stored table, so entry k = 2 * ib + ia stands in row 4 + k. A NaN entry
  // has to leave its cell empty.
  for (size_t k = 0; k < voc.size(); ++k) {
    const std::string row = std::to_string(4 + k);
    if (std::isnan(voc[k]))
      EXPECT_FALSE(scalars.Has("D" + row)) << row;
    else
      EXPECT_TRUE(SameNumber(scalars.Number("D" + row), voc[k])) << row;
  }
  // Entry 1 is the skipped point (2,1). This check makes sure that the loop above did take its NaN
  // branch.
  EXPECT_TRUE(std::isnan(voc[1]));
  EXPECT_TRUE(SameNumber(scalars.Number("C7"), 1000.0));
  const std::vector<double> curve = Stored("/Curves/Sweep(1,2)/J");
  EXPECT_TRUE(SameNumber(dump.Sheet("Curves Sweep(1,2)").Number("A5"), curve.at(1)));
}

}  // namespace
