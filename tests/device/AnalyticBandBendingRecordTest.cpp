/*
 * Checks the currents, the field and their derivatives that AnalyticBandBendingRecord gives at the
 * face between two layers, against closed formulas and central differences. Most tests build a
 * TransportFace, change its settings or layer, call Init to classify the face and derive its
 * offsets, and then call Solve with a node on either side. Solve also leaves results in the
 * record, such as InsulatorVoltage and BandBendingValue, which describe the latest call. Settings
 * are therefore put in place before Init, while Mirror, FixedCharge and a forced TerminalCode are
 * written after it. Lengths are in cm, energies in eV and potentials in V.
 */
#include "device/AnalyticBandBendingRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "materials/UserMaterialClass.h"

namespace {

// A state of a user material with the band values the face reads, at temperature T.
std::unique_ptr<SemiconductorStateClass> MakeState(double Eg, double chi, double epsr, double T = 300.0) {
  // The gap is stored both in the material and in the state, and Vt is stored beside T. Setting
  // them together here keeps each pair consistent; a test that wants another temperature builds a
  // new state instead of changing T alone.
  auto state = std::make_unique<SemiconductorStateClass>();
  auto material = std::make_unique<UserMaterialClass>();
  material->ElectronAffinity = chi;
  material->RelativePermittivity = epsr;
  material->BandGap = Eg;
  state->Material = std::move(material);
  state->Eg = Eg;
  state->T = T;
  state->Vt = ThermalVoltage(T);
  return state;
}

// Silicon-like semiconductor below a transport film of another gap and affinity.
struct TransportFace {
  // The fixture owns both states, and Init gets raw pointers to them. They are declared before the
  // face, so they are destroyed after it.
  std::unique_ptr<SemiconductorStateClass> semiconductor = MakeState(1.124, 4.05, 11.7);
  std::unique_ptr<SemiconductorStateClass> transport = MakeState(1.5, 4.2, 9.0);
  SkinLayerInterfaceClass settings;
  SkinLayerClass layer;
  AnalyticBandBendingRecord face;

  TransportFace() {
    // These defaults make the barrier the plain 0.2 eV given below, for either film type. Tests of
    // other barrier types overwrite barrierHeightType before Init.
    settings.contactPolarity = "same as conduction type";
    settings.barrierHeightType = "user";
    settings.barrierHeight = 0.2;
    settings.minorityThermionicEmission = true;
    layer.activationEnergy = -1.0;
    layer.debyeLength = 2e-7;
    layer.workFunction = 4.3;
  }
  // A 1 nm oxide of barriers 3.1 eV (electrons) and 4.5 eV (holes).
  void EnableOxide(double holeMass) {
    // The thickness of 1e-7 is in cm, which is 1 nm. The hole mass is a parameter because the
    // tests use both 0.5 and 1.0, while the electron mass stays 1.0.
    settings.insulatorEnabled = true;
    settings.insulatorThickness = 1e-7;
    settings.insulatorPermittivity = 3.9;
    settings.electronBarrier = 3.1;
    settings.holeBarrier = 4.5;
    settings.electronEffectiveMass = 1.0;
    settings.holeEffectiveMass = holeMass;
  }
  // Puts the semiconductor on the lower side and the film on the upper one, so Direction is 1. A
  // transportCode of 2 is a p-type film and 3 an n-type one. The node width and layer are handed
  // over before Init, which builds the band bending table for films with that model.
  MessageList Init(int32_t transportCode, double nodeWidth = 1e-7) {
    face.SetInterfaceParameters(nodeWidth, layer);
    return face.Init(semiconductor.get(), transport.get(), AnalyticBandBendingRecord::SideSemiconductor,
                     transportCode, &settings);
  }
};

// In the derivative arrays an even entry belongs to the right node and an odd one to the left
// node, in the order u_n, u_p, psi: entry 4 is the right psi, entry 5 the left psi. The arrays
// start at zero, so an entry that Solve doesn't write reads as 0.
struct SolveResult {
  double Jn = 0.0, Jp = 0.0, E = 0.0, Jan = 0.0, Jcat = 0.0;
  double dJn[10] = {}, dJp[10] = {}, dE[10] = {}, dJan[10] = {}, dJcat[10] = {};
  MessageList messages;
};

// The face is taken by non-const reference because Solve updates it. A test that reads
// InsulatorVoltage or BandBendingValue must do so before the next Solve on the same face.
SolveResult Solve(AnalyticBandBendingRecord& face, const AnalyticBandBendingRecord::NodeVariables& left,
                  const AnalyticBandBendingRecord::NodeVariables& right, double V = 0.0) {
  SolveResult r;
  r.messages = face.Solve(left, right, r.Jn, r.Jp, r.E, r.Jan, r.Jcat, r.dJn, r.dJp, r.dE, r.dJan, r.dJcat, V);
  return r;
}

// The width is that of the whole node; the expected values use half of it, the distance from the
// node's centre to the face.
AnalyticBandBendingRecord::NodeVariables Node(double un, double up, double psi, double width) {
  AnalyticBandBendingRecord::NodeVariables node;
  node.un = un;
  node.up = up;
  node.psi = psi;
  node.width = width;
  return node;
}

}  // namespace

