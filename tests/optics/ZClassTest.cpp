// Path-length enhancement of a side: its settings, the fit of the parameterization to a
// Z(alpha) curve and the results it writes.
#include <gtest/gtest.h>

#include <cmath>

#include "OpticsSettings.h"
#include "optics/ZClass.h"
#include "results/ResultSet.h"

namespace {

constexpr double W = 0.018;  // cm, 180 um

// Twenty knots of the parameterization between alpha*W = 0.05 and 20.
ZClass CurveFrom(double Z0, double Zp, double Zinf) {
  std::vector<double> alpha, z;
  for (int i = 0; i < 20; ++i) {
    // Even steps in the logarithm of x: i = 0 gives 0.05 and i = 19 gives 0.05 * 400 = 20. The
    // curve itself is stored over alpha, hence the division by W below.
    const double x = 0.05 * std::pow(400.0, i / 19.0);
    alpha.push_back(x / W);
    z.push_back(ZParameterization(Z0, Zp, Zinf, x));
  }
  ZClass side;
  side.Type = "user";
  // An EXPECT and not an ASSERT, because an ASSERT returns without a value and can not be used in
  // a function that returns one.
  EXPECT_FALSE(side.ZCurve.Build(alpha, z).hasError);
  return side;
}

// R2 of the fitted parameterization against the knots, computed here from the knots.
double RSquared(const ZClass& side) {
  const std::vector<double> alpha = side.ZCurve.GetX(), z = side.ZCurve.GetY();
  double mean = 0;
  for (double value : z) mean += value / z.size();
  double residual = 0, total = 0;
  for (size_t i = 0; i < z.size(); ++i) {
    const double model = ZParameterization(side.Z0, side.Zp, side.Zinf, alpha[i] * W);
    residual += (model - z[i]) * (model - z[i]);
    total += (z[i] - mean) * (z[i] - mean);
  }
  // Needs knots whose Z values differ; for a constant curve the total would be zero.
  return 1 - residual / total;
}

// The tests below set all three to 7 before a fit, so that any parameter the fit touches can be
// told from one it left alone.
void SetParameters(ZClass& side, double Z0, double Zp, double Zinf) {
  side.Z0 = Z0;
  side.Zp = Zp;
  side.Zinf = Zinf;
}

}  // namespace

TEST(ZParameterization, TendsToZ0ForWeakAndToZinfForStrongAbsorption) {
  EXPECT_NEAR(ZParameterization(40, 0.8, 2.0, 1e-6), 40, 1e-3);
  EXPECT_NEAR(ZParameterization(40, 0.8, 2.0, 1e4), 2.0, 1e-3);
  std::vector<double> y;
  // The model takes its parameters in the order Z0, Zp, Zinf and gives one value for each x.
  ASSERT_FALSE(ZParameterizationModel({40, 0.8, 2.0}, {0.5, 5}, y, nullptr).hasError);
  ASSERT_EQ(y.size(), 2u);
  EXPECT_DOUBLE_EQ(y[1], ZParameterization(40, 0.8, 2.0, 5));
  // Two parameters instead of three must come back as an error and not be read past the end.
  EXPECT_TRUE(ZParameterizationModel({40, 0.8}, {0.5}, y, nullptr).hasError);
}

TEST(ZClassFit, CurvesOfTheParameterizationFitBack) {
  const struct {
    double Z0, Zp, Zinf;
  } cases[] = {{10, 1.5, 1.3}, {40, 0.8, 2.0}};
  for (const auto& row : cases) {
    ZClass side = CurveFrom(row.Z0, row.Zp, row.Zinf);
    const MessageList messages = side.FitZParameters(W, true);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    // The quality is computed from the knots again instead of trusting the fit's own verdict. The
    // parameters are held to 5 % besides, since a good curve alone would not show that they are
    // the right ones.
    EXPECT_GE(RSquared(side), 0.999) << row.Z0;
    EXPECT_NEAR(side.Z0, row.Z0, 0.05 * row.Z0);
    EXPECT_NEAR(side.Zp, row.Zp, 0.05 * row.Zp);
    EXPECT_NEAR(side.Zinf, row.Zinf, 0.05 * row.Zinf);
    EXPECT_TRUE(side.UseParameterization);
  }
}

