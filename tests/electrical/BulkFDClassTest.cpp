/*
 * Drives BulkFDClass on small hand-filled devices, without reading settings or solving any
 * equations. A test sets side flags in the domain and mesh and then calls Init, which hands the
 * mesh to the model; after that, nodes can be classified, evaluated or given starting potentials.
 * Evaluating a node runs the framework's real choice of couplings, but the recording subclass
 * replaces the couplings themselves, so the result is an ordered list of strings. The remaining
 * tests cover probe skipping, refused configurations and the rule for connecting two skins.
 */
#include "electrical/BulkFDClass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/LossBreakdownRecord.h"

#include "SkinConnectionCase.h"

namespace {

// Logs every coupling the framework chooses, as "name(direction,sign)" per evaluated node.
class RecordingModel : public BulkFDClass {
 public:
  // Grows with each evaluated node and is not reset by the model, so a test that evaluates several
  // nodes clears it in between.
  std::vector<std::string> calls;

  MessageList WriteSpatialResults(ResultSet&) override { return {}; }

 protected:
  void Log(const std::string& name, int32_t d, int32_t sign = 0) {
    // A sign of 0 stands for a coupling without one and is left out: Log("Other", 0) gives
    // "Other(0)", while Log("BulkSkin", 1, -1) gives "BulkSkin(1,-1)".
    calls.push_back(name + "(" + std::to_string(d) + (sign != 0 ? "," + std::to_string(sign) : "") + ")");
  }
  // Left empty so that a node can be evaluated without any solution having been set up.
  void LoadNodeUnknowns(int32_t, int32_t, int32_t, int32_t) override {}
  void ResetFaceTerms(int32_t) override {}
  // Log returns void, so the comma operator discards it and the expression yields an empty
  // MessageList, which the framework takes as success and goes on to the next direction.
  MessageList CoupleBulkBulk(int32_t d) override { return Log("BulkBulk", d), MessageList{}; }
  MessageList CoupleBulkSubcell(int32_t d, int32_t s) override { return Log("BulkSubcell", d, s), MessageList{}; }
  MessageList CoupleSubcellSubcell(int32_t d) override { return Log("SubcellSubcell", d), MessageList{}; }
  MessageList CoupleSubcellJunction(int32_t d, int32_t s) override {
    return Log("SubcellJunction", d, s), MessageList{};
  }
  MessageList CoupleSubcellTopSubcellTop(int32_t d) override { return Log("TopTop", d), MessageList{}; }
  MessageList CoupleSubcellTopSkin(int32_t d, int32_t s) override { return Log("TopSkin", d, s), MessageList{}; }
  MessageList CoupleSubcellSkin(int32_t d, int32_t s) override { return Log("SubcellSkin", d, s), MessageList{}; }
  MessageList CoupleBulkSkin(int32_t d, int32_t s) override { return Log("BulkSkin", d, s), MessageList{}; }
  MessageList CoupleSkinSkin(int32_t d) override { return Log("SkinSkin", d), MessageList{}; }
  MessageList CoupleSkinMetal(int32_t d, int32_t s) override { return Log("SkinMetal", d, s), MessageList{}; }
  MessageList CoupleMetalMetal(int32_t d) override { return Log("MetalMetal", d), MessageList{}; }
  MessageList CoupleOther(int32_t d) override { return Log("Other", d), MessageList{}; }
  MessageList FinishNode() override { return {}; }
  MessageList ComputeNodeResults() override { return {}; }
};

// A hand-made device: z nodes of 10 um (and x nodes of 20 um in 2-D), with the flags of the
// sides set by the test and one surface point per node on every side table.
struct HandDevice {
  // The mesh is given a pointer to this member, so the tests use each device in place and do not
  // copy it. Being declared first, it is destroyed after the mesh and the model.
  DomainClass domain;
  BulkMeshClass mesh;
  RecordingModel model;

