#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceSettings.h"
#include "EvaluatedCell.h"
#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "support/TempFolder.h"

namespace {

std::string First(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors.front(); }

// Lines of layer j (from 1) of the front skin of the generic cell.
Lines FrontLayer(int j, const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) out.push_back("SkinFeature(1).Layer(" + std::to_string(j) + ")." + line);
  return out;
}

// A near-surface layer with an n-type box profile of 1e19 cm-3 over the depth (um).
Lines Emitter(double depthUm, const Lines& more = {}) {
  std::ostringstream depth;
  depth << depthUm;
  return FrontLayer(1, Lines{"Name = 'n+ diffusion'", "Type = 'near-surface'", "DopingProfile.Type = 'box'",
                             "DopingProfile.DopingType = 'n-type'", "DopingProfile.Npeak = 1e19",
                             "DopingProfile.Depth = " + depth.str() + " um", "SurfaceRecombination.Type = 'S'",
                             "SurfaceRecombination.Sn = 1e3", "SurfaceRecombination.Sp = 1e3"} +
                           more);
}

// An n-type transport film on the near-surface layer, exchanging electrons.
Lines NTypeFilm(const Lines& more = {}) {
  return FrontLayer(2, Lines{"Name = 'poly'", "Type = 'transport'", "Material = 'Si'", "ConductionType = 'n-type'",
                             "Thickness = 100 nm", "RsheetType = 'disabled'",
                             "Interface.ContactPolarity = 'same as conduction type'",
                             "Interface.BarrierHeightType = 'flat-bands'"} +
                           more);
}

const Lines kDetailedFront = {"SkinFeature(1).Name = 'front'",
                              "SkinFeature(1).ElectricalModelType = 'detailed'",
                              "SkinFeature(1).Lumped.Electrical.RsheetEnable = 0",
                              "SkinFeature(1).Detailed.Multiscale.ModelType = 'single point'",
                              "Thermal.T = 300 K",
                              "Bulk.BackgroundDoping.NA = 1e16"};

constexpr double kW = 180e-4;  // cm, the generic cell's thickness

// A skin's layer mesh as it stands: node positions and widths, face kinds.
struct Grid {
  std::vector<double> positions, widths;
  std::vector<int32_t> kinds;
  bool operator==(const Grid&) const = default;
};

Grid GridOf(const DetailedMeshClass& mesh) {
  Grid grid{mesh.ZAxis.Positions, mesh.ZAxis.Widths, {}};
  for (const AnalyticBandBendingRecord* face : mesh.FaceRecords) grid.kinds.push_back(face ? face->Kind : -1);
  return grid;
}

}  // namespace

// The front skin of the generic cell, made detailed by the test's lines, on a domain of the
// cell's thickness whose bulk is p-type 1e16 cm-3.
class SkinSetUp : public EvaluatedCell {
 protected:
  MessageList Read(const Lines& lines, int32_t side = 1) { return ReadInto(skin, settings, lines, side); }
  MessageList ReadInto(SkinFeatureClass& target, hvSettingsClass& tree, const Lines& lines, int32_t side = 1) {
    const MessageList evaluation =
        ReadAndEvaluate(tree, Lines{"settingsfile='" + GenericCellFile().string() + "'"} + kDetailedFront + lines);
    if (evaluation.hasError) return evaluation;
    ParameterClass& element = *tree.genericTree.Lookup("SkinFeature")->GetElement(0);
    static const char* const planes[] = {"rear", "front", "west", "east", "south", "north"};
    element.Lookup("Geometry.Plane")->textValue = planes[side];
    if (!domain.bulkState.Material) MakeBulkState(domain.bulkState, 1e16, 0.0, tree.genericTree);
    domain.size[0] = kW;
    target.bulkState = &domain.bulkState;
    target.detailedMesh.SetDomain(&domain);
    target.SetTrackChanges(false);
    bool changed = false;
    return target.Initialize(element, &changed);
  }
  MessageList SetUpSkin() { return SetUpNearSurfaceLayers(skin.detailedMesh, skin); }

  DomainClass domain;
  SkinFeatureClass skin;
};

