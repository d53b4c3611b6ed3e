// The reader against the generated optical-data file (found through HV_OPTICAL_DATA, set by
// CTest, or beside the test program) and against small fixture files.
#include "materials/OpticalDataClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "materials/MaterialSettings.h"
#include "materials/OpticalDataFixture.h"
#include "materials/nkClass.h"
#include "support/TempFolder.h"

namespace {

// Points 1 nm apart with both ends included; the 1e-9 slack keeps the last point if rounding lifts
// x slightly above it. Grid(280.5, 1199.5) has 920 points, and bins of 1 nm around them cover 280
// to 1200 nm.
std::vector<double> Grid(double first, double last) {
  std::vector<double> grid;
  for (double x = first; x <= last + 1e-9; x += 1.0) grid.push_back(x);
  return grid;
}

// The start value has to be 0.0: an integer 0 would make accumulate sum in int and cut off every
// fraction.
double Sum(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0);
}

// One value at one wavelength in nm, read through whichever getter the member pointer names. The
// grid must hold a point, since an empty one asks for the table's own wavelengths. An empty result
// becomes NAN, which fails the caller's comparison instead of reading past the end.
double At(OpticalDataClass& data, MessageList (OpticalDataClass::*get)(std::vector<double>&, std::vector<double>&),
          double lambda) {
  std::vector<double> grid = {lambda}, values;
  const MessageList messages = (data.*get)(grid, values);
  EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors[0]);
  return values.empty() ? NAN : values[0];
}

// An empty dataset name keeps the dataset that SelectMaterial chose. The material comes first
// because a dataset is looked up within it. If returning the object copies it, the copy starts
// with its file closed and opens it again when it next has to read.
OpticalDataClass Selected(const std::string& material, const std::string& dataset, double T) {
  OpticalDataClass data;
  EXPECT_FALSE(data.SelectMaterial(material).hasError);
  if (!dataset.empty()) {
    EXPECT_FALSE(data.SelectDataset(dataset).hasError);
  }
  data.temperature = T;
  return data;
}

// The values of a dataset of the shipped file, read directly.
std::vector<double> FileVector(const std::string& path) {
  // Only the file search of the class is used here. Selection, interpolation and temperature
  // scaling are bypassed, so the result can serve as a reference for them.
  OpticalDataClass locator;
  EXPECT_FALSE(locator.OpenOpticalDataFile().hasError);
  std::vector<double> values;
  EXPECT_FALSE(locator.data.file.ReadVector(path, values).hasError) << path;
  return values;
}

}  // namespace

// --- Spectra ---

TEST(OpticalDataSpectra, PhotonCurrentsOfTheReferenceSpectraMatchThePublishedSums) {
  // The last point is half a nanometre below the end of the range: 1199.5 integrates up to 1200 nm
  // and 1106.5 up to 1107 nm. The currents are in A/cm2 per bin, hence the factor 1000 to mA/cm2.
  const struct {
    const char* name;
    double last;
    double mAcm2;
  } cases[] = {{"AM1.5g", 1199.5, 46.46}, {"AM1.5g", 1106.5, 43.81}, {"AM0", 1199.5, 57.74}};
  for (const auto& row : cases) {
    OpticalDataClass data;
    std::vector<double> grid = Grid(280.5, row.last), currents;
    ASSERT_FALSE(data.GetSpectrum(row.name, grid, currents).hasError) << row.name;
    ASSERT_EQ(currents.size(), grid.size());
    EXPECT_NEAR(Sum(currents) * 1000, row.mAcm2, 0.02) << row.name << " to " << row.last;
  }
}

TEST(OpticalDataSpectra, BinAveragedIrradianceIntegratesToTheFileTotal) {
  OpticalDataClass data;
  std::vector<double> grid = Grid(280.5, 3999.5), irradiance;
  ASSERT_FALSE(data.ReadSpectrum("AM1.5g", grid, irradiance).hasError);
  // The bins are 1 nm wide, so the sum times 1.0 is the integral over 280 to 4000 nm. The total of
  // 0.10004 W/cm2 is 1000.4 W/m2.
  EXPECT_NEAR(Sum(irradiance) * 1.0, 0.10004, 0.10004 * 5e-4);
  // An empty grid returns the spectrum's own points.
  std::vector<double> own, values;
  ASSERT_FALSE(data.ReadSpectrum("AM1.5g", own, values).hasError);
  EXPECT_EQ(own.size(), 2002u);
  EXPECT_EQ(own.front(), 280.0);
  // The tolerance of zero asks for the stored number itself: on the spectrum's own points no bin
  // averaging takes place.
  EXPECT_NEAR(values[own.size() - 1], FileVector("/Spectra/AM1.5g/I").back(), 0.0);
}

