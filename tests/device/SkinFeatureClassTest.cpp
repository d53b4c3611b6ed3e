/*
 * Checks how a skin of a solar cell is read from the settings tree and how it keeps its loss
 * totals afterwards. The read tests build settings lines with small helpers; the fixture evaluates
 * a cell from them, may edit the evaluated tree, hands the skin a p-type bulk and initialises it,
 * and the test then compares the first error text or the skin's fields. The tests without the
 * fixture fill a skin by hand. The fixture's skin keeps its state between reads, so a test assigns
 * a fresh one before an unrelated stack.
 */
#include "device/SkinFeatureClass.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DeviceSettings.h"
#include "EvaluatedCell.h"

namespace {

// Settings lines count skins and layers from 1, while the tree's GetElement and the skin's own
// vectors count from 0.
const std::string kSkin = "SkinFeature(1).";

// Lines of layer j (from 1) of the front skin.
Lines Layer(int j, const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) out.push_back(kSkin + "Layer(" + std::to_string(j) + ")." + line);
  return out;
}

// A near-surface layer; without a doping profile its conduction type is the p-type bulk's,
// unless its fixed charge says otherwise.
Lines NearSurface(int j, const Lines& more = {}) {
  // The extra lines follow the defaults and get the same layer prefix, so callers pass bare keys.
  // A key may appear twice: one test gives Sn = 2e3 after the Sn = 1e3 here.
  return Layer(j, Lines{"Name = 'diffusion'", "Type = 'near-surface'", "SurfaceRecombination.Type = 'S'",
                        "SurfaceRecombination.Sn = 1e3", "SurfaceRecombination.Sp = 1e3"} +
                      more);
}

// These keys carry no layer prefix; they are meant to go through NearSurface, which adds it.
Lines PTypeProfile() {
  return {"DopingProfile.Type = 'box'", "DopingProfile.DopingType = 'p-type'", "DopingProfile.Npeak = 1e19",
          "DopingProfile.Depth = 0.5 um"};
}

// Flat bands and a disabled sheet resistance keep the film free of further inputs: it needs
// neither a barrier height nor a doping density to be read.
Lines Transport(int j, const std::string& type) {
  return Layer(j, {"Name = 'film " + std::to_string(j) + "'", "Type = 'transport'", "Material = 'Si'",
                   "ConductionType = '" + type + "'", "Thickness = 100 nm",
                   "Interface.BarrierHeightType = 'flat-bands'", "RsheetType = 'disabled'"});
}

// With J02 and the series resistance at zero and a huge shunt resistance, these values leave a
// single ideal diode, whose open-circuit voltage can be worked out by hand.
Lines Subcell(int j) {
  return Layer(j, {"Name = 'top cell'", "Type = 'lumped-subcell'", "Material = 'Si'", "Thickness = 500 nm",
                   "Subcell.JVType = 'two-diode'", "Subcell.J01 = 1e-13", "Subcell.J02 = 0", "Subcell.Rseries = 0",
                   "Subcell.Rshunt = 1e11", "Subcell.Jsc = 20"});
}

Lines Optical(int j) {
  return Layer(j, {"Name = 'coating'", "Type = 'optical'", "Material = 'Si'", "Thickness = 70 nm"});
}

// Put before the layers of a stack to make the skin a detailed one. The lumped sheet resistance is
// switched off here, so a conduction type has to come from the layers, not from the lumped model.
const Lines kDetailed = {kSkin + "ElectricalModelType = 'detailed'", kSkin + "Lumped.Electrical.RsheetEnable = 0",
                         kSkin + "Detailed.Multiscale.ModelType = 'single point'", "Thermal.T = 300 K",
                         "Bulk.BackgroundDoping.NA = 1e16"};
// The upper transport layer of a pair connects the subcells through its junction.
const Lines kJunction = Layer(3, {"JunctionResistivity.OhmicResistivity = 1 mOhmcm2"});
// Used together with kDetailed where a test looks at the split of the films between cell and
// subcell.
const Lines kDetailedOptics = {kSkin + "OpticalModelType = 'external-detailed internal-lumped'"};