// Swapping the two side codes keeps the kind and reverses the direction, as {1, 4} and {4, 1}
// show.
TEST(AnalyticBandBendingRecordTest, InitGivesKindDirectionAndSemiconductorSideOfTheSideCodes) {
  struct Case {
    int32_t lower, upper, kind, direction;
    bool semiconductorIsLower;
  };
  const Case cases[] = {
      {1, 0, 3, 1, true},  {0, 1, 3, -1, false}, {1, 4, 4, 1, true},  {4, 1, 4, -1, false},
      {1, 1, 0, 1, true},  {2, 3, 2, 1, true},   {1, 3, 1, 1, true},  {2, 1, 1, -1, false},
  };
  // Each case gets a fresh fixture, so nothing set by an earlier Init can carry over.
  for (const Case& c : cases) {
    TransportFace f;
    const MessageList messages =
        f.face.Init(f.semiconductor.get(), f.transport.get(), c.lower, c.upper, &f.settings);
    SCOPED_TRACE(std::to_string(c.lower) + "," + std::to_string(c.upper));
    EXPECT_FALSE(messages.hasError);
    EXPECT_EQ(f.face.Kind, c.kind);
    EXPECT_EQ(f.face.Direction, c.direction);
    // Kinds 0 and 2 come from {1, 1} and {2, 3}, where both sides are semiconductors or both are
    // films, so there is no single semiconductor side to compare.
    if (c.kind != 0 && c.kind != 2) {
      // The members' names only tell the position here: f.transport is passed as the upper state.
      // For {0, 1} the semiconductor is the upper side, so the expected pointer is f.transport.
      EXPECT_EQ(f.face.SemiconductorState, c.semiconductorIsLower ? f.semiconductor.get() : f.transport.get());
    }
  }
}

TEST(AnalyticBandBendingRecordTest, TwoTransportLayersOfOneConductionTypeAreRefused) {
  TransportFace f;
  const MessageList messages = f.face.Init(f.semiconductor.get(), f.transport.get(), 2, 2, &f.settings);
  // The assertion has to stop the test when there is no error, since at(0) throws on an empty
  // list.
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.at(0), "two neighboring transport layers can not have the same conduction type");
}

