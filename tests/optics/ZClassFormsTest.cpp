/*
 * Checks the closed forms behind the path-length enhancement Z against values worked out by hand.
 * GetZ picks a form from the type name, or the parameterization when its flag is set, and takes
 * index, absorption coefficient and thickness. GetGenerationZ builds on it and turns Z into the
 * value that reproduces band-to-band absorption alone when free carriers absorb too. The cases
 * lean on the ends of the range, where a plain evaluation would divide by zero, lose digits or
 * take the logarithm of zero. Lengths are in cm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optics/ZClass.h"

namespace {

ZClass ZOfType(const std::string& type) {
  ZClass z;
  z.Type = type;
  return z;
}

const double kW = 0.018;  // cm

}  // namespace

TEST(ZClassForms, Green02IsFourNSquaredWithoutAbsorptionAndFourForStrongAbsorption) {
  const ZClass z = ZOfType("Green02-limit");
  EXPECT_EQ(z.GetZ(3.5, 0.0, kW), 49.0);
  // Here x = alpha W is 1e-12. Evaluated as written, rounding of about 1e-16 inside the logarithm
  // divided by x would give an error near 1e-4, far above the tolerance, so the form must avoid
  // that cancellation.
  EXPECT_NEAR(z.GetZ(3.5, 1e-12 / kW, kW), 49.0, 1e-8);  // continuous into the limit
  // 4 + ln(n^2)/x once e^(-4x) has vanished.
  EXPECT_NEAR(z.GetZ(3.5, 1e3 / kW, kW), 4.0 + std::log(12.25) / 1e3, 1e-14);
  EXPECT_NEAR(z.GetZ(3.5, 1e7 / kW, kW), 4.0, 1e-6);
}

TEST(ZClassForms, ParameterizationWithGreen02ParametersEqualsGreen02) {
  // With Z0 = 4n^2 = 49, Zp = 1 and Zinf = 4 the general form reduces to the Green one.
  ZClass param = ZOfType("parameterization");
  param.Z0 = 4 * 3.5 * 3.5;
  param.Zp = 1.0;
  param.Zinf = 4.0;
  const ZClass green = ZOfType("Green02-limit");
  for (double x = 1e-4; x <= 1e3; x *= 1.7) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(param.GetZ(3.5, x / kW, kW), green.GetZ(3.5, x / kW, kW), 1e-10);
    // The published formula itself, written out.
    EXPECT_NEAR(green.GetZ(3.5, x / kW, kW),
                4 + std::log(std::exp(-4 * x) * (1 - 12.25) + 12.25) / x, 1e-9);
  }
}

TEST(ZClassForms, ParameterizationTakesZ0AtZeroAbsorptionAlsoWhenItOverridesTheType) {
  for (const std::string type : {"parameterization", "Green02-limit", "user"}) {
    SCOPED_TRACE(type);
    ZClass z = ZOfType(type);
    z.Z0 = 30.0;
    z.Zp = 0.5;
    z.Zinf = 2.0;
    // The flag must win over the type. If it did not, 'Green02-limit' would return 49 at zero
    // absorption instead of the 30 set here.
    z.UseParameterization = type != "parameterization";
    EXPECT_EQ(z.GetZ(3.5, 0.0, kW), 30.0);
    EXPECT_TRUE(std::isfinite(z.GetZ(3.5, 1.0, kW)));
    EXPECT_NEAR(z.GetZ(3.5, 1e9, kW), 2.0, 1e-3);
  }
}

TEST(ZClassForms, TypesSelectTheirForm) {
  EXPECT_EQ(ZOfType("4n2-limit").GetZ(3.5, 100.0, kW), 49.0);
  EXPECT_EQ(ZOfType("2D-grating-limit").GetZ(3.5, 100.0, kW), 1.0);
  EXPECT_EQ(ZOfType("something else").GetZ(3.5, 100.0, kW), 1.0);
  // These four names all read the tabulated curve, so a knot must come back with its own value.
  for (const std::string type : {"user", "Basore", "local", "from FrontRtot"}) {
    SCOPED_TRACE(type);
    ZClass z = ZOfType(type);
    ASSERT_FALSE(z.ZCurve.Build({1.0, 10.0, 100.0}, {20.0, 10.0, 5.0}).hasError);
    EXPECT_NEAR(z.GetZ(3.5, 10.0, kW), 10.0, 1e-12);
  }
}

TEST(ZClassForms, GenerationZEqualsZWithoutFreeCarrierAbsorption) {
  // With alpha_FCA = 0 the band-to-band share is 1 and -ln(e^(-D Z)) / D = Z.
  const ZClass z = ZOfType("Green02-limit");
  for (double x : {1e-3, 0.1, 1.0, 10.0}) {
    EXPECT_NEAR(z.GetGenerationZ(1e-4, 3.5, x / kW, 0.0, kW), z.GetZ(3.5, x / kW, kW),
                1e-9 * z.GetZ(3.5, x / kW, kW));
  }
}

TEST(ZClassForms, GenerationZWithFreeCarrierAbsorptionGivesTheBandToBandShare) {
  const ZClass z = ZOfType("Green02-limit");
  const double alpha = 2.0, fca = 3.0;
  const double Zt = z.GetZ(3.5, alpha + fca, kW);
  const double absorbed = 1 - std::exp(-(alpha + fca) * kW * Zt);
  const double Zg = z.GetGenerationZ(1e-4, 3.5, alpha, fca, kW);
  // The band-to-band share is 2/5 of the absorbed light. With alpha W = 0.09 in total, Z is about
  // 20.5 and 0.84 is absorbed, so 0.34 goes to generation and the generation Z is about 11.4.
  EXPECT_NEAR(1 - std::exp(-alpha * kW * Zg), alpha / (alpha + fca) * absorbed, 1e-14);
}

TEST(ZClassForms, GenerationZIsFiniteAndAtLeastOneEverywhere) {
  for (const std::string type :
       {"Green02-limit", "4n2-limit", "2D-grating-limit", "parameterization", "other"}) {
    ZClass z = ZOfType(type);
    z.Z0 = 49;
    z.Zp = 1;
    z.Zinf = 4;
    z.LatticeSpacing = 1e-4;
    for (bool hex : {false, true}) {
      z.hexagonalLattice = hex;
      for (double lambda = 2e-5; lambda < 2e-4; lambda *= 1.13) {
        // Without band-to-band absorption the general expression would be 0/0, so the neutral
        // value 1 is returned, with or without free carriers.
        EXPECT_EQ(z.GetGenerationZ(lambda, 3.5, 0.0, 0.0, kW), 1.0);
        EXPECT_EQ(z.GetGenerationZ(lambda, 3.5, 0.0, 5.0, kW), 1.0);
        // At 1e8 the transmitted share underflows to zero and its logarithm would be infinite; the
        // result must stay finite there too.
        for (double alpha : {1e-8, 1e-2, 1.0, 1e2, 1e4, 1e8}) {
          for (double fca : {0.0, 0.1, 100.0}) {
            const double g = z.GetGenerationZ(lambda, 3.5, alpha, fca, kW);
            EXPECT_TRUE(std::isfinite(g)) << type << " " << lambda << " " << alpha;
            EXPECT_GE(g, 1.0);
          }
        }
      }
    }
  }
}

TEST(ZClassForms, SquareGratingBetweenAThirdAndOnePeriodGivesNoEnhancement) {
  ZClass z = ZOfType("2D-grating-limit");
  z.LatticeSpacing = 6e-5;
  for (double lambda : {2e-5, 3e-5, 5.9e-5}) EXPECT_EQ(z.GetGenerationZ(lambda, 3.5, 10.0, 0.0, kW), 1.0);
  // Beyond one period every channel counts: y/(y+1) with g = 1.
  const double lambda = 8e-5, D = 10.0 * kW;
  // 36e-10 is the lattice spacing squared. The numbers give y of about 15.6, an absorbed share of
  // 0.94 and a generation Z of about 15.6.
  const double y = 4 * M_PI * 12.25 * D * 36e-10 / (lambda * lambda);
  EXPECT_NEAR(z.GetGenerationZ(lambda, 3.5, 10.0, 0.0, kW), -std::log(1 - y / (y + 1)) / D,
              1e-9);
}
