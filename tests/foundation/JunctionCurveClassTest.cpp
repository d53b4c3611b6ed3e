#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/JunctionCurveClass.h"

namespace {

using List = std::vector<double>;

// An illuminated ideal diode: J = J0 (exp(V/Vt) - 1) - Jph.
struct Diode {
  double J0 = 1e-12;
  double Jph = 0.04;
  double Vt = 0.025852;
  double Current(double V) const { return J0 * std::expm1(V / Vt) - Jph; }
};

double DiodeCurrent(double V, void* context, MessageList&) {
  return static_cast<Diode*>(context)->Current(V);
}

// From just above -Jph, dense near it, logarithmically spaced into forward bias.
List Grid(const Diode& d) {
  List grid;
  for (int i = 0; i < 40; ++i) grid.push_back(-d.Jph + d.Jph * std::pow(10.0, -3 + 3.5 * i / 39));
  return grid;
}

// Total voltages inside, between and beyond the knots of the main curve.
List Probes(const SplineClass& curve) {
  List v = {curve.XMin - 0.1, curve.XMax + 0.05, curve.XMax + 0.3};
  for (size_t i = 0; i + 1 < curve.X.size(); i += 7) {
    v.push_back(curve.X[i]);
    v.push_back(0.5 * (curve.X[i] + curve.X[i + 1]));
  }
  return v;
}

// One solved diode of sign +1, built on the standard grid within [-1, 1.5] V.
class SingleDiode : public ::testing::Test {
 protected:
  void SetUp() override {
    junction.AddSolvedMember(DiodeCurrent, &diode, +1);
    grid = Grid(diode);
    const MessageList messages = junction.Build(grid, -1.0, 1.5);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
  }
  Diode diode;
  JunctionCurveClass junction;
  List grid;
};

}  // namespace

TEST_F(SingleDiode, MainCurveReproducesTheDiode) {
  const SplineClass& main = junction.mainCurve;
  // Near -Jph neighbouring grid values lie within the solve tolerance of each other; the
  // warm start then already meets the next one and the repeated total voltage is dropped.
  EXPECT_GT(main.X.size(), grid.size() / 2);
  for (size_t i = 0; i < main.X.size(); ++i) {
    EXPECT_NE(std::find(grid.begin(), grid.end(), main.Y[i]), grid.end()) << "knot " << i;
    EXPECT_NEAR(main.Y[i], diode.Current(main.X[i]), 1e-3 * std::abs(main.Y[i])) << "knot " << i;
  }
  ASSERT_EQ(junction.memberCurves.size(), 1u);
  for (double V : Probes(main)) {
    double J = 0, dJdV = 0;
    List members;
    junction.Evaluate(V, J, dJdV, members);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_NEAR(members[0], V, 1e-12) << "V " << V;
  }
}

TEST(JunctionCurveClass, IdenticalMembersShareTheVoltage) {
  Diode diode;
  JunctionCurveClass junction;
  junction.AddSolvedMember(DiodeCurrent, &diode, +1);
  junction.AddSolvedMember(DiodeCurrent, &diode, +1);
  List grid = Grid(diode);
  ASSERT_FALSE(junction.Build(grid, -2.0, 3.0).hasError);
  const SplineClass& main = junction.mainCurve;
  for (size_t i = 0; i < main.X.size(); ++i) {
    // Each member sits at half the total voltage and carries the knot's current.
    EXPECT_NEAR(main.Y[i], diode.Current(main.X[i] / 2), 1e-3 * std::abs(main.Y[i]))
        << "knot " << i;
  }
  for (double V : Probes(main)) {
    double J = 0, dJdV = 0;
    List members;
    junction.Evaluate(V, J, dJdV, members);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_NEAR(members[0], V / 2, 1e-12) << "V " << V;
    EXPECT_NEAR(members[1], V / 2, 1e-12) << "V " << V;
  }
}

TEST(JunctionCurveClass, MemberWithNegativeSignContributesItsNegatedVoltage) {
  Diode diode;
  JunctionCurveClass junction;
  junction.AddSolvedMember(DiodeCurrent, &diode, -1);
  List grid;
  for (double m : Grid(diode)) grid.push_back(-m);  // the member's own current is -m
  ASSERT_FALSE(junction.Build(grid, -1.5, 1.0).hasError);
  const SplineClass& main = junction.mainCurve;
  EXPECT_GT(main.X.size(), grid.size() / 2);
  for (size_t i = 0; i < main.X.size(); ++i) {
    EXPECT_NEAR(-main.Y[i], diode.Current(-main.X[i]), 1e-3 * std::abs(main.Y[i]));
  }
}