TEST(AnalyticBandBendingRecordTest, ContactPolarityAndBarrierTypeSetTerminalCodeAndOffsets) {
  {
    TransportFace f;  // n-type film, user barrier on the conduction band
    ASSERT_FALSE(f.Init(3).hasError);
    // Terminal code 1 stands for electrons and 0 for holes. The two offsets share the
    // semiconductor's gap, so 0.2 eV for electrons leaves 0.924 eV for holes.
    EXPECT_EQ(f.face.TerminalCode, 1);
    EXPECT_DOUBLE_EQ(f.face.ConductionOffset, 0.2);
    EXPECT_DOUBLE_EQ(f.face.ValenceOffset, 1.124 - 0.2);
    EXPECT_DOUBLE_EQ(f.face.RichardsonFactor, 120.173 * 300.0 * 300.0);
  }
  {
    TransportFace f;  // p-type film contacted through electrons, barrier from the work function
    // The polarity overrides the film's own type: a p-type film would otherwise give terminal code
    // 0, as the next block shows. The barrier is 4.3 - 4.05 = 0.25 eV, which leaves 0.874 eV on
    // the valence side.
    f.settings.contactPolarity = "n-type";
    f.settings.barrierHeightType = "work-function";
    ASSERT_FALSE(f.Init(2).hasError);
    EXPECT_EQ(f.face.TerminalCode, 1);
    EXPECT_NEAR(f.face.ConductionOffset, 4.3 - 4.05, 1e-15);
    EXPECT_NEAR(f.face.ValenceOffset, 1.124 - 0.25, 1e-15);
  }
  {
    TransportFace f;  // analytic band bending: offsets from the band alignment
    f.layer.transportModelType = "analytic band-bending";
    f.settings.barrierHeightType = "band-alignment";
    ASSERT_FALSE(f.Init(2).hasError);
    EXPECT_EQ(f.face.TerminalCode, 0);
    // The film's valence band lies deeper, at 5.7 eV against 5.174 eV, so the offset is negative,
    // -0.526 eV, and the conduction offset is 1.65 eV, more than the gap.
    EXPECT_NEAR(f.face.ValenceOffset, (4.05 + 1.124) - (4.2 + 1.5), 1e-14);
    EXPECT_NEAR(f.face.ConductionOffset + f.face.ValenceOffset, 1.124, 1e-14);
    EXPECT_TRUE(f.face.BandBendingTable.Built);
  }
}

// Thermionic emission over the conduction-band offset: |Jn| = A* T^2 exp(-dEc/Vt) |1 - exp(-dn/Vt)|.
TEST(AnalyticBandBendingRecordTest, ThermionicCurrentFollowsRichardsonLawAndVanishesWithoutStep) {
  TransportFace f;
  ASSERT_FALSE(f.Init(3).hasError);
  const double Vt = f.semiconductor->Vt;
  const double steps[] = {0.0, 1e-6, 0.01, -0.05, 0.3};
  for (double dn : steps) {
    // The near psi of 0.3 doesn't enter the expected current, because without an insulator the
    // electrons only see the fixed offset and the step in u_n.
    const SolveResult r = Solve(f.face, Node(0.0, -0.2, 0.3, 1e-7), Node(dn, 0.0, 0.0, 1e-7));
    ASSERT_FALSE(r.messages.hasError);
    if (dn == 0.0) {
      EXPECT_EQ(r.Jn, 0.0);
      continue;
    }
    // expm1 keeps the small step accurate: for dn = 1e-6 the exponent is about 3.9e-5, and
    // rounding in 1 - exp() could cost around 3e-12 of the result, more than the tolerance of
    // 1e-12. Only magnitudes are compared, so the direction of the current isn't tested here.
    const double expected = 120.173 * 300.0 * 300.0 * std::exp(-0.2 / Vt) * std::fabs(-std::expm1(-dn / Vt));
    EXPECT_NEAR(std::fabs(r.Jn), expected, 1e-12 * expected) << dn;
    EXPECT_EQ(r.Jan, 0.0);
    EXPECT_EQ(r.Jcat, 0.0);
  }
}

