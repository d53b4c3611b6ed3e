// The light-trapping stage: Text from Rext, the fit of both sides' internal reflection to an
// escape reflection made by the extended Basore model itself, its refusals, and the
// area-weighted internal optics of local skins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SiliconSolver.h"
#include "device/DomainClass.h"
#include "optics/OSolverClass.h"
#include "texture/ExtendedBasoreModelClass.h"

namespace {

// This thickness goes both into the model that makes the escape and into the SampleThickness the
// fit reads, so the fit can find the same internal reflections again.
constexpr double SampleW = 0.018;  // cm
constexpr double FacetAngle = 54.74 * M_PI / 180.0;
const char* const kBoth = "from FrontRtot and RearRtot";

// The fixture closes a loop: ModelEscape computes an escape from chosen internal reflections,
// SetRtot stores it as if it had been measured, and PrepareLightTrapping has to find the chosen
// values again.
class LightTrapping : public SiliconSolverTest {
 protected:
  void SetUp() override {
    SiliconSolverTest::SetUp();
    // ModelEscape works without free-carrier absorption, so it is switched off here too. The
    // spectral tables are shared by reference, hence the zeros are written anew before each test,
    // at the full length of the wavelength grid.
    solver.fcaFromModel = false;
    SpectralTables& tables = GetSpectralTables();
    tables.illumAlphaFCA.assign(tables.illumWavelengths.size(), 0.0);
    for (GlobalTextClass* text : {&solver.FrontText, &solver.RearText}) {
      text->Type = "from Rtot";
      text->facetAngle = FacetAngle;
    }
    for (GlobalInternalOpticalClass* basore : {&solver.FrontBasore, &solver.RearBasore}) {
      // The start value lies well away from the 0.80 and 0.90 used below, so a fitted result can't
      // be mistaken for an untouched one, and a refused fit shows as exactly 0.5.
      basore->Rint = basore->RintFirst = 0.5;
      basore->diffuse = true;
      basore->Appp = 0.0;
    }
    solver.FrontZ.Type = solver.RearZ.Type = kBoth;
  }

  // Resc of the model on the sample at 300 K for light entering through the side, at the
  // wavelengths (nm), with Rext 0.1 and the internal reflections (this side, other side).
  std::vector<double> ModelEscape(const std::vector<double>& wavelengths, double pS, double pO) {
    // The optical constants are taken at the sample's temperature, then the bulk is set back to
    // the solver's, so that the helper leaves no changed state behind for the solve under test.
    solver.BulkOptics.SetTemperature(300.0);
    std::vector<double> n, k, alpha;
    EXPECT_FALSE(solver.BulkOptics.GetNKVectors(wavelengths, n, k).hasError);
    EXPECT_FALSE(solver.BulkOptics.GetAbsorptionCoefficients(wavelengths, alpha).hasError);
    solver.BulkOptics.SetTemperature(solver.temperature);
    std::vector<double> resc;
    for (size_t i = 0; i < wavelengths.size(); ++i) {
      ExtendedBasoreModelClass model;
      model.W = SampleW;
      model.useFirstPassAppp = true;
      // Side 0 is the side the light enters, whichever side of the cell that is; the caller
      // expresses front or rear by the order of pS and pO.
      model.SetSideParameters(0, pS, pS, FacetAngle, 1, 0);
      model.SetSideParameters(1, pO, pO, FacetAngle, 1, 0);
      model.SetBulkParameters(n[i], alpha[i], 0.0, 0.0, 0.0, 0.0, 0.0);
      double R, A, T, Abb, Apar, a0, a1, Z;
      // The 0.9 entering is 1 - Rext for the Rext of 0.1 that SetRtot stores; the two must be
      // changed together.
      EXPECT_FALSE(model.EvaluateRAT(0, 0.9, 0.0, R, A, T, Abb, Apar, a0, a1, Z).hasError);
      resc.push_back(model.Resc);
    }
    return resc;
  }

