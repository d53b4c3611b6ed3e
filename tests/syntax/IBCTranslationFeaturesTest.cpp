// The IBC translation's features: the ordered element lists of every variant, the unit-cell
// strip and busbar, the fingers shortened under a pad skin, the whole cell's outer fingers,
// the n/p shunt, and the perimeter and edge skins.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "IBCTranslationFixture.h"

namespace ibc_test {
namespace {

// Expected size of a shape that spans the whole domain in one direction. Lengths here are in cm,
// so it is far larger than any cell in these tests, and the exact cell size does not matter.
constexpr double kAcross = 10000000;

Lines LocalContactSkins() { return {"LocalPContactSkin.Enable = 1", "LocalNContactSkin.Enable = 1"}; }

// The lines carry no polarity letter; BothPolarities supplies them for the P and the N settings
// alike.
Lines BusbarContacts() {
  return BothPolarities({"Busbar.ContactEnable = 1", "Busbar.Contact.OhmicResistivity = 1e-3"});
}

// Busbar perimeter skins 500 um (n-type) and 300 um (p-type), west and east ones 200 and 400 um.
Lines PerimeterSkins() {
  // The four widths differ from one another, so a skin that took its width from the wrong side
  // would be noticed.
  return {"NBusbarPerimeterSkin.Enable = 1",  "NBusbarPerimeterSkin.Width = 500", "PBusbarPerimeterSkin.Enable = 1",
          "PBusbarPerimeterSkin.Width = 300", "WestPerimeterSkin.Enable = 1",     "WestPerimeterSkin.Width = 200",
          "EastPerimeterSkin.Enable = 1",     "EastPerimeterSkin.Width = 400"};
}

// Names the sides in the order in which their skins are made, though the order of the lines is not
// what decides it.
Lines EdgeSkins() {
  return {"WestEdgeSkin.Enable = 1", "EastEdgeSkin.Enable = 1", "SouthEdgeSkin.Enable = 1", "NorthEdgeSkin.Enable = 1"};
}

Lines Gap() { return {"GapSkin.Enable = 1", "GapSkin.Width = 20"}; }

// Pad skins higher than the busbar skins of 800 um, so the other polarity's fingers under them
// are shortened by 200 um at each end.
Lines HighPadSkins() { return BothPolarities({"Pad.SkinSizeY = 1200"}); }

// The order to keep is: front skin, gap skin, then the finger skins of the outer polarity followed
// by those of the inner one. The busbar skins come next, again by polarity and with their contact,
// pad and perimeter skins behind them. West and east perimeter skins and the edge skins close the
// list. Shortened or outermost pieces stand before the regular ones of the same polarity. The
// order gives the elements their numbers, so it is part of the result.
TEST_F(IBCTranslationTest, FeaturesAreMadeInTheirOrderForEveryVariant) {
  const struct {
    const char* label;
    Lines lines;
    // Pads are expected only where the metal is resolved by finite differences: the standard cell
    // and the constant-potential cell have none. The short variants split contacts, fingers and
    // local contact skins in two, while the finger skin itself stays in one piece.
    Lines skins, contacts, metals, pads;
  } cases[] = {
      {"standard",
       Standard(),
       {"FullFrontSkin", "PSkin", "NSkin"},
       {"PContact", "NContact"},
       {"PFinger", "NFinger"},
       {}},
      {"standard with gap and local contact skins",
       With(With(Standard(), Gap()), LocalContactSkins()),
       {"FullFrontSkin", "GapSkin", "PSkin", "LocalPContactSkin", "NSkin", "LocalNContactSkin"},
       {"PContact", "NContact"},
       {"PFinger", "NFinger"},
       {}},
      {"busbar-enhanced with busbar contacts",
       With(With(BusbarEnhanced(), LocalContactSkins()), BusbarContacts()),
       {"FullFrontSkin", "PSkin", "LocalPContactSkin", "NSkin", "LocalNContactSkin", "PBusbarSkin",
        "LocalPBusbarContactSkin", "NBusbarSkin", "LocalNBusbarContactSkin"},
       {"PContact", "NContact", "PBusbarContact", "NBusbarContact"},
       {"PFinger", "NFinger", "PBusbar", "NBusbar"},
       {"PPad", "NPad"}},
      {"pad-enhanced, plain fingers",
       PadEnhanced(),
       {"FullFrontSkin", "PSkin", "NSkin", "PBusbarSkin", "PPadSkin", "NBusbarSkin", "NPadSkin"},
       {"PContact", "NContact"},
       {"PFinger", "NFinger", "PBusbar", "NBusbar"},
       {"PPad", "NPad"}},
      {"pad-enhanced, short fingers",
       With(With(PadEnhanced(), HighPadSkins()), LocalContactSkins()),
       {"FullFrontSkin", "PSkin", "LocalPContactSkinShort", "LocalPContactSkin", "NSkin", "LocalNContactSkinShort",
        "LocalNContactSkin", "PBusbarSkin", "PPadSkin", "NBusbarSkin", "NPadSkin"},
       {"PContactShort", "PContact", "NContactShort", "NContact"},
       {"PFingerShort", "PFinger", "NFingerShort", "NFinger", "PBusbar", "NBusbar"},
       {"PPad", "NPad"}},
      {"pad-enhanced, short fingers without local skins",
       With(PadEnhanced(), HighPadSkins()),
       {"FullFrontSkin", "PSkin", "NSkin", "PBusbarSkin", "PPadSkin", "NBusbarSkin", "NPadSkin"},
       {"PContactShort", "PContact", "NContactShort", "NContact"},
       {"PFingerShort", "PFinger", "NFingerShort", "NFinger", "PBusbar", "NBusbar"},
       {"PPad", "NPad"}},
      {"full, p-type outer, every optional skin",
       With(With(With(With(With(Full(), Gap()), LocalContactSkins()), BusbarContacts()), PerimeterSkins()),
            EdgeSkins()),
       {"FullFrontSkin",
        "GapSkin",
        "PSkin",
        "LocalPContactSkinOuter",
        "LocalPContactSkin",
        "NSkin",
        "LocalNContactSkinOuter",
        "LocalNContactSkin",
        "PBusbarSkin",
        "LocalPBusbarContactSkin",
        "PPadSkin",
        "PBusbarPerimeterSkin",
        "NBusbarSkin",
        "LocalNBusbarContactSkin",
        "NPadSkin",
        "NBusbarPerimeterSkin",
        "WestPerimeterSkin",
        "EastPerimeterSkin",
        "WestEdgeSkin",
        "EastEdgeSkin",
        "SouthEdgeSkin",
        "NorthEdgeSkin"},
       {"PContactOuter", "PContact", "NContactOuter", "NContact", "PBusbarContact", "NBusbarContact"},
       {"PFingerOuter", "PFinger", "NFingerOuter", "NFinger", "PBusbar", "NBusbar"},
       {"PPad", "NPad"}},
      {"full, n-type outer",
       With(Full(), {"OuterFingerPolarity = 'n-type'"}),
       {"FullFrontSkin", "NSkin", "PSkin", "NBusbarSkin", "NPadSkin", "PBusbarSkin", "PPadSkin"},
       {"NContactOuter", "NContact", "PContactOuter", "PContact"},
       {"NFingerOuter", "NFinger", "PFingerOuter", "PFinger", "NBusbar", "PBusbar"},
       {"NPad", "PPad"}},
      {"full, n-type outer, local contact skins",
       With(With(Full(), LocalContactSkins()), {"OuterFingerPolarity = 'n-type'"}),
       {"FullFrontSkin", "NSkin", "LocalNContactSkinOuter", "LocalNContactSkin", "PSkin", "LocalPContactSkinOuter",
        "LocalPContactSkin", "NBusbarSkin", "NPadSkin", "PBusbarSkin", "PPadSkin"},
       {"NContactOuter", "NContact", "PContactOuter", "PContact"},
       {"NFingerOuter", "NFinger", "PFingerOuter", "PFinger", "NBusbar", "PBusbar"},
       {"NPad", "PPad"}},
      {"full without pads at constant potential",
       With(Full(), {"IncludeSolderPads = 0", "Solver.Electrical.MetalModelType = 'constant-potential'"}),
       {"FullFrontSkin", "PSkin", "NSkin", "PBusbarSkin", "NBusbarSkin"},
       {"PContactOuter", "PContact", "NContactOuter", "NContact"},
       {"PFingerOuter", "PFinger", "NFingerOuter", "NFinger", "PBusbar", "NBusbar"},
       {}},
      {"multi-domain",
       MultiDomain(),
       {"FullFrontSkin", "PSkin", "NSkin", "PBusbarSkin", "PPadSkin", "NBusbarSkin", "NPadSkin"},
       {"PContactOuter", "PContact", "NContactOuter", "NContact"},
       {"PFingerOuter", "PFinger", "NFingerOuter", "NFinger", "PBusbar", "NBusbar"},
       {"PPad", "NPad"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TranslateValid(c.lines);
    // Compares whole lists, so an extra, missing or swapped element fails as well as a wrong name.
    EXPECT_EQ(Names("SkinFeature"), c.skins);
    EXPECT_EQ(Names("ContactFeature"), c.contacts);
    EXPECT_EQ(Names("MetalFeature"), c.metals);
    EXPECT_EQ(Names("PadFeature"), c.pads);
  }
}

// The strip is half a pitch wide, and the skins are given with their full widths around the finger
// centres at its two ends. Half of 600 um and half of 400 um lie inside, which together fill the
// 500 um between the centres.
TEST_F(IBCTranslationTest, StandardCellIsAStripFromThePTypeToTheNTypeFingerCentre) {
  TranslateValid(With(Standard(), {"PSkin.Lumped.Electrical.RsheetEnable = 1", "PSkin.Lumped.Electrical.Rsheet = 50",
                                   "NSkin.Lumped.Electrical.RsheetEnable = 1", "NSkin.Lumped.Electrical.Rsheet = 80"}));
  const double p = 1 * kMm;
  const struct {
    const char* skin;
    const char* contact;
    const char* finger;
    const char* type;
    // The n-type width is not set in the lines; it is what the p-type skin leaves of the pitch,
    // 1000 - 600 = 400 um.
    double position, width;
  } polarities[] = {{"PSkin", "PContact", "PFinger", "p-type", 0, 600 * kUm},
                    {"NSkin", "NContact", "NFinger", "n-type", p / 2, p - 600 * kUm}};
  for (const auto& s : polarities) {
    SCOPED_TRACE(s.skin);
    ParameterClass& skin = Feature("SkinFeature", s.skin);
    EXPECT_EQ(Text(skin, "Lumped.Electrical.ConductionType"), s.type);
    EXPECT_EQ(Text(skin, "Geometry.Plane"), "rear");
    EXPECT_EQ(Text(skin, "Geometry.Shape"), "rectangle");
    EXPECT_DOUBLE_EQ(Number(skin, "Geometry.PositionX"), s.position);
    EXPECT_DOUBLE_EQ(Number(skin, "Geometry.SizeX"), s.width);
    // The cell is two-dimensional, so the skin simply reaches across the direction that is not
    // modelled.
    EXPECT_DOUBLE_EQ(Number(skin, "Geometry.SizeY"), kAcross);
    // Neither a count nor a pitch is written, since the strip holds one finger of each polarity.
    EXPECT_FALSE(Written(skin, "Geometry.RepetitionsX"));
    EXPECT_FALSE(Written(skin, "Geometry.PitchX"));
    ParameterClass& contact = Feature("ContactFeature", s.contact);
    EXPECT_DOUBLE_EQ(Number(contact, "Geometry.PositionX"), s.position);
    EXPECT_DOUBLE_EQ(Number(contact, "Geometry.SizeX"), 100 * kUm);
    EXPECT_DOUBLE_EQ(Number(contact, "OhmicResistivity"), 1e-3) << "the contact carries its simplified settings";
    ParameterClass& finger = Feature("MetalFeature", s.finger);
    EXPECT_DOUBLE_EQ(Number(finger, "Geometry.PositionX"), s.position);
    EXPECT_DOUBLE_EQ(Number(finger, "Geometry.SizeX"), 200 * kUm);
    EXPECT_EQ(Text(finger, "Electrical.Polarity"), s.type);
    EXPECT_DOUBLE_EQ(Number(finger, "Optical.ShadingFraction"), 1);
  }
}

// The symmetry element runs from the n-type busbar at y = 0 to the p-type one at half the busbar
// pitch. The busbar skin and metal are centred on these edges and keep their full heights.
TEST_F(IBCTranslationTest, BusbarEnhancedCellHasIdealBusbarSheetsAndPadsCoveringTheBusbars) {
  TranslateValid(BusbarEnhanced());
  const double b = 30 * kMm;
  for (const auto& [letter, type, y] : {std::tuple{"P", "p-type", b / 2}, std::tuple{"N", "n-type", 0.0}}) {
    SCOPED_TRACE(letter);
    const std::string P = letter;
    ParameterClass& busbarSkin = Feature("SkinFeature", P + "BusbarSkin");
    EXPECT_DOUBLE_EQ(Number(busbarSkin, "Geometry.PositionY"), y);
    EXPECT_DOUBLE_EQ(Number(busbarSkin, "Geometry.SizeY"), 800 * kUm);
    EXPECT_DOUBLE_EQ(Number(busbarSkin, "Geometry.PositionX"), 0);
    // Reaches across the cell in x, so the busbar needs no knowledge of the finger pitch.
    EXPECT_DOUBLE_EQ(Number(busbarSkin, "Geometry.SizeX"), kAcross);
    EXPECT_FALSE(Written(busbarSkin, "Geometry.RepetitionsY"));
    ParameterClass& busbar = Feature("MetalFeature", P + "Busbar");
    EXPECT_DOUBLE_EQ(Number(busbar, "Electrical.Rsheet"), 1.0) << "the busbar Rsheet setting is inactive here";
    EXPECT_DOUBLE_EQ(Number(busbar, "Geometry.SizeY"), 600 * kUm);
    EXPECT_DOUBLE_EQ(Number(busbar, "Geometry.PositionY"), y);
    // The finger keeps its own sheet resistance of 0.01, which shows that the fixed value of 1.0
    // applies to the busbar alone.
    EXPECT_DOUBLE_EQ(Number(Feature("MetalFeature", P + "Finger"), "Electrical.Rsheet"), 0.01);
    ParameterClass& pad = Feature("PadFeature", P + "Pad");
    EXPECT_EQ(Text(pad, "Electrical.Polarity"), type);
    EXPECT_DOUBLE_EQ(Number(pad, "Electrical.ContactResistivity"), 0.000001);
    EXPECT_DOUBLE_EQ(Number(pad, "Optical.ShadingFraction"), 1);
    // The pad must coincide with the busbar. Comparing with the translated busbar rather than with
    // numbers keeps the two tied together if the busbar's shape changes.
    for (const char* key : {"Geometry.PositionX", "Geometry.PositionY", "Geometry.SizeX", "Geometry.SizeY"})
      EXPECT_DOUBLE_EQ(Number(pad, key), Number(busbar, key)) << key;
  }
  // With the metal at constant potential the pads disappear, but the fingers and busbars must
  // remain.
  TranslateValid(With(BusbarEnhanced(), {"Solver.Electrical.MetalModelType = 'constant-potential'"}));
  EXPECT_EQ(Count("PadFeature"), 0);
  EXPECT_EQ(Names("MetalFeature"), (Lines{"PFinger", "NFinger", "PBusbar", "NBusbar"}));
}

// A pad-enhanced cell with p = 1 mm and three fingers per polarity; the other polarity's pad
// skins 1200 um high over busbar skins of 800 um shorten the fingers under them by 200 um.
TEST_F(IBCTranslationTest, FingersUnderTheOtherPolaritysPadSkinAreShortened) {
  // Here p is the finger pitch and L the set finger length measured from a busbar. A finger
  // reaches to both sides, so the whole one is 2 L = 26 mm high.
  const double p = 1 * kMm;
  const double L = 13 * kMm;
  // Half of what the pad skin stands out over the busbar skin: (1200 - 800) / 2 um.
  const double overlap = 200 * kUm;
  const int32_t nF = 3;
  // A finger is shortened when the near edge of its skin lies under the other polarity's pad skin,
  // which reaches hx = SkinSizeX / 2 from x = 0. For hx = 1.25 mm the p-type edges lie at -0.2,
  // 0.8 and 1.8 mm and the n-type ones at 0.2, 1.2 and 2.2 mm, so two of each are covered. For hx
  // = 1.8 mm the p-type edges at -0.3, 0.7 and 1.7 mm are covered, but of the n-type ones at 0.3,
  // 1.3 and 2.3 mm only two.
  const struct {
    const char* label;
    Lines lines;
    int32_t kP, kN;  // shortened fingers of the first (p-type) and second (n-type) polarity
  } cases[] = {
      // hx = 1.25 mm; the second polarity's half skin width 0.3 mm: 0.25 mm > 0.2 mm.
      {"hx 1.25 mm",
       With(BothPolarities({"Pad.SkinSizeX = 2500"}),
            {"PSkin.WidthFromPitch = 1", "NSkin.WidthFromPitch = 0", "NSkin.Width = 600"}),
       2, 2},
      // hx = 1.8 mm; the first polarity's half skin width 0.3 mm: the finger at 2 mm reaches
      // from 1.7 mm under the pad skin.
      {"hx 1.8 mm", BothPolarities({"Pad.SkinSizeX = 3600"}), 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TranslateValid(With(With(PadEnhanced(), HighPadSkins()), c.lines));
    // The index i shifts the n-type fingers by half a pitch against the p-type ones, which start
    // at x = 0.
    for (const auto& [letter, i, k] : {std::tuple{"P", 0, c.kP}, std::tuple{"N", 1, c.kN}}) {
      SCOPED_TRACE(letter);
      const std::string P = letter;
      ParameterClass& shortContact = Feature("ContactFeature", P + "ContactShort");
      // Both ends lose the overlap: 2 * (13 - 0.2) = 25.6 mm instead of 26 mm.
      EXPECT_DOUBLE_EQ(Number(shortContact, "Geometry.SizeY"), 2 * (L - overlap));
      EXPECT_EQ(Integer(shortContact, "Geometry.RepetitionsX"), k);
      EXPECT_DOUBLE_EQ(Number(shortContact, "Geometry.PositionX"), i * p / 2);
      EXPECT_DOUBLE_EQ(Number(shortContact, "Geometry.PitchX"), p);
      EXPECT_DOUBLE_EQ(Number(shortContact, "Geometry.SizeX"), 100 * kUm);
      ParameterClass& contact = Feature("ContactFeature", P + "Contact");
      EXPECT_DOUBLE_EQ(Number(contact, "Geometry.SizeY"), 2 * L);
      // The whole fingers carry on the same grid after the k shortened ones. With k = 2 the first
      // p-type one is at 2 mm and the first n-type one at 2.5 mm.
      EXPECT_DOUBLE_EQ(Number(contact, "Geometry.PositionX"), i * p / 2 + k * p);
      // When the pad skin covers the three p-type fingers, k equals nF: the contact for whole
      // fingers is still made, but with a count of 0.
      EXPECT_EQ(Integer(contact, "Geometry.RepetitionsX"), nF - k);
      // Pairs a finger with the contact it has to lie on. Pointers are stored so that the pairs
      // refer to the tree's features instead of copying them.
      for (const auto& [finger, from] :
           {std::pair{P + "FingerShort", &shortContact}, std::pair{P + "Finger", &contact}}) {
        ParameterClass& metal = Feature("MetalFeature", finger);
        // The width is the one measure in which metal and contact differ, 200 um against 100 um;
        // their other geometry must agree.
        EXPECT_DOUBLE_EQ(Number(metal, "Geometry.SizeX"), 200 * kUm) << finger;
        for (const char* key : {"Geometry.SizeY", "Geometry.PositionX", "Geometry.PositionY"})
          EXPECT_DOUBLE_EQ(Number(metal, key), Number(*from, key)) << finger << " " << key;
        EXPECT_EQ(Integer(metal, "Geometry.RepetitionsX"), Integer(*from, "Geometry.RepetitionsX")) << finger;
      }
    }
  }
}

// The polarities are decided separately. The p-type pad skin stands 200 um out over its busbar
// skin at either side and shortens the n-type fingers, while the n-type pad skin ends flush and
// touches no p-type finger. A comparison with >= instead of > would make short pieces of zero
// overlap here.
TEST_F(IBCTranslationTest, FingersStayWholeWhereTheOtherPadSkinIsNoHigherThanItsBusbarSkin) {
  // The n-type pad skin is exactly as high as the n-type busbar skin: the p-type fingers stay whole.
  TranslateValid(With(PadEnhanced(), {"PPad.SkinSizeY = 1200", "NPad.SkinSizeY = 800"}));
  EXPECT_EQ(Names("ContactFeature"), (Lines{"PContact", "NContactShort", "NContact"}));
  ParameterClass& contact = Feature("ContactFeature", "PContact");
  EXPECT_DOUBLE_EQ(Number(contact, "Geometry.SizeY"), 2 * 13 * kMm);
  EXPECT_EQ(Integer(contact, "Geometry.RepetitionsX"), 3);
  EXPECT_DOUBLE_EQ(Number(contact, "Geometry.PositionX"), 0);
}

// Full() with busbar perimeter skins: y1 = 500 um + 400 um, yN = Y - 300 um - 400 um.
TEST_F(IBCTranslationTest, OutermostBusbarsOfAWholeCellCarryFingersOnTheirInnerSideOnly) {
  const double Y = 15.6;
  const double L = 13 * kMm;
  // Centre of the lowest busbar, which is n-type: the perimeter skin of 0.05 cm plus half a busbar
  // skin of 0.04 cm.
  const double y1 = 0.05 + 0.04;
  // Centre of the topmost busbar, which is p-type, measured down from the upper cell edge.
  const double yN = Y - 0.03 - 0.04;
  const struct {
    const char* label;
    int32_t nB;
  } cases[] = {{"six busbars", 6}, {"one busbar", 1}};
  // One busbar per polarity is the edge case: both busbars are then outermost, and no inner one is
  // left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TranslateValid(With(With(Full(), {"NBusbarPerimeterSkin.Enable = 1", "NBusbarPerimeterSkin.Width = 500",
                                      "PBusbarPerimeterSkin.Enable = 1", "PBusbarPerimeterSkin.Width = 300",
                                      "BusbarNumber = " + std::to_string(c.nB)}),
                        LocalContactSkins()));
    // The polarities alternate at half the pitch, so nB busbars of each span nB - 0.5 pitches from
    // the lowest to the topmost. Six give 15.44 / 5.5 = 2.807 cm, and one gives 15.44 / 0.5 =
    // 30.88 cm.
    const double b = (yN - y1) / (c.nB - 0.5);
    const struct {
      const char* P;
      double outerY, innerY;
    } sides[] = {{"P", (c.nB - 0.5) * b + y1 - L / 2, y1 + b / 2}, {"N", L / 2 + y1, y1 + b}};
    for (const auto& s : sides) {
      SCOPED_TRACE(s.P);
      const std::string P = s.P;
      ParameterClass& outer = Feature("ContactFeature", P + "ContactOuter");
      // An absolute tolerance, as the position is summed up from several rounded terms.
      EXPECT_NEAR(Number(outer, "Geometry.PositionY"), s.outerY, 1e-12);
      EXPECT_DOUBLE_EQ(Number(outer, "Geometry.SizeY"), L);
      EXPECT_FALSE(Written(outer, "Geometry.RepetitionsY"));
      ParameterClass& inner = Feature("ContactFeature", P + "Contact");
      EXPECT_NEAR(Number(inner, "Geometry.PositionY"), s.innerY, 1e-12);
      EXPECT_DOUBLE_EQ(Number(inner, "Geometry.SizeY"), 2 * L);
      // One busbar of the polarity is served by the outer contact. With a single busbar the inner
      // contact is still made and its count of 0 is written.
      EXPECT_EQ(Integer(inner, "Geometry.RepetitionsY"), c.nB - 1);
      EXPECT_NEAR(Number(inner, "Geometry.PitchY"), b, 1e-12);
      // The empty suffix stands for the inner pieces, whose names carry none.
      for (const std::string& suffix : {std::string("Outer"), std::string()}) {
        ParameterClass& contact = Feature("ContactFeature", P + "Contact" + suffix);
        for (const char* group : {"MetalFeature", "SkinFeature"}) {
          // The group is turned into a std::string because comparing two C strings with == would
          // compare their addresses.
          const std::string name =
              group == std::string("MetalFeature") ? P + "Finger" + suffix : "Local" + P + "ContactSkin" + suffix;
          ParameterClass& follower = Feature(group, name);
          EXPECT_DOUBLE_EQ(Number(follower, "Geometry.PositionY"), Number(contact, "Geometry.PositionY")) << name;
          // Compares whether a count was written at all: the outer row stands alone and must not
          // gain one through its finger or local skin.
          EXPECT_EQ(Written(follower, "Geometry.RepetitionsY"), Written(contact, "Geometry.RepetitionsY")) << name;
        }
      }
      ParameterClass& busbarSkin = Feature("SkinFeature", P + "BusbarSkin");
      // A single busbar skin leaves the count unwritten, unlike the inner contacts above, which
      // write their 0.
      EXPECT_EQ(Written(busbarSkin, "Geometry.RepetitionsY"), c.nB > 1);
      if (c.nB > 1) {
        EXPECT_EQ(Integer(busbarSkin, "Geometry.RepetitionsY"), c.nB);
      }
    }
  }
}