TEST(JunctionCurveClass, FewerThanFiveUsableRowsFail) {
  struct Case {
    const char* name;
    List grid;
    bool fails;
  };
  // -0.05 lies below -Jph: no voltage reaches it, so that row is dropped; a repeated grid
  // value repeats the total voltage and is dropped as well.
  const std::vector<Case> cases = {
      {"five rows", {-0.035, -0.03, -0.02, -0.01, 0.01}, false},
      {"five rows and an unsolvable one", {-0.05, -0.035, -0.03, -0.02, -0.01, 0.01}, false},
      {"four rows and an unsolvable one", {-0.05, -0.035, -0.03, -0.02, 0.01}, true},
      {"four rows and a repeat", {-0.035, -0.03, -0.03, -0.02, 0.01}, true},
  };
  for (const Case& c : cases) {
    Diode diode;
    JunctionCurveClass junction;
    junction.AddSolvedMember(DiodeCurrent, &diode, +1);
    List grid = c.grid;
    const MessageList messages = junction.Build(grid, -1.0, 1.5);
    EXPECT_EQ(messages.hasError, c.fails) << c.name;
    if (c.fails) {
      EXPECT_EQ(messages.errors, std::vector<std::string>{"JV series creation failed"}) << c.name;
    } else {
      EXPECT_EQ(junction.mainCurve.X.size(), 5u) << c.name;
      EXPECT_FALSE(messages.hasWarning) << c.name;
    }
  }
}

TEST_F(SingleDiode, BeyondTheLastKnotTheCurveContinuesLinearly) {
  const double last = junction.mainCurve.XMax;
  double Jlast = 0, slope = 0;
  List members;
  junction.Evaluate(last, Jlast, slope, members);
  ASSERT_GT(slope, 0);
  for (double d : {0.01, 0.1, 0.5}) {
    double J = 0, dJdV = 0;
    junction.Evaluate(last + d, J, dJdV, members);
    EXPECT_NEAR(J, Jlast + slope * d, 1e-12 * std::abs(J)) << "d " << d;
    EXPECT_NEAR(dJdV, slope, 1e-12 * slope) << "d " << d;
  }
}

TEST(JunctionCurveClass, TabulatedMemberWithNegativeSign) {
  Diode diode;
  SplineClass table;
  List V, J;
  for (int i = 0; i <= 12; ++i) {
    V.push_back(0.05 * i);
    J.push_back(diode.Current(V.back()));
  }
  ASSERT_FALSE(table.Build(V, J).hasError);
  JunctionCurveClass junction;
  junction.AddTabulatedMember(&table, -1);
  // The member's own current -m for m = -J_i is J_i. Grid values with -m below the table's
  // smallest current density (-Jph) have no voltage and are dropped.
  List grid = {0.05, 0.06};
  for (double j : J) grid.push_back(-j);
  const MessageList messages = junction.Build(grid, -1.0, 1.0);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  const SplineClass& main = junction.mainCurve;
  ASSERT_EQ(main.X.size(), V.size());
  // Knots (-V_i, -J_i), sorted by total voltage.
  for (size_t i = 0; i < V.size(); ++i) {
    const size_t k = V.size() - 1 - i;
    EXPECT_NEAR(main.X[k], -V[i], 1e-12) << "point " << i;
    EXPECT_NEAR(main.Y[k], -J[i], 1e-15) << "point " << i;
  }
}

TEST_F(SingleDiode, ResetForgetsMembersAndCurves) {
  junction.Reset();
  EXPECT_EQ(junction.memberCount, 0);
  EXPECT_TRUE(junction.solvedFunctions.empty() && junction.signs.empty());
  EXPECT_TRUE(junction.memberCurves.empty());
  EXPECT_TRUE(junction.mainCurve.X.empty());
  junction.AddSolvedMember(DiodeCurrent, &diode, +1);
  EXPECT_EQ(junction.solvedIndices, std::vector<int>{0});
}

// Rows crowded just above the photocurrent, where the diode's own share J + Jph is a tiny
// fraction of the current: each row still gets the diode's true voltage,
// Vt ln(1 + (J + Jph) / J0), although the current changes by far less than 1e-3 of itself
// between neighbouring rows.
TEST(JunctionCurveClass, RowsNearThePhotocurrentGetTheirTrueVoltages) {
  Diode diode;
  JunctionCurveClass junction;
  junction.AddSolvedMember(DiodeCurrent, &diode, +1);
  List grid;
  for (int i = 0; i < 30; ++i) grid.push_back(-diode.Jph + 1e-10 * std::pow(10.0, 6.0 * i / 29));
  const MessageList messages = junction.Build(grid, -1.0, 1.5);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  const SplineClass& main = junction.mainCurve;
  ASSERT_EQ(main.X.size(), grid.size());
  for (size_t k = 0; k < main.X.size(); ++k) {
    const double exact = diode.Vt * std::log1p((main.Y[k] + diode.Jph) / diode.J0);
    EXPECT_NEAR(main.X[k], exact, 1e-3 * diode.Vt) << "row " << k << " at J + Jph = " << main.Y[k] + diode.Jph;
  }
}
