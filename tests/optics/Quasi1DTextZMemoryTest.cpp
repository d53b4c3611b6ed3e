// Counts every allocation of the program (its own program, since it replaces the global
// operator new): after the first solve has sized everything, further illumination solves
// of a subcell and their hand-overs allocate nothing, and a quantum-efficiency sweep keeps
// no more memory than it started with.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "SyntheticSubcell.h"

TEST(Quasi1DTextZMemory, RepeatedSolvesAndHandOversAllocateNothing) {
  SyntheticSubcell subcell;
  ASSERT_FALSE(subcell.SetUp().hasError);
  ASSERT_FALSE(subcell.SolveAndHandOver().hasError);
  const double JG = subcell.optics.frontResults.scalars.at("JG");
  const long before = AllocationCount();
  bool failed = false;
  for (int i = 0; i < 100; ++i) failed = subcell.SolveAndHandOver().hasError || failed;
  const long after = AllocationCount();
  EXPECT_FALSE(failed);
  EXPECT_EQ(after - before, 0);
  EXPECT_GT(before, 0);  // the counter counts
  EXPECT_EQ(subcell.optics.frontResults.scalars.at("JG"), JG);  // and the solves still solve
}

TEST(Quasi1DTextZMemory, AQuantumEfficiencySweepKeepsNoMemory) {
  SyntheticSubcell subcell;
  ASSERT_FALSE(subcell.SetUp().hasError);
  Quasi1DTextZClass& optics = subcell.optics;
  double pF = 0.0, pR = 0.0;
  // One point sizes the records and creates the result scalars.
  bool failed = optics.SolveMonochromatic(300, 1e-3, "front", false).hasError;
  const long before = LiveAllocations();
  double sum = 0.0;
  for (int i = 0; i < 100; ++i) {
    // Wavelengths on and off the illumination grid.
    failed = optics.SolveMonochromatic(300 + 8.5 * i, 1e-3, "front", false).hasError || failed;
    failed = optics.ApplyToSkins(0.0, 0.0, 1.0, false).hasError || failed;
    failed = optics.FillCellValues(subcell.cells.data(), 0.0, 0.0, 1.0, pF, pR).hasError || failed;
    sum += pF;
  }
  EXPECT_FALSE(failed);
  EXPECT_EQ(LiveAllocations() - before, 0);
  EXPECT_GT(sum, 0.0);
}
