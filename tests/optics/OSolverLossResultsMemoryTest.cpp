// A curve of a hundred operating points writes its optical results into one result set: after
// the first point has created the entries, further points find them again, so the set and
// the process hold no more blocks than after that first point.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "LossResultsCell.h"

namespace {

class LossResultsMemory : public LossResultsCell {};

}  // namespace

TEST_F(LossResultsMemory, AHundredPointsIntoOneResultSetHoldFlatMemory) {
  metalShading = 1.0;
  Solve(TwoDimensionalCell("30 um", "15 um") + RearLight("0.2"));
  WriteWithoutError();
  const size_t entries = results.CLA.size() + results.Curves.size() + results.Scalars.size();
  const double usable = CLA("front: usable illumination");
  const double generation = solver.jgMainCell;
  const long before = LiveAllocations();
  bool failed = false;
  for (int point = 0; point < 100; ++point) {
    failed = solver.SolveIllumination().hasError || failed;
    failed = solver.ComputeGenerationCurrent(1.0 + 0.01 * point, false).hasError || failed;
    failed = Write().hasError || failed;
  }
  EXPECT_FALSE(failed);
  EXPECT_EQ(LiveAllocations() - before, 0);
  EXPECT_GT(AllocationCount(), 0);
  EXPECT_EQ(results.CLA.size() + results.Curves.size() + results.Scalars.size(), entries);
  // The last point's results are in the set: its light and its generation grew with the suns
  // factor.
  EXPECT_NEAR(CLA("front: usable illumination"), 1.99 * usable, 1e-12 * usable);
  EXPECT_NEAR(solver.jgMainCell, 1.99 * generation, 1e-9 * generation);
  EXPECT_NEAR(results.Scalars.Find("Jgen")->value, 1000.0 * AreaRatio() * solver.jgMainCell, 1e-12);
}