TEST_F(SkinSetUp, NearSurfaceLayerAloneSpansItsDepthBetweenAnOpenEndAndAContactWithTheFixedCharge) {
  for (const int32_t side : {1, 0}) {
    SCOPED_TRACE(side == 1 ? "front skin" : "rear skin");
    SkinFeatureClass fresh;
    skin = fresh;
    ASSERT_EQ(First(Read(Emitter(0.5, {"SurfaceRecombination.FixedCharge = 1e12"}), side)), "");
    ASSERT_EQ(First(SetUpSkin()), "");
    const DetailedMeshClass& mesh = skin.detailedMesh;
    ASSERT_TRUE(mesh.IsComplete());
    const size_t n = mesh.NodeStates.size();
    ASSERT_GT(n, 5u);
    const double s = skin.skinDepth;
    const std::vector<double>& x = mesh.ZAxis.Positions;
    const std::vector<double>& w = mesh.ZAxis.Widths;
    ASSERT_EQ(x.size(), n);
    EXPECT_EQ(mesh.NodeCountZ, static_cast<int32_t>(n));
    // The nodes tile [0, s]: the zero-width outer end node is gone.
    EXPECT_NEAR(x.front() - w.front() / 2, 0.0, 1e-12 * s);
    EXPECT_NEAR(x.back() + w.back() / 2, s, 1e-12 * s);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_GT(w[i], 0.0) << i;
      if (i > 0) EXPECT_NEAR(x[i] - x[i - 1], (w[i] + w[i - 1]) / 2, 1e-12 * s) << i;
    }
    ASSERT_EQ(mesh.FaceRecords.size(), n + 1);
    const AnalyticBandBendingRecord& open = *mesh.FaceRecords.front();
    const AnalyticBandBendingRecord& contact = *mesh.FaceRecords.back();
    EXPECT_EQ(open.Kind, AnalyticBandBendingRecord::KindOpenEnd);
    EXPECT_EQ(open.SemiconductorState, mesh.NodeStates.front());
    EXPECT_EQ(open.Direction, -1);
    EXPECT_EQ(contact.Kind, AnalyticBandBendingRecord::KindContact);
    EXPECT_EQ(contact.SemiconductorState, mesh.NodeStates.back());
    EXPECT_EQ(contact.FixedCharge, 1e12);
    for (size_t i = 1; i < n; ++i) EXPECT_EQ(mesh.FaceRecords[i]->Kind, AnalyticBandBendingRecord::KindInterior) << i;
    EXPECT_EQ(mesh.RearTerminalCode, 2);
    EXPECT_EQ(mesh.FrontTerminalCode, 1);
    EXPECT_EQ(contact.TerminalCode, 1);
    EXPECT_FALSE(mesh.IsContacted());
    EXPECT_EQ(mesh.LayerNames, (std::vector<std::string>{"n+ diffusion"}));

    // Every node a meshed semiconductor node of layer 0 with the box doping over the part of
    // the node within 0.5 um of the outer surface; the outermost one carries the surface.
    const SkinLayerClass& layer = *skin.electricalLayers.front();
    for (size_t i = 0; i < n; ++i) {
      const SemiconductorStateClass& state = *mesh.NodeStates[i];
      EXPECT_EQ(state.NodeTypeCode, 1);
      EXPECT_EQ(state.StackLayerIndex, 0);
      EXPECT_EQ(state.SurfaceRef, i + 1 == n ? &layer.surface : nullptr) << i;
      const double top = s - (x[i] - w[i] / 2), bottom = s - (x[i] + w[i] / 2);  // depths
      const double inside = std::clamp(0.5e-4 - bottom, 0.0, w[i]) / w[i];
      EXPECT_NEAR(state.NDtot, 1e19 * inside, 1e-9 * 1e19) << i << " at depth " << top;
      EXPECT_EQ(state.NA, 1e16);
      // Depth below the skin's surface at the front, below the device's front in a rear skin.
      EXPECT_NEAR(state.Depth, side == 1 ? s - x[i] : kW - s + x[i], 1e-12 * kW) << i;
    }
  }
}