// The tests compare whole texts, so a changed word or skin name in a message fails them. The name
// 'front emitter' comes from the evaluated cell, not from the lines given here.
const std::string kOpposite =
    "in skin 'front emitter': the layers within a skin can not have opposite conduction type (except for two "
    "neighboring transport layers connecting two subcells)";
const std::string kSameType =
    "in skin 'front emitter': neighboring layers can not be of the same type (except for two neighboring transport "
    "layers connecting two subcells)";

}  // namespace

// Fixture for one skin on one bulk. Read does the work and FirstError reduces its result to a
// string. Read does not reset the skin, which lets a test read twice into the same object and see
// what is kept.
class SkinRead : public EvaluatedCell {
 protected:
  // The front skin read from the cell evaluated with the lines, lying on the given side.
  // The settings checks refuse some stacks before any skin reads them; edit changes the
  // evaluated tree so that the skin's own rules see such a stack.
  MessageList Read(const Lines& lines, int32_t side = 1,
                   const std::function<void(ParameterClass&)>& edit = [](ParameterClass&) {}) {
    // An error of the evaluation is returned as it is and the skin is left unread. A test for one
    // of the skin's own messages must therefore use lines that pass the evaluation, and bring in
    // the forbidden value through edit.
    const MessageList evaluation = EvaluateCell(lines);
    if (evaluation.hasError) return evaluation;
    ParameterClass& element = *settings.genericTree.Lookup("SkinFeature")->GetElement(0);
    edit(element);
    // The bulk is p-type with 1e16 acceptors whatever the lines say. It agrees with the NA in
    // kDetailed; a test with another bulk doping would have to change both.
    MakeBulkState(bulk, 1e16, 0.0, settings.genericTree);
    // The geometry reads the side from the plane.
    static const char* const planes[] = {"rear", "front", "west", "east", "south", "north"};
    // The side indexes the table above, so it must lie in 0 to 5: 0 is the rear, 1 the front, 3
    // the east. It is set after the evaluation, which has thus seen the cell's original plane.
    element.Lookup("Geometry.Plane")->textValue = planes[side];
    // Assigning a fresh skin drops this link, so it is set again on each read, before Initialize,
    // where an undoped near-surface layer takes its type from the bulk.
    skin.bulkState = &bulk;
    skin.SetTrackChanges(false);
    bool changed = false;
    return skin.Initialize(*settings.genericTree.Lookup("SkinFeature")->GetElement(0), &changed);
  }
  // Success gives the text "no error", so a test can compare one string for both outcomes and a
  // failure prints the actual message. Errors after the first are not seen.
  std::string FirstError(const Lines& lines, int32_t side = 1,
                         const std::function<void(ParameterClass&)>& edit = [](ParameterClass&) {}) {
    const MessageList messages = Read(lines, side, edit);
    return messages.hasError ? messages.errors.front() : "no error";
  }

  // Declared before the skin and so destroyed after it, because the skin holds a pointer to it.
  SemiconductorStateClass bulk;
  SkinFeatureClass skin;
};

TEST_F(SkinRead, LumpedSkinWithoutLayers) {
  ASSERT_EQ(FirstError({}), "no error");
  EXPECT_TRUE(skin.electricalLayers.empty());
  EXPECT_TRUE(skin.opticalLayers.empty());
  EXPECT_EQ(skin.GetPolarity(), 1);  // the front emitter's lumped n-type
  // Without layers nothing is taken out of the light: the transmitted share is the empty product
  // 1, and the absorptance 1 - 1 = 0.
  EXPECT_EQ(skin.GetLayerAbsorptance(500.0), 0.0);
  // Compares addresses, not values: without a transport pair the skin must hand out its own
  // contact resistance object.
  EXPECT_EQ(&skin.GetContactResistModel(), &skin.ownContactResistance);
}