  // Needs one resc value per wavelength, as the loop below indexes both alike. Rtot is kept equal
  // to Rext + Resc, and the fitted flag is cleared so that a later true can only come from the
  // fit.
  void SetRtot(RtotClass& rtot, const std::vector<double>& wavelengths, const std::vector<double>& resc) {
    rtot.Defined = true;
    rtot.LightTrappingFitted = false;
    rtot.SampleThickness = SampleW;
    rtot.SampleTemperature = 300.0;
    rtot.Wavelengths = wavelengths;
    rtot.Rext.assign(wavelengths.size(), 0.1);
    rtot.Resc = resc;
    rtot.Rtot.resize(wavelengths.size());
    for (size_t i = 0; i < wavelengths.size(); ++i) rtot.Rtot[i] = 0.1 + resc[i];
  }

  void SetBothSides(double front, double rear) {
    const std::vector<double> wavelengths = MakeGrid(900, 1200, 31, "lin");
    // The same pair of reflections seen from both sides: the rear call swaps the arguments because
    // ModelEscape takes the lit side first.
    SetRtot(solver.FrontRtot, wavelengths, ModelEscape(wavelengths, front, rear));
    SetRtot(solver.RearRtot, wavelengths, ModelEscape(wavelengths, rear, front));
  }

};

TEST_F(LightTrapping, TwoGoalFitRecoversBothInternalReflections) {
  SetBothSides(0.80, 0.90);
  const MessageList messages = solver.PrepareLightTrapping(nullptr);
  for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  EXPECT_NEAR(solver.FrontBasore.Rint, 0.80, 0.01);
  EXPECT_NEAR(solver.RearBasore.Rint, 0.90, 0.01);
  // The model was given one value per side for both of its reflection arguments, and the fit
  // likewise sets RintFirst equal to Rint.
  EXPECT_EQ(solver.FrontBasore.RintFirst, solver.FrontBasore.Rint);
  EXPECT_EQ(solver.RearBasore.RintFirst, solver.RearBasore.Rint);
  EXPECT_TRUE(solver.FrontRtot.LightTrappingFitted && solver.RearRtot.LightTrappingFitted);
  // Each Rtot also records the reflection of the opposite side, hence the crosswise check.
  EXPECT_EQ(solver.RearRtot.RintFront, solver.FrontBasore.Rint);
  EXPECT_EQ(solver.FrontRtot.RintRear, solver.RearBasore.Rint);
  EXPECT_EQ(solver.rtotSampleThickness, SampleW);
  // The samples are at 300 K, so the bulk optics must be back at the solver's temperature after
  // the fit.
  EXPECT_EQ(solver.BulkOptics.temperature, solver.temperature);
  EXPECT_NEAR(solver.FrontText.GetTransmittance(1000), 0.9, 1e-12);
}

TEST_F(LightTrapping, DifferentSamplesAndMissingPointsAreRefusedAndKeepTheReadRint) {
  SetBothSides(0.80, 0.90);
  // Thickness and temperature both differ, yet just the thickness is reported: the first mismatch
  // ends the preparation.
  solver.RearRtot.SampleThickness = 0.0181;
  solver.RearRtot.SampleTemperature = 310.0;
  EXPECT_EQ(solver.PrepareLightTrapping(nullptr).errors,
            std::vector<std::string>{"when determining Z from Rtot both for the front and rear, the SampleThickness "
                                     "must be identical"});
  // Makes the two samples identical again, so that the next refusal comes from the number of
  // points alone.
  SetBothSides(0.80, 0.90);
  // One point with 0.03 < aW < 30 (1100 nm), and two at strong absorption outside.
  SetRtot(solver.FrontRtot, {400, 450, 1100}, {0.0, 0.0, 0.1});
  solver.RearZ.Type = solver.FrontZ.Type = "from FrontRtot";
  solver.RearRtot.Defined = false;
  solver.RearText.Type = "Text";
  EXPECT_EQ(solver.PrepareLightTrapping(nullptr).errors,
            std::vector<std::string>{
                "FrontRtot does not have enough data points between 0.03 < aW < 30 to fit light-trapping model"});
  // Neither refusal may leave a half-finished fit behind: both sides still hold the value from
  // SetUp.
  EXPECT_EQ(solver.FrontBasore.Rint, 0.5);
  EXPECT_EQ(solver.RearBasore.Rint, 0.5);
}

TEST_F(LightTrapping, ZFromRtotNeedsTheTextFromRtotOnALitSideAndADefinedRtot) {
  SetBothSides(0.80, 0.90);
  solver.FrontText.Type = "Text";
  solver.FrontIllumination.enabled = true;
  EXPECT_EQ(solver.PrepareLightTrapping(nullptr).errors,
            std::vector<std::string>{"when defining light-trapping from FrontRtot, also FrontText must be defined "
                                     "from Rtot for optical modelling consistency"});
  // With the front unlit, the same mismatch between its Text and Z is accepted.
  solver.FrontIllumination.enabled = false;
  EXPECT_FALSE(solver.PrepareLightTrapping(nullptr).hasError);
  solver.FrontText.Type = solver.RearText.Type = "from Rtot";
  solver.FrontRtot.Defined = solver.RearRtot.Defined = false;
  solver.FrontZ.Type = solver.RearZ.Type = "from FrontRtot";
  solver.FrontText.Type = "Text";
  EXPECT_EQ(solver.PrepareLightTrapping(nullptr).errors,
            std::vector<std::string>{"when determining Z from Rtot, 'Optical.TextZ.FrontRtot' or "
                                     "'Optical.TextZ.RearRtot' must be defined"});
}

// The limit itself counts as accepted. Comparisons with NaN are false, so the condition has to be
// phrased as acceptance (at least 0.9); rejecting values below 0.9 would let NaN through.
TEST(LightTrappingAcceptance, FromRSquaredOfNinetyPercentAndNeverForNaN) {
  EXPECT_TRUE(LightTrappingFitAccepted(0.9));
  EXPECT_TRUE(LightTrappingFitAccepted(0.999));
  EXPECT_FALSE(LightTrappingFitAccepted(0.89));
  EXPECT_FALSE(LightTrappingFitAccepted(std::numeric_limits<double>::quiet_NaN()));
}

TEST_F(LightTrapping, LocalSkinsOfDifferentApppTypeAreRefusedAtTheSecondSkin) {
  DomainClass domain;
  std::vector<SkinFeatureClass> skins(2);
  const double fractions[2] = {0.3, 0.7};
  for (int i = 0; i < 2; ++i) {
    // The fractions add up to 1, so the weighted mean needs no scaling: 0.3 * 0.9 + 0.7 * 0.7 =
    // 0.76.
    skins[i].geometry.VisibleFraction = fractions[i];
    skins[i].lumpedOptics.Internal.Rint = 0.9 - 0.2 * i;
    skins[i].lumpedOptics.Internal.ApppType = "user";
    skins[i].lumpedOptics.Internal.diffuse = i == 0;
    // The domain holds pointers into the vector, which is sized beforehand and must not grow
    // afterwards. They also let the later change to skins[1] reach the domain.
    domain.sides[1].skins.push_back(&skins[i]);
  }
  solver.FrontZ.Type = solver.RearZ.Type = "local";
  solver.FrontText.Type = solver.RearText.Type = "Text";
  ASSERT_FALSE(solver.PrepareLightTrapping(&domain).hasError);
  // One skin is diffuse and the other is not; the merged side counts as not diffuse.
  EXPECT_FALSE(solver.FrontBasore.diffuse);
  EXPECT_NEAR(solver.FrontBasore.Rint, 0.3 * 0.9 + 0.7 * 0.7, 1e-12);
  skins[1].lumpedOptics.Internal.ApppType = "from layers";
  EXPECT_EQ(solver.PrepareLightTrapping(&domain).errors,
            std::vector<std::string>{
                "when light trapping (Z) is defined locally, all skin's ApppType must be the same"});
}

}  // namespace
