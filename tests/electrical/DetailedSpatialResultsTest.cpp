/*
 * Checks the spatial profiles a solved diode leaves in an HDF5 file. A fixture builds and solves
 * the diode at 0 V and creates the file; each test then calls the solver's WriteResults and opens
 * the file with a separate reader to compare datasets and attributes. The physics checks use
 * closed-form pn-junction relations, while the layer test hangs hand-made skin layers on the mesh
 * to check positions. The result set carries the file pointer, the on/off switch and the path
 * prefix that steer the write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DetailedStack.h"
#include "device/SkinLayerClass.h"
#include "electrical/DetailedESolverClass.h"
#include "foundation/HDF5FileClass.h"
#include "results/ResultSet.h"
#include "support/ResultsFileReader.h"
#include "support/TempFolder.h"

namespace {

// The order matters: each dataset's Index attribute is its position here plus one, so these take 1
// to 9 and whatever follows starts at 10.
const std::vector<std::string> kAlways = {"conduction band edge",
                                          "valence band edge",
                                          "electron quasi-Fermi potential",
                                          "hole quasi-Fermi potential",
                                          "electrostatic potential",
                                          "electron density",
                                          "hole density",
                                          "NA",
                                          "ND"};

// A pn diode (1e16 p base of 20 um, 1e18 n emitter of 1 um, silicon without band-gap
// narrowing) at equilibrium, with a results file the result set reopens.
class SpatialDiode : public ::testing::Test {
 protected:
  // Solves to equilibrium in a fixed order: the material must be registered before the stack names
  // it, and the mesh filled before the solver is initialised on it. It returns void because the
  // ASSERT macros require that.
  void Build(ParameterClass baseRecombination) {
    silicon = SiliconWithoutBgn("Si");
    StackLayerSpec base{"base", "Si", 1e16, 0.0, 20e-4, std::move(baseRecombination), 2e-7};
    StackLayerSpec front{"emitter", "Si", 0.0, 1e18, 1e-4, RecombinationGroup("off"), 2e-7};
    stack.Build({base, front});
    solver.VoltageScale = 0.6;
    ASSERT_FALSE(solver.Init(stack.mesh).hasError);
    ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
    ASSERT_FALSE(solver.Solve(0.0, 0).hasError);
    ASSERT_FALSE(file.CreateFile(path).hasError);
    // Closed again so that WriteResults and the readers start from an existing file that is not
    // held open.
    ASSERT_FALSE(file.Close().hasError);
    results.resultsFile = &file;
    results.saveSpatial = true;
  }

  std::unique_ptr<MaterialGroup> silicon;
  HandStack stack;
  DetailedESolverClass solver;
  TempFolder folder;
  // Initialised from folder, which therefore has to be declared before it.
  std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ResultSet results;
};

TEST_F(SpatialDiode, EquilibriumProfilesHaveFlatQuasiFermiLevelsAndTheBuiltInPotential) {
  Build(RecombinationGroup("intrinsic"));
  const MessageList written = solver.WriteResults(results);
  ASSERT_FALSE(written.hasError) << written.errors.front();
  ResultsFileReader read(path);
  std::vector<std::string> names = kAlways;
  // Without traps the coordinate comes straight after the nine fixed profiles, with Index 10.
  names.push_back("Z");
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string dataset = "/Spatial/" + names[k];
    ASSERT_TRUE(read.Has(dataset)) << names[k];
    EXPECT_EQ(read.Values(dataset).size(), static_cast<size_t>(stack.Nodes())) << names[k];
    EXPECT_EQ(read.Int(dataset, "Index"), static_cast<int32_t>(k + 1)) << names[k];
    EXPECT_EQ(read.Text(dataset, "Group"), "");
  }
  EXPECT_FALSE(read.Has("/Spatial/Can") || read.Has("/Spatial/Ccat") || read.Has("/Spatial/ntrap"));
  EXPECT_EQ(read.Text("/Spatial/NA", "Description"), "acceptor density");
  EXPECT_EQ(read.Text("/Spatial/Z", "Unit"), "cm");
  EXPECT_EQ(read.Text("/Spatial/Z", "Description"), "");
  EXPECT_EQ(read.Text("/Spatial/electron density", "Unit"), "cm-3");
  EXPECT_EQ(read.Text("/Spatial/electrostatic potential", "Unit"), "eV");

  const auto EFn = read.Values("/Spatial/electron quasi-Fermi potential");
  const auto EFp = read.Values("/Spatial/hole quasi-Fermi potential");
  const auto psi = read.Values("/Spatial/electrostatic potential");
  const auto Ec = read.Values("/Spatial/conduction band edge");
  const auto Ev = read.Values("/Spatial/valence band edge");
  const auto n = read.Values("/Spatial/electron density");
  const auto p = read.Values("/Spatial/hole density");
  const auto z = read.Values("/Spatial/Z");
  for (size_t i = 0; i < EFn.size(); ++i) {
    EXPECT_NEAR(EFn[i], EFn[0], 1e-9) << i;
    // Compared with the electron level rather than with EFp[0], so this proves that both levels
    // are flat and also that they coincide.
    EXPECT_NEAR(EFp[i], EFn[0], 1e-9) << i;
    EXPECT_NEAR(Ec[i] - Ev[i], 1.12, 0.05) << i;
    if (i > 0) EXPECT_GT(z[i], z[i - 1]);
  }
  // Mid-base (10 um) and mid-emitter (20.5 um), both well away from the junction at 20 um and from
  // the contacts, so the bands are flat there.
  const size_t deepBase = static_cast<size_t>(stack.NodeAt(10e-4));
  const size_t emitter = static_cast<size_t>(stack.NodeAt(20.5e-4));
  const SemiconductorStateClass& base = stack.layerStates[0];
  const double ni = base.niEffEq, Vt = base.Vt;
  // Built-in potential Vt ln(NA ND / ni^2). For example, ni = 1e10 and Vt = 0.02585 V give
  // ln(1e14) = 32.24 and about 0.833 V. One ni serves both sides because band-gap narrowing is
  // off.
  EXPECT_NEAR(psi[emitter] - psi[deepBase], Vt * std::log(1e16 * 1e18 / (ni * ni)), 2e-3);
  // The band edges bend with the potential, and n p = ni^2 everywhere.
  EXPECT_NEAR((Ec[deepBase] - Ec[emitter]), psi[emitter] - psi[deepBase], 1e-9);
  EXPECT_NEAR(n[deepBase] * p[deepBase] / (ni * ni), 1.0, 1e-3);
  // The majority density equals the doping to within 0.1 %; the emitter check below uses the same
  // relative tolerance.
  EXPECT_NEAR(p[deepBase], 1e16, 1e13);
  EXPECT_NEAR(n[emitter], 1e18, 1e15);
}

TEST_F(SpatialDiode, TrapsAddTheTrappedDensityAndASecondWriteReplacesTheProfiles) {
  // Only the base gets the defect, with Nt = 1e12 cm-3; Build leaves the emitter's recombination
  // off.
  Build(SrhGroup("sigma-Et-Nt-general", 0.1, 0, 0, 1e12));
  ASSERT_TRUE(solver.DetailedModel.Traps);
  ASSERT_FALSE(solver.WriteResults(results).hasError);
  // A changed bias makes the two writes distinguishable: profiles left from the first would show
  // no quasi-Fermi splitting, whereas the second must show 0.3.
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  const MessageList again = solver.WriteResults(results);
  ASSERT_FALSE(again.hasError) << again.errors.front();
  ResultsFileReader read(path);
  // The trapped density takes the slot after the nine fixed profiles and pushes Z from 10 to 11.
  EXPECT_EQ(read.Int("/Spatial/ntrap", "Index"), 10);
  EXPECT_EQ(read.Int("/Spatial/Z", "Index"), 11);
  EXPECT_EQ(read.Text("/Spatial/ntrap", "Description"), "trapped electron density");
  const auto EFn = read.Values("/Spatial/electron quasi-Fermi potential");
  const auto EFp = read.Values("/Spatial/hole quasi-Fermi potential");
  const int32_t middle = stack.NodeAt(10e-4);
  EXPECT_NEAR(EFn[static_cast<size_t>(middle)] - EFp[static_cast<size_t>(middle)], 0.3, 0.01);
  const auto trapped = read.Values("/Spatial/ntrap");
  EXPECT_GT(trapped[static_cast<size_t>(middle)], 0.0);
  // The last node is the front end of the stack, hence in the emitter; the dataset still has a
  // value there, which is zero.
  EXPECT_EQ(trapped.back(), 0.0);  // the emitter has no general defect
}

// A whole device (mirrored stack): the bulk keeps its start, every other layer starts its
// thickness (and insulator) earlier; a skin stack keeps every start.
TEST_F(SpatialDiode, LayerGroupsCarryNameTypeThicknessAndStart) {
  Build(RecombinationGroup("off"));
  // The mesh receives the addresses of these locals, so they must outlive both writes below.
  SkinLayerClass bulk, film, oxide;
  bulk.name = "bulk";
  bulk.type = "bulk";
  bulk.thickness = 20e-4;
  bulk.startPosition = 0.0;
  film.name = "poly";
  film.type = "transport";
  film.transportModelType = "analytic band-bending";
  film.thickness = 1e-5;
  film.startPosition = 21e-4;
  oxide.name = "contact";
  oxide.type = "transport";
  oxide.transportModelType = "metal-like";
  oxide.thickness = 2e-5;
  oxide.startPosition = 22e-4;
  oxide.interface.insulatorEnabled = true;
  oxide.interface.insulatorThickness = 1.5e-7;
  // Position in this list gives the group number, Layer_0 to Layer_2.
  stack.mesh.LayerObjects = {&bulk, &film, &oxide};
  results.pathPrefix = "Sweep(1,1)/";
  for (int32_t type : {DeviceTypeCode::DetailedOneDimensional, DeviceTypeCode::SemiconductorSkin}) {
    // Set after Build, which resets the device type. The second pass writes to the same paths, so
    // start positions left from the mirrored pass would fail.
    stack.domain.deviceType = type;
    const MessageList written = solver.WriteResults(results);
    ASSERT_FALSE(written.hasError) << written.errors.front();
    const bool mirrored = type != DeviceTypeCode::SemiconductorSkin;
    ResultsFileReader read(path);
    const std::string G = "/Spatial/Sweep(1,1)/Detailed/";
    EXPECT_EQ(read.Int(G, "NLayers"), 3);
    EXPECT_EQ(read.Text(G + "Layer_0", "Type"), "bulk");
    EXPECT_EQ(read.Double(G + "Layer_0", "XStart"), 0.0);
    // The attribute exists only on the transport layers here: 1 for analytic band-bending, 0 for
    // metal-like.
    EXPECT_FALSE(read.HasAttribute(G + "Layer_0", "AnalyticTL"));
    EXPECT_EQ(read.Text(G + "Layer_1", "Name"), "poly");
    EXPECT_EQ(read.Double(G + "Layer_1", "Thickness"), 1e-5);
    EXPECT_DOUBLE_EQ(read.Double(G + "Layer_1", "XStart"), mirrored ? 21e-4 - 1e-5 : 21e-4);
    EXPECT_EQ(read.Int(G + "Layer_1", "AnalyticTL"), 1);
    // Mirrored, 2.2e-3 - 2e-5 - 1.5e-7 = 2.17985e-3 cm; the insulator counts as part of the
    // layer's extent.
    EXPECT_DOUBLE_EQ(read.Double(G + "Layer_2", "XStart"), mirrored ? 22e-4 - 2e-5 - 1.5e-7 : 22e-4);
    EXPECT_EQ(read.Int(G + "Layer_2", "AnalyticTL"), 0);
    // Without a transport face the film is flat; the profiles span each layer in increasing z.
    const struct {
      std::string layer;
      size_t points;
      // Expected first and last z in cm. A mirrored layer ends at its startPosition, an unmirrored
      // one begins there.
      double from, to;
    } profiles[] = {{"Layer_1", 51, mirrored ? 21e-4 - 1e-5 : 21e-4, mirrored ? 21e-4 : 21e-4 + 1e-5},
                    {"Layer_2", 6, mirrored ? 22e-4 - 2e-5 - 1.5e-7 : 22e-4, mirrored ? 22e-4 : 22e-4 + 2e-5 + 1.5e-7}};
    for (const auto& profile : profiles) {
      SCOPED_TRACE(profile.layer);
      const std::vector<double> z = read.Values(G + profile.layer + "/Z");
      ASSERT_EQ(z.size(), profile.points);
      EXPECT_NEAR(z.front(), profile.from, 1e-12);
      EXPECT_NEAR(z.back(), profile.to, 1e-12);
      // Equal neighbours are accepted here, unlike on the node axis, which must rise strictly.
      for (size_t k = 1; k < z.size(); ++k) EXPECT_GE(z[k], z[k - 1]);
    }
    // The bulk gets no profile of its own in its layer group.
    EXPECT_FALSE(read.Has(G + "Layer_0/Z"));
    const std::vector<double> band = read.Values(G + "Layer_1/conduction band edge");
    ASSERT_EQ(band.size(), 51u);
    for (double value : band) EXPECT_EQ(value, band.front());
    // The node profiles follow the prefix too, but sit beside the Detailed group, not in it.
    EXPECT_TRUE(read.Has("/Spatial/Sweep(1,1)/electron density"));
  }
}

TEST_F(SpatialDiode, NothingIsWrittenWhileSpatialResultsAreOff) {
  Build(RecombinationGroup("off"));
  // Must come after Build, which switches saving on.
  results.saveSpatial = false;
  const MessageList written = solver.WriteResults(results);
  // Skipping is silent: neither an error nor a warning is reported, and not even an empty group is
  // created.
  EXPECT_TRUE(written.errors.empty() && written.warnings.empty());
  ResultsFileReader read(path);
  EXPECT_FALSE(read.Has("/Spatial"));
}

}  // namespace
