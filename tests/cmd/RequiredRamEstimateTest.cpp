// The memory estimate of a cloud run: its arithmetic over a table of device figures, and end
// to end with the real device read and meshed from the example settings files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "DeviceElements.h"
#include "RunnerEnvironment.h"
#include "cmd/SimulationRunnerClass.h"
#include "device/DomainClass.h"
#include "foundation/HDF5FileClass.h"
#include "settings/SettingsRegistry.h"
#include "syntax/hvSettingsClass.h"

namespace {

// Checks the memory estimate twice: ComputeRequiredRam is fed device figures made by hand, and
// EstimateRequiredRam is run on settings files whose elements ElementsOfDevice counts separately.
// Both use the same rule, elements times a factor of the device type plus 30,000 for each CPU, in
// units of which 1000 make a logged MB. The fixture's Estimate also checks, for each run, that the
// global SettingsRegistry is back to normal.
std::string FirstErrorOf(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors[0]; }

// `requiredRam` covers the points that are computed at the same time, `meshSizeCumulative` all
// points of the sweep. The additions for spatial data, multiscale and images count only in the
// first.
struct EstimateCase {
  const char* name;
  RamEstimateFigures figures;
  int32_t cpus;
  int32_t requiredRam;
  int32_t meshSizeCumulative;
};

RamEstimateFigures Figures(std::vector<int64_t> counts, int32_t sweepPoints, int32_t type, int32_t dimensions = 2) {
  RamEstimateFigures figures;
  figures.elementCounts = std::move(counts);
  figures.sweepPoints = sweepPoints;
  figures.deviceType = type;
  figures.dimensions = dimensions;
  return figures;
}

TEST(RequiredRamEstimate, ArithmeticOfTheDeviceFigures) {
  std::vector<EstimateCase> cases;
  // 20,000 x (1.54 + 0.12) + 2 x 30,000.
  cases.push_back({"worked example", Figures({20000}, 1, DeviceTypeCode::QuasiNeutral), 2, 93200, 93200});
  // E = the two largest (70,000), G = all (100,000); a sweep takes no 0.12 term.
  cases.push_back({"sweep on two CPUs", Figures({10000, 40000, 20000, 30000}, 4, DeviceTypeCode::QuasiNeutral), 2,
                   static_cast<int32_t>(70000 * 1.54 + 60000), static_cast<int32_t>(100000 * 1.54) + 60000});
  // One point on two CPUs, but without the 0.12 term of the quasi-neutral case: 20,000 x 0.4667 +
  // 60,000 gives 69,333.
  cases.push_back({"resistive", Figures({20000}, 1, DeviceTypeCode::Resistive), 2,
                   static_cast<int32_t>(20000 * 0.4666666666666666 + 60000),
                   static_cast<int32_t>(20000 * 0.4666666666666666) + 60000});
  // The term grows by 0.12 for each CPU after the first, hence 0.24 for three: 10,000 x 3.782 +
  // 90,000 is about 127,820.
  cases.push_back({"equivalent circuit on 3 CPUs", Figures({10000}, 1, DeviceTypeCode::EquivalentCircuit), 3,
                   static_cast<int32_t>(10000 * (3.542 + 0.24) + 90000), static_cast<int32_t>(10000 * (3.542 + 0.24)) + 90000});
  // 1,000 x 20 + 30,000; an unknown type code falls back to the same factor, as the next case
  // shows.
  cases.push_back({"skin device", Figures({1000}, 1, DeviceTypeCode::SemiconductorSkin), 1, 50000, 50000});
  cases.push_back({"unknown code takes 20", Figures({1000}, 1, 17), 1, 50000, 50000});
  RamEstimateFigures spatial1D = Figures({500}, 1, DeviceTypeCode::DetailedOneDimensional, 1);
  // 10,000 + 30,000 = 40,000, and 500 x 10 = 5,000 more in `requiredRam` alone.
  spatial1D.saveSpatial = true;
  cases.push_back({"SaveSpatial in 1-D adds 10 per element", spatial1D, 1, 500 * 20 + 30000 + 5000, 500 * 20 + 30000});
  RamEstimateFigures spatial2D = Figures({20000}, 1, DeviceTypeCode::QuasiNeutral);
  // In two dimensions the addition is 0.1 per element, 20,000 x 0.1 = 2,000, and not 10 as in one.
  spatial2D.saveSpatial = true;
  cases.push_back({"SaveSpatial in 2-D adds a tenth", spatial2D, 1, static_cast<int32_t>(20000 * 1.54) + 30000 + 2000,
                   static_cast<int32_t>(20000 * 1.54) + 30000});
  RamEstimateFigures multiSweep = Figures({1000, 1000}, 2, DeviceTypeCode::QuasiNeutral);
  // The sweep adds 600 here; the single point on two CPUs below adds 1,200 with the same three
  // features.
  multiSweep.multiscale = true;
  multiSweep.skinFeatureCount = 3;
  cases.push_back({"multiscale on a sweep", multiSweep, 2, 2000 * 154 / 100 + 60000 + 600, 2000 * 154 / 100 + 60000});
  RamEstimateFigures multiSingle = Figures({1000}, 1, DeviceTypeCode::QuasiNeutral);
  multiSingle.multiscale = true;
  multiSingle.skinFeatureCount = 3;
  cases.push_back({"multiscale without a sweep on 2 CPUs", multiSingle, 2, 1660 + 60000 + 1200, 1660 + 60000});
  RamEstimateFigures image = Figures({1000}, 1, DeviceTypeCode::SemiconductorSkin);
  // 100 x 200 values of 8 bytes are 160,000 bytes, which adds 160.
  image.images = {{100, 200}};
  cases.push_back({"one image of 100 rows and 200 columns", image, 1, 50000 + 160, 50000});
  // 4,000,000,000 x 20 does not fit into 32 bits; the result must stop at the largest value
  // instead of wrapping round to a wrong or negative one.
  RamEstimateFigures huge = Figures({4000000000}, 1, DeviceTypeCode::SemiconductorSkin);
  cases.push_back({"beyond 32 bits", huge, 1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()});
  for (const EstimateCase& c : cases) {
    const RamEstimate estimate = ComputeRequiredRam(c.figures, c.cpus);
    EXPECT_EQ(estimate.requiredRam, c.requiredRam) << c.name;
    EXPECT_EQ(estimate.meshSizeCumulative, c.meshSizeCumulative) << c.name;
  }
}

class RequiredRamRun : public RunnerEnvironment {
 protected:
  // The example with lines appended (a later line wins).
  std::filesystem::path WriteExample(const std::string& example, const std::string& extra,
                                     const std::string& name = "cell.txt") {
    const std::filesystem::path path = std::filesystem::absolute(temp.path) / "run" / name;
    // The line break keeps the first added line apart from the example's last line, should that
    // one have no line end.
    WriteFile(path, ReadFile(std::filesystem::path(HV_EXAMPLES) / example) + "\n" + extra);
    return path;
  }
  MessageList Estimate(SimulationRunnerClass& runner, const std::filesystem::path& settingsFile) {
    HDF5FileClass pack;
    EXPECT_FALSE(pack.CreateFile(temp / "CloudInput.h5").hasError);
    MessageList messages = runner.EstimateRequiredRam(settingsFile, pack);
    // Checked here so that it also holds for the run that fails. `pack` is a local object, so a
    // pointer to it left in the registry would dangle after the return.
    EXPECT_FALSE(SettingsRegistry::storeInputs) << "store-inputs mode ends with the estimate";
    EXPECT_EQ(SettingsRegistry::resultsFile, nullptr);
    pack.Close();
    return messages;
  }
};

TEST_F(RequiredRamRun, ATwoDimensionalCellOnOneCpuNeedsItsElementsTimesTheQuasiNeutralFactor) {
  const std::filesystem::path cell = WriteExample("front-rear-unit-cell.txt", "");
  int32_t type = -1;
  const int64_t elements = ElementsOfDevice(cell, &type);
  // The factor 1.54 used below holds only for this device type.
  ASSERT_EQ(type, DeviceTypeCode::QuasiNeutral);
  ASSERT_GT(elements, 100);
  SimulationRunnerClass runner;
  runner.cpus = 1;
  const MessageList messages = Estimate(runner, cell);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  // With one CPU and one point there is no 0.12 term, and the points computed together are all
  // points, so both results are equal.
  const int32_t expected = static_cast<int32_t>(static_cast<double>(elements) * 1.54 + 30000.0);
  EXPECT_EQ(runner.requiredRam, expected);
  EXPECT_EQ(runner.meshSizeCumulative, expected);
  EXPECT_EQ(runner.sweepPoints, 1);
  // The log divides whole numbers and drops the rest: 45,400 would appear as 45 MB.
  EXPECT_NE(ReadFile(GlobalLogger.logFilePath).find("required RAM: " + std::to_string(expected / 1000) + " MB\n"),
            std::string::npos);
}

TEST_F(RequiredRamRun, ASweepBuildsEveryPointAndIgnoresGroupBWithOneGroup) {
  // Group B has values, but one group is in use: three points, not six.
  const std::filesystem::path sweep = WriteExample(
      "sweep-cell-1D-thickness.txt", "Sweep.GroupB(1).Parameter = 'Bulk.BackgroundDoping.NA';\nSweep.GroupB(1).Values = [1e16, 2e16] cm-3;\n");
  int64_t largest = 0, total = 0;
  // Builds each thickness of the sweep as a device of its own, with the sweep switched off, to get
  // element counts that do not come from the runner.
  for (const char* wz : {"120", "150", "180"}) {
    const int64_t count =
        ElementsOfDevice(WriteExample("sweep-cell-1D-thickness.txt", std::string("Sweep.Enable = 0;\nDomain.Wz = ") + wz + " um;\n",
                                       std::string("point-") + wz + ".txt"));
    largest = std::max(largest, count);
    total += count;
  }
  SimulationRunnerClass runner;
  runner.cpus = 1;
  const MessageList messages = Estimate(runner, sweep);
  ASSERT_FALSE(messages.hasError) << FirstErrorOf(messages);
  EXPECT_EQ(runner.sweepPoints, 3);
  // One CPU holds one point at a time, so the largest point decides; the cumulative size below
  // takes the sum of all three.
  EXPECT_EQ(runner.requiredRam, static_cast<int32_t>(static_cast<double>(largest) * 1.54 + 30000.0));
  EXPECT_EQ(runner.meshSizeCumulative,
            static_cast<int32_t>(std::trunc(static_cast<double>(total) * 1.54) + 30000.0));
}

TEST_F(RequiredRamRun, ASettingsErrorStopsTheEstimateAndEndsStoreInputsMode) {
  const std::filesystem::path cell = WriteExample("cell-1D.txt", "Domain.Wz = -5 um;\n");
  SimulationRunnerClass runner;
  const MessageList messages = Estimate(runner, cell);
  EXPECT_TRUE(messages.hasError);
  // 30000 is thus also the value a new runner starts with.
  EXPECT_EQ(runner.requiredRam, 30000) << "an estimate that fails before counting changes nothing";
}

}  // namespace
