// The detailed-optics set-up of a reflection model from a skin's layer stack or a global
// Text's layer list: the change flags that tell a consumer what to rebuild, the geometry
// of each morphology, the lumped-subcell layer and the test whether a model already
// describes a skin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/SkinFeatureClass.h"
#include "device/TextClass.h"
#include "materials/nkClass.h"
#include "texture/RTTMMModel.h"

namespace {

// A skin with detailed external optics and layers of the given thicknesses (cm).
SkinFeatureClass Skin(const std::vector<double>& thicknesses, const std::string& morphology = "planar",
                      double angle = 0.0) {
  // The layers differ in thickness alone; a test that needs another material, type or optical flag
  // sets it on the returned skin.
  SkinFeatureClass skin;
  skin.externalOpticsDetailed = true;
  skin.surfaceMorphology = morphology;
  skin.textureAngle = angle;
  skin.layers.resize(thicknesses.size());
  for (size_t i = 0; i < thicknesses.size(); ++i) {
    skin.layers[i].material = "SiNx";
    skin.layers[i].type = "optical";
    skin.layers[i].thickness = thicknesses[i];
    // A set flag counts as a changed stack, so it is cleared here; otherwise a repeated set-up
    // could not report an unchanged one.
    skin.layers[i].optical.changed = false;
  }
  return skin;
}

// gtest builds a new fixture for each test, so the model starts without an earlier set-up to
// compare with. The substrate's flag is cleared because, when set, it makes stackChanged true on
// its own.
class RTTMMSetup : public ::testing::Test {
 protected:
  void SetUp() override { substrate.changed = false; }
  nkClass substrate;
  RTTMMModel model;
};

}  // namespace

TEST_F(RTTMMSetup, ASecondSetupOfTheSameStackChangesNothingAndAThicknessChangesTheStack) {
  SkinFeatureClass skin = Skin({75e-7, 10e-7});
  EXPECT_TRUE(model.SetupFromSkin(skin, substrate).errors.empty());
  EXPECT_TRUE(model.setUp);
  EXPECT_FALSE(model.fromLayerList);
  EXPECT_EQ(model.servedSkins, std::vector<SkinFeatureClass*>{&skin});
  EXPECT_EQ(model.detailedTextureAngle, 0.0);
  model.SetupFromSkin(skin, substrate);
  EXPECT_FALSE(model.geometryChanged);
  EXPECT_FALSE(model.stackChanged);
  skin.layers[1].thickness = 12e-7;
  model.SetupFromSkin(skin, substrate);
  EXPECT_TRUE(model.stackChanged);
  EXPECT_FALSE(model.geometryChanged);
  // Changed optical constants of a layer or of the substrate count as a changed stack.
  skin.layers[0].optical.changed = true;
  model.SetupFromSkin(skin, substrate);
  EXPECT_TRUE(model.stackChanged);
  skin.layers[0].optical.changed = false;
  substrate.changed = true;
  model.SetupFromSkin(skin, substrate);
  EXPECT_TRUE(model.stackChanged);
}

// The first two thicknesses agree, so a comparison that ran over the new list alone would find no
// difference; the layer count has to take part. The stored list must also shrink from three
// entries to two.
TEST_F(RTTMMSetup, FewerLayersWithEqualLeadingThicknessesAreAChangedStack) {
  SkinFeatureClass three = Skin({75e-7, 10e-7, 5e-7}), two = Skin({75e-7, 10e-7});
  model.SetupFromSkin(three, substrate);
  model.SetupFromSkin(two, substrate);
  EXPECT_TRUE(model.stackChanged);
  EXPECT_EQ(model.detailedThicknesses, (std::vector<double>{75e-7, 10e-7}));
}

TEST_F(RTTMMSetup, MorphologyAndAngleChangesAreGeometryChanges) {
  const struct {
    const char* what;
    std::string firstMorphology, secondMorphology;
    double firstAngle, secondAngle;
    bool geometryChanged;
    double angleAfter;
  } cases[] = {
      {"Rantex to Rantex-default", "Rantex", "Rantex-default", 0.9, 0.9, true, 0.9553932325417589},
      {"Rantex angle 0.9 to 0.95", "Rantex", "Rantex", 0.9, 0.95, true, 0.95},
      {"Rantex unchanged", "Rantex", "Rantex", 0.9, 0.9, false, 0.9},
      {"planar whatever the angle", "planar", "planar", 0.3, 0.7, false, 0.0},
  };
  for (const auto& c : cases) {
    // A new model per case keeps the last skin of one case from being the predecessor of the next.
    RTTMMModel fresh;
    SkinFeatureClass first = Skin({75e-7}, c.firstMorphology, c.firstAngle);
    SkinFeatureClass second = Skin({75e-7}, c.secondMorphology, c.secondAngle);
    fresh.SetupFromSkin(first, substrate);
    fresh.SetupFromSkin(second, substrate);
    EXPECT_EQ(fresh.geometryChanged, c.geometryChanged) << c.what;
    EXPECT_EQ(fresh.detailedTextureAngle, c.angleAfter) << c.what;
  }
}

