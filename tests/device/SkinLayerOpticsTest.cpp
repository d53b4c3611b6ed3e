#include <gtest/gtest.h>

#include <cmath>

#include "DeviceSettings.h"
#include "device/SkinLayerClass.h"

namespace {

Lines LayerLines(int j, const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) out.push_back("SkinFeature(1).Layer(" + std::to_string(j) + ")." + line);
  return out;
}

// The front skin's internal parasitic absorption comes from its layers.
const Lines kLayerOptics = {"Thermal.T = 300 K", "Bulk.BackgroundDoping.NA = 1e16",
                            "Optical.TextZ.FrontZ.Type = 'local'", "Optical.TextZ.FrontText.FacetAngle = 54.74 deg",
                            "SkinFeature(1).Lumped.Optical.Internal.ApppType = 'from layers'",
                            "SkinFeature(1).Lumped.Optical.Internal.Rint = 0.9", "SkinFeature(1).Lumped.Optical.Internal.Diffuse = 1",
                            "SkinFeature(2).Lumped.Optical.Internal.Rint = 0.9", "SkinFeature(2).Lumped.Optical.Internal.Diffuse = 1"};

class LayerOptics : public DeviceTree {
 protected:
  MessageList Read(const Lines& lines, SkinLayerClass& layer, int j, bool detailed = false) {
    Evaluate(kLayerOptics + lines);
    const MessageList made = bulk.CreateMaterial("Si", 300.0, settings.genericTree, false);
    EXPECT_FALSE(made.hasError);
    bulk.SetDoping(1e16, 0.0, 1e16, 0.0);
    layer.bulkState = &bulk;
    layer.detailedOptics = detailed;
    layer.SetTrackChanges(false);
    bool changed = false;
    return layer.Initialize(Layer(j - 1), &changed);
  }
  void ReadLayer(const Lines& lines, SkinLayerClass& layer, int j, bool detailed = false) {
    const MessageList messages = Read(lines, layer, j, detailed);
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
  }
  SemiconductorStateClass bulk;
};

Lines NearSurface(const Lines& more) {
  return LayerLines(1, Lines{"Name = 'emitter'", "Type = 'near-surface'", "SurfaceRecombination.Type = 'S'",
                             "SurfaceRecombination.Sn = 1e3", "SurfaceRecombination.Sp = 1e3", "ApppType = 'off'"} +
                           more);
}

Lines Transport(const Lines& more) {
  return NearSurface({}) + LayerLines(2, Lines{"Name = 'poly'", "Type = 'transport'", "Material = 'Si'",
                                               "ConductionType = 'n-type'", "Thickness = 200 nm",
                                               "Interface.BarrierHeightType = 'flat-bands'"} +
                                               more);
}

const std::vector<double> kWavelengths = {400, 500, 700, 900, 1100, 1200, 1500};

}  // namespace

TEST(LayerExtinction, FourPiPerCentimetreAt1000NanometresIsTenToTheMinusFour) {
  EXPECT_NEAR(ExtinctionOfAbsorption(1000.0, 4.0 * 3.14159265359), 1e-4, 1e-18);
  EXPECT_EQ(ExtinctionOfAbsorption(1000.0, 0.0), 0.0);
  EXPECT_EQ(ExtinctionOfAbsorption(1000.0, -1.0), 0.0);
}

TEST_F(LayerOptics, UserApppStaysConstant) {
  SkinLayerClass layer;
  ReadLayer(Transport({"RsheetType = 'disabled'", "ApppType = 'user'", "Appp = 0.03"}), layer, 2);
  ASSERT_FALSE(layer.ComputeOptics(kWavelengths).hasError);
  for (double lambda : kWavelengths) EXPECT_EQ(layer.parasiticAbsorptance.Evaluate(lambda), 0.03);
  EXPECT_FALSE(layer.optical.HasAbsorptionCurve());
}

TEST_F(LayerOptics, ModelLayerAbsorbsBandToBandAndFreeCarriersOverItsThickness) {
  SkinLayerClass layer;
  ReadLayer(Transport({"RsheetType = 'disabled'", "ApppType = 'model'", "DopingDensityType = 'user'",
                       "DopingDensity = 1e20"}),
            layer, 2);
  ASSERT_TRUE(layer.ApppModel);
  ASSERT_FALSE(layer.ComputeOptics(kWavelengths).hasError);
  std::vector<double> alphaBB;
  ASSERT_FALSE(layer.optical.GetAbsorptionCoefficients(kWavelengths, alphaBB).hasError);
  for (size_t k = 0; k < kWavelengths.size(); ++k) {
    double alphaFCA = 0.0;
    layer.state.Material->GetFreeCarrierAbsorption(layer.state.ND, layer.state.NA, kWavelengths[k], alphaFCA);
    EXPECT_GT(alphaFCA, 0.0);
    const double expected = 1.0 - std::exp(-(alphaBB[k] + alphaFCA) * 200e-7);
    EXPECT_NEAR(layer.parasiticAbsorptance.Evaluate(kWavelengths[k]), expected, 1e-9 + 1e-9 * expected)
        << kWavelengths[k];
  }
  // Blue light is absorbed band to band in 200 nm of silicon, the infrared by free carriers.
  EXPECT_GT(layer.parasiticAbsorptance.Evaluate(400), 0.5);
}

