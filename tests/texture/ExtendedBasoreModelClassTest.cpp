/*
 * The tests check an optical slab model against closed-form results, conservation laws and
 * limiting cases. Side and bulk inputs pass through MakeModel into a configured model, and
 * EvaluateInto then runs one evaluation and gathers the eight results in an Outputs. Tests that
 * look inside the model read fields such as RI, Sn, theta1 and thetaN after that call, because
 * they describe the latest evaluation. Two randomized tests cover wide input ranges, while the
 * others fix the inputs so that the expected number can be derived by hand. The free functions
 * DiffuseTransmission and GeneralizedPlanckFlux are checked separately.
 */
#include "texture/ExtendedBasoreModelClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Outputs {
  double R = 0, A = 0, T = 0, Abb = 0, Apar = 0, appp0 = 0, appp1 = 0, Z = 0;
};

// Several tests fill this aggregate by position, so the field order matters: appp comes before
// apppFirst, although the rint pair has its first-pass value in front. A reflectance of -1 is a
// sentinel: with it and n = 3.5 the model reports RI = 1 - 1/n^2, about 0.918, the Lambertian
// value.
struct SideInputs {
  double rintFirst = -1, rint = -1, facet = 0, appp = 0, apppFirst = 0;
  uint8_t diffuse = 1, scatter = 1;
};

// The default has zero absorption, so a test that wants an absorbing bulk must set the
// coefficients, usually through BulkOfTau.
struct BulkInputs {
  double n = 3.5, alpha1 = 0, alpha2 = 0;
};

const double kW = 0.018;  // cm

// The film values appp and apppFirst live in the side records here but reach the model through
// SetBulkParameters, not SetSideParameters. Swapping s0 and s1 therefore has to swap them as well,
// which the symmetry test relies on.
ExtendedBasoreModelClass MakeModel(const SideInputs& s0, const SideInputs& s1,
                                   const BulkInputs& bulk, bool firstPassFlag = true) {
  ExtendedBasoreModelClass model;
  model.SetSideParameters(0, s0.rintFirst, s0.rint, s0.facet, s0.diffuse, s0.scatter);
  model.SetSideParameters(1, s1.rintFirst, s1.rint, s1.facet, s1.diffuse, s1.scatter);
  model.W = kW;
  model.useFirstPassAppp = firstPassFlag;
  model.SetBulkParameters(bulk.n, bulk.alpha1, bulk.alpha2, s0.appp, s1.appp, s0.apppFirst,
                          s1.apppFirst);
  return model;
}

MessageList EvaluateInto(ExtendedBasoreModelClass& model, int side, double Text, double Aext,
                bool escape, Outputs& o) {
  return model.Evaluate(side, Text, Aext, escape, o.R, o.A, o.T, o.Abb, o.Apar, o.appp0,
                        o.appp1, o.Z);
}

// Bulk with optical thickness tau, split between band-to-band and free-carrier absorption.
BulkInputs BulkOfTau(double tau, double n = 3.5, double fbb = 1.0) {
  // Dividing by kW makes the absorption coefficient times the width equal tau again. For example
  // tau = 0.7 with fbb = 1 gives alpha1 = 0.7 / 0.018 = 38.9 per cm and alpha2 = 0.
  return BulkInputs{n, fbb * tau / kW, (1.0 - fbb) * tau / kW};
}

// Reference value for the diffuse transmission, independent of the tested function. Since
// std::expint(-t) is -E1(t), the negated call yields E1(t). It needs t > 0, because at zero the
// product becomes zero times infinity. At t = 1 the first term vanishes and the result is E1(1) =
// 0.219384.
double Td(double t) { return std::exp(-t) * (1 - t) + t * t * -std::expint(-t); }

}  // namespace