  // With nx left at 1 the device is one-dimensional and its single x node has unit width.
  HandDevice(int32_t nz, int32_t nx = 1) {
    domain.dimensions = nx > 1 ? 2 : 1;
    mesh.SetDomain(&domain);
    mesh.ZAxis.NodeCount = nz;
    mesh.ZAxis.Widths.assign(static_cast<size_t>(nz), 1e-3);
    mesh.XAxis.NodeCount = nx;
    mesh.XAxis.Widths.assign(static_cast<size_t>(nx), nx > 1 ? 2e-3 : 1.0);
    mesh.XAxis.InteriorNodeCount = nx;
    mesh.NodeCountZ = nz;
    mesh.NodeCountX = nx;
    // Tables are indexed [second][first]. The z sides 0 and 1 run over x, the x sides 2 and 3 over
    // z, and sides 4 and 5 over z within x. HandDevice(6, 5) therefore gets one row of 5 cells on
    // side 1, one row of 6 on side 2 and 5 rows of 6 on side 4.
    for (int32_t s = 0; s < 6; ++s) {
      const int32_t first = s < 2 ? nx : nz;
      const int32_t second = s < 4 ? 1 : nx;
      mesh.sides[static_cast<size_t>(s)].NodeTable.assign(static_cast<size_t>(second),
                                                          std::vector<NodeCell>(static_cast<size_t>(first)));
    }
  }
  // Skin and metal flags are stored twice, in the domain and in the mesh, and must agree; the
  // subcell flag exists only in the domain here. The tests call this before Init.
  void Side(int32_t s, bool skin, bool metal = false, bool subcell = false) {
    domain.sides[static_cast<size_t>(s)].HasSkin = skin;
    domain.sides[static_cast<size_t>(s)].HasMetalNode = metal;
    domain.sides[static_cast<size_t>(s)].HasSubcell = subcell;
    mesh.sides[static_cast<size_t>(s)].OnBoundary = true;
    mesh.sides[static_cast<size_t>(s)].SideHasSkin = skin;
    mesh.sides[static_cast<size_t>(s)].SideHasMetalNode = metal;
  }
  MessageList Init() {
    // The owned range starts at the origin and spans the whole mesh, so every node belongs to this
    // model. It is set before the mesh is handed over.
    model.SetOwnedRange(0, 0, 0, mesh.NodeCountZ, mesh.NodeCountX, 1);
    return model.InitFromMesh(mesh);
  }
};

TEST(BulkFDClass, KindsFromTheSurfaceInwardsAreMetalSkinSubcellTopSubcellBulk) {
  struct Case {
    bool metal;
    std::vector<int32_t> kinds;
  };
  // Kinds count up towards the surface: 0 bulk, 1 and 2 the two subcell nodes, 3 skin, 4 metal.
  // Without metal the whole stack moves one node outwards, so node 0 is the skin and node 3 is
  // already bulk.
  for (const Case& c : {Case{true, {4, 3, 2, 1, 0, 0}}, Case{false, {3, 2, 1, 0, 0, 0}}}) {
    HandDevice device(10);
    device.Side(0, true, c.metal, true);
    ASSERT_FALSE(device.Init().hasError);
    for (int32_t z = 0; z < 6; ++z) {
      const NodeClassification node = device.model.ClassifyNode(z, 0, 0);
      EXPECT_EQ(node.Kind, c.kinds[static_cast<size_t>(z)]) << "metal " << c.metal << " node " << z;
      // Side and cell are checked only for nodes of a surface stack. All of them, however deep,
      // refer to the same surface cell.
      if (node.Kind > 0) {
        EXPECT_EQ(node.Side, 0);
        EXPECT_EQ(node.Cell, &device.mesh.sides[0].NodeTable[0][0]);
      }
    }
    // Valid z indices are 0 to 9. One step beyond either end is Outside, and the side reported is
    // the one that was crossed.
    EXPECT_EQ(device.model.ClassifyNode(-1, 0, 0).Kind, NodeKind::Outside);
    EXPECT_EQ(device.model.ClassifyNode(10, 0, 0).Kind, NodeKind::Outside);
    EXPECT_EQ(device.model.ClassifyNode(10, 0, 0).Side, 1);
  }
}

TEST(BulkFDClass, ACornerSkinNodeBelongsToItsZSide) {
  HandDevice device(6, 5);
  device.Side(1, true);
  device.Side(2, true);
  ASSERT_FALSE(device.Init().hasError);
  // Indices are given as z, x, y. Node (5, 0) lies on both skinned sides, the last z node and the
  // first x node, and the z side wins.
  const NodeClassification corner = device.model.ClassifyNode(5, 0, 0);
  EXPECT_EQ(corner.Kind, NodeKind::Skin);
  EXPECT_EQ(corner.Side, 1);
  EXPECT_EQ(corner.Cell, &device.mesh.sides[1].NodeTable[0][0]);
  const NodeClassification west = device.model.ClassifyNode(2, 0, 0);
  EXPECT_EQ(west.Kind, NodeKind::Skin);
  EXPECT_EQ(west.Side, 2);
  // Along an x side the cell is picked by z, hence index 2 for the node at z = 2.
  EXPECT_EQ(west.Cell, &device.mesh.sides[2].NodeTable[0][2]);
  // The skin is one node thick, so the next node inwards is already bulk.
  EXPECT_EQ(device.model.ClassifyNode(2, 1, 0).Kind, NodeKind::Bulk);
  EXPECT_EQ(device.model.ClassifyNode(2, -1, 0).Side, 2);
}

TEST(BulkFDClass, ARearSkinCouplesToTheOutsideAndTheBulkFromBothSides) {
  HandDevice device(4);
  device.Side(0, true);
  ASSERT_FALSE(device.Init().hasError);
  ASSERT_FALSE(device.model.EvaluateNode(0, 0, 0, false).hasError);
  // Direction 0 looks towards lower z and direction 1 towards higher z. The skin node sees the
  // outside first and then the bulk.
  EXPECT_EQ(device.model.calls, (std::vector<std::string>{"Other(0)", "BulkSkin(1,-1)"}));
  device.model.calls.clear();
  ASSERT_FALSE(device.model.EvaluateNode(1, 0, 0, false).hasError);
  // The same skin-bulk pair seen from its bulk end: the direction is reversed and the sign flips
  // from -1 to 1.
  EXPECT_EQ(device.model.calls, (std::vector<std::string>{"BulkSkin(0,1)", "BulkBulk(1)"}));
  device.model.calls.clear();
  ASSERT_FALSE(device.model.EvaluateNode(3, 0, 0, false).hasError);
  EXPECT_EQ(device.model.calls, (std::vector<std::string>{"BulkBulk(0)", "Other(1)"}));
}

TEST(BulkFDClass, EveryPairOfKindsAlongALowSideFindsItsCoupling) {
  HandDevice device(8);
  device.Side(0, true, true, true);
  ASSERT_FALSE(device.Init().hasError);
  // Indexed by z. Each pair inside the stack shows up in two neighbouring rows with opposite
  // signs, for example TopSkin(1,-1) at node 1 and TopSkin(0,1) at node 2. A change to one end of
  // a coupling must be matched at the other.
  const std::vector<std::vector<std::string>> expected = {
      {"Other(0)", "SkinMetal(1,-1)"},               // metal
      {"SkinMetal(0,1)", "TopSkin(1,-1)"},           // skin
      {"TopSkin(0,1)", "SubcellJunction(1,-1)"},     // subcell skin side
      {"SubcellJunction(0,1)", "BulkSubcell(1,-1)"},  // subcell bulk side
      {"BulkSubcell(0,1)", "BulkBulk(1)"}};
  for (int32_t z = 0; z < 5; ++z) {
    device.model.calls.clear();
    ASSERT_FALSE(device.model.EvaluateNode(z, 0, 0, false).hasError);
    EXPECT_EQ(device.model.calls, expected[static_cast<size_t>(z)]) << "node " << z;
  }
}

TEST(BulkFDClass, BulkNextToMetalOrASubcellTopGoesToTheOtherCoupling) {
  // Metal without skin: the metal node faces the bulk node.
  HandDevice metal(3);
  metal.Side(0, false, true);
  ASSERT_FALSE(metal.Init().hasError);
  ASSERT_EQ(metal.model.ClassifyNode(0, 0, 0).Kind, NodeKind::Metal);
  ASSERT_EQ(metal.model.ClassifyNode(1, 0, 0).Kind, NodeKind::Bulk);
  ASSERT_FALSE(metal.model.EvaluateNode(1, 0, 0, false).hasError);
  // No dedicated coupling exists for bulk against metal, so this pair falls through to the general
  // one, just as a neighbour outside the device does.
  EXPECT_EQ(metal.model.calls, (std::vector<std::string>{"Other(0)", "BulkBulk(1)"}));

  // A subcell on a side without skin: its skin-side node (kind 2) faces the bulk node.
  HandDevice direct(6);
  direct.Side(0, true, false, false);
  direct.Side(1, false, false, true);
  ASSERT_FALSE(direct.Init().hasError);
  ASSERT_EQ(direct.model.ClassifyNode(4, 0, 0).Kind, NodeKind::SubcellSkinSide);
  ASSERT_EQ(direct.model.ClassifyNode(3, 0, 0).Kind, NodeKind::SubcellBulkSide);
  // Node 5 is the outermost one and the subcell pair sits just beneath it, at nodes 4 and 3, even
  // though the side has no skin. Direction 0 meets kind 2 and direction 1 leaves the device, so
  // both end in the general coupling.
  ASSERT_FALSE(direct.model.EvaluateNode(5, 0, 0, false).hasError);
  EXPECT_EQ(direct.model.calls, (std::vector<std::string>{"Other(0)", "Other(1)"}));
}

TEST(BulkFDClass, InitialPotentialsWithoutSubcellsAreTheTerminals) {
  HandDevice device(6, 3);
  device.Side(0, true, true);
  device.Side(1, true);
  ASSERT_FALSE(device.Init().hasError);
  for (int32_t x = 0; x < 3; ++x)
    for (int32_t z = 0; z < 6; ++z) {
      // Started at -1, a value neither potential should take, so an output left unwritten would
      // show.
      double first = -1, second = -1;
      ASSERT_FALSE(device.model.GetInitialPotentials(z, x, 0, 0.55, first, second).hasError);
      // Compared exactly, because without subcells the terminal voltage is passed on with no
      // arithmetic. This holds for metal, skin and bulk nodes alike.
      EXPECT_EQ(first, 0.55);
      EXPECT_EQ(second, 0.0);
    }
}

// A front subcell of conduction type 1 at 0.9 V: a dark column starts its bulk below the
// subcell at 0.8 min(max((V - (Vsub - a)) / 2, 0), V) with a the open-circuit guess; the
// skin node above the subcell sits at the terminal V.
TEST(BulkFDClass, InitialPotentialsBelowASubcellOfADarkColumn) {
  HandDevice device(10);
  device.Side(1, true, false, true);
  // Side sets only the domain's HasSubcell; the lumped subcell, its type and its voltage are
  // separate fields and are filled in by hand.
  device.domain.sides[1].HasLumpedSubcell = true;
  device.domain.sides[1].SubcellConductionType = 1;
  device.domain.sides[1].SubcellVoltage = 0.9;
  SkinFeatureClass skin;
  skin.lumpedElectrics.conductionType = 1;
  skin.hasSubcell = true;
  device.mesh.sides[1].NodeTable[0][0].Skin = &skin;
  ASSERT_FALSE(device.Init().hasError);
  // With no generation set up, this scale takes the place of a in the formula above.
  device.model.SetVoltageScale(0.6);
  double first = 0, second = -1;
  ASSERT_FALSE(device.model.GetInitialPotentials(4, 0, 0, 1.2, first, second).hasError);
  // In numbers: 0.9 - 0.6 = 0.3, (1.2 - 0.3) / 2 = 0.45, and 0.8 * 0.45 = 0.36 V. The value 0.45
  // lies between 0 and 1.2, so neither limit acts.
  EXPECT_NEAR(first, 0.8 * (1.2 - (0.9 - 0.6)) / 2, 1e-15);
  EXPECT_EQ(second, 0.0);
  ASSERT_EQ(device.model.ClassifyNode(9, 0, 0).Kind, NodeKind::Skin);
  ASSERT_FALSE(device.model.GetInitialPotentials(9, 0, 0, 1.2, first, second).hasError);
  EXPECT_EQ(first, 1.2);
}

TEST(BulkFDClass, ProbesOutsideTheDomainOrOnASideWithoutSkinAreSkipped) {
  HandDevice device(6, 5);
  device.Side(1, true);
  // The constructor fills only the widths, so the length is set here to match them: 5 nodes of
  // 2e-3 cm.
  device.mesh.XAxis.Length = 0.01;
  LossBreakdownRecord record;
  device.model.SetLossRecord(&record);
  ASSERT_FALSE(device.Init().hasError);
  // Each probe fails for one reason only: "rear" lies within the length but on a side without
  // skin, while "outside" is on the skinned side at 0.02, beyond the length of 0.01.
  ProbeRecord rear, outside;
  rear.name = "rear";
  rear.side = 0;
  rear.positionX = 0.005;
  outside.name = "outside";
  outside.side = 1;
  outside.positionX = 0.02;
  device.domain.probes = {rear, outside};
  ASSERT_FALSE(device.model.SetUpPotentialMaps().hasError);
  // A skipped probe is not an error; it merely leaves no voltage in the record.
  EXPECT_FALSE(device.model.WriteProbes().hasError);
  EXPECT_TRUE(record.ProbeVoltages.empty());
  device.model.FreePotentialMaps();
}

TEST(BulkFDClass, SubcellsOfOneConductionTypeOnBothSidesAreRefused) {
  for (const int32_t type : {0, 1}) {
    HandDevice device(8);
    // Only the domain's subcell fields are set, with no skins or boundary flags, so the refusal
    // rests on these fields alone.
    for (int32_t s = 0; s < 2; ++s) {
      device.domain.sides[static_cast<size_t>(s)].HasLumpedSubcell = true;
      device.domain.sides[static_cast<size_t>(s)].SubcellConductionType = type;
    }
    const MessageList messages = device.Init();
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors.front(),
              "it is not possible to have a subcell on both sides within skins of the same conduction type");
  }
  // Opposite types are accepted. Side 1 carries type 1, so its 0.9 V arrives in the model's
  // voltage for that type.
  HandDevice mixed(8);
  mixed.domain.sides[0].HasLumpedSubcell = mixed.domain.sides[1].HasLumpedSubcell = true;
  mixed.domain.sides[0].SubcellConductionType = 0;
  mixed.domain.sides[1].SubcellConductionType = 1;
  mixed.domain.sides[1].SubcellVoltage = 0.9;
  ASSERT_FALSE(mixed.Init().hasError);
  EXPECT_TRUE(mixed.model.HasSubcellType0 && mixed.model.HasSubcellType1);
  EXPECT_EQ(mixed.model.SubcellVoltageType1, 0.9);
}