TEST(AnalyticBandBendingRecordTest, WithoutMinorityEmissionOnlyTheContactCarrierFlows) {
  TransportFace f;
  f.settings.minorityThermionicEmission = false;
  ASSERT_FALSE(f.Init(3).hasError);
  ASSERT_EQ(f.face.TerminalCode, 1);
  // u_p differs by 0.4 V between the nodes, so holes would flow if they weren't blocked.
  const SolveResult r = Solve(f.face, Node(0.1, -0.4, 0.3, 1e-7), Node(0.2, 0.0, 0.0, 1e-7));
  EXPECT_EQ(r.Jp, 0.0);
  EXPECT_NE(r.Jn, 0.0);
  for (double d : r.dJp) EXPECT_EQ(d, 0.0);
}

// Direct tunnelling through a rectangular barrier in the WKB approximation,
// T = exp(-2 d sqrt(2 m m0 q phi)/hbar) with CODATA constants.
TEST(AnalyticBandBendingRecordTest, TunnellingFactorMatchesWkbOfRectangularBarrier) {
  const double m0 = 9.1093837e-31, q = 1.602176634e-19, hbar = 1.054571817e-34;
  const double d = 1e-7;  // 1 nm
  const double kappa = std::sqrt(2.0 * m0 * q * 3.1) / hbar;
  // The formula is in SI units, hence 1e-9 m here against 1e-7 cm for d. The exponent is about
  // 18.04, which gives 1.46e-8. It also magnifies errors: the tolerance of 1e-5 on the factor
  // allows only about 5.5e-7 in kappa.
  const double expected = std::exp(-2.0 * 1e-9 * kappa);
  EXPECT_NEAR(AnalyticBandBendingRecord::TunnellingFactor(d, 1.0, 3.1), expected, 1e-5 * expected);
  EXPECT_NEAR(AnalyticBandBendingRecord::TunnellingFactor(d, 1.0, 3.1), 1.46e-8, 0.02e-8);
  EXPECT_EQ(AnalyticBandBendingRecord::TunnellingFactor(0.0, 1.0, 3.1), 1.0);
}

// An insulator voltage of more than twice the barrier pulls the barrier below the carrier's
// energy: nothing is left to tunnel through, and the factor is 1, not NaN.
TEST(AnalyticBandBendingRecordTest, BarrierBelowHalfTheInsulatorVoltageLetsCarriersPassUnattenuated) {
  EXPECT_EQ(AnalyticBandBendingRecord::TunnellingFactor(1e-7, 1.0, 0.0), 1.0);
  EXPECT_EQ(AnalyticBandBendingRecord::TunnellingFactor(1e-7, 1.0, -0.4), 1.0);
  // The smallest positive barrier tried still attenuates: its exponent is about 1.02, so the
  // factor is near 0.36.
  EXPECT_LT(AnalyticBandBendingRecord::TunnellingFactor(1e-7, 1.0, 0.01), 1.0);

  // A 0.1 eV electron barrier under a large near-node potential: Vins/2 exceeds it.
  TransportFace face;
  face.EnableOxide(0.5);
  face.settings.electronBarrier = 0.1;
  ASSERT_FALSE(face.Init(3).hasError);
  // With F = 0.562 - 0.05 - 0.2 = 0.312 and a capacitance ratio of 6, the insulator takes 6 *
  // (0.312 + 3.0) / 7 = 2.84 V. Half of that, 1.42 V, puts the 0.1 eV barrier well below zero.
  const SolveResult r = Solve(face.face, Node(0.0, -0.3, -3.0, 1e-7), Node(0.05, 0.0, 0.0, 1e-7));
  ASSERT_FALSE(r.messages.hasError);
  EXPECT_GT(-face.face.InsulatorVoltage / 2.0, 0.1);
  EXPECT_TRUE(std::isfinite(r.Jn));
  EXPECT_TRUE(std::isfinite(r.Jp));
  for (double d : r.dJn) EXPECT_TRUE(std::isfinite(d));
}