TEST(DiffuseTransmission, EqualsTwiceTheThirdExponentialIntegral) {
  // 2 E3(t) by its own recurrence E3 = (e^-t (1 - t) + t^2 E1) / 2 and published values
  // E3(1) = 0.109692, E3(0.1) = 0.416291 (Abramowitz and Stegun 1964, table 5.4).
  EXPECT_NEAR(DiffuseTransmission(1.0), 2 * 0.1096919, 2e-7);
  EXPECT_NEAR(DiffuseTransmission(0.1), 2 * 0.4162915, 2e-7);
  // Zero is compared exactly because E1 diverges there, so the recurrence cannot be evaluated as
  // written and the limit of 1 has to come out anyway.
  EXPECT_EQ(DiffuseTransmission(0.0), 1.0);
  EXPECT_NEAR(DiffuseTransmission(1e-9), 1.0, 1e-8);
  // e^-800 is about 1e-348, below the smallest double. The two bounds demand a result that is
  // neither negative nor noticeably above zero, even though the recurrence subtracts nearly equal
  // terms.
  EXPECT_GE(DiffuseTransmission(800.0), 0.0);
  EXPECT_LT(DiffuseTransmission(800.0), 1e-300);
}

// Random inputs over the ranges the solves use: photon conservation and the breakdown of A
// hold to rounding, and illuminating side 1 equals illuminating side 0 with the records
// exchanged.
TEST(ExtendedBasoreModel, ConservesPhotonsAndIsSymmetricOverRandomInputs) {
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  auto side = [&]() {
    SideInputs s;
    // The first draw chooses between the sentinel and a real reflectance, and the second is taken
    // only for the latter. A record thus consumes a varying number of draws, and changing one line
    // here shifts all later trials.
    s.rintFirst = u01(rng) < 0.3 ? -1.0 : u01(rng);
    s.rint = u01(rng) < 0.3 ? -1.0 : u01(rng);
    // Facet angles are in radians, and 1.2 stays below a right angle of about 1.571.
    s.facet = 1.2 * u01(rng);
    s.appp = 0.3 * u01(rng);
    s.apppFirst = 0.3 * u01(rng);
    s.diffuse = u01(rng) < 0.5;
    s.scatter = u01(rng) < 0.5;
    return s;
  };
  int evaluated = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const SideInputs s0 = side();
    const SideInputs s1 = side();
    // Log-uniform over 1e-6 to 300, so thin and thick bulks get equal weight per decade. A draw of
    // 0.5 gives an exponent of -6 + 8.477 / 2 = -1.76, or tau of about 0.017.
    const double tau = std::pow(10.0, -6.0 + std::log10(300.0 / 1e-6) * u01(rng));
    const BulkInputs bulk = BulkOfTau(tau, 1.5 + 2.5 * u01(rng), u01(rng));
    const double Text = 0.5 + 0.5 * u01(rng);
    // Bounding Aext by 1 - Text keeps the external budget at or below one: with Text = 0.8, Aext
    // stays within 0.2.
    const double Aext = (1.0 - Text) * u01(rng);
    const bool escape = u01(rng) < 0.5;
    const bool firstPass = u01(rng) < 0.5;
    SCOPED_TRACE("trial " + std::to_string(trial));

    ExtendedBasoreModelClass model = MakeModel(s0, s1, bulk, firstPass);
    Outputs o;
    const MessageList m = EvaluateInto(model, 0, Text, Aext, escape, o);
    ExtendedBasoreModelClass swapped = MakeModel(s1, s0, bulk, firstPass);
    Outputs os;
    const MessageList ms = EvaluateInto(swapped, 1, Text, Aext, escape, os);
    // Both orientations must agree on failure too, otherwise the comparisons below would read
    // outputs of a stopped evaluation.
    ASSERT_EQ(m.hasError, ms.hasError);
    if (m.hasError) {
      // Only the documented unphysical-trapping case may stop an evaluation.
      ASSERT_EQ(m.errors.front().rfind("unphysical light-trapping", 0), 0u) << m.errors.front();
      continue;
    }
    ++evaluated;
    EXPECT_LE(std::abs(o.A + o.R + o.T + Aext - 1.0), 1e-12);
    EXPECT_LE(std::abs(o.A - o.Abb - o.Apar - o.appp0 - o.appp1), 1e-12);
    for (double v : {o.R, o.A, o.T, o.Abb, o.Apar, o.appp0, o.appp1}) {
      EXPECT_GE(v, -1e-12);
      EXPECT_LE(v, 1.0 + 1e-12);
    }
    EXPECT_GE(o.Z, 1.0);
    // Exact equality is intended: exchanging the sides must lead to the same arithmetic, not
    // merely to results within a tolerance.
    EXPECT_EQ(o.R, os.R);
    EXPECT_EQ(o.A, os.A);
    EXPECT_EQ(o.T, os.T);
    EXPECT_EQ(o.Abb, os.Abb);
    EXPECT_EQ(o.Apar, os.Apar);
    EXPECT_EQ(o.Z, os.Z);
    // Record order: side 0 of the first model is side 1 of the swapped one.
    EXPECT_EQ(o.appp0, os.appp1);
    EXPECT_EQ(o.appp1, os.appp0);
  }
  // Failed trials are skipped, so this floor keeps the test from passing with hardly any trial
  // compared. More than 3500 of the 4000 must evaluate.
  EXPECT_GT(evaluated, 3500);
}

