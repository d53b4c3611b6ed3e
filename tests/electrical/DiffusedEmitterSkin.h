#pragma once
// A diffused-emitter skin on the layer-stack solver: a 0.3 um n-type 1e19 emitter with a
// surface of Sn = Sp = 1e4 cm/s at its contact, over 2 um of its p-type 1e16 bulk side,
// silicon without band-gap narrowing at 300 K, meshed by hand as the skin set-up meshes a
// skin (the bulk-side end open, the outer end the electron contact).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DetailedStack.h"
#include "LumpedSkinFixture.h"
#include "electrical/DetailedSkinSolves.h"
#include "electrical/SkinModelRecord.h"

constexpr double kQ = 1.602176e-19;

class DiffusedEmitter : public ::testing::Test {
 protected:
  void SetUp() override {
    silicon = SiliconWithoutBgn("Si");
    StackLayerSpec bulkSide{"bulk side", "Si", 1e16, 0.0, 2e-4, RecombinationGroup("off"), 2e-7};
    StackLayerSpec emitter{"emitter", "Si", 0.0, 1e19, 0.3e-4, RecombinationGroup("off"), 2e-7};
    stack.Build({bulkSide, emitter}, 2, 1);
    // The bulk-side end is the skin's open boundary, as the skin set-up leaves it.
    SemiconductorStateClass& first = stack.State(0);
    ASSERT_FALSE(stack.mesh.OwnedFaceRecords.front()
                     .Init(nullptr, &first, AnalyticBandBendingRecord::SideNone, first.NodeTypeCode, nullptr)
                     .hasError);
    stack.SetSurface(1, 1e4, 1e4);
    s.skin.ElectricalModelType = "detailed";
    s.AddLayer("near-surface", 1);
    s.skin.skinDepth = 2.3e-4;
    s.skin.detailedMesh = stack.mesh;
    s.skin.detailedMesh.Built = true;  // the hand-made stack stands for a finished set-up
  }
  // A record of the skin at the given texture multiplier, its solves set to the voltage.
  std::unique_ptr<SkinModelRecord> Record(double multiplier = 1.0) {
    s.skin.multiscaleModelType = multiplier == 1.0 ? "" : "single point";
    s.skin.textureMultiplier = multiplier;
    auto record = std::make_unique<SkinModelRecord>();
    const MessageList init = record->Init(s.skin, stack.layerStates[0].niEffEq, 300.0, false);
    EXPECT_FALSE(init.hasError) << (init.hasError ? init.errors.front() : "");
    return record;
  }
  void Illuminate() {
    double* values = s.skin.detailedMesh.GetNodeValueRow();
    const std::vector<double>& widths = s.skin.detailedMesh.ZAxis.Widths;
    for (size_t k = 0; k < widths.size(); ++k) values[k] = kQ * 1e21 * widths[k];
  }

  std::unique_ptr<MaterialGroup> silicon;
  HandStack stack;
  LumpedSkin s;
};

