#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DeviceSettings.h"
#include "EvaluatedCell.h"
#include "support/TempFolder.h"
#include "support/TiffFiles.h"
#include "foundation/LoggerClass.h"
#include "device/DomainClass.h"
#include "settings/ParameterClass.h"

namespace {

bool HasText(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t.find(text) != std::string::npos) return true;
  return false;
}

std::string First(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors.front(); }

// Nodes of the tree: the node, its children and the elements of indexed groups, recursively.
size_t CountNodes(const ParameterClass& node) {
  size_t count = 1;
  for (const auto& [name, child] : node.children) count += CountNodes(child);
  for (const ParameterClass& element : node.elements) count += CountNodes(element);
  return count;
}

// Whether the pointer points into the vector.
template <class T>
bool PointsInto(const T* item, const std::vector<T>& items) {
  return !items.empty() && item >= items.data() && item < items.data() + items.size();
}

template <class Feature>
void ExpectSameFeatures(const std::vector<Feature*>& a, const std::vector<Feature*>& b,
                        const std::vector<Feature>& ownA, const std::vector<Feature>& ownB) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->Name, b[i]->Name);
    EXPECT_EQ(a[i]->geometry.VisibleFraction, b[i]->geometry.VisibleFraction) << a[i]->Name;
    EXPECT_TRUE(PointsInto<Feature>(a[i], ownA) && PointsInto<Feature>(b[i], ownB)) << a[i]->Name;
  }
}

void ExpectSameAxis(const MeshAxisRecord& a, const MeshAxisRecord& b) {
  EXPECT_EQ(a.Positions, b.Positions);
  EXPECT_EQ(a.Widths, b.Widths);
}

// Two reads of the same tree: every value the solvers take from the device agrees exactly,
// and every side list points into its own domain's vectors.
void ExpectSameDevice(const DomainClass& a, const DomainClass& b) {
  EXPECT_EQ(a.deviceType, b.deviceType);
  EXPECT_EQ(a.dimensions, b.dimensions);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.NA, b.NA);
  EXPECT_EQ(a.ND, b.ND);
  EXPECT_EQ(a.temperature, b.temperature);
  EXPECT_EQ(a.bulkResistivity, b.bulkResistivity);
  EXPECT_EQ(a.skinJ0nieff, b.skinJ0nieff);
  EXPECT_EQ(a.bulkState.niEffEq, b.bulkState.niEffEq);
  EXPECT_EQ(a.metalPadContactMode, b.metalPadContactMode);
  EXPECT_EQ(a.splitIntrinsic, b.splitIntrinsic);
  EXPECT_EQ(a.detailedSkinsUsed, b.detailedSkinsUsed);
  EXPECT_EQ(a.subcellSkinsUsed, b.subcellSkinsUsed);
  EXPECT_EQ(a.skinCount, b.skinCount);
  EXPECT_EQ(a.contactCount, b.contactCount);
  EXPECT_EQ(a.metalCount, b.metalCount);
  EXPECT_EQ(a.padCount, b.padCount);
  EXPECT_EQ(a.probeCount, b.probeCount);
  EXPECT_EQ(a.illuminationFeatures.size(), b.illuminationFeatures.size());
  EXPECT_EQ(a.contacted, b.contacted);
  EXPECT_EQ(a.meshesBuilt, b.meshesBuilt);
  EXPECT_EQ(a.GetIlluminatedArea(), b.GetIlluminatedArea());
  EXPECT_EQ(a.GetMonochromaticIlluminatedArea(), b.GetMonochromaticIlluminatedArea());
  EXPECT_EQ(a.GetNumberOfMeshElements(), b.GetNumberOfMeshElements());
  for (size_t s = 0; s < 6; ++s) {
    SCOPED_TRACE("side " + std::to_string(s));
    const DomainSideRecord& x = a.sides[s];
    const DomainSideRecord& y = b.sides[s];
    EXPECT_EQ(x.HasSkin, y.HasSkin);
    EXPECT_EQ(x.hasMetal, y.hasMetal);
    EXPECT_EQ(x.hasPads, y.hasPads);
    EXPECT_EQ(x.hasContacts, y.hasContacts);
    EXPECT_EQ(x.hasIllumination, y.hasIllumination);
    EXPECT_EQ(x.HasLumpedSubcell, y.HasLumpedSubcell);
    EXPECT_EQ(x.NearSurfaceDepth, y.NearSurfaceDepth);
    EXPECT_EQ(x.planeArea, y.planeArea);
    EXPECT_EQ(x.illuminatedArea, y.illuminatedArea);
    EXPECT_EQ(x.monochromaticIlluminatedArea, y.monochromaticIlluminatedArea);
    EXPECT_EQ(x.SubcellVoltage, y.SubcellVoltage);
    EXPECT_EQ(x.xEdges, y.xEdges);
    EXPECT_EQ(x.yEdges, y.yEdges);
    EXPECT_EQ(x.circleXEdges, y.circleXEdges);
    ExpectSameFeatures(x.skins, y.skins, a.skinFeatures, b.skinFeatures);
    ExpectSameFeatures(x.contacts, y.contacts, a.contactFeatures, b.contactFeatures);
    ExpectSameFeatures(x.metal, y.metal, a.metalFeatures, b.metalFeatures);
    ExpectSameFeatures(x.pads, y.pads, a.padFeatures, b.padFeatures);
    ExpectSameFeatures(x.illumination, y.illumination, a.illuminationFeatures, b.illuminationFeatures);
    ASSERT_EQ(x.probes.size(), y.probes.size());
  }
  ASSERT_EQ(a.subdomainMeshes.size(), b.subdomainMeshes.size());
  for (size_t k = 0; k < a.subdomainMeshes.size(); ++k) {
    SCOPED_TRACE("subdomain " + std::to_string(k));
    const BulkMeshClass& x = a.subdomainMeshes[k];
    const BulkMeshClass& y = b.subdomainMeshes[k];
    EXPECT_EQ(x.AreaFraction, y.AreaFraction);
    EXPECT_EQ(x.SubdomainOrigin, y.SubdomainOrigin);
    EXPECT_EQ(x.SubdomainSize, y.SubdomainSize);
    EXPECT_EQ(x.GetNumberOfElements(), y.GetNumberOfElements());
    EXPECT_EQ(x.IsContacted(), y.IsContacted());
    ExpectSameAxis(x.ZAxis, y.ZAxis);
    ExpectSameAxis(x.XAxis, y.XAxis);
    ExpectSameAxis(x.YAxis, y.YAxis);
    EXPECT_EQ(x.GetDomain(), &a);
    EXPECT_EQ(y.GetDomain(), &b);
  }
}

// The rear contact of the generic cell needs a conductive skin under it and metal over it.
const Lines kContactedRear = kConductiveRearSkin;
// A near-surface layer of Gauss profile as the first layer of the skin.
Lines NearSurfaceLayer(const std::string& skin, const std::string& type) {
  const std::string layer = skin + ".Layer(1).";
  return {layer + "Name = 'diffusion'", layer + "Type = 'near-surface'", layer + "DopingProfile.Type = 'gauss'",
          layer + "DopingProfile.DopingType = '" + type + "'", layer + "DopingProfile.Npeak = 1e19",
          layer + "DopingProfile.Depth = 0.3 um"};
}
// The front emitter detailed, with an n-type diffusion.
Lines DetailedEmitter() { return DetailedFrontSkin() + NearSurfaceLayer("SkinFeature(1)", "n-type"); }
// Both skins of the generic cell detailed, for the detailed one-dimensional device.
inline Lines DetailedSkins() {
  return DetailedEmitter() + Lines{"SkinFeature(2).ElectricalModelType = 'detailed'",
                                   "SkinFeature(2).Detailed.Multiscale.ModelType = 'single point'"} +
         NearSurfaceLayer("SkinFeature(2)", "p-type");
}
// The same for the contact cells of the simplified syntax: their local rear contact skin.
const Lines kConductiveContactSkin = {"LocalRearContactSkin.Lumped.Electrical.RsheetEnable = 1",
                                      "LocalRearContactSkin.Lumped.Electrical.Rsheet = 30 Ohm"};

// Reads a domain from the evaluated generic cell with the lines added.
class DomainRead : public EvaluatedCell {
 protected:
  // Evaluation must pass; the domain's messages are returned.
  MessageList Read(const Lines& lines) { return Read(lines, domain); }
  MessageList Read(const Lines& lines, DomainClass& target,
                   const std::function<void(ParameterClass&)>& edit = nullptr) {
    const MessageList evaluation = EvaluateCell(base + lines);
    EXPECT_FALSE(evaluation.hasError) << First(evaluation);
    if (evaluation.hasError) return evaluation;
    if (edit) edit(settings.genericTree);
    bool changed = false;
    const size_t nodes = CountNodes(settings.genericTree);
    MessageList messages = target.Initialize(settings.genericTree, &changed);
    EXPECT_EQ(CountNodes(settings.genericTree), nodes) << "reading the domain added nodes to the tree";
    return messages;
  }
  MessageList ReadAndBuild(const Lines& lines) {
    MessageList messages = Read(lines);
    if (messages.hasError) return messages;
    messages.Merge(domain.BuildMeshes());
    return messages;
  }

  DomainClass domain;
  Lines base = kContactedRear;  // lines every read starts with
};

// The two-dimensional generic cell with full-area rear metal.
Lines TwoD() { return TwoDimensionalCell() + Lines{"MetalFeature(2).Geometry.Shape = 'full'"}; }

const Lines kElectricalOff = {"Solver.Electrical.Enable = 0"};



}  // namespace

