// The results library sits directly above foundation: libraries of the layers above include
// its headers and link it, and the layer check rejects an include of it from foundation.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "optics/OpticsLayerProbe.h"
#include "results/ResultTable.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

// The build passes both paths in as macros: the checker program and the source tree of the probe
// library.
const std::filesystem::path kCheckLayers = HV_CHECK_LAYERS;
const std::filesystem::path kLayerProbe = HV_LAYER_PROBE;

// The checks here are non-fatal because the function returns a value, so a checker that did not
// start or ran out of its 60 seconds still yields a result to compare.
ChildResult CheckLayers(const std::filesystem::path& tree) {
  ChildResult result = RunChild(kCheckLayers, {tree.string()}, tree, {}, std::chrono::seconds(60));
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  return result;
}

}  // namespace

TEST(ResultsLayer, ALibraryAboveResultsWritesIntoAResultSet) {
  ResultSet set;
  const int32_t first = ReserveResultIndices(0);
  WriteOpticalCurves(set, {300, 1200}, {1e6, 1e-2}, {0.9, 0.1});
  ASSERT_EQ(set.Curves.size(), 3u);
  const CurveResult* wavelength = set.Curves.Find("wavelength");
  const CurveResult* alpha = set.Curves.Find("alphaBulk");
  const CurveResult* absorptance = set.Curves.Find("Abulk");
  ASSERT_TRUE(wavelength && alpha && absorptance);
  // With first = 10, the reservation takes 10 and 11, Abulk is created at 12, and the other two,
  // created at 13 and 14, are renumbered to 10 and 11. The next free number is therefore 15.
  EXPECT_EQ(wavelength->Index, first);
  EXPECT_EQ(alpha->Index, first + 1);
  EXPECT_EQ(absorptance->Index, first + 2);
  EXPECT_EQ(wavelength->values, (std::vector<double>{300, 1200}));
  EXPECT_EQ(absorptance->Unit, " ");
  // Creating the two reserved entries still took a number each.
  EXPECT_EQ(NextResultIndex(), first + 5);
}

TEST(ResultsLayer, TheLibraryAboveResultsPassesTheLayerCheck) {
  const ChildResult result = CheckLayers(kLayerProbe);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.Lines(), std::vector<std::string>{"layers ok"});
}

TEST(ResultsLayer, TheLayerCheckPlacesResultsBetweenFoundationAndSettings) {
  struct Case {
    const char* folder;
    const char* include;
    bool allowed;
  };
  const Case cases[] = {
      {"foundation", "results/ResultSet.h", false},
      {"results", "settings/ParameterClass.h", false},
      {"results", "driver/ResultsFileWriter.h", false},
      {"results", "foundation/HDF5FileClass.h", true},
      {"settings", "results/ResultTable.h", true},
      {"optics", "results/ResultSet.h", true},
  };
  for (const Case& item : cases) {
    TempFolder tree;
    // The tree holds just the including header; the included one does not exist in it, so the
    // verdict rests on the folder name in the include line.
    std::filesystem::create_directories(tree / item.folder);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // header before the checker reads it.
    std::ofstream(tree / item.folder / "Probe.h") << "#pragma once\n#include \"" << item.include << "\"\n";
    const ChildResult result = CheckLayers(tree.path);
    // The layer is the part before the first slash: results for results/ResultTable.h.
    const std::string target = std::string(item.include).substr(0, std::string(item.include).find('/'));
    const std::string violation = std::string("layer violation: ") + item.folder + "/Probe.h includes '" +
                                  target + "' above or beside '" + item.folder + "'";
    const std::vector<std::string> expected = {item.allowed ? "layers ok" : violation};
    EXPECT_EQ(result.Lines(), expected) << item.folder << " including " << item.include;
    EXPECT_EQ(result.exitCode, item.allowed ? 0 : 1) << item.folder << " including " << item.include;
  }
}
