/*
 * Checks the storage of a mesh: its totals, its node values, and what reset, release and copying
 * do to them. Node arrays are sized by the node counts, so the tests set the counts before they
 * first ask for values. Reads outside the array, or without one, give 0 instead of failing. The
 * domain is attached by pointer, and its device type decides the length of a column.
 */
#include "device/MeshClass.h"

#include "device/DomainClass.h"

#include <gtest/gtest.h>

#include <memory>

TEST(MeshClass, FreshMeshIsNotContactedAndHoldsNoValues) {
  BulkMeshClass mesh;
  EXPECT_FALSE(mesh.IsContacted());
  // The values start at -1 to show that GetTotals writes zeros itself.
  double a = -1, b = -1, c = -1;
  mesh.GetTotals(a, b, c);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(mesh.GetNodeValue1D(0), 0.0);
  EXPECT_EQ(mesh.GetNodeValue3D({0, 0, 0}), 0.0);
  EXPECT_EQ(mesh.SumNodeValues(), 0.0);
  // Both step profiles bound nothing.
  EXPECT_EQ(mesh.ZAxis.StepProfile.EvaluateLinear(0.01), 1e10);
  EXPECT_EQ(mesh.XAxis.StartStepProfile.EvaluateLinear(5.0), 1e10);
}

TEST(MeshClass, TotalsAndNodeValuesAreResetTogether) {
  DetailedMeshClass mesh;
  mesh.NodeCountZ = 4;
  mesh.ElementCount = 4;
  mesh.SetTotals(1, 2, 3);
  double a = 0, b = 0, c = 0;
  mesh.GetTotals(a, b, c);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(c, 3.0);
  // One call clears both the totals and the node values, so code that needs the totals must read
  // them before it.
  mesh.ResetNodeValues();
  mesh.GetTotals(a, b, c);
  EXPECT_EQ(a + b + c, 0.0);
  // The pointer leads straight into the mesh's storage, so the writes below are seen by the
  // getters without a further call.
  double* row = mesh.GetNodeValueRow();
  ASSERT_NE(row, nullptr);
  for (int k = 0; k < 4; ++k) row[k] = k + 1.0;
  EXPECT_EQ(mesh.GetNodeValue1D(3), 4.0);
  EXPECT_EQ(mesh.SumNodeValues(), 10.0);
  EXPECT_EQ(mesh.GetNodeValue1D(4), 0.0);  // beyond the column
  // The view shares that storage and copies nothing, so it must not be used after Release.
  EXPECT_EQ(mesh.FirstColumnValues().data(), row);
  EXPECT_EQ(mesh.FirstColumnValues().size(), 4u);
  mesh.ResetNodeValues();
  EXPECT_EQ(mesh.GetNodeValue1D(3), 0.0);

  EXPECT_FALSE(mesh.Release().hasError);
  EXPECT_FALSE(mesh.NodeValuesAllocated);
  EXPECT_EQ(mesh.GetNodeValue1D(3), 0.0);
  EXPECT_TRUE(mesh.FirstColumnValues().empty());
  // A reset after Release allocates the values again, so a released mesh can be reused.
  mesh.ResetNodeValues();
  EXPECT_TRUE(mesh.NodeValuesAllocated);
}

TEST(MeshClass, NodeValuesAreIndexedYXZ) {
  BulkMeshClass mesh;
  mesh.NodeCountZ = 3;
  mesh.NodeCountX = 2;
  mesh.NodeCountY = 4;
  mesh.ResetNodeValues();
  // The column is chosen by x then y, while the 3D read takes z, x, y. Entry 2 of column (1, 3) is
  // therefore {2, 1, 3}.
  double* column = mesh.GetNodeValueColumn(1, 3);
  ASSERT_NE(column, nullptr);
  column[2] = 7.0;
  EXPECT_EQ(mesh.GetNodeValue3D({2, 1, 3}), 7.0);
  EXPECT_EQ(mesh.GetNodeValue3D({2, 3, 1}), 0.0);  // x and y swapped: outside
  // Asking for the index array creates it, so the flag below is true only after this call.
  EXPECT_NE(mesh.GetNodeIndexArray(), nullptr);
  EXPECT_TRUE(mesh.NodeIndexAllocated);
}