TEST_F(SkinRead, AcceptedStacks) {
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1) + Transport(2, "p-type")), "no error");
  EXPECT_EQ(skin.electricalLayers.size(), 2u);
  EXPECT_FALSE(skin.hasSubcell);
  // Polarity uses the coding of the conduction types, 1 for n-type and 0 for p-type; a skin
  // without an electrical model gives 2.
  EXPECT_EQ(skin.GetPolarity(), 0);

  // A transport pair above the near-surface layer connects the subcell.
  skin = SkinFeatureClass();
  // Layer 2 continues the p-type near-surface layer and layer 3 is of the opposite type. That
  // change of type is allowed because the two neighbouring films join the subcell above them. The
  // kJunction lines name layer 3 themselves, so they can stand behind the subcell.
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1) + Transport(2, "p-type") + Transport(3, "n-type") + Subcell(4) +
                       kJunction),
            "no error");
  EXPECT_TRUE(skin.hasSubcell);
  EXPECT_TRUE(skin.hasTransportPair);
  // Indices count electricalLayers from 0: the pair is known by its upper film, layer 3 of the
  // settings, which gives 2, and the subcell in layer 4 gives 3.
  EXPECT_EQ(skin.transportPairIndex, 2);
  EXPECT_EQ(skin.subcellIndex, 3);
  // With a pair, the contact resistance model is the junction between the two films, held by the
  // upper one, instead of the skin's own object.
  EXPECT_EQ(&skin.GetContactResistModel(), &skin.electricalLayers[2]->junctionResistivity);
  EXPECT_EQ(skin.electricalLayers[2]->conductionType, 1);
  EXPECT_EQ(skin.electricalLayers[3]->conductionType, 0);  // the near-surface layer's
  // A loose lower bound: 0.02585 V * ln(0.02 / 1e-13 + 1) is about 0.673 V for the open-circuit
  // voltage of this diode.
  EXPECT_GT(skin.subcellVoltage, 0.5);

  // An undoped near-surface layer made n-type by its fixed charge below p-type transport.
  skin = SkinFeatureClass();
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1, {"SurfaceRecombination.FixedCharge = 1e12"}) +
                       Transport(2, "p-type")),
            "no error");
  // The layers differ in type here and the stack is still accepted, unlike a doped p-type layer
  // below n-type transport. The polarity of the skin is then that of the transport film, not of
  // the layer the charge has inverted.
  EXPECT_EQ(skin.electricalLayers[0]->conductionType, 1);
  EXPECT_EQ(skin.GetPolarity(), 0);
}

TEST_F(SkinRead, RefusedStacksGiveTheirMessages) {
  // In order: a doped layer against the opposite transport type; two equal films without a
  // subcell, and the same with one, since a subcell only excuses neighbours of opposite type; a
  // valid pair below two subcells; and a detailed skin with no layer. Each stack breaks the rule
  // named by its message and is reported by that text first.
  const struct {
    Lines lines;
    std::string message;
  } cases[] = {
      {NearSurface(1, PTypeProfile()) + Transport(2, "n-type"), kOpposite},
      {NearSurface(1) + Transport(2, "p-type") + Transport(3, "p-type"), kSameType},
      {NearSurface(1) + Transport(2, "p-type") + Transport(3, "p-type") + Subcell(4), kSameType},
      {NearSurface(1) + Transport(2, "p-type") + Transport(3, "n-type") + Subcell(4) + Subcell(5) + kJunction,
       "in skin 'front emitter': a skin can only contain a single lumped-subcell layer"},
      {{}, "for the detailed skin 'front emitter' at least one layer must be defined"},
  };
  for (const auto& c : cases) {
    // Nothing from the refused read before may reach the next case.
    skin = SkinFeatureClass();
    EXPECT_EQ(FirstError(kDetailed + c.lines), c.message);
  }
}

