/*
 * Checks how one layer of a skin is read from the settings tree and what it derives: conduction
 * type, depth and thickness, sheet resistance, band edges and the open-circuit voltage of a
 * subcell. The fixture evaluates a cell, builds a bulk state, links it to the layer and
 * initialises the layer from its tree node; expected values are worked out by hand or from the
 * layer's own material. Some tests change the tree after the evaluation to reach states the
 * settings refuse. Layers are numbered from 1 in the lines and from 0 in the tree.
 */
#include "device/SkinLayerClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DeviceSettings.h"
#include "foundation/NumericHelpers.h"
#include "foundation/LoggerClass.h"
#include "materials/SiMaterialClass.h"

namespace {

// Layer j (from 1) of the front skin: each line gets the layer's prefix.
Lines LayerLines(int j, const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) out.push_back("SkinFeature(1).Layer(" + std::to_string(j) + ")." + line);
  return out;
}

// Put before the lines of each read. At 300 K the thermal voltage is 0.025852 V, on which the
// hand-worked numbers below rest.
const Lines kSilicon300K = {"Thermal.T = 300 K", "Bulk.BackgroundDoping.NA = 1e16"};

// Layers of the detailed front skin read from the evaluated cell, on a p-type 1e16 cm-3
// silicon bulk at 300 K.
class SkinLayerRead : public DeviceTree {
 protected:
  // Reads layer j (from 1) of the cell evaluated with the lines, on a bulk of the densities.
  MessageList Read(const Lines& lines, SkinLayerClass& layer, int j = 1) {
    // The returned messages are those of the layer's Initialize, so a test sees the layer's own
    // rules.
    Evaluate(kSilicon300K + lines);
    // The densities come from the fixture's members, not from the lines, so a test that wants
    // another bulk sets bulkNA or bulkND before it reads.
    MakeBulkState(bulk, bulkNA, bulkND, settings.genericTree);
    // The layer keeps a pointer to the fixture's bulk. It has to be linked before Initialize,
    // which compares the layer's doping with the bulk.
    layer.bulkState = &bulk;
    layer.SetTrackChanges(false);
    bool changed = false;
    return layer.Initialize(Layer(j - 1), &changed);
  }
  // As Read; fails the test on an error.
  void ReadLayer(const Lines& lines, SkinLayerClass& layer, int j = 1) {
    const MessageList messages = Read(lines, layer, j);
    // An expectation, not an assertion: after a failed read the test goes on, so later failures in
    // it may be mere consequences of this one.
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
  }
  std::string FirstError(const Lines& lines, int j = 1) {
    // Uses a layer of its own, so no state passes from one refused read to the next.
    SkinLayerClass layer;
    const MessageList messages = Read(lines, layer, j);
    return messages.hasError ? messages.errors.front() : "no error";
  }

  SemiconductorStateClass bulk;
  double bulkNA = 1e16, bulkND = 0.0;
};

// Has no doping profile, so the layer is undoped unless the caller adds one. Callers pass bare
// keys and get the prefix of layer 1.
Lines NearSurface(const Lines& more) {
  return LayerLines(1, Lines{"Name = 'emitter'", "Type = 'near-surface'", "SurfaceRecombination.Type = 'S'",
                             "SurfaceRecombination.Sn = 1e3", "SurfaceRecombination.Sp = 1e3"} +
                           more);
}

// From sqrt(eps * Vt / (q * N)): 11.68 * 8.854e-14 * 0.025852 / (1.602e-19 * 1e16) is about
// 1.669e-11 cm2, whose root is 4.085e-6 cm, or 40.85 nm.
constexpr double kDebye = 40.85e-7;  // cm, silicon (eps_r 11.68) at 1e16 cm-3 and 300 K

}  // namespace