// A fixed charge bends the bands within a few nanometres of the surface: the smallest step
// there is a tenth of the preset's, and the preset's again for the next set-up without it.
TEST_F(SkinSetUp, FixedChargeRefinesTheOuterSurfaceTenfold) {
  std::vector<double> outer, minimum;
  for (const char* charge : {"0", "1e12", "0"}) {
    SCOPED_TRACE(charge);
    ASSERT_EQ(First(Read(Emitter(0.5, {std::string("SurfaceRecombination.FixedCharge = ") + charge}))), "");
    ASSERT_EQ(First(SetUpSkin()), "");
    outer.push_back(skin.detailedMesh.ZAxis.Widths.back());
    minimum.push_back(skin.detailedMesh.ZAxis.MinStep);  // the preset's, restored after the grid
  }
  EXPECT_EQ(skin.detailedMesh.Quality, "coarse");
  EXPECT_EQ(minimum, (std::vector<double>{1.5e-7, 1.5e-7, 1.5e-7}));
  EXPECT_NEAR(outer[0], 1.5e-7, 1e-12 * 1.5e-7);
  EXPECT_NEAR(outer[1], 1.5e-8, 1e-12 * 1.5e-8);
  EXPECT_EQ(outer[2], outer[0]);
}

TEST_F(SkinSetUp, TransportFilmIsFoldedIntoTheOuterFaceAndExchangesItsMajorityCarrier) {
  ASSERT_EQ(First(Read(Emitter(0.5) + NTypeFilm())), "");
  ASSERT_EQ(First(SetUpSkin()), "");
  const DetailedMeshClass& mesh = skin.detailedMesh;
  ASSERT_TRUE(mesh.IsComplete());
  const size_t n = mesh.NodeStates.size();
  const AnalyticBandBendingRecord& outer = *mesh.FaceRecords[n];
  SkinLayerClass& film = *skin.electricalLayers[1];
  EXPECT_EQ(outer.Kind, AnalyticBandBendingRecord::KindTransport);
  EXPECT_EQ(outer.TerminalCode, 1);
  EXPECT_EQ(outer.NTypeTransport, 1);
  EXPECT_EQ(outer.LayerRef, &film);
  EXPECT_EQ(outer.TransportState, &film.state);
  EXPECT_EQ(outer.SemiconductorState, mesh.NodeStates.back());
  EXPECT_EQ(outer.NodeWidth, mesh.ZAxis.Widths.back());
  EXPECT_EQ(mesh.FrontTerminalCode, 1);
  // The film is not meshed: the nodes end at the near-surface depth, where the film starts.
  EXPECT_NEAR(mesh.ZAxis.Positions.back() + mesh.ZAxis.Widths.back() / 2, skin.skinDepth, 1e-12 * skin.skinDepth);
  EXPECT_EQ(film.startPosition, skin.skinDepth);
  EXPECT_EQ(mesh.LayerNames, (std::vector<std::string>{"n+ diffusion", "poly"}));
}

TEST_F(SkinSetUp, FixedChargeBelowATransportFilmIsRefusedAndTheMeshStaysUnbuiltUntilASetUpSucceeds) {
  ASSERT_EQ(First(Read(Emitter(0.5, {"SurfaceRecombination.FixedCharge = 1e12"}) + NTypeFilm())), "");
  const std::string error = "in skin 'front': FixedCharge can only be defined for the last layer";
  EXPECT_EQ(First(SetUpSkin()), error);
  EXPECT_FALSE(skin.detailedMesh.IsBuilt());
  EXPECT_FALSE(skin.detailedMesh.IsComplete());
  // Nothing changed since the read: the set-up runs again and fails again.
  skin.changed = false;
  skin.detailedMesh.changed = false;
  EXPECT_EQ(First(SetUpSkin()), error);
  EXPECT_FALSE(skin.detailedMesh.IsComplete());

  // A skin without the fault sets up; unchanged, the next call keeps that mesh as it is.
  ASSERT_EQ(First(Read(Emitter(0.5) + NTypeFilm())), "");
  ASSERT_EQ(First(SetUpSkin()), "");
  ASSERT_TRUE(skin.detailedMesh.IsComplete());
  skin.changed = false;
  skin.detailedMesh.changed = false;
  const SemiconductorStateClass* states = skin.detailedMesh.SkinNodeStates.data();
  EXPECT_EQ(First(SetUpSkin()), "");
  EXPECT_EQ(skin.detailedMesh.SkinNodeStates.data(), states);
  EXPECT_TRUE(skin.detailedMesh.IsComplete());
}