TEST(ExtendedBasoreModel, IdealLambertianSidesReachTheFourNSquaredLimit) {
  SideInputs front;  // Lambertian both reflections, diffuse and scattering
  SideInputs rear;
  // A perfectly reflecting rear leaves the front as the only exit, and tau = 1e-6 makes absorption
  // negligible per pass. Z then approaches 4 * 12.25 = 49.
  rear.rintFirst = 1.0;
  rear.rint = 1.0;
  ExtendedBasoreModelClass model = MakeModel(front, rear, BulkOfTau(1e-6));
  Outputs o;
  const MessageList m = EvaluateInto(model, 0, 1.0, 0.0, false, o);
  ASSERT_FALSE(m.hasError);
  EXPECT_NEAR(o.Z, 4 * 3.5 * 3.5, 0.01);
  EXPECT_EQ(model.RI1, 1.0 - 1.0 / (3.5 * 3.5));
  EXPECT_EQ(model.RI, model.RI1);
}

TEST(ExtendedBasoreModel, StrongAbsorptionGivesTheRefractedFirstPassPathOfAPyramidFacet) {
  SideInputs front;
  front.facet = 0.9553932;
  // Without scattering at the front, the first pass keeps the single refracted angle that the
  // expected path is computed from.
  front.scatter = 0;
  SideInputs rear;
  ExtendedBasoreModelClass model = MakeModel(front, rear, BulkOfTau(50.0));
  Outputs o;
  ASSERT_FALSE(EvaluateInto(model, 0, 1.0, 0.0, false, o).hasError);
  // Snell's law at the facet: sin(0.9553932) = 0.8165, divided by 3.5 gives a refracted angle of
  // 0.2355 rad. Subtracting it from the facet tilt leaves 0.7199 rad from the slab normal, or
  // 41.25 degrees. With tau = 50 practically nothing survives the first pass, so Z is just 1 / cos
  // = 1.330.
  const double thetaR = std::asin(std::sin(0.9553932) / 3.5);
  EXPECT_NEAR(model.theta1, 0.9553932 - thetaR, 1e-15);
  EXPECT_NEAR(model.theta1 * 180 / M_PI, 41.25, 0.005);
  EXPECT_NEAR(o.Z, 1.0 / std::cos(model.theta1), 1e-9);
  EXPECT_NEAR(o.Z, 1.330, 0.0005);
  EXPECT_NEAR(o.Abb, 1.0, 1e-12);
}

TEST(ExtendedBasoreModel, PlanarSpecularSidesFollowBeerLambertAndTheAiryLikeSeries) {
  // Planar, specular both sides, no films: single pass e^-tau, and the whole series of an
  // incoherent slab with internal reflectances RI (front) and RO (rear).
  SideInputs front{0.3, 0.3, 0.0, 0.0, 0.0, 0, 0};
  SideInputs rear{0.6, 0.6, 0.0, 0.0, 0.0, 0, 0};
  const double tau = 0.7;
  ExtendedBasoreModelClass model = MakeModel(front, rear, BulkOfTau(tau));
  Outputs o;
  ASSERT_FALSE(EvaluateInto(model, 0, 0.9, 0.05, false, o).hasError);
  const double s = std::exp(-tau);
  EXPECT_NEAR(model.S1, s, 1e-15);
  EXPECT_NEAR(model.Sn, s, 1e-15);
  const double Ri = 0.3, Ro = 0.6;
  // Of the light entering, 1 - s is absorbed on the way down and Ro * s * (1 - s) on the way back.
  // Each round trip then repeats this scaled by Ri * Ro * s^2, which the denominator sums as a
  // geometric series. With s = 0.4966 this gives A = 0.615 and T = 0.187, leaving R = 0.148.
  const double absorbed = 0.9 * (1 - s) * (1 + Ro * s) / (1 - Ri * Ro * s * s);
  const double transmitted = 0.9 * s * (1 - Ro) / (1 - Ri * Ro * s * s);
  EXPECT_NEAR(o.A, absorbed, 1e-14);
  EXPECT_NEAR(o.Abb, absorbed, 1e-14);
  EXPECT_NEAR(o.T, transmitted, 1e-14);
  EXPECT_NEAR(o.R, 1 - 0.05 - absorbed - transmitted, 1e-14);
}