TEST_F(DomainRead, GenericCellBecomesAOneDimensionalQuasiNeutralDeviceWithMeshes) {
  const MessageList messages = ReadAndBuild({});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(domain.deviceType, DeviceTypeCode::QuasiNeutral);
  EXPECT_EQ(domain.dimensions, 1);
  EXPECT_NEAR(domain.size[0], 0.018, 1e-15);
  EXPECT_EQ(domain.size[1], 1.0);
  EXPECT_EQ(domain.size[2], 1.0);
  EXPECT_NEAR(domain.temperature, 298.15, 1e-12);
  EXPECT_EQ(domain.NA, 1e15);
  EXPECT_EQ(domain.skinCount, 2);
  EXPECT_EQ(domain.contactCount, 2);
  EXPECT_EQ(domain.sides[1].skins.size(), 1u);
  EXPECT_EQ(domain.sides[0].skins.size(), 1u);
  EXPECT_EQ(domain.sides[1].skins[0]->Name, "front emitter");
  EXPECT_TRUE(domain.sides[1].HasSkin && domain.sides[0].HasSkin);
  EXPECT_TRUE(domain.sides[1].hasContacts && domain.sides[1].hasMetal);
  EXPECT_EQ(domain.sides[1].planeArea, 1.0);
  EXPECT_NEAR(domain.sides[2].planeArea, 0.018, 1e-15);
  // The whole front is lit: the reference area is the plane's.
  EXPECT_NEAR(domain.GetIlluminatedArea(), 1.0, 1e-12);
  // SkinJ0nieff 'user-T' at the cell's own temperature: the bulk's effective density.
  EXPECT_NEAR(domain.skinJ0nieff, domain.bulkState.niEffEq, 1e-6 * domain.bulkState.niEffEq);
  EXPECT_GT(domain.skinJ0nieff, 8e9);
  EXPECT_LT(domain.skinJ0nieff, 1.2e10);
  ASSERT_EQ(domain.subdomainMeshes.size(), 1u);
  EXPECT_TRUE(domain.meshesBuilt);
  EXPECT_TRUE(domain.contacted);
  EXPECT_GT(domain.GetNumberOfMeshElements(), 3);
  EXPECT_EQ(domain.GetNumberOfMeshElements(), domain.subdomainMeshes[0].GetNumberOfElements());
  EXPECT_EQ(domain.GetBulkZNodes().size(), 1u);
}

// A device with two front skins, half-lit front, two subdomains, a probe and a lifetime
// curve, read twice into one domain: it equals a domain read once, and the tree is unchanged.
TEST_F(DomainRead, ASecondReadOfTheSameTreeGivesTheSameDevice) {
  const Lines lines = TwoD() + Lines{"SkinFeature(1).Geometry.Shape = 'rectangle'",
                                     "SkinFeature(1).Geometry.SizeX = 60 um",
                                     "SkinFeature(1).Geometry.PositionX = 30 um",
                                     "SkinFeature(3).Name = 'second emitter'",
                                     "SkinFeature(3).Geometry.Plane = 'front'",
                                     "SkinFeature(3).Geometry.Shape = 'rectangle'",
                                     "SkinFeature(3).Geometry.SizeX = 40 um",
                                     "SkinFeature(3).Geometry.PositionX = 80 um",
                                     "SkinFeature(3).Lumped.Electrical.RsheetEnable = 1",
                                     "SkinFeature(3).Lumped.Electrical.Rsheet = 100 Ohm",
                                     "SkinFeature(3).Lumped.Electrical.ConductionType = 'n-type'",
                                     "Optical.FrontIllumination.Shape = 'rectangle'",
                                     "Optical.FrontIllumination.SizeX = 50 um",
                                     "Optical.FrontIllumination.PositionX = 25 um",
                                     "Domain.MultiDomain.Enable = 1",
                                     "Domain.MultiDomain.SubDomain(1).AreaFraction = 0.5",
                                     "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
                                     "Domain.MultiDomain.SubDomain(1).SizeX = 100 um",
                                     "Domain.MultiDomain.SubDomain(2).AreaFraction = 0.5",
                                     "Domain.MultiDomain.SubDomain(2).OriginX = 0 um",
                                     "Domain.MultiDomain.SubDomain(2).SizeX = 50 um",
                                     "Probe(1).Name = 'p1'",
                                     "Probe(1).Plane = 'front'",
                                     "Probe(1).PositionX = 50 um",
                                     "Bulk.Electrical.Recombination.Type = 'lifetime-curve'",
                                     "Bulk.Electrical.Recombination.LifetimeCurve.Type = 'XY'",
                                     "Bulk.Electrical.Recombination.LifetimeCurve.X = [1e14 1e15 1e16] cm-3",
                                     "Bulk.Electrical.Recombination.LifetimeCurve.Y = [1000 900 800] us"};
  ASSERT_FALSE(ReadAndBuild(lines).hasError);
  ParameterClass tree = settings.genericTree;
  bool changed = false;
  DomainClass once;
  ASSERT_FALSE(once.Initialize(settings.genericTree, &changed).hasError);
  ASSERT_FALSE(once.BuildMeshes().hasError);
  changed = false;
  const MessageList again = domain.Initialize(settings.genericTree, &changed);
  ASSERT_FALSE(again.hasError) << First(again);
  EXPECT_FALSE(domain.meshesBuilt);
  ASSERT_FALSE(domain.BuildMeshes().hasError);
  ExpectSameDevice(once, domain);
  // The subdomains rescaled the lit area: 0.5 x (0.005 / 0.01) x 0.01 + 0.5 x (0.005 / 0.005) x 0.01.
  EXPECT_NEAR(domain.GetIlluminatedArea(), 0.0075, 1e-12);
  EXPECT_EQ(domain.bulkState.LifetimeCurve, &domain.lifetimeCurve);
  EXPECT_EQ(domain.lifetimeCurve.Evaluate(1e15), once.lifetimeCurve.Evaluate(1e15));
  ASSERT_EQ(domain.sides[1].probes.size(), 1u);
  EXPECT_TRUE(PointsInto<ProbeRecord>(domain.sides[1].probes[0], domain.probes));
  // Reading never changes the tree it reads.
  EXPECT_TRUE(settings.genericTree.Equals(tree));
  EXPECT_EQ(CountNodes(settings.genericTree), CountNodes(tree));
}

// A tree that lacks a setting a device object reads (a translation may write a partial
// tree): the object reads it as empty and the tree keeps its nodes.
TEST_F(DomainRead, ReadingATreeThatLacksASettingAddsNoNode) {
  const std::vector<std::pair<std::string, std::string>> removed = {
      {"Bulk.Mesh", "Quality"},
      {"Bulk.Mesh", "dzProfile"},
      {"SkinFeature(1).Lumped.Electrical", "EtaColl"},
      {"SkinFeature(1).Geometry", "DepthType"},
      {"SkinFeature(1)", "OpticalModelType"},
      {"ContactFeature(1)", "OhmicResistivity"},
      {"MetalFeature(1).Optical", "ShadingFraction"},
      {"MetalFeature(1).Geometry", "Plane"},
  };
  for (const auto& [group, child] : removed) {
    SCOPED_TRACE(group + "." + child);
    DomainClass device;
    size_t nodes = 0;
    // Read counts the nodes after the edit and checks them after the read.
    Read(TwoD(), device, [&, group = group, child = child](ParameterClass& tree) {
      ParameterClass* node = tree.ResolveSettingName(group).node;
      ASSERT_NE(node, nullptr);
      ASSERT_EQ(node->children.erase(child), 1u);
      nodes = CountNodes(tree);
    });
    EXPECT_EQ(CountNodes(settings.genericTree), nodes);
    ParameterClass* node = settings.genericTree.ResolveSettingName(group).node;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->children.count(child), 0u);
  }
}

struct DeviceTypeCase {
  const char* what;
  Lines lines;
  int32_t type;     // expected on success
  const char* error;  // expected error, or null
  bool detailed = false;  // the lines make both skins detailed
  // Changes the evaluated tree as a translation would, past the catalogue's own checks.
  std::function<void(ParameterClass&)> edit = nullptr;
};