// The dzProfile knots are depths below the skin's outer surface; the set-up moves them into the
// skin's own z. Repeating it while the mesh is not re-read must not move them again.
TEST_F(SkinSetUp, RepeatedSetUpAfterAnEmitterChangeGivesTheGridOfAFreshSetUp) {
  const Lines profile = {"SkinFeature(1).Detailed.Mesh.dzProfile.Type = 'XY'",
                         "SkinFeature(1).Detailed.Mesh.dzProfile.X = [0 0.4 1]",
                         "SkinFeature(1).Detailed.Mesh.dzProfile.Y = [0.002 0.01 0.03]"};
  ASSERT_EQ(First(Read(Emitter(0.5) + profile)), "");
  ASSERT_EQ(First(SetUpSkin()), "");
  const Grid first = GridOf(skin.detailedMesh);
  ASSERT_EQ(First(SetUpSkin()), "");
  EXPECT_EQ(GridOf(skin.detailedMesh), first);

  // The emitter deepens: its layer is read again, the mesh is not.
  hvSettingsClass deeper;
  SkinFeatureClass fresh;
  ASSERT_EQ(First(ReadInto(fresh, deeper, Emitter(0.8) + profile)), "");
  SkinLayerClass& layer = skin.layers.front();
  bool changed = false;
  ParameterClass& layerGroup = *deeper.genericTree.Lookup("SkinFeature")->GetElement(0)->Lookup("Layer")->GetElement(0);
  ASSERT_EQ(First(layer.Initialize(layerGroup, &changed)), "");
  skin.skinDepth = layer.thickness;
  ASSERT_EQ(skin.skinDepth, fresh.skinDepth);
  ASSERT_EQ(First(SetUpSkin()), "");
  ASSERT_EQ(First(SetUpNearSurfaceLayers(fresh.detailedMesh, fresh)), "");
  const Grid repeated = GridOf(skin.detailedMesh), expected = GridOf(fresh.detailedMesh);
  EXPECT_NE(expected, first);
  ASSERT_EQ(repeated.positions.size(), expected.positions.size());
  for (size_t i = 0; i < expected.positions.size(); ++i) {
    EXPECT_NEAR(repeated.positions[i], expected.positions[i], 1e-15) << i;
    EXPECT_NEAR(repeated.widths[i], expected.widths[i], 1e-15) << i;
  }
}

TEST_F(SkinSetUp, CopiesOfASkinAndItsMeshReferToTheirOwnStatesFacesAndLayers) {
  ASSERT_EQ(First(Read(Emitter(0.5) + NTypeFilm())), "");
  ASSERT_EQ(First(SetUpSkin()), "");
  const SkinFeatureClass copy(skin);
  const DetailedMeshClass& mesh = copy.detailedMesh;
  ASSERT_TRUE(mesh.IsComplete());
  const size_t n = mesh.NodeStates.size();
  ASSERT_EQ(mesh.SkinNodeStates.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(mesh.NodeStates[i], &mesh.SkinNodeStates[i]) << i;
    EXPECT_EQ(mesh.FaceRecords[i], &mesh.SkinFaceRecords[i]) << i;
    EXPECT_EQ(mesh.NodeStates[i]->NDtot, skin.detailedMesh.NodeStates[i]->NDtot) << i;
    EXPECT_EQ(mesh.NodeStates[i]->Depth, skin.detailedMesh.NodeStates[i]->Depth) << i;
  }
  const AnalyticBandBendingRecord& outer = *mesh.FaceRecords[n];
  EXPECT_EQ(&outer, &mesh.SkinFaceRecords[n]);
  EXPECT_EQ(outer.SemiconductorState, &mesh.SkinNodeStates[n - 1]);
  EXPECT_EQ(outer.LayerRef, copy.electricalLayers[1]);
  EXPECT_EQ(outer.TransportState, &copy.electricalLayers[1]->state);
  EXPECT_EQ(outer.InterfaceSettings, &copy.electricalLayers[1]->interface);
  EXPECT_EQ(mesh.NodeStates.back()->SurfaceRef, &copy.electricalLayers[0]->surface);
  EXPECT_EQ(mesh.LayerObjects, copy.electricalLayers);
}