TEST(OpticalDataSpectra, RepeatedRequestReturnsTheCachedResultAndAnotherNameComputesAfresh) {
  OpticalDataClass data;
  std::vector<double> grid = Grid(400.5, 410.5), first, second, other;
  ASSERT_FALSE(data.GetSpectrum("AM1.5g", grid, first).hasError);
  // Marking the cache shows that the second call does not compute.
  data.cachedSpectrumResult[0] = -1.0;
  ASSERT_FALSE(data.GetSpectrum("AM1.5g", grid, second).hasError);
  EXPECT_EQ(second[0], -1.0);
  // The grid is the same as before, so only the name tells the requests apart. If the cache
  // ignored the name, other[0] would be the marker -1 and the comparison below would fail.
  ASSERT_FALSE(data.GetSpectrum("AM0", grid, other).hasError);
  EXPECT_GT(other[0], first[0]);  // above the atmosphere more light arrives
}

TEST(OpticalDataSpectra, UnknownSpectrumAndUnusableGridsAreErrors) {
  OpticalDataClass data;
  std::vector<double> grid = Grid(400, 410), values;
  MessageList messages = data.GetSpectrum("AM2", grid, values);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "no spectrum 'AM2' in optical data file");
  // A name with a slash is refused as unknown and is not followed as a path to another spectrum.
  messages = data.ReadSpectrum("AM1.5g/../AM0", grid, values);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "no spectrum 'AM1.5g/../AM0' in optical data file");
  std::vector<double> single = {500};
  // Both entry points must refuse the same grids with the same text. A single point has no
  // neighbour, so no bin width can be derived from it.
  for (bool photonCurrent : {false, true}) {
    messages = photonCurrent ? data.GetSpectrum("AM1.5g", single, values)
                             : data.ReadSpectrum("AM1.5g", single, values);
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors[0], "spectrum 'AM1.5g' needs a wavelength grid of at least two points");
    // A falling grid would give negative bin widths, hence negative photon currents.
    std::vector<double> falling = {600, 500};
    messages = photonCurrent ? data.GetSpectrum("AM1.5g", falling, values)
                             : data.ReadSpectrum("AM1.5g", falling, values);
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors[0], "spectrum 'AM1.5g' needs a rising wavelength grid");
  }
}

TEST(OpticalDataSpectra, TwoPointGridGivesEachPointABinOfTheFullSpacing) {
  TempFolder folder;
  WriteGlassFixture(folder / "fixture.h5");
  OpticalDataClass data;
  data.programFolder = folder.path;
  // Presetting fileLoaded and filePath makes the object read the fixture instead of searching for
  // the shipped file.
  data.fileLoaded = true;
  data.filePath = folder / "fixture.h5";
  // A flat spectrum of 1 W/(cm2 nm): each bin of width 100 nm holds the current of 100 nm.
  std::vector<double> grid = {500, 600}, currents, average;
  ASSERT_FALSE(data.GetSpectrum("Flat", grid, currents).hasError);
  // The irradiance is taken as constant over the bin and converted at the grid point. A photon at
  // 600 nm has 5/6 of the energy of one at 500 nm, so the second current is 1.2 times the first.
  EXPECT_NEAR(currents[0], 100 * PhotonCurrentPerNm(1.0, 500), 1e-9 * currents[0]);
  EXPECT_NEAR(currents[1], 100 * PhotonCurrentPerNm(1.0, 600), 1e-9 * currents[1]);
  ASSERT_FALSE(data.ReadSpectrum("Flat", grid, average).hasError);
  // The average is per nm: the bin width is divided out again, giving 1 and not 100.
  EXPECT_NEAR(average[0], 1.0, 1e-12);
}

// --- Silicon tables ---

