/*
 * Checks optical constants in two ways: oscillator models against independently computed numbers,
 * and user curves against values at and beyond their points. For the Tauc-Lorentz model, the
 * imaginary part is integrated numerically by the Kramers-Kronig relation, and the result has to
 * match the real part that TaucLorentzEpsilon returns directly. Tests of settings build a
 * parameter group by hand, pass it to ReadSettings and then query n, k or absorption, while the
 * coating oscillator has its fields set directly. Wavelengths are in nm and absorption is per cm,
 * hence the factor 1e-7.
 */
#include "materials/nkClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "materials/MaterialSettings.h"

namespace {

// Jellison-Modine parameters of an amorphous-silicon-like film.
constexpr double A = 122, E0 = 3.45, Eg = 1.2, C = 2.54, epsInf = 1.15;
constexpr double pi = 3.14159265358979;

// Passes on only the imaginary part, so the quadrature below never sees the closed-form real part
// it is meant to check.
double Eps2(double E) {
  double eps1 = 0, eps2 = 0;
  TaucLorentzEpsilon(A, E0, Eg, C, epsInf, E, eps1, eps2);
  return eps2;
}

// Composite Simpson rule; the integrands below are smooth, so 20000 panels are far more
// accurate than the 1e-6 the closed form is checked to.
double Integrate(const std::function<double(double)>& f, double a, double b) {
  // Simpson's rule needs an even number of panels. An even count also puts a node exactly at the
  // midpoint, which the principal-value integral relies on.
  const int panels = 20000;
  const double h = (b - a) / panels;
  double sum = f(a) + f(b);
  for (int i = 1; i < panels; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(a + i * h);
  return sum * h / 3.0;
}

// eps_inf + (2/pi) P int_Eg^inf xi*eps2(xi)/(xi^2 - E^2) dxi, by quadrature independent of the
// closed form: the singular part is removed on an interval symmetric about E, and the tail
// is mapped onto a finite interval by xi = s + t/(1 - t).
double KramersKronigEps1(double E) {
  // Since xi^2 - E^2 = (xi - E)*(xi + E), the regular factor goes into g and only 1/(xi - E) is
  // left to treat as singular.
  auto g = [E](double xi) { return xi * Eps2(xi) / (xi + E); };
  double principal = 0.0, tailStart = Eg;
  // Below the gap the pole lies outside the integration range, so the principal part stays 0 and
  // the tail covers everything from Eg.
  if (E > Eg) {
    const double gE = g(E);
    // At xi = E (a node of the rule) the difference quotient becomes the slope g'(E).
    const double slope = (g(E + 1e-5) - g(E - 1e-5)) / 2e-5;
    // On an interval symmetric about E the principal value of gE/(xi - E) is zero, so gE can be
    // subtracted without changing the integral, and the quotient left is smooth. For E = 2.5 the
    // interval runs from 1.2 to 3.8.
    principal = Integrate([&](double xi) { return xi == E ? slope : (g(xi) - gE) / (xi - E); }, Eg,
                          2 * E - Eg);
    tailStart = 2 * E - Eg;
  }
  auto mapped = [&](double t) {
    // t = 1 stands for infinite xi, where the mapping would divide by zero. The integrand falls
    // off faster than the mapping factor grows, so its limit there is 0.
    if (t >= 1.0) return 0.0;
    const double xi = tailStart + t / (1 - t);
    // The last divisor comes from the change of variable, dxi = dt/(1 - t)^2. Above the gap the
    // tail starts at 2*E - Eg, which is greater than E, so xi - E never reaches zero.
    return g(xi) / (xi - E) / ((1 - t) * (1 - t));
  };
  const double tail = Integrate(mapped, 0.0, 0.5) + Integrate(mapped, 0.5, 1.0);
  return epsInf + 2 / pi * (principal + tail);
}

nkClass TaucLorentzConstants(double c = C) {
  nkClass constants;
  ParameterClass material = TaucLorentzMaterial(A, E0, Eg, c, epsInf);
  EXPECT_FALSE(constants.ReadSettings(material).hasError);
  return constants;
}

}  // namespace

TEST(TaucLorentz, RealPartIsTheKramersKronigTransformOfTheImaginaryPart) {
  // 0.5 lies below the gap and takes the branch without a pole; the other three lie above it and
  // use the symmetric interval.
  for (double E : {0.5, 1.5, 2.5, 5.0}) {
    double eps1 = 0, eps2 = 0;
    TaucLorentzEpsilon(A, E0, Eg, C, epsInf, E, eps1, eps2);
    EXPECT_NEAR(eps1, KramersKronigEps1(E), 1e-6) << "E = " << E;
  }
}

TEST(TaucLorentz, PublishedParametersGiveTheValuesAtTwoAndAHalfElectronvolts) {
  double eps1 = 0, eps2 = 0;
  TaucLorentzEpsilon(A, E0, Eg, C, epsInf, 2.5, eps1, eps2);
  EXPECT_NEAR(eps1, 18.6524, 1e-4);
  EXPECT_NEAR(eps2, 9.9996, 1e-4);
  double n = 0, k = 0;
  EXPECT_FALSE(TaucLorentzConstants().EvaluateTaucLorentz(2.5, n, k).hasError);
  // n and k are the complex square root of the values above: |eps| is about 21.164, so n =
  // sqrt((21.164 + 18.652)/2) = 4.4618 and k = 9.9996/(2*n) = 1.1206.
  EXPECT_NEAR(n, 4.4618, 1e-4);
  EXPECT_NEAR(k, 1.1206, 1e-4);
}

TEST(TaucLorentz, IsFiniteAtTheGapAndTransparentBelowIt) {
  double eps1 = 0, eps2 = 0;
  TaucLorentzEpsilon(A, E0, Eg, C, epsInf, Eg, eps1, eps2);
  EXPECT_NEAR(eps1, 13.1242, 1e-4);
  EXPECT_EQ(eps2, 0.0);
  // Continuous across the gap: the combined logarithm tends to 0 there.
  double below = 0, above = 0, ignored = 0;
  TaucLorentzEpsilon(A, E0, Eg, C, epsInf, Eg - 1e-7, below, ignored);
  TaucLorentzEpsilon(A, E0, Eg, C, epsInf, Eg + 1e-7, above, ignored);
  EXPECT_NEAR(below, eps1, 1e-5);
  EXPECT_NEAR(above, eps1, 1e-5);
  nkClass constants = TaucLorentzConstants();
  for (double E : {0.3, 0.8, 1.0, Eg}) {
    double n = 0, k = 0;
    EXPECT_FALSE(constants.EvaluateTaucLorentz(E, n, k).hasError);
    EXPECT_EQ(k, 0.0) << E;
    EXPECT_GT(n, 1.0) << E;
  }
}

TEST(TaucLorentz, BroadeningOfTwiceE0OrMoreIsLimitedWithAWarning) {
  for (double factor : {2.0, 3.0}) {
    nkClass constants;
    // The closed form contains sqrt(4*E0^2 - C^2), which is zero at C = 2*E0 and not real beyond
    // it. Both factors, C = 6.9 and C = 10.35, must therefore end at 1.998*3.45 = 6.8931, with a
    // warning and not an error.
    ParameterClass material = TaucLorentzMaterial(A, E0, Eg, factor * E0, epsInf);
    const MessageList messages = constants.ReadSettings(material);
    EXPECT_FALSE(messages.hasError);
    ASSERT_EQ(messages.warnings.size(), 1u) << factor;
    EXPECT_EQ(messages.warnings[0], "Tauc-Lorentz parameter C was limited to C < 2*E0");
    EXPECT_DOUBLE_EQ(constants.C, 1.998 * E0);
    double n = 0, k = 0;
    EXPECT_FALSE(constants.GetNK(500, n, k).hasError);
    EXPECT_TRUE(std::isfinite(n) && std::isfinite(k)) << factor;
  }
  nkClass constants;
  ParameterClass material = TaucLorentzMaterial(A, E0, Eg, C, epsInf);
  EXPECT_TRUE(constants.ReadSettings(material).warnings.empty());
  EXPECT_EQ(constants.C, C);
  EXPECT_EQ(constants.epsInf, epsInf);
  EXPECT_EQ(constants.materialName, "aSi");
}

TEST(TaucLorentz, WavelengthIsConvertedToPhotonEnergy) {
  nkClass constants = TaucLorentzConstants();
  // hcq is in eV cm, about 1.23984e-4, so a wavelength of 1240 nm gives slightly less than 1 eV.
  EXPECT_NEAR(constants.hcq / (1240 * 1e-7), 0.99987, 1e-5);
  double n = 0, k = 0, nE = 0, kE = 0, alpha = 0;
  EXPECT_FALSE(constants.GetNK(400, n, k).hasError);
  constants.EvaluateTaucLorentz(constants.hcq / (400 * 1e-7), nE, kE);
  // Exact equality holds only while GetNK converts the wavelength with the same expression as the
  // line above; 400 nm is about 3.1 eV.
  EXPECT_EQ(n, nE);
  EXPECT_EQ(k, kE);
  EXPECT_FALSE(constants.GetAbsorptionCoefficient(400, alpha).hasError);
  EXPECT_NEAR(alpha, 4 * pi * k / 400e-7, 1e-9 * alpha);
  std::vector<double> nv, kv, alphas;
  EXPECT_FALSE(constants.GetNKVectors({400, 800}, nv, kv).hasError);
  ASSERT_EQ(nv.size(), 2u);
  EXPECT_EQ(nv[0], n);
  EXPECT_FALSE(constants.GetAbsorptionCoefficients({400, 800}, alphas).hasError);
  ASSERT_EQ(alphas.size(), 2u);
  EXPECT_EQ(alphas[0], alpha);
  // A zero wavelength has no finite photon energy, so it must be reported as an error.
  EXPECT_TRUE(constants.GetNK(0, n, k).hasError);
}

TEST(CoatingOscillator, MatchesTaucLorentzWithUnitBackground) {
  nkClass oscillator;
  oscillator.modelKind = nkClass::CoatingOscillator;
  oscillator.A = 85, oscillator.E0 = 11, oscillator.Eg = 3.5, oscillator.C = 3, oscillator.a = 5e-5;
  nkClass reference;
  ParameterClass material = TaucLorentzMaterial(85, 11, 3.5, 3, 1.0);
  ASSERT_FALSE(reference.ReadSettings(material).hasError);
  // The small margin keeps 5.0 in the loop although the steps of 0.1 add up with rounding. The
  // range runs across Eg = 3.5, so both the transparent and the absorbing side are compared.
  for (double E = 1.0; E <= 5.0 + 1e-9; E += 0.1) {
    double n = 0, k = 0, nRef = 0, kRef = 0;
    EXPECT_FALSE(oscillator.EvaluateCoatingOscillator(E, n, k).hasError);
    reference.EvaluateTaucLorentz(E, nRef, kRef);
    EXPECT_NEAR(n, nRef, 1e-4) << E;
    EXPECT_NEAR(k, kRef, 1e-4) << E;
  }
  double n = 0, k = 0;
  oscillator.EvaluateCoatingOscillator(2.0, n, k);
  EXPECT_NEAR(n, 2.0494, 1e-4);
  oscillator.EvaluateCoatingOscillator(5.0, n, k);
  EXPECT_NEAR(k, 0.0296, 1e-4);
  // GetNK evaluates the oscillator point by point, like the Tauc-Lorentz kind.
  double nAt = 0, kAt = 0;
  // The wavelength is chosen so that GetNK converts it back to 5.0 eV. The round trip can change
  // the last digits, hence a tolerance instead of equality.
  EXPECT_FALSE(oscillator.GetNK(oscillator.hcq / (5.0 * 1e-7), nAt, kAt).hasError);
  EXPECT_NEAR(kAt, k, 1e-12);
}

TEST(nkClass, SetTemperatureTellsWhetherTheValueChanged) {
  nkClass constants;
  EXPECT_TRUE(constants.SetTemperature(300));
  EXPECT_FALSE(constants.SetTemperature(300));
  EXPECT_EQ(constants.opticalData.temperature, 300);
  EXPECT_TRUE(constants.SetTemperature(std::numeric_limits<double>::quiet_NaN()));
  // NaN is unequal even to itself, so setting it again still counts as a change.
  EXPECT_TRUE(constants.SetTemperature(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(constants.SetTemperature(310));
}

TEST(nkClass, AbsorptionCurveIsSetOnlyByUsableInput) {
  nkClass constants;
  EXPECT_FALSE(constants.SetAbsorptionCurve({}, {}).hasError);
  EXPECT_FALSE(constants.HasAbsorptionCurve());
  EXPECT_FALSE(constants.SetAbsorptionCurve({400, 800}, {1e-4, 2e-4}).hasError);
  EXPECT_TRUE(constants.HasAbsorptionCurve());
  EXPECT_NEAR(constants.GetAbsorptionCurve().Evaluate(600), 1.5e-4, 1e-12);
  // Empty input keeps the curve; a broken pair is reported and keeps it too.
  EXPECT_FALSE(constants.SetAbsorptionCurve({}, {5.0}).hasError);
  EXPECT_TRUE(constants.SetAbsorptionCurve({400, 800}, {1.0}).hasError);
  EXPECT_TRUE(constants.HasAbsorptionCurve());
  EXPECT_NEAR(constants.GetAbsorptionCurve().Evaluate(600), 1.5e-4, 1e-12);
}

namespace {

ParameterClass UserCurveMaterial() {
  ParameterClass material;
  material.name = "User(1)";
  material.fullName = "Material.User(1)";
  SetText(material, "Name", "glass");
  SetText(material, "nkModel", "user");
  SetCurve(material, "nk.n", {400, 600, 800}, {1.6, 1.5, 1.45});
  SetCurve(material, "nk.k", {400, 600, 800}, {1e-3, 5e-4, 0.0});
  SetText(material, "FCAModel", "user");
  SetCurve(material, "FCA", {500, 1000}, {1.0, 4.0});
  return material;
}

}  // namespace

TEST(nkClass, UserCurvesGiveInterpolatedAndContinuedValues) {
  nkClass constants;
  ParameterClass material = UserCurveMaterial();
  ASSERT_FALSE(constants.ReadSettings(material).hasError);
  EXPECT_EQ(constants.modelKind, nkClass::Tabulated);
  EXPECT_EQ(constants.opticalData.nkSource, OpticalDataClass::SourceUser);
  double n = 0, k = 0;
  EXPECT_FALSE(constants.GetNK(600, n, k).hasError);
  EXPECT_DOUBLE_EQ(n, 1.5);
  EXPECT_DOUBLE_EQ(k, 5e-4);
  // Beyond the table the curve continues linearly: below 400 nm n keeps rising.
  EXPECT_FALSE(constants.GetNK(300, n, k).hasError);
  // The first segment falls by 0.1 over 200 nm, so continuing it 100 nm below the table gives
  // about 1.65.
  EXPECT_GT(n, 1.6);
  // Tabulated alpha is 4*pi*k/lambda formed at the user's points.
  std::vector<double> alpha;
  EXPECT_FALSE(constants.GetAbsorptionCoefficients({400, 600}, alpha).hasError);
  ASSERT_EQ(alpha.size(), 2u);
  EXPECT_NEAR(alpha[0], 4 * pi * 1e-3 / 400e-7, 1e-6 * alpha[0]);
  EXPECT_NEAR(alpha[1], 4 * pi * 5e-4 / 600e-7, 1e-6 * alpha[1]);
  // An empty grid returns the n curve's points for n and k.
  std::vector<double> nv, kv;
  EXPECT_FALSE(constants.GetNKVectors({}, nv, kv).hasError);
  EXPECT_EQ(nv, (std::vector<double>{1.6, 1.5, 1.45}));
  EXPECT_EQ(kv.size(), 3u);
  // The user's free-carrier curve, and its points for an empty grid.
  std::vector<double> grid, fca;
  EXPECT_FALSE(constants.UsesMaterialFcaModel());
  EXPECT_FALSE(constants.GetFreeCarrierAbsorptionCurve(grid, fca).hasError);
  // The empty grid is also an output: it is filled with the curve's own wavelengths, 500 and 1000.
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_NEAR(grid[0], 500, 1e-9);
  EXPECT_NEAR(grid[1], 1000, 1e-9);
  EXPECT_EQ(fca, (std::vector<double>{1.0, 4.0}));
}

TEST(nkClass, FreeCarrierCurveIsZeroWhenOffAndUntouchedWithTheMaterialModel) {
  nkClass constants;
  ParameterClass material = UserCurveMaterial();
  SetText(material, "FCAModel", "off");
  ASSERT_FALSE(constants.ReadSettings(material).hasError);
  std::vector<double> grid = {300, 900, 1500}, fca;
  EXPECT_FALSE(constants.GetFreeCarrierAbsorptionCurve(grid, fca).hasError);
  // The group still holds an FCA curve, but 'off' takes precedence and gives one zero for each
  // grid point.
  EXPECT_EQ(fca, (std::vector<double>{0.0, 0.0, 0.0}));

  SetText(material, "FCAModel", "Si-BakerFinch2014");
  // Reading the same object again has to replace the earlier 'off' choice.
  ASSERT_FALSE(constants.ReadSettings(material).hasError);
  EXPECT_TRUE(constants.UsesMaterialFcaModel());
  std::vector<double> untouched = {7.0};
  EXPECT_FALSE(constants.GetFreeCarrierAbsorptionCurve(grid, untouched).hasError);
  // With the material's model the call succeeds but writes nothing, so a caller must check
  // UsesMaterialFcaModel before using the output.
  EXPECT_EQ(untouched, std::vector<double>{7.0});
}

TEST(nkClass, MissingUserCurveEndsTheRead) {
  nkClass constants;
  ParameterClass material;
  material.fullName = "Material.User(2)";
  SetText(material, "nkModel", "user");
  const MessageList messages = constants.ReadSettings(material);
  ASSERT_TRUE(messages.hasError);
  // Neither curve is set, and the first error names nk.k, with the group's full name in front.
  EXPECT_EQ(messages.errors[0], "missing setting for required parameter 'Material.User(2).nk.k'");
}