TEST(ExtendedBasoreModel, DiffuseOppositeSideUsesTheDiffuseTransmission) {
  SideInputs front{-1, -1, 0.0, 0.0, 0.0, 0, 0};
  SideInputs rear;  // diffuse
  ExtendedBasoreModelClass model = MakeModel(front, rear, BulkOfTau(1.0));
  Outputs o;
  ASSERT_FALSE(EvaluateInto(model, 0, 1.0, 0.0, false, o).hasError);
  // A literal value guards against an error shared by the model and the Td helper.
  EXPECT_NEAR(model.Sn, 0.219384, 5e-7);
  EXPECT_NEAR(model.Sn, Td(1.0), 1e-15);
  EXPECT_NEAR(model.S2, model.Sn, 1e-15);
  // Without films the diffuse angle is the one whose straight path gives Td.
  EXPECT_NEAR(std::exp(-1.0 / std::cos(model.thetaN)), Td(1.0), 1e-12);
}

TEST(ExtendedBasoreModel, BothSidesSpecularKeepLaterPassesDiffuseOnlyInTheEscapeVariant) {
  SideInputs front{0.5, 0.5, 0.0, 0.0, 0.0, 0, 0};
  SideInputs rear{0.5, 0.5, 0.0, 0.0, 0.0, 0, 0};
  ExtendedBasoreModelClass model = MakeModel(front, rear, BulkOfTau(0.5));
  Outputs o;
  ASSERT_FALSE(EvaluateInto(model, 0, 1.0, 0.0, false, o).hasError);
  EXPECT_NEAR(model.Sn, std::exp(-0.5), 1e-15);
  // The same model is evaluated again with only the escape flag changed, so Sn must be recomputed
  // per call. It moves from e^-0.5 = 0.607 to the diffuse value 0.443.
  ASSERT_FALSE(EvaluateInto(model, 0, 1.0, 0.0, true, o).hasError);
  EXPECT_NEAR(model.Sn, Td(0.5), 1e-15);
}

TEST(ExtendedBasoreModel, LimitsAnIlluminatedRintAboveTheLambertianValue) {
  struct Case {
    double rint;
    double tau;
    bool warned;
  };
  const double limit = 1 - 1 / (3.5 * 3.5);
  // The limit is 0.9184. The cap applies in all four cases, but the warning depends on more: 0.95
  // warns at tau = 1 and not at tau = 5, and an excess of 0.09 percent is capped silently.
  for (const Case& c : {Case{0.95, 1.0, true}, Case{0.95, 5.0, false},
                        Case{limit * 1.0009, 1.0, false}, Case{0.5, 1.0, false}}) {
    SCOPED_TRACE(c.rint);
    SideInputs front{-1, c.rint, 0.0, 0.0, 0.0, 1, 1};
    SideInputs rear{c.rint, c.rint, 0.0, 0.0, 0.0, 1, 1};
    ExtendedBasoreModelClass model = MakeModel(front, rear, BulkOfTau(c.tau));
    Outputs o;
    const MessageList m = EvaluateInto(model, 0, 1.0, 0.0, false, o);
    ASSERT_FALSE(m.hasError);
    EXPECT_NEAR(model.RI, std::min(c.rint, limit), 1e-15);
    EXPECT_EQ(model.RO, c.rint);  // the opposite side is never limited
    if (c.warned) {
      ASSERT_EQ(m.warnings.size(), 1u);
      EXPECT_EQ(m.warnings[0],
                "illuminated side internal reflectivity Rint was limited to the Lambertian "
                "limit (0.92) to ensure physical consistency");
    } else {
      EXPECT_TRUE(m.warnings.empty());
    }
  }
}

