/*
 * Checks how SemiconductorStateClass turns a resistivity in Ohm cm into doping densities. The
 * tests place a material group in the settings registry, run the conversion and compare the
 * returned total and active densities, or the error text, with fixed numbers. The group must be
 * registered before the call and stay in scope during it, because the registry holds a plain
 * pointer to the group's node. Failures are covered at both ends of the reachable range, for
 * values that are not positive and for a name without settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MaterialTestHelpers.h"
#include "materials/SemiconductorStateClass.h"
#include "settings/FreshSettings.h"

namespace {

class DopingFromResistivity : public FreshSettings {
 protected:
  // Passed default constructed to each call; the material options that differ between the tests
  // come from the registered group.
  ParameterClass tree;
};

// Default silicon at 300 K; the standard resistivity-dopant conversion gives about 5e15
// (n-type) and 1.5e16 cm-3 (p-type) for 1 Ohm cm.
TEST_F(DopingFromResistivity, DefaultSiliconReproducesTheStatedResistivity) {
  RegisteredMaterialGroup group("Si", "Si");
  const struct {
    double resistivity;
    bool nType;
    // Density and resistivity are not inversely proportional, because the mobility 1 / (q *
    // density * resistivity) falls with doping: n-type it is about 1380 cm2/Vs at 10 Ohm cm and
    // 1260 at 1 Ohm cm.
    double density;
  } cases[] = {{1.0, true, 4.94e15},   {1.0, false, 1.449e16}, {10.0, true, 4.51e14},
               {10.0, false, 1.313e15}, {0.1, true, 8.08e16},  {0.1, false, 2.447e17}};
  for (const auto& c : cases) {
    SemiconductorStateClass state;
    double NAtot = 0.0, NDtot = 0.0, NA = 0.0, ND = 0.0;
    const MessageList messages =
        state.ComputeDopingFromResistivity("Si", tree, 300.0, c.resistivity, c.nType, NAtot, NDtot, NA, ND);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    const double found = c.nType ? NDtot : NAtot;
    EXPECT_NEAR(found, c.density, 0.005 * c.density) << c.resistivity << (c.nType ? " n" : " p");
    // The dopant of the other type is returned as 1 cm-3, not as the 0 it held before the call.
    EXPECT_EQ(c.nType ? NAtot : NDtot, 1.0);
    EXPECT_EQ(NA, NAtot);
    EXPECT_EQ(ND, NDtot);
    EXPECT_NEAR(state.Resistivity0, c.resistivity, 1e-3 * c.resistivity);
    EXPECT_EQ(static_cast<bool>(state.IsNType), c.nType);
  }
}

// The mobility sees the ionised donors, not the total density.
TEST_F(DopingFromResistivity, IncompleteIonisationReturnsTotalAndActiveDoping) {
  RegisteredMaterialGroup group("Si", "Si", {{"IncompleteIonizationModel", "Si-Altermatt2006"}});
  SemiconductorStateClass state;
  double NAtot = 0.0, NDtot = 0.0, NA = 0.0, ND = 0.0;
  ASSERT_FALSE(state.ComputeDopingFromResistivity("Si", tree, 300.0, 0.01, true, NAtot, NDtot, NA, ND).hasError);
  // Here only about 81 % of the donors are ionised, 4.06e18 of 5.02e18.
  EXPECT_NEAR(NDtot, 5.02e18, 0.01 * 5.02e18);
  EXPECT_NEAR(ND, 4.06e18, 0.01 * 4.06e18);
  // At low doping nearly every donor is ionised.
  ASSERT_FALSE(state.ComputeDopingFromResistivity("Si", tree, 300.0, 10.0, true, NAtot, NDtot, NA, ND).hasError);
  EXPECT_GT(ND, 0.99 * NDtot);
  EXPECT_LE(ND, NDtot);
}

TEST_F(DopingFromResistivity, ResistivityAboveIntrinsicIsAnError) {
  RegisteredMaterialGroup group("Si", "Si");
  SemiconductorStateClass state;
  // A density can not be negative, so finding -5 afterwards proves that a failed call leaves the
  // four outputs alone.
  double NAtot = -5.0, NDtot = -5.0, NA = -5.0, ND = -5.0;
  const MessageList messages =
      state.ComputeDopingFromResistivity("Si", tree, 300.0, 1e6, true, NAtot, NDtot, NA, ND);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "resistivity '1e+6' can not be reached with material 'Si' at 300 K; check "
            "'Bulk.BackgroundDoping.Resistivity'");
  EXPECT_EQ(NAtot, -5.0);
  EXPECT_EQ(NDtot, -5.0);
  EXPECT_EQ(NA, -5.0);
  EXPECT_EQ(ND, -5.0);
}

TEST_F(DopingFromResistivity, ResistivityBelowTheDensestDopingOrNotPositiveIsAnError) {
  RegisteredMaterialGroup group("Si", "Si");
  // Even at a mobility of 1000 cm2/Vs, 1e-7 Ohm cm would need about 6e22 carriers per cm3, more
  // than silicon has atoms.
  const struct {
    double resistivity;
    const char* error;
  } cases[] = {
      {1e-7, "resistivity '1e-7' can not be reached with material 'Si' at 300 K; check "
             "'Bulk.BackgroundDoping.Resistivity'"},
      {0.0, "resistivity '0' must be positive; check 'Bulk.BackgroundDoping.Resistivity'"},
      {-2.0, "resistivity '-2' must be positive; check 'Bulk.BackgroundDoping.Resistivity'"},
  };
  for (const auto& c : cases) {
    SemiconductorStateClass state;
    double NAtot = 0.0, NDtot = 0.0, NA = 0.0, ND = 0.0;
    const MessageList messages =
        state.ComputeDopingFromResistivity("Si", tree, 300.0, c.resistivity, false, NAtot, NDtot, NA, ND);
    ASSERT_TRUE(messages.hasError) << c.resistivity;
    EXPECT_EQ(messages.errors.front(), c.error);
  }
}

// No group is registered here, so the error is that of the missing material and not that of an
// unreachable resistivity.
TEST_F(DopingFromResistivity, MissingMaterialEndsTheSearch) {
  SemiconductorStateClass state;
  double NAtot = 0.0, NDtot = 0.0, NA = 0.0, ND = 0.0;
  const MessageList messages =
      state.ComputeDopingFromResistivity("wafer", tree, 300.0, 1.0, true, NAtot, NDtot, NA, ND);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "settings for material 'wafer' missing, add it by Material.User(1).Name = 'wafer'; etc.");
}

}  // namespace
