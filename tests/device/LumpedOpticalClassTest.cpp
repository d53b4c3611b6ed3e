/*
 * Checks the internal optics of a skin and their averaging over a side. The first tests read
 * hand-built settings groups and look at the special cases: ideal reflection, the first pass, and
 * absorption close to one. The later ones accumulate skins into a side, where SetWavelengths sizes
 * the wavelength grids and clears the sums, and each AddWeighted then adds one skin by its share
 * of the area.
 */
#include "device/LumpedOpticalClass.h"

#include <gtest/gtest.h>

namespace {

// An active internal-optics group with the given ApppType and Appp; the named flags active
// and on.
ParameterClass InternalGroup(const std::string& ApppType, double Appp, const std::vector<std::string>& flags) {
  ParameterClass group;
  group.active = true;
  group.Lookup("ApppType")->textValue = ApppType;
  group.Lookup("Appp")->doubleValue = Appp;
  // The two reflectances differ, so a test can tell which of them was read.
  group.Lookup("Rint")->doubleValue = 0.7;
  group.Lookup("RintFirst")->doubleValue = 0.6;
  for (const std::string& flag : flags) {
    // A flag takes effect only if it is both active and true, so both are set.
    group.Lookup(flag)->active = true;
    group.Lookup(flag)->boolValue = true;
  }
  return group;
}

}  // namespace

TEST(LumpedInternalOptical, AnApppOfOneIsKeptJustBelowOne) {
  for (const double given : {1.0, 0.99}) {
    ParameterClass group = InternalGroup("user", given, {});
    LumpedInternalOpticalClass optics;
    ASSERT_FALSE(optics.ReadSettings(group).hasError);
    // Exactly 1 becomes 0.9999999, while 0.99 passes through unchanged.
    EXPECT_EQ(optics.GetAppp(500.0), given == 1.0 ? 0.9999999 : 0.99);
  }
}

TEST(LumpedInternalOptical, IdealRintIsMarkedAndFirstPassFollowsUnlessEnabled) {
  // -1 marks an ideal reflectance. Without an active RintIdeal setting the result is 0 and not the
  // group's 0.7. RintFirst copies whatever Rint became, unless RintFirstEnable makes it read its
  // own 0.6.
  const struct {
    std::vector<std::string> flags;
    double Rint, RintFirst;
  } cases[] = {{{"RintIdeal"}, -1.0, -1.0},
               {{"RintIdeal", "RintFirstEnable"}, -1.0, 0.6},
               {{}, 0.0, 0.0},
               {{"RintFirstEnable"}, 0.0, 0.6}};
  for (const auto& c : cases) {
    ParameterClass group = InternalGroup("user", 0.1, c.flags);
    LumpedInternalOpticalClass optics;
    ASSERT_FALSE(optics.ReadSettings(group).hasError);
    EXPECT_EQ(optics.Rint, c.Rint);
    EXPECT_EQ(optics.RintFirst, c.RintFirst);
  }
  // An active RintIdeal that is off gives the user's Rint.
  ParameterClass group = InternalGroup("user", 0.1, {});
  group.Lookup("RintIdeal")->active = true;
  LumpedInternalOpticalClass optics;
  ASSERT_FALSE(optics.ReadSettings(group).hasError);
  EXPECT_EQ(optics.Rint, 0.7);
  // RintFirstEnable is not set, so the first pass follows Rint to 0.7 and not to the group's 0.6.
  EXPECT_EQ(optics.RintFirst, 0.7);
}

TEST(LumpedInternalOptical, FirstPassAbsorptionOnlyWhenAsked) {
  ParameterClass user = InternalGroup("user", 0.2, {"ApppInFirstPass"});
  LumpedInternalOpticalClass optics;
  ASSERT_FALSE(optics.ReadSettings(user).hasError);
  EXPECT_FALSE(optics.ApppInFirstPass);  // never read for 'user'
  EXPECT_EQ(optics.GetApppFirstPass(500.0), 0.0);

  ParameterClass layers = InternalGroup("from layers", 0.2, {"ApppInFirstPass"});
  // The same object is read again, so the flag has to change from false to true.
  ASSERT_FALSE(optics.ReadSettings(layers).hasError);
  EXPECT_TRUE(optics.ApppInFirstPass);
  EXPECT_EQ(optics.GetApppFirstPass(500.0), 0.0);  // no skin: nothing absorbs

  ParameterClass inactive;
  // A default group is inactive. Reading it is no error, but it must clear the flag left on by the
  // previous read.
  ASSERT_FALSE(optics.ReadSettings(inactive).hasError);
  EXPECT_FALSE(optics.ApppInFirstPass);
}