TEST(OpticalDataSilicon, GreenTableGivesThePublishedValuesAt300K) {
  OpticalDataClass data = Selected("Si", "Green2021", 300);
  // The table is stored for 298.15 K, with 9.244e4 cm-1 at 400 nm. Rescaling by 1.85 K to 300 K
  // raises that by about 0.6 % to the value expected here.
  EXPECT_NEAR(At(data, &OpticalDataClass::GetAlpha, 400), 9.30e4, 9.30e4 * 1e-4);
  EXPECT_NEAR(At(data, &OpticalDataClass::GetN, 400), 5.613, 5.613 * 1e-4);
  EXPECT_NEAR(At(data, &OpticalDataClass::GetAlpha, 1000), 64.0, 64.0 * 1e-4);
  // k follows from alpha: k = alpha * lambda / (4 pi).
  EXPECT_NEAR(At(data, &OpticalDataClass::GetK, 400), 9.30e4 * 400e-7 / (4 * M_PI), 1e-4 * 0.296);
}

TEST(OpticalDataSilicon, GreenTableAtItsReferenceTemperatureIsTheStoredTable) {
  OpticalDataClass data = Selected("Si", "Green2021", 298.15);
  std::vector<double> grid, alpha, n;
  // The empty grid is filled with the table's own wavelengths, so alpha comes back without
  // interpolation.
  ASSERT_FALSE(data.GetAlpha(grid, alpha).hasError);
  EXPECT_EQ(grid, FileVector("/nk/Si/Green2021/lambda"));
  const std::vector<double> stored = FileVector("/nk/Si/Green2021/alpha");
  ASSERT_EQ(alpha.size(), stored.size());
  // Without a temperature difference the scaling factor is 1; the relative 1e-12 leaves room for
  // rounding only.
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_NEAR(alpha[i], stored[i], 1e-12 * stored[i]);
  EXPECT_NEAR(At(data, &OpticalDataClass::GetAlpha, 400), 9.244e4, 0.001e4);
  // After the first call the grid holds the table's wavelengths and would count as a request for
  // those points. Clearing it asks for the stored points again.
  grid.clear();
  ASSERT_FALSE(data.GetN(grid, n).hasError);
  EXPECT_EQ(n, FileVector("/nk/Si/Green2021/n"));
}

TEST(OpticalDataSilicon, SchinkeAbsorptionRefersTo295KAndIsRescaledAtAnotherTemperature) {
  OpticalDataClass data = Selected("Si", "Schinke2015_Green2008", 295);
  // This table's reference is 295 K and not 298.15 K, so the stored absorption is returned here
  // unscaled.
  EXPECT_NEAR(At(data, &OpticalDataClass::GetAlpha, 1000), 61.6, 0.05);
  // A temperature change re-reads the table: with the file gone the read fails.
  const std::filesystem::path found = data.filePath;
  data.filePath = "/nonexistent/hv_optical_data.h5";
  data.temperature = 300;
  std::vector<double> grid = {1000}, values;
  // The request that fails here is the same one that succeeds once the path is restored, so a
  // failed read must not mark the table as loaded for 300 K.
  EXPECT_TRUE(data.GetAlpha(grid, values).hasError);
  data.filePath = found;
  // The 5 K step raises the absorption from 61.6 to 64.41 cm-1, about 4.6 %, because 1000 nm lies
  // close to the band edge.
  EXPECT_NEAR(At(data, &OpticalDataClass::GetAlpha, 1000), 64.41, 0.01);
  EXPECT_NEAR(At(data, &OpticalDataClass::GetN, 1000), 3.572, 0.0005);
}

TEST(OpticalDataSilicon, DefaultTableIsServedFromMemoryAndUnchangedSelectionReadsNothing) {
  OpticalDataClass data = Selected("Si", "Green2021", 300);
  const double at300 = At(data, &OpticalDataClass::GetAlpha, 1000);
  // From here on a read from the file would fail, so the equal value below can only come from
  // memory.
  data.filePath = "/nonexistent/hv_optical_data.h5";
  EXPECT_EQ(At(data, &OpticalDataClass::GetAlpha, 1000), at300);
  // The default silicon table is in memory: a new temperature needs no file.
  data.temperature = 320;
  EXPECT_GT(At(data, &OpticalDataClass::GetAlpha, 1000), at300);  // the gap shrinks when hot
  // A table of n and k only stays as it is at any temperature.
  OpticalDataClass glass = Selected("SiO2", "Malitson1965", 300);
  const double n300 = At(glass, &OpticalDataClass::GetN, 632.8);
  // Silica is not the table kept in memory by default. Unlike the Schinke table above, it still
  // needs no second read, because its values do not depend on the temperature.
  glass.filePath = "/nonexistent/hv_optical_data.h5";
  glass.temperature = 350;
  EXPECT_EQ(At(glass, &OpticalDataClass::GetN, 632.8), n300);
}

