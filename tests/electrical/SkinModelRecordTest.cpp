/*
 * Checks the parts of a skin's model record that need no detailed solve: what Init derives from
 * the skin's settings and layers, the current-voltage table of a subcell, the hooks that pass
 * generation on to the record, and the law of the vertical contact. A test sets up a skin, calls
 * Init and then queries the record, since the later calls work on what Init stored. Subcell tables
 * are kept per generation current, so the order of lookups matters in some tests. Expected values
 * come from closed forms or from a bisection that is independent of the tested code.
 */
#include "electrical/SkinModelRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "LumpedSkinFixture.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNi = 9.65e9;

// kT/q, about 0.025852 V at 300 K.
double ThermalVoltageOf(double T) { return T * 1.38065e-23 / 1.602176e-19; }

// Root of I(u) = u/rho - J0MIS (exp(-u/Vt) - 1) = J by bisection: I rises monotonically in u.
double BisectedDrop(double J, double rho, double J0MIS, double Vt) {
  // expm1 keeps the exponential term accurate for drops far below Vt, where exp(x) - 1 would lose
  // its digits.
  auto I = [&](double u) { return u / rho - J0MIS * std::expm1(-u / Vt); };
  // The bracket doubles outwards until it encloses the root. This ends because the ohmic term
  // grows without bound in both directions.
  double lo = -1.0, hi = 1.0;
  while (I(lo) > J) lo *= 2.0;
  while (I(hi) < J) hi *= 2.0;
  // The search stops when the midpoint falls on one of the ends, which means that no double lies
  // between them; 400 steps are just a cap.
  for (int i = 0; i < 400 && hi - lo > 0.0; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    (I(mid) < J ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

TEST(SkinModelRecord, SheetResistanceOfLumpedSkins) {
  struct Case {
    const char* what;
    LumpedSkin skin;
    double expected;
  };
  std::vector<Case> cases;
  cases.push_back({"without lateral conduction", LumpedSkin(2), kInf});
  {
    LumpedSkin s(1, 100.0);
    s.AddLayer("transport", 1, 50.0);
    // 100 and 50 Ohm in parallel give 33.3 Ohm.
    cases.push_back({"outer transport layer in parallel", s, 1.0 / (1.0 / 100.0 + 1.0 / 50.0)});
  }
  {
    LumpedSkin s(1, 100.0);
    s.AddLayer("transport", 1, 50.0);
    s.AddLayer("transport", 0, 80.0);
    s.AddLayer("transport", 1, 40.0);
    // The walk begins at the layer added last: 40 Ohm joins the lumped 100, the polarity 0 layer
    // stops it, and the 50 Ohm layer behind is not reached. The result is 28.6 Ohm.
    cases.push_back({"a layer of the other polarity ends the walk", s, 1.0 / (1.0 / 100.0 + 1.0 / 40.0)});
  }
  {
    LumpedSkin s(1, 100.0, "total");
    s.AddLayer("transport", 1, 50.0);
    cases.push_back({"a total sheet resistance takes no layers", s, 100.0});
  }
  {
    LumpedSkin s(1, 100.0);
    s.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
    cases.push_back({"subcell without outer transport layer keeps the lumped value", s, 100.0});
  }
  {
    LumpedSkin s(1, 100.0);
    s.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
    s.AddLayer("transport", 1, 60.0);
    cases.push_back({"subcell with outer transport layer takes it alone", s, 60.0});
  }
  for (Case& c : cases) {
    // The skins were copied into the vector, which may have moved them again while growing, so
    // they are relinked at their final place before Init. This is why the loop takes a non-const
    // reference.
    c.skin.Relink();
    SkinModelRecord record;
    const MessageList messages = record.Init(c.skin.skin, kNi, 300.0, false);
    ASSERT_FALSE(messages.hasError) << c.what << ": " << messages.errors.front();
    // The difference of two infinities is NaN, so the infinite case is compared by equality and
    // not with a tolerance.
    if (std::isinf(c.expected))
      EXPECT_EQ(record.GetSheetResistance(), kInf) << c.what;
    else
      EXPECT_NEAR(record.GetSheetResistance(), c.expected, 1e-12 * c.expected) << c.what;
  }
}

TEST(SkinModelRecord, InitTakesThermalVoltageContactAndResetsGeneration) {
  LumpedSkin s(0, 80.0);
  s.skin.lumpedElectrics.verticalResistivity.ohmicResistivity = 0.1;
  s.skin.lumpedElectrics.verticalResistivity.MISJ0 = 2e-3;
  SkinModelRecord record;
  // Stale values are planted before Init so that its resets show: Jgen has to return to zero and
  // the change flag to true.
  record.Jgen = 0.5;
  record.generationChanged = false;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, true).hasError);
  EXPECT_DOUBLE_EQ(record.Vt, ThermalVoltageOf(300.0));
  EXPECT_DOUBLE_EQ(record.subcellModel.Vthermal, record.Vt);
  EXPECT_EQ(record.polarity, 0);
  EXPECT_EQ(record.rhoVertical, 0.1);
  EXPECT_EQ(record.J0MIS, 2e-3);
  EXPECT_EQ(record.Jgen, 0.0);
  EXPECT_EQ(record.bulkNi, kNi);
  EXPECT_TRUE(record.generationChanged);
  EXPECT_FALSE(record.subcellAsNodes);  // the side flag needs a subcell
  EXPECT_EQ(record.RsheetBelowSubcell, kInf);
  EXPECT_EQ(record.RsheetAboveSubcell, kInf);
}

TEST(SkinModelRecord, PresolveModeAndJ0FactorComeFromTheMultiscaleSettings) {
  struct Case {
    const char* type;
    double multiplier;
    int mode;
    double factor;
  };
  // Without a multiscale type the multiplier of 3 is ignored and the factor stays 1; the named
  // types take the multiplier as it is.
  const Case cases[] = {{"", 3.0, 0, 1.0},
                        {"single point", 1.5, 0, 1.5},
                        {"injection dependent recombination", 1.2, 1, 1.2},
                        {"full", 2.0, 2, 2.0}};
  for (const Case& c : cases) {
    LumpedSkin s;
    s.skin.multiscaleModelType = c.type;
    s.skin.textureMultiplier = c.multiplier;
    SkinModelRecord record;
    ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
    EXPECT_EQ(record.presolveMode, c.mode) << c.type;
    EXPECT_EQ(record.J0Multiplier, c.factor) << c.type;
  }
}

TEST(SkinModelRecord, SubcellSheetResistancesBelowAndAbove) {
  // near-surface, n transport (below the subcell), p transport (above), subcell
  LumpedSkin s(1, 100.0);
  s.AddLayer("near-surface", 1);
  s.AddLayer("transport", 1, 50.0);
  s.AddLayer("transport", 0, 70.0);
  s.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  // The lumped 100 Ohm stays out of this value, since in parallel with 50 Ohm it would give 33.3.
  EXPECT_DOUBLE_EQ(record.RsheetBelowSubcell, 50.0);
  EXPECT_DOUBLE_EQ(record.RsheetAboveSubcell, 70.0);
}

// A record on a skin with one two-diode subcell: J01 = 1e-13, a shunt of 1e11 and a reference
// voltage of 0.67 V. The record is declared after the skin and is therefore destroyed first.
class TwoDiodeSubcell : public ::testing::Test {
 protected:
  void SetUp() override {
    s.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
    ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  }
  LumpedSkin s;
  SkinModelRecord record;
};

TEST_F(TwoDiodeSubcell, OpenCircuitVoltageAndTableFollowTheGeneration) {
  SplineClass curve;
  // A series conductance of 1e30 makes the J/G shift of the voltages vanish, so the plain table
  // comes back.
  ASSERT_FALSE(record.GetSubcellJVCurve(0.02, 1e30, curve).hasError);
  // Voc = Vt ln(Jgen/J01 + 1) with the shunt negligible.
  EXPECT_NEAR(record.subcellVoc, 0.67271, 5e-6);
  EXPECT_NEAR(record.subcellVoc, ThermalVoltageOf(300.0) * std::log1p(0.02 / 1e-13), 1e-7);
  // The table's range comes from the reference voltage of 0.67 V and not from the computed Voc: it
  // runs from minus one to plus two times that value.
  ASSERT_EQ(curve.X.size(), 100u);
  EXPECT_NEAR(curve.X.front(), -0.67, 1e-12);
  EXPECT_NEAR(curve.X.back(), 2.0 * 0.67, 1e-12);
  EXPECT_NEAR(curve.Evaluate(0.0), -0.02, 1e-9);

  // The same J01 at 298.15 K, so the lower Voc comes from the smaller thermal voltage alone:
  // 0.025693 * ln(2e11) = 0.66856 V.
  LumpedSkin cooler;
  cooler.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
  SkinModelRecord atRoom;
  ASSERT_FALSE(atRoom.Init(cooler.skin, kNi, 298.15, false).hasError);
  ASSERT_FALSE(atRoom.GetSubcellJVCurve(0.02, 1e30, curve).hasError);
  EXPECT_NEAR(atRoom.subcellVoc, 0.66856, 5e-6);
}

TEST_F(TwoDiodeSubcell, SecondEvaluationAtTheSameGenerationRebuildsNothing) {
  // The variable zero starts at 1 so that the check below proves that the call writes it.
  double J = 0.0, dJ = 0.0, dJ2 = 0.0, zero = 1.0, Vint = 0.0;
  ASSERT_FALSE(record.EvaluateSubcell(0.65, 0.02, J, dJ, dJ2, zero, Vint).hasError);
  EXPECT_EQ(dJ, dJ2);
  EXPECT_EQ(zero, 0.0);
  // No series resistance: the internal voltage is V, up to the table's interpolation of J.
  EXPECT_NEAR(Vint, 0.65, 1e-4);
  EXPECT_NEAR(J, 1e-13 * std::expm1(0.65 / record.Vt) - 0.02, 1e-3 * std::abs(J));
  // Mark the table: a rebuild would replace it.
  record.subcellCurveNoDrop.Y[50] += 1.0;
  const double marked = record.subcellCurveNoDrop.Y[50];
  ASSERT_FALSE(record.EvaluateSubcell(0.3, 0.02, J, dJ, dJ2, zero, Vint).hasError);
  EXPECT_EQ(record.subcellCurveNoDrop.Y[50], marked);
  ASSERT_FALSE(record.EvaluateSubcell(0.3, 0.021, J, dJ, dJ2, zero, Vint).hasError);
  EXPECT_NE(record.subcellCurveNoDrop.Y[50], marked);
}

TEST_F(TwoDiodeSubcell, SeriesConductanceMovesEveryVoltageByJOverG) {
  SplineClass plain, shifted;
  ASSERT_FALSE(record.GetSubcellJVCurve(0.02, 1e30, plain).hasError);
  ASSERT_FALSE(record.GetSubcellJVCurve(0.02, 10.0, shifted).hasError);
  ASSERT_EQ(plain.X.size(), shifted.X.size());
  for (size_t i = 0; i < plain.X.size(); ++i) {
    EXPECT_EQ(shifted.Y[i], plain.Y[i]);
    // A point at -0.02 A/cm2 moves by -0.02 / 10 = -2 mV, while the currents themselves stay as
    // they are.
    EXPECT_NEAR(shifted.X[i], plain.X[i] + plain.Y[i] / 10.0, 1e-12);
  }
}

TEST_F(TwoDiodeSubcell, ReverseBiasInternalVoltageIsFound) {
  // Beyond short circuit J < -Jgen; the diode's log start value does not exist there.
  double V = 1.0;
  ASSERT_FALSE(record.SubcellVoltageAtCurrent(0.02, -0.02 - 1e-10, V).hasError);
  // The shunt carries almost all of the missing 1e-10: -9.99 / 1e11 = -9.99e-11, and the saturated
  // diode adds the last -1e-13.
  EXPECT_NEAR(V, -9.99, 1e-3);  // x / Rshunt + J01 (exp(x / Vt) - 1) = -1e-10
}

TEST(SkinModelRecord, VerticalDropEntersOnlyTheTableThatAsksForIt) {
  LumpedSkin s;
  s.skin.lumpedElectrics.verticalResistivityEnabled = true;
  s.skin.lumpedElectrics.verticalResistivity.ohmicResistivity = 0.5;
  s.AddTwoDiodeSubcell(1e-13, 0.0, 0.0, 1e11, 0.67);
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  double J = 0.0, dJ = 0.0, dJ2 = 0.0, zero = 0.0, Vint = 0.0;
  ASSERT_FALSE(record.EvaluateSubcell(0.3, 0.02, J, dJ, dJ2, zero, Vint).hasError);
  SplineClass withDrop;
  ASSERT_FALSE(record.GetSubcellJVCurve(0.02, 1e30, withDrop).hasError);
  // Both lookups at one generation, in either order, keep their own variant.
  ASSERT_EQ(withDrop.X.size(), record.subcellCurveNoDrop.X.size());
  // At -0.02 A/cm2 the contact moves the voltage by 0.5 * -0.02 = -10 mV against the table without
  // the drop.
  for (size_t i = 0; i < withDrop.X.size(); ++i)
    EXPECT_NEAR(withDrop.X[i], record.subcellCurveNoDrop.X[i] + 0.5 * withDrop.Y[i], 1e-12);
  ASSERT_FALSE(record.EvaluateSubcell(0.3, 0.02, J, dJ, dJ2, zero, Vint).hasError);
  EXPECT_EQ(J, record.subcellCurveNoDrop.Evaluate(0.3));
}

TEST(SkinModelRecord, UserSubcellCurveCarriesMinusJgenAtZeroVolts) {
  LumpedSkin s;
  SkinLayerClass& layer = s.AddLayer("lumped-subcell", 1);
  layer.subcell.JVType = "user";
  std::vector<double> V, J;
  for (int i = 0; i <= 120; ++i) {
    V.push_back(-0.3 + 0.01 * i);
    J.push_back(1e-12 * std::expm1(V.back() / 0.02585) - 0.015);
  }
  ASSERT_FALSE(layer.subcell.userJV.Build(V, J).hasError);
  // Jsc is read back from the spline and not set to 0.015, so that it agrees with what the curve
  // really gives at zero volts.
  layer.subcell.Jsc = -layer.subcell.userJV.Evaluate(0.0);
  layer.subcell.VocRef = 0.6;
  // This layer was added by hand and not through AddTwoDiodeSubcell, so it is marked as the
  // subcell here, before Init reads the skin.
  s.MarkSubcell();
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  SplineClass curve;
  ASSERT_FALSE(record.GetSubcellJVCurve(0.025, 1e30, curve).hasError);
  // The curve is shifted by the missing 0.01 A/cm2 and not scaled. Scaling would leave Voc near
  // 0.606 V instead of 0.619 V, well outside the tolerance of 2 mV used below.
  EXPECT_NEAR(record.userSubcellCurve.Evaluate(0.0), -0.025, 1e-12);
  EXPECT_NEAR(curve.Evaluate(0.0), -0.025, 1e-6);
  // Voc of the shifted curve: 1e-12 (exp(V/Vt) - 1) = 0.025.
  EXPECT_NEAR(record.subcellVoc, 0.02585 * std::log1p(0.025 / 1e-12), 2e-3);
  double Vat = 0.0;
  ASSERT_FALSE(record.SubcellVoltageAtCurrent(0.025, 0.0, Vat).hasError);
  EXPECT_NEAR(Vat, record.subcellVoc, 1e-9);
}

TEST(SkinModelRecord, WithoutSubcellTheLookupsLeaveEverythingAlone) {
  LumpedSkin s;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  SplineClass curve;
  ASSERT_FALSE(curve.Build({0.0, 1.0}, {2.0, 3.0}).hasError);
  ASSERT_FALSE(record.GetSubcellJVCurve(0.02, 1e30, curve).hasError);
  EXPECT_EQ(curve.X, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(curve.Y, (std::vector<double>{2.0, 3.0}));
  // Unlike the curve, the voltage is written: the 5 has to turn into 0.
  double V = 5.0;
  ASSERT_FALSE(record.SubcellVoltageAtCurrent(0.02, -0.01, V).hasError);
  EXPECT_EQ(V, 0.0);
}

TEST(SkinModelRecord, GenerationHooksOfTheSkinReachTheRecord) {
  LumpedSkin s;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  // The link is set by hand here; the skin's generation calls reach the record through it, and
  // RecordOfSkin finds the record by it.
  s.skin.generationReceiver = &record;
  EXPECT_EQ(RecordOfSkin(s.skin), &record);
  record.generationChanged = false;
  s.skin.AddGenerationCurrent(0.01);
  s.skin.AddGenerationCurrent(0.02);
  EXPECT_DOUBLE_EQ(record.Jgen, 0.03);
  s.skin.MarkGenerationChanged();
  EXPECT_TRUE(record.generationChanged);
  s.skin.ResetGeneration();
  EXPECT_EQ(record.Jgen, 0.0);
  SkinFeatureClass unlinked;
  EXPECT_EQ(RecordOfSkin(unlinked), nullptr);
}

TEST(VerticalContact, DropIsTheExactInverseForEveryCurrent) {
  const double Vt = ThermalVoltageOf(300.0);
  struct Contact {
    double rho, J0MIS;
  };
  // The two contacts lie at opposite ends. Near zero the first conducts mainly through the MIS
  // path, 383.8 / Vt being about 14800 against 1 / rho = 10, while the second is practically ohmic
  // up to 1 A/cm2.
  for (const Contact c : {Contact{0.1, 383.8}, Contact{1e-3, 1e-6}}) {
    // The small excess in the bound keeps the decade at 1 A/cm2 in the loop although repeated
    // multiplication by ten may round slightly upwards.
    for (double magnitude = 1e-9; magnitude <= 1.0 + 1e-12; magnitude *= 10.0) {
      for (double J : {magnitude, -magnitude}) {
        const double u = VerticalContactDrop(J, c.rho, c.J0MIS, Vt);
        ASSERT_FALSE(std::isnan(u)) << c.rho << " " << J;
        const double reference = BisectedDrop(J, c.rho, c.J0MIS, Vt);
        // The absolute 1e-12 V takes over at the smallest currents, where the first contact drops
        // only about 7e-14 V.
        EXPECT_NEAR(u, reference, 1e-9 * std::abs(reference) + 1e-12) << c.rho << " " << J;
      }
    }
  }
  // The case the asymptotic branch used to get wrong: |J| < J0MIS in reverse.
  EXPECT_NEAR(VerticalContactDrop(-1.0, 0.1, 383.8, Vt), -6.72e-5, 0.02e-5);
}

TEST(VerticalContact, OhmicZeroCurrentAndZeroResistivityLimits) {
  const double Vt = ThermalVoltageOf(300.0);
  // With J0MIS = 0 the law is plain Ohm, 0.03 * 0.2 = 0.006 V. The other two limits are exact
  // zeros, so they are compared by equality.
  EXPECT_DOUBLE_EQ(VerticalContactDrop(0.03, 0.2, 0.0, Vt), 0.006);
  EXPECT_EQ(VerticalContactDrop(0.0, 0.2, 5.0, Vt), 0.0);
  EXPECT_EQ(VerticalContactDrop(0.03, 0.0, 5.0, Vt), 0.0);
}

TEST(VerticalContact, SeriesCurrentOhmicLimit) {
  LumpedSkin s;
  s.skin.lumpedElectrics.verticalResistivity.ohmicResistivity = 1e-3;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  double I = 0.0, G = 0.0, dIdV = 0.0, zero = 1.0;
  ASSERT_FALSE(record.VerticalContactCurrent(0.02, 1e30, I, G, dIdV, zero).hasError);
  EXPECT_NEAR(G, 1000.0, 1e-9);
  EXPECT_NEAR(I, 20.0, 1e-9);
  EXPECT_EQ(dIdV, G);
  EXPECT_EQ(zero, 0.0);
}

TEST(VerticalContact, SeriesCurrentWithMISTermSolvesTheSeriesLaw) {
  LumpedSkin s;
  s.skin.lumpedElectrics.verticalResistivity.ohmicResistivity = 0.1;
  s.skin.lumpedElectrics.verticalResistivity.MISJ0 = 1e-3;
  SkinModelRecord record;
  ASSERT_FALSE(record.Init(s.skin, kNi, 300.0, false).hasError);
  const double Vt = record.Vt, rho = 0.1, J0 = 1e-3;
  for (double g : {1.0, 50.0, 1e4}) {
    // The values of 2e-7 V lie just outside the small-voltage branch, and 50 V is nearly 2000 Vt,
    // where a direct exponential would overflow a double.
    for (double V : {-50.0, -1.0, -0.2, -1e-3, -2e-7, 2e-7, 1e-3, 0.2, 1.0, 50.0}) {
      double I = 0.0, G = 0.0, dIdV = 0.0, zero = 0.0;
      ASSERT_FALSE(record.VerticalContactCurrent(V, g, I, G, dIdV, zero).hasError);
      ASSERT_TRUE(std::isfinite(I) && std::isfinite(G)) << g << " " << V;
      const double Vp = -V, Jx = -I, x = Vp - Jx / g;
      EXPECT_NEAR(x / rho + J0 * std::expm1(x / Vt), Jx, 1e-9 * std::abs(Jx)) << g << " " << V;
      EXPECT_NEAR(G, Jx / Vp, 1e-12 * std::abs(G)) << g << " " << V;
    }
    // Across |V'| = 1e-7 the chord meets its limit.
    double I = 0.0, below = 0.0, above = 0.0, d = 0.0, z = 0.0;
    ASSERT_FALSE(record.VerticalContactCurrent(-0.999e-7, g, I, below, d, z).hasError);
    ASSERT_FALSE(record.VerticalContactCurrent(-1.001e-7, g, I, above, d, z).hasError);
    EXPECT_NEAR(below, above, 1e-5 * above) << g;
    // At zero voltage both paths are linear and add up before g comes in series: for g = 50 the
    // contact has 10 + 0.0387 and the total is 8.36.
    EXPECT_NEAR(below, 1.0 / (1.0 / g + 1.0 / (1.0 / rho + J0 / Vt)), 1e-12 * below) << g;
  }
  // A zero resistivity shorts the MIS path.
  record.rhoVertical = 0.0;
  double I = 0.0, G = 0.0, d = 0.0, z = 0.0;
  ASSERT_FALSE(record.VerticalContactCurrent(0.1, 7.0, I, G, d, z).hasError);
  // With the contact shorted, the series conductance alone remains: G = 7 and I = 0.1 * 7 = 0.7.
  EXPECT_EQ(G, 7.0);
  EXPECT_DOUBLE_EQ(I, 0.7);
}