TEST(GlobalInternalOptical, SetWavelengthsStartsAnEmptyAccumulationOnBothGrids) {
  GlobalInternalOpticalClass optics;
  // The fields are filled with leftovers first, including an absorption grid of the wrong length,
  // to show that SetWavelengths replaces them.
  optics.Rint = 0.9;
  optics.RintFirst = 0.8;
  optics.diffuseTotal = 1.0;
  optics.scatterTotal = 0.5;
  optics.Appp = 0.02;
  optics.firstGridAppp = {0.02};
  optics.SetWavelengths({400, 600, 800}, {900, 1000});
  EXPECT_EQ(optics.firstGrid, (std::vector<double>{400, 600, 800}));
  EXPECT_EQ(optics.secondGrid, (std::vector<double>{900, 1000}));
  EXPECT_EQ(optics.firstGridAppp, std::vector<double>(3, 0.0));
  EXPECT_EQ(optics.secondGridAppp, std::vector<double>(2, 0.0));
  EXPECT_EQ(optics.Rint, 0.0);
  EXPECT_EQ(optics.RintFirst, 0.0);
  EXPECT_EQ(optics.diffuseTotal, 0.0);
  EXPECT_EQ(optics.scatterTotal, 0.0);
  EXPECT_EQ(optics.Appp, 0.02);  // only the accumulated fields are reset
}

namespace {
// RintFirst lies 0.1 below Rint so that the average of each can be checked separately. Scatter is
// the opposite of diffuse, so each skin's area counts towards exactly one of the two.
LumpedInternalOpticalClass Skin(double rint, double appp, bool diffuse) {
  LumpedInternalOpticalClass skin;
  skin.Rint = rint;
  skin.RintFirst = rint - 0.1;
  skin.Appp = appp;
  skin.ApppType = "user";
  skin.diffuse = diffuse;
  skin.scatter = !diffuse;
  return skin;
}
}  // namespace

TEST(GlobalInternalOptical, AddWeightedAveragesByAreaAndTurnsDiffuseOnFromHalfTheArea) {
  struct Case {
    double diffuseArea;
    bool diffuse;
  };
  for (const Case c : {Case{0.3, false}, Case{0.5, true}, Case{0.7, true}}) {
    SCOPED_TRACE(c.diffuseArea);
    GlobalInternalOpticalClass side;
    // Has to come before the first AddWeighted, which adds to the grids sized and zeroed here.
    side.SetWavelengths({400, 800}, {1000});
    side.AddWeighted(Skin(0.9, 0.02, true), c.diffuseArea);
    // The two weights add up to 1, so the sums are already averages and need no final division.
    side.AddWeighted(Skin(0.6, 0.01, false), 1.0 - c.diffuseArea);
    EXPECT_EQ(side.diffuse, c.diffuse);
    // Both flags switch on at exactly half the area, so with 0.5 each the side is diffuse and
    // scattering at once. With a diffuse share of 0.3 only scatter is on.
    EXPECT_EQ(side.scatter, 1.0 - c.diffuseArea >= 0.5);
    // For a diffuse share of 0.3 this is 0.27 + 0.42 = 0.69.
    const double rint = c.diffuseArea * 0.9 + (1 - c.diffuseArea) * 0.6;
    EXPECT_NEAR(side.Rint, rint, 1e-15);
    EXPECT_NEAR(side.RintFirst, rint - 0.1, 1e-15);
    const double appp = c.diffuseArea * 0.02 + (1 - c.diffuseArea) * 0.01;
    for (double value : side.firstGridAppp) EXPECT_NEAR(value, appp, 1e-15);
    // Stops before the index below could read from an empty grid.
    ASSERT_EQ(side.secondGridAppp.size(), 1u);
    EXPECT_NEAR(side.secondGridAppp[0], appp, 1e-15);
    EXPECT_EQ(side.ApppType, "user");
  }
}