TEST_F(SkinLayerRead, UndopedNearSurfaceTakesItsTypeFromTheFixedChargeAndIsOneDebyeLengthDeep) {
  // A positive charge draws electrons and turns the surface n-type, a junction against the p-type
  // bulk. A negative charge, or none, keeps it p-type. The margin is the depth added below the
  // layer, and it is twice as wide with a junction.
  const struct {
    const char* charge;
    int type;
    double margin;
  } cases[] = {{"1e12", 1, 4.5e-5}, {"-1e12", 0, 2.25e-5}, {"0", 0, 2.25e-5}};
  for (const auto& row : cases) {
    SkinLayerClass layer;
    ReadLayer(NearSurface({std::string("SurfaceRecombination.FixedCharge = ") + row.charge}), layer);
    EXPECT_EQ(layer.conductionType, row.type) << row.charge;
    EXPECT_FALSE(layer.doped);
    EXPECT_NEAR(layer.debyeLength, kDebye, 0.005e-7) << row.charge;
    EXPECT_EQ(layer.junctionDepth, layer.debyeLength);
    // With the charge 1e12 the thickness is 0.4085e-5 + 4.5e-5 = 4.9085e-5 cm; without a junction
    // it is 2.6585e-5 cm.
    EXPECT_NEAR(layer.thickness, layer.debyeLength + row.margin, 1e-15) << row.charge;
    EXPECT_EQ(layer.junction, row.type == 1);
    // The lines name no material for the layer; a near-surface layer is part of the bulk and
    // shares its silicon and its acceptors.
    EXPECT_EQ(layer.material, "Si");
    EXPECT_EQ(layer.bulkAcceptors, bulk.NA);
    EXPECT_EQ(layer.state.RecombinationType, "intrinsic");  // the bulk's, from the cell
    EXPECT_FALSE(layer.opticalStack);
  }
}

TEST_F(SkinLayerRead, BoxOnAnOppositeBulkIsAJunctionWithItsDepthAndTheWideMargin) {
  const struct {
    const char* dopingType;
    bool junction;
    double margin;
  } cases[] = {{"n-type", true, 4.5e-5}, {"p-type", false, 2.25e-5}};
  for (const auto& row : cases) {
    SkinLayerClass layer;
    ReadLayer(NearSurface({"DopingProfile.Type = 'box'", std::string("DopingProfile.DopingType = '") + row.dopingType + "'",
                           "DopingProfile.Npeak = 1e19", "DopingProfile.Depth = 0.5 um"}),
              layer);
    EXPECT_TRUE(layer.doped);
    EXPECT_EQ(layer.junction, row.junction) << row.dopingType;
    EXPECT_DOUBLE_EQ(layer.junctionDepth, 0.5e-4);
    // The box ends at 0.5 um = 5e-5 cm, so the layer is 9.5e-5 cm thick with a junction and
    // 7.25e-5 cm without.
    EXPECT_NEAR(layer.thickness, 0.5e-4 + row.margin, 1e-15);
    // The width is the same in both rows: it is set even where there is no junction, so code must
    // look at the junction flag and not at a zero width.
    EXPECT_EQ(layer.junctionWidth, 4.5e-5);
    std::vector<double> depths, widths;
    layer.GetRefinementPoints(depths, widths);
    // Only a junction asks for a finer mesh, at its depth and over its width; a p-type box on the
    // p-type bulk returns empty lists.
    EXPECT_EQ(depths, row.junction ? std::vector<double>{0.5e-4} : std::vector<double>{});
    EXPECT_EQ(widths, row.junction ? std::vector<double>{4.5e-5} : std::vector<double>{});
  }
}

TEST_F(SkinLayerRead, NearSurfaceProfileErrorsNameTheLayer) {
  const Lines box = {"DopingProfile.Type = 'box'", "DopingProfile.DopingType = 'n-type'", "DopingProfile.Npeak = 1e19",
                     "DopingProfile.Depth = 0.5 um"};
  // A constant profile stays at 1e19 at any depth and does not meet the bulk level, so there is no
  // depth to find.
  EXPECT_EQ(FirstError(NearSurface({"DopingProfile.Type = 'const'", "DopingProfile.DopingType = 'n-type'",
                                    "DopingProfile.Const = 1e19"})),
            "in layer 'emitter': the depth of the DopingProfile can not be determined, check your profile settings");
  // The depth of the layer is taken from the total profile, so an active profile alone is not
  // enough.
  EXPECT_EQ(FirstError(NearSurface({"ActiveProfile.Type = 'box'", "ActiveProfile.DopingType = 'n-type'",
                                    "ActiveProfile.Npeak = 1e19", "ActiveProfile.Depth = 0.5 um"})),
            "in layer 'emitter': if the ActiveProfile of a near-surface is given, the total DopingProfile must also "
            "be given; disable incomplete ionization model and set only DopingProfile to define solely an active "
            "doping profile");
  // Both profiles are given here, but one is n-type and the other p-type, which would leave the
  // type of the layer undecided.
  EXPECT_EQ(FirstError(NearSurface(box + Lines{"ActiveProfile.Type = 'box'", "ActiveProfile.DopingType = 'p-type'",
                                               "ActiveProfile.Npeak = 1e19", "ActiveProfile.Depth = 0.5 um"})),
            "in layer 'emitter': the ActiveProfile and the DopingProfile of a near-surface must be of the same doping "
            "type");
}

