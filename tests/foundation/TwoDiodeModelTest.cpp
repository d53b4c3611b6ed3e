#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "foundation/NumericHelpers.h"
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

// Jgen 0.04 A/cm2, J01 1e-13 A/cm2 at 300 K; the rest as the test sets it.
TwoDiodeModel Cell(double J02, double Rseries, double Rshunt) {
  TwoDiodeModel model;
  model.Jgen = 0.04;
  model.J01 = 1e-13;
  model.J02 = J02;
  model.Rseries = Rseries;
  model.Rshunt = Rshunt;
  model.Vthermal = 300 * 1.38065e-23 / 1.602176e-19;
  return model;
}

// Single-diode current in closed form: with c = 1 + Rs/Rsh, A = (V/Rsh - J01 - Jgen)/c and
// B = J01 exp(V/Vt)/c, J = A + (Vt/Rs) W((Rs/Vt) B exp(-A Rs/Vt)), or A + B for Rs = 0.
double LambertCurrent(const TwoDiodeModel& m, double V) {
  const double c = 1 + m.Rseries / m.Rshunt;
  const double A = (V / m.Rshunt - m.J01 - m.Jgen) / c;
  const double B = m.J01 * std::exp(V / m.Vthermal) / c;
  if (m.Rseries == 0) return A + B;
  const double z = m.Rseries / m.Vthermal * B * std::exp(-A * m.Rseries / m.Vthermal);
  return A + m.Vthermal / m.Rseries * LambertW(z);
}

// Largest delivered power -V*J over a dense scan of the junction voltage up to Vi_oc.
double ScannedMaximumPower(const TwoDiodeModel& m, double ViOc) {
  double best = 0;
  const int points = 100000;
  for (int i = 0; i <= points; ++i) {
    const double Vi = ViOc * i / points;
    const double J = m.J01 * std::expm1(Vi / m.Vthermal) +
                     m.J02 * std::expm1(Vi / (m.n2 * m.Vthermal)) + Vi / m.Rshunt - m.Jgen;
    best = std::max(best, -(Vi + J * m.Rseries) * J);
  }
  return best;
}

// Voc, and the power at the maximum power point.
void Characteristics(TwoDiodeModel m, double& Voc, double& Pmpp) {
  ASSERT_FALSE(m.TerminalVoltageAtCurrent(0, Voc).hasError);
  double Vi = 0, V = 0, J = 0;
  ASSERT_FALSE(m.MaximumPowerPoint(Vi, V, J).hasError);
  Pmpp = -V * J;
}

double Relative(double value, double reference) { return std::abs(value / reference - 1.0); }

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

TEST(TwoDiodeModel, CurrentAtVoltageMatchesTheLambertWSolution) {
  for (double Rseries : {0.0, 0.1, 1.0}) {
    for (double Rshunt : {1e3, 1e30}) {
      TwoDiodeModel model = Cell(0, Rseries, Rshunt);
      for (int i = 0; i <= 90; ++i) {
        const double V = -0.1 + 0.01 * i;
        double J = 0;
        const MessageList messages = model.CurrentAtVoltage(V, J);
        ASSERT_FALSE(messages.hasError) << messages.errors[0];
        const double expected = LambertCurrent(model, V);
        EXPECT_NEAR(J, expected, 1e-9 * std::abs(expected))
            << "V " << V << " Rseries " << Rseries << " Rshunt " << Rshunt;
      }
    }
  }
}

TEST(TwoDiodeModel, OpenCircuitVoltageDoesNotDependOnSeriesResistance) {
  for (double Rseries : {0.0, 0.5, 5.0}) {
    TwoDiodeModel model = Cell(0, Rseries, 1e30);
    double Voc = 0;
    ASSERT_FALSE(model.TerminalVoltageAtCurrent(0, Voc).hasError);
    EXPECT_NEAR(Voc, model.Vthermal * std::log(model.Jgen / model.J01 + 1), 1e-9)
        << "Rseries " << Rseries;
  }
}

TEST(TwoDiodeModel, LookupsWithoutFiniteResultAreErrors) {
  TwoDiodeModel model = Cell(1e-9, 0.5, 1e4);
  double Vi = 7;
  MessageList messages = model.InternalVoltageAtCurrent(-0.04, Vi);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "Two-Diode fit: no finite voltage at current density '-0.04'");
  EXPECT_EQ(Vi, 7);
  double V = 7;
  messages = model.TerminalVoltageAtCurrent(-0.05, V);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "Two-Diode fit: no finite voltage at current density '-0.05'");
  EXPECT_EQ(V, 7);

  model.J01 = std::nan("");
  double J = 7;
  messages = model.CurrentAtVoltage(0.5, J);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "Two-Diode fit: no finite current density at voltage '0.5'");
  EXPECT_EQ(J, 7);
}

