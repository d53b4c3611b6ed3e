/*
 * Checks how the features on one side of the domain are mapped to its surface nodes, and which
 * combinations of skin, contact, metal and pad are refused there. Each test lays out strips along
 * x, hooks them to the front side and calls CheckFeatureCoverage, which fills the record's node
 * table, terminal flags and reference node and returns the messages. The strips are placed against
 * ten node centres from 0.005 to 0.095 cm, so a strip edge at a multiple of 0.01 falls between two
 * nodes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "device/DomainClass.h"
#include "device/MeshClass.h"

namespace {

// A strip x0..x1 across the whole y range of a two-dimensional front or rear plane.
void Strip(FeatureGeometryClass& geometry, double x0, double x1) {
  // The geometry is stored as centre and size: a strip from 0.04 to 0.06 becomes position 0.05 and
  // size 0.02. Along y it is centred at 0.5 with size 1 and so covers the whole depth of the cell.
  geometry.Shape = 1;
  geometry.PositionA = (x0 + x1) / 2;
  geometry.SizeA = x1 - x0;
  geometry.PositionB = 0.5;
  geometry.SizeB = 1.0;
}

// A domain 0.1 cm wide in two dimensions; its front side carries the features; the side
// record maps ten nodes of 0.01 cm along x and one along y.
struct CoverageCell {
  CoverageCell() {
    domain.dimensions = 2;
    domain.size = {0.018, 0.1, 1.0};
    domain.electricalEnabled = true;
    domain.metalPadContactMode = "error";
    for (int i = 0; i < 10; ++i) {
      record.FirstAxis.Positions.push_back(0.005 + 0.01 * i);
      record.FirstAxis.Widths.push_back(0.01);
    }
    record.SecondAxis.Positions = {0.5};
    record.SecondAxis.Widths = {1.0};
    record.OnBoundary = true;
    skins.resize(2);
    contacts.resize(1);
    metal.resize(1);
    pads.resize(1);
    // Conduction types 0 and 1 are compared with the metal polarities of the same numbers; 2 marks
    // a skin that does not conduct.
    for (SkinFeatureClass& skin : skins) skin.lumpedElectrics.conductionType = 1;
    skins[0].Name = "emitter";
    skins[1].Name = "second emitter";
    contacts[0].Name = "finger contact";
    metal[0].Name = "finger";
    metal[0].Polarity = 1;
    pads[0].Name = "pad";
    pads[0].Polarity = 1;
  }
  DomainSideRecord& Front() { return domain.sides[1]; }
  MessageList Check() { return CheckFeatureCoverage(record, domain, Front()); }
  // A finger contact at 0.04..0.06 on the first skin under the metal.
  void ContactedFinger(double skin0, double skin1, double metal0, double metal1) {
    // The contact covers nodes 4 and 5, at 0.045 and 0.055; the skin and metal ranges decide which
    // of the two is left bare.
    Strip(skins[0].geometry, skin0, skin1);
    Strip(contacts[0].geometry, 0.04, 0.06);
    Strip(metal[0].geometry, metal0, metal1);
    Front().HasSkin = true;
    Front().skins = {&skins[0]};
    Front().contacts = {&contacts[0]};
    Front().metal = {&metal[0]};
  }

  DomainClass domain;
  BulkSideRecord record;
  std::vector<SkinFeatureClass> skins;
  std::vector<ContactFeatureClass> contacts;
  std::vector<MetalFeatureClass> metal;
  std::vector<PadFeatureClass> pads;
};

class Coverage : public ::testing::Test, public CoverageCell {};

const std::string kOffSkin =
    "ContactFeature 'finger contact' is (partly) in direct contact with the bulk, you must define a SkinFeature "
    "underneath everywhere";

}  // namespace

TEST_F(Coverage, AContactPlacedSensiblyPasses) {
  ContactedFinger(0.0, 0.1, 0.03, 0.07);
  const MessageList messages = Check();
  EXPECT_FALSE(messages.hasError);
  EXPECT_TRUE(messages.warnings.empty());
  EXPECT_EQ(record.NodeTable.size(), 1u);
  // The table is indexed by the second axis first and the first axis second: one row with ten
  // nodes.
  ASSERT_EQ(record.NodeTable[0].size(), 10u);
  EXPECT_EQ(record.NodeTable[0][4].Contact, &contacts[0]);
  EXPECT_EQ(record.NodeTable[0][4].Metal, &metal[0]);
  EXPECT_EQ(record.NodeTable[0][2].Contact, nullptr);
  EXPECT_EQ(record.NodeTable[0][0].Skin, &skins[0]);
  EXPECT_TRUE(record.HasTerminalPolarity1);
  EXPECT_FALSE(record.HasTerminalPolarity0);
}

TEST_F(Coverage, EachContactRuleGivesItsMessage) {
  struct Case {
    const char* name;
    std::function<void(CoverageCell&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"partly off every skin", [](CoverageCell& t) { t.ContactedFinger(0.0, 0.05, 0.0, 0.1); }, kOffSkin},
      {"non-conductive skin",
       [](CoverageCell& t) {
         t.ContactedFinger(0.0, 0.1, 0.0, 0.1);
         t.skins[0].lumpedElectrics.conductionType = 2;
       },
       "ContactFeature 'finger contact' is (partly) in contact to a non-conductive SkinFeature, you must enable the "
       "Rsheet of a contacted SkinFeature"},
      {"skin and metal of different types",
       [](CoverageCell& t) {
         t.ContactedFinger(0.0, 0.1, 0.0, 0.1);
         t.skins[0].lumpedElectrics.conductionType = 0;
       },
       "SkinFeature 'emitter' is in contact with MetalFeature 'finger', but the skin's conduction type is different "
       "to the (initial) metal polarity"},
      {"pad and metal of different polarity",
       [](CoverageCell& t) {
         t.ContactedFinger(0.0, 0.1, 0.0, 0.1);
         Strip(t.pads[0].geometry, 0.0, 0.1);
         t.pads[0].Polarity = 0;
         t.Front().pads = {&t.pads[0]};
       },
       "PadFeature 'pad' is in contact with MetalFeature 'finger', but the (initial) polarities are different; you "
       "can set 'Solver.Electrical.NPMetalPadContact' to 'contact' or 'isolated' to allow this"},
      {"no metal over the contact", [](CoverageCell& t) { t.ContactedFinger(0.0, 0.1, 0.0, 0.045); },
       "ContactFeature 'finger contact' is (partly) not covered by a MetalFeature"},
  };
  for (const bool asWarnings : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (asWarnings ? " as warning" : ""));
      CoverageCell t;
      c.arrange(t);
      t.record.ProblemsAsWarnings = asWarnings;
      const MessageList messages = t.Check();
      // Reported once, although the rule is broken at several nodes, and first (as warnings a
      // non-conductive skin also differs from the metal's type).
      const std::vector<std::string>& texts = asWarnings ? messages.warnings : messages.errors;
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.front(), c.message);
      EXPECT_EQ(std::count(texts.begin(), texts.end(), c.message), 1);
      if (!asWarnings) {
        // As errors the broken rule must be the only message, while as warnings others may follow
        // it.
        EXPECT_EQ(texts.size(), 1u);
      }
      EXPECT_EQ(messages.hasError, !asWarnings);
    }
  }
}

TEST_F(Coverage, ExemptionsFromTheContactRules) {
  // Resistive devices do not compare skin and metal types.
  ContactedFinger(0.0, 0.1, 0.0, 0.1);
  skins[0].lumpedElectrics.conductionType = 0;
  domain.deviceType = DeviceTypeCode::Resistive;
  EXPECT_FALSE(Check().hasError);
  domain.deviceType = DeviceTypeCode::QuasiNeutral;
  // Restored so that the next exemption is tested alone and not hidden by the type mismatch.
  skins[0].lumpedElectrics.conductionType = 1;

  // Pads and metal of different polarity may touch when allowed.
  Strip(pads[0].geometry, 0.0, 0.1);
  pads[0].Polarity = 0;
  Front().pads = {&pads[0]};
  for (const char* mode : {"contact", "isolated"}) {
    domain.metalPadContactMode = mode;
    EXPECT_FALSE(Check().hasError) << mode;
  }

  // Without the electrical solution no check runs; the table is built all the same.
  domain.metalPadContactMode = "error";
  // The skin now ends at 0.01, far from the contact at 0.04 to 0.06. With the electrical solution
  // enabled this would be the error for a contact without a skin.
  Strip(skins[0].geometry, 0.0, 0.01);
  domain.electricalEnabled = false;
  const MessageList messages = Check();
  EXPECT_FALSE(messages.hasError);
  EXPECT_TRUE(messages.warnings.empty());
  EXPECT_EQ(record.NodeTable[0][5].Contact, &contacts[0]);
}

TEST_F(Coverage, TheLaterOfTwoOverlappingSkinsIsTheNodeSkin) {
  Strip(skins[0].geometry, 0.0, 0.06);
  Strip(skins[1].geometry, 0.04, 0.1);
  Front().HasSkin = true;
  Front().skins = {&skins[0], &skins[1]};
  ASSERT_FALSE(Check().hasError);
  EXPECT_EQ(record.NodeTable[0][3].Skin, &skins[0]);
  // Node 4 at 0.045 lies under both strips, which overlap from 0.04 to 0.06; node 3 at 0.035 lies
  // under the first only.
  EXPECT_EQ(record.NodeTable[0][4].Skin, &skins[1]);
  EXPECT_EQ(record.NodeTable[0][9].Skin, &skins[1]);
}

TEST_F(Coverage, MetalModelledAsANodeIsNoSurfaceTerminal) {
  Strip(metal[0].geometry, 0.0, 0.02);
  Front().metal = {&metal[0]};
  Front().HasMetalNode = true;
  ASSERT_FALSE(Check().hasError);
  EXPECT_FALSE(record.HasTerminalPolarity1);
  EXPECT_TRUE(record.SideHasMetalNode);
  // The reference is the first node under the metal, with its polarity.
  EXPECT_TRUE(record.ReferenceFoundOnSide);
  EXPECT_EQ(record.ReferencePolarity, 1);
  EXPECT_EQ(record.ReferenceFirst, 0.0);

  Strip(pads[0].geometry, 0.08, 0.1);
  Front().pads = {&pads[0]};
  ASSERT_FALSE(Check().hasError);
  // The metal still does not count, so the polarity comes from the pad, which remains a surface
  // terminal beside a metal node.
  EXPECT_TRUE(record.HasTerminalPolarity1);
}

TEST_F(Coverage, ReferenceNodes) {
  // Neither skin nor metal node: the first node, polarity 0.
  ASSERT_FALSE(Check().hasError);
  EXPECT_TRUE(record.ReferenceFoundOnSide);
  EXPECT_EQ(record.ReferencePolarity, 0);
  EXPECT_EQ(record.ReferenceFirst, 0.0);
  EXPECT_EQ(record.ReferenceSecond, 0.0);

  // With skins: the first node under a conductive skin, with its type.
  Strip(skins[0].geometry, 0.0, 0.03);
  skins[0].lumpedElectrics.conductionType = 2;
  Strip(skins[1].geometry, 0.06, 0.1);
  skins[1].lumpedElectrics.conductionType = 0;
  Front().HasSkin = true;
  Front().skins = {&skins[0], &skins[1]};
  ASSERT_FALSE(Check().hasError);
  EXPECT_TRUE(record.ReferenceFoundOnSide);
  EXPECT_EQ(record.ReferencePolarity, 0);
  // The reference is stored as a node index, not a position: node 6 at 0.065 is the first inside
  // the strip from 0.06. The skin over nodes 0 to 2 is passed over because it does not conduct.
  EXPECT_EQ(record.ReferenceFirst, 6.0);

  // Only non-conductive skins: none.
  skins[1].lumpedElectrics.conductionType = 2;
  ASSERT_FALSE(Check().hasError);
  // The earlier checks on this record found a reference, so the flag has to be cleared on each
  // run.
  EXPECT_FALSE(record.ReferenceFoundOnSide);
}

TEST_F(Coverage, ASideOffTheBoundaryKeepsAnEmptyTable) {
  ContactedFinger(0.0, 0.05, 0.0, 0.1);  // would break a rule on the boundary
  record.OnBoundary = false;
  const MessageList messages = Check();
  EXPECT_FALSE(messages.hasError);
  EXPECT_FALSE(record.ReferenceFoundOnSide);
  EXPECT_FALSE(record.SideHasSkin);
  // The table keeps its shape with empty cells, so readers may index it without asking whether the
  // side lies on the boundary.
  ASSERT_EQ(record.NodeTable.size(), 1u);
  for (const NodeCell& cell : record.NodeTable[0]) {
    EXPECT_EQ(cell.Skin, nullptr);
    EXPECT_EQ(cell.Contact, nullptr);
    EXPECT_EQ(cell.Metal, nullptr);
  }
}

TEST_F(Coverage, IlluminatedNodeAreasReplaceTheFeatureAreas) {
  IllumFeatureClass broadband, monochromatic;
  Strip(broadband.geometry, 0.0, 0.05);
  monochromatic.monochromatic = true;
  monochromatic.geometry.Shape = 0;  // the whole plane
  Front().illumination = {&broadband, &monochromatic};
  Front().illuminatedArea = 0.7;  // the feature area the domain put there
  ASSERT_FALSE(Check().hasError);
  // The areas are sums over lit nodes: five nodes of 0.01 by 1.0 give 0.05 and all ten give 0.1.
  // The 0.7 must be overwritten, not added to.
  EXPECT_NEAR(Front().illuminatedArea, 0.05, 0.05 * 1e-12);
  EXPECT_NEAR(Front().monochromaticIlluminatedArea, 0.1, 0.1 * 1e-12);
  // Node 2 is lit by both sources, yet the later monochromatic one does not displace the broadband
  // pointer; it is recorded in a flag of its own, as node 7 shows.
  EXPECT_EQ(record.NodeTable[0][2].Illumination, &broadband);
  EXPECT_EQ(record.NodeTable[0][7].Illumination, nullptr);
  EXPECT_TRUE(record.NodeTable[0][7].Monochromatic);
}