// A shunt lies between two skins and is described from both sides, so each side gets half of the
// setting: 2 becomes 1.0 and 1e-9 becomes 5e-10. The cell is built with its optional skins so that
// the ones that must stay isolated are present too.
TEST_F(IBCTranslationTest, NPShuntGivesHalfOfItToEverySkinThatBordersTheOtherPolarity) {
  TranslateValid(With(With(With(With(With(Full(), Gap()), LocalContactSkins()), BusbarContacts()), PerimeterSkins()),
                      With(EdgeSkins(), {"NPShunt.Enable = 1", "NPShunt.OhmicResistivity = 2", "NPShunt.J02 = 1e-9"})));
  // Not listed are the front skin, the local contact skins, which lie inside a skin of their own
  // polarity, and the edge skins on the cell's sides.
  const std::set<std::string> shunted = {"GapSkin",
                                         "PSkin",
                                         "NSkin",
                                         "PBusbarSkin",
                                         "NBusbarSkin",
                                         "PPadSkin",
                                         "NPadSkin",
                                         "PBusbarPerimeterSkin",
                                         "NBusbarPerimeterSkin",
                                         "WestPerimeterSkin",
                                         "EastPerimeterSkin"};
  // Counts the listed skins that were really met; without it, a listed skin that was not made
  // would go unnoticed, as the loop looks only at existing ones.
  size_t shuntedSeen = 0;
  for (int32_t k = 0; k < Count("SkinFeature"); ++k) {
    ParameterClass& skin = Element("SkinFeature", k);
    const std::string name = Text(skin, "Name");
    if (shunted.count(name) > 0) {
      ++shuntedSeen;
      EXPECT_EQ(Text(skin, "Lumped.Electrical.OppositePolarityConnection"), "shunt") << name;
      EXPECT_DOUBLE_EQ(Number(skin, "Lumped.Electrical.ShuntResistivity"), 1.0) << name;
      EXPECT_DOUBLE_EQ(Number(skin, "Lumped.Electrical.ShuntJ02"), 5e-10) << name;
    } else {
      // The connection is written for these skins as well, as isolated, but the shunt values must
      // be left out.
      EXPECT_EQ(Text(skin, "Lumped.Electrical.OppositePolarityConnection"), "isolated") << name;
      EXPECT_FALSE(Written(skin, "Lumped.Electrical.ShuntResistivity")) << name;
      EXPECT_FALSE(Written(skin, "Lumped.Electrical.ShuntJ02")) << name;
    }
  }
  EXPECT_EQ(shuntedSeen, shunted.size());
  // Eleven skins with a shunt and eleven without: the front skin, six local contact skins and four
  // edge skins.
  EXPECT_EQ(Count("SkinFeature"), 22);
}