// The settings checks refuse these stacks with texts of their own; the skin refuses them too.
TEST_F(SkinRead, StacksTheSettingsChecksRefuseFirstAreRefusedByTheSkin) {
  // The lines are evaluated for a lumped skin, which accepts a transport film as its first layer;
  // only then is the skin turned into a detailed one.
  const auto makeDetailed = [](ParameterClass& element) {
    element.Lookup("ElectricalModelType")->textValue = "detailed";
  };
  EXPECT_EQ(FirstError(Transport(1, "n-type"), 1, makeDetailed),
            "in skin 'front emitter': for a detailed skin, the first layer must be of 'near-surface' type");
  skin = SkinFeatureClass();
  // Layer 3 enters as an optical coating, which passes the evaluation, and becomes a second
  // near-surface layer afterwards. Element 2 is that layer, counted from 0.
  const auto secondNearSurface = [](ParameterClass& element) {
    element.Lookup("Layer")->GetElement(2)->Lookup("Type")->textValue = "near-surface";
  };
  EXPECT_EQ(FirstError(kDetailed + NearSurface(1) + Transport(2, "p-type") + Optical(3), 1, secondNearSurface),
            "in skin 'front emitter': only the first layer can be of 'near-surface' type");
  skin = SkinFeatureClass();
  // The lines must say 'user' to pass the evaluation with a collection efficiency of 0.9; the edit
  // then takes the user depth away again.
  const auto automaticDepth = [](ParameterClass& element) {
    element.Lookup("Geometry.DepthType")->textValue = "auto";
  };
  EXPECT_EQ(FirstError({kSkin + "Lumped.Electrical.EtaColl = 0.9", kSkin + "Geometry.DepthType = 'user'",
                        kSkin + "Geometry.DepthUser = 1 um"},
                       1, automaticDepth),
            "when defining a non-ideal lumped collection efficiency of a lumped skin, the depth type of this skin must "
            "be set to 'user'");
}

TEST_F(SkinRead, SubcellOfALumpedSkinTakesTheLumpedConductionType) {
  ASSERT_EQ(FirstError(Subcell(1)), "no error");
  ASSERT_TRUE(skin.hasSubcell);
  // The subcell is the first and only layer, so there is no layer below it to give a type, and it
  // takes the one of the lumped emitter.
  EXPECT_EQ(skin.electricalLayers[0]->conductionType, 1);  // the emitter's n-type
  EXPECT_EQ(skin.GetPolarity(), 1);

  skin = SkinFeatureClass();
  // With the lumped sheet resistance off there is no lumped conduction type left to hand to the
  // subcell, so the read must refuse the stack instead of choosing one.
  const auto noSheetResistance = [](ParameterClass& element) {
    element.Lookup("Lumped.Electrical.RsheetEnable")->boolValue = false;
  };
  EXPECT_EQ(FirstError(Subcell(1), 1, noSheetResistance),
            "in skin 'front emitter': a lumped-subcell layer can not be placed in a lumped skin with Rsheet disabled");
}

TEST_F(SkinRead, WithoutElectricalModelThereIsNoPolarity) {
  // Marks the parameter as not given while its value stays in the tree, so the skin has to look at
  // the active flag and not at the text.
  const auto noModel = [](ParameterClass& element) { element.Lookup("ElectricalModelType")->active = false; };
  ASSERT_EQ(FirstError({}, 1, noModel), "no error");
  EXPECT_FALSE(skin.electricalModelGiven);
  EXPECT_EQ(skin.GetPolarity(), 2);
}

TEST_F(SkinRead, EdgeJ02AndSubcellsBelongToFrontAndRear) {
  // The east edge line goes with the two-dimensional cell. The same lines are read twice and only
  // the side differs: 3, the east side, is refused and 0, the rear, is accepted.
  const Lines twoDimensions = TwoDimensionalCell();
  EXPECT_EQ(FirstError(twoDimensions + Lines{kSkin + "Lumped.Electrical.EastEdgeJ02 = 1e-9"}, 3),
            "definition of J02edge is only possible for front and rear side skins");
  skin = SkinFeatureClass();
  EXPECT_EQ(FirstError(twoDimensions + Lines{kSkin + "Lumped.Electrical.EastEdgeJ02 = 1e-9"}, 0), "no error");
  skin = SkinFeatureClass();
  // The message still says 'front emitter' because only the plane was changed, not the name.
  EXPECT_EQ(FirstError(kDetailed + NearSurface(1) + Subcell(2), 3),
            "in skin 'front emitter': a subcell can only be defined within front or rear side skins");
}

