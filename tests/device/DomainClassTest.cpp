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
#include "device/DomainClass.h"
#include "settings/ParameterClass.h"

namespace {

bool HasText(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t.find(text) != std::string::npos) return true;
  return false;
}

std::string First(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors.front(); }

// The rear contact of the generic cell needs a conductive skin under it and metal over it.
const Lines kContactedRear = {"SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
                              "SkinFeature(2).Lumped.Electrical.Rsheet = 50 Ohm",
                              "SkinFeature(2).Lumped.Electrical.ConductionType = 'p-type'",
                              "MetalFeature(2).Name = 'rear metal'",
                              "MetalFeature(2).Geometry.Plane = 'rear'",
                              "MetalFeature(2).Electrical.Polarity = 'p-type'",
                              "MetalFeature(2).Optical.ShadingFraction = 0"};
// Both skins of the generic cell detailed, for the detailed one-dimensional device.
inline Lines DetailedSkins() {
  Lines lines = DetailedFrontSkin() + Lines{"SkinFeature(2).ElectricalModelType = 'detailed'",
                                            "SkinFeature(2).Detailed.Multiscale.ModelType = 'single point'"};
  for (const auto& [skin, type] : {std::pair{"SkinFeature(1)", "n-type"}, std::pair{"SkinFeature(2)", "p-type"}}) {
    const std::string layer = std::string(skin) + ".Layer(1).";
    lines = lines + Lines{layer + "Name = 'diffusion'", layer + "Type = 'near-surface'",
                          layer + "DopingProfile.Type = 'gauss'", layer + "DopingProfile.DopingType = '" + type + "'",
                          layer + "DopingProfile.Npeak = 1e19", layer + "DopingProfile.Depth = 0.3 um"};
  }
  return lines;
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
    return target.Initialize(settings.genericTree, &changed);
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

TEST_F(DomainRead, ASecondReadOfTheSameTreeGivesTheSameDevice) {
  ASSERT_FALSE(ReadAndBuild(TwoD()).hasError);
  const int64_t elements = domain.GetNumberOfMeshElements();
  const double area = domain.GetIlluminatedArea();
  bool changed = false;
  const MessageList again = domain.Initialize(settings.genericTree, &changed);
  ASSERT_FALSE(again.hasError) << First(again);
  EXPECT_FALSE(domain.meshesBuilt);
  ASSERT_FALSE(domain.BuildMeshes().hasError);
  EXPECT_EQ(domain.GetNumberOfMeshElements(), elements);
  EXPECT_NEAR(domain.GetIlluminatedArea(), area, 1e-15);
  EXPECT_EQ(domain.sides[1].skins.size(), 1u);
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
// in the detailed one-dimensional device. Returns the device's reference area.
double ExpectValidDevice(const std::filesystem::path& file, const Lines& lines) {
  hvSettingsClass settings;
  const MessageList evaluation = ReadAndEvaluate(settings, Lines{"settingsfile='" + file.string() + "'"} + lines);
  EXPECT_FALSE(evaluation.hasError) << First(evaluation);
  if (evaluation.hasError) return 0.0;
  DomainClass domain;
  bool changed = false;
  MessageList messages = domain.Initialize(settings.genericTree, &changed);
  if (!messages.hasError) messages.Merge(domain.BuildMeshes());
  EXPECT_FALSE(messages.hasError) << First(messages);
  if (messages.hasError) return 0.0;
  EXPECT_FALSE(HasText(messages.warnings, "coverd") || HasText(messages.warnings, "area fractions") ||
               HasText(messages.warnings, "contacted"));
  if (domain.singleStack) {
    // One stack mesh, no subdomains.
    EXPECT_TRUE(domain.subdomainMeshes.empty());
    EXPECT_NE(domain.mainDetailedMesh, nullptr);
    if (domain.electricalEnabled && domain.deviceType == DeviceTypeCode::DetailedOneDimensional) {
      EXPECT_TRUE(domain.contacted);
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

struct ImageSeries {
  const char* what;
  std::vector<double> lifetimes;        // us, one 1 x 1 text image each
  std::vector<double> generationRates;  // cm-3/s
  std::vector<double> expectedDeltaN;   // knots of the node's curve, cm-3
  std::vector<double> expectedTau;      // s
};

}  // namespace

// One-pixel images: every node samples the pixel. Without the intrinsic split the curve's knots
// are (tau G, tau) after the outlier pass, which runs only from four images on.
TEST_F(DomainRead, LifetimeImagesBecomeNodeCurvesAfterTheOutlierPass) {
  const std::vector<ImageSeries> series = {
      {"four images: the 10 us outlier takes its neighbours' mean",
       {100, 100, 10, 100},
       {1e16, 1e17, 1e19, 1e20},
       {1e12, 1e13, 1e15, 1e16},
       {1e-4, 1e-4, 1e-4, 1e-4}},
      {"three images: no outlier pass", {100, 10, 100}, {1e16, 1e18, 1e19}, {1e12, 1e13, 1e15}, {1e-4, 1e-5, 1e-4}},
  };
  TempFolder folder;
  for (const ImageSeries& s : series) {
    SCOPED_TRACE(s.what);
    Lines lines = {"Bulk.Electrical.Recombination.Type = 'lifetime-images'",
                   "Bulk.Electrical.Recombination.LifetimeImages.PixelSize = 10 um",
                   "Bulk.Electrical.Recombination.LifetimeImages.SplitIntrinsic = 0",
                   "Bulk.Electrical.Recombination.LifetimeImages.Smoothing = 0"};
    for (size_t m = 0; m < s.lifetimes.size(); ++m) {
      const std::filesystem::path file = folder / ("tau" + std::to_string(m) + ".txt");
      std::ofstream(file) << s.lifetimes[m] << "\n";
      const std::string element = "Bulk.Electrical.Recombination.LifetimeImages.ImageList(" + std::to_string(m + 1) + ")";
      lines.push_back(element + ".File = '" + file.string() + "'");
      lines.push_back(element + ".GenerationRate = " + std::to_string(s.generationRates[m]));
    }
    DomainClass images;
    MessageList messages = Read(lines, images);
    ASSERT_FALSE(messages.hasError) << First(messages);
    messages = images.BuildMeshes();
    ASSERT_FALSE(messages.hasError) << First(messages);
    ASSERT_EQ(images.lifetimeImages.nodeLifetimeCurves.size(), 1u);
    ASSERT_EQ(images.lifetimeImages.nodeLifetimeCurves[0].size(), 1u);
    const SplineClass& curve = images.lifetimeImages.nodeLifetimeCurves[0][0];
    ASSERT_EQ(curve.X.size(), s.expectedDeltaN.size());
    for (size_t m = 0; m < curve.X.size(); ++m) {
      EXPECT_NEAR(curve.X[m], s.expectedDeltaN[m], 1e-9 * s.expectedDeltaN[m]) << m;
      EXPECT_NEAR(curve.Y[m], s.expectedTau[m], 1e-9 * s.expectedTau[m]) << m;
    }
    EXPECT_EQ(images.bulkState.LifetimeImages, &images.lifetimeImages.nodeLifetimeCurves);
  }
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