TEST(AnalyticBandBendingRecordTest, InsulatorDividesVoltageAndScalesCurrentByWkbFactors) {
  // The two faces differ only in the oxide, so in the current ratios the Richardson factor, the
  // offsets and the steps in u cancel.
  TransportFace open, oxide;
  oxide.EnableOxide(0.5);
  ASSERT_FALSE(open.Init(3).hasError);
  ASSERT_FALSE(oxide.Init(3).hasError);
  const double w = 1e-7, h = w / 2.0, psi = 0.35;
  const auto nearNode = Node(0.0, -0.3, psi, w);
  const auto farNode = Node(0.05, 0.0, 0.0, w);
  const SolveResult a = Solve(open.face, nearNode, farNode);
  const SolveResult b = Solve(oxide.face, nearNode, farNode);
  EXPECT_EQ(open.face.InsulatorVoltage, 0.0);
  // Series capacitors of the oxide and of the half node: Vins = L (F - psi)/(L + 1).
  const double F = 1.124 / 2.0 - 0.05 - 0.2;  // n-type film, majority potential = far u_n
  // L = (11.7 / 0.5e-7) * (1e-7 / 3.9) = 6, so the oxide takes 6/7 of F - psi. Here that is 6 *
  // (0.312 - 0.35) / 7 = -0.0326 V, and the face stores it with the opposite sign.
  const double L = (11.7 / h) * (1e-7 / 3.9);
  const double Vins = L * (F - psi) / (L + 1.0);
  EXPECT_NEAR(oxide.face.InsulatorVoltage, -Vins, 1e-12);
  const double Vt = oxide.semiconductor->Vt;
  const double Tn = AnalyticBandBendingRecord::TunnellingFactor(1e-7, 1.0, 3.1 - Vins / 2.0);
  const double Tp = AnalyticBandBendingRecord::TunnellingFactor(1e-7, 0.5, 4.5 + Vins / 2.0);
  // The voltage acts on the two carriers in opposite ways. With Vins = -0.0326 V, exp(-Vins/Vt) is
  // about 3.5, which raises the electron current and lowers the hole current by that factor, apart
  // from the tunnelling.
  EXPECT_NEAR(b.Jn / a.Jn, Tn * std::exp(-Vins / Vt), 1e-9 * Tn * std::exp(-Vins / Vt));
  EXPECT_NEAR(b.Jp / a.Jp, Tp * std::exp(Vins / Vt), 1e-9 * Tp * std::exp(Vins / Vt));
}

// Linear screening for small bending: E = u/L_D; strong accumulation: E = (Vt/L_D) exp(u/(2 Vt)).
TEST(AnalyticBandBendingRecordTest, BandBendingRelationMeetsScreeningLimits) {
  const double Vt = ThermalVoltage(300.0), LD = 3e-7, w = 1e-7;
  const double gs[] = {-8.0, 0.0, 5.0};
  for (double g : gs) {
    const double u = 1e-5;
    // The knot value is the sum of the semiconductor's term u/h, with h = w/2, and the film's
    // field scaled by the fifth argument. Subtracting 2u/w leaves the film's part alone. At u =
    // 1e-5 V, about 4e-4 Vt, that part is linear in u.
    const double field = AnalyticBandBendingRecord::BandBendingKnot(u, g, Vt, w, 1.0, LD) - 2.0 * u / w;
    EXPECT_NEAR(field, u / LD, 1e-3 * u / LD) << g;
    const double fieldNeg = AnalyticBandBendingRecord::BandBendingKnot(-u, g, Vt, w, 1.0, LD) + 2.0 * u / w;
    EXPECT_NEAR(fieldNeg, -u / LD, 1e-3 * u / LD) << g;
  }
  const double u = 0.8;  // 31 Vt of accumulation in an intrinsic film
  const double field = AnalyticBandBendingRecord::BandBendingKnot(u, 0.0, Vt, w, 0.5, LD) - 2.0 * u / w;
  // The 0.5 is the fifth argument of the call, the ratio of the film's permittivity to the
  // semiconductor's.
  const double expected = 0.5 * Vt / LD * std::exp(u / (2.0 * Vt));
  EXPECT_NEAR(field, expected, 1e-6 * expected);
}