TEST(BulkFDClass, SkinConnectionsFollowPolarityAndConnectionSettings) {
  using Skin = SkinConnectionCase;
  struct Case {
    const char* label;
    Skin a, b;
    bool same;  // the two are one skin
    bool connected;
    double shuntA, shuntB;
  };
  // A skin connects to itself unless its conduction type is 2. Two skins of one polarity need both
  // to be ideal and to agree on having a subcell; two of opposite polarity need both to be
  // shunted. In the opposite cases the shunt values are reported even without a connection, but
  // the second skin's only once the first is found to be shunted, hence 5 and 0 in the first of
  // them.
  const std::vector<Case> cases = {
      {"a skin with itself", {1, false, false, false}, {}, true, true, 0, 0},
      {"a skin of no conduction type with itself", {2, false, false, false}, {}, true, false, 0, 0},
      {"same polarity, both ideal", {1, true, false, false}, {1, true, false, false}, false, true, 0, 0},
      {"same polarity, one ideal", {0, true, false, false}, {0, false, false, false}, false, false, 0, 0},
      {"one without conduction type", {2, true, true, false}, {1, true, true, false}, false, false, 0, 0},
      {"subcell and none", {1, true, false, true}, {1, true, false, false}, false, false, 0, 0},
      {"opposite, first not shunted", {1, false, false, false}, {0, false, true, false}, false, false, 5, 0},
      {"opposite, only first shunted", {1, false, true, false}, {0, false, false, false}, false, false, 5, 7},
      {"opposite, both shunted", {1, false, true, false}, {0, false, true, false}, false, true, 5, 7},
  };
  HandDevice device(4);
  for (const Case& c : cases) {
    SkinFeatureClass a, b;
    ApplyConnection(a, c.a, 5.0);
    ApplyConnection(b, c.b, 7.0);
    // Started at -1 so that the expected zeros prove the outputs are written even when no shunt is
    // involved.
    double ra = -1, ja = -1, rb = -1, jb = -1;
    // Identity is judged by address, so the same-skin cases pass a twice and leave b unused.
    const bool connected = device.model.GetSkinConnection(&a, c.same ? &a : &b, ra, ja, rb, jb);
    EXPECT_EQ(connected, c.connected) << c.label;
    EXPECT_EQ(ra, c.shuntA) << c.label;
    EXPECT_EQ(rb, c.shuntB) << c.label;
    EXPECT_EQ(ja, c.shuntA * 1e-9) << c.label;
  }
}

TEST(BulkFDClass, TransientOperationsAreRefused) {
  HandDevice device(4);
  // Both calls run while the list is built, before the first check, and neither needs Init.
  for (const MessageList& messages : {device.model.StartTransient(), device.model.AdvanceTransient()}) {
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors.front(), "the qn-bulk solver currently does not support transient simulations");
  }
}

}  // namespace