TEST_F(LayerOptics, OpticalFilmWithoutCarriersAbsorbsBandToBandOnly) {
  SkinLayerClass layer;
  ReadLayer(NearSurface({}) + LayerLines(2, {"Name = 'film'", "Type = 'optical'", "Material = 'Si'",
                                             "Thickness = 50 nm", "ApppType = 'model'"}),
            layer, 2);
  ASSERT_FALSE(layer.ComputeOptics(kWavelengths).hasError);
  std::vector<double> alphaBB;
  ASSERT_FALSE(layer.optical.GetAbsorptionCoefficients(kWavelengths, alphaBB).hasError);
  for (size_t k = 0; k < kWavelengths.size(); ++k)
    EXPECT_NEAR(layer.parasiticAbsorptance.Evaluate(kWavelengths[k]), -std::expm1(-alphaBB[k] * 50e-7), 1e-12)
        << kWavelengths[k];
  EXPECT_FALSE(layer.electrical);
}

TEST_F(LayerOptics, NearSurfaceGaussAbsorbsByFreeCarriersOfItsSlicesOnly) {
  SkinLayerClass layer;
  ReadLayer(NearSurface({"ApppType = 'model'", "DopingProfile.Type = 'gauss'", "DopingProfile.DopingType = 'n-type'",
                         "DopingProfile.Npeak = 1e18", "DopingProfile.Depth = 0.3 um"}),
            layer, 1);
  ASSERT_FALSE(layer.ComputeOptics({500.0, 1200.0}).hasError);
  // No band-to-band absorption: 500 nm light would lose some 40 % in the layer.
  EXPECT_LT(layer.parasiticAbsorptance.Evaluate(500.0), 1e-4);
  // An independent integral of the free-carrier absorption over the layer, on the bulk doping.
  MaterialClass& si = *layer.state.Material;
  const double t = layer.thickness;
  const int points = 10000;
  double integral = 0.0;
  for (int i = 0; i < points; ++i) {
    double alpha = 0.0;
    si.GetFreeCarrierAbsorption(layer.totalProfile.GetDoping((i + 0.5) * t / points), 1e16, 1200.0, alpha);
    integral += alpha * t / points;
  }
  const double A = layer.parasiticAbsorptance.Evaluate(1200.0);
  ASSERT_GT(integral, 0.0);
  EXPECT_LT(integral, 1e-2);
  EXPECT_NEAR(A, integral, 0.02 * integral);
  // The slices are t/100 wide at a spacing of t/99: they cover 99 % of the layer.
  EXPECT_NEAR(A, 0.99 * integral, 0.002 * integral);
}

TEST_F(LayerOptics, TransportProfileStandsOnNoBackground) {
  SkinLayerClass layer;
  ReadLayer(Transport({"Thickness = 1000 nm", "RsheetType = 'disabled'", "ApppType = 'model'",
                       "DopingDensityType = 'profile'", "ActiveProfile.Type = 'box'", "ActiveProfile.DopingType = 'n-type'",
                       "ActiveProfile.Npeak = 1e19", "ActiveProfile.Depth = 0.5 um"}),
            layer, 2);
  ASSERT_FALSE(layer.ComputeOptics(kWavelengths).hasError);
  ASSERT_EQ(layer.activeProfile.donors.size(), 100u);
  for (size_t i = 0; i < 100; ++i) {
    EXPECT_GE(layer.activeProfile.donors[i], 0.0) << i;
    EXPECT_EQ(layer.activeProfile.acceptors[i], 0.0) << i;
  }
  EXPECT_EQ(layer.activeProfile.donors.front(), 1e19);
  EXPECT_EQ(layer.activeProfile.donors.back(), 0.0);
}

