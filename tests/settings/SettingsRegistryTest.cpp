/*
 * Checks that the registry's static members are separate for each thread: two workers change the
 * counter and the material list while the main thread's own values stay as it left them.
 */
#include "settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <thread>

TEST(SettingsRegistry, EachThreadHasItsOwnState) {
  int32_t seen[2] = {-1, -1};
  int32_t thresholds[2] = {0, 0};
  auto work = [&](int slot) {
    thresholds[slot] = SettingsRegistry::declaredThreshold;
    for (int i = 0; i < 3 + slot; ++i) ++SettingsRegistry::nodeCounter;
    seen[slot] = SettingsRegistry::nodeCounter;
    SettingsRegistry::usedMaterials.push_back("Si");
  };
  SettingsRegistry::nodeCounter = 100;
  std::thread a(work, 0);
  std::thread b(work, 1);
  a.join();
  b.join();
  // Slot 0 increments 3 times and slot 1 increments 4 times, so both counters started from 0 and
  // not from the main thread's 100.
  EXPECT_EQ(seen[0], 3);
  EXPECT_EQ(seen[1], 4);
  EXPECT_EQ(thresholds[0], 2147483647);
  EXPECT_EQ(thresholds[1], 2147483647);
  EXPECT_EQ(SettingsRegistry::nodeCounter, 100);
  EXPECT_TRUE(SettingsRegistry::usedMaterials.empty());
  EXPECT_FALSE(SettingsRegistry::inputFileMode);
  EXPECT_EQ(SettingsRegistry::inputFile, nullptr);
}