// Knots on the limits of the window (alpha*W exactly 0.03 or 30 with W = 1 cm) or with Z
// exactly 1 are not fitted; with them, two knots inside would be five points.
TEST(ZClassFit, OnlyKnotsStrictlyInsideTheWindowCount) {
  // With W = 1 these are alpha W directly: two knots on the limits, and one well inside at x = 2
  // that is excluded by its Z of exactly 1. Together with the usable ones they are handed over
  // unsorted.
  const std::vector<double> limits = {0.03, 30.0, 2.0};
  const std::vector<double> limitZ = {25.0, 9.0, 1.0};
  for (int usable : {2, 3}) {
    std::vector<double> alpha = limits, z = limitZ;
    for (int i = 0; i < usable; ++i) {
      // Gives x = 0.1 and 1, and 10 as the third, all strictly inside the window.
      const double x = 0.1 * std::pow(10.0, i);
      alpha.push_back(x);
      z.push_back(ZParameterization(30, 1.0, 1.8, x));
    }
    ZClass side;
    ASSERT_FALSE(side.ZCurve.Build(alpha, z).hasError);
    SetParameters(side, 7, 7, 7);
    const MessageList messages = side.FitZParameters(1.0, true);
    EXPECT_FALSE(messages.hasError) << usable;
    EXPECT_TRUE(messages.warnings.empty()) << usable;
    // Two usable knots can not determine three parameters. The fit is then skipped without error
    // or warning, and neither the parameters nor the flag change; a third knot is enough for it to
    // run.
    if (usable == 2) {
      EXPECT_EQ(side.Z0, 7);
      EXPECT_EQ(side.Zp, 7);
      EXPECT_EQ(side.Zinf, 7);
      EXPECT_FALSE(side.UseParameterization);
    } else {
      EXPECT_NE(side.Z0, 7);
      EXPECT_LE(side.Zinf, 3);
      EXPECT_TRUE(side.UseParameterization);
    }
  }
}

TEST(ZClassFit, TooFewKnotsChangeNothing) {
  ZClass empty;
  SetParameters(empty, 7, 7, 7);
  EXPECT_FALSE(empty.FitZParameters(W, true).hasError);
  EXPECT_EQ(empty.Z0, 7);
  ZClass flat;
  // With W = 0.018 the knots lie at alpha W = 0.18, 1.8 and 18, inside the window, so it is their
  // Z alone that excludes them.
  ASSERT_FALSE(flat.ZCurve.Build({10, 100, 1000}, {1, 0.9, 1}).hasError);  // Z never above 1
  SetParameters(flat, 7, 7, 7);
  const MessageList messages = flat.FitZParameters(W, true);
  EXPECT_FALSE(messages.hasError);
  EXPECT_TRUE(messages.warnings.empty());
  EXPECT_EQ(flat.Zp, 7);
}

TEST(ZClassFit, ACurveTheParameterizationCannotFollowIsRefused) {
  std::vector<double> alpha, z;
  for (int i = 0; i < 12; ++i) {
    // The twelve knots run from alpha W = 0.05 to 16.55, all inside the window and with Z above 1.
    // The fit therefore does start, and it is the zigzag between 2 and 8 that a smooth curve can
    // not follow.
    alpha.push_back((0.05 + i * 1.5) / W);
    z.push_back(i % 2 ? 8 : 2);
  }
  ZClass side;
  ASSERT_FALSE(side.ZCurve.Build(alpha, z).hasError);
  SetParameters(side, 7, 7, 7);
  const MessageList messages = side.FitZParameters(W, true);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors, (std::vector<std::string>{"fitting of Z-parameters failed, please check your Z inputs"}));
  // A refused fit must leave the parameters as they were, not at the last values it tried.
  EXPECT_EQ(side.Z0, 7);
  EXPECT_EQ(side.Zp, 7);
  EXPECT_EQ(side.Zinf, 7);
  EXPECT_FALSE(side.UseParameterization);
}

TEST(ZClassFit, WithTheUseFlagClearTheUseOfTheParameterizationIsLeftAsItWas) {
  for (bool before : {false, true}) {
    ZClass side = CurveFrom(20, 1.0, 1.5);
    // Both starting values are needed: with one alone, a fit that always set or always cleared the
    // flag could pass.
    side.UseParameterization = before;
    ASSERT_FALSE(side.FitZParameters(W, false).hasError);
    EXPECT_EQ(side.UseParameterization, before);
    EXPECT_NEAR(side.Z0, 20, 1.0);
  }
}

