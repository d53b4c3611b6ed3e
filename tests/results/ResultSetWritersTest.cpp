/*
 * Checks how a ResultSet writes maps, spatial arrays and detailed profiles to an HDF5 file, by
 * writing through the set and reading the datasets back from disk. The fixture leaves the file
 * created but closed, so a writer has to reopen it through the pointer the set holds. The writers
 * share the set's datasetCounter, which supplies the Index attribute, and its flags, which tell
 * what was written. A ResultsFileSession spans several writes to keep the file open between them.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "results/ResultSet.h"
#include "support/ResultsFileReader.h"
#include "support/TempFolder.h"

namespace {

using Shape = std::vector<hsize_t>;

std::vector<double> Ramp(size_t count, double start = 0) {
  std::vector<double> values(count);
  std::iota(values.begin(), values.end(), start);
  return values;
}

std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

// A created, closed results file that the set's writers reopen, with saving on.
class DirectWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(file.CreateFile(path).hasError);
    ASSERT_FALSE(file.Close().hasError);
    set.resultsFile = &file;
    set.saveMaps = true;
    set.saveSpatial = true;
  }

  // Members are destroyed in reverse order: the set first, then the file it points to, and the
  // folder after both. The path is built from the folder and so has to follow it.
  TempFolder folder;
  std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ResultSet set;
};

}  // namespace

TEST_F(DirectWriters, AMapOfOneRowBecomesOnlyALineProfile) {
  const auto values = Ramp(50, 1);
  // After nx = 50 and ny = 1 come the block's start (0, 0) and its exclusive end (50, 1), so (50 -
  // 0) * (1 - 0) = 50 values are due.
  ASSERT_FALSE(
      set.WriteMapResult("psi", "V", "Maps", "potential", 50, 1, 0, 0, 50, 1, values).hasError);
  EXPECT_FALSE(set.hasMaps);
  EXPECT_TRUE(set.hasLineProfiles);
  EXPECT_EQ(set.datasetCounter, 0);
  const CurveResult* profile = set.Curves.Find("psi(X)");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->values, values);
  EXPECT_EQ(profile->Unit, "V");
  EXPECT_EQ(profile->Group, "line profiles of Maps");
  EXPECT_EQ(profile->Description, "potential");
  EXPECT_FALSE(file.isOpen);
  ResultsFileReader read(path);
  EXPECT_FALSE(read.Has("/Maps"));
}

TEST_F(DirectWriters, AMapOfOneColumnHasNoLineProfile) {
  ASSERT_FALSE(
      set.WriteMapResult("n", "cm-3", "Maps", "electrons", 1, 5, 0, 0, 1, 5, Ramp(5)).hasError);
  EXPECT_TRUE(set.Curves.empty());
  EXPECT_FALSE(set.hasLineProfiles);
  EXPECT_TRUE(set.hasMaps);
  ResultsFileReader read(path);
  // Rows come first in the file: nx = 1 and ny = 5 read back as (5, 1).
  EXPECT_EQ(read.Shape("/Maps/n"), (Shape{5, 1}));
}

TEST_F(DirectWriters, MapAndSpatialDatasetsTakeTheDatasetCounterAsIndex) {
  // Starting at 2 tells a taken counter value from a fixed 0 or 1: the map gets Index 2, the
  // spatial array Index 3, and the counter ends at 4.
  set.datasetCounter = 2;
  set.SetPathPrefix("Sweep(1,2)/");
  // A 4 x 3 map written in two blocks of rows; only the first holds the row at Y = 0.
  const auto all = Ramp(12, 10);
  // Both spans view the vector above and copy nothing. With four values to a row, the first eight
  // are rows 0 and 1 and the last four are row 2.
  const std::span<const double> first(all.data(), 8), second(all.data() + 8, 4);
  ASSERT_FALSE(
      set.WriteMapResult("psi", "V", "Maps", "potential", 4, 3, 0, 0, 4, 2, first).hasError);
  ASSERT_FALSE(
      set.WriteMapResult("psi", "V", "Maps", "potential", 4, 3, 0, 2, 4, 3, second).hasError);
  // Two blocks of one map count as one dataset, so the counter moves from 2 to 3 and not to 4.
  EXPECT_EQ(set.datasetCounter, 3);
  EXPECT_EQ(set.Curves.Find("psi(X,Y=0)")->values, (std::vector<double>{10, 11, 12, 13}));

  // Spatial extents n1 = Nz, n2 = Nx, n3 = Ny give (Ny, Nx, Nz).
  ASSERT_FALSE(set.WriteSpatialResult("n", "cm-3", "Spatial", "electrons", 2, 3, 4, 0, 0, 0, 2, 3,
                                      4, Ramp(24))
                   .hasError);
  EXPECT_EQ(set.datasetCounter, 4);
  EXPECT_TRUE(set.hasMaps);
  EXPECT_TRUE(set.hasSpatial);
  EXPECT_FALSE(set.isDetailed);

  ResultsFileReader read(path);
  EXPECT_EQ(read.Shape("/Maps/Sweep(1,2)/psi"), (Shape{3, 4}));
  EXPECT_EQ(read.Values("/Maps/Sweep(1,2)/psi"), all);
  EXPECT_EQ(read.Int("/Maps/Sweep(1,2)/psi", "Index"), 2);
  EXPECT_EQ(read.Text("/Maps/Sweep(1,2)/psi", "Unit"), "V");
  EXPECT_EQ(read.Text("/Maps/Sweep(1,2)/psi", "Group"), "Maps");
  EXPECT_EQ(read.Text("/Maps/Sweep(1,2)/psi", "Description"), "potential");
  EXPECT_EQ(read.Shape("/Spatial/Sweep(1,2)/n"), (Shape{4, 3, 2}));
  EXPECT_EQ(read.Values("/Spatial/Sweep(1,2)/n"), Ramp(24));
  EXPECT_EQ(read.Int("/Spatial/Sweep(1,2)/n", "Index"), 3);
}

TEST_F(DirectWriters, LineProfilesFollowTheSavedMapWithoutSavingIt) {
  set.saveMaps = false;
  ASSERT_FALSE(
      set.WriteMapResult("psi", "V", "Maps", "potential", 3, 2, 0, 0, 3, 2, Ramp(6)).hasError);
  EXPECT_FALSE(set.hasMaps);
  EXPECT_EQ(set.Curves.Find("psi(X,Y=0)")->values, (std::vector<double>{0, 1, 2}));
  // A block of some columns fills only those.
  const std::vector<double> block{7, 8};
  // Columns 1 and 2 of row 0 make (3 - 1) * (1 - 0) = 2 values. They replace 1 and 2 in the
  // profile, while column 0 keeps the 0 of the earlier write.
  ASSERT_FALSE(
      set.WriteMapResult("psi", "V", "Maps", "potential", 3, 2, 1, 0, 3, 1, block).hasError);
  EXPECT_EQ(set.Curves.Find("psi(X,Y=0)")->values, (std::vector<double>{0, 7, 8}));
  ResultsFileReader read(path);
  EXPECT_FALSE(read.Has("/Maps"));
}

TEST_F(DirectWriters, BlocksOutsideTheMapAreRefused) {
  // In the first three cases the count equals the block's area, for example (3 - -1) * 1 = 4 for
  // the negative start, so the bounds alone are wrong. The last block is in bounds but needs 4
  // values and gets 3.
  const struct {
    int32_t x0, y0, x1, y1;
    size_t count;
  } cases[] = {
      {0, 0, 5, 1, 5},   // beyond nx
      {0, 0, 4, 4, 16},  // beyond ny
      {-1, 0, 3, 1, 4},  // negative start
      {2, 0, 1, 1, 0},   // end before start
      {0, 0, 4, 1, 3},   // too few values
  };
  for (const auto& c : cases) {
    const MessageList messages =
        set.WriteMapResult("m", "", "", "", 4, 3, c.x0, c.y0, c.x1, c.y1, Ramp(c.count));
    EXPECT_EQ(FirstError(messages), "internal: the block written to map 'm' does not fit the map");
  }
  // Refusal comes before any effect: although several blocks cover row 0, no line profile was
  // started.
  EXPECT_TRUE(set.Curves.empty());
  EXPECT_FALSE(set.hasMaps);
}

TEST_F(DirectWriters, WritersReportAFileThatCannotBeReopened) {
  std::filesystem::remove(path);
  EXPECT_EQ(FirstError(set.WriteMapResult("m", "", "", "", 2, 2, 0, 0, 2, 2, Ramp(4))),
            "problem opening h5 file '" + path.string() + "'");
  EXPECT_FALSE(set.hasMaps);
  EXPECT_EQ(FirstError(set.WriteSpatialResult("s", "", "", "", 1, 1, 1, 0, 0, 0, 1, 1, 1, Ramp(1))),
            "problem opening h5 file '" + path.string() + "'");
  EXPECT_FALSE(set.hasSpatial);

  ResultSet detached;
  // Saving has to be on, since a spatial writer with saving off returns without an error and would
  // not report the absent file.
  detached.saveSpatial = true;
  EXPECT_EQ(FirstError(detached.WriteDetailedSpatialResult("p", "", "", "", Ramp(3))),
            "internal: the result set has no results file to write to");
}

TEST_F(DirectWriters, SpatialWritersWriteNothingWhileSavingIsOff) {
  set.saveSpatial = false;
  ASSERT_FALSE(
      set.WriteSpatialResult("s", "", "", "", 2, 1, 1, 0, 0, 0, 2, 1, 1, Ramp(2)).hasError);
  ASSERT_FALSE(set.WriteDetailedSpatialResult("p", "", "", "", Ramp(3)).hasError);
  EXPECT_FALSE(set.hasSpatial || set.isDetailed);
  EXPECT_EQ(set.datasetCounter, 0);
  ResultsFileReader read(path);
  EXPECT_FALSE(read.Has("/Spatial"));
}

TEST_F(DirectWriters, ADetailedProfileWrittenAgainIsReplacedAndKeepsItsIndex) {
  // The detailed writer raises the counter first and stores the new value, so 2 leads to Index 3.
  // The map writer does the reverse: it stores the current value and raises the counter
  // afterwards.
  set.datasetCounter = 2;
  ASSERT_FALSE(
      set.WriteDetailedSpatialResult("n", "cm-3", "Spatial", "electrons", Ramp(5)).hasError);
  EXPECT_EQ(set.datasetCounter, 3);
  EXPECT_TRUE(set.hasSpatial && set.isDetailed);
  {
    ResultsFileReader read(path);
    EXPECT_EQ(read.Shape("/Spatial/n"), (Shape{5}));
    EXPECT_EQ(read.Int("/Spatial/n", "Index"), 3);
  }
  // Same length: replaced in place; another length: written anew; the Index stays 3.
  const struct {
    std::vector<double> values;
    const char* unit;
  } rewrites[] = {{Ramp(5, 100), "m-3"}, {Ramp(7, 200), "cm-3"}};
  // Each round also changes the unit, which shows that the attributes are renewed along with the
  // values while counter and Index stay at 3.
  for (const auto& rewrite : rewrites) {
    ASSERT_FALSE(
        set.WriteDetailedSpatialResult("n", rewrite.unit, "Spatial", "electrons", rewrite.values)
            .hasError);
    EXPECT_EQ(set.datasetCounter, 3);
    ResultsFileReader read(path);
    EXPECT_EQ(read.Values("/Spatial/n"), rewrite.values);
    EXPECT_EQ(read.Int("/Spatial/n", "Index"), 3);
    EXPECT_EQ(read.Text("/Spatial/n", "Unit"), rewrite.unit);
    EXPECT_EQ(read.Text("/Spatial/n", "Description"), "electrons");
  }
  ASSERT_FALSE(set.WriteDetailedSpatialResult("Z", "cm", "Spatial", "depth", Ramp(7)).hasError);
  EXPECT_EQ(set.datasetCounter, 4);
  ResultsFileReader read(path);
  EXPECT_EQ(read.Int("/Spatial/Z", "Index"), 4);
}

// A session holds the file open across the writers it spans (each writer alone closes the
// file after itself), the writes land as without it, and its close hands the file back
// closed; a set without a results file, or a file that cannot be reopened, holds nothing.
TEST_F(DirectWriters, ASessionKeepsTheFileOpenAcrossItsWritesAndClosesItAtItsEnd) {
  {
    ResultsFileSession session(set);
    EXPECT_TRUE(file.isOpen);
    ASSERT_FALSE(set.WriteDetailedSpatialResult("n", "cm-3", "Spatial", "electrons", Ramp(5)).hasError);
    EXPECT_TRUE(file.isOpen);
    ASSERT_FALSE(set.WriteMapResult("psi", "V", "Maps", "potential", 2, 2, 0, 0, 2, 2, Ramp(4)).hasError);
    EXPECT_TRUE(file.isOpen);
    EXPECT_FALSE(session.Close().hasError);
    EXPECT_FALSE(file.isOpen);
    // A second Close finds nothing left to do and still succeeds; the destructor then runs on a
    // session already closed.
    EXPECT_FALSE(session.Close().hasError);
  }
  ASSERT_FALSE(set.WriteDetailedSpatialResult("p", "cm-3", "Spatial", "holes", Ramp(5, 1)).hasError);
  EXPECT_FALSE(file.isOpen);
  {
    ResultsFileReader read(path);
    EXPECT_EQ(read.Values("/Spatial/n"), Ramp(5));
    EXPECT_EQ(read.Values("/Spatial/p"), Ramp(5, 1));
    // The numbers follow from the two counting styles: n raises 0 to 1 and stores 1, psi stores 1
    // and raises it to 2, p raises 2 to 3 and stores 3. So n and psi share Index 1.
    EXPECT_EQ(read.Int("/Spatial/n", "Index"), 1);
    EXPECT_EQ(read.Int("/Maps/psi", "Index"), 1);
    EXPECT_EQ(read.Int("/Spatial/p", "Index"), 3);
    EXPECT_EQ(read.Text("/Maps/psi", "Description"), "potential");
  }
  {
    ResultsFileSession destroyedOpen(set);
    EXPECT_TRUE(file.isOpen);
  }
  EXPECT_FALSE(file.isOpen);

  ResultSet detached;
  ResultsFileSession none(detached);
  EXPECT_FALSE(none.Close().hasError);
  HDF5FileClass gone;
  ASSERT_FALSE(gone.CreateFile(folder / "gone.h5").hasError);
  ASSERT_FALSE(gone.Close().hasError);
  std::filesystem::remove(folder / "gone.h5");
  ResultSet orphan;
  orphan.resultsFile = &gone;
  orphan.saveSpatial = true;
  // The failed reopening is not reported at this point: the session simply holds nothing, and the
  // error comes from the writer called next.
  ResultsFileSession refused(orphan);
  EXPECT_FALSE(gone.isOpen);
  EXPECT_TRUE(orphan.WriteDetailedSpatialResult("n", "", "", "", Ramp(3)).hasError);
}

// Within a session, a writer that reopens and closes the file itself (as the layer-stack
// writer does) leaves the held file open for the session's later writes. A set that awaits
// its results stage keeps the file open after its session, for the stage writer; a copy of
// that set, such as a snapshot, does not.
TEST_F(DirectWriters, ASessionOutlastsAWritersOwnReopenAndCloseAndASetAwaitingItsStageKeepsTheFile) {
  {
    ResultsFileSession session(set);
    ASSERT_TRUE(file.isOpen);
    // An equal handle after the inner Reopen and Close shows that the file stayed open throughout;
    // isOpen alone would also be true after a real close and reopen.
    const int64_t handle = file.fileHandle;
    EXPECT_FALSE(file.Reopen().hasError);
    EXPECT_FALSE(file.WriteIntAttribute("/", "NLayers", 3).hasError);
    EXPECT_FALSE(file.Close().hasError);
    EXPECT_TRUE(file.isOpen);
    EXPECT_EQ(file.fileHandle, handle);
    ASSERT_FALSE(set.WriteDetailedSpatialResult("n", "cm-3", "Spatial", "electrons", Ramp(5)).hasError);
    EXPECT_TRUE(file.isOpen);
    EXPECT_FALSE(session.Close().hasError);
    EXPECT_FALSE(file.isOpen);
  }

  ResultSet snapshot = set;
  set.stageSet = &set;
  // Copying the pointer leaves snapshot.stageSet aimed at set and not at snapshot itself, which is
  // what tells the copy from the set that awaits its stage.
  snapshot.stageSet = set.stageSet;
  {
    ResultsFileSession session(snapshot);
    ASSERT_TRUE(file.isOpen);
    EXPECT_FALSE(session.Close().hasError);
    EXPECT_FALSE(file.isOpen);
  }
  {
    ResultsFileSession session(set);
    ASSERT_FALSE(set.WriteDetailedSpatialResult("p", "cm-3", "Spatial", "holes", Ramp(5, 1)).hasError);
  }
  EXPECT_TRUE(file.isOpen);
  // The hold is gone although the file is still open, so the explicit Close further down really
  // closes it.
  EXPECT_FALSE(file.heldOpen);
  EXPECT_TRUE(file.IsOpenForWritingAt(path));
  EXPECT_FALSE(file.IsOpenForWritingAt(folder / "other.h5"));
  EXPECT_FALSE(file.WriteIntAttribute("/", "isSpatial", 1).hasError);
  ASSERT_FALSE(file.Close().hasError);
  EXPECT_FALSE(file.isOpen);
  ResultsFileReader read(path);
  EXPECT_EQ(read.Int("/", "NLayers"), 3);
  EXPECT_EQ(read.Int("/", "isSpatial"), 1);
  EXPECT_EQ(read.Values("/Spatial/n"), Ramp(5));
  EXPECT_EQ(read.Values("/Spatial/p"), Ramp(5, 1));
}