TEST(ExtendedBasoreModel, StaysFiniteWhenTheBulkAbsorbsNothing) {
  // Below the gap with free-carrier absorption off: tau = 0. Without films nothing is
  // absorbed; with films only the films absorb.
  for (double appp : {0.0, 0.05}) {
    for (bool escape : {false, true}) {
      SCOPED_TRACE(appp);
      SideInputs front{-1, -1, 0.9553932, appp, appp, 1, 0};
      SideInputs rear{0.95, 0.95, 0.0, appp, 0.0, 1, 1};
      ExtendedBasoreModelClass model = MakeModel(front, rear, BulkInputs{3.5, 0.0, 0.0});
      Outputs o;
      const MessageList m = EvaluateInto(model, 0, 0.95, 0.01, escape, o);
      ASSERT_FALSE(m.hasError) << m.errors.front();
      for (double v : {o.R, o.A, o.T, o.Abb, o.Apar, o.appp0, o.appp1, o.Z})
        EXPECT_TRUE(std::isfinite(v));
      EXPECT_EQ(o.Abb, 0.0);
      EXPECT_EQ(o.Apar, 0.0);
      if (appp == 0.0) {
        EXPECT_EQ(o.A, 0.0);
      } else {
        EXPECT_GT(o.A, 0.0);
      }
      EXPECT_NEAR(o.A + o.R + o.T + 0.01, 1.0, 1e-12);
      // Starting at -1, a value outside the valid range, reveals a call that leaves p unwritten.
      double p = -1;
      std::vector<double> e;
      ASSERT_FALSE(
          model.ComputeEscapeProbability(0, 0.95, 0.01, {0.0, kW / 2, kW}, p, e).hasError);
      EXPECT_EQ(p, 0.0);
      for (double v : e) EXPECT_TRUE(std::isfinite(v));
    }
  }
}

TEST(ExtendedBasoreModel, TotalFirstPassAbsorptionOfAThickAbsorberGivesTheFirstPassPath) {
  // e^-800 underflows: Abb/x = 1 exactly and Z falls back to the first-pass path.
  SideInputs front{-1, -1, 0.0, 0.0, 0.0, 0, 0};
  SideInputs rear;
  ExtendedBasoreModelClass thick = MakeModel(front, rear, BulkOfTau(800.0));
  Outputs o;
  const MessageList m = EvaluateInto(thick, 0, 1.0, 0.0, false, o);
  ASSERT_FALSE(m.hasError);
  EXPECT_EQ(o.Abb, 1.0);
  EXPECT_EQ(o.Z, 1.0);
}

TEST(ExtendedBasoreModel, EscapeProbabilitiesAreProbabilities) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  for (int trial = 0; trial < 500; ++trial) {
    SideInputs s0{u01(rng) < 0.5 ? -1.0 : u01(rng), u01(rng) < 0.5 ? -1.0 : u01(rng),
                  1.2 * u01(rng), 0.3 * u01(rng), 0.3 * u01(rng), u01(rng) < 0.5,
                  u01(rng) < 0.5};
    SideInputs s1{u01(rng), u01(rng), 0.0, 0.3 * u01(rng), 0.0, u01(rng) < 0.5, 1};
    const double tau = std::pow(10.0, -6.0 + 8.5 * u01(rng));
    ExtendedBasoreModelClass model = MakeModel(s0, s1, BulkOfTau(tau, 3.5, u01(rng)));
    double p = -1;
    std::vector<double> depths;
    // Eleven depths include both surfaces, 0 and kW, where an off-by-one or a boundary error would
    // show.
    for (int i = 0; i <= 10; ++i) depths.push_back(kW * i / 10.0);
    std::vector<double> e;
    const MessageList m = model.ComputeEscapeProbability(0, 1.0, 0.0, depths, p, e);
    if (m.hasError) {
      ASSERT_EQ(m.errors.front().rfind("unphysical light-trapping", 0), 0u) << m.errors.front();
      continue;
    }
    ASSERT_EQ(e.size(), depths.size());
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
    for (double v : e) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
  }
}

TEST(ExtendedBasoreModel, EscapeProbabilityOfAnEmptyDepthListIsEmpty) {
  ExtendedBasoreModelClass model = MakeModel(SideInputs{}, SideInputs{}, BulkOfTau(1.0));
  double p = -1;
  // The vector starts filled so that an empty result proves old contents are discarded rather than
  // kept or appended to. The probability p does not depend on having depths and must still be
  // positive.
  std::vector<double> e{1.0, 2.0};
  ASSERT_FALSE(model.ComputeEscapeProbability(0, 1.0, 0.0, {}, p, e).hasError);
  EXPECT_TRUE(e.empty());
  EXPECT_GT(p, 0.0);
  EXPECT_LE(p, 1.0);
}