TEST_F(DomainRead, DeviceTypeFollowsDeviceTypeDimensionsAndBulkModel) {
  const std::vector<DeviceTypeCase> cases = {
      {"electrical off", kElectricalOff, DeviceTypeCode::QuasiNeutral, nullptr},
      {"1-D full", DetailedSkins() + Lines{"Solver.Electrical.BulkModelType = 'full'"},
       DeviceTypeCode::DetailedOneDimensional, nullptr, true},
      {"2-D full", TwoD(), 0,
       "the BulkModelType can not be set to 'full' for 2D and 3D simulations; solving 2D / 3D carrier transport in "
       "the bulk with the quasi-neutral assumption is the basis of Helvar3",
       false, [](ParameterClass& tree) { tree.FindNode("Solver.Electrical.BulkModelType")->textValue = "full"; }},
      {"1-D equivalent circuit", {"Solver.Electrical.BulkModelType = 'equivalent-circuit'"},
       DeviceTypeCode::EquivalentCircuit, nullptr},
      {"2-D equivalent circuit", TwoD() + Lines{"Solver.Electrical.BulkModelType = 'equivalent-circuit'"},
       DeviceTypeCode::EquivalentCircuit, nullptr},
      {"resistive without electrical", kElectricalOff, 0,
       "a resistive device can not be used within a purely optical simulation", false,
       [](ParameterClass& tree) { tree.FindNode("Domain.DeviceType")->textValue = "resistive device"; }},
      {"resistive", {}, DeviceTypeCode::Resistive, nullptr, false,
       [](ParameterClass& tree) {
         tree.FindNode("Domain.DeviceType")->textValue = "resistive device";
         tree.FindNode("Bulk.BackgroundDoping.Resistivity")->doubleValue = 2.0;
       }},
      {"resistive without bulk", {}, DeviceTypeCode::ResistiveWithoutBulk, nullptr, false,
       [](ParameterClass& tree) {
         tree.FindNode("Domain.DeviceType")->textValue = "resistive device";
         tree.FindNode("Bulk.Exclude")->boolValue = true;
         // Only front skins without a bulk: the rear skin moves to the front.
         tree.FindNode("SkinFeature")->GetElement(1)->FindNode("Geometry.Plane")->textValue = "front";
       }},
  };
  for (const DeviceTypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    DomainClass domain;
    base = c.detailed ? Lines{} : kContactedRear;
    const MessageList messages = Read(c.lines, domain, c.edit);
    if (c.error) {
      ASSERT_TRUE(messages.hasError);
      EXPECT_EQ(First(messages), c.error);
      continue;
    }
    ASSERT_FALSE(messages.hasError) << First(messages);
    EXPECT_EQ(domain.deviceType, c.type);
    if (c.type == DeviceTypeCode::DetailedOneDimensional) {
      EXPECT_EQ(domain.metalPadContactMode, "error");
      EXPECT_TRUE(domain.singleStack);
      ASSERT_NE(domain.ownDetailedMesh, nullptr);
      EXPECT_EQ(domain.mainDetailedMesh, domain.ownDetailedMesh.get());
      // The stack mesh joins both detailed skins and the bulk.
      EXPECT_EQ(First(domain.BuildMeshes()), "");
      EXPECT_TRUE(domain.ownDetailedMesh->IsComplete());
      EXPECT_TRUE(domain.meshesBuilt);
      domain.FreeResources();
      EXPECT_EQ(domain.ownDetailedMesh, nullptr);
      EXPECT_EQ(domain.mainDetailedMesh, nullptr);
    }
    if (c.type == DeviceTypeCode::Resistive) {
      EXPECT_EQ(domain.bulkResistivity, 2.0);
      EXPECT_EQ(domain.metalPadContactMode, "contact");
    }
  }
}