TEST(TwoDiodeModel, MaximumPowerPointIsTheLargestPowerOfTheCurve) {
  TwoDiodeModel model = Cell(1e-9, 0.5, 1e4);
  double ViOc = 0;
  ASSERT_FALSE(model.InternalVoltageAtCurrent(0, ViOc).hasError);
  double Vi = 0, V = 0, J = 0;
  const MessageList messages = model.MaximumPowerPoint(Vi, V, J);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_GT(Vi, 0);
  EXPECT_LT(Vi, ViOc);
  EXPECT_LT(J, 0);
  EXPECT_NEAR(V, Vi + J * model.Rseries, 1e-15);
  const double scanned = ScannedMaximumPower(model, ViOc);
  EXPECT_NEAR(-V * J, scanned, 1e-3 * scanned);
}

TEST(TwoDiodeModel, IdealCellHasGreensFillFactor) {
  // Green 1982: FF = (voc - ln(voc + 0.72))/(voc + 1), voc = Voc/Vthermal, for an ideal
  // diode without resistances.
  TwoDiodeModel model = Cell(0, 0, 1e30);
  double Voc = 0, Pmpp = 0;
  Characteristics(model, Voc, Pmpp);
  const double voc = Voc / model.Vthermal;
  EXPECT_NEAR(Pmpp / (Voc * model.Jgen), (voc - std::log(voc + 0.72)) / (voc + 1), 1e-3);
}

TEST(TwoDiodeModel, MaximumPowerPointNeedsAPhotocurrent) {
  TwoDiodeModel model = Cell(1e-9, 0.5, 1e4);
  model.Jgen = 0;
  double Vi = 7, V = 7, J = 7;
  const MessageList messages = model.MaximumPowerPoint(Vi, V, J);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "can not determine two diode model MPP for zero Jsc");
  EXPECT_EQ(Vi, 7);
  EXPECT_EQ(V, 7);
  EXPECT_EQ(J, 7);
}

namespace {

// Points of the model's own JV curve.
void Curve(TwoDiodeModel m, double from, double to, int count, std::vector<double>& V,
           std::vector<double>& J) {
  V.clear();
  J.clear();
  for (int i = 0; i < count; ++i) {
    V.push_back(from + (to - from) * i / (count - 1));
    double current = 0;
    ASSERT_FALSE(m.CurrentAtVoltage(V.back(), current).hasError);
    J.push_back(current);
  }
}

// Free J01, J02, Rseries (and Rshunt), with bounds a decade or more around the truth.
void FreeResistiveDiodes(TwoDiodeModel& m, bool withShunt) {
  m.freeFlags[kJ01] = m.freeFlags[kJ02] = m.freeFlags[kRseries] = true;
  m.freeFlags[kRshunt] = withShunt;
  m.lowerBounds[kJ01] = 1e-15;
  m.upperBounds[kJ01] = 1e-11;
  m.lowerBounds[kJ02] = 1e-12;
  m.upperBounds[kJ02] = 1e-6;
  m.lowerBounds[kRseries] = 0;
  m.upperBounds[kRseries] = 5;
  m.lowerBounds[kRshunt] = 10;
  m.upperBounds[kRshunt] = 1e7;
}

}  // namespace

TEST(TwoDiodeModel, FitOfALightCurveRecoversVocAndMaximumPower) {
  const TwoDiodeModel truth = Cell(1e-9, 0.5, 1e4);
  std::vector<double> V, J;
  Curve(truth, 0, 0.7, 50, V, J);

  TwoDiodeModel model = Cell(3e-9, 0.75, 3e3);
  model.J01 = 3e-13;
  FreeResistiveDiodes(model, true);
  const MessageList messages = model.Fit(V, J);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_GE(model.R2, 0.999);
  EXPECT_EQ(model.fitLogBits, (std::vector<bool>{true, false, false, true}));

  double VocTrue = 0, PTrue = 0, VocFit = 0, PFit = 0;
  Characteristics(truth, VocTrue, PTrue);
  Characteristics(model, VocFit, PFit);
  EXPECT_NEAR(VocFit, VocTrue, 1e-3);
  EXPECT_NEAR(PFit, PTrue, 1e-3 * PTrue);
}

