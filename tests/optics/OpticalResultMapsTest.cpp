// Accumulation of the optics objects' result maps into the optical solver's.
#include <gtest/gtest.h>

#include "optics/OpticalResultMaps.h"

namespace {

OpticalResultMaps Maps(std::vector<double> text, double jg) {
  OpticalResultMaps maps;
  maps.curves["Text"] = {std::move(text), "external transmission"};
  maps.scalars["JG"] = jg;
  return maps;
}

}  // namespace

TEST(OpticalResultMaps, AddScaledWeightsEachSourceIntoTheTarget) {
  OpticalResultMaps sum;
  // An empty target takes on the curve at the first source's length, so it needs no sizing
  // beforehand.
  ASSERT_FALSE(OpticalResultMaps::AddScaled(sum, Maps({1, 2, 3}, 0.04), 0.25).hasError);
  ASSERT_FALSE(OpticalResultMaps::AddScaled(sum, Maps({3, 2, 1}, 0.02), 0.75).hasError);
  // The first value is 0.25 * 1 + 0.75 * 3 = 2.5. Quarters of small integers are exact in binary,
  // so the vectors compare exactly; the decimal JG values need a tolerance.
  EXPECT_EQ(sum.curves["Text"].values, (std::vector<double>{2.5, 2.0, 1.5}));
  EXPECT_EQ(sum.curves["Text"].description, "external transmission");
  EXPECT_DOUBLE_EQ(sum.scalars["JG"], 0.25 * 0.04 + 0.75 * 0.02);
  sum.Clear();
  EXPECT_TRUE(sum.curves.empty());
  EXPECT_TRUE(sum.scalars.empty());
}

TEST(OpticalResultMaps, AShorterTargetCurveIsRefusedAndLeftUnchanged) {
  OpticalResultMaps target = Maps({1, 2}, 0.01);
  OpticalResultMaps source = Maps({1, 1, 1}, 0.02);
  // Z has no counterpart in the target, so its own length can not conflict.
  source.curves["Z"] = {{4, 4, 4}, "pathlength enhancement"};
  const MessageList messages = OpticalResultMaps::AddScaled(target, source, 1.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "internal: optical result curve 'Text' differs in length, please report bug");
  EXPECT_EQ(target.curves["Text"].values, (std::vector<double>{1, 2}));
  // One mismatched curve refuses the whole call: JG stays 0.01 instead of becoming 0.03, and Z is
  // not created.
  EXPECT_EQ(target.scalars["JG"], 0.01);
  EXPECT_EQ(target.curves.count("Z"), 0u);
}