TEST(MeshClass, SideRecordsAreDistinctAndInSideOrder) {
  BulkMeshClass mesh;
  for (int32_t side = 0; side < 6; ++side) mesh.GetSideRecord(side).ReferencePolarity = side;
  EXPECT_EQ(&mesh.GetSideRecord(5), &mesh.sides[5]);
  EXPECT_EQ(mesh.GetSideRecord(5).ReferencePolarity, 5);
  EXPECT_NE(&mesh.GetSideRecord(4), &mesh.GetSideRecord(5));
}

TEST(MeshClass, ProblemsAreErrorsUnlessWarningsAreAsked) {
  MeshClass mesh;
  EXPECT_TRUE(mesh.ReportProblem("mesh problem").hasError);
  mesh.SetProblemsAsWarnings(true);
  const MessageList messages = mesh.ReportProblem("mesh problem");
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(messages.warnings, std::vector<std::string>{"mesh problem"});
}

TEST(MeshClass, CopyOwnsItsNodeValues) {
  auto original = std::make_unique<DetailedMeshClass>();
  original->NodeCountZ = 5;
  original->ElementCount = 5;
  original->GetNodeValueRow()[2] = 3.5;
  original->GetNodeIndexArray()[0][0][1] = 2.0;
  original->OwnedNodeStates.resize(2);
  // NodeStates holds pointers into the mesh's own OwnedNodeStates. A copy has to redirect them to
  // its own vector, or they would dangle once the original is gone.
  original->NodeStates = {&original->OwnedNodeStates[1]};
  original->LayerNames = {"bulk"};
  DetailedMeshClass copy(*original);
  DetailedMeshClass assigned;
  assigned = *original;
  EXPECT_NE(copy.NodeValues, original->NodeValues);
  EXPECT_EQ(copy.NodeStates.front(), &copy.OwnedNodeStates[1]);
  // The original is destroyed first, so a copy that shared its arrays would now read freed memory.
  original.reset();
  for (const DetailedMeshClass* mesh : {&copy, &assigned}) {
    EXPECT_EQ(mesh->GetNodeValue1D(2), 3.5);
    EXPECT_EQ(mesh->NodeIndexArray[0][0][1], 2.0);
    EXPECT_EQ(mesh->LayerNames, std::vector<std::string>{"bulk"});
    EXPECT_EQ(mesh->NodeStates.front(), &mesh->OwnedNodeStates[1]);
  }
}

TEST(MeshClass, EquivalentCircuitColumnsHoldOneExtraEntry) {
  DomainClass domain;
  EXPECT_EQ(domain.sides[5].SubcellConductionType, 2);
  EXPECT_EQ(domain.size, (std::array<double, 3>{0.0, 1.0, 1.0}));
  BulkMeshClass mesh;
  mesh.SetDomain(&domain);
  EXPECT_EQ(mesh.GetDomain(), &domain);
  mesh.NodeCountZ = 4;
  for (const int32_t type : {DeviceTypeCode::QuasiNeutral, DeviceTypeCode::EquivalentCircuit}) {
    domain.deviceType = type;
    // The length of a column depends on the device type, so the old arrays must go before the
    // reset allocates new ones.
    mesh.FreeResources();
    mesh.ResetNodeValues();
    const int32_t entries = type == DeviceTypeCode::EquivalentCircuit ? 5 : 4;
    EXPECT_EQ(mesh.ColumnLength(), entries);
    mesh.GetNodeValueColumn(0, 0)[entries - 1] = 1.5;
    EXPECT_EQ(mesh.GetNodeValue1D(entries - 1), 1.5);
    // One entry past the longer or shorter column reads as 0.
    EXPECT_EQ(mesh.GetNodeValue1D(entries), 0.0);
  }
}