TEST_F(SkinLayerRead, ProfileThatNeverFallsToTheBulkLevelHasNoDepth) {
  // A gauss profile into an undoped bulk reaches the level 0 only at infinite depth.
  bulkNA = 0.0;
  // Only the bulk state handed to the layer is undoped; the evaluated settings still carry NA =
  // 1e16.
  EXPECT_EQ(FirstError(NearSurface({"DopingProfile.Type = 'gauss'", "DopingProfile.DopingType = 'n-type'",
                                    "DopingProfile.Npeak = 1e19", "DopingProfile.Depth = 0.3 um"})),
            "in layer 'emitter': the depth of the DopingProfile can not be determined, check your profile settings");
}

TEST_F(SkinLayerRead, PTypeSurfaceRefusesTheNTypeParameterisations) {
  const Lines pBox = {"DopingProfile.Type = 'box'", "DopingProfile.DopingType = 'p-type'", "DopingProfile.Npeak = 1e19",
                      "DopingProfile.Depth = 0.5 um"};
  EXPECT_EQ(FirstError(NearSurface(pBox + Lines{"SurfaceRecombination.Type = 'Si-Wolf2021'"})),
            "the surface recombination model 'Si-Wolf2021' is not compatible with a p-type doped surface");
  SkinLayerClass layer;
  // The same p-type box reads without error once the model is left out, so the refusal above comes
  // from the pairing of model and doping type, not from the profile.
  ReadLayer(NearSurface(pBox), layer);
  EXPECT_EQ(layer.conductionType, 0);
}

TEST_F(SkinLayerRead, IncompleteIonisationActiveProfileGivesTheDepthOfTheTotalProfile) {
  const Lines gauss = {"DopingProfile.Type = 'gauss'", "DopingProfile.DopingType = 'n-type'",
                       "DopingProfile.Npeak = 1e19", "DopingProfile.Depth = 0.3 um"};
  SkinLayerClass plain, incomplete;
  ReadLayer(NearSurface(gauss), plain);
  // This active profile has no peak or depth of its own, as it follows from the total doping. The
  // layer must therefore take its depth from DopingProfile.
  ReadLayer(NearSurface(gauss + Lines{"ActiveProfile.Type = 'incomplete-ionization'",
                                      "ActiveProfile.DopingType = 'n-type'"}),
            incomplete);
  EXPECT_EQ(incomplete.activeProfile.GetType(), "incomplete-ionization");
  // The Depth of a gauss profile is not the junction depth: at 0.3 um the doping is still above
  // the bulk's 1e16, and the junction lies where it has fallen to that level.
  EXPECT_GT(plain.junctionDepth, 0.3e-4);
  // Exact equality is meant: both layers must run the same search on the same profile.
  EXPECT_EQ(incomplete.junctionDepth, plain.junctionDepth);
  EXPECT_EQ(incomplete.conductionType, 1);
}

namespace {

// A near-surface layer, then a transport layer on it.
Lines Transport(const Lines& more) {
  // The film is layer 2, so tests read it with j = 2. The sheet resistance type is left to each
  // test, as different types need different inputs.
  return NearSurface({}) + LayerLines(2, Lines{"Name = 'poly'", "Type = 'transport'", "Material = 'Si'",
                                               "ConductionType = 'n-type'", "Thickness = 100 nm",
                                               "Interface.BarrierHeightType = 'flat-bands'"} +
                                               more);
}

}  // namespace

TEST_F(SkinLayerRead, TransportLayerWithDisabledSheetResistanceHas1e30) {
  SkinLayerClass layer;
  ReadLayer(Transport({"RsheetType = 'disabled'"}), layer, 2);
  // A disabled sheet resistance is read as a huge finite number, so a conductance formed from it
  // is practically zero without a special case.
  EXPECT_EQ(layer.sheetResistance, 1e30);
  EXPECT_EQ(layer.conductionType, 1);
  EXPECT_DOUBLE_EQ(layer.thickness, 100e-7);
  EXPECT_TRUE(layer.electrical);
}