// The nodes inside the box and below it share their doping, and each takes the equilibrium of
// the node before it instead of solving it again: every node must hold what a solve of its own
// gives, bit for bit, also in the next evaluation away from equilibrium, which starts from the
// band shifts the equilibrium left.
TEST_F(SkinSetUp, NodesOfEqualDopingHoldTheEquilibriumOfTheirOwnSolve) {
  ASSERT_EQ(First(Read(Emitter(0.5))), "");
  ASSERT_EQ(First(SetUpSkin()), "");
  DetailedMeshClass& mesh = skin.detailedMesh;
  const SkinLayerClass& layer = *skin.electricalLayers.front();
  ASSERT_TRUE(layer.activeProfile.type.empty() || layer.activeProfile.IsOff());
  const size_t n = mesh.NodeStates.size();
  size_t repeated = 0;
  for (size_t i = 0; i < n; ++i) {
    SemiconductorStateClass& node = *mesh.NodeStates[i];
    if (i > 0 && node.NAtot == mesh.NodeStates[i - 1]->NAtot && node.NDtot == mesh.NodeStates[i - 1]->NDtot) ++repeated;
    // Without an active profile the node's densities before ionisation are its totals.
    SemiconductorStateClass own;
    own.CopyFrom(layer.state);
    own.LifetimeCurve = domain.bulkState.LifetimeCurve;
    own.SplitIntrinsic = domain.bulkState.SplitIntrinsic;
    own.SetDoping(node.NAtot, node.NDtot, node.NAtot, node.NDtot);
    ASSERT_EQ(First(own.ComputeEquilibrium()), "") << i;
    for (size_t k = 0; k < StateValues::Count; ++k) EXPECT_EQ(node.Values[k], own.Values[k]) << i << " value " << k;
    EXPECT_EQ(node.NA, own.NA) << i;
    EXPECT_EQ(node.ND, own.ND) << i;
    EXPECT_EQ(node.EgEffEq, own.EgEffEq) << i;
    EXPECT_EQ(node.niEffEq, own.niEffEq) << i;
    EXPECT_EQ(node.PsiEq, own.PsiEq) << i;
    EXPECT_EQ(node.Resistivity0, own.Resistivity0) << i;
    EXPECT_EQ(node.EquilibriumFresh, own.EquilibriumFresh) << i;
    // Under light and bias: the band-shift solve starts from what the equilibrium left.
    for (SemiconductorStateClass* state : {&node, &own}) {
      state->Values.EFn = 0.35;
      state->Values.EFp = -0.3;
      state->Values.Psi += 0.01;
      ASSERT_EQ(First(state->SetQuasiFermiLevels()), "") << i;
    }
    for (size_t k = 0; k < StateValues::Count; ++k)
      EXPECT_EQ(node.Values[k], own.Values[k]) << i << " value " << k << " under bias";
  }
  EXPECT_GT(repeated, n / 2);
}

namespace {

const std::filesystem::path kExample = std::filesystem::path(HV_EXAMPLES) / "cell-1D-detailed.txt";

std::string ExampleText() {
  std::ifstream in(kExample);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The example's statements with those that contain a text dropped and one text replaced.
std::string Edited(const std::string& drop, const std::string& from = "", const std::string& to = "") {
  std::istringstream in(ExampleText());
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.find(drop) != std::string::npos) continue;
    if (!from.empty())
      for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
        line.replace(at, from.size(), to);
    out += line + "\n";
  }
  return out;
}

// Snapshot of a device stack, compared exactly between builds.
struct Stack {
  Grid grid;
  std::vector<double> boundaries, layerStarts, donors;
  std::vector<int32_t> directions, terminals, stackLayers;
  std::vector<std::string> layers;
  bool operator==(const Stack&) const = default;
};

Stack StackOf(const DetailedMeshClass& mesh) {
  Stack stack{GridOf(mesh), mesh.ZAxis.Boundaries, {}, {}, {}, {}, {}, mesh.LayerNames};
  for (const SkinLayerClass* layer : mesh.LayerObjects) stack.layerStarts.push_back(layer->startPosition);
  for (const SemiconductorStateClass* state : mesh.NodeStates) {
    stack.donors.push_back(state->NDtot);
    stack.stackLayers.push_back(state->StackLayerIndex);
  }
  for (const AnalyticBandBendingRecord* face : mesh.FaceRecords) {
    stack.directions.push_back(face->Direction);
    stack.terminals.push_back(face->TerminalCode);
  }
  return stack;
}

}  // namespace

// The example cell read as hvcore reads it: settings object, domain, meshes.
class ExampleStack : public ::testing::Test {
 protected:
  MessageList Read(const std::string& text, const Lines& lines = {}) {
    const std::filesystem::path file = folder / "cell.txt";
    std::ofstream(file) << text;
    MessageList messages = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"} + lines);
    if (messages.hasError) return messages;
    bool changed = false;
    messages.Merge(domain.Initialize(settings.genericTree, &changed));
    if (messages.hasError) return messages;
    messages.Merge(domain.BuildMeshes());
    return messages;
  }
  DetailedMeshClass& Mesh() { return *domain.ownDetailedMesh; }