// --- Database tables ---

TEST(OpticalDataDatabase, CoatingTablesGiveTheirPublishedIndices) {
  OpticalDataClass silica = Selected("SiO2", "Malitson1965", 300);
  EXPECT_NEAR(At(silica, &OpticalDataClass::GetN, 632.8), 1.4570, 1e-4);
  // The silica table has no absorption, and k must come out as exactly zero, not as a small
  // interpolation remainder.
  EXPECT_EQ(At(silica, &OpticalDataClass::GetK, 632.8), 0.0);
  // "default" is the material group's attribute.
  OpticalDataClass nitride = Selected("SiNx", "", 300);
  // No dataset was named, so the name found here was filled in by SelectMaterial.
  EXPECT_EQ(nitride.datasetName, "Vogt2015_n2.09");
  EXPECT_NEAR(At(nitride, &OpticalDataClass::GetN, 630), 2.089, 5e-4);
}

TEST(OpticalDataDatabase, UnknownNamesAndPathTextsGiveTheNkErrors) {
  OpticalDataClass data;
  MessageList messages = data.SelectMaterial("Foo");
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "no nk values for material 'Foo' in optical data file");
  // The failed selection is still recorded: source and material name hold what was asked for, not
  // what was there before.
  EXPECT_EQ(data.nkSource, OpticalDataClass::SourceDatabase);
  EXPECT_EQ(data.materialName, "Foo");
  // Joined to '/nk/', the first name would lead to a dataset group that does exist. Names with a
  // slash, dots alone and the name of the parent group must all be treated as unknown materials.
  for (const char* name : {"Si/Green2021", "Si/..", ".", "nk"}) {
    messages = data.SelectMaterial(name);
    ASSERT_TRUE(messages.hasError) << name;
    EXPECT_EQ(messages.errors[0], std::string("no nk values for material '") + name + "' in optical data file");
  }
  // A valid material has to be selected first, so that the errors below come from the dataset name
  // alone.
  ASSERT_FALSE(data.SelectMaterial("Si").hasError);
  messages = data.SelectDataset("X");
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "no nk values for dataset 'X' of material 'Si' in optical data file");
  // The file does hold an array at this path, but a dataset name must be one group below the
  // material. The refused name is stored all the same.
  messages = data.SelectDataset("Green2021/lambda");
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(data.datasetName, "Green2021/lambda");
}

TEST(OpticalDataDatabase, SettingsSelectTheSourceOfNk) {
  // The first two models carry the dataset in their own name and leave the database fields empty.
  // The 'database' model reads both fields, and 'default' is replaced by the dataset that the
  // material group names.
  const struct {
    const char* model;
    const char* material;
    const char* dataset;
    const char* expectedDataset;
  } cases[] = {{"Si-Green2021", "", "", "Green2021"},
               {"Si-Schinke2015_Green2008", "", "", "Schinke2015_Green2008"},
               {"database", "SiNx", "default", "Vogt2015_n2.09"},
               {"database", "Ag", "Jiang2016", "Jiang2016"}};
  for (const auto& row : cases) {
    ParameterClass material;
    SetText(material, "nkModel", row.model);
    SetText(material, "nk.Database.MaterialName", row.material);
    SetText(material, "nk.Database.DatasetName", row.dataset);
    OpticalDataClass data;
    ASSERT_FALSE(data.SelectNkDataset(material).hasError) << row.model;
    EXPECT_EQ(data.nkSource, OpticalDataClass::SourceDatabase);
    EXPECT_EQ(data.datasetName, row.expectedDataset) << row.model;
  }
  ParameterClass taucLorentz = TaucLorentzMaterial(100, 4, 1.5, 2, 1);
  OpticalDataClass data;
  ASSERT_FALSE(data.SelectNkDataset(taucLorentz).hasError);
  // Tauc-Lorentz computes n and k from its parameters, so there is no table to select and this is
  // not an error.
  EXPECT_EQ(data.nkSource, OpticalDataClass::SourceNone);
  // Without a source GetN reports success and leaves the output as it was. A caller can not take
  // the missing error as proof that values were filled in.
  std::vector<double> grid = {500}, untouched = {7.0};
  EXPECT_FALSE(data.GetN(grid, untouched).hasError);
  EXPECT_EQ(untouched, std::vector<double>{7.0});
}

