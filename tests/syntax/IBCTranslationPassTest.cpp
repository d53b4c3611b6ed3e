// The IBC translation as a whole: the copied groups, probes and material, features that carry
// the settings of the simplified group they were made from, and a repeated translation, as every
// sweep point runs it, giving the same generic tree.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "IBCTranslationFixture.h"
#include "SameTree.h"

namespace ibc_test {
namespace {

TEST_F(IBCTranslationTest, CopiedGroupsProbesAndMaterialCarryTheSimplifiedValues) {
  TranslateValid(With(Full(), {"Thermal.T = 300 K", "Probe(4).Name = 'edge'", "Probe(4).Plane = 'front'",
                               "Probe(4).PositionX = 2 mm", "Material.User(1).Name = 'poly'"}));
  ParameterClass& generic = Generic();
  EXPECT_EQ(Text(generic, "Solver.SolutionType"), "light JV-curve");
  EXPECT_EQ(Text(generic, "Solver.Electrical.MetalModelType"), "finite-differences");
  EXPECT_EQ(Text(generic, "Optical.GenerationModelType"), "defined-generation");
  EXPECT_DOUBLE_EQ(Number(generic, "Bulk.BackgroundDoping.NA"), 1e15);
  EXPECT_DOUBLE_EQ(Number(generic, "Thermal.T"), 300);
  EXPECT_TRUE(generic.Lookup("ExternalCircuit")->active);
  // The illumination shape is not part of the simplified syntax.
  EXPECT_FALSE(generic.Lookup("Optical.FrontIllumination.Shape")->active);
  EXPECT_EQ(Text(generic, "Optical.FrontIllumination.Shape"), "full");
  EXPECT_EQ(Names("Probe"), (Lines{"centre", "edge"}));
  EXPECT_EQ(Text(Element("Probe", 1), "Plane"), "front");
  EXPECT_DOUBLE_EQ(Number(Element("Probe", 1), "PositionX"), 2 * kMm);
  EXPECT_EQ(generic.Lookup("Material.User")->elementCount, 1);
  EXPECT_EQ(Text(*generic.Lookup("Material.User")->GetElement(0), "Name"), "poly");
}

TEST_F(IBCTranslationTest, SkinsMadeFromOneSimplifiedSkinAllCarryItsSettings) {
  TranslateValid(With(Full(), {"PSkin.Lumped.Electrical.RsheetEnable = 1", "PSkin.Lumped.Electrical.Rsheet = 50",
                               "FullFrontSkin.Lumped.Electrical.EtaColl = 0.9"}));
  for (const char* name : {"PSkin", "PBusbarSkin", "PPadSkin"}) {
    ParameterClass& skin = Feature("SkinFeature", name);
    EXPECT_DOUBLE_EQ(Number(skin, "Lumped.Electrical.Rsheet"), 50) << name;
    EXPECT_EQ(Text(skin, "Lumped.Electrical.ConductionType"), "p-type") << name;
  }
  EXPECT_FALSE(Written(Feature("SkinFeature", "NSkin"), "Lumped.Electrical.Rsheet"));
  // Without lateral conduction a skin has no conduction type, as in the generic syntax.
  for (const char* name : {"NSkin", "NBusbarSkin"})
    EXPECT_FALSE(Written(Feature("SkinFeature", name), "Lumped.Electrical.ConductionType")) << name;
  EXPECT_DOUBLE_EQ(Number(Feature("SkinFeature", "FullFrontSkin"), "Lumped.Electrical.EtaColl"), 0.9);
}

TEST_F(IBCTranslationTest, TranslatingTheSameLinesAgainGivesTheSameGenericTree) {
  const Lines lines = With(MultiDomain(), {"WestEdgeSkin.Enable = 1", "LocalPContactSkin.Enable = 1"});
  TranslateValid(lines);
  const ParameterClass first = settings.genericTree;
  const Lines skins = Names("SkinFeature");
  TranslateValid(lines);
  int compared = 0;
  ExpectSameNodes(first, settings.genericTree, compared);
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(Names("SkinFeature"), skins);
  // Elements are numbered from 1 again and found by their number.
  for (size_t k = 0; k < skins.size(); ++k) {
    const std::string key = "SkinFeature(" + std::to_string(k + 1) + ").Name";
    ParameterClass& name = *Generic().Lookup(key);
    EXPECT_EQ(name.textValue, skins[k]) << key;
    EXPECT_EQ(name.fullName, key);
  }
  EXPECT_EQ(Count("Domain.MultiDomain.SubDomain"), 5);
  EXPECT_EQ(Count("Probe"), 1);
}

}  // namespace
}  // namespace ibc_test