TEST_F(SkinRead, OpticalSplitOfATandem) {
  ASSERT_EQ(FirstError(kDetailed + kDetailedOptics + NearSurface(1) + Transport(2, "p-type") + Transport(3, "n-type") +
                       Subcell(4) + Transport(5, "p-type") + kJunction),
            "no error");
  ASSERT_EQ(skin.opticalLayers.size(), 4u);  // the near-surface layer is no film
  // Films are counted from 0 without the near-surface layer: layers 2 to 5 become films 0 to 3.
  // The split is film 1, the upper film of the pair, and from there on the films belong to the
  // subcell, which gives the sides 0, 1, 1, 1.
  EXPECT_EQ(skin.opticalSplitIndex, 1);
  EXPECT_EQ(skin.lumpedOptics.External.subcellSide, (std::vector<int32_t>{0, 1, 1, 1}));
  // One efficiency for each film, so the list must follow the number of optical layers.
  EXPECT_EQ(skin.lumpedOptics.External.collectionEfficiencies.size(), 4u);

  skin = SkinFeatureClass();
  ASSERT_EQ(FirstError(kDetailed + kDetailedOptics + NearSurface(1) + Transport(2, "p-type") + Optical(3)), "no error");
  // Without a subcell no film lies on its side: the split has its marker value and both films, the
  // transport layer and the coating, get side 0.
  EXPECT_EQ(skin.opticalSplitIndex, SkinFeatureClass::NoSplit);
  EXPECT_EQ(skin.lumpedOptics.External.subcellSide, (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(skin.lumpedOptics.External.subcellAbsorption);
}

TEST_F(SkinRead, LayerObjectsStayUnlessTheirNumberChanges) {
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1) + Transport(2, "p-type")), "no error");
  skin.layers[0].solverBand[0] = 42.0;  // written by the mesh set-up, never by a read
  // The same skin is read again with another Sn. The number of layers is still two, so the layer
  // objects are filled anew in place and the mark in solverBand has to survive.
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1, {"SurfaceRecombination.Sn = 2e3"}) + Transport(2, "p-type")),
            "no error");
  EXPECT_EQ(skin.layers[0].solverBand[0], 42.0);
  // Cleared so that the flag checked at the end can come only from the following read.
  skin.changed = false;
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1) + Transport(2, "p-type") + Layer(3, {"Type = 'optical'",
                                                                                          "Name = 'coating'",
                                                                                          "Material = 'Si'",
                                                                                          "Thickness = 70 nm"})),
            "no error");
  EXPECT_EQ(skin.layers.size(), 3u);
  // Going from two to three layers builds new objects, so the mark 42 is gone even from the first
  // layer, whose settings kind has not changed.
  EXPECT_EQ(skin.layers[0].solverBand[0], 0.0);
  EXPECT_TRUE(skin.changed);
}

TEST_F(SkinRead, DepthOfDetailedAndLumpedSkins) {
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1) + Transport(2, "p-type") +
                       Lines{kSkin + "Geometry.DepthType = 'user'", kSkin + "Geometry.DepthUser = 0.3 um"}),
            "no error");
  // Lengths are held in cm: 0.3 um is 3e-5 cm. The user depth also becomes the thickness of the
  // near-surface layer.
  EXPECT_NEAR(skin.skinDepth, 3e-5, 1e-15);
  EXPECT_NEAR(skin.electricalLayers[0]->thickness, 3e-5, 1e-15);

  skin = SkinFeatureClass();
  ASSERT_EQ(FirstError(kDetailed + NearSurface(1) + Transport(2, "p-type")), "no error");
  // Without a user depth the near-surface layer sets the depth of the skin; the 100 nm of the
  // transport film on it are not added.
  EXPECT_EQ(skin.skinDepth, skin.electricalLayers[0]->thickness);
  EXPECT_GT(skin.skinDepth, 0.0);

  skin = SkinFeatureClass();
  ASSERT_EQ(FirstError({kSkin + "Lumped.Electrical.EtaColl = 0.9", kSkin + "Geometry.DepthType = 'user'",
                        kSkin + "Geometry.DepthUser = 1 um"}),
            "no error");
  EXPECT_NEAR(skin.skinDepth, 1e-4, 1e-15);
}