TEST(TwoDiodeModel, FitOfADarkCurveUsesRelativeResiduals) {
  TwoDiodeModel truth = Cell(1e-9, 0.5, 1e30);
  truth.Jgen = 0;
  std::vector<double> V, J;
  Curve(truth, 0.3, 0.7, 30, V, J);
  ASSERT_GT(*std::min_element(J.begin(), J.end()), 0);

  TwoDiodeModel model = truth;
  model.J01 = 3e-13;
  model.J02 = 3e-9;
  model.Rseries = 0.75;
  FreeResistiveDiodes(model, false);
  const MessageList messages = model.Fit(V, J);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  EXPECT_GE(model.R2, 0.999);
  // The dark currents span four decades; the fitted curve follows all of them.
  for (size_t i = 0; i < V.size(); ++i) {
    double current = 0;
    ASSERT_FALSE(model.CurrentAtVoltage(V[i], current).hasError);
    EXPECT_NEAR(current, J[i], 0.05 * J[i]) << "V " << V[i];
  }
}

TEST(TwoDiodeModel, FitDropsRepeatedVoltagesBeforeCountingPoints) {
  TwoDiodeModel model = Cell(3e-9, 0.75, 3e3);
  FreeResistiveDiodes(model, true);
  model.R2 = 0.5;
  const TwoDiodeModel before = model;
  const MessageList messages =
      model.Fit({0.1, 0.1, 0.2, 0.2, 0.2, 0.3}, {-0.04, -0.04, -0.039, -0.039, -0.039, -0.038});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "NLSQ: more parameters than number of points to fit");
  ExpectParameters(model, {before.Jgen, before.J01, before.J02, before.n2, before.Rseries,
                           before.Rshunt});
  EXPECT_EQ(model.R2, 0.5);
}

// The fitter's Jacobian is the derivative of its model values by the packed parameters (the
// logarithm for log-form ones): against central differences of the model callback, with all
// six parameters free and with the light curve fit's five.
TEST(TwoDiodeModel, TheFitJacobianIsTheDerivativeOfTheModelValues) {
  const std::vector<double> V = {0.0, 0.3, 0.55, 0.62, 0.68, 0.72};
  const std::vector<double> J = {-0.0399, -0.0398, -0.037, -0.03, -0.012, 0.008};
  const struct {
    std::array<bool, TwoDiodeModel::kParameters> free;
    bool logJ01, logRshunt;
  } cases[] = {
      {{true, true, true, true, true, true}, true, true},
      {{true, true, true, false, true, true}, true, true},
      {{false, true, false, false, true, true}, false, false},
  };
  for (const auto& c : cases) {
    TwoDiodeModel model = Filled();
    model.Vthermal = 0.025852;
    model.freeFlags = c.free;
    model.logJ01 = c.logJ01;
    model.logRshunt = c.logRshunt;
    const double values[] = {model.Jgen, model.J01, model.J02, model.n2, model.Rseries, model.Rshunt};
    std::vector<double> packed;
    model.fitLogBits.clear();
    for (int p = 0; p < TwoDiodeModel::kParameters; ++p) {
      if (!c.free[p]) continue;
      const bool logForm = (p == kJ01 && c.logJ01) || (p == kRshunt && c.logRshunt);
      model.fitLogBits.push_back(logForm);
      packed.push_back(logForm ? std::log(values[p]) : values[p]);
    }
    const size_t n = packed.size();
    std::vector<std::vector<double>> rows(n, std::vector<double>(V.size(), 0.0));
    std::vector<double*> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    ASSERT_FALSE(TwoDiodeJacobianCallback(packed, V, J, pointers.data(), &model).hasError);
    for (size_t k = 0; k < n; ++k) {
      const double h = 1e-6 * std::max(1.0, std::abs(packed[k]));
      std::vector<double> up = packed, down = packed, fUp = J, fDown = J;
      up[k] += h;
      down[k] -= h;
      ASSERT_FALSE(TwoDiodeModelCallback(up, V, fUp, &model).hasError);
      ASSERT_FALSE(TwoDiodeModelCallback(down, V, fDown, &model).hasError);
      for (size_t i = 0; i < V.size(); ++i) {
        const double quotient = (fUp[i] - fDown[i]) / (2 * h);
        EXPECT_NEAR(rows[k][i], quotient, 1e-6 * std::abs(quotient) + 1e-12)
            << "packed parameter " << k << " of " << n << ", V " << V[i];
      }
    }
  }
}