TEST_F(SkinLayerRead, TransportLayerWithProfileDopingNeedsAnActiveProfile) {
  // The three cases: no active profile at all; one of incomplete ionization, which does not count
  // as given here because it would need a total profile; and a p-type box in a film declared
  // n-type.
  EXPECT_EQ(FirstError(Transport({"RsheetType = 'model'", "DopingDensityType = 'profile'"}), 2),
            "in layer 'poly': an ActiveProfile must be defined if the DopingDensityType is set to 'profile'");
  EXPECT_EQ(FirstError(Transport({"RsheetType = 'model'", "DopingDensityType = 'profile'",
                                  "ActiveProfile.Type = 'incomplete-ionization'", "ActiveProfile.DopingType = 'n-type'"}),
                       2),
            "in layer 'poly': an ActiveProfile must be defined if the DopingDensityType is set to 'profile'");
  EXPECT_EQ(FirstError(Transport({"RsheetType = 'model'", "DopingDensityType = 'profile'", "ActiveProfile.Type = 'box'",
                                  "ActiveProfile.DopingType = 'p-type'", "ActiveProfile.Npeak = 1e19",
                                  "ActiveProfile.Depth = 0.5 um"}),
                       2),
            "in layer 'poly': the 'ActiveProfile.DopingType' must be the same as the respective layer's "
            "ConductionType");
}

TEST_F(SkinLayerRead, BoxProfileGivesTheSheetResistanceOfItsUniformDoping) {
  SkinLayerClass layer;
  // The film is 1000 nm thick but the box ends at 0.5 um, so only half of it conducts. This tells
  // an integral over the profile from a product with the full thickness.
  ReadLayer(Transport({"Thickness = 1000 nm", "RsheetType = 'model'", "DopingDensityType = 'profile'",
                       "ActiveProfile.Type = 'box'", "ActiveProfile.DopingType = 'n-type'", "ActiveProfile.Npeak = 1e19",
                       "ActiveProfile.Depth = 0.5 um"}),
            layer, 2);
  ASSERT_TRUE(std::isfinite(layer.sheetResistance));
  MaterialClass& si = *layer.state.Material;
  // Here the acceptors come first in each pair, while GetMobilities below takes the donors first.
  // The 10 stands for the nearly absent acceptors.
  si.SetDopingAndTemperature(10, 1e19, 10, 1e19, 300.0);
  double muN = 0.0, muP = 0.0;
  si.GetMobilities(1e19, 10, 1e19, 10, muN, muP);
  // One over charge, mobility, density and depth, with 5e-5 cm for the box. At a mobility of 100
  // cm2/Vs this would be about 125 ohms.
  EXPECT_NEAR(layer.sheetResistance, 1.0 / (1.602176e-19 * muN * 1e19 * 5e-5), 1e-9 * layer.sheetResistance);
}

TEST_F(SkinLayerRead, UniformDopingSheetResistanceIsOneOverConductivityTimesThickness) {
  SkinLayerClass layer;
  ReadLayer(Transport({"RsheetType = 'model'", "DopingDensityType = 'user'", "DopingDensity = 1e20"}), layer, 2);
  EXPECT_EQ(layer.dopingDensity, 1e20);
  MaterialClass& si = *layer.state.Material;
  // The material is brought to the film's state before the mobilities are asked for, so that they
  // belong to the same doping the layer used.
  si.SetDopingAndTemperature(layer.state.NA, layer.state.ND, layer.state.NA, layer.state.ND, 300.0);
  double muN = 0.0, muP = 0.0;
  si.GetMobilities(layer.state.ND, layer.state.NA, layer.state.ND, layer.state.NA, muN, muP);
  // The expected value uses the donors in the layer's state, not the 1e20 of the settings, since
  // the two need not be equal. This line only guards against a state that lost its doping.
  EXPECT_GT(layer.state.ND, 0.5e20);
  EXPECT_NEAR(layer.sheetResistance, 1.0 / (1.602176e-19 * muN * layer.state.ND * 1e-5), 1e-9 * layer.sheetResistance);
}