TEST(ExtendedBasoreModel, EscapeProbabilityOfAThinBulkIsTheLambertianEscapeCone) {
  // Transparent bulk, black opposite side: only the direct term e1 = 1 / cos theta1 is left,
  // with theta1 the diffuse angle of a thin slab (cos = 1/2), so E = 2 / (4 pi n^2).
  SideInputs front;
  SideInputs rear{0.0, 0.0, 0.0, 0.0, 0.0, 1, 1};
  ExtendedBasoreModelClass model = MakeModel(front, rear, BulkOfTau(1e-9));
  double p;
  std::vector<double> e;
  ASSERT_FALSE(model.ComputeEscapeProbability(0, 1.0, 0.0, {kW / 2}, p, e).hasError);
  const double c = std::cos(model.thetaN);
  // For small t the diffuse transmission is about 1 - 2t, and matching it to exp(-t / c) gives c =
  // 1/2. The expected escape value is then 2 / (4 pi * 12.25), about 0.0130.
  EXPECT_NEAR(c, 0.5, 1e-6);
  EXPECT_NEAR(e[0], (1.0 / c) / (3.5 * 3.5) * 0.25 / M_PI, 1e-8);
  EXPECT_NEAR(p, 0.0, 1e-8);
}

TEST(GeneralizedPlanckFlux, SplittingScalesTheFluxByTheBoltzmannFactor) {
  // The Boltzmann constant over the elementary charge gives kT in eV, 0.02585 at 300 K, the same
  // unit as dmu. A splitting of 0.3 thus scales the flux by about e^11.6, or 1.1e5.
  const double kT = 1.38065e-23 * 300.0 / 1.602176e-19;
  for (double lambda : {600.0, 800.0, 1000.0}) {
    for (double dmu : {0.3, 0.6}) {
      const double ratio = GeneralizedPlanckFlux(lambda, 3.5, 1e3, dmu, 300.0) /
                           GeneralizedPlanckFlux(lambda, 3.5, 1e3, 0.0, 300.0);
      // Comparing the quotient with 1 makes the tolerance relative, which is needed as the factors
      // span many orders of magnitude.
      EXPECT_NEAR(ratio / std::exp(dmu / kT), 1.0, 1e-9) << lambda << " " << dmu;
    }
  }
  // Proportional to n^2 alpha.
  EXPECT_NEAR(GeneralizedPlanckFlux(900, 2.0, 50.0, 0.5, 300.0) /
                  GeneralizedPlanckFlux(900, 1.0, 100.0, 0.5, 300.0),
              2.0, 1e-12);
}

TEST(ExtendedBasoreModel, ZOfOnePassStaysExactWhereTheBulkTakesAlmostAllLight) {
  // Planar sides without internal reflection: one pass, Z = 1. Near tau = 30, 1 - Abb is
  // close to the rounding of Abb, so Z must come from the light that passes, not from Abb.
  const SideInputs none{0.0, 0.0, 0.0, 0.0, 0.0, 0, 0};
  // At tau = 34 the transmitted part is 1.7e-15, only some fifteen rounding steps below one, and
  // at tau = 60 it is 8.8e-27, so Abb rounds to 1 although T is still representable.
  for (double tau : {0.01, 1.0, 12.0, 20.0, 28.0, 34.0, 60.0}) {
    SCOPED_TRACE(tau);
    ExtendedBasoreModelClass model = MakeModel(none, none, BulkOfTau(tau));
    Outputs o;
    ASSERT_FALSE(EvaluateInto(model, 0, 1.0, 0.0, false, o).hasError);
    EXPECT_NEAR(o.Z, 1.0, 1e-12);
    EXPECT_NEAR(o.T, std::exp(-tau), 1e-15);
  }
  // Free carriers alone: no band-to-band path to enhance, and no error.
  ExtendedBasoreModelClass model = MakeModel(none, SideInputs{}, BulkOfTau(2.0, 3.5, 0.0));
  Outputs o;
  ASSERT_FALSE(EvaluateInto(model, 0, 1.0, 0.0, false, o).hasError);
  EXPECT_NEAR(o.Z, 1.0, 1e-12);
}
