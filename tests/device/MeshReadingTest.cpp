/*
 * Checks how mesh settings become step limits and how BuildGrids turns those limits and the domain
 * into node positions. A domain has to be attached before a bulk mesh is initialized, because the
 * bulk presets scale with its size. Tests with evaluated settings go through the MeshRead fixture;
 * the others fill a parameter group or the mesh fields by hand. Depths in a dzProfile count from
 * the front, whereas mesh positions z count from the rear, so depth d lies at z = W - d.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "EvaluatedCell.h"
#include "device/DomainClass.h"
#include "device/MeshClass.h"

namespace {

// A domain of the given sizes (thickness, x, y; cm) and dimension count.
void SizeDomain(DomainClass& domain, std::array<double, 3> size, int32_t dimensions) {
  domain.size = size;
  domain.dimensions = dimensions;
}

// Sets the quality of the mesh settings group and its dzProfile curve (depths and steps in
// cm); the profile node, for a case that changes the curve later.
ParameterClass& SetMeshGroup(ParameterClass& group, const std::string& quality, std::vector<double> depths,
                             std::vector<double> steps) {
  group.Lookup("Quality")->textValue = quality;
  ParameterClass& profile = *group.Lookup("dzProfile");
  // Marks the parameter as a curve, since its points are given here directly and not evaluated
  // from text.
  profile.typeCode = ParameterTypeCode::Curve;
  profile.curveX = std::move(depths);
  profile.curveY = std::move(steps);
  return profile;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], 1e-15) << k;
}

}  // namespace

class MeshRead : public EvaluatedCell {
 protected:
  MessageList ReadBulk(BulkMeshClass& mesh, const Lines& lines) {
    // Comes before Initialize, which takes the domain's thickness and lateral sizes for the
    // presets.
    mesh.SetDomain(&domain);
    bool changed = false;
    return mesh.Initialize(Evaluated(lines, "Bulk.Mesh"), &changed);
  }
  DomainClass domain;
};

TEST_F(MeshRead, CoarseBulkPreset) {
  SizeDomain(domain, {0.018, 0.1, 0.05}, 2);
  BulkMeshClass mesh;
  ASSERT_FALSE(ReadBulk(mesh, {"Bulk.Mesh.Quality = 'coarse'"}).hasError);
  EXPECT_EQ(mesh.Quality, "coarse");
  EXPECT_DOUBLE_EQ(mesh.ZAxis.MinStep, 1e-4);
  EXPECT_DOUBLE_EQ(mesh.ZAxis.MaxStep, 1.0);
  // A twentieth of the x size, 0.1 / 20. The y axis below follows its own size in the same way.
  EXPECT_DOUBLE_EQ(mesh.XAxis.MinStep, 0.005);
  EXPECT_DOUBLE_EQ(mesh.XAxis.MaxStep, 1.0);
  EXPECT_DOUBLE_EQ(mesh.XAxis.EdgeStep, 0.002);
  EXPECT_DOUBLE_EQ(mesh.YAxis.EdgeStep, 0.002);
  EXPECT_DOUBLE_EQ(mesh.YAxis.MinStep, 0.05 / 20);
  EXPECT_EQ(mesh.Resolution, 3);
  EXPECT_DOUBLE_EQ(mesh.Inflation, 2.4);
  // The default dzProfile bounds nothing.
  for (double z : {0.0, 0.009, 0.018}) {
    // The bound is far larger than the 0.018 cm thickness, so it can never limit a step.
    EXPECT_GE(mesh.ZAxis.StartStepProfile.EvaluateLinear(z), 1e9);
    EXPECT_GE(mesh.ZAxis.StepProfile.EvaluateLinear(z), 1e9);
  }
}

TEST_F(MeshRead, FineBulkPresetLimitsTheLateralMinimumStep) {
  for (const double Lx : {0.01, 0.1}) {
    SCOPED_TRACE(Lx);
    SizeDomain(domain, {0.018, Lx, 1.0}, 2);
    BulkMeshClass mesh;
    ASSERT_FALSE(ReadBulk(mesh, {"Bulk.Mesh.Quality = 'fine'"}).hasError);
    // An eightieth of the x size, but at most 5e-4: 0.01 / 80 = 1.25e-4 stays, while 0.1 / 80 =
    // 1.25e-3 is cut to the limit.
    EXPECT_DOUBLE_EQ(mesh.XAxis.MinStep, Lx == 0.01 ? 1.25e-4 : 5e-4);
    EXPECT_DOUBLE_EQ(mesh.ZAxis.MaxStep, 0.018 / 25);
  }
}

TEST_F(MeshRead, DefaultDzProfileLeavesTheGridUnchanged) {
  SizeDomain(domain, {0.018, 1.0, 1.0}, 1);
  domain.sides[0].HasSkin = domain.sides[1].HasSkin = true;
  domain.sides[0].NearSurfaceDepth = domain.sides[1].NearSurfaceDepth = 1e-5;
  BulkMeshClass read;
  ASSERT_FALSE(ReadBulk(read, {"Bulk.Mesh.Quality = 'standard'"}).hasError);
  // Copied before any grid is built, so the two meshes differ in nothing but the profiles replaced
  // below.
  BulkMeshClass unbounded = read;
  unbounded.ZAxis.StartStepProfile = unbounded.ZAxis.StepProfile = MeshAxisRecord::UnboundedProfile();
  ASSERT_FALSE(read.BuildGrids().hasError);
  ASSERT_FALSE(unbounded.BuildGrids().hasError);
  // Compared exactly, without a tolerance: the default profile must not alter a single step, not
  // even by rounding.
  EXPECT_EQ(read.ZAxis.Positions, unbounded.ZAxis.Positions);
  EXPECT_EQ(read.ZAxis.Widths, unbounded.ZAxis.Widths);
  // Makes sure that a real grid was built, as two empty ones would also be equal.
  EXPECT_GT(read.NodeCountZ, 10);
}

TEST(MeshReaders, ABrokenDzProfileGivesOneMessage) {
  DomainClass domain;
  SizeDomain(domain, {0.018, 1.0, 1.0}, 1);
  ParameterClass group;
  // Depths 0 and 50 um with steps 100 um and 0: shifted by half a step both bound z = W - 50 um.
  ParameterClass& profile = SetMeshGroup(group, "coarse", {0.0, 0.005}, {0.01, 0.0});
  BulkMeshClass mesh;
  mesh.SetDomain(&domain);
  bool changed = false;
  const MessageList messages = mesh.Initialize(group, &changed);
  EXPECT_EQ(messages.errors, std::vector<std::string>{
                                 "problem with applying user-defined dzProfile, please check your profile for consistency"});
  // The error stands alone, with no extra warning from building the two profiles.
  EXPECT_TRUE(messages.warnings.empty());

  // A consistent profile bounds the steps near the front by position z = W - depth.
  profile.curveX = {0.0, 0.005};
  profile.curveY = {1e-4, 1e-3};
  // The same mesh is initialized again, so the failed read must not block a later good one.
  ASSERT_FALSE(mesh.Initialize(group, &changed).hasError);
  // The start profile gives the step at the position where it begins: depth 0 is z = 0.018 and
  // depth 0.005 is z = 0.013.
  EXPECT_NEAR(mesh.ZAxis.StartStepProfile.EvaluateLinear(0.018), 1e-4, 1e-15);
  EXPECT_NEAR(mesh.ZAxis.StartStepProfile.EvaluateLinear(0.013), 1e-3, 1e-15);
  // The second profile refers to the middle of a step, so the first point moves half of its 1e-4
  // step into the bulk.
  EXPECT_NEAR(mesh.ZAxis.StepProfile.EvaluateLinear(0.018 - 0.5e-4), 1e-4, 1e-15);
}

TEST(MeshReaders, DetailedStandardPreset) {
  ParameterClass group;
  SetMeshGroup(group, "standard", {0.0}, {1e10});
  DetailedMeshClass mesh;
  bool changed = false;
  // No domain is attached: the detailed preset consists of fixed numbers and needs no sizes.
  ASSERT_FALSE(mesh.Initialize(group, &changed).hasError);
  EXPECT_DOUBLE_EQ(mesh.ZAxis.MinStep, 5e-8);
  EXPECT_DOUBLE_EQ(mesh.ZAxis.MaxStep, 1e-5);
  EXPECT_DOUBLE_EQ(mesh.ZAxis.BaseMaxStep, 1e-5);
  EXPECT_DOUBLE_EQ(mesh.Inflation, 1.185);
  EXPECT_EQ(mesh.Resolution, 30);
}

TEST(BuildGrids, EquivalentCircuitAndBulklessDevicesGetFixedZNodes) {
  DomainClass domain;
  SizeDomain(domain, {0.018, 0.1, 1.0}, 2);
  domain.deviceType = DeviceTypeCode::EquivalentCircuit;
  DomainSideRecord& rear = domain.sides[0];
  DomainSideRecord& front = domain.sides[1];
  rear.HasMetalNode = rear.HasSubcell = true;
  front.HasMetalNode = true;
  rear.NearSurfaceDepth = 1e-4;
  front.NearSurfaceDepth = 2e-4;
  BulkMeshClass mesh;
  mesh.SetDomain(&domain);
  ASSERT_FALSE(mesh.BuildGrids().hasError);
  // What remains between the two near-surface regions: 0.018 - 0.0003 = 0.0177.
  const double b = 0.018 - 3e-4;
  // The region b is split into two elements of width b / 2, with nodes at their centres b / 4 and
  // 3b / 4. The three nodes at 0 and the last one at 0.018 have no width.
  ExpectNear(mesh.ZAxis.Positions, {0, 0, 0, b / 4, 3 * b / 4, 0.018});
  ExpectNear(mesh.ZAxis.Widths, {0, 0, 0, b / 2, b / 2, 0});
  EXPECT_EQ(mesh.ZAxis.LeadingNodeCount, 4);
  EXPECT_EQ(mesh.ZAxis.LowerSurfaceIndex, 1);
  EXPECT_EQ(mesh.ZAxis.UpperSurfaceIndex, 5);
  EXPECT_EQ(mesh.ZAxis.InteriorNodeCount, 0);
  EXPECT_EQ(mesh.NodeCountZ, 6);
  EXPECT_EQ(mesh.ElementCount, 6);
  // The columns of this device type hold one entry more than the z nodes.
  EXPECT_EQ(mesh.ColumnLength(), 7);
  // L is the leading node count of 4. The three entries get different values to show which one
  // each output takes.
  mesh.GetNodeValueColumn(0, 0)[4] = 2.0;  // L
  mesh.GetNodeValueColumn(0, 0)[3] = 1.0;  // L - 1
  mesh.GetNodeValueColumn(0, 0)[5] = 3.0;  // L + 1
  double first = 0, second = 0, third = 0;
  // For this device type the outputs are single entries, in the order L - 1, L + 1, L, and not a
  // sum over interior nodes.
  mesh.GetColumnValues(0, 0, first, second, third);
  EXPECT_EQ(first, 1.0);
  EXPECT_EQ(second, 3.0);
  EXPECT_EQ(third, 2.0);

  domain.deviceType = DeviceTypeCode::ResistiveWithoutBulk;
  // The same mesh is built again, so the six nodes of the previous device must be dropped.
  ASSERT_FALSE(mesh.BuildGrids().hasError);
  // One node in the middle carries the whole thickness as its width, and a second one of zero
  // width marks the front.
  EXPECT_EQ(mesh.ZAxis.Positions, (std::vector<double>{0.009, 0.018}));
  EXPECT_EQ(mesh.ZAxis.Widths, (std::vector<double>{0.018, 0.0}));
  EXPECT_EQ(mesh.NodeCountZ, 2);
  // x and y are unit cells.
  for (const MeshAxisRecord* axis : {&mesh.XAxis, &mesh.YAxis}) {
    EXPECT_EQ(axis->Positions, std::vector<double>{0.0});
    EXPECT_EQ(axis->Widths, std::vector<double>{1.0});
    EXPECT_EQ(axis->Boundaries, (std::vector<double>{-0.5, 0.5}));
    EXPECT_EQ(axis->NodeCount, 1);
  }
  // The domain still counts two dimensions even though x and y have collapsed to one node each.
  EXPECT_EQ(mesh.GetDimensions(), 2);
}

TEST(BuildGrids, SideEdgesGoToTheAxesOfTheirPlanes) {
  DomainClass domain;
  SizeDomain(domain, {0.018, 0.1, 0.05}, 3);
  domain.sides[1].xEdges = {0.04, 0.02};
  domain.sides[1].yEdges = {0.01};
  domain.sides[1].J02EdgeEast = true;
  domain.sides[0].J02EdgeSouth = true;
  domain.sides[2].xEdges = {0.005};  // west: along z
  domain.sides[4].yEdges = {0.03};   // south: second axis x
  domain.sides[0].circleXEdges = {0.01, 0.02};
  BulkMeshClass mesh;
  mesh.SetDomain(&domain);
  // No settings are read in this test, so the limits that Initialize would provide are set by
  // hand.
  mesh.Resolution = 3;
  mesh.Inflation = 2;
  mesh.ZAxis.MinStep = 1e-4;
  mesh.ZAxis.MaxStep = 1e-3;
  ASSERT_FALSE(mesh.BuildGrids().hasError);
  // Edges of different sides are merged in ascending order, although the front gave 0.04 before
  // 0.02. The side numbers below are sorted along with them, so each position keeps its side.
  EXPECT_EQ(mesh.XAxis.RefinementPositions, (std::vector<double>{0.02, 0.03, 0.04}));
  EXPECT_EQ(mesh.XAxis.RefinementSides, (std::vector<int32_t>{1, 4, 1}));
  EXPECT_EQ(mesh.YAxis.RefinementPositions, std::vector<double>{0.01});
  // The first axis of the west side is z, so its x edge ends up here and not on the x axis.
  EXPECT_EQ(mesh.ZAxis.RefinementPositions, std::vector<double>{0.005});
  // Circle extents are kept apart from the refinement positions, which is why 0.01 is missing from
  // the x list above.
  EXPECT_EQ(mesh.XAxis.CircleExtents, (std::vector<double>{0.01, 0.02}));
  // An east edge refines the upper end of x, and a south edge the lower end of y.
  EXPECT_TRUE(mesh.XAxis.RefineUpperEnd);
  EXPECT_FALSE(mesh.XAxis.RefineLowerEnd);
  EXPECT_TRUE(mesh.YAxis.RefineLowerEnd);
  // The z grid is built with a face at the west side's edge.
  int faces = 0;
  for (double face : mesh.ZAxis.Boundaries) faces += std::fabs(face - 0.005) < 1e-12 ? 1 : 0;
  // Exactly one face means that the edge was neither missed nor inserted twice. The small
  // tolerance allows for rounding in the face positions.
  EXPECT_EQ(faces, 1);
  EXPECT_EQ(mesh.ElementCount, mesh.ZAxis.NodeCount);
}

TEST(MeshClass, ColumnValuesOfAnOrdinaryDevice) {
  DomainClass domain;
  SizeDomain(domain, {0.018, 1.0, 1.0}, 1);
  domain.sides[0].HasMetalNode = true;
  BulkMeshClass mesh;
  mesh.SetDomain(&domain);
  // Starting from -1 shows that the outputs are set to 0 even when there is no array to read.
  double first = -1, second = -1, third = -1;
  mesh.GetColumnValues(0, 0, first, second, third);
  EXPECT_EQ(first + second + third, 0.0);  // nothing allocated
  mesh.NodeCountZ = 6;
  // With L = 2 leading nodes and 3 interior ones, the interior occupies entries 2 to 4 of the
  // column.
  mesh.ZAxis.LeadingNodeCount = 2;
  mesh.ZAxis.InteriorNodeCount = 3;
  double* column = mesh.GetNodeValueRow();
  for (int k = 0; k < 6; ++k) column[k] = k + 1.0;
  mesh.GetColumnValues(0, 0, first, second, third);
  // The column holds 1 to 6. The first output is entry L - 1 = 1, the second is entry L + 3 = 5
  // just after the interior, and the third is the interior sum, 12.
  EXPECT_EQ(first, 2.0);
  EXPECT_EQ(second, 6.0);
  EXPECT_EQ(third, 3.0 + 4.0 + 5.0);
}

TEST(MeshReaders, UserStepsAreReadForTheAxesOfTheDimensionCount) {
  DomainClass domain;
  SizeDomain(domain, {0.018, 0.1, 0.05}, 2);
  ParameterClass group;
  SetMeshGroup(group, "user", {0.0}, {1e10});
  group.Lookup("dzmin")->doubleValue = 5e-5;
  group.Lookup("dzmax")->doubleValue = 5e-3;
  // Above what a user mesh accepts: the value is cut to 1.5, as checked below. The coarse preset,
  // with 2.4, is not held to this limit.
  group.Lookup("inflation")->doubleValue = 2.0;
  group.Lookup("resolution")->intValue = 4;
  group.Lookup("dxmin")->doubleValue = 1e-3;
  group.Lookup("dxmax")->doubleValue = 1e-2;
  // A value that would stand out if the y axis were read in two dimensions.
  group.Lookup("dymin")->doubleValue = 7.0;
  group.Lookup("dedgemin")->doubleValue = 2e-4;
  BulkMeshClass mesh;
  mesh.SetDomain(&domain);
  bool changed = false;
  ASSERT_FALSE(mesh.Initialize(group, &changed).hasError);
  EXPECT_EQ(mesh.ZAxis.MinStep, 5e-5);
  EXPECT_EQ(mesh.ZAxis.MaxStep, 5e-3);
  EXPECT_EQ(mesh.Inflation, 1.5);
  EXPECT_EQ(mesh.Resolution, 4);
  EXPECT_EQ(mesh.XAxis.MinStep, 1e-3);
  EXPECT_EQ(mesh.XAxis.MaxStep, 1e-2);
  // The edge step comes from dedgemin, apart from the minimum and maximum steps of the axis.
  EXPECT_EQ(mesh.XAxis.EdgeStep, 2e-4);
  EXPECT_NE(mesh.YAxis.MinStep, 7.0);  // y is read only in three dimensions

  // An unknown name is an error that quotes the name and lists the valid ones; it does not fall
  // back to a preset.
  group.Lookup("Quality")->textValue = "medium";
  EXPECT_EQ(mesh.Initialize(group, &changed).errors,
            std::vector<std::string>{
                "unknown mesh quality 'medium'; use 'coarse', 'standard', 'fine', 'very-fine' or 'user'"});
}