TEST_F(SkinRead, InternalAbsorptionFromLayersNeedsLayers) {
  // Both skins get an internal reflectance and a diffuse share, but only the first asks for its
  // absorption from layers, and no line defines a layer.
  EXPECT_EQ(FirstError({"Optical.TextZ.FrontZ.Type = 'local'", "Optical.TextZ.FrontText.FacetAngle = 0 deg",
                        kSkin + "Lumped.Optical.Internal.Rint = 0.9", kSkin + "Lumped.Optical.Internal.Diffuse = 1",
                        "SkinFeature(2).Lumped.Optical.Internal.Rint = 0.9",
                        "SkinFeature(2).Lumped.Optical.Internal.Diffuse = 1",
                        kSkin + "Lumped.Optical.Internal.ApppType = 'from layers'"}),
            "in skin 'front emitter': ApppType is set to 'from layers', but no layers are defined");
}

namespace {

// A skin with two layers of Appp 0.1 and 0.2 whose internal optics take Appp from them.
void MakeAbsorbingSkin(SkinFeatureClass& skin) {
  // The resize has to come first: the lists below store addresses of the elements, and a later
  // growth of the vector would leave them dangling.
  skin.layers.resize(2);
  BuildConstant(skin.layers[0].parasiticAbsorptance, 0.1);
  BuildConstant(skin.layers[1].parasiticAbsorptance, 0.2);
  skin.electricalLayers = {&skin.layers[0], &skin.layers[1]};
  // Only the second layer is listed as a film, so its address can be told from the first one's
  // when copies are checked.
  skin.opticalLayers = {&skin.layers[1]};
  skin.lumpedOptics.Internal.ApppType = "from layers";
  // The internal optics reach the layers through this pointer back to their skin, so it must
  // follow the skin whenever that is copied.
  skin.lumpedOptics.Internal.skin = &skin;
}

}  // namespace

TEST(SkinFeature, AppFromLayersIsTheAbsorptionOfTheStack) {
  SkinFeatureClass skin;
  MakeAbsorbingSkin(skin);
  // The layers act one after the other: 0.9 * 0.8 = 0.72 of the light passes, and 0.28 is
  // absorbed, not the sum 0.3.
  EXPECT_NEAR(skin.GetLayerAbsorptance(600.0), 1.0 - 0.9 * 0.8, 1e-15);
  EXPECT_NEAR(skin.lumpedOptics.Internal.GetAppp(600.0), 0.28, 1e-15);
  // The first pass counts no absorption until ApppInFirstPass is set; after that it gives the same
  // 0.28.
  EXPECT_EQ(skin.lumpedOptics.Internal.GetApppFirstPass(600.0), 0.0);
  skin.lumpedOptics.Internal.ApppInFirstPass = true;
  EXPECT_NEAR(skin.lumpedOptics.Internal.GetApppFirstPass(600.0), 0.28, 1e-15);
}

// The domain's skin vector copies its skins when it grows and destroys the sources.
TEST(SkinFeature, ACopyOutOfAGrowingVectorUsesItsOwnLayers) {
  std::vector<SkinFeatureClass> skins(1);
  // Asks for a capacity of one, so that the next element forces the vector to move its storage.
  // The request is not binding, hence the address check after emplace_back.
  skins.shrink_to_fit();
  MakeAbsorbingSkin(skins[0]);
  const SkinFeatureClass* source = &skins[0];
  skins.emplace_back();
  ASSERT_NE(&skins[0], source);
  const SkinFeatureClass& copy = skins[0];
  EXPECT_NEAR(copy.lumpedOptics.Internal.GetAppp(600.0), 0.28, 1e-15);
  // A memberwise copy would keep the address of the destroyed source here and in the layer lists.
  // Each pointer must be turned to the copy's own objects.
  EXPECT_EQ(copy.lumpedOptics.Internal.skin, &copy);
  ASSERT_EQ(copy.electricalLayers.size(), 2u);
  EXPECT_EQ(copy.electricalLayers[1], &copy.layers[1]);
  EXPECT_EQ(copy.opticalLayers.front(), &copy.layers[1]);

  SkinFeatureClass assigned;
  assigned = copy;
  // The source still lives here, so a stale pointer would give right values unnoticed; that is why
  // addresses are compared.
  EXPECT_EQ(assigned.lumpedOptics.Internal.skin, &assigned);
  EXPECT_EQ(assigned.electricalLayers[0], &assigned.layers[0]);
}

