/*
 * Checks how a skin collects its generation current: adding accumulates a total, marking raises a
 * flag for the next solve, and a reset clears the total together with the node values of the
 * detailed mesh. With a receiver linked, the same three calls are passed on to it as well, until
 * the link is set to null.
 */
#include <gtest/gtest.h>

#include "device/SkinFeatureClass.h"

TEST(SkinFeatureGeneration, StartsWithoutCurrentAndFlaggedForAPresolve) {
  SkinFeatureClass skin;
  EXPECT_EQ(skin.generationCurrent, 0.0);
  EXPECT_TRUE(skin.generationChanged);
}

TEST(SkinFeatureGeneration, ResetZeroesTheTotalAndTheMeshValuesAndAddAccumulates) {
  SkinFeatureClass skin;
  // The mesh sizes must be set before the node values are first asked for, since the storage is
  // laid out from them.
  skin.detailedMesh.NodeCountZ = 4;
  skin.detailedMesh.ElementCount = 4;
  double* column = skin.detailedMesh.GetNodeValueRow();
  ASSERT_NE(column, nullptr);
  for (int k = 0; k < 4; ++k) column[k] = 1.5;
  skin.AddGenerationCurrent(0.02);
  skin.AddGenerationCurrent(0.015);
  EXPECT_DOUBLE_EQ(skin.generationCurrent, 0.035);

  // Lowered by hand, because a new skin starts with the flag raised and the check after the reset
  // would prove nothing.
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

namespace {
// Records what reaches it, so the forwarding of each hook is visible.
class RecordingReceiver : public SkinGenerationInterface {
 public:
  double total = 0.0;
  int resets = 0, changes = 0;
  void AddGenerationCurrent(double value) override { total += value; }
  void MarkGenerationChanged() override { ++changes; }
  void ResetGeneration() override {
    ++resets;
    total = 0.0;
  }
};
}  // namespace

TEST(SkinFeatureGeneration, HooksReachTheLinkedReceiverOnceEach) {
  SkinFeatureClass skin;
  skin.detailedMesh.NodeCountZ = 2;
  skin.detailedMesh.ElementCount = 2;
  RecordingReceiver receiver;
  skin.generationReceiver = &receiver;
  skin.AddGenerationCurrent(0.01);
  skin.AddGenerationCurrent(0.005);
  EXPECT_DOUBLE_EQ(receiver.total, 0.015);
  skin.MarkGenerationChanged();
  EXPECT_EQ(receiver.changes, 1);
  skin.ResetGeneration();
  EXPECT_EQ(receiver.resets, 1);
  EXPECT_EQ(receiver.total, 0.0);
  // Forwarding does not replace the skin's own work: its mesh values are still allocated by the
  // reset.
  EXPECT_TRUE(skin.detailedMesh.NodeValuesAllocated);

  // Unlinked again, the hooks leave the receiver alone.
  skin.generationReceiver = nullptr;
  skin.AddGenerationCurrent(0.02);
  skin.MarkGenerationChanged();
  EXPECT_EQ(receiver.total, 0.0);
  EXPECT_EQ(receiver.changes, 1);
}