TEST_F(LayerOptics, StackFilmHandsItsFreeCarrierExtinctionToItsOpticalConstants) {
  SkinLayerClass layer;
  ReadLayer(Transport({"RsheetType = 'disabled'", "ApppType = 'off'", "DopingDensityType = 'user'",
                       "DopingDensity = 1e20", "TLModelType = 'analytic band-bending'", "EactType = 'user'",
                       "Eact = 0.05 eV", "Interface.OhmicResistivity = 1e-3"}),
            layer, 2, true);
  ASSERT_TRUE(layer.opticalStack);
  ASSERT_FALSE(layer.ComputeOptics({1000.0, 1500.0}).hasError);
  ASSERT_TRUE(layer.optical.HasAbsorptionCurve());
  double alphaFCA = 0.0;
  layer.state.Material->GetFreeCarrierAbsorption(layer.state.ND, layer.state.NA, 1500.0, alphaFCA);
  EXPECT_NEAR(layer.optical.GetAbsorptionCurve().Evaluate(1500.0), 1500e-7 * alphaFCA / (4 * 3.14159265359), 1e-15);
  // No wavelengths: nothing changes.
  SkinLayerClass fresh;
  ReadLayer(Transport({"RsheetType = 'disabled'", "ApppType = 'model'", "DopingDensityType = 'user'",
                       "DopingDensity = 1e20"}),
            fresh, 2, true);
  ASSERT_FALSE(fresh.ComputeOptics({}).hasError);
  EXPECT_FALSE(fresh.optical.HasAbsorptionCurve());
}

TEST(LayerOpticsFailure, MissingBandToBandAbsorptionIsAnErrorNotAReadPastTheVector) {
  // Optical constants of a material the optical-data file does not hold.
  SkinLayerClass layer;
  layer.optical.opticalData.materialName = "Unobtainium";
  layer.type = "optical";
  layer.name = "film";
  layer.ApppModel = true;
  layer.thickness = 1e-5;
  const MessageList messages = layer.ComputeOptics({400.0, 600.0, 800.0});
  ASSERT_TRUE(messages.hasError);
  EXPECT_NE(messages.errors.front().find("Unobtainium"), std::string::npos) << messages.errors.front();
  // A near-surface layer does not use band-to-band absorption and goes on without it.
  layer.type = "near-surface";
  layer.optical.opticalData.fcaMode = OpticalDataClass::FcaMaterialModel;
  const MessageList nearSurface = layer.ComputeOptics({400.0, 600.0, 800.0});
  EXPECT_FALSE(nearSurface.hasError) << (nearSurface.hasError ? nearSurface.errors.front() : "");
}

TEST_F(LayerOptics, SubcellOfADetailedSkinCollectsEverythingUnlessToldOtherwise) {
  const Lines detailedSkin = {"SkinFeature(1).OpticalModelType = 'external-detailed internal-lumped'"};
  const Lines subcell = NearSurface({}) + LayerLines(2, {"Name = 'top cell'", "Type = 'lumped-subcell'",
                                                         "Material = 'Si'", "Thickness = 500 nm", "Subcell.J01 = 1e-13",
                                                         "Subcell.JVType = 'two-diode'", "Subcell.J02 = 0",
                                                         "Subcell.Rseries = 0", "Subcell.Rshunt = 1e11", "Subcell.Jsc = 20"});
  SkinLayerClass layer;
  ReadLayer(detailedSkin + subcell, layer, 2, true);
  EXPECT_EQ(layer.etaColl, 1.0);
  EXPECT_TRUE(layer.opticalStack);
  EXPECT_TRUE(layer.electrical);
  SkinLayerClass told;
  ReadLayer(detailedSkin + subcell + LayerLines(2, {"EtaColl = 0.8"}), told, 2, true);
  EXPECT_EQ(told.etaColl, 0.8);
}

TEST_F(LayerOptics, UserFreeCarrierCurveOfFourPiGivesAnExtinctionOfTenToTheMinusFourAt1000Nanometres) {
  SkinLayerClass layer;
  ReadLayer(Lines{"Material.Si.FCAModel = 'user'", "Material.Si.FCA.Type = 'XY'", "Material.Si.FCA.X = [800 1000 1200] nm",
                  "Material.Si.FCA.Y = [12.566370614359 12.566370614359 12.566370614359]"} +
                Transport({"RsheetType = 'disabled'", "ApppType = 'off'"}),
            layer, 2, true);
  ASSERT_FALSE(layer.optical.UsesMaterialFcaModel());
  ASSERT_FALSE(layer.ComputeOptics({900.0, 1000.0, 1100.0}).hasError);
  ASSERT_TRUE(layer.optical.HasAbsorptionCurve());
  EXPECT_NEAR(layer.optical.GetAbsorptionCurve().Evaluate(1000.0), 1e-4, 1e-12);
  EXPECT_NEAR(layer.optical.GetAbsorptionCurve().Evaluate(900.0), 0.9e-4, 1e-12);
}