TEST_F(SkinLayerRead, ActivationEnergyAndDopingFromTheDensityOfStatesInvertEachOther) {
  SkinLayerClass fromEact;
  ReadLayer(Transport({"DopingDensityType = 'from DOS and Eact'", "EactType = 'user'", "Eact = 0.1 eV",
                       "RsheetType = 'model'"}),
            fromEact, 2);
  double Nc = 0.0, Nv = 0.0;
  fromEact.state.Material->GetDensityOfStates(Nc, Nv);
  const double N = fromEact.dopingDensity;
  // The doping that places the Fermi level 0.1 eV below the conduction band: the argument is -0.1
  // / 0.025852 = -3.868, which gives about 2 % of Nc.
  EXPECT_NEAR(N, Nc * FermiIntegral(-0.1 / fromEact.thermalVoltage), 1e-9 * N);
  EXPECT_NEAR(-0.1 / fromEact.thermalVoltage, -3.8682, 1e-4);
  // The given Eact only served to find the doping; a film without the analytic band-bending model
  // does not keep it as its activation energy.
  EXPECT_EQ(fromEact.activationEnergy, 0.0);

  SkinLayerClass bandBending;
  // The way back: the doping found above goes in as text and the activation energy must come out
  // as 0.1 eV again. Ten digits keep the rounding of the text far below the tolerance.
  ReadLayer(Transport({"TLModelType = 'analytic band-bending'", "DopingDensityType = 'user'",
                       "DopingDensity = " + FormatNumberDigits(N, 10), "EactType = 'from DOS and doping'",
                       "Interface.OhmicResistivity = 1e-3"}),
            bandBending, 2);
  EXPECT_NEAR(bandBending.activationEnergy, 0.1, 1e-5);
  // Inside a transport film the screening length follows from its own doping, not from that of the
  // bulk.
  EXPECT_NEAR(bandBending.debyeLength, DebyeLength(11.68, bandBending.thermalVoltage, N), 1e-3 * bandBending.debyeLength);
}

TEST_F(SkinLayerRead, BandEdgesOfAnAnalyticBandBendingLayerStandOnTheReferenceEnergy) {
  SkinLayerClass metalLike;
  ReadLayer(Transport({"RsheetType = 'disabled'"}), metalLike, 2);
  // The solver's energy is written by hand, as no solver runs here. A film without band-bending
  // has no gap of its own, so both edges return this value.
  metalLike.solverBand[1] = 0.3;
  EXPECT_EQ(metalLike.GetConductionBandEdgeEnergy(), 0.3);
  EXPECT_EQ(metalLike.GetValenceBandEdgeEnergy(), 0.3);

  SkinLayerClass layer;
  ReadLayer(Transport({"TLModelType = 'analytic band-bending'", "DopingDensityType = 'user'", "DopingDensity = 1e19",
                       "EactType = 'user'", "Eact = 0.1 eV", "Interface.OhmicResistivity = 1e-3"}),
            layer, 2);
  double Eg = 0.0;
  layer.state.Material->GetBandGap(Eg);
  layer.solverBand[1] = 0.3;
  // For an n-type film the conduction band lies Eact above the reference, 0.4 for a reference of
  // 0.3, and the valence band one gap below that.
  EXPECT_DOUBLE_EQ(layer.GetConductionBandEdgeEnergy(), 0.3 + 0.1);
  EXPECT_DOUBLE_EQ(layer.GetValenceBandEdgeEnergy(), 0.3 + 0.1 - Eg);
  EXPECT_DOUBLE_EQ(layer.GetConductionBandEdgeEnergy() - layer.GetValenceBandEdgeEnergy(), Eg);
}

TEST(SkinLayerBandEdges, LayerOfGap1Point12AndEact0Point1) {
  SkinLayerClass layer;
  layer.transportModelType = "analytic band-bending";
  // The band edges go by the declared type, which is why this field is set and not conductionType.
  layer.declaredConductionType = 1;
  layer.activationEnergy = 0.1;
  layer.solverBand[1] = 0.0;
  // Fixes the gap at 1.12, so the expected edges are plain numbers that do not depend on the
  // material's model or temperature.
  struct FixedGap : SiMaterialClass {
    void GetBandGap(double& Eg) override { Eg = 1.12; }
  };
  layer.state.Material = std::make_unique<FixedGap>();
  EXPECT_DOUBLE_EQ(layer.GetConductionBandEdgeEnergy(), 0.1);
  EXPECT_DOUBLE_EQ(layer.GetValenceBandEdgeEnergy(), -1.02);
  // For p-type the picture is mirrored: the valence band lies 0.1 below the reference and the
  // conduction band one gap above it, at 1.02.
  layer.declaredConductionType = 0;
  EXPECT_DOUBLE_EQ(layer.GetConductionBandEdgeEnergy(), -0.1 + 1.12);
  EXPECT_DOUBLE_EQ(layer.GetValenceBandEdgeEnergy(), -0.1);
}