TEST_F(DomainRead, OneOhmCentimetreNTypeBulkGetsItsDonorDensity) {
  const MessageList messages =
      Read({"Thermal.T = 300 K", "Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
            "Bulk.BackgroundDoping.DopingType = 'n-type'", "Bulk.BackgroundDoping.Resistivity = 1 Ohmcm"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  // 1 Ohm cm n-type silicon at 300 K: N_D = 1/(q mu_n rho) with mu_n about 1270 cm2/(V s).
  EXPECT_NEAR(domain.ND, 4.9e15, 0.15e15);
  EXPECT_LE(domain.NA, 1.0);
  EXPECT_EQ(domain.bulkResistivity, 1.0);
  // The bulk's equilibrium belongs to that doping.
  EXPECT_NEAR(domain.bulkState.n0Eq, domain.ND, 0.01 * domain.ND);
}

TEST_F(DomainRead, EquivalentCircuitJ0BulkRules) {
  const Lines j0 = {"Solver.Electrical.BulkModelType = 'equivalent-circuit'", "Bulk.Electrical.EQCInputType = 'J0'",
                    "Bulk.Electrical.J0 = 10 fA/cm2"};
  MessageList messages = Read(j0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages),
            "when choosing a J0 instead of semiconductor properties to define bulk recombination within the "
            "equivalent-circuit mode, the bulk background doping must be defined via its doping type and resistivity "
            "not via NA and ND");

  messages = Read(j0 + Lines{"Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                             "Bulk.BackgroundDoping.DopingType = 'p-type'", "Bulk.BackgroundDoping.Resistivity = 1"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_TRUE(domain.bulkByJ0);
  EXPECT_EQ(domain.skinJ0nieff, 9.6e9);
  EXPECT_TRUE(domain.bulkState.LumpedDiodeMode);
  // Lumped skins of automatic depth have depth 0: the volume J0 spreads over the thickness.
  EXPECT_NEAR(domain.bulkState.DiodeJ0, 10e-15 / 0.018, 1e-6 * 10e-15 / 0.018);

  // Skins of user depth take their depth off the volume: 180 um - 3 um - 2 um.
  messages = Read(j0 + Lines{"Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                             "Bulk.BackgroundDoping.DopingType = 'p-type'", "Bulk.BackgroundDoping.Resistivity = 1",
                             "SkinFeature(1).Geometry.DepthType = 'user'", "SkinFeature(1).Geometry.DepthUser = 3 um",
                             "SkinFeature(2).Geometry.DepthType = 'user'", "SkinFeature(2).Geometry.DepthUser = 2 um"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(domain.bulkState.DiodeJ0, 10e-15 / 0.0175, 1e-9 * 10e-15 / 0.0175);
}

TEST_F(DomainRead, UserConstantSkinJ0nieffIsTakenAsGiven) {
  for (const char* model : {"quasi-neutral", "equivalent-circuit"}) {
    SCOPED_TRACE(model);
    const MessageList messages =
        Read({std::string("Solver.Electrical.BulkModelType = '") + model + "'",
              "Solver.Electrical.SkinJ0nieff.Type = 'user-const'", "Solver.Electrical.SkinJ0nieff.Const = 1e10"});
    ASSERT_FALSE(messages.hasError) << First(messages);
    EXPECT_EQ(domain.skinJ0nieff, 1e10);
  }
  // The detailed cell normalises nothing by it: it keeps the bulk's effective density.
  base = {};
  const MessageList messages =
      Read(DetailedSkins() + Lines{"Solver.Electrical.BulkModelType = 'full'",
                                   "Solver.Electrical.SkinJ0nieff.Type = 'user-const'",
                                   "Solver.Electrical.SkinJ0nieff.Const = 1e10"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(domain.deviceType, DeviceTypeCode::DetailedOneDimensional);
  EXPECT_EQ(domain.skinJ0nieff, domain.bulkState.niEffEq);
  EXPECT_NE(domain.skinJ0nieff, 1e10);
}

TEST_F(DomainRead, SkinCoverageOfTheFrontMustBeComplete) {
  const Lines twoD = TwoD();
  const Lines partial = {"SkinFeature(1).Geometry.Shape = 'rectangle'", "SkinFeature(1).Geometry.SizeX = 60 um",
                         "SkinFeature(1).Geometry.PositionX = 30 um"};
  MessageList messages = Read(twoD + partial);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages),
            "at the front side some regions are not coverd by a skin feature; either define no skin, or a skin "
            "everywhere");

  const Lines rest = {"SkinFeature(3).Name = 'second emitter'",
                      "SkinFeature(3).Geometry.Plane = 'front'",
                      "SkinFeature(3).Geometry.Shape = 'rectangle'",
                      "SkinFeature(3).Geometry.SizeX = 40 um",
                      "SkinFeature(3).Geometry.PositionX = 80 um",
                      "SkinFeature(3).Lumped.Electrical.RsheetEnable = 1",
                      "SkinFeature(3).Lumped.Electrical.Rsheet = 100 Ohm",
                      "SkinFeature(3).Lumped.Electrical.ConductionType = 'n-type'"};
  messages = Read(twoD + partial + rest);
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(domain.sides[1].skins.size(), 2u);
  EXPECT_NEAR(domain.sides[1].skins[0]->geometry.VisibleFraction, 0.6, 1e-9);
  EXPECT_NEAR(domain.sides[1].skins[1]->geometry.VisibleFraction, 0.4, 1e-9);
  // The skin edges are the x edges of the front.
  const std::vector<double>& edges = domain.sides[1].xEdges;
  EXPECT_TRUE(std::find_if(edges.begin(), edges.end(), [](double e) { return std::fabs(e - 0.006) < 1e-12; }) !=
              edges.end());

  // An overlapping later skin keeps the overlap; the fractions still sum to 1.
  const Lines overlap = {"SkinFeature(3).Geometry.SizeX = 60 um", "SkinFeature(3).Geometry.PositionX = 70 um"};
  messages = Read(twoD + partial + rest + overlap);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(domain.sides[1].skins[0]->geometry.VisibleFraction, 0.4, 1e-9);
  EXPECT_NEAR(domain.sides[1].skins[1]->geometry.VisibleFraction, 0.6, 1e-9);
}

TEST_F(DomainRead, SkinNamesMustBeUnique) {
  const MessageList messages = Read({"SkinFeature(2).Name = 'front emitter'"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "skins must have unique names");
}

TEST_F(DomainRead, SkinDepthsMustLeaveRoomForTheBulk) {
  const Lines depths = {"Domain.Wz = 12 um", "SkinFeature(1).Geometry.DepthType = 'user'",
                        "SkinFeature(1).Geometry.DepthUser = 6 um", "SkinFeature(2).Geometry.DepthType = 'user'",
                        "SkinFeature(2).Geometry.DepthUser = 6 um"};
  MessageList messages = Read(depths);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "the sum of the average front and rear skin depths must be smaller then the domain thickness");

  messages = Read(Lines{"Domain.Wz = 12 um", "SkinFeature(1).Geometry.DepthType = 'user'",
                        "SkinFeature(1).Geometry.DepthUser = 4 um"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(domain.sides[1].NearSurfaceDepth, 4e-4, 1e-12);
  EXPECT_EQ(domain.sides[0].NearSurfaceDepth, 0.0);
}

namespace {

// Detailed skins whose near-surface box profiles make each skin 60 um deep on a 120 um
// device: front n on p ends 0.45 um below its profile, rear p on p 0.225 um below.
Lines DeepDetailedSkins() {
  return DetailedSkins() + Lines{"Domain.Wz = 120 um",
                                 "SkinFeature(1).Layer(1).DopingProfile.Type = 'box'",
                                 "SkinFeature(1).Layer(1).DopingProfile.Depth = 59.55 um",
                                 "SkinFeature(2).Layer(1).DopingProfile.Type = 'box'",
                                 "SkinFeature(2).Layer(1).DopingProfile.Depth = 59.775 um"};
}

struct DepthCase {
  const char* what;
  Lines lines;
  bool error;
  double rear, front;  // cm, average depths after the read
};

}  // namespace

// In the detailed cell an automatic depth of half the thickness or more gives way to a third
// of it; user depths are kept, and the quasi-neutral device lowers nothing.
TEST_F(DomainRead, DetailedCellLowersAutomaticSkinDepthsThatLeaveNoBulk) {
  base = {};
  const Lines full = {"Solver.Electrical.BulkModelType = 'full'"};
  const Lines userFront = {"SkinFeature(1).Geometry.DepthType = 'user'", "SkinFeature(1).Geometry.DepthUser = 60 um"};
  const Lines userRear = {"SkinFeature(2).Geometry.DepthType = 'user'", "SkinFeature(2).Geometry.DepthUser = 60 um"};
  const std::vector<DepthCase> cases = {
      {"detailed cell, automatic depths", full, false, 0.004, 0.004},
      {"detailed cell, user front depth", full + userFront, false, 0.004, 0.006},
      {"detailed cell, user depths", full + userFront + userRear, true, 0, 0},
      {"quasi-neutral device", {}, true, 0, 0},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.what);
    DomainClass device;
    const MessageList messages = Read(DeepDetailedSkins() + c.lines, device);
    if (c.error) {
      ASSERT_TRUE(messages.hasError);
      EXPECT_EQ(First(messages),
                "the sum of the average front and rear skin depths must be smaller then the domain thickness");
      continue;
    }
    ASSERT_FALSE(messages.hasError) << First(messages);
    EXPECT_EQ(device.deviceType, DeviceTypeCode::DetailedOneDimensional);
    EXPECT_NEAR(device.sides[0].NearSurfaceDepth, c.rear, 1e-12);
    EXPECT_NEAR(device.sides[1].NearSurfaceDepth, c.front, 1e-12);
    // The lowered skin carries its new depth.
    EXPECT_NEAR(device.rearSkin->skinDepth, c.rear, 1e-12);
    EXPECT_NEAR(device.frontSkin->skinDepth, c.front, 1e-12);
  }
}

// Without a bulk, skins may reach through the whole thickness.
TEST_F(DomainRead, ResistiveDeviceWithoutBulkDoesNotCheckSkinDepths) {
  const MessageList messages =
      Read({"Domain.Wz = 12 um", "SkinFeature(2).Geometry.DepthType = 'user'", "SkinFeature(2).Geometry.DepthUser = 13 um"},
           domain, [](ParameterClass& tree) {
             tree.FindNode("Domain.DeviceType")->textValue = "resistive device";
             tree.FindNode("Bulk.Exclude")->boolValue = true;
             tree.FindNode("SkinFeature")->GetElement(1)->FindNode("Geometry.Plane")->textValue = "front";
           });
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(domain.deviceType, DeviceTypeCode::ResistiveWithoutBulk);
  EXPECT_NEAR(domain.sides[1].NearSurfaceDepth, 13e-4, 1e-12);
}

namespace {

struct RuleCase {
  const char* what;
  Lines lines;
  const char* text;     // the rule's message
  bool reported;        // through ReportProblem: a warning when problems count as warnings
  Lines base = kContactedRear;
};

}  // namespace

// The equivalent-circuit bulk: its rules on the skins, and which of them problems-as-warnings
// turns into warnings.
TEST_F(DomainRead, EquivalentCircuitSkinRules) {
  const Lines eqc = {"Solver.Electrical.BulkModelType = 'equivalent-circuit'"};
  const Lines j0Bulk = eqc + Lines{"Bulk.Electrical.EQCInputType = 'J0'", "Bulk.Electrical.J0 = 10 fA/cm2",
                                   "Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                                   "Bulk.BackgroundDoping.DopingType = 'p-type'",
                                   "Bulk.BackgroundDoping.Resistivity = 1"};
  const std::vector<RuleCase> cases = {
      {"detailed skin in full multiscale coupling",
       eqc + DetailedEmitter() + Lines{"SkinFeature(1).Detailed.Multiscale.ModelType = 'full'"},
       "when using an 'equivalent-circuit' bulk model type, a detailed skin can not be set to 'full' multiscale "
       "coupling mode",
       true},
      {"detailed skin with a J0 bulk", j0Bulk + DetailedEmitter(),
       "when choosing a J0 instead of semiconductor properties to define bulk recombination within the "
       "equivalent-circuit mode, all skins must be of 'lumped' electrical model type",
       false},
      {"Seff skin with a J0 bulk",
       j0Bulk + Lines{"SkinFeature(2).Lumped.Electrical.NonContactedRecombination.ModelType = 'Seff'",
                      "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.Seff = 10"},
       "when choosing a J0 instead of semiconductor properties to define bulk recombination within the "
       "equivalent-circuit mode, all skin recombination must be defined via J0 or J0(V)",
       true},
      {"skin on the west side", eqc + TwoD() + Lines{"SkinFeature(3).Name = 'edge'",
                                                     "SkinFeature(3).Geometry.Plane = 'west'",
                                                     "SkinFeature(3).Geometry.Shape = 'full'",
                                                     "SkinFeature(3).Lumped.Electrical.RsheetEnable = 1",
                                                     "SkinFeature(3).Lumped.Electrical.Rsheet = 100 Ohm",
                                                     "SkinFeature(3).Lumped.Electrical.ConductionType = 'n-type'"},
       "when using an 'equivalent-circuit' bulk model type, skins can only be defined at the front and rear side",
       true},
      {"rear skin without conduction type", eqc,
       "when using an 'equivalent-circuit' bulk model type, all skins on one side must have the same conduction "
       "type and Rsheet enabled",
       true, Lines{}},
  };
  for (const RuleCase& c : cases) {
    for (const bool asWarnings : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (asWarnings ? ", problems as warnings" : ""));
      base = c.base;
      DomainClass device;
      device.problemsAsWarnings = asWarnings;
      const MessageList messages = Read(c.lines, device);
      if (!asWarnings || !c.reported) {
        ASSERT_TRUE(messages.hasError);
        EXPECT_EQ(First(messages), c.text);
        continue;
      }
      EXPECT_FALSE(HasText(messages.errors, c.text)) << First(messages);
      EXPECT_TRUE(HasText(messages.warnings, c.text));
    }
  }
}

TEST_F(DomainRead, DetailedCellNeedsAFrontAndARearSkin) {
  base = {};
  const Lines full = {"Solver.Electrical.BulkModelType = 'full'"};
  MessageList messages = Read(DetailedSkins() + full + Lines{"SkinFeature(1).Geometry.Plane = 'rear'"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "a front skin is missing for the detailed cell simulation");
  messages = Read(DetailedSkins() + full + Lines{"SkinFeature(2).Geometry.Plane = 'front'"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "a rear skin is missing for the detailed cell simulation");
}

// A detailed skin in the quasi-neutral device reads and gets its own layer mesh beside the
// bulk mesh.
TEST_F(DomainRead, QuasiNeutralDeviceWithADetailedSkinBuildsTheSkinsLayerMesh) {
  const MessageList messages = Read(DetailedEmitter());
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(domain.deviceType, DeviceTypeCode::QuasiNeutral);
  EXPECT_TRUE(domain.detailedSkinsUsed);
  const MessageList built = domain.BuildMeshes();
  ASSERT_FALSE(built.hasError) << First(built);
  EXPECT_TRUE(domain.meshesBuilt);
  EXPECT_FALSE(domain.subdomainMeshes.empty());
  bool detailed = false;
  for (const SkinFeatureClass& skin : domain.skinFeatures)
    if (skin.ElectricalModelType == "detailed") {
      detailed = true;
      EXPECT_TRUE(skin.detailedMesh.IsComplete()) << skin.Name;
      EXPECT_GT(skin.detailedMesh.GetNodeCount(), 2) << skin.Name;
    }
  EXPECT_TRUE(detailed);
}

// A detailed skin in the equivalent-circuit device is read with its rules.
TEST_F(DomainRead, EquivalentCircuitReadsADetailedSkin) {
  const MessageList messages = Read(Lines{"Solver.Electrical.BulkModelType = 'equivalent-circuit'"} + DetailedEmitter());
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(domain.deviceType, DeviceTypeCode::EquivalentCircuit);
  EXPECT_TRUE(domain.detailedSkinsUsed);
  EXPECT_EQ(domain.frontSkinConductionType, 1);
  EXPECT_EQ(domain.rearSkinConductionType, 0);
}

TEST_F(DomainRead, EquivalentCircuitNeedsSkinsFrontAndRear) {
  const MessageList messages = Read({"Solver.Electrical.BulkModelType = 'equivalent-circuit'",
                                     "SkinFeature(2).Geometry.Plane = 'front'",
                                     "SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
                                     "SkinFeature(2).Lumped.Electrical.Rsheet = 100 Ohm",
                                     "SkinFeature(2).Lumped.Electrical.ConductionType = 'n-type'"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_TRUE(HasText(messages.errors, "when using an 'equivalent-circuit' bulk model type, skins must be defined at "
                                       "the front and rear side"))
      << First(messages);
}

TEST_F(DomainRead, SubdomainFractionsMustSumToOne) {
  const Lines twoD = TwoD();
  const Lines halves = {"Domain.MultiDomain.Enable = 1",
                        "Domain.MultiDomain.SubDomain(1).AreaFraction = 0.5",
                        "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
                        "Domain.MultiDomain.SubDomain(1).SizeX = 100 um",
                        "Domain.MultiDomain.SubDomain(2).AreaFraction = 0.5",
                        "Domain.MultiDomain.SubDomain(2).OriginX = 0 um",
                        "Domain.MultiDomain.SubDomain(2).SizeX = 50 um"};
  MessageList messages = ReadAndBuild(twoD + halves);
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(domain.subdomainMeshes.size(), 2u);
  EXPECT_EQ(domain.subdomainCount, 2);
  EXPECT_EQ(domain.GetNumberOfMeshElements(), domain.subdomainMeshes[0].GetNumberOfElements() +
                                                  domain.subdomainMeshes[1].GetNumberOfElements());
  EXPECT_GT(domain.subdomainMeshes[1].GetNumberOfElements(), 0);
  // Both subdomains are lit everywhere: 0.5 x A + 0.5 x A.
  EXPECT_NEAR(domain.GetIlluminatedArea(), 0.01, 1e-12);

  // One subdomain of the whole domain, of fraction 1, leaves the areas as they are.
  const Lines half = {"Optical.FrontIllumination.Shape = 'rectangle'", "Optical.FrontIllumination.SizeX = 30 um",
                      "Optical.FrontIllumination.PositionX = 15 um"};
  messages = ReadAndBuild(twoD + half);
  ASSERT_FALSE(messages.hasError) << First(messages);
  const double single = domain.GetIlluminatedArea();
  EXPECT_NEAR(single, 0.003, 1e-12);
  messages = ReadAndBuild(twoD + half + Lines{"Domain.MultiDomain.Enable = 1",
                                              "Domain.MultiDomain.SubDomain(1).AreaFraction = 1",
                                              "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
                                              "Domain.MultiDomain.SubDomain(1).SizeX = 100 um"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(domain.GetIlluminatedArea(), single, 1e-15);

  messages = Read(twoD + halves + Lines{"Domain.MultiDomain.SubDomain(2).AreaFraction = 0.4"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "for the multi-domain approach, the sum of area fractions of all subdomains must equal 1");

  // The catalogue wants a subdomain; a translation writing the tree directly may give none.
  messages = Read(twoD, domain, [](ParameterClass& tree) { tree.FindNode("Domain.MultiDomain.Enable")->boolValue = true; });
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages),
            "for the multi-domain approach, at least one subdomain must be defined, for example "
            "Domain.MultiDomain.SubDomain(1).AreaFraction = 1;");
}

TEST_F(DomainRead, ProbesAreCheckedOnlyBeyondOneDimension) {
  const Lines probe = {"Probe(1).Name = 'p1'", "Probe(1).Plane = 'front'", "Probe(1).PositionX = 101 um"};
  MessageList messages = Read(probe);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(messages.warnings.size(), 1u);
  EXPECT_TRUE(HasText(messages.warnings, "Probes are not applied to 1D simulations"));

  messages = Read(TwoD() + probe);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "Probe 'p1' is placed outside the solution domain");

  // The catalogue refuses a west plane before the domain sees it.
  EXPECT_TRUE(EvaluateCell(TwoD() + Lines{"Probe(1).Name = 'p1'", "Probe(1).Plane = 'west'"}).hasError);

  messages = Read(TwoD() + Lines{"Probe(1).Name = 'p1'", "Probe(1).Plane = 'front'",
                                               "Probe(1).PositionX = 50 um"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(domain.sides[1].probes.size(), 1u);
  EXPECT_NEAR(domain.sides[1].probes[0]->positionX, 0.005, 1e-15);

  // A translation may write a plane the catalogue refuses.
  messages = Read(TwoD() + Lines{"Probe(1).Name = 'p1'", "Probe(1).Plane = 'front'"}, domain,
                  [](ParameterClass& tree) { tree.FindNode("Probe")->GetElement(0)->FindNode("Plane")->textValue = "west"; });
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "Probes can currently only be placed on the front and rear side");

  // Placement problems do not stop the loop: with problems as warnings every probe is named.
  DomainClass lenient;
  lenient.problemsAsWarnings = true;
  messages = Read(TwoD() + Lines{"Probe(1).Name = 'p1'", "Probe(1).Plane = 'front'", "Probe(1).Type = 'middle'",
                                 "Probe(2).Name = 'p2'", "Probe(2).Plane = 'rear'", "Probe(2).PositionX = -1 um"},
                  lenient);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_TRUE(HasText(messages.warnings,
                      "Probe 'p1' type is set to 'middle', but there is no subcell defined on this side's skin"));
  EXPECT_TRUE(HasText(messages.warnings, "Probe 'p2' is placed outside the solution domain"));
  EXPECT_EQ(lenient.sides[0].probes.size(), 1u);
}

TEST_F(DomainRead, AProbeNameWithASlashIsRefused) {
  const MessageList messages = Read(TwoD() + Lines{"Probe(1).Name = 'grid/finger'", "Probe(1).Plane = 'front'",
                                                   "Probe(1).PositionX = 50 um"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "a probe name must not contain a slash '/': grid/finger");
}

TEST_F(DomainRead, HalfLitFrontGivesHalfThePlaneAndDarkDevicesTheRearPlane) {
  const Lines half = {"Optical.FrontIllumination.Shape = 'rectangle'", "Optical.FrontIllumination.SizeX = 50 um",
                      "Optical.FrontIllumination.PositionX = 25 um"};
  MessageList messages = ReadAndBuild(TwoD() + half);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(domain.GetIlluminatedArea(), 0.005, 1e-12);

  messages = ReadAndBuild(TwoD() + Lines{"Solver.Illumination.Enable = 0"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(domain.GetIlluminatedArea(), 0.01, 1e-15);
}

TEST(DomainClass, PhotonRecyclingBeforeTheFirstReadIsAnInternalError) {
  DomainClass domain;
  const MessageList messages = domain.SetPhotonRecyclingProbability(0.5);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: setting domain PRprob before creation, please report bug");
  EXPECT_EQ(domain.bulkState.PhotonRecyclingFraction, 0.0);
}

TEST_F(DomainRead, LifetimeCurvePointsAboveTheIntrinsicLimitBecomeUnlimited) {
  const Lines curve = {"Bulk.Electrical.Recombination.Type = 'lifetime-curve'",
                       "Bulk.Electrical.Recombination.LifetimeCurve.Type = 'XY'",
                       "Bulk.Electrical.Recombination.LifetimeCurve.X = [1e14 1e15 1e16 1e17] cm-3",
                       "Bulk.Electrical.Recombination.LifetimeCurve.Y = [1000 1000 1000 1e5] us"};
  MessageList messages = Read(curve);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_TRUE(HasText(messages.warnings, "some lifetime values for the given 'lifetime-curve' exceed the intrinsic "
                                         "limit and have been lowered to the intrinsic limit"));
  ASSERT_TRUE(domain.lifetimeCurve.Built);
  EXPECT_EQ(domain.bulkState.LifetimeCurve, &domain.lifetimeCurve);
  // 100 ms at 1e17 cm-3 lies far above the Auger limit of a few ms there.
  EXPECT_EQ(domain.lifetimeCurve.Evaluate(1e17), 1e6);
  // 1 ms at 1e14 cm-3 lies below it: the extrinsic part is a little longer than 1 ms.
  const double low = domain.lifetimeCurve.Evaluate(1e14);
  EXPECT_GT(low, 1e-3);
  EXPECT_LT(low, 1.2e-3);

  messages = Read(curve + Lines{"Bulk.Electrical.Recombination.LifetimeCurve.SplitIntrinsic = 0"});
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_FALSE(HasText(messages.warnings, "intrinsic limit"));
  EXPECT_NEAR(domain.lifetimeCurve.Evaluate(1e17), 0.1, 1e-12);
  EXPECT_FALSE(domain.splitIntrinsic);
}

TEST(DomainClass, ExtrinsicLifetimeOfAPointAtExactlyTheIntrinsicLimitIsUnlimitedNotInfinite) {
  SemiconductorStateClass state;  // no material: the intrinsic rates are 0
  bool lowered = false;
  EXPECT_EQ(ExtrinsicLifetime(state, 1e15, std::numeric_limits<double>::infinity(), lowered), 1e6);
  EXPECT_TRUE(lowered);
  EXPECT_EQ(ExtrinsicLifetime(state, 1e15, 2e-3, lowered), 2e-3);
  EXPECT_FALSE(lowered);
}

namespace {

// Reads the settings file with the lines into a device and builds its meshes; checks what
// every valid device holds: no coverage, fraction or contact message, fractions summing to
// 1, every subdomain contacted with the electrical solution on, and an element count that is
// positive and the sum over the subdomains; a single stack has one mesh with elements, contacted
// in the detailed one-dimensional device when it defines contacts. Returns the device's reference area.
double ExpectValidDevice(const std::filesystem::path& file, const Lines& lines) {
  hvSettingsClass settings;
  const MessageList evaluation = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"} + lines);
  EXPECT_FALSE(evaluation.hasError) << First(evaluation);
  if (evaluation.hasError) return 0.0;
  // A fresh domain, and one read twice from the same tree: the two must agree.
  DomainClass domain, reread;
  bool changed = false;
  const size_t nodes = CountNodes(settings.genericTree);
  MessageList messages = domain.Initialize(settings.genericTree, &changed);
  if (!messages.hasError) messages.Merge(domain.BuildMeshes());
  EXPECT_FALSE(messages.hasError) << First(messages);
  if (messages.hasError) return 0.0;
  EXPECT_EQ(CountNodes(settings.genericTree), nodes) << "reading the domain added nodes to the tree";
  for (int pass = 0; pass < 2; ++pass) {
    MessageList again = reread.Initialize(settings.genericTree, &changed);
    if (!again.hasError) again.Merge(reread.BuildMeshes());
    EXPECT_FALSE(again.hasError) << First(again);
    if (again.hasError) return 0.0;
  }
  ExpectSameDevice(domain, reread);
  EXPECT_FALSE(HasText(messages.warnings, "coverd") || HasText(messages.warnings, "area fractions") ||
               HasText(messages.warnings, "contacted"));
  if (domain.singleStack) {
    // One stack mesh, no subdomains.
    EXPECT_TRUE(domain.subdomainMeshes.empty());
    EXPECT_NE(domain.mainDetailedMesh, nullptr);
    // A lifetime sample defines no contact and stays non-contacted.
    if (domain.electricalEnabled && domain.deviceType == DeviceTypeCode::DetailedOneDimensional) {
      EXPECT_EQ(domain.contacted, !domain.contactFeatures.empty());
    }
    EXPECT_GT(domain.GetNumberOfMeshElements(), 0);
    return domain.GetIlluminatedArea();
  }
  double fractions = 0.0;
  int64_t elements = 0;
  for (const BulkMeshClass& mesh : domain.subdomainMeshes) {
    fractions += mesh.AreaFraction;
    elements += mesh.GetNumberOfElements();
  }
  EXPECT_NEAR(fractions, 1.0, 1e-10);
  if (domain.electricalEnabled) {
    EXPECT_TRUE(domain.contacted);
  }
  EXPECT_GT(elements, 0);
  EXPECT_EQ(domain.GetNumberOfMeshElements(), elements);
  return domain.GetIlluminatedArea();
}

}  // namespace

TEST(DomainExamples, EveryExampleReadsIntoADeviceWithMeshes) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(HV_EXAMPLES)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    ExpectValidDevice(entry.path(), {});
  }
  EXPECT_GE(files, 3);
}

namespace {

struct LayoutCase {
  const char* file;  // in the settings tests' folder
  Lines lines;
  double cellArea = 0.0;  // cm2 the reference area must equal; 0: not checked
};

}  // namespace

// Every layout of the simplified syntaxes becomes a contacted device whose subdomain
// fractions sum to 1 and whose element count is the sum over its meshes.
TEST(DomainExamples, EverySimplifiedSyntaxLayoutBuildsAContactedDevice) {
  // Multi-domain cells need contact numbers whose counts of gaps share a large divisor (30).
  // Both sides' contacts then also start at the same distance from the west edge.
  const Lines kCommonDivisor = {"FrontContactNumber = 121", "RearContactNumber = 151", "RearEdgeDistanceX = 800 um"};
  const Lines shingle = {"FrontMetalShape = 'shingle'", "EdgeDistanceBusbar = 500", "CellOverlap = 1000"};
  const std::vector<LayoutCase> cases = {
      {"ContactUnitCell.txt", {}},
      {"ContactUnitCell.txt",
       {"UnitCellType = 'busbar-enhanced'", "BusbarPitch = 50", "FrontBusbarWidth = 1000",
        "FrontBusbarContactEnable = 0", "RearBusbarWidth = 800", "RearBusbarContactEnable = 0"}},
      {"ContactFullCell.txt", {"FullCellDomainType = 'full'"}, 15.6 * 15.6},
      {"ContactFullCell.txt", {"FullCellDomainType = 'half-symmetry'"}, 15.6 * 15.6},
      {"ContactFullCell.txt", {"FullCellDomainType = 'quarter-symmetry'"}, 15.6 * 15.6},
      {"ContactFullCell.txt", Lines{"FullCellDomainType = 'multi-domain'"} + kCommonDivisor, 15.6 * 15.6},
      {"ContactFullCell.txt", Lines{"FullCellDomainType = 'full'"} + shingle},
      {"ContactFullCell.txt", Lines{"FullCellDomainType = 'half-symmetry'"} + shingle},
      {"ContactFullCell.txt", Lines{"FullCellDomainType = 'multi-domain'"} + kCommonDivisor + shingle},
      {"IBCCell-standard.txt", {}},
      {"IBCCell-busbar-enhanced.txt", {}},
      {"IBCCell-pad-enhanced.txt", {}},
      {"IBCCell-full.txt", {}},
      {"IBCCell-full.txt", {"BusbarNumber = 1"}},
      {"IBCCell-multi-domain.txt", {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.lines.empty() ? "" : " with " + c.lines.front()));
    const std::filesystem::path file = std::filesystem::path(HV_SYNTAX_TEST_DIR) / c.file;
    const bool contactCell = std::string(c.file).rfind("Contact", 0) == 0;
    const double area = ExpectValidDevice(file, (contactCell ? kConductiveContactSkin : Lines{}) + c.lines);
    if (c.cellArea > 0.0) {
      EXPECT_NEAR(area, c.cellArea, 1e-9 * c.cellArea);
    }
  }
}

// A multi-domain full cell without x edge distances writes a west strip of no width: the
// read names the subdomain instead of dividing by its zero area.
TEST(DomainExamples, ASubdomainOfNoAreaIsNamed) {
  hvSettingsClass settings;
  const std::filesystem::path file = std::filesystem::path(HV_SYNTAX_TEST_DIR) / "ContactFullCell.txt";
  const MessageList evaluation =
      ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'", "FullCellDomainType = 'multi-domain'",
                                      "FrontContactNumber = 121", "RearContactNumber = 151", "FrontEdgeDistanceX = 0", "RearEdgeDistanceX = 0"} +
                                    kConductiveContactSkin);
  ASSERT_FALSE(evaluation.hasError) << First(evaluation);
  DomainClass domain;
  bool changed = false;
  const MessageList messages = domain.Initialize(settings.genericTree, &changed);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages),
            "the subdomain 'Domain.MultiDomain.SubDomain(2)' has no area: every subdomain of the multi-domain "
            "approach needs a positive SizeX, SizeY and AreaFraction; with a simplified syntax, check that the "
            "cell's edge distances are not zero");
}

namespace {

const std::string kImages = "Bulk.Electrical.Recombination.LifetimeImages";

// Lines that give the bulk lifetime as the images, one generation rate each.
Lines ImageLines(const std::vector<std::filesystem::path>& files, const std::vector<double>& generationRates,
                 const std::string& pixelSize) {
  Lines lines = {"Bulk.Electrical.Recombination.Type = 'lifetime-images'", kImages + ".PixelSize = " + pixelSize};
  for (size_t m = 0; m < files.size(); ++m) {
    const std::string element = kImages + ".ImageList(" + std::to_string(m + 1) + ")";
    lines.push_back(element + ".File = '" + files[m].string() + "'");
    lines.push_back(element + ".GenerationRate = " + FormatNumber(generationRates[m]));
  }
  return lines;
}

// One-pixel text images of the lifetimes (us) in the folder.
std::vector<std::filesystem::path> PixelImages(const TempFolder& folder, const std::vector<double>& lifetimes) {
  std::vector<std::filesystem::path> files;
  for (size_t m = 0; m < lifetimes.size(); ++m) {
    files.push_back(folder / ("tau" + std::to_string(m) + ".txt"));
    std::ofstream(files.back()) << FormatNumber(lifetimes[m]) << "\n";
  }
  return files;
}

struct ImageSeries {
  const char* what;
  std::vector<double> lifetimes;        // us, one 1 x 1 image each
  std::vector<double> generationRates;  // cm-3/s
  bool smoothing;
  std::vector<double> expectedTau;  // us, knots of the node's curve
};

}  // namespace

// One-pixel images: every node samples the pixel. Without the intrinsic split the curve's knots
// are (tau G, tau) after the outlier pass, which runs only from four images on, and after
// floor(count / 4) smoothing passes, each of which uses the values it has already replaced.
TEST_F(DomainRead, LifetimeImagesBecomeNodeCurvesAfterTheOutlierAndSmoothingPasses) {
  const double third = 1.0 / 3.0;
  const double s0 = (200 + 100 + 100) * third, s1 = (400 + 200 + s0) * third, s2 = (800 + 400 + s1) * third,
               s3 = (800 + 800 + s2) * third;
  const std::vector<ImageSeries> series = {
      {"four images: the 10 us outlier takes its neighbours' mean",
       {100, 100, 10, 100}, {1e16, 1e17, 1e19, 1e20}, false, {100, 100, 100, 100}},
      {"three images: no outlier pass", {100, 10, 100}, {1e16, 1e18, 1e19}, false, {100, 10, 100}},
      {"four images with smoothing: one pass", {100, 200, 400, 800}, {1e16, 1e17, 1e18, 1e19}, true,
       {s0, s1, s2, s3}},
      {"three images with smoothing: no pass", {100, 200, 400}, {1e16, 1e17, 1e18}, true, {100, 200, 400}},
  };
  TempFolder folder;
  for (const ImageSeries& s : series) {
    SCOPED_TRACE(s.what);
    const Lines lines = ImageLines(PixelImages(folder, s.lifetimes), s.generationRates, "10 um") +
                        Lines{kImages + ".SplitIntrinsic = 0", kImages + ".Smoothing = " + (s.smoothing ? "1" : "0")};
    DomainClass images;
    MessageList messages = Read(lines, images);
    ASSERT_FALSE(messages.hasError) << First(messages);
    messages = images.BuildMeshes();
    ASSERT_FALSE(messages.hasError) << First(messages);
    EXPECT_FALSE(HasText(messages.warnings, "intrinsic limit"));
    ASSERT_EQ(images.lifetimeImages.nodeLifetimeCurves.size(), 1u);
    ASSERT_EQ(images.lifetimeImages.nodeLifetimeCurves[0].size(), 1u);
    const SplineClass& curve = images.lifetimeImages.nodeLifetimeCurves[0][0];
    ASSERT_EQ(curve.X.size(), s.expectedTau.size());
    for (size_t m = 0; m < curve.X.size(); ++m) {
      const double tau = s.expectedTau[m] * 1e-6;
      EXPECT_NEAR(curve.Y[m], tau, 1e-12 * tau) << m;
      // The injection level is the lifetime the passes left times the generation rate.
      EXPECT_NEAR(curve.X[m], tau * s.generationRates[m], 1e-12 * tau * s.generationRates[m]) << m;
    }
    EXPECT_EQ(images.bulkState.LifetimeImages, &images.lifetimeImages.nodeLifetimeCurves);
    EXPECT_FALSE(images.bulkState.SplitIntrinsic);
  }
}

// With the split on, every point keeps only its extrinsic part; a point beyond the intrinsic
// limit becomes unlimited with the images' own warning.
TEST_F(DomainRead, LifetimeImagesAreSplitIntoTheirExtrinsicPart) {
  TempFolder folder;
  // 1 ms at 1e14 cm-3 lies below the intrinsic limit; 100 ms at 1e17 cm-3 far above it.
  const Lines lines = ImageLines(PixelImages(folder, {1000, 1e5}), {1e17, 1e18}, "10 um") +
                      Lines{kImages + ".SplitIntrinsic = 1", kImages + ".Smoothing = 0"};
  MessageList messages = ReadAndBuild(lines);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_TRUE(HasText(messages.warnings, "some lifetime values for the given 'lifetime-images' exceed the intrinsic "
                                         "limit and have been lowered to the intrinsic limit; you can disable the "
                                         "'SplitIntrinsic' setting to use the lifetime data as-is"));
  const SplineClass& curve = domain.lifetimeImages.nodeLifetimeCurves.at(0).at(0);
  ASSERT_EQ(curve.X.size(), 2u);
  // The injection levels stay those of the measured lifetimes.
  EXPECT_NEAR(curve.X[0], 1e14, 1e-3);
  EXPECT_NEAR(curve.X[1], 1e17, 1e2);
  EXPECT_GT(curve.Y[0], 1e-3);
  EXPECT_LT(curve.Y[0], 1.2e-3);
  EXPECT_EQ(curve.Y[1], 1e6);
  EXPECT_TRUE(domain.bulkState.SplitIntrinsic);
  // The images' split is the lifetime curve's: the same points give the same extrinsic part.
  DomainClass curveDevice;
  messages = Read({"Bulk.Electrical.Recombination.Type = 'lifetime-curve'",
                   "Bulk.Electrical.Recombination.LifetimeCurve.Type = 'XY'",
                   "Bulk.Electrical.Recombination.LifetimeCurve.X = [1e14 1e17] cm-3",
                   "Bulk.Electrical.Recombination.LifetimeCurve.Y = [1000 1e5] us"},
                  curveDevice);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_NEAR(curveDevice.lifetimeCurve.Y[0], curve.Y[0], 1e-12 * curve.Y[0]);
}

namespace {

// Pixels of the 3 x 3 image: a distinct centre among rising neighbours (us).
float CentrePixel(uint32_t r, uint32_t c) { return r == 1 && c == 1 ? 900.0f : 100.0f + 20.0f * (3 * r + c); }

// Harmonic bilinear interpolation of the pixels at (column, row), pixel centres at whole
// numbers, positions beyond the outer centres held at the edge.
double HarmonicAt(const std::vector<std::vector<double>>& pixels, double column, double row) {
  const double lastColumn = static_cast<double>(pixels[0].size()) - 1.0;
  const double lastRow = static_cast<double>(pixels.size()) - 1.0;
  column = std::clamp(column, 0.0, lastColumn);
  row = std::clamp(row, 0.0, lastRow);
  const double c0 = std::floor(column), r0 = std::floor(row);
  const double c1 = std::min(c0 + 1.0, lastColumn), r1 = std::min(r0 + 1.0, lastRow);
  const double fc = column - c0, fr = row - r0;
  const auto inverse = [&](double r, double c) { return 1.0 / pixels[static_cast<size_t>(r)][static_cast<size_t>(c)]; };
  const double sum = (1 - fr) * ((1 - fc) * inverse(r0, c0) + fc * inverse(r0, c1)) +
                     fr * ((1 - fc) * inverse(r1, c0) + fc * inverse(r1, c1));
  return 1.0 / sum;
}

// A three-dimensional cell of 100 um x 100 um with a front contact of 0.1 um x 0.1 um at
// its centre: the grids refine toward the contact's edges, so nodes lie 0.1 um, 0.4 um, ...
// from the domain centre, where the images have their centre.
Lines ThreeDWithCentralContact() {
  return {"Domain.Dimensions = 3",
          "Domain.Wx = 100 um",
          "Domain.Wy = 100 um",
          "SkinFeature(1).Geometry.Shape = 'full'",
          "SkinFeature(2).Geometry.Shape = 'full'",
          "ContactFeature(1).Geometry.Shape = 'rectangle'",
          "ContactFeature(1).Geometry.SizeX = 0.1 um",
          "ContactFeature(1).Geometry.SizeY = 0.1 um",
          "ContactFeature(1).Geometry.PositionX = 50 um",
          "ContactFeature(1).Geometry.PositionY = 50 um",
          "ContactFeature(2).Geometry.Shape = 'full'",
          "MetalFeature(1).Geometry.Shape = 'full'",
          "MetalFeature(2).Geometry.Shape = 'full'"};
}

struct ImageGrid {
  const char* what;
  bool tiff;
  std::vector<std::vector<double>> pixels;  // us, [row][column]
  Lines device;
};

}  // namespace

// The image centre lies on the domain centre, and pixel centres sit at whole numbers: with C
// columns the domain centre is column (C - 1) / 2, so for an odd count it is the middle
// pixel's centre. Every node gets the harmonic bilinear interpolation at its own position;
// the one column of a one-dimensional device stands at the domain centre and gets the
// middle pixel itself.
TEST_F(DomainRead, LifetimeImagesAreSampledWithTheirCentreOnTheDomainCentre) {
  std::vector<std::vector<double>> tiffPixels(3, std::vector<double>(3));
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c) tiffPixels[r][c] = CentrePixel(r, c);
  const std::vector<std::vector<double>> wide = {{100, 150, 200, 250}, {300, 350, 400, 450}, {500, 550, 600, 650}};
  const std::vector<ImageGrid> grids = {
      {"3 x 3 TIFF image, 3-D device", true, tiffPixels, ThreeDWithCentralContact()},
      {"3 x 3 TIFF image, 1-D device", true, tiffPixels, {}},
      {"text image of 4 columns and 3 rows, 3-D device", false, wide, ThreeDWithCentralContact()},
      {"text image of 4 columns and 3 rows, 1-D device", false, wide, {}},
      {"3 x 3 TIFF image, 2-D device", true, tiffPixels, TwoD()},
  };
  const double pixelSize = 40e-4;  // cm
  TempFolder folder;
  for (const ImageGrid& grid : grids) {
    SCOPED_TRACE(grid.what);
    std::filesystem::path file = folder / (grid.tiff ? "tau.tif" : "tau.txt");
    if (grid.tiff) {
      WriteTiff(file, TiffLayout{3, 3}, CentrePixel);
    } else {
      std::ofstream text(file);
      for (const std::vector<double>& row : grid.pixels)
        text << FormatNumber(row[0]) << " " << FormatNumber(row[1]) << " " << FormatNumber(row[2]) << " "
             << FormatNumber(row[3]) << "\n";
    }
    DomainClass images;
    MessageList messages = Read(grid.device + ImageLines({file}, {1e17}, "40 um") +
                                    Lines{kImages + ".SplitIntrinsic = 0", kImages + ".Smoothing = 0"},
                                images);
    ASSERT_FALSE(messages.hasError) << First(messages);
    messages = images.BuildMeshes();
    ASSERT_FALSE(messages.hasError) << First(messages);
    const BulkMeshClass& mesh = images.subdomainMeshes.at(0);
    // An axis below the device's dimensions is one unit cell: its node samples the centre.
    const double centreX = images.size[1] / 2, centreY = images.size[2] / 2;
    const std::vector<double> xs = images.dimensions > 1 ? mesh.XAxis.Positions : std::vector<double>{centreX};
    const std::vector<double> ys = images.dimensions > 2 ? mesh.YAxis.Positions : std::vector<double>{centreY};
    const std::vector<std::vector<SplineClass>>& curves = images.lifetimeImages.nodeLifetimeCurves;
    ASSERT_EQ(curves.size(), ys.size());
    const double columnCentre = (static_cast<double>(grid.pixels[0].size()) - 1.0) / 2.0;
    const double rowCentre = (static_cast<double>(grid.pixels.size()) - 1.0) / 2.0;
    for (size_t k = 0; k < ys.size(); ++k) {
      ASSERT_EQ(curves[k].size(), xs.size());
      for (size_t l = 0; l < xs.size(); ++l) {
        const double expected = HarmonicAt(grid.pixels, (xs[l] - centreX) / pixelSize + columnCentre,
                                           (ys[k] - centreY) / pixelSize + rowCentre) *
                                1e-6;
        ASSERT_EQ(curves[k][l].Y.size(), 1u);
        EXPECT_NEAR(curves[k][l].Y[0], expected, 1e-9 * expected) << "node x " << xs[l] << ", y " << ys[k];
        EXPECT_NEAR(curves[k][l].X[0], curves[k][l].Y[0] * 1e17, 1e-9 * curves[k][l].Y[0] * 1e17);
      }
    }
    if (grid.device.empty()) {
      // The middle pixel for the odd counts; between the two middle columns for the even count.
      const double expected = grid.tiff ? 900e-6 : 2.0 / (1.0 / 350 + 1.0 / 400) * 1e-6;
      EXPECT_NEAR(curves[0][0].Y[0], expected, 1e-9 * expected);
    } else if (images.dimensions == 3) {
      EXPECT_GT(xs.size(), 10u);
      EXPECT_GT(ys.size(), 10u);
    } else {
      // A cross-section samples the middle row.
      ASSERT_EQ(ys.size(), 1u);
      for (size_t l = 0; l < xs.size(); ++l) {
        const double column = (xs[l] - centreX) / pixelSize + 1.0;
        const double expected = HarmonicAt({tiffPixels[1]}, column, 0.0) * 1e-6;
        EXPECT_NEAR(curves[0][l].Y[0], expected, 1e-9 * expected);
      }
    }
  }
}

TEST_F(DomainRead, LifetimeImagesCanNotBeCombinedWithSubdomains) {
  TempFolder folder;
  const Lines lines = TwoD() + ImageLines(PixelImages(folder, {100}), {1e17}, "10 um") +
                      Lines{"Domain.MultiDomain.Enable = 1",
                            "Domain.MultiDomain.SubDomain(1).AreaFraction = 0.5",
                            "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
                            "Domain.MultiDomain.SubDomain(1).SizeX = 100 um",
                            "Domain.MultiDomain.SubDomain(2).AreaFraction = 0.5",
                            "Domain.MultiDomain.SubDomain(2).OriginX = 0 um",
                            "Domain.MultiDomain.SubDomain(2).SizeX = 50 um"};
  const MessageList messages = ReadAndBuild(lines);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "defining bulk lifetime via lifetime images can not be combined with multi-domain modeling");
  EXPECT_FALSE(domain.meshesBuilt);
  EXPECT_TRUE(domain.lifetimeImages.nodeLifetimeCurves.empty());
}

// Lifetime images give per-node curves of the bulk grid only; a detailed skin's own mesh has
// none, so the two are refused together.
TEST_F(DomainRead, LifetimeImagesAreRefusedWithDetailedSkins) {
  TempFolder folder;
  const std::filesystem::path file = folder / "tau.txt";
  std::ofstream(file) << 100 << "\n";
  const std::string layer = "SkinFeature(1).Layer(1).";
  const Lines lines = DetailedFrontSkin() +
                      Lines{layer + "Name = 'diffusion'", layer + "Type = 'near-surface'",
                            layer + "DopingProfile.Type = 'gauss'", layer + "DopingProfile.DopingType = 'n-type'",
                            layer + "DopingProfile.Npeak = 1e19", layer + "DopingProfile.Depth = 0.3 um",
                            "Bulk.Electrical.Recombination.Type = 'lifetime-images'",
                            "Bulk.Electrical.Recombination.LifetimeImages.PixelSize = 10 um",
                            "Bulk.Electrical.Recombination.LifetimeImages.ImageList(1).File = '" + file.string() + "'",
                            "Bulk.Electrical.Recombination.LifetimeImages.ImageList(1).GenerationRate = 1e19"};
  MessageList messages = Read(lines);
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_TRUE(domain.detailedSkinsUsed);
  messages = domain.BuildMeshes();
  EXPECT_EQ(First(messages),
            "defining bulk lifetime via lifetime images can not be combined with multiscale modeling, i.e. with "
            "detailed skins");
  EXPECT_FALSE(domain.meshesBuilt);
  // The detailed skin's layer mesh was set up before the refusal.
  EXPECT_TRUE(domain.sides[1].skins.front()->detailedMesh.IsComplete());
}

TEST_F(DomainRead, LifetimeImagesNeedAnImage) {
  const MessageList messages = Read({"Bulk.Electrical.Recombination.Type = 'lifetime-images'",
                                     "Bulk.Electrical.Recombination.LifetimeImages.PixelSize = 10 um"});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages),
            "you must provide at least one lifetime image via ...LifetimeImages(1).File = 'filename' if choosing a "
            "'lifetime-images' bulk recombination type");
}

// The skin solver: one detailed skin alone, one-dimensional, as thick as the skin.
TEST_F(DomainRead, SemiconductorSkinSolvesTheNamedDetailedSkinAlone) {
  base = {};
  const auto skinSolver = [](const std::string& name) {
    return [name](ParameterClass& tree) {
      tree.FindNode("Domain.DeviceType")->textValue = "semiconductor skin";
      ParameterClass* skinName = tree.FindNode("Solver.Skin.Name");
      ASSERT_NE(skinName, nullptr);
      skinName->textValue = name;
    };
  };
  MessageList messages = Read(DetailedSkins(), domain, skinSolver("rear BSF"));
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_EQ(domain.deviceType, DeviceTypeCode::SemiconductorSkin);
  EXPECT_EQ(domain.dimensions, 1);
  EXPECT_EQ(domain.skinCount, 1);
  ASSERT_EQ(domain.skinFeatures.size(), 1u);
  EXPECT_EQ(domain.skinFeatures[0].Name, "rear BSF");
  EXPECT_EQ(domain.size[0], domain.skinFeatures[0].skinDepth);
  EXPECT_EQ(domain.mainDetailedMesh, &domain.skinFeatures[0].detailedMesh);
  EXPECT_EQ(domain.GetIlluminatedArea(), 1.0);
  // Only the solved skin's layer mesh is built: an open end at the bulk, a contact outside.
  EXPECT_EQ(First(domain.BuildMeshes()), "");
  const DetailedMeshClass& mesh = domain.skinFeatures[0].detailedMesh;
  ASSERT_TRUE(mesh.IsComplete());
  EXPECT_EQ(mesh.FaceRecords.front()->Kind, AnalyticBandBendingRecord::KindOpenEnd);
  EXPECT_EQ(mesh.FaceRecords.back()->Kind, AnalyticBandBendingRecord::KindContact);
  EXPECT_FALSE(domain.contacted);

  DomainClass missing;
  messages = Read(DetailedSkins(), missing, skinSolver("no such skin"));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages), "SkinFeature with name 'no such skin' required by skin-solver settings is missing");
  DomainClass unnamed;
  messages = Read(DetailedSkins(), unnamed, skinSolver(""));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages),
            "the skin solver requires the name of the SkinFeature to solve in 'Solver.Skin.Name', which is empty");
}