TEST(SkinFeature, VerticalTransportIsBookedByWhetherASubcellTakesIt) {
  SkinFeatureClass skin;
  // Without a subcell the first value counts as resistive loss: 0.03 * 0.5 * 0.25 = 0.00375. The
  // second value, 0.01, does not enter it.
  skin.AddVerticalTransport(0.03, 0.01, 0.5, 0.25, false);
  EXPECT_NEAR(skin.VerticalResistanceLoss, 0.03 * 0.5 * 0.25, 1e-15);
  EXPECT_EQ(skin.SubcellPowerLoss, 0.0);

  skin.hasSubcell = true;
  skin.AddVerticalTransport(0.03, 0.01, 0.5, 0.25, false);
  // With a subcell the two values add up to the loss, 0.04 * 0.5 * 0.25 = 0.005, and the second
  // alone is the generated part, 0.00125. The current totals leave out the factor 0.5.
  EXPECT_NEAR(skin.SubcellPowerLoss, 0.04 * 0.5 * 0.25, 1e-15);
  EXPECT_NEAR(skin.SubcellCurrentLoss, 0.04 * 0.25, 1e-15);
  EXPECT_NEAR(skin.SubcellGeneratedPower, 0.01 * 0.5 * 0.25, 1e-15);
  EXPECT_NEAR(skin.SubcellGeneratedCurrent, 0.01 * 0.25, 1e-15);
  EXPECT_NEAR(skin.VerticalResistanceLoss, 0.03 * 0.5 * 0.25, 1e-15);  // unchanged

  skin.AddVerticalTransport(0.03, 0.01, 0.5, 0.25, true);  // forced vertical
  // The forced call goes to the resistive loss although the skin has a subcell, so the total
  // doubles to 0.0075.
  EXPECT_NEAR(skin.VerticalResistanceLoss, 2 * 0.03 * 0.5 * 0.25, 1e-15);
}

TEST(SkinFeature, CurrentAddsTheFiveLossesAndResetZeroesAllTotals) {
  SkinFeatureClass skin;
  double* totals[] = {&skin.VerticalResistanceLoss, &skin.ContactRecombinationCurrent,
                      &skin.ContactRecombinationPower, &skin.NonContactRecombinationCurrent,
                      &skin.NonContactRecombinationPower, &skin.J02EdgeCurrent, &skin.J02EdgePower,
                      &skin.OppositePolarityLoss, &skin.SubcellPowerLoss, &skin.SubcellCurrentLoss,
                      &skin.SubcellGeneratedPower, &skin.SubcellGeneratedCurrent, &skin.SubcellJunctionLoss};
  // Each total gets its own power of two, so a wrong or missing term changes the sum by an amount
  // that names it. The order of the list fixes the numbers in the check below.
  for (size_t k = 0; k < std::size(totals); ++k) *totals[k] = static_cast<double>(1u << k);
  skin.AddCurrent(1e-3);
  // Powers: vertical 1, contacted 4, non-contacted 16, J02 edge 64, opposite polarity 128.
  EXPECT_DOUBLE_EQ(skin.GetCurrent(), 1e-3 + 1 + 4 + 16 + 64 + 128);
  skin.ResetCurrent();
  for (double* total : totals) EXPECT_EQ(*total, 0.0);
  // The sum also covers the 1e-3 added through AddCurrent, so this shows that the reset clears
  // that part too.
  EXPECT_EQ(skin.GetCurrent(), 0.0);
}

TEST(SkinFeature, J02EdgeCornersHaveNoEffect) {
  SkinFeatureClass skin, other;
  // Holds for two default skins: the check gives back an empty list of errors.
  EXPECT_TRUE(skin.CheckJ02EdgeCorners(other, 2).errors.empty());
}
