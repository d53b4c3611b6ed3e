#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/TwoDiodeModel.h"

namespace {

enum Parameter { kJgen, kJ01, kJ02, kN2, kRseries, kRshunt };

// A record with a distinct value in every parameter field.
TwoDiodeModel Filled() {
  TwoDiodeModel model;
  model.Jgen = 0.04;
  model.J01 = 2e-13;
  model.J02 = 5e-9;
  model.n2 = 1.8;
  model.Rseries = 0.5;
  model.Rshunt = 5e3;
  return model;
}

void ExpectParameters(const TwoDiodeModel& m, const std::vector<double>& expected) {
  const double actual[] = {m.Jgen, m.J01, m.J02, m.n2, m.Rseries, m.Rshunt};
  for (size_t p = 0; p < 6; ++p) EXPECT_DOUBLE_EQ(actual[p], expected[p]) << "parameter " << p;
}

}  // namespace

TEST(TwoDiodeModel, ConstructionGivesADefinedRecord) {
  const TwoDiodeModel model;
  ExpectParameters(model, {0.0, 0.0, 0.0, 2.0, 0.0, 1e30});
  EXPECT_EQ(model.Vthermal, 0.02585203);
  EXPECT_EQ(model.R2, 0.0);
  EXPECT_EQ(model.Vinternal, 0.0);
  EXPECT_TRUE(model.fitLogBits.empty());
  for (int p = 0; p < 6; ++p) {
    EXPECT_FALSE(model.freeFlags[p]);
    EXPECT_EQ(model.upperBounds[p], 0.0);
    EXPECT_EQ(model.lowerBounds[p], 0.0);
  }
  EXPECT_FALSE(model.logJ01 || model.logJ02 || model.logRshunt);
}

TEST(TwoDiodeModel, SetFromVectorFillsTheFreeParametersInPackingOrder) {
  TwoDiodeModel model = Filled();
  model.freeFlags[kJ01] = model.freeFlags[kRshunt] = true;
  model.logJ01 = model.logRshunt = true;
  model.SetFromVector({std::log(1e-13), std::log(1000.0)});
  EXPECT_NEAR(model.J01, 1e-13, 1e-27);
  EXPECT_NEAR(model.Rshunt, 1000.0, 1e-10);
  ExpectParameters(model, {0.04, model.J01, 5e-9, 1.8, 0.5, model.Rshunt});

  TwoDiodeModel linear = Filled();
  linear.freeFlags[kJ02] = true;
  linear.logJ01 = true;  // flags of parameters that are not free change nothing
  linear.SetFromVector({-1e-9});
  ExpectParameters(linear, {0.04, 2e-13, -1e-9, 1.8, 0.5, 5e3});

  TwoDiodeModel all = Filled();
  all.freeFlags.fill(true);
  all.SetFromVector({1, 2, 3, 4, 5, 6});
  ExpectParameters(all, {1, 2, 3, 4, 5, 6});

  TwoDiodeModel shortList = Filled();
  shortList.freeFlags[kJgen] = shortList.freeFlags[kN2] = shortList.freeFlags[kRseries] = true;
  shortList.SetFromVector({0.03, 1.5});
  ExpectParameters(shortList, {0.03, 2e-13, 5e-9, 1.5, 0.5, 5e3});
}

TEST(TwoDiodeModel, ResetClearsTheFitChoiceOnly) {
  TwoDiodeModel model = Filled();
  model.freeFlags.fill(true);
  model.logJ02 = true;
  model.Vthermal = 0.0257;
  model.Reset();
  ExpectParameters(model, {0.0, 2e-13, 5e-9, 2.0, 0.5, 5e3});
  EXPECT_TRUE(model.logJ02);
  EXPECT_EQ(model.Vthermal, 0.0257);
  model.SetFromVector({7, 7, 7, 7, 7, 7});
  ExpectParameters(model, {0.0, 2e-13, 5e-9, 2.0, 0.5, 5e3});
}