// The dzProfile of a skin counts depth below its outer surface, whatever the domain's
// thickness: the solved skin alone, whose domain is as thick as the skin, gets the grid the
// skin has in the detailed cell.
TEST_F(DomainRead, SolvedSkinAloneHasTheGridOfTheSameSkinInTheDetailedCell) {
  base = {};
  const Lines lines = DetailedSkins() + Lines{"SkinFeature(2).Detailed.Mesh.dzProfile.Type = 'XY'",
                                              "SkinFeature(2).Detailed.Mesh.dzProfile.X = [0 0.2 0.6]",
                                              "SkinFeature(2).Detailed.Mesh.dzProfile.Y = [0.002 0.01 0.02]"};
  DomainClass alone, cell;
  MessageList messages = Read(lines, alone, [](ParameterClass& tree) {
    tree.FindNode("Domain.DeviceType")->textValue = "semiconductor skin";
    tree.FindNode("Solver.Skin.Name")->textValue = "rear BSF";
  });
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(First(alone.BuildMeshes()), "");
  messages = Read(lines + Lines{"Solver.Electrical.BulkModelType = 'full'"}, cell);
  ASSERT_FALSE(messages.hasError) << First(messages);
  ASSERT_EQ(First(cell.BuildMeshes()), "");
  const MeshAxisRecord& a = alone.skinFeatures[0].detailedMesh.ZAxis;
  const MeshAxisRecord& b = cell.rearSkin->detailedMesh.ZAxis;
  ASSERT_LT(alone.size[0], cell.size[0]);
  ASSERT_EQ(a.Positions.size(), b.Positions.size());
  for (size_t i = 0; i < a.Positions.size(); ++i) {
    EXPECT_NEAR(a.Positions[i], b.Positions[i], 1e-15) << i;
    EXPECT_NEAR(a.Widths[i], b.Widths[i], 1e-15) << i;
  }
}

