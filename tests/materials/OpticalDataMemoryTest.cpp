// What the readers of a process keep of the optical-data file must belong to the file that a
// new reader finds as it is now: the desktop program and the benchmarks run one simulation
// after another in one process, and HV_OPTICAL_DATA or the file itself may change in between.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "materials/OpticalDataClass.h"
#include "materials/OpticalDataFixture.h"
#include "support/TempFolder.h"

namespace {

// One version of a file: a glass table under its own default dataset, the default silicon
// table and the AM1.5g spectrum, each flat at its value.
struct FileVersion {
  std::string glassDataset;
  double glassN;
  double siliconN;
  double irradiance;
};

void WriteVersion(const std::filesystem::path& path, const FileVersion& version) {
  const std::vector<double> lambda = {400, 600, 800}, zero(3, 0.0), alpha(3, 1e3);
  WriteOpticalFixture(
      path, {{"/nk/Glass/" + version.glassDataset,
              {{"lambda", lambda}, {"n", std::vector<double>(3, version.glassN)}, {"k", zero}}},
             {"/nk/Si/Green2021",
              {{"lambda", lambda},
               {"n", std::vector<double>(3, version.siliconN)},
               {"CTalpha", zero},
               {"CTn", zero},
               {"alpha", alpha}}},
             {"/Spectra/AM1.5g", {{"lambda", {300, 600, 900}}, {"I", std::vector<double>(3, version.irradiance)}}}});
}

// The irradiance at 600 nm that a fresh reader finds.
double ReadIrradiance() {
  std::vector<double> grid = {500, 700}, values;
  OpticalDataClass light;
  EXPECT_FALSE(light.ReadSpectrum("AM1.5g", grid, values).hasError);
  return values.empty() ? 0 : values[0];
}

// What a run's fresh readers find: the glass index, the silicon index and the irradiance at
// 600 nm, through the material selection, the default table and the default spectrum; the
// spectrum first (as in a run of user materials, whose first reader opens the file for the
// spectrum alone) or last.
FileVersion ReadAsARun(bool spectrumFirst = false) {
  FileVersion found{"", 0, 0, 0};
  if (spectrumFirst) found.irradiance = ReadIrradiance();
  std::vector<double> grid = {600}, values;
  OpticalDataClass glass;
  EXPECT_FALSE(glass.SelectMaterial("Glass").hasError);
  found.glassDataset = glass.datasetName;
  EXPECT_FALSE(glass.GetN(grid, values).hasError);
  found.glassN = values.empty() ? 0 : values[0];
  OpticalDataClass silicon;
  EXPECT_FALSE(silicon.SelectMaterial("Si").hasError);
  EXPECT_FALSE(silicon.SelectDataset("Green2021").hasError);
  silicon.temperature = 298.15;
  EXPECT_FALSE(silicon.GetN(grid, values).hasError);
  found.siliconN = values.empty() ? 0 : values[0];
  if (!spectrumFirst) found.irradiance = ReadIrradiance();
  return found;
}

void ExpectVersion(const FileVersion& found, const FileVersion& expected, const std::string& when) {
  EXPECT_EQ(found.glassDataset, expected.glassDataset) << when;
  EXPECT_DOUBLE_EQ(found.glassN, expected.glassN) << when;
  EXPECT_DOUBLE_EQ(found.siliconN, expected.siliconN) << when;
  EXPECT_DOUBLE_EQ(found.irradiance, expected.irradiance) << when;
}

// Two versions of the same layout, so that the files are of one size and differ only in values
// (and in the name of the glass dataset, of the same length).
const FileVersion kFirst{"TestA", 1.5, 3.5, 1.0};
const FileVersion kSecond{"TestB", 2.0, 4.0, 2.0};

}  // namespace

TEST(OpticalDataMemory, ReadersFollowTheFileThatTheSearchFindsAndItsPresentContents) {
  TempFolder folder;
  const std::filesystem::path first = folder / "first.h5", second = folder / "second.h5";
  WriteVersion(first, kFirst);
  WriteVersion(second, kSecond);
  ASSERT_EQ(std::filesystem::file_size(first), std::filesystem::file_size(second));
  {
    ScopedEnvironment named("HV_OPTICAL_DATA", first.c_str());
    ExpectVersion(ReadAsARun(), kFirst, "first file");
    ExpectVersion(ReadAsARun(), kFirst, "first file again");
  }
  {
    ScopedEnvironment named("HV_OPTICAL_DATA", second.c_str());
    ExpectVersion(ReadAsARun(true), kSecond, "another file named, its spectrum read first");
    ExpectVersion(ReadAsARun(), kSecond, "another file named");
  }
  ScopedEnvironment named("HV_OPTICAL_DATA", first.c_str());
  ExpectVersion(ReadAsARun(), kFirst, "the first file named again");
  // The same path written anew, of the same size.
  WriteVersion(first, kSecond);
  ExpectVersion(ReadAsARun(), kSecond, "the file rewritten in place");
  // Replaced by another file under its name.
  std::filesystem::rename(second, folder / "moved.h5");
  WriteVersion(second, kFirst);
  std::filesystem::rename(second, first);
  ExpectVersion(ReadAsARun(), kFirst, "the file replaced");
}

TEST(OpticalDataMemory, AFileGoneSinceTheLastRunIsNotServedFromMemory) {
  TempFolder folder, program, dataHome;
  const std::filesystem::path file = folder / "data.h5";
  WriteVersion(file, kFirst);
  ScopedEnvironment named("HV_OPTICAL_DATA", file.c_str());
  ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.path.c_str());
  ExpectVersion(ReadAsARun(), kFirst, "present");
  std::filesystem::remove(file);
  // The search then ends at the reduced file of the program folder, which is not there either.
  const std::string expected = "problem opening h5 file '" + (program / "hv_optical_data.h5").string() + "'";
  for (const std::string& material : {"Glass", "Si"}) {
    OpticalDataClass reader;
    reader.programFolder = program.path;
    const MessageList messages = reader.SelectMaterial(material);
    ASSERT_TRUE(messages.hasError) << material;
    EXPECT_EQ(messages.errors[0], expected) << material;
  }
  OpticalDataClass light;
  light.programFolder = program.path;
  std::vector<double> grid = {500, 700}, values;
  EXPECT_TRUE(light.ReadSpectrum("AM1.5g", grid, values).hasError);
  EXPECT_TRUE(values.empty());
}