TEST(AnalyticBandBendingRecordTest, BandBendingTableHasOnlyFiniteKnotsOverItsRange) {
  const double EgT = 3.0;
  // The lowest temperature strains the exponentials most: at 200 K the range's end of 1.9 V is
  // about 110 Vt, against 55 Vt at 400 K.
  for (double T = 200.0; T <= 400.0; T += 50.0) {
    const double Vt = ThermalVoltage(T);
    for (double g = -60.0; g <= 60.0; g += 7.5) {
      for (int32_t code : {2, 3}) {
        TransportFace f;
        // The states are replaced before Init, since Init hands their addresses to the face.
        f.semiconductor = MakeState(1.124, 4.05, 11.7, T);
        f.transport = MakeState(EgT, 4.2, 9.0, T);
        f.layer.transportModelType = "analytic band-bending";
        // g = (EgT/2 - Eact)/Vt, negated for an n-type film.
        f.layer.activationEnergy = EgT / 2.0 - (code == 3 ? -g : g) * Vt;
        f.settings.barrierHeightType = "band-alignment";
        const MessageList messages = f.Init(code);
        ASSERT_FALSE(messages.hasError) << T << " " << g;
        EXPECT_NEAR(f.face.ReducedBulkPotential, g, 1e-9);
        // This assertion also protects front() and back() below, which must not be called on an
        // empty vector.
        ASSERT_EQ(f.face.BandBendingTable.X.size(), 300u);
        // The table maps the field y(u) back to the bending u from -1.9 V to 1.9 V.
        EXPECT_NEAR(f.face.BandBendingTable.Y.front(), -1.9, 1e-12);
        EXPECT_NEAR(f.face.BandBendingTable.Y.back(), 1.9, 1e-12);
        for (double y : f.face.BandBendingTable.X) ASSERT_TRUE(std::isfinite(y)) << T << " " << g;
      }
    }
  }
}

namespace {

// Compares the derivative records of Solve with central differences in the near node's
// u_n, u_p and psi; entries of the far node must stay 0. Returns the largest relative
// deviation of the psi derivatives separately from that of the others.
void ExpectDerivativesMatch(AnalyticBandBendingRecord& face, AnalyticBandBendingRecord::NodeVariables left,
                            AnalyticBandBendingRecord::NodeVariables right, double tolerance,
                            double psiTolerance, double V = 0.0) {
  // Solve runs before Sign is read, so that a Mirror changed since Init is taken into account.
  const SolveResult base = Solve(face, left, right, V);
  ASSERT_FALSE(base.messages.hasError);
  const bool nearLeft = face.Sign == 1;
  // For a current that goes as exp(u/Vt), this step leaves a relative truncation error of
  // (1e-6/0.0259)^2 / 6, about 2.5e-10, far below the tolerances used.
  const double delta = 1e-6;
  for (size_t k = 0; k < 3; ++k) {
    // Returns a reference to the k-th variable, so the shifts below change the copied node itself.
    auto variable = [&](AnalyticBandBendingRecord::NodeVariables& n) -> double& {
      return k == 0 ? n.un : (k == 1 ? n.up : n.psi);
    };
    auto plusL = left, plusR = right, minusL = left, minusR = right;
    variable(nearLeft ? plusL : plusR) += delta;
    variable(nearLeft ? minusL : minusR) -= delta;
    const SolveResult plus = Solve(face, plusL, plusR, V);
    const SolveResult minus = Solve(face, minusL, minusR, V);
    // Left entries are odd and right ones even, so for psi (k = 2) the near entry is 5 when the
    // near node is on the left and 4 when it is on the right.
    const size_t nearEntry = nearLeft ? 2 * k + 1 : 2 * k;
    const size_t farEntry = nearLeft ? 2 * k : 2 * k + 1;
    const double numeric[3] = {(plus.Jn - minus.Jn) / (2 * delta), (plus.Jp - minus.Jp) / (2 * delta),
                               (plus.E - minus.E) / (2 * delta)};
    const double analytic[3] = {base.dJn[nearEntry], base.dJp[nearEntry], base.dE[nearEntry]};
    const double far[3] = {base.dJn[farEntry], base.dJp[farEntry], base.dE[farEntry]};
    const char* names[3] = {"Jn", "Jp", "E"};
    for (int32_t o = 0; o < 3; ++o) {
      const double scale = std::max(std::fabs(numeric[o]), std::fabs(analytic[o]));
      // The added 1e-300 keeps the tolerance above zero when both derivatives are 0, as for a
      // carrier that doesn't flow.
      const double tol = (k == 2 ? psiTolerance : tolerance) * scale + 1e-300;
      EXPECT_NEAR(analytic[o], numeric[o], tol) << names[o] << " variable " << k;
      EXPECT_EQ(far[o], 0.0) << names[o] << " variable " << k;
    }
  }
}

}  // namespace