  TempFolder folder;
  hvSettingsClass settings;
  DomainClass domain;
};

TEST_F(ExampleStack, StackJoinsTheMirroredRearSkinTheBulkAndTheFrontSkinOnTheWholeThickness) {
  ASSERT_EQ(First(Read(ExampleText())), "");
  ASSERT_EQ(domain.deviceType, DeviceTypeCode::DetailedOneDimensional);
  DetailedMeshClass& mesh = Mesh();
  ASSERT_TRUE(mesh.IsComplete());
  const DetailedMeshClass& rear = domain.rearSkin->detailedMesh;
  const DetailedMeshClass& front = domain.frontSkin->detailedMesh;
  const size_t h = rear.NodeStates.size(), l = front.NodeStates.size();
  const size_t n = mesh.NodeStates.size();
  ASSERT_GT(h, 5u);
  ASSERT_GT(l, 5u);
  const size_t m = n - h - l;
  ASSERT_GT(m, 20u);
  EXPECT_EQ(mesh.OwnedNodeStates.size(), m);
  EXPECT_EQ(mesh.NodeCountZ, static_cast<int32_t>(n));
  EXPECT_EQ(mesh.GetNumberOfElements(), static_cast<int32_t>(n));
  EXPECT_EQ(domain.GetNumberOfMeshElements(), static_cast<int64_t>(n));

  const double W = domain.size[0];
  const std::vector<double>& x = mesh.ZAxis.Positions;
  const std::vector<double>& w = mesh.ZAxis.Widths;
  const std::vector<double>& b = mesh.ZAxis.Boundaries;
  ASSERT_EQ(x.size(), n);
  ASSERT_EQ(b.size(), n + 1);
  EXPECT_GT(x.front(), 0.0);
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sum += w[i];
    if (i > 0) EXPECT_GT(x[i], x[i - 1]) << i;
    EXPECT_NEAR(b[i + 1] - b[i], w[i], 1e-9 * W) << i;
  }
  EXPECT_NEAR(sum, W, 1e-9 * W);
  EXPECT_NEAR(b.front(), 0.0, 1e-9 * W);
  EXPECT_NEAR(b.back(), W, 1e-9 * W);
  // The axis spans the whole stack, skins included, as its positions do.
  EXPECT_EQ(mesh.ZAxis.Origin, 0.0);
  EXPECT_EQ(mesh.ZAxis.Length, W);
  EXPECT_EQ(mesh.ZAxis.TotalLength, W);
  // The rear skin's outer surface lies at z = 0, the front skin's at W.
  EXPECT_EQ(mesh.NodeStates.front(), rear.NodeStates.back());
  EXPECT_EQ(mesh.NodeStates.back(), front.NodeStates.back());
  EXPECT_NEAR(x[h - 1] + w[h - 1] / 2, domain.rearSkin->skinDepth, 1e-9 * W);
  EXPECT_NEAR(x[h + m] - w[h + m] / 2, W - domain.frontSkin->skinDepth, 1e-9 * W);

  EXPECT_EQ(mesh.LayerNames, (std::vector<std::string>{"p+ diffusion", "bulk", "n+ diffusion"}));
  ASSERT_EQ(mesh.LayerObjects.size(), 3u);
  EXPECT_EQ(mesh.LayerObjects[1], &domain.bulkLayer);
  EXPECT_EQ(domain.bulkLayer.type, "bulk");
  EXPECT_NEAR(domain.bulkLayer.thickness, W - domain.rearSkin->skinDepth - domain.frontSkin->skinDepth, 1e-12 * W);
  EXPECT_EQ(domain.bulkLayer.startPosition, domain.rearSkin->skinDepth);
  EXPECT_EQ(mesh.LayerObjects[2]->startPosition, W - domain.frontSkin->skinDepth);
  for (size_t i = 0; i < n; ++i) {
    const int32_t layer = i < h ? 0 : i < h + m ? 1 : 2;
    EXPECT_EQ(mesh.NodeStates[i]->StackLayerIndex, layer) << i;
  }
  // The bulk nodes are the bulk in full drift-diffusion.
  for (size_t k = 0; k < m; ++k) {
    const SemiconductorStateClass& state = *mesh.NodeStates[h + k];
    EXPECT_EQ(&state, &mesh.OwnedNodeStates[k]);
    EXPECT_EQ(state.QuasiNeutralMode, 0);
    EXPECT_EQ(state.NA, domain.bulkState.NA);
    EXPECT_EQ(state.ND, domain.bulkState.ND);
  }

  ASSERT_EQ(mesh.FaceRecords.size(), n + 1);
  EXPECT_EQ(mesh.FaceRecords[0]->Kind, AnalyticBandBendingRecord::KindContact);
  EXPECT_EQ(mesh.FaceRecords[n]->Kind, AnalyticBandBendingRecord::KindContact);
  for (size_t i = 0; i < h; ++i) EXPECT_EQ(mesh.FaceRecords[i]->Direction, -1) << i;
  EXPECT_EQ(mesh.FaceRecords[0]->SemiconductorState, mesh.NodeStates[0]);
  EXPECT_EQ(mesh.FaceRecords[n]->SemiconductorState, mesh.NodeStates[n - 1]);
  EXPECT_EQ(mesh.FaceRecords[h]->Kind, AnalyticBandBendingRecord::KindInterior);
  EXPECT_EQ(mesh.FaceRecords[h + m]->Kind, AnalyticBandBendingRecord::KindInterior);
  // The front skin keeps its own open end at the bulk.
  EXPECT_EQ(front.FaceRecords[0]->Kind, AnalyticBandBendingRecord::KindOpenEnd);
  for (size_t i = 1; i < n; ++i) EXPECT_NE(mesh.FaceRecords[i]->Kind, AnalyticBandBendingRecord::KindOpenEnd) << i;

  // Holes leave at the rear metal (p-type), electrons at the front metal (n-type).
  EXPECT_EQ(mesh.RearTerminalCode, 0);
  EXPECT_EQ(mesh.FrontTerminalCode, 1);
  EXPECT_EQ(mesh.FaceRecords[0]->TerminalCode, 0);
  EXPECT_EQ(mesh.FaceRecords[n]->TerminalCode, 1);
  EXPECT_TRUE(mesh.IsContacted());
  EXPECT_TRUE(domain.contacted);
  EXPECT_TRUE(domain.meshesBuilt);
}

