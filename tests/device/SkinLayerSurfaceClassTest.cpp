#include "device/SkinLayerSurfaceClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DeviceSettings.h"
#include "materials/MaterialTestHelpers.h"

namespace {

const std::string kSurface = "SkinFeature(1).Layer(1).SurfaceRecombination.";

class SurfaceFromSettings : public DeviceTree {
 protected:
  MessageList Read(const Lines& surfaceLines, SkinLayerSurfaceClass& surface) {
    Lines lines = {"SkinFeature(1).Layer(1).Name = 'emitter'", "SkinFeature(1).Layer(1).Type = 'near-surface'"};
    for (const std::string& line : surfaceLines) lines.push_back(kSurface + line);
    Evaluate(lines);
    bool changed = false;
    return surface.Initialize(*Layer(0).FindNode("SurfaceRecombination"), &changed);
  }
  SkinLayerSurfaceClass Read(const Lines& surfaceLines) {
    SkinLayerSurfaceClass surface;
    const MessageList messages = Read(surfaceLines, surface);
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
    return surface;
  }
};

// A state of fixed intrinsic density with Boltzmann densities of the three solution
// variables, n = ni exp((EFn + Psi)/Vt), p = ni exp(-(EFp + Psi)/Vt), and their exact
// derivatives: the derivatives of J can then be checked against central differences.
void SetBoltzmannState(SemiconductorStateClass& state, double EFn, double EFp, double Psi) {
  const double ni = 1e10, Vt = state.Vt;
  StateValues& v = state.Values;
  v.EFn = EFn;
  v.EFp = EFp;
  v.Psi = Psi;
  v.ni_eff = ni;
  v.n = ni * std::exp((EFn + Psi) / Vt);
  v.p = ni * std::exp(-(EFp + Psi) / Vt);
  v.np = v.n * v.p;
  for (StateValues& d : state.Derivatives) d = StateValues();
  state.Derivatives[dEFn].n = v.n / Vt;
  state.Derivatives[dPsi].n = v.n / Vt;
  state.Derivatives[dEFp].p = -v.p / Vt;
  state.Derivatives[dPsi].p = -v.p / Vt;
  state.Derivatives[dEFn].np = v.np / Vt;
  state.Derivatives[dEFp].np = -v.np / Vt;
}

struct SurfaceCurrent {
  double J = 0.0, d[3] = {0.0, 0.0, 0.0};
};

SurfaceCurrent Evaluate(const SkinLayerSurfaceClass& surface, const SemiconductorStateClass& state, double f) {
  SurfaceCurrent out;
  surface.ComputeSurfaceRecombination(state, f, out.J, out.d[0], out.d[1], out.d[2]);
  return out;
}

// Central differences of J in EFn, EFp and Psi against the three derivatives.
void ExpectDerivatives(const SkinLayerSurfaceClass& surface, SemiconductorStateClass& state,
                       const std::function<void(double, double, double)>& setState, const double at[3],
                       double tolerance, const std::string& label) {
  setState(at[0], at[1], at[2]);
  const SurfaceCurrent analytic = Evaluate(surface, state, 1.0);
  const double h = 1e-6;
  for (int k = 0; k < 3; ++k) {
    double up[3] = {at[0], at[1], at[2]}, down[3] = {at[0], at[1], at[2]};
    up[k] += h;
    down[k] -= h;
    setState(up[0], up[1], up[2]);
    const double Jup = Evaluate(surface, state, 1.0).J;
    setState(down[0], down[1], down[2]);
    const double Jdown = Evaluate(surface, state, 1.0).J;
    const double fd = (Jup - Jdown) / (2 * h);
    EXPECT_NEAR(analytic.d[k], fd, tolerance * std::max(std::abs(fd), std::abs(analytic.J) / state.Vt))
        << label << " variable " << k;
  }
  setState(at[0], at[1], at[2]);
}

SkinLayerSurfaceClass Model(const std::string& model) {
  SkinLayerSurfaceClass surface;
  surface.model = model;
  surface.Sn = 2e3;
  surface.Sp = 5e4;
  surface.EtEi = 0.05;
  surface.sigman = 1e-15;
  surface.sigmap = 1e-16;
  surface.Dit = 1e11;
  surface.vth = 1e7;
  surface.coefficients = model == "Si-Wolf2021" ? Wolf2021Coefficients() : Kimmerle2016Coefficients(true, "SiO2-SiNx", true);
  return surface;
}

SemiconductorStateClass DopedState(double NA, double ND) {
  SemiconductorStateClass state;
  state.NA = state.NAtot = NA;
  state.ND = state.NDtot = ND;
  return state;
}

}  // namespace