TEST_F(SkinLayerRead, AnalyticBandBendingCanNotStandOnAnInsulator) {
  // The catalogue offers the insulator to metal-like layers only; a tree that holds one under
  // an analytic band-bending layer anyway is refused.
  Evaluate(kSilicon300K + Transport({"TLModelType = 'analytic band-bending'", "DopingDensityType = 'user'",
                                     "DopingDensity = 1e19", "EactType = 'user'", "Eact = 0.1 eV",
                                     "Interface.OhmicResistivity = 1e-3"}));
  MakeBulkState(bulk, bulkNA, bulkND, settings.genericTree);
  ParameterClass& insulator = *Layer(1).Lookup("Interface.Insulator");
  // Changed only after the evaluation, which would refuse the combination. The group is made
  // active and its Enable set, so the layer sees an insulator that is given and switched on.
  insulator.active = true;
  insulator.Lookup("Enable")->boolValue = true;
  SkinLayerClass layer;
  layer.bulkState = &bulk;
  bool changed = false;
  const MessageList messages = layer.Initialize(Layer(1), &changed);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "an 'analytic band-bending' type layer can not be combined with an insulator at the interface");
}

namespace {

// The subcell is layer 2 on an undoped near-surface layer, so tests read it with j = 2.
Lines Subcell(const Lines& more) {
  // The catalogue asks for J01 whatever the JV type.
  return NearSurface({}) + LayerLines(2, Lines{"Name = 'top cell'", "Type = 'lumped-subcell'", "Material = 'Si'",
                                               "Thickness = 500 nm", "Subcell.J01 = 1e-13"} +
                                               more);
}

}  // namespace

TEST_F(SkinLayerRead, UserJVWithPositiveCurrentAtZeroVoltsIsRefused) {
  // The curve has +1 at 0 V. Generated current counts as negative, so such a curve has no
  // short-circuit current to take.
  EXPECT_EQ(FirstError(Subcell({"Subcell.JVType = 'user'", "Subcell.JVUser.Type = 'XY'", "Subcell.JVUser.X = [-0.1 0 0.5 1.0]",
                                "Subcell.JVUser.Y = [1 1 5 30]"}),
                       2),
            "the user JV-curve given for the subcell 'top cell' has a positive current density around 0V; in the "
            "power-generating quadrant, current densities must be negative");
}

TEST_F(SkinLayerRead, UserJVAtMinus20MilliampsHasItsVocAtTheCurvesZeroCrossing) {
  SkinLayerClass layer;
  ReadLayer(Subcell({"Subcell.JVType = 'user'", "Subcell.JVUser.Type = 'XY'", "Subcell.JVUser.X = [0 0.5 1.0 1.1 1.2 1.3]",
                     "Subcell.JVUser.Y = [-20 -19.5 -15 -5 5 20]"}),
            layer, 2);
  // The curve's value at 0 V is -20 in mA/cm2; the layer keeps the magnitude in A/cm2.
  EXPECT_DOUBLE_EQ(layer.subcell.Jsc, 0.02);
  // Through the three points nearest to zero current, (1.0, -15), (1.1, -5), (1.2, 5): the
  // quadratic through them crosses zero at 1.15 (the points lie on a line).
  EXPECT_NEAR(layer.subcell.VocRef, 1.15, 1e-9);
}

TEST_F(SkinLayerRead, TwoDiodeSubcellVocIsTheIdealDiodeVoltageAt20Milliamps) {
  SkinLayerClass layer;
  ReadLayer(Subcell({"Subcell.JVType = 'two-diode'", "Subcell.J01 = 1e-13", "Subcell.J02 = 0", "Subcell.Rseries = 0",
                     "Subcell.Rshunt = 1e11", "Subcell.Jsc = 20"}),
            layer, 2);
  // Without J02, series resistance and noticeable shunt current the model reduces to one diode:
  // ln(0.02 / 1e-13 + 1) = 26.0216, times 0.02585203 V gives 0.67271 V.
  EXPECT_NEAR(layer.subcell.VocRef, 0.02585203 * std::log(0.02 / 1e-13 + 1), 1e-5);
  EXPECT_NEAR(layer.subcell.VocRef, 0.67271, 1e-5);
  EXPECT_DOUBLE_EQ(layer.subcell.Jsc, 0.02);
}