// The example's header gives the profiles' depths: the emitter's pn junction about 0.5 um
// below the front, the BSF falling to the base doping about 1 um above the rear. Node
// positions along the stack (z from the rear) locate them.
TEST_F(ExampleStack, ExampleJunctionsLieAtTheDepthsItsHeaderGives) {
  ASSERT_EQ(First(Read(ExampleText())), "");
  const DetailedMeshClass& mesh = Mesh();
  ASSERT_TRUE(mesh.IsComplete());
  const double W = domain.size[0], NA = domain.bulkState.NA;
  const std::vector<double>& z = mesh.ZAxis.Positions;
  double emitterJunction = -1.0, fieldEnd = -1.0;
  for (size_t i = 1; i < z.size(); ++i) {
    const SemiconductorStateClass& below = *mesh.NodeStates[i - 1];
    const SemiconductorStateClass& above = *mesh.NodeStates[i];
    // Net doping turns n-type going up toward the front.
    if (below.NDtot < below.NAtot && above.NDtot > above.NAtot) emitterJunction = W - (z[i - 1] + z[i]) / 2;
    // The acceptor excess of the BSF ends going up from the rear.
    if (below.NAtot > 1.01 * NA && above.NAtot <= 1.01 * NA && fieldEnd < 0.0) fieldEnd = (z[i - 1] + z[i]) / 2;
  }
  EXPECT_NEAR(emitterJunction, 0.5e-4, 0.03e-4);
  EXPECT_NEAR(fieldEnd, 1.0e-4, 0.1e-4);
  // The surfaces carry the peaks.
  EXPECT_NEAR(mesh.NodeStates.back()->NDtot, 1e20, 0.02e20);
  EXPECT_NEAR(mesh.NodeStates.front()->NAtot, 1e19, 0.02e19);
}

TEST_F(ExampleStack, WithoutFrontMetalTheFrontHasNoTerminalAndTheCellIsNotContacted) {
  ASSERT_EQ(First(Read(Edited("MetalFeature(1)", "MetalFeature(2)", "MetalFeature(1)"))), "");
  DetailedMeshClass& mesh = Mesh();
  ASSERT_TRUE(mesh.IsComplete());
  EXPECT_EQ(mesh.RearTerminalCode, 0);  // the rear skin's polarity
  EXPECT_EQ(mesh.FrontTerminalCode, 2);
  EXPECT_EQ(mesh.FaceRecords.back()->TerminalCode, 2);
  EXPECT_FALSE(mesh.IsContacted());
  EXPECT_FALSE(domain.contacted);
}