TEST(AnalyticBandBendingRecordTest, DerivativeRecordsMatchCentralDifferences) {
  {
    SCOPED_TRACE("kind 1, analytic band bending");
    TransportFace f;
    f.layer.transportModelType = "analytic band-bending";
    // With the film's gap of 1.5 eV this gives a reduced bulk potential of -(0.75 - 0.1)/Vt, about
    // -25.
    f.layer.activationEnergy = 0.1;
    f.settings.barrierHeightType = "band-alignment";
    f.settings.ohmicResistivity = 5.0;
    ASSERT_FALSE(f.Init(3).hasError);
    ExpectDerivativesMatch(f.face, Node(0.01, -0.35, 0.2, 1e-7), Node(0.03, 0.0, 0.0, 1e-7), 1e-6, 1e-6, 0.1);
    // The bending B found from the table solves the field relation y(B) = -H of the face,
    // H = E/s - B/h the semiconductor side's field term.
    const SolveResult r = Solve(f.face, Node(0.01, -0.35, 0.2, 1e-7), Node(0.03, 0.0, 0.0, 1e-7), 0.1);
    // The Solve just above is needed because the derivative check ends with a shifted psi, and
    // BandBendingValue would belong to that point.
    const double B = f.face.BandBendingValue, h = 0.5e-7;
    // A bending near zero would let the relation hold trivially, so the check insists on a real
    // one.
    ASSERT_GT(std::fabs(B), 1e-3);
    const double minusH = B / h - r.E / f.face.Sign;
    const double y = AnalyticBandBendingRecord::BandBendingKnot(B, f.face.ReducedBulkPotential, f.face.Vt, 1e-7,
                                                               9.0 / 11.7, f.layer.debyeLength);
    EXPECT_NEAR(y, minusH, 1e-4 * std::fabs(minusH));
  }
  {
    SCOPED_TRACE("kind 1, no insulator, mirrored");
    TransportFace f;
    ASSERT_FALSE(f.Init(2).hasError);
    // The semiconductor is still the lower side, but Mirror turns Sign to -1, so the right node,
    // 1e-7 cm wide, becomes the near one.
    f.face.Mirror = -1;
    ExpectDerivativesMatch(f.face, Node(0.0, -0.05, 0.0, 2e-7), Node(0.02, -0.3, 0.15, 1e-7), 1e-6, 1e-6, 0.2);
    EXPECT_EQ(f.face.Sign, -1);
  }
  {
    SCOPED_TRACE("kind 1, 1 nm insulator");
    TransportFace f;
    // The 0.05 passed for psi covers the omitted term. For electrons it is about 18.04 / (4 * 3.1)
    // = 1.5 per volt, against 1/Vt = 38.7 per volt for the exponential kept, or some 4 percent.
    f.EnableOxide(1.0);
    ASSERT_FALSE(f.Init(3).hasError);
    // The tunnelling factors' dependence on Vins is left out of the psi derivatives.
    ExpectDerivativesMatch(f.face, Node(0.0, -0.3, 0.35, 1e-7), Node(0.05, 0.0, 0.0, 1e-7), 1e-6, 0.05);
  }
  for (int32_t kind : {3, 4}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    TransportFace f;
    f.semiconductor->Values.SigmaN = 2.0;
    f.semiconductor->Values.SigmaP = 0.5;
    const int32_t other = kind == 3 ? AnalyticBandBendingRecord::SideNone : AnalyticBandBendingRecord::SideContact;
    ASSERT_FALSE(f.face.Init(f.semiconductor.get(), nullptr, 1, other, &f.settings).hasError);
    // Set after Init, because Init chooses a terminal code itself and would replace this one.
    f.face.TerminalCode = 1;
    f.face.FixedCharge = 1e12;
    ExpectDerivativesMatch(f.face, Node(0.01, -0.02, 0.3, 1e-6), Node(0.0, 0.0, 0.1, 1e-6), 1e-6, 1e-6);
  }
}