TEST_F(SkinLayerRead, CopiedLayerHasItsOwnMaterialAndTheSameValues) {
  SkinLayerClass layer;
  ReadLayer(Transport({"RsheetType = 'model'", "DopingDensityType = 'user'", "DopingDensity = 1e20"}), layer, 2);
  const SkinLayerClass copy = layer;
  ASSERT_NE(copy.state.Material, nullptr);
  // The material carries doping and temperature as state. If both layers shared one object,
  // setting it for one would change the results of the other.
  EXPECT_NE(copy.state.Material.get(), layer.state.Material.get());
  EXPECT_EQ(copy.state.ND, layer.state.ND);
  EXPECT_EQ(copy.sheetResistance, layer.sheetResistance);
  EXPECT_EQ(copy.name, "poly");
}

TEST_F(SkinLayerRead, TwoDiodeWithoutAFiniteVoltageEndsTheRead) {
  // The catalogue refuses J01 = 0; a tree that holds it anyway has no open-circuit voltage.
  Evaluate(kSilicon300K + Subcell({"Subcell.JVType = 'two-diode'", "Subcell.J02 = 0", "Subcell.Rseries = 0",
                                   "Subcell.Rshunt = 1e11", "Subcell.Jsc = 20"}));
  MakeBulkState(bulk, bulkNA, bulkND, settings.genericTree);
  // Set after the evaluation. With both saturation currents at zero no diode current can balance
  // the 20 mA/cm2, and the logarithm for the voltage has no finite value.
  Layer(1).Lookup("Subcell.J01")->doubleValue = 0.0;
  SkinLayerClass layer;
  layer.bulkState = &bulk;
  // A mark that no read would produce; finding it again at the end shows that the failed read did
  // not write a voltage.
  layer.subcell.VocRef = -7.0;
  bool changed = false;
  const MessageList messages = layer.Initialize(Layer(1), &changed);
  ASSERT_TRUE(messages.hasError);
  EXPECT_NE(messages.errors.front().find("no finite"), std::string::npos) << messages.errors.front();
  EXPECT_EQ(layer.subcell.VocRef, -7.0);
}

TEST_F(SkinLayerRead, InterfaceKeepsAUserBarrierAndAnEarlierOneUnderFlatBands) {
  SkinLayerClass layer;
  ReadLayer(Transport({"RsheetType = 'disabled'", "Interface.BarrierHeightType = 'user'", "Interface.BarrierHeight = 0.3 eV",
                       "Interface.OhmicResistivity = 1e-3", "Interface.ContactPolarity = 'p-type'"}),
            layer, 2);
  // First read: the user barrier and the contact values must arrive as given.
  EXPECT_EQ(layer.interface.barrierHeightType, "user");
  EXPECT_DOUBLE_EQ(layer.interface.barrierHeight, 0.3);
  EXPECT_DOUBLE_EQ(layer.interface.ohmicResistivity, 1e-3);
  EXPECT_EQ(layer.interface.interfaceChargePermittivity, 1.0);
  // The contact polarity decides the conduction type the skin sees, not the declared one.
  EXPECT_EQ(layer.conductionType, 0);
  EXPECT_EQ(layer.declaredConductionType, 1);
  // The same layer is read again on purpose, without a reset and with the bulk still linked, to
  // see what a second read leaves in place.
  Evaluate(kSilicon300K + Transport({"RsheetType = 'disabled'"}));
  bool changed = false;
  ASSERT_FALSE(layer.Initialize(Layer(1), &changed).hasError);
  EXPECT_EQ(layer.interface.barrierHeightType, "flat-bands");
  // Flat bands do not write the height, so the 0.3 of the first read stays. Code must look at
  // barrierHeightType before it uses the number.
  EXPECT_DOUBLE_EQ(layer.interface.barrierHeight, 0.3);
  // With the contact polarity no longer given, the type falls back to the declared n-type.
  EXPECT_EQ(layer.conductionType, 1);
}