TEST(SurfaceVelocities, PublishedParameterisationsAtTheirReferenceDensities) {
  const struct {
    const char* model;
    double NDtot;
    double Sp0;
    double tolerance;
  } cases[] = {
      {"Si-SiNx-Min2014", 1e19, 1091.6, 1e-9},
      {"Si-SiNx-Min2014", 1e21, 1.56e7, 1e-9},
      {"Si-Wolf2021", 1e19, 3055.3966, 1e-9},
      {"Si-Kimmerle2016", 1e19, 2801 + 36, 1e-9},
  };
  for (const auto& row : cases) {
    const SkinLayerSurfaceClass surface = Model(row.model);
    double Sn0 = 0.0, Sp0 = 0.0;
    surface.GetRecombinationVelocities(DopedState(0.0, row.NDtot), 1.0, Sn0, Sp0);
    EXPECT_NEAR(Sp0, row.Sp0, row.tolerance * row.Sp0) << row.model << " " << row.NDtot;
    EXPECT_EQ(Sn0, 1e7) << row.model;
  }
  // Altermatt 2002 at 1e19: 200 + 130, the same for both carriers, by the larger density.
  double Sn0 = 0.0, Sp0 = 0.0;
  Model("Si-SiO2-Altermatt2002").GetRecombinationVelocities(DopedState(1e15, 1e19), 1.0, Sn0, Sp0);
  EXPECT_NEAR(Sn0, 330.0, 1e-9);
  EXPECT_EQ(Sp0, Sn0);
}

TEST(SurfaceVelocities, ScalingStopsAt500AndLeavesSmallAndUnlimitedVelocities) {
  SkinLayerSurfaceClass surface = Model("S");
  surface.Sn = surface.Sp = 1e4;
  double Sn0 = 0.0, Sp0 = 0.0;
  surface.GetRecombinationVelocities(DopedState(0, 1e19), 0.01, Sn0, Sp0);
  EXPECT_EQ(Sn0, 500.0);
  EXPECT_EQ(Sp0, 500.0);
  surface.Sn = 300.0;
  surface.GetRecombinationVelocities(DopedState(0, 1e19), 0.01, Sn0, Sp0);
  EXPECT_EQ(Sn0, 300.0);
  surface.GetRecombinationVelocities(DopedState(0, 1e19), 0.5, Sn0, Sp0);
  EXPECT_EQ(Sp0, 5e3);
  surface = Model("Sn");
  surface.GetRecombinationVelocities(DopedState(0, 1e19), 0.01, Sn0, Sp0);
  EXPECT_EQ(Sp0, 1e30);
}

TEST(SurfaceVelocities, DitSigmaAt300KIsTheSameWithAndWithoutThermalVelocityScaling) {
  SkinLayerSurfaceClass surface = Model("Dit-sigma");
  SemiconductorStateClass state = DopedState(0, 1e19);
  state.T = 300.0;
  double Sn0 = 0.0, Sp0 = 0.0, Sn0T = 0.0, Sp0T = 0.0;
  surface.GetRecombinationVelocities(state, 1.0, Sn0, Sp0);
  surface.vthTdep = true;
  surface.GetRecombinationVelocities(state, 1.0, Sn0T, Sp0T);
  EXPECT_DOUBLE_EQ(Sn0, 1e11 * 1e-15 * 1e7);
  EXPECT_EQ(Sn0T, Sn0);
  EXPECT_EQ(Sp0T, Sp0);
  state.T = 400.0;
  surface.GetRecombinationVelocities(state, 1.0, Sn0T, Sp0T);
  EXPECT_DOUBLE_EQ(Sn0T, Sn0 * std::sqrt(4.0 / 3.0));
}

TEST(SurfaceRecombination, SnLimitedByTheHolesIsTheClosedForm) {
  SkinLayerSurfaceClass surface = Model("Sn");
  surface.Sn = 1000.0;
  surface.EtEi = 0.0;  // as the reading leaves every model but 'S' and 'Dit-sigma'
  SemiconductorStateClass state = DopedState(0, 1e16);
  SetBoltzmannState(state, 0.1, -0.2, 0.0);
  const SurfaceCurrent out = Evaluate(surface, state, 1.0);
  const StateValues& v = state.Values;
  EXPECT_NEAR(out.J, 1.602176e-19 * (v.np - 1e20) / ((v.p + 1e10) / 1000.0 + (v.n + 1e10) / 1e30), 1e-12 * out.J);
}

TEST(SurfaceRecombination, DerivativesOfEveryModelMatchCentralDifferences) {
  SemiconductorStateClass state = DopedState(1e15, 1e19);
  const auto setState = [&](double EFn, double EFp, double Psi) { SetBoltzmannState(state, EFn, EFp, Psi); };
  const double at[3] = {0.12, -0.18, 0.05};  // forward bias, no carrier in equilibrium
  for (const char* model : {"S", "Sn", "Sp", "Dit-sigma", "Si-SiO2-Altermatt2002", "Si-SiNx-Min2014",
                            "Si-Kimmerle2016", "Si-Wolf2021"})
    ExpectDerivatives(Model(model), state, setState, at, 1e-6, model);
}

TEST(SurfaceRecombination, RealSiliconStateAt1e19HoldsItsDerivativesToItsOwnApproximation) {
  RegisteredMaterialGroup group("Si", "Si");
  ParameterClass tree;
  SemiconductorStateClass state;
  MakeBulkState(state, 0.0, 1e19, tree);
  const StateValues start = state.Values;
  const auto setState = [&](double EFn, double EFp, double Psi) {
    state.Values = start;
    state.Values.EFn = EFn;
    state.Values.EFp = EFp;
    state.Values.Psi = Psi;
    state.WantDerivatives = true;
    state.ComputeCarrierDensities(false);
  };
  const double at[3] = {start.EFn, start.EFn - 0.3, start.Psi};
  ExpectDerivatives(Model("Si-SiNx-Min2014"), state, setState, at, 1e-3, "silicon");
}