// Gauss's law at a contact: eps0 eps_r E = -q Q for a fixed charge Q (cm-2) at the face.
TEST(AnalyticBandBendingRecordTest, ContactFieldCarriesFixedChargeAndOhmicCurrentOfTerminalCarrier) {
  TransportFace f;
  f.semiconductor->Values.SigmaN = 2.0;
  f.semiconductor->Values.SigmaP = 0.5;
  ASSERT_FALSE(f.face.Init(nullptr, f.semiconductor.get(), 4, 1, &f.settings).hasError);
  f.face.FixedCharge = 2e12;
  f.face.TerminalCode = 0;
  // The contact is the lower side, so the left node stands for it and has no width, and the near
  // node is the right one. The hole step of 0.1 V over 0.5e-5 cm gives -1e4 A/cm2.
  const SolveResult r = Solve(f.face, Node(0.0, 0.1, 0.0, 0.0), Node(0.0, 0.0, 0.3, 1e-5));
  EXPECT_EQ(f.face.Sign, -1);
  // Sign is -1 here, so the field comes out positive, about 3.1e5 V/cm.
  EXPECT_NEAR(r.E * 8.8541878e-14 * 11.7 / 1.602176e-19, 2e12, 1e-6 * 2e12);
  // Hole current through half a node of conductivity 0.5 S/cm: J = s (u_far - u_near) sigma / h.
  EXPECT_NEAR(r.Jp, -1.0 * 0.1 * 0.5 / 0.5e-5, 1e-9);
  // Terminal code 0 lets only holes through, so the electron conductivity of 2.0 S/cm has no
  // effect.
  EXPECT_EQ(r.Jn, 0.0);
}

TEST(AnalyticBandBendingRecordTest, FermiLevelOffsetFollowsBandAlignment) {
  TransportFace n, flat;
  ASSERT_FALSE(n.Init(3).hasError);
  flat.settings.barrierHeightType = "flat-bands";
  ASSERT_FALSE(flat.Init(2).hasError);
  const double c = 1.124 / 2.0, r = 0.1;
  // Gives 0.562 - 0.1 - 0.2 = 0.262 V for the n-type film; its 0.2 eV barrier enters. With flat
  // bands the p-type film gives -0.1 - 0.562 = -0.662 V, where the barrier plays no part.
  EXPECT_NEAR(n.face.GetFermiLevelOffset(r, 0.0, 0.0), c - r - 0.2, 1e-15);
  EXPECT_NEAR(flat.face.GetFermiLevelOffset(r, 0.0, 0.0), -r - c, 1e-15);
  // This record never goes through Init: for the interior kind the offset needs only the kind and
  // the semiconductor's state, which n still owns.
  AnalyticBandBendingRecord interior;
  interior.Kind = AnalyticBandBendingRecord::KindInterior;
  interior.SemiconductorState = n.semiconductor.get();
  EXPECT_NEAR(interior.GetFermiLevelOffset(r, 0.0, 0.0), c - r, 1e-15);
}
