/*
 * Builds whole bulk meshes and checks what they derive from the domain: node counts, contact
 * state, reference node, boundary flags and x faces. HandDomain pairs a domain with its mesh, and
 * most tests edit the features and sides by hand, then call Build. Sides hold pointers into the
 * feature vectors of the domain, so features have to be sized first and linked second. The last
 * test instead reads its features and mesh settings from evaluated setting lines and collects the
 * edges itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DeviceSettings.h"
#include "EvaluatedCell.h"
#include "device/DomainClass.h"
#include "device/MeshClass.h"

namespace {

// Coarse-like steps for meshes whose settings are not read.
void SetSteps(BulkMeshClass& mesh) {
  // The maximum steps of 1.0 exceed the thickness 0.018 and the width 0.1 of the hand-made domain,
  // so along z and x they do not bound the widths.
  mesh.Resolution = 3;
  mesh.Inflation = 2.4;
  mesh.ZAxis.MinStep = 1e-4;
  mesh.ZAxis.MaxStep = 1.0;
  for (MeshAxisRecord* axis : {&mesh.XAxis, &mesh.YAxis}) {
    axis->MinStep = 0.005;
    axis->MaxStep = 1.0;
    axis->EdgeStep = 0.002;
  }
}

// A full-plane geometry on a side of the domain.
void Full(FeatureGeometryClass& geometry, int32_t side) {
  // Shape 0 covers the whole side, so position and size stay unset; the tests that need a strip
  // use shape 1 and fill them in.
  geometry.Side = side;
  geometry.Shape = 0;
}

// Compared as the complete error text, so a change of wording in the mesh has to be repeated here.
const std::string kSinglePolarity =
    "the mesh has only a terminal (metal or pad) of a single polarity; either define both terminals, or no "
    "terminals for a non-contacted device";

// A domain 0.018 cm thick and 0.1 cm wide, p-type, with features filled in by hand.
struct HandDomain {
  explicit HandDomain(int32_t dimensions) {
    domain.dimensions = dimensions;
    // The extents are in the order z, x, y: thickness first, then width, then depth.
    domain.size = {0.018, 0.1, 1.0};
    domain.NA = 1e15;
    domain.electricalEnabled = true;
    domain.metalPadContactMode = "error";
    // Sized once here, before a test takes the address of an element. Resizing later could move
    // the elements and leave the pointers in the sides dangling.
    domain.skinFeatures.resize(2);
    domain.metalFeatures.resize(2);
    // The mesh refers to this domain, not to a snapshot of it: tests change the domain after
    // construction and expect the next Build to see it.
    mesh.SetDomain(&domain);
    SetSteps(mesh);
  }
  // Meshes the whole domain, starting at the origin and using the size the domain has at the time
  // of the call.
  MessageList Build() { return mesh.Build({0.0, 0.0, 0.0}, domain.size, true); }

  // Declared before the mesh so that it is constructed first and destroyed last, as the mesh
  // points to it.
  DomainClass domain;
  BulkMeshClass mesh;
};

}  // namespace

TEST(BulkMeshBuild, NodeAndElementCountsByDimension) {
  HandDomain one(1);
  ASSERT_FALSE(one.Build().hasError);
  // Unused directions count as one node, so the element count is the product of the node counts in
  // every dimension: z alone here, z times x below.
  EXPECT_EQ(one.mesh.NodeCountX, 1);
  EXPECT_EQ(one.mesh.NodeCountY, 1);
  EXPECT_GT(one.mesh.NodeCountZ, 3);
  EXPECT_EQ(one.mesh.ElementCount, one.mesh.NodeCountZ);
  EXPECT_FALSE(one.mesh.IsContacted());
  // Neither skin nor metal: the first rear node is the reference, with polarity 0.
  EXPECT_TRUE(one.mesh.ReferenceFound);
  EXPECT_EQ(one.mesh.ReferenceZ, 0.0);
  EXPECT_EQ(one.mesh.ReferencePolarity, 0);

  HandDomain two(2);
  ASSERT_FALSE(two.Build().hasError);
  EXPECT_GT(two.mesh.NodeCountX, 3);
  EXPECT_EQ(two.mesh.ElementCount, two.mesh.NodeCountZ * two.mesh.NodeCountX);
  EXPECT_NEAR(two.mesh.SubdomainArea, 0.1, 1e-15);
  // Sides 2 and 3 are the west and east ends of the x axis; a mesh over the full width touches
  // both.
  EXPECT_TRUE(two.mesh.sides[2].OnBoundary);
  EXPECT_TRUE(two.mesh.sides[3].OnBoundary);
  EXPECT_EQ(two.mesh.sides[0].NodeTable[0].size(), static_cast<size_t>(two.mesh.NodeCountX));
}

TEST(BulkMeshBuild, ASinglePolarityIsAnErrorOnlyWithTheElectricalSolution) {
  HandDomain cell(1);
  MetalFeatureClass& metal = cell.domain.metalFeatures[0];
  Full(metal.geometry, 1);
  metal.Polarity = 1;
  metal.Name = "front grid";
  // A side learns of its metal through this list, so setting the geometry alone would not be
  // enough.
  cell.domain.sides[1].metal = {&metal};
  const MessageList messages = cell.Build();
  EXPECT_EQ(messages.errors, std::vector<std::string>{kSinglePolarity});
  EXPECT_FALSE(cell.mesh.IsContacted());

  cell.domain.electricalEnabled = false;
  // Set by hand to imitate a leftover state; the build has to clear it even when it reports
  // nothing.
  cell.mesh.Contacted = true;  // from an earlier build
  const MessageList off = cell.Build();
  EXPECT_FALSE(off.hasError);
  EXPECT_TRUE(off.warnings.empty());
  EXPECT_FALSE(cell.mesh.IsContacted());

  // Both polarities: contacted.
  MetalFeatureClass& rear = cell.domain.metalFeatures[1];
  Full(rear.geometry, 0);
  rear.Polarity = 0;
  cell.domain.sides[0].metal = {&rear};
  // The electrical solution is still switched off from the step above, so the contacted state is
  // found from the two polarities without it.
  ASSERT_FALSE(cell.Build().hasError);
  EXPECT_TRUE(cell.mesh.IsContacted());

  // A later build without terminals does not keep the contacted state.
  cell.domain.sides[0].metal.clear();
  cell.domain.sides[1].metal.clear();
  // No terminal at all is a valid non-contacted device, in contrast to a single polarity, which is
  // an error with the electrical solution on.
  ASSERT_FALSE(cell.Build().hasError);
  EXPECT_FALSE(cell.mesh.IsContacted());
}

TEST(BulkMeshBuild, ANonContactedDeviceTakesItsReferenceUnderTheConductiveRearSkin) {
  HandDomain cell(2);
  SkinFeatureClass& skin = cell.domain.skinFeatures[0];
  skin.geometry.Side = 0;
  skin.geometry.Shape = 1;
  // Position is the centre of the strip: 0.075 with size 0.05 covers x from 0.05 to 0.1, the
  // eastern half, and 0.5 with size 1.0 covers the full depth.
  skin.geometry.PositionA = 0.075;
  skin.geometry.SizeA = 0.05;
  skin.geometry.PositionB = 0.5;
  skin.geometry.SizeB = 1.0;
  skin.lumpedElectrics.conductionType = 0;
  cell.domain.sides[0].HasSkin = true;
  cell.domain.sides[0].skins = {&skin};
  // Edges are not derived from the skin in a hand-made domain. Listing 0.05 makes it a face, so
  // each x node lies clearly on one side of the skin edge.
  cell.domain.sides[0].xEdges = {0.05};
  ASSERT_FALSE(cell.Build().hasError);
  ASSERT_TRUE(cell.mesh.ReferenceFound);
  EXPECT_EQ(cell.mesh.ReferenceZ, 0.0);
  EXPECT_EQ(cell.mesh.ReferencePolarity, 0);
  // The node before the reference lies left of 0.05, so the reference is the first node under the
  // skin and not just some node under it.
  const size_t x = static_cast<size_t>(cell.mesh.ReferenceX);
  EXPECT_GT(cell.mesh.XAxis.Positions[x], 0.05);
  EXPECT_LT(cell.mesh.XAxis.Positions[x - 1], 0.05);
}

TEST(BulkMeshBuild, AnEastSubdomainFoundByAFloatingPointSumKeepsItsBoundary) {
  HandDomain cell(2);
  cell.domain.size = {0.018, 0.3, 1.0};
  cell.domain.sides[3].HasMetalNode = true;
  // The piece starts at 0.1 and is 0.2 wide. In floating point the sum is slightly more than 0.3,
  // yet the east end must count as the domain boundary.
  ASSERT_FALSE(cell.mesh.Build({0.0, 0.1, 0.0}, {0.018, 0.2, 1.0}, true).hasError);
  EXPECT_FALSE(cell.mesh.sides[2].OnBoundary);
  EXPECT_TRUE(cell.mesh.sides[3].OnBoundary);
  EXPECT_EQ(cell.mesh.XAxis.Widths.back(), 0.0);  // the east metal node
  // An inner side may have no node table or one without skins. The empty test comes first because
  // the second half reads the first entry.
  EXPECT_TRUE(cell.mesh.sides[2].NodeTable.empty() || cell.mesh.sides[2].NodeTable[0][0].Skin == nullptr);
  EXPECT_FALSE(cell.mesh.sides[2].ReferenceFoundOnSide);
}

TEST(BulkMeshBuild, J02EdgeInTheEquivalentCircuitNeedsASkinOppositeToTheBulk) {
  // The bulk is p-type through NA, so type 0 matches it and must be refused, while type 1 is
  // opposite and must build.
  for (const int32_t skinType : {0, 1}) {
    SCOPED_TRACE(skinType);
    HandDomain cell(2);
    cell.domain.deviceType = DeviceTypeCode::EquivalentCircuit;
    SkinFeatureClass& skin = cell.domain.skinFeatures[0];
    Full(skin.geometry, 1);
    skin.lumpedElectrics.conductionType = skinType;
    skin.lumpedElectrics.WestEdgeJ02 = 1e-9;
    cell.domain.sides[1].HasSkin = true;
    // The flag on the side is normally separate from the value in the skin, so a hand-made domain
    // has to set both.
    cell.domain.sides[1].J02EdgeWest = true;
    cell.domain.sides[1].skins = {&skin};
    const MessageList messages = cell.Build();
    if (skinType == 0) {  // the p-type bulk's own type
      EXPECT_EQ(messages.errors,
                std::vector<std::string>{"when defining a J02edge of a skin and using the 'equivalent circuit' bulk "
                                         "model type, the skin conduction type must be opposite to the bulk doping "
                                         "type"});
    } else {
      ASSERT_FALSE(messages.hasError) << messages.errors.front();
      EXPECT_TRUE(cell.mesh.HasJ02Edge);
      // The west edge is the lower end of the x axis, which is why that end is the one marked for
      // refinement.
      EXPECT_TRUE(cell.mesh.XAxis.RefineLowerEnd);
    }
  }
}

// An empty subclass gives these tests their own suite name while they reuse the evaluation helpers
// of EvaluatedCell.
class TwoDimensionalCellRead : public EvaluatedCell {};

// A 1000 um wide cell: a front finger contact under a wider finger on a full emitter, a rear
// contact strip on a rear BSF strip under a rear metal strip. The feature edges the domain
// collects become faces of the x grid.
TEST_F(TwoDimensionalCellRead, EveryFeatureEdgeInsideTheDomainIsAFace) {
  // Positions are centres, so edges lie half a size to each side: the front contact at 500 um with
  // 20 um gives 490 and 510 um, which is 0.049 and 0.051 cm. The three rear strips all begin at 0.
  const Lines lines = {"Domain.Dimensions = 2",
                       "Domain.Wx = 1000 um",
                       "SkinFeature(1).Geometry.Shape = 'full'",
                       "SkinFeature(2).Geometry.Shape = 'rectangle'",
                       "SkinFeature(2).Geometry.SizeX = 600 um",
                       "SkinFeature(2).Geometry.PositionX = 300 um",
                       "SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
                       "SkinFeature(2).Lumped.Electrical.Rsheet = 50 Ohm",
                       "SkinFeature(2).Lumped.Electrical.ConductionType = 'p-type'",
                       "ContactFeature(1).Geometry.Shape = 'rectangle'",
                       "ContactFeature(1).Geometry.SizeX = 20 um",
                       "ContactFeature(1).Geometry.PositionX = 500 um",
                       "ContactFeature(2).Geometry.Shape = 'rectangle'",
                       "ContactFeature(2).Geometry.SizeX = 200 um",
                       "ContactFeature(2).Geometry.PositionX = 100 um",
                       "MetalFeature(1).Geometry.Shape = 'rectangle'",
                       "MetalFeature(1).Geometry.SizeX = 40 um",
                       "MetalFeature(1).Geometry.PositionX = 500 um",
                       "MetalFeature(2).Name = 'rear metal'",
                       "MetalFeature(2).Geometry.Plane = 'rear'",
                       "MetalFeature(2).Geometry.Shape = 'rectangle'",
                       "MetalFeature(2).Geometry.SizeX = 300 um",
                       "MetalFeature(2).Geometry.PositionX = 150 um",
                       "MetalFeature(2).Electrical.Polarity = 'p-type'",
                       "MetalFeature(2).Optical.ShadingFraction = 0"};
  // Has to run before the tree is used, as the features and the mesh settings below are read from
  // the evaluated tree.
  const MessageList evaluation = EvaluateCell(lines);
  ASSERT_FALSE(evaluation.hasError) << evaluation.errors.front();
  ParameterClass& tree = settings.genericTree;
  SemiconductorStateClass bulk;
  MakeBulkState(bulk, 1e15, 0.0, tree);

  HandDomain cell(2);
  DomainClass& domain = cell.domain;
  domain.contactFeatures.resize(2);
  std::vector<FeatureClass*> features;
  for (size_t k = 0; k < 2; ++k) {
    // The skins keep a pointer to bulk, which is declared before cell and therefore outlives the
    // domain holding them.
    domain.skinFeatures[k].bulkState = &bulk;
    features.push_back(&domain.skinFeatures[k]);
    features.push_back(&domain.contactFeatures[k]);
    features.push_back(&domain.metalFeatures[k]);
  }
  const char* const groups[] = {"SkinFeature", "ContactFeature", "MetalFeature"};
  // The list repeats skin, contact, metal for each k, so k % 3 selects the group and k / 3 the
  // element. Entry 4 is contactFeatures[1]: group 1, element 1.
  for (size_t k = 0; k < features.size(); ++k) {
    FeatureClass& feature = *features[k];
    feature.geometry.DomainSize = &domain.size;
    bool changed = false;
    const MessageList messages =
        feature.Initialize(*tree.Lookup(groups[k % 3])->GetElement(static_cast<int32_t>(k / 3)), &changed);
    ASSERT_FALSE(messages.hasError) << groups[k % 3] << ": " << messages.errors.front();
    // The side is read after Initialize, because the settings decide on which plane the feature
    // lies.
    DomainSideRecord& side = domain.sides[static_cast<size_t>(feature.geometry.Side)];
    std::vector<double> a, b;
    feature.geometry.GetIntervals(a, b);
    // a holds the edges along x. Those in b belong to the other direction, which a two-dimensional
    // mesh does not divide.
    side.xEdges.insert(side.xEdges.end(), a.begin(), a.end());
  }
  for (size_t k = 0; k < 2; ++k) {
    DomainSideRecord& side = domain.sides[static_cast<size_t>(domain.skinFeatures[k].geometry.Side)];
    side.HasSkin = true;
    side.skins.push_back(&domain.skinFeatures[k]);
    DomainSideRecord& contactSide = domain.sides[static_cast<size_t>(domain.contactFeatures[k].geometry.Side)];
    contactSide.contacts.push_back(&domain.contactFeatures[k]);
    DomainSideRecord& metalSide = domain.sides[static_cast<size_t>(domain.metalFeatures[k].geometry.Side)];
    metalSide.metal.push_back(&domain.metalFeatures[k]);
  }
  // The second contact names no plane in the lines above, so this confirms that exactly one
  // contact ended up at the rear before the mesh relies on it.
  ASSERT_EQ(domain.sides[0].contacts.size(), 1u);
  ASSERT_EQ(domain.sides[1].metal.size(), 1u);
  for (DomainSideRecord& side : domain.sides) {
    // unique drops just adjacent equal values, so the sort must come first. The rear edge at 0,
    // present three times, is reduced to one.
    std::sort(side.xEdges.begin(), side.xEdges.end());
    side.xEdges.erase(std::unique(side.xEdges.begin(), side.xEdges.end()), side.xEdges.end());
  }

  bool changed = false;
  // Reads the mesh settings in place of the coarse steps set by HandDomain, so it has to come
  // before Build.
  ASSERT_FALSE(cell.mesh.Initialize(*tree.Lookup("Bulk.Mesh"), &changed).hasError);
  const MessageList messages = cell.Build();
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_TRUE(cell.mesh.IsContacted());
  const std::vector<double>& faces = cell.mesh.XAxis.Boundaries;
  int inside = 0;
  for (const DomainSideRecord& side : domain.sides) {
    for (double edge : side.xEdges) {
      // Edges at 0 and 0.1 are the ends of the domain, not inner faces, and are left out of the
      // count.
      if (edge <= 1e-8 || edge >= 0.1 - 1e-8) continue;
      ++inside;
      const bool hit = std::any_of(faces.begin(), faces.end(), [edge](double f) { return std::fabs(f - edge) <= 1e-8; });
      EXPECT_TRUE(hit) << edge;
    }
  }
  // The exact count keeps the loop from passing just because no edges were collected.
  EXPECT_EQ(inside, 7);  // 0.02, 0.03 and 0.06 at the rear; 0.048, 0.049, 0.051 and 0.052 at the front
  EXPECT_EQ(cell.mesh.ElementCount, cell.mesh.NodeCountZ * cell.mesh.NodeCountX);
}
