// Counts every allocation of the program (its own program, since it replaces the global
// operator new): after the first solve has sized everything, further illumination solves
// of a subcell and their hand-overs allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "SyntheticSubcell.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(Quasi1DTextZMemory, RepeatedSolvesAndHandOversAllocateNothing) {
  SyntheticSubcell subcell;
  ASSERT_FALSE(subcell.SetUp().hasError);
  ASSERT_FALSE(subcell.SolveAndHandOver().hasError);
  const double JG = subcell.optics.frontResults.scalars.at("JG");
  const long before = allocations.load();
  bool failed = false;
  for (int i = 0; i < 100; ++i) failed = subcell.SolveAndHandOver().hasError || failed;
  const long after = allocations.load();
  EXPECT_FALSE(failed);
  EXPECT_EQ(after - before, 0);
  EXPECT_GT(before, 0);  // the counter counts
  EXPECT_EQ(subcell.optics.frontResults.scalars.at("JG"), JG);  // and the solves still solve
}
