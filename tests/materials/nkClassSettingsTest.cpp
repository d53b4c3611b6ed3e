// nkClass on material groups of the applied generic catalogue, as settings files give them:
// curve wavelengths in nm with units, Tauc-Lorentz energies in eV, the silicon defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/GenericCatalogueFixture.h"
#include "materials/nkClass.h"
#include "support/DarkCellLines.h"

namespace {

using Lines = std::vector<std::string>;

Lines DarkCellWith(const Lines& more) {
  Lines lines = DarkCellLines();
  const Lines& material = UserMaterialLines();
  lines.insert(lines.end(), material.begin(), material.end());
  // The material's n,k settings are asked for by the radiative coefficient 'from nk' (in a lit
  // cell the optics asks for them too).
  lines.push_back("Material.User(1).CradModel = 'from nk'");
  // The test's own lines go last, after the cell and the user material that they refer to.
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Takes settings text along the whole path to the optical constants: Applied parses the lines into
// the declared catalogue and returns one group, and Read passes that group to nkClass.
class nkClassOnAppliedSettings : public GenericCatalogueTest {
 protected:
  // Declares the catalogue afresh, as each settings object does, and applies the lines once.
  ParameterClass& Applied(const Lines& texts, const std::string& group) {
    // The threshold is static and outlives a test, so it is reset before each declaration;
    // otherwise the value left by an earlier one would still apply.
    SettingsRegistry::declaredThreshold = INT32_MAX;
    DeclareGenericCatalogue(global, generic, *templates);
    const MessageList messages = ParseAndApply(generic, texts, lines);
    // Applied returns a reference, which rules out ASSERT. Errors are recorded as failures and the
    // group is returned all the same, so its name must be one that the catalogue declares.
    for (const std::string& text : messages.errors) ADD_FAILURE() << "error: " << text;
    return *generic.Lookup(group);
  }
  // Reads the constants from the group; an error fails the test.
  static void Read(nkClass& constants, ParameterClass& group) {
    const MessageList read = constants.ReadSettings(group);
    ASSERT_FALSE(read.hasError) << read.errors[0];
  }
  SettingsLineList lines;
};

}  // namespace

TEST_F(nkClassOnAppliedSettings, UserCurvesGivenInNanometresAreReadInNanometres) {
  // The two curves give the same three wavelengths, n in nm and k in um. Asking at 600 can only
  // return the middle values 2.0 and 0.001 if both units are converted.
  ParameterClass& film = Applied(DarkCellWith({"Bulk.Material = 'myMat'",
                                               "Material.User(1).nkModel = 'user'",
                                               "Material.User(1).nk.n.Type = 'XY'",
                                               "Material.User(1).nk.n.X = [400 600 800] nm",
                                               "Material.User(1).nk.n.Y = [2.1 2.0 1.95]",
                                               "Material.User(1).nk.k.Type = 'XY'",
                                               "Material.User(1).nk.k.X = [0.4 0.6 0.8] um",
                                               "Material.User(1).nk.k.Y = [0.01 0.001 0]"}),
                                 "Material.User(1)");
  nkClass constants;
  Read(constants, film);
  // An ASSERT inside Read leaves only Read itself, so the test has to stop here on its own before
  // it uses constants that were not filled.
  if (HasFatalFailure()) return;
  EXPECT_EQ(constants.materialName, "myMat");
  double n = 0, k = 0;
  ASSERT_FALSE(constants.GetNK(600, n, k).hasError);
  EXPECT_NEAR(n, 2.0, 1e-12);
  EXPECT_NEAR(k, 0.001, 1e-12);
  std::vector<double> alpha;
  ASSERT_FALSE(constants.GetAbsorptionCoefficients({400}, alpha).hasError);
  // Absorption is 4*pi*k/lambda per cm: with k = 0.01 and 400 nm = 4e-5 cm this is about 3142.
  EXPECT_NEAR(alpha[0], 4 * M_PI * 0.01 / 400e-7, 1e-6 * alpha[0]);
}

TEST_F(nkClassOnAppliedSettings, TaucLorentzParametersAreReadInElectronvolts) {
  ParameterClass& film = Applied(DarkCellWith({"Bulk.Material = 'myMat'",
                                               "Material.User(1).nkModel = 'Tauc-Lorentz'",
                                               "Material.User(1).Tauc-Lorentz.A = 122 eV",
                                               "Material.User(1).Tauc-Lorentz.E0 = 3.45 eV",
                                               "Material.User(1).Tauc-Lorentz.Eg = 1.2 eV",
                                               "Material.User(1).Tauc-Lorentz.C = 2.54 eV",
                                               "Material.User(1).Tauc-Lorentz.eps_inf = 1.15"}),
                                 "Material.User(1)");
  nkClass constants;
  Read(constants, film);
  if (HasFatalFailure()) return;
  EXPECT_EQ(constants.modelKind, nkClass::TaucLorentz);
  double n = 0, k = 0;
  ASSERT_FALSE(constants.EvaluateTaucLorentz(2.5, n, k).hasError);
  EXPECT_NEAR(n, 4.4618, 1e-4);
  EXPECT_NEAR(k, 1.1206, 1e-4);
  // The model has no table to sum over for the radiative coefficient.
  double crad = -1;
  // This call takes the group rather than the constants read above. The error must name the
  // material by its own name 'myMat', not by the group User(1).
  const MessageList radiative = RadiativeCoefficientFromNk(film, 300, crad);
  ASSERT_TRUE(radiative.hasError);
  EXPECT_EQ(radiative.errors[0],
            "radiative coefficient 'from nk' needs tabulated n and k; material 'myMat' uses the "
            "Tauc-Lorentz model");
}

TEST_F(nkClassOnAppliedSettings, SiliconDefaultsSelectTheGreenTableAndTheMaterialFreeCarrierModel) {
  // The added line only picks the bulk material and sets nothing in Material.Si, so the values
  // checked below are the defaults of that group.
  ParameterClass& silicon = Applied(DarkCellWith({"Bulk.Material = 'Si'"}), "Material.Si");
  nkClass constants;
  Read(constants, silicon);
  if (HasFatalFailure()) return;
  EXPECT_EQ(constants.opticalData.nkSource, OpticalDataClass::SourceDatabase);
  EXPECT_EQ(constants.opticalData.materialName, "Si");
  EXPECT_EQ(constants.opticalData.datasetName, "Green2021");
  EXPECT_TRUE(constants.UsesMaterialFcaModel());
  // The temperature is set before absorption is queried, since the expected 64 per cm at 1000 nm
  // is the value at 300 K.
  constants.SetTemperature(300);
  std::vector<double> alpha;
  ASSERT_FALSE(constants.GetAbsorptionCoefficients({1000}, alpha).hasError);
  EXPECT_NEAR(alpha[0], 64.0, 64.0 * 1e-4);
}