// Silicon with Fermi-Dirac densities, where the degenerate majority carrier puts n p below
// ni_eff^2 at zero splitting: the surface neither recombines nor generates there, judged
// against the current a 1 mV splitting drives.
TEST(SurfaceRecombination, VanishesAtZeroSplittingOnDegenerateSilicon) {
  const struct {
    double NA, ND;  // cm-3
  } cases[] = {{0.0, 1e20}, {0.0, 3e19}, {1e20, 0.0}, {1e19, 0.0}};
  for (const auto& c : cases) {
    RegisteredMaterialGroup group("Si", "Si");
    ParameterClass tree;
    SemiconductorStateClass state;
    MakeBulkState(state, c.NA, c.ND, tree);
    const StateValues start = state.Values;
    const auto at = [&](double splitting) {
      state.Values = start;
      state.Values.EFn = start.EFn + splitting / 2.0;
      state.Values.EFp = start.EFn - splitting / 2.0;
      state.WantDerivatives = true;
      state.ComputeCarrierDensities(false);
      return Evaluate(Model("S"), state, 1.0).J;
    };
    const double split = at(1e-3);
    const double zero = at(0.0);
    const StateValues& v = state.Values;
    ASSERT_LT(v.np, 0.9 * v.ni_eff * v.ni_eff) << c.NA << " " << c.ND;  // degenerate indeed
    ASSERT_GT(split, 0.0);
    EXPECT_LT(std::abs(zero), 1e-9 * split) << c.NA << " " << c.ND;
  }
}

TEST(SurfaceRecombination, ZeroVelocityGivesZeroCurrentAndZeroDerivatives) {
  SemiconductorStateClass state = DopedState(0, 1e16);
  SetBoltzmannState(state, 0.1, -0.2, 0.0);
  SkinLayerSurfaceClass surface = Model("S");
  surface.Sn = 0.0;
  // Min 2014 at a donor density of 0 (a surface made n-type by its charge) gives Sp0 = 0 too.
  SemiconductorStateClass undoped = DopedState(1e16, 0);
  SetBoltzmannState(undoped, 0.1, -0.2, 0.0);
  const SurfaceCurrent zeroSn = Evaluate(surface, state, 1.0);
  const SurfaceCurrent zeroSp = Evaluate(Model("Si-SiNx-Min2014"), undoped, 1.0);
  for (const SurfaceCurrent& out : {zeroSn, zeroSp}) {
    EXPECT_EQ(out.J, 0.0);
    for (double d : out.d) EXPECT_EQ(d, 0.0);
  }
  const SurfaceCurrent off = Evaluate(Model("off"), state, 1.0);
  EXPECT_EQ(off.J, 0.0);
}

TEST_F(SurfaceFromSettings, ReadsEachModelsParametersAndPutsOtherDefectsAtMidgap) {
  const SkinLayerSurfaceClass s = Read({"Type = 'S'", "Sn = 1e4 cm/s", "Sp = 300 cm/s", "Et_Ei = 0.1 eV"});
  EXPECT_EQ(s.Sn, 1e4);
  EXPECT_EQ(s.Sp, 300.0);
  EXPECT_DOUBLE_EQ(s.EtEi, 0.1);
  const SkinLayerSurfaceClass wolf = Read({"Type = 'Si-Wolf2021'", "FixedCharge = 1e12"});
  EXPECT_EQ(wolf.coefficients.a1, 3055.0);
  EXPECT_EQ(wolf.EtEi, 0.0);
  EXPECT_EQ(wolf.fixedCharge, 1e12);
  const SkinLayerSurfaceClass planar = Read({"Type = 'Si-Kimmerle2016'", "Kimmerle2016.Charge = 0",
                                             "Kimmerle2016.Texture = 0", "Kimmerle2016.Stack = 'SiOxNy-SiNx'"});
  EXPECT_EQ(planar.coefficients.a1, 1184.0);
  EXPECT_EQ(planar.coefficients.a2, 17.1);
}

TEST_F(SurfaceFromSettings, KimmerleWithFixedChargeNeedsTheChargeFlag) {
  SkinLayerSurfaceClass surface;
  const MessageList messages = Read({"Type = 'Si-Kimmerle2016'", "FixedCharge = 1e12", "Kimmerle2016.Charge = 0",
                                     "Kimmerle2016.Texture = 1", "Kimmerle2016.Stack = 'SiO2-SiNx'"},
                                    surface);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(),
            "when using the Kimmmerle 2016 surface recombination model in combination with an explizit fixed "
            "charge, one must set .Kimmerle2016.Charge = 1; or set FixedCharge to zero");
  EXPECT_EQ(surface.model, "Si-Kimmerle2016");
  EXPECT_EQ(surface.fixedCharge, 1e12);
}
