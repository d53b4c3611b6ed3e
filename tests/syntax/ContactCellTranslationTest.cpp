/*
 * Checks how contact-cell settings from the simplified tree arrive in the generic one. A test
 * hands text lines to the fixture, which applies and translates them, and then reads values, names
 * or element numbers back from the generic tree. Sweeps are imitated by applying lines again and
 * translating a second time on the same trees, so state left over from the first pass would show
 * up. The last test calls the translator directly with syntax indices it must refuse.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ContactCellFixture.h"

namespace {

// Every feature group's element numbers.
std::vector<int32_t> Numbers(hvSettingsClass& settings, const char* group) {
  // The found node is dereferenced unchecked, so the group must exist in the generic tree. The
  // numbers are returned as a copy, which stays valid when a later pass renumbers the elements.
  return settings.genericTree.FindNode(group)->elementIndices;
}

}  // namespace

TEST_F(ContactCellTranslationTest, SharedGroupsReachTheGenericTree) {
  // ASSERT rather than EXPECT: after a failed pass the values read below would say nothing.
  ASSERT_EQ(
      OnlyError(Translate(kUnitCell, With(kUnitCellLines, {"Thermal.T = 300", "Bulk.BackgroundDoping.NA = 2e15"}))),
      "");
  EXPECT_EQ(Text("Solver.SolutionType"), "dark JV-curve");
  EXPECT_EQ(Text("Solver.Electrical.MetalModelType"), "constant-potential");
  EXPECT_DOUBLE_EQ(Number("Thermal.T"), 300);
  EXPECT_DOUBLE_EQ(Number("Bulk.BackgroundDoping.NA"), 2e15);
  EXPECT_FALSE(Flag("ExternalCircuit.Enable"));
  EXPECT_FALSE(Written("ExternalCircuit.Rseries"));
  EXPECT_EQ(Text("Material.Si.MobilityModel"), "Si-Schindler2014");
  // The shared groups keep their links into the generic tree.
  EXPECT_EQ(Find("Solver.SolutionType")->rootNode, &settings.genericTree);
  EXPECT_EQ(Find("Solver.SolutionType")->fullName, "Solver.SolutionType");
}

TEST_F(ContactCellTranslationTest, GenericProbesAreCopiesOfTheSimplifiedOnesInOrder) {
  // Element 2 is set before element 1, so the expected order shows that the index decides and not
  // the order of the lines.
  ASSERT_EQ(OnlyError(Translate(kUnitCell, With(kUnitCellLines, {"Probe(2).Name = 'second'", "Probe(2).Plane = 'rear'",
                                                                 "Probe(1).Name = 'first'", "Probe(1).Plane = 'front'",
                                                                 "Probe(1).PositionX = 20"}))),
            "");
  EXPECT_EQ(Names("Probe"), (Lines{"first", "second"}));
  EXPECT_EQ(Text("Probe(1).Plane"), "front");
  EXPECT_DOUBLE_EQ(Number("Probe(1).PositionX"), 20 * kUm);
  EXPECT_EQ(Text("Probe(2).Plane"), "rear");
  // Probe 2 was given no position and must read zero rather than pick up the 20 um of probe 1.
  EXPECT_DOUBLE_EQ(Number("Probe(2).PositionX"), 0.0);
}

TEST_F(ContactCellTranslationTest, TranslatingAgainGivesTheSameGenericTree) {
  // Every sweep point applies the same lines again and translates into a reset generic tree.
  const Lines texts = With(
      kFullCellLines, {"FullCellDomainType = 'half-symmetry'", "LocalFrontSkin.Enable = 1", "LocalFrontSkin.Width = 60",
                       "RedundantLineEnable = 1", "Probe(1).Name = 'p'", "Probe(1).Plane = 'front'"});
  ASSERT_EQ(OnlyError(Translate(kFullCell, texts)), "");
  // Taken before the second pass, which resets and refills the generic tree.
  const std::map<std::string, std::string> first = WrittenValues();
  const Lines skins = Names("SkinFeature");
  ApplyAgain(texts);
  ASSERT_EQ(OnlyError(TranslateAgain()), "");
  EXPECT_EQ(WrittenValues(), first);
  EXPECT_EQ(Names("SkinFeature"), skins);
  // Fixes the list itself, since comparing the two passes alone would also succeed if both made
  // the same wrong features.
  EXPECT_EQ(skins, (Lines{"FullFrontSkin", "LocalFrontSkin", "LocalFrontSkin-redundantline", "FullRearSkin"}));
  // Numbers carried over from the first pass would make the four skins go on from 5.
  EXPECT_EQ(Numbers(settings, "SkinFeature"), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Numbers(settings, "ContactFeature"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Numbers(settings, "Domain.MultiDomain.SubDomain"), (std::vector<int32_t>{1}));
  EXPECT_EQ(Numbers(settings, "Probe"), (std::vector<int32_t>{1}));
}

TEST_F(ContactCellTranslationTest, ALaterPassWithMoreFeaturesNumbersThemOnFromOne) {
  // A sweep over a skin switch adds features at a later point.
  ASSERT_EQ(OnlyError(Translate(kUnitCell, kUnitCellLines)), "");
  ASSERT_EQ(Names("SkinFeature"), (Lines{"FullFrontSkin", "FullRearSkin"}));
  ApplyAgain(With(kUnitCellLines,
                  {"LocalFrontSkin.Enable = 1", "LocalFrontSkin.Width = 60", "LocalFrontContactSkin.Enable = 1"}));
  ASSERT_EQ(OnlyError(TranslateAgain()), "");
  // The rear skin is made last, so the two added skins push it from number 2 to number 4.
  EXPECT_EQ(Names("SkinFeature"), (Lines{"FullFrontSkin", "LocalFrontSkin", "LocalFrontContactSkin", "FullRearSkin"}));
  EXPECT_EQ(Numbers(settings, "SkinFeature"), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Text("SkinFeature(4).Name"), "FullRearSkin");
  EXPECT_EQ(Text("SkinFeature(4).Geometry.Plane"), "rear");
}

TEST_F(ContactCellTranslationTest, OtherSyntaxIndicesAreRefusedWithoutWriting) {
  Apply(kUnitCell, kUnitCellLines);
  // Applying lines may leave the generic tree in a used state; after the reset, a written value
  // can come only from the refused call.
  settings.genericTree.ResetToDefault();
  for (const int32_t index : {0, 3}) {
    // Goes past the fixture's Translate helpers so that the index can be chosen freely.
    EXPECT_EQ(OnlyError(TranslateContactCellSyntax(settings.simplifiedTree, settings.genericTree, index)),
              "internal: syntax index " + std::to_string(index) + " is no contact-cell syntax");
    EXPECT_TRUE(WrittenValues().empty()) << index;
  }
}