TEST(OpticalDataDatabase, NkOfADatabaseMaterialIsLoadedOnFirstSingleWavelengthRequest) {
  ParameterClass material;
  material.name = "Si";
  SetText(material, "nkModel", "Si-Green2021");
  SetText(material, "FCAModel", "Si-BakerFinch2014");
  nkClass constants;
  ASSERT_FALSE(constants.ReadSettings(material).hasError);
  // No explicit load follows: the first GetNK has to fetch the table itself, for the temperature
  // set here.
  constants.SetTemperature(300);
  double n = 0, k = 0, alpha = 0;
  ASSERT_FALSE(constants.GetNK(400, n, k).hasError);
  EXPECT_NEAR(n, 5.613, 5.613 * 1e-4);
  ASSERT_FALSE(constants.GetAbsorptionCoefficient(400, alpha).hasError);
  EXPECT_NEAR(alpha, 9.30e4, 9.30e4 * 1e-4);
  std::vector<double> alphas;
  // The list version has to agree with the single request: its second entry is the 64.0 cm-1 that
  // the Green table gives at 1000 nm.
  ASSERT_FALSE(constants.GetAbsorptionCoefficients({400, 1000}, alphas).hasError);
  EXPECT_NEAR(alphas[1], 64.0, 64.0 * 1e-4);
}

TEST(OpticalDataDatabase, CopyStartsClosedAndReopensByTheStoredPath) {
  OpticalDataClass data;
  ASSERT_FALSE(data.OpenOpticalDataFile().hasError);
  ASSERT_TRUE(data.data.file.isOpen);
  OpticalDataClass copy = data;
  // An open file handle belongs to one object. The copy takes over the selection and the path but
  // not the handle, and opens the file itself when it has to read.
  EXPECT_FALSE(copy.data.file.isOpen);
  EXPECT_TRUE(data.data.file.isOpen);
  EXPECT_EQ(copy.defaultTable, data.defaultTable);
  ASSERT_FALSE(copy.SelectMaterial("SiO2").hasError);
  EXPECT_NEAR(At(copy, &OpticalDataClass::GetN, 632.8), 1.4570, 1e-4);
  // Reading through the copy must leave the handle of the source open.
  EXPECT_TRUE(data.data.file.isOpen);
  // Assignment follows the same rule in the other direction: the target gives up its open file and
  // takes over the selection of the copy.
  data = copy;
  EXPECT_FALSE(data.data.file.isOpen);
  EXPECT_EQ(data.materialName, "SiO2");
}

// --- Radiative coefficient ---

TEST(OpticalDataRadiative, SiliconAbsorptionGivesThePublishedRadiativeCoefficient) {
  OpticalDataClass data = Selected("Si", "Green2021", 300);
  double crad = 0;
  ASSERT_FALSE(data.ComputeRadiativeCoefficient(crad).hasError);
  EXPECT_NEAR(crad, 4.44e5, 4.44e5 * 0.01);
  // B = Crad / ni^2 with ni = 9.65e9 cm-3; Trupke et al. 2003 give 4.73e-15 cm3/s.
  EXPECT_NEAR(crad / (9.65e9 * 9.65e9), 4.73e-15, 4.73e-15 * 0.01);
}

TEST(OpticalDataRadiative, SiliconSettingsGroupGivesTheCoefficientAtItsTemperature) {
  ParameterClass silicon;
  silicon.name = "Si";
  SetText(silicon, "nkModel", "Si-Green2021");
  SetText(silicon, "FCAModel", "Si-BakerFinch2014");
  double at300 = 0, at350 = 0;
  ASSERT_FALSE(RadiativeCoefficientFromNk(silicon, 300, at300).hasError);
  EXPECT_NEAR(at300, 4.44e5, 4.44e5 * 0.01);
  // Crad = B*ni^2 grows steeply with temperature, ni^2 ~ T^3 exp(-Eg/kT).
  ASSERT_FALSE(RadiativeCoefficientFromNk(silicon, 350, at350).hasError);
  // With a gap of 1.12 eV the estimate is 1.59 * 487, roughly 770. The factor 20 is a loose lower
  // bound that fails if the temperature does not reach the calculation.
  EXPECT_GT(at350, 20 * at300);
  SetText(silicon, "nkModel", "database");
  SetText(silicon, "nk.Database.MaterialName", "Foo");
  // A coefficient is never negative, so the -1 shows that a failed selection leaves the output
  // alone.
  double untouched = -1;
  EXPECT_TRUE(RadiativeCoefficientFromNk(silicon, 300, untouched).hasError);
  EXPECT_EQ(untouched, -1);
}