// A noise-free light curve of a shunted two-diode cell is fitted back to its own parameters,
// from a start 30 % to a factor 3 off, by the fit that runs until R2 no longer changes: 100
// times closer than the light curve fit's own check asks.
TEST(TwoDiodeModel, TheCloseFitRecoversTheParametersOfItsOwnCurve) {
  const struct {
    double J02, Rseries, Rshunt;
  } cases[] = {{1e-9, 0.5, 1e4}, {5e-9, 1.5, 500}, {2e-10, 0.05, 3e4}};
  for (const auto& c : cases) {
    const TwoDiodeModel truth = Cell(c.J02, c.Rseries, c.Rshunt);
    std::vector<double> V, J;
    Curve(truth, 0, 0.7, 50, V, J);
    TwoDiodeModel model = Cell(3 * c.J02, 1.3 * c.Rseries, c.Rshunt / 3);
    model.J01 = 3 * truth.J01;
    FreeResistiveDiodes(model, true);
    const MessageList messages = model.FitClosely(V, J);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    // The fit stops at 1 - R2 <= 1e-10; there J02, the least determined, is within 1e-4.
    EXPECT_GT(model.R2, 1 - 1e-10) << "Rs " << c.Rseries;
    EXPECT_LT(Relative(model.J01, truth.J01), 1e-4) << "Rs " << c.Rseries;
    EXPECT_LT(Relative(model.J02, truth.J02), 1e-3) << "Rs " << c.Rseries;
    EXPECT_LT(Relative(model.Rseries, truth.Rseries), 1e-4) << "Rs " << c.Rseries;
    EXPECT_LT(Relative(model.Rshunt, truth.Rshunt), 1e-3) << "Rs " << c.Rseries;
  }
}

// Starts of a light curve fit that end where the bounds turn the step uphill (a series
// resistance driven to its lower bound, a shunt to its upper one, or a poor minimum): the
// close fit ends there at its best point, the plain fit to the same tolerance crept on
// downhill for all its 200 iterations. The close fit's R2 is never below the plain one's, and
// where the fit is good enough to keep, the diode currents agree within 1e-6 (the creep moves
// a shunt the curve hardly determines by 0.4 %).
TEST(TwoDiodeModel, TheCloseFitEndsNoLowerThanThePlainFitWhereTheBoundsHoldIt) {
  const struct {
    double J01, J02, Rseries, Rshunt;
  } cells[] = {{1e-12, 1e-9, 0.0, 1e30}, {5e-13, 5e-9, 2.0, 300.0}};
  for (const auto& c : cells) {
    TwoDiodeModel truth = Cell(c.J02, c.Rseries, c.Rshunt);
    truth.J01 = c.J01;
    double Voc = 0, Jsc = 0;
    ASSERT_FALSE(truth.TerminalVoltageAtCurrent(0, Voc).hasError);
    ASSERT_FALSE(truth.CurrentAtVoltage(0, Jsc).hasError);
    Jsc = -Jsc;
    std::vector<double> V, J;
    Curve(truth, 0, std::floor((Voc + 0.03) * 100) / 100, static_cast<int>(std::floor((Voc + 0.03) * 100)) + 1, V, J);
    // The light curve fit's start and bounds.
    TwoDiodeModel start = truth;
    const auto setFree = [&](int p, double value, double lower, double upper) {
      double* const fields[] = {&start.Jgen, &start.J01, &start.J02, &start.n2, &start.Rseries, &start.Rshunt};
      *fields[p] = value;
      start.lowerBounds[p] = lower;
      start.upperBounds[p] = upper;
      start.freeFlags[p] = true;
    };
    const double J01 = Jsc / std::exp(Voc / truth.Vthermal), E = Jsc / std::exp(0.5 * Voc / truth.Vthermal);
    setFree(kJgen, Jsc, Jsc, 1.05 * Jsc);
    setFree(kJ01, J01, J01 / 10, 2 * J01);
    setFree(kRshunt, 3000, 10, 1e6);
    setFree(kJ02, E / 10, E * 1e-5, 2 * E);
    for (const double Rs : {0.01, 0.1, 1.0}) {
      SCOPED_TRACE("Rs " + std::to_string(c.Rseries) + ", start " + std::to_string(Rs));
      setFree(kRseries, Rs, 1e-4, 100);
      TwoDiodeModel plain = start, close = start;
      ASSERT_FALSE(plain.Fit(V, J, 1e-10, 200).hasError);
      ASSERT_FALSE(close.FitClosely(V, J).hasError);
      EXPECT_GE(close.R2, plain.R2);
      if (plain.R2 < 0.95) continue;  // a poor minimum, which the light curve fit drops
      EXPECT_LT(Relative(close.J01, plain.J01), 1e-6);
      EXPECT_LT(Relative(close.J02, plain.J02), 1e-6);
    }
  }
}