TEST_F(ExampleStack, SecondBuildGivesTheSameMesh) {
  ASSERT_EQ(First(Read(ExampleText())), "");
  const Stack first = StackOf(Mesh());
  ASSERT_EQ(First(domain.BuildMeshes()), "");
  ASSERT_TRUE(Mesh().IsComplete());
  EXPECT_EQ(StackOf(Mesh()), first);
  // Unchanged skins keep their layer meshes; the stack built on them is the same again.
  for (SkinFeatureClass* skin : {domain.rearSkin, domain.frontSkin}) {
    skin->changed = false;
    skin->detailedMesh.changed = false;
  }
  const SemiconductorStateClass* rearStates = domain.rearSkin->detailedMesh.SkinNodeStates.data();
  ASSERT_EQ(First(domain.BuildMeshes()), "");
  EXPECT_EQ(domain.rearSkin->detailedMesh.SkinNodeStates.data(), rearStates);
  ASSERT_TRUE(Mesh().IsComplete());
  EXPECT_EQ(StackOf(Mesh()), first);
}

// A copy of the device mesh owns its bulk nodes and faces; the skins' nodes and faces stay
// those of the skins' meshes.
TEST_F(ExampleStack, CopyOfTheStackOwnsItsBulkAndSharesTheSkins) {
  ASSERT_EQ(First(Read(ExampleText())), "");
  const DetailedMeshClass copy(Mesh());
  ASSERT_TRUE(copy.IsComplete());
  const size_t h = domain.rearSkin->detailedMesh.NodeStates.size();
  const size_t m = copy.OwnedNodeStates.size(), n = copy.NodeStates.size();
  for (size_t k = 0; k < m; ++k) {
    EXPECT_EQ(copy.NodeStates[h + k], &copy.OwnedNodeStates[k]) << k;
    EXPECT_EQ(copy.NodeStates[h + k]->StackLayerIndex, 1) << k;
  }
  for (size_t k = 0; k <= m; ++k) {
    EXPECT_EQ(copy.FaceRecords[h + k], &copy.OwnedFaceRecords[k]) << k;
    EXPECT_EQ(copy.FaceRecords[h + k]->UpperState, copy.NodeStates[h + k]) << k;
    EXPECT_EQ(copy.FaceRecords[h + k]->LowerState, copy.NodeStates[h + k - 1]) << k;
  }
  EXPECT_EQ(copy.NodeStates.front(), Mesh().NodeStates.front());
  EXPECT_EQ(copy.FaceRecords[n], Mesh().FaceRecords[n]);
  EXPECT_EQ(StackOf(copy), StackOf(Mesh()));
}

TEST_F(ExampleStack, LumpedOutermostSkinIsRefusedBeforeAnyGrid) {
  const Lines lumpedRear = {"SkinFeature(2).ElectricalModelType = 'lumped'",
                            "SkinFeature(2).Geometry.DepthType = 'user'",
                            "SkinFeature(2).Geometry.DepthUser = 1 um",
                            "SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
                            "SkinFeature(2).Lumped.Electrical.Rsheet = 50 Ohm",
                            "SkinFeature(2).Lumped.Electrical.ConductionType = 'p-type'",
                            "SkinFeature(2).Lumped.Electrical.ContactedRecombination.ModelType = 'J0'",
                            "SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0 = 100e-15",
                            "Solver.Electrical.SkinJ0nieff.Type = 'user-T'",
                            "Solver.Electrical.SkinJ0nieff.T = 298.15 K"};
  EXPECT_EQ(First(Read(ExampleText(), lumpedRear)),
            "the 1D detailed cell simulation needs detailed skins: set 'ElectricalModelType' of skin 'back-surface "
            "field' to 'detailed'");
  EXPECT_FALSE(domain.meshesBuilt);
  ASSERT_NE(domain.ownDetailedMesh, nullptr);
  EXPECT_FALSE(Mesh().IsBuilt());
  EXPECT_TRUE(Mesh().NodeStates.empty());
  EXPECT_FALSE(domain.frontSkin->detailedMesh.IsBuilt());
}