// Layers 1 and 3 both qualify; the index counts from zero in the skin's own order, and the later
// match wins.
TEST_F(RTTMMSetup, TheLastLumpedSubcellLayerOfASkinIsTheModelsOne) {
  SkinFeatureClass skin = Skin({1e-7, 2e-7, 3e-7, 4e-7});
  skin.layers[1].type = skin.layers[3].type = "lumped-subcell";
  model.SetupFromSkin(skin, substrate);
  EXPECT_EQ(model.lumpedSubcellLayer, 3);
}

TEST_F(RTTMMSetup, ALayerListTakesTheTextsStackAndWritesTheRantexAngleBack) {
  GlobalTextClass text;
  text.ownLayers.resize(2);
  text.ownLayers[0].type = "lumped-subcell";  // layer Types of a Text are not inspected
  text.surfaceMorphology = "Rantex";
  text.textureAngle = 0.96;
  text.facetAngle = 0.5;
  model.SetupFromLayerList(text, substrate);
  EXPECT_TRUE(model.fromLayerList);
  // The model records the Text by address and serves no skin. The value -1 stands for no
  // lumped-subcell layer, although the first layer has that type.
  EXPECT_EQ(model.textSource, &text);
  EXPECT_TRUE(model.servedSkins.empty());
  EXPECT_EQ(model.lumpedSubcellLayer, -1);
  // For Rantex the set-up writes to its argument: facetAngle goes from 0.5 to the texture angle
  // 0.96. The planar Text below keeps its 0.5.
  EXPECT_EQ(text.facetAngle, 0.96);
  EXPECT_EQ(model.detailedTextureAngle, 0.96);

  GlobalTextClass planar;
  planar.surfaceMorphology = "planar";
  planar.textureAngle = 0.96;
  planar.facetAngle = 0.5;
  model.SetupFromLayerList(planar, substrate);
  EXPECT_EQ(planar.facetAngle, 0.5);
  // A model set up from a layer list serves no skin and so describes none.
  SkinFeatureClass skin = Skin({});
  EXPECT_FALSE(model.IsUpToDate(skin));
}

// Each Rantex candidate after the equal one differs from the served skin in one property, so a
// wrong answer points to the angle, the thickness, the material or the layer count. The equal skin
// is a separate object, which shows that contents are compared and not addresses.
TEST_F(RTTMMSetup, UpToDateComparesWithTheFirstServedSkin) {
  SkinFeatureClass first = Skin({75e-7}, "Rantex", 0.9);
  model.SetupFromSkin(first, substrate);
  SkinFeatureClass same = Skin({75e-7}, "Rantex", 0.9);
  EXPECT_TRUE(model.IsUpToDate(same));
  SkinFeatureClass otherAngle = Skin({75e-7}, "Rantex", 0.8);
  EXPECT_FALSE(model.IsUpToDate(otherAngle));
  SkinFeatureClass otherThickness = Skin({76e-7}, "Rantex", 0.9);
  EXPECT_FALSE(model.IsUpToDate(otherThickness));
  SkinFeatureClass otherMaterial = Skin({75e-7}, "Rantex", 0.9);
  otherMaterial.layers[0].material = "Al2O3";
  EXPECT_FALSE(model.IsUpToDate(otherMaterial));
  SkinFeatureClass moreLayers = Skin({75e-7, 1e-7}, "Rantex", 0.9);
  EXPECT_FALSE(model.IsUpToDate(moreLayers));

  // The texture angle plays no part on a planar surface, so 0.3 against 0.7 must not call for a
  // new set-up.
  SkinFeatureClass planarA = Skin({75e-7}, "planar", 0.3), planarB = Skin({75e-7}, "planar", 0.7);
  model.SetupFromSkin(planarA, substrate);
  EXPECT_TRUE(model.IsUpToDate(planarB));
}