// A perimeter skin is written as a rectangle centred on the edge, so half of it falls outside the
// cell and the set width remains inside. The west skin of 200 um becomes 400 um around x = 0.
TEST_F(IBCTranslationTest, PerimeterSkinsAreCentredOnTheCellEdgeWithTwiceTheirWidth) {
  TranslateValid(With(Full(), PerimeterSkins()));
  const double X = 15.6;
  const double Y = 15.6;
  const double west = 200 * kUm;
  const double east = 400 * kUm;
  // The busbars lie between the busbar perimeter skins; the first p-type one half a pitch up.
  const double y1 = 500 * kUm + 400 * kUm;
  // Six busbars per polarity span 5.5 pitches: (15.6 - 0.03 - 0.04 - 0.09) / 5.5 = 2.807 cm.
  const double b = (Y - 300 * kUm - 400 * kUm - y1) / 5.5;
  // The widths on opposite sides differ, so the busbar skin is not centred in the cell: it is 15.6
  // - 0.04 - 0.02 = 15.54 cm long, and its centre lies at 0.02 + 7.77 = 7.79 cm instead of 7.8 cm.
  const struct {
    const char* name;
    double positionX, sizeX, positionY, sizeY;
  } skins[] = {
      {"WestPerimeterSkin", 0, 2 * west, Y / 2, Y},
      {"EastPerimeterSkin", X, 2 * east, Y / 2, Y},
      {"NBusbarPerimeterSkin", X / 2, X, 0, 2 * 500 * kUm},
      {"PBusbarPerimeterSkin", X / 2, X, Y, 2 * 300 * kUm},
      // The busbars end at the west and east perimeter skins.
      {"PBusbarSkin", west + (X - east - west) / 2, X - east - west, b / 2 + y1, 800 * kUm},
  };
  for (const auto& s : skins) {
    SCOPED_TRACE(s.name);
    ParameterClass& skin = Feature("SkinFeature", s.name);
    EXPECT_EQ(Text(skin, "Geometry.Plane"), "rear");
    EXPECT_EQ(Text(skin, "Geometry.Shape"), "rectangle");
    EXPECT_DOUBLE_EQ(Number(skin, "Geometry.PositionX"), s.positionX);
    EXPECT_DOUBLE_EQ(Number(skin, "Geometry.SizeX"), s.sizeX);
    EXPECT_DOUBLE_EQ(Number(skin, "Geometry.SizeY"), s.sizeY);
    // The p-type busbar position depends on the divided pitch b, so y is compared with a tolerance
    // while the other values are compared as doubles.
    EXPECT_NEAR(Number(skin, "Geometry.PositionY"), s.positionY, 1e-12);
  }
  // The first finger skin starts at the west perimeter skin.
  EXPECT_DOUBLE_EQ(Number(Feature("SkinFeature", "PSkin"), "Geometry.PositionX"), west + 300 * kUm);
}

// One side is enabled here, in contrast to the variant test with four, so that a switch wired to
// the wrong side or to several sides shows.
TEST_F(IBCTranslationTest, AnEdgeSkinEnabledForOneSideLiesOnThatSidePlaneAfterThePerimeterSkins) {
  TranslateValid(With(With(Full(), PerimeterSkins()), {"SouthEdgeSkin.Enable = 1"}));
  const Lines names = Names("SkinFeature");
  // Stops the test before back(), which must not be called on an empty list.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "SouthEdgeSkin");
  EXPECT_EQ(names[names.size() - 2], "EastPerimeterSkin");
  // The search text does not occur in the perimeter skin names, so the count covers edge skins
  // alone and proves that the other three sides got none.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) { return name.find("EdgeSkin") != std::string::npos; }),
            1);
  ParameterClass& edge = Feature("SkinFeature", "SouthEdgeSkin");
  // Unlike the perimeter skins, which are rectangles on the rear, an edge skin covers a side plane
  // in full and so needs no position or size.
  EXPECT_EQ(Text(edge, "Geometry.Plane"), "south");
  EXPECT_EQ(Text(edge, "Geometry.Shape"), "full");
}

}  // namespace
}  // namespace ibc_test