// Terminals only over x < 50 um on both sides; a second subdomain at x > 60 um has none.
TEST_F(DomainRead, EverySubdomainMustBeContactedWhenTheElectricalSolutionIsOn) {
  Lines lines = TwoD();
  for (const char* feature : {"ContactFeature(1)", "ContactFeature(2)", "MetalFeature(1)", "MetalFeature(2)"})
    lines = lines + Lines{std::string(feature) + ".Geometry.Shape = 'rectangle'",
                          std::string(feature) + ".Geometry.SizeX = 50 um",
                          std::string(feature) + ".Geometry.PositionX = 25 um"};
  lines = lines + Lines{"Domain.MultiDomain.Enable = 1",
                        "Domain.MultiDomain.SubDomain(1).AreaFraction = 0.5",
                        "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
                        "Domain.MultiDomain.SubDomain(1).SizeX = 100 um",
                        "Domain.MultiDomain.SubDomain(2).AreaFraction = 0.5",
                        "Domain.MultiDomain.SubDomain(2).OriginX = 60 um",
                        "Domain.MultiDomain.SubDomain(2).SizeX = 40 um"};
  MessageList messages = ReadAndBuild(lines);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(First(messages),
            "for the multidomain approach, each subdomain needs to be contacted by both polarity terminals (metal / "
            "pad)");
  EXPECT_FALSE(domain.meshesBuilt);

  messages = ReadAndBuild(lines + kElectricalOff);
  ASSERT_FALSE(messages.hasError) << First(messages);
  EXPECT_FALSE(HasText(messages.warnings, "multidomain"));
  EXPECT_TRUE(domain.meshesBuilt);

  // Photon recycling reaches the bulk of a read quasi-neutral device.
  ASSERT_FALSE(domain.SetPhotonRecyclingProbability(0.7).hasError);
  EXPECT_EQ(domain.bulkState.PhotonRecyclingFraction, 0.7);
}
