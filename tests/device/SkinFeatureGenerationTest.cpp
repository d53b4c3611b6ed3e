#include <gtest/gtest.h>

#include "device/SkinFeatureClass.h"

TEST(SkinFeatureGeneration, StartsWithoutCurrentAndFlaggedForAPresolve) {
  SkinFeatureClass skin;
  EXPECT_EQ(skin.generationCurrent, 0.0);
  EXPECT_TRUE(skin.generationChanged);
}

TEST(SkinFeatureGeneration, ResetZeroesTheTotalAndTheMeshValuesAndAddAccumulates) {
  SkinFeatureClass skin;
  skin.detailedMesh.NodeCountZ = 4;
  skin.detailedMesh.ElementCount = 4;
  double* column = skin.detailedMesh.GetNodeValueRow();
  ASSERT_NE(column, nullptr);
  for (int k = 0; k < 4; ++k) column[k] = 1.5;
  skin.AddGenerationCurrent(0.02);
  skin.AddGenerationCurrent(0.015);
  EXPECT_DOUBLE_EQ(skin.generationCurrent, 0.035);

  skin.generationChanged = false;
  skin.ResetGeneration();
  EXPECT_EQ(skin.generationCurrent, 0.0);
  EXPECT_EQ(skin.detailedMesh.SumNodeValues(), 0.0);
  EXPECT_FALSE(skin.generationChanged);  // resetting is not a change of its own
  skin.MarkGenerationChanged();
  EXPECT_TRUE(skin.generationChanged);
}

TEST(SkinFeatureGeneration, ResetAllocatesTheMeshValuesOnFirstUse) {
  SkinFeatureClass skin;
  skin.detailedMesh.NodeCountZ = 3;
  skin.detailedMesh.ElementCount = 3;
  ASSERT_FALSE(skin.detailedMesh.NodeValuesAllocated);
  skin.ResetGeneration();
  EXPECT_TRUE(skin.detailedMesh.NodeValuesAllocated);
  EXPECT_EQ(skin.detailedMesh.GetNodeValue1D(2), 0.0);
}