TEST(ZClassResults, ParametersGoToTheScalarsOfThePointInCreationOrder) {
  ZClass side;
  SetParameters(side, 12, 1.1, 1.4);
  ResultSet results;
  // Reserving zero indices reads the next free one without taking it. The count is shared by the
  // whole process, so the test compares with this start and not with fixed numbers.
  const int32_t first = ReserveResultIndices(0);
  side.WriteParameterResults(results, "Rear");
  const ScalarResult* z0 = results.Scalars.Find("RearZ: Z0");
  const ScalarResult* zinf = results.Scalars.Find("RearZ: Zinf");
  const ScalarResult* zp = results.Scalars.Find("RearZ: Zp");
  ASSERT_TRUE(z0 && zinf && zp);
  EXPECT_EQ(z0->value, 12);
  EXPECT_EQ(zinf->value, 1.4);
  EXPECT_EQ(zp->value, 1.1);
  EXPECT_EQ(z0->Unit, " ");
  EXPECT_EQ(zp->Group, "Secondary");
  // The indices follow the order in which the results are created, which is Z0, Zinf, Zp and not
  // the order of the parameters in the fit.
  EXPECT_EQ(z0->Index, first);
  EXPECT_EQ(zinf->Index, first + 1);
  EXPECT_EQ(zp->Index, first + 2);
  side.Z0 = 13;
  side.WriteParameterResults(results, "Rear");  // the next point overwrites and keeps the index
  EXPECT_EQ(results.Scalars.Find("RearZ: Z0")->value, 13);
  EXPECT_EQ(results.Scalars.Find("RearZ: Z0")->Index, first);
  // Three indices were taken in all, so the second write reserved none.
  EXPECT_EQ(ReserveResultIndices(0), first + 3);
}

namespace {

class ZClassSettings : public OpticsSettingsTest {
 protected:
  MessageList ReadFrontZ(ZClass& side, const Lines& extra) {
    return InitializeFrom(side, "Optical.TextZ.FrontZ", extra);
  }
};

// Builds the settings of a user curve with four fixed Z values; the number of x values has to
// match them.
Lines UserZ(const std::string& x) {
  return {"Optical.TextZ.FrontZ.Type = 'user'", "Optical.TextZ.FrontZ.User.Type = 'XY'",
          "Optical.TextZ.FrontZ.User.X = " + x, "Optical.TextZ.FrontZ.User.Y = [30 10 3 1.5]"};
}

}  // namespace

TEST_F(ZClassSettings, AUserCurveOverWavelengthsIsRefusedAndOverAbsorptionAccepted) {
  ZClass wavelengths;
  // Both curves carry the unit cm-1, so the size of the numbers has to tell them apart: 3e-5 to
  // 1.2e-4 are wavelengths of 0.3 to 1.2 um written in cm.
  MessageList messages = ReadFrontZ(wavelengths, UserZ("[3e-5 6e-5 9e-5 1.2e-4] cm-1"));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0],
            "the pathlength enhancement factor Z must be given as a function of absorption coefficient, "
            "not of wavelength");
  ZClass absorption;
  // Set beforehand to show that reading a user curve clears it; otherwise old parameters would go
  // on overriding the new curve.
  absorption.UseParameterization = true;
  messages = ReadFrontZ(absorption, UserZ("[1e1 1e2 1e3 1e4] cm-1"));
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(absorption.Type, "user");
  EXPECT_EQ(absorption.ZCurve.GetX(), (std::vector<double>{1e1, 1e2, 1e3, 1e4}));
  EXPECT_FALSE(absorption.UseParameterization);
}

TEST_F(ZClassSettings, ParameterizationAndGratingSettingsAreRead) {
  ZClass side;
  ASSERT_FALSE(ReadFrontZ(side, {"Optical.TextZ.FrontZ.Type = 'parameterization'", "Optical.TextZ.FrontZ.Z0 = 15",
                                 "Optical.TextZ.FrontZ.Zinf = 1.6", "Optical.TextZ.FrontZ.Zp = 2.5"})
                   .hasError);
  EXPECT_EQ(side.Type, "parameterization");
  EXPECT_EQ(side.Z0, 15);
  EXPECT_EQ(side.Zinf, 1.6);
  EXPECT_EQ(side.Zp, 2.5);
  // The same object is read a second time, so that values left from the first reading can be
  // checked below.
  ASSERT_FALSE(ReadFrontZ(side, {"Optical.TextZ.FrontZ.Type = '2D-grating-limit'",
                                 "Optical.TextZ.FrontZ.LatticeType = 'square'",
                                 "Optical.TextZ.FrontZ.LatticeSpacing = 0.8 um"})
                   .hasError);
  EXPECT_EQ(side.Type, "2D-grating-limit");
  EXPECT_FALSE(side.hexagonalLattice);
  // Lengths are kept in cm: 0.8 um becomes 0.8e-4.
  EXPECT_NEAR(side.LatticeSpacing, 0.8e-4, 1e-12);
  EXPECT_EQ(side.Z0, 15);  // other Types keep the parameters
}