TEST(OpticalDataRadiative, UserCurvesSumOverTheAbsorptionPoints) {
  ParameterClass material;
  material.fullName = "Material.User(1)";
  SetText(material, "Name", "absorber");
  SetText(material, "nkModel", "user");
  // n and k have different wavelength grids on purpose: the sum runs over the points of k, and n
  // is interpolated to them, (3.0 + 4.0) / 2 = 3.5 at 1000 nm.
  SetCurve(material, "nk.n", {900, 1100}, {3.0, 4.0});
  SetCurve(material, "nk.k", {900, 1000, 1100}, {1e-3, 2e-3, 1e-3});
  OpticalDataClass data;
  ASSERT_FALSE(data.SelectNkDataset(material).hasError);
  data.temperature = 300;
  double crad = 0;
  ASSERT_FALSE(data.ComputeRadiativeCoefficient(crad).hasError);
  // Only the middle point counts, with n = 3.5 interpolated there and a width of 100 nm.
  const double lambda = 1000e-7, alpha = 4 * M_PI * 2e-3 / lambda;
  // All lengths are in cm to match c in cm/s. At 1000 nm alpha is 251 cm-1 and the exponent hc /
  // (lambda k T) is about 48. The width is half the distance between the neighbours, (1100 - 900)
  // / 2 = 100 nm, written as 100e-7 cm.
  const double expected = 8 * M_PI * 2.99792458e10 * 3.5 * 3.5 * alpha / std::pow(lambda, 4) *
                          std::exp(-6.62607015e-34 * 2.99792458e10 / (lambda * 1.380649e-23 * 300)) *
                          100e-7;
  EXPECT_NEAR(crad, expected, expected * 1e-4);
}

TEST(OpticalDataRadiative, TaucLorentzMaterialHasNoTableForTheCoefficient) {
  ParameterClass material = TaucLorentzMaterial(100, 4, 1.5, 2, 1);
  OpticalDataClass data;
  // Selecting such a material succeeds; only the coefficient, which sums over a table, has to
  // refuse it.
  ASSERT_FALSE(data.SelectNkDataset(material).hasError);
  double crad = -1;
  const MessageList messages = data.ComputeRadiativeCoefficient(crad);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0],
            "radiative coefficient 'from nk' needs tabulated n and k; material 'aSi' uses the "
            "Tauc-Lorentz model");
  EXPECT_EQ(crad, -1);
}

TEST(OpticalDataRadiative, TableOfFewerThanThreePointsGivesZero) {
  TempFolder folder;
  WriteGlassFixture(folder / "short.h5", {800, 1000});
  OpticalDataClass data;
  data.programFolder = folder.path;
  data.fileLoaded = true;
  data.filePath = folder / "short.h5";
  ASSERT_FALSE(data.SelectMaterial("Glass").hasError);
  // Both points of this table are end points, so no interior point is left to sum over. The start
  // value -1 shows that the zero is really written and that a short table is not an error.
  double crad = -1;
  ASSERT_FALSE(data.ComputeRadiativeCoefficient(crad).hasError);
  EXPECT_EQ(crad, 0.0);
}

TEST(OpticalDataFixtureFiles, DefaultTableWithoutADatasetIsAnError) {
  TempFolder folder;
  WriteOpticalFixture(folder / "broken.h5",
                      {{"/nk/Si/Green2021", {{"lambda", {400, 500}}, {"n", {5, 4}}, {"alpha", {1e5, 1e4}}}}});
  // The variable steers the file search to the fixture. It has to stay set until the table has
  // been read, so it lives to the end of the test.
  ScopedEnvironment named("HV_OPTICAL_DATA", (folder / "broken.h5").c_str());
  OpticalDataClass data;
  // Selection succeeds although the table is incomplete; the gap shows only when the table is
  // read.
  ASSERT_FALSE(data.SelectMaterial("Si").hasError);
  std::vector<double> grid = {450}, values;
  // The request is for n, yet the absent CTalpha makes it fail: the default table is loaded as a
  // whole or not at all.
  const MessageList messages = data.GetN(grid, values);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "dataset 'CTalpha' missing in '/nk/Si/Green2021' of the optical data file");
  EXPECT_TRUE(values.empty());
}

// --- The generated file ---

TEST(GeneratedOpticalData, EveryDatasetIsPresentWithItsSourceAttributesAndDefaultFirst) {
  // The order within each list matters: the first dataset is the one that the material group's
  // 'default' attribute must name.
  const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
      {"Si", {"Green2021", "Green2008", "Schinke2015", "Schinke2015_Green2008"}},
      {"SiNx", {"Vogt2015_n2.09", "Vogt2015_n1.91", "Vogt2015_n2.13"}},
      {"Si3N4", {"Philipp1973", "Luke2015"}},
      {"SiO2", {"Malitson1965"}},
      {"Al2O3", {"Boidin2016", "Kischkat2012"}},
      {"ITO", {"Konig2014"}},
      {"Ag", {"Johnson1972", "Jiang2016"}},
      {"Al", {"Rakic1995", "McPeak2015"}},
      {"MgF2", {"Dodge1984"}},
      {"TiO2", {"Siefke2016"}}};
  OpticalDataClass locator;
  ASSERT_FALSE(locator.OpenOpticalDataFile().hasError);
  // A reference into locator, so that all reads below share the one open file; locator has to
  // outlive it.
  HDF5FileClass& file = locator.data.file;
  for (const auto& [material, datasets] : names) {
    std::string defaultName;
    EXPECT_FALSE(file.ReadStringAttribute("/nk/" + material, "default", defaultName).hasError);
    EXPECT_EQ(defaultName, datasets.front()) << material;
    for (const std::string& dataset : datasets) {
      const std::string group = "/nk/" + material + "/" + dataset;
      for (const char* attribute : {"Source", "Licence", "SourceFile", "Note"}) {
        std::string text;
        EXPECT_FALSE(file.ReadStringAttribute(group, attribute, text).hasError) << group << " " << attribute;
        // The note has to exist but may be empty, whereas source, licence and source file must
        // have text.
        if (std::string(attribute) != "Note") {
          EXPECT_FALSE(text.empty()) << group << " " << attribute;
        }
      }
      std::vector<double> lambda;
      EXPECT_FALSE(file.ReadVector(group + "/lambda", lambda).hasError) << group;
      // Interpolation relies on ordered wavelengths. is_sorted also accepts equal neighbours, so
      // this does not rule out a repeated wavelength.
      EXPECT_TRUE(std::is_sorted(lambda.begin(), lambda.end())) << group;
    }
  }
  std::string note, licence, temperature;
  EXPECT_FALSE(file.ReadStringAttribute("/nk/Si/Green2021", "Note", note).hasError);
  EXPECT_NE(note.find("the 2021 revision of Green's silicon data is not available here"), std::string::npos);
  EXPECT_FALSE(file.ReadStringAttribute("/nk/SiO2/Malitson1965", "Licence", licence).hasError);
  EXPECT_EQ(licence, "CC0");
  EXPECT_FALSE(file.ReadStringAttribute("/nk/SiO2/Malitson1965", "Temperature", temperature).hasError);
  EXPECT_EQ(temperature, "293 K");
  // Formula datasets are tabulated every 5 nm inside their range and 200-2000 nm.
  std::vector<double> lambda;
  EXPECT_FALSE(file.ReadVector("/nk/SiO2/Malitson1965/lambda", lambda).hasError);
  ASSERT_FALSE(lambda.empty());
  // The silica formula starts at 210 nm, which is above the general lower limit of 200 nm and
  // therefore sets the first point. At the upper end the general limit of 2000 nm applies.
  EXPECT_EQ(lambda.front(), 210);
  EXPECT_EQ(lambda.back(), 2000);
  // Whole nanometre values are exact in a double, so 215 - 210 can be compared without a
  // tolerance.
  EXPECT_EQ(lambda[1] - lambda[0], 5);
}
