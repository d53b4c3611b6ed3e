/*
 * Checks the contact, metal, skin and pad features produced from a simplified contact cell: which
 * ones exist, their order, the settings they take over and their geometry in centimetres. The
 * tests combine shared presets with a few lines of their own, translate them, and look up the
 * generated elements by index or by name. An index depends on the order of creation and on the
 * optional features switched on, so enabling one more feature can shift the numbers used later in
 * a test. A new translation replaces the earlier result, which lets one test go through several
 * cells in turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "ContactCellFixture.h"

namespace {

// Equal area means side * side = pi * d * d / 4, so the factor is sqrt(pi) / 2, about 0.8862.
const double kDotSide = std::sqrt(3.14159265359) / 2;  // side of a square dot per unit of diameter

// Every optional feature of both sides.
Lines EverySideFeature() {
  // The redundant line has one switch for both sides, while the settings below carry the side in
  // their key, as in 'FrontBusbarContactEnable' or 'LocalRearSkin.Width'.
  Lines lines = {"RedundantLineEnable = 1"};
  // The side is a std::string because two character pointers cannot be joined with a plus sign.
  for (const std::string side : {"Front", "Rear"}) {
    for (const char* busbar : {"BusbarContactEnable = 1", "BusbarContact.OhmicResistivity = 2e-3"})
      lines.push_back(side + busbar);
    for (const char* skin : {"Skin.Enable = 1", "Skin.Width = 60", "ContactSkin.Enable = 1", "EdgeSkin.Enable = 1",
                             "EdgeSkin.Width = 500", "BusbarSkin.Enable = 1"})
      lines.push_back("Local" + side + skin);
  }
  return lines;
}

}  // namespace

// Within a group the front side comes before the rear, and the four cell edge skins come last. On
// one side the skins run from the full skin over the local, contact and edge skins to the copies
// for the redundant line and the busbar, then the busbar's own skin. Tests that address an element
// by number, such as MetalFeature(2), rely on this order.
TEST_F(ContactCellTranslationTest, FeaturesAreCreatedInTheirOrderWithTheirNames) {
  const struct {
    const char* label;
    const char* syntax;
    Lines lines;
    Lines contacts;
    Lines metals;
    Lines skins;
    // Stays empty without finite-differences metal, even if the cell has busbars.
    Lines pads;
  } cases[] = {
      {"standard unit cell",
       kUnitCell,
       kUnitCellLines,
       {"FrontContact", "RearContact"},
       {"FrontMetal", "RearMetal"},
       {"FullFrontSkin", "FullRearSkin"},
       {}},
      {"busbar-enhanced unit cell with contacted front busbar, local skins and pads",
       kUnitCell,
       With(With(kUnitCellLines, With(kBusbarEnhanced, kFiniteDifferences)),
            {"FrontBusbarContactEnable = 1", "FrontBusbarContact.OhmicResistivity = 2e-3", "LocalFrontSkin.Enable = 1",
             "LocalFrontSkin.Width = 60", "LocalFrontContactSkin.Enable = 1", "LocalRearBusbarSkin.Enable = 1"}),
       {"FrontContact", "FrontContactBusbar", "RearContact"},
       {"FrontMetal", "FrontBusbar", "RearMetal", "RearBusbar"},
       {"FullFrontSkin", "LocalFrontSkin", "LocalFrontContactSkin", "LocalFrontSkin-busbar",
        "LocalFrontContactSkin-busbar", "FullRearSkin", "LocalRearBusbarSkin"},
       {"FrontBusbarPad", "RearBusbarPad"}},
      {"full cell with every feature on both sides and on the four edges",
       kFullCell,
       With(With(kFullCellLines, With(kFullRearLines, kFiniteDifferences)),
            With(EverySideFeature(), {"WestEdgeSkin.Enable = 1", "EastEdgeSkin.Enable = 1", "SouthEdgeSkin.Enable = 1",
                                      "NorthEdgeSkin.Enable = 1"})),
       {"FrontContact", "FrontContactRedundantLine", "FrontContactBusbar", "RearContact", "RearContactRedundantLine",
        "RearContactBusbar"},
       {"FrontMetal", "FrontRedundantLine", "FrontBusbar", "RearMetal", "RearRedundantLine", "RearBusbar"},
       {"FullFrontSkin",
        "LocalFrontSkin",
        "LocalFrontContactSkin",
        "LocalFrontEdgeSkinY",
        "LocalFrontEdgeSkinX",
        "LocalFrontSkin-redundantline",
        "LocalFrontContactSkin-redundantline",
        "LocalFrontSkin-busbar",
        "LocalFrontContactSkin-busbar",
        "LocalFrontBusbarSkin",
        "FullRearSkin",
        "LocalRearSkin",
        "LocalRearContactSkin",
        "LocalRearEdgeSkinY",
        "LocalRearEdgeSkinX",
        "LocalRearSkin-redundantline",
        "LocalRearContactSkin-redundantline",
        "LocalRearSkin-busbar",
        "LocalRearContactSkin-busbar",
        "LocalRearBusbarSkin",
        "WestEdgeSkin",
        "EastEdgeSkin",
        "SouthEdgeSkin",
        "NorthEdgeSkin"},
       {"FrontBusbarPad", "RearBusbarPad"}},
      {"full cell: no redundant line under full rear metal",
       kFullCell,
       With(kFullCellLines, {"RedundantLineEnable = 1"}),
       {"FrontContact", "FrontContactRedundantLine", "RearContact"},
       {"FrontMetal", "FrontRedundantLine", "FrontBusbar", "RearMetal", "RearBusbar"},
       {"FullFrontSkin", "FullRearSkin"},
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnlyError(Translate(c.syntax, c.lines)), "") << c.label;
    EXPECT_EQ(Names("ContactFeature"), c.contacts) << c.label;
    // Under full rear metal the redundant line switch yields no rear line, while the rear busbar
    // is still created.
    EXPECT_EQ(Names("MetalFeature"), c.metals) << c.label;
    EXPECT_EQ(Names("SkinFeature"), c.skins) << c.label;
    EXPECT_EQ(Names("PadFeature"), c.pads) << c.label;
  }
}

TEST_F(ContactCellTranslationTest, ElementsTakeTheSettingsOfTheirSimplifiedGroup) {
  // Settings are given once per simplified group and must reach the elements made from it,
  // including the copies for redundant lines and busbars and the X and Y strips of an edge skin.
  Lines lines = With(With(kFullCellLines, kFullRearLines), EverySideFeature());
  // The skins that conduct laterally; the full rear skin does not.
  for (const char* skin : {"FullFrontSkin", "LocalFrontSkin", "LocalFrontEdgeSkin", "LocalFrontBusbarSkin",
                           "LocalRearContactSkin"})
    lines = With(lines, {std::string(skin) + ".Lumped.Electrical.RsheetEnable = 1",
                         std::string(skin) + ".Lumped.Electrical.Rsheet = 100 Ohm"});
  // The lookups below need the elements of a successful translation, so an error ends the test
  // here.
  ASSERT_EQ(OnlyError(Translate(kFullCell, With(lines, {"FrontContact.OhmicResistivity = 3e-3"}))), "");
  EXPECT_DOUBLE_EQ(Number(Element("ContactFeature", "FrontContact") + "OhmicResistivity"), 3e-3);
  // The redundant line reuses the finger contact's 3e-3, whereas the busbar contact below has its
  // own 2e-3 from EverySideFeature.
  EXPECT_DOUBLE_EQ(Number(Element("ContactFeature", "FrontContactRedundantLine") + "OhmicResistivity"), 3e-3);
  EXPECT_DOUBLE_EQ(Number(Element("ContactFeature", "FrontContactBusbar") + "OhmicResistivity"), 2e-3);
  // The skins that conduct laterally take the side's metal polarity as their conduction type,
  // the others have none, as in the generic syntax; the generic elements hold no switch of the
  // simplified skins.
  for (const char* skin : {"FullFrontSkin", "LocalFrontSkin", "LocalFrontEdgeSkinX", "LocalFrontBusbarSkin"}) {
    EXPECT_EQ(Text(Element("SkinFeature", skin) + "Lumped.Electrical.ConductionType"), "n-type") << skin;
    EXPECT_EQ(Find(Element("SkinFeature", skin) + "Enable"), nullptr) << skin;
    EXPECT_EQ(Find(Element("SkinFeature", skin) + "Width"), nullptr) << skin;
  }
  // The busbar copy is filled from the LocalRearContactSkin group, the only rear skin given a
  // sheet resistance here, and so it takes the rear polarity.
  EXPECT_EQ(Text(Element("SkinFeature", "LocalRearContactSkin-busbar") + "Lumped.Electrical.ConductionType"), "p-type");
  EXPECT_FALSE(Written(Element("SkinFeature", "FullRearSkin") + "Lumped.Electrical.ConductionType"));
}

// Contacts repeat as long as their centre lies within the width, so the count is the whole part of
// width / pitch, plus one. At the front 0.3 / 0.12 = 2.5 gives 2 + 1 = 3 contacts, at 0, 0.12 and
// 0.24 cm. At the rear the count is 3 + 1 = 4, with the last contact at 0.3 cm.
TEST_F(ContactCellTranslationTest, UnitCellContactsRepeatFromTheCellOrigin) {
  // Domain.Wx = 0.3 cm: three front contacts at 0.12 cm; 0.3 / 0.1 falls a hair short of 3 in
  // floating point, and the tolerance still counts the rear contact at the far edge.
  ASSERT_EQ(OnlyError(Translate(kUnitCell, With(kUnitCellLines, kRearLines))), "");
  const struct {
    const char* element;
    int32_t repetitions;
    double pitch;
    double size;
  } cases[] = {
      {"ContactFeature(1).", 3, 0.12, 30 * kUm},
      {"MetalFeature(1).", 3, 0.12, 40 * kUm},
      {"ContactFeature(2).", 4, 0.1, 30 * kUm},
      {"MetalFeature(2).", 4, 0.1, 40 * kUm},
  };
  for (const auto& c : cases) {
    const std::string geometry = std::string(c.element) + "Geometry.";
    EXPECT_EQ(Text(geometry + "Shape"), "rectangle") << c.element;
    EXPECT_DOUBLE_EQ(Number(geometry + "PositionX"), 0.0) << c.element;
    EXPECT_EQ(Count(geometry + "RepetitionsX"), c.repetitions) << c.element;
    EXPECT_DOUBLE_EQ(Number(geometry + "PitchX"), c.pitch) << c.element;
    // The full width is written although the first contact is centred on the origin, so half of
    // that contact lies outside the domain.
    EXPECT_DOUBLE_EQ(Number(geometry + "SizeX"), c.size) << c.element;
    // Two-dimensional: nothing in y.
    EXPECT_FALSE(Written(geometry + "PositionY")) << c.element;
    EXPECT_FALSE(Written(geometry + "SizeY")) << c.element;
  }
  // Domain.Wx = 0.15 cm, one and a half front pitches: two front contacts.
  ASSERT_EQ(OnlyError(Translate(kUnitCell, With(With(kUnitCellLines, kRearLines),
                                                {"FrontContactPitch = 1000", "RearContactPitch = 300"}))),
            "");
  // Half pitches of 500 and 150 um meet at 1500 um. The count is then the whole part of 0.15 / 0.1
  // = 1.5, plus one.
  EXPECT_DOUBLE_EQ(Number("Domain.Wx"), 0.15);
  EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsX"), 2);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PitchX"), 0.1);
  // Half a front pitch wide: one contact at the origin, no pitch.
  ASSERT_EQ(OnlyError(Translate(kUnitCell, kUnitCellLines)), "");
  // 0.06 / 0.12 = 0.5 has the whole part 0, which leaves just the contact at the origin. The pitch
  // key is then left out and not written as zero.
  EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsX"), 1);
  EXPECT_FALSE(Written("ContactFeature(1).Geometry.PitchX"));
  EXPECT_FALSE(Written("MetalFeature(1).Geometry.PitchX"));
}

// Counting in y follows the same rule as in x: 600 / 400 = 1.5 gives 1 + 1 dashes, at 0 and 400
// um.
TEST_F(ContactCellTranslationTest, UnitCellDashesAndDotsRepeatInY) {
  // Half spacings 200 and 300 um: Domain.Wy = 600 um, two front dashes 400 um apart.
  const Lines dashes = {"FrontContactShape = 'dash'", "FrontContactSpacing = 400", "FrontContactLength = 100",
                        "RearContactShape = 'dot'",   "RearContactWidth = 100",    "RearContactSpacing = 600"};
  ASSERT_EQ(OnlyError(Translate(kUnitCell, With(With(kUnitCellLines, kRearLines), dashes))), "");
  EXPECT_DOUBLE_EQ(Number("Domain.Wy"), 0.06);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.SizeY"), 100 * kUm);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionY"), 0.0);
  EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsY"), 2);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PitchY"), 400 * kUm);
  // A round dot of 100 um is the square of equal area, 88.62 um wide.
  for (const char* size : {"SizeX", "SizeY"}) {
    const double side = Number(std::string("ContactFeature(2).Geometry.") + size);
    EXPECT_DOUBLE_EQ(side, 100 * kUm * kDotSide) << size;
    EXPECT_NEAR(side / kUm, 88.6227, 1e-4) << size;
  }
  // The fingers run along the whole cell in y.
  EXPECT_DOUBLE_EQ(Number("MetalFeature(1).Geometry.PositionY"), 0.03);
  // A position is the centre of a shape, so a finger over the full 0.06 cm sits at 0.03 cm.
  EXPECT_DOUBLE_EQ(Number("MetalFeature(1).Geometry.SizeY"), 0.06);
  EXPECT_EQ(Count("MetalFeature(1).Geometry.RepetitionsY"), 1);
  // A line contact of a three-dimensional unit cell spans it in y.
  ASSERT_EQ(OnlyError(Translate(
                kUnitCell, With(With(kUnitCellLines, kRearLines),
                                {"RearContactShape = 'dash'", "RearContactSpacing = 500", "RearContactLength = 100"}))),
            "");
  // The rear spacing alone sets the height here: half of 500 um is 0.025 cm, and the front line is
  // centred at half of that.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionY"), 0.0125);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.SizeY"), 0.025);
  EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsY"), 1);
}

// The front side is finished before the rear is begun, so an error at the front leaves no rear
// element. Equality already fails: dashes of 400 um at a spacing of 400 um would touch. For the
// dot, 200 um * 0.8862 = 177.2 um exceeds the spacing of 150 um. The local skin of 29 um falls
// below the contact width of 30 um.
TEST_F(ContactCellTranslationTest, SideChecksStopTheTranslationAtTheFailingSide) {
  const struct {
    const char* label;
    Lines extra;
    const char* error;
  } cases[] = {
      {"dash as long as its spacing",
       {"FrontContactShape = 'dash'", "FrontContactSpacing = 400", "FrontContactLength = 400"},
       "for a 'dash' contact shape, the 'ContactSpacing' must be greater than the 'ContactLength'"},
      {"dot side of 177 um at a spacing of 150 um",
       {"FrontContactShape = 'dot'", "FrontContactWidth = 200", "FrontContactSpacing = 150"},
       "for a 'dot' contact shape, the 'ContactSpacing' must be greater than 'ContactWidth'*sqrt(pi)/2"},
      {"full contact under H-pattern metal",
       {"FrontContactShape = 'full'"},
       "if the contact shape is set to 'full', the metal shape on the same side must also be set to 'full'"},
      {"local skin one micrometre narrower than the contact",
       {"LocalFrontSkin.Enable = 1", "LocalFrontSkin.Width = 29"},
       "the local skin must not be smaller than the contact width"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnlyError(Translate(kUnitCell, With(With(kUnitCellLines, kRearLines), c.extra))), c.error) << c.label;
    // How many front elements exist depends on how far that side got before the error, so the test
    // only demands that no name contains "Rear".
    for (const char* group : {"ContactFeature", "MetalFeature", "SkinFeature"})
      for (const std::string& name : Names(group))
        EXPECT_EQ(name.find("Rear"), std::string::npos) << c.label << ": " << name;
  }
  // The same check on the rear side comes after every front feature.
  EXPECT_EQ(OnlyError(Translate(kUnitCell, With(With(kUnitCellLines, kRearLines),
                                                {"LocalRearSkin.Enable = 1", "LocalRearSkin.Width = 29"}))),
            "the local skin must not be smaller than the contact width");
  // LocalRearSkin is listed although its width was refused. The element is created before the
  // check, so its presence does not mean that its settings were accepted.
  EXPECT_EQ(Names("SkinFeature"), (Lines{"FullFrontSkin", "FullRearSkin", "LocalRearSkin"}));
}

// A local skin of 30 um is exactly as wide as the contact and passes, while 29 um is refused. The
// contact skin is given no width here and still comes out at 30 um.
TEST_F(ContactCellTranslationTest, LocalSkinWidensTheContactInX) {
  ASSERT_EQ(
      OnlyError(Translate(kUnitCell, With(kUnitCellLines, {"LocalFrontSkin.Enable = 1", "LocalFrontSkin.Width = 30",
                                                           "LocalFrontContactSkin.Enable = 1"}))),
      "");
  // Element turns a name into the key prefix of the numbered entry, so the test does not depend on
  // the position in the list.
  const std::string local = Element("SkinFeature", "LocalFrontSkin") + "Geometry.";
  const std::string contactSkin = Element("SkinFeature", "LocalFrontContactSkin") + "Geometry.";
  EXPECT_DOUBLE_EQ(Number(local + "SizeX"), 30 * kUm);
  for (const std::string& geometry : {local, contactSkin}) {
    EXPECT_EQ(Text(geometry + "Plane"), "front") << geometry;
    EXPECT_EQ(Text(geometry + "Shape"), "rectangle") << geometry;
    EXPECT_DOUBLE_EQ(Number(geometry + "PositionX"), 0.0) << geometry;
    EXPECT_EQ(Count(geometry + "RepetitionsX"), 1) << geometry;
  }
  EXPECT_DOUBLE_EQ(Number(contactSkin + "SizeX"), 30 * kUm);
}

// A full shape covers its plane by itself, so positions, sizes, pitches and repetitions must not
// be written for it.
TEST_F(ContactCellTranslationTest, FullContactAndMetalGetNoGeometryButTheirShape) {
  ASSERT_EQ(OnlyError(Translate(kUnitCell, kUnitCellLines)), "");
  for (const char* element : {"ContactFeature(2).Geometry", "MetalFeature(2).Geometry", "SkinFeature(2).Geometry"}) {
    EXPECT_EQ(Text(std::string(element) + ".Shape"), "full") << element;
    EXPECT_EQ(Text(std::string(element) + ".Plane"), "rear") << element;
    for (const auto& [key, value] : WrittenValues()) {
      // With a start position of 0, rfind returns 0 only if the key begins with this element's
      // prefix; other keys are skipped.
      if (key.rfind(element, 0) != 0) continue;
      // Naming the permitted endings instead of the forbidden ones makes the test fail as soon as
      // another geometry key is written.
      EXPECT_TRUE(key.ends_with(".Shape") || key.ends_with(".Plane") || key.ends_with(".DepthType") ||
                  key.ends_with(".Inverse"))
          << key;
    }
  }
  EXPECT_EQ(Text("MetalFeature(2).Electrical.Polarity"), "p-type");
}

// The same busbar cell is translated twice, and only the metal model differs. In the first run the
// metal elements carry no sheet resistance and there are no pads, although both busbars exist.
// With finite differences the front finger and front busbar share 0.003, while the rear busbar has
// 0.005.
TEST_F(ContactCellTranslationTest, PadsAndMetalSheetResistanceOnlyForFiniteDifferencesMetal) {
  ASSERT_EQ(OnlyError(Translate(kUnitCell, With(With(kUnitCellLines, kRearLines), kBusbarEnhanced))), "");
  EXPECT_EQ(Names("MetalFeature"), (Lines{"FrontMetal", "FrontBusbar", "RearMetal", "RearBusbar"}));
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(Written("MetalFeature(" + std::to_string(k) + ").Electrical.Rsheet")) << k;
  EXPECT_EQ(Names("PadFeature"), Lines{});

  ASSERT_EQ(OnlyError(Translate(kUnitCell,
                                With(With(kUnitCellLines, kRearLines), With(kBusbarEnhanced, kFiniteDifferences)))),
            "");
  EXPECT_DOUBLE_EQ(Number("MetalFeature(1).Electrical.Rsheet"), 0.003);
  EXPECT_DOUBLE_EQ(Number("MetalFeature(2).Electrical.Rsheet"), 0.003);
  EXPECT_DOUBLE_EQ(Number("MetalFeature(4).Electrical.Rsheet"), 0.005);
  // A pad on each busbar, in contact with it.
  for (const auto& [pad, busbar, polarity] : {std::tuple{"PadFeature(1).", "MetalFeature(2).", "n-type"},
                                              std::tuple{"PadFeature(2).", "MetalFeature(4).", "p-type"}}) {
    EXPECT_EQ(Text(std::string(pad) + "Electrical.Polarity"), polarity);
    EXPECT_DOUBLE_EQ(Number(std::string(pad) + "Electrical.ContactResistivity"), 1e-6);
    EXPECT_DOUBLE_EQ(Number(std::string(pad) + "Optical.ShadingFraction"), 0.0);
    // The expected geometry is read from the busbar and not fixed as numbers, so the test keeps
    // tying pad to busbar if the preset sizes change.
    for (const char* key : {"Geometry.PositionX", "Geometry.SizeX", "Geometry.PositionY", "Geometry.SizeY"})
      EXPECT_DOUBLE_EQ(Number(std::string(pad) + key), Number(std::string(busbar) + key)) << pad << key;
  }
}

// The busbar is centred on y = 0 and SizeY holds its full width, so of the front busbar's 1000 um
// only 500 um lie inside the domain. In x it covers the whole 0.3 cm and is therefore centred at
// 0.15 cm.
TEST_F(ContactCellTranslationTest, UnitCellBusbarHoldsHalfItsWidthAtTheLowerEdge) {
  ASSERT_EQ(OnlyError(Translate(kUnitCell, With(With(kUnitCellLines, kRearLines), kBusbarEnhanced))), "");
  const struct {
    const char* element;
    double width;
    double shading;
  } busbars[] = {{"MetalFeature(2).", 1000 * kUm, 1.0}, {"MetalFeature(4).", 800 * kUm, 1.0}};
  for (const auto& b : busbars) {
    const std::string geometry = std::string(b.element) + "Geometry.";
    EXPECT_DOUBLE_EQ(Number(geometry + "PositionX"), 0.15) << b.element;
    EXPECT_DOUBLE_EQ(Number(geometry + "SizeX"), 0.3) << b.element;
    EXPECT_DOUBLE_EQ(Number(geometry + "PositionY"), 0.0) << b.element;
    EXPECT_DOUBLE_EQ(Number(geometry + "SizeY"), b.width) << b.element;
    EXPECT_EQ(Count(geometry + "RepetitionsY"), 1) << b.element;
    EXPECT_DOUBLE_EQ(Number(std::string(b.element) + "Optical.ShadingFraction"), b.shading) << b.element;
  }
  // Line contacts and fingers run from the busbar over half a busbar pitch.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionY"), 1.25);
  // The line begins at y = 0, beneath the busbar, since 1.25 - 2.5 / 2 = 0.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.SizeY"), 2.5);
  EXPECT_DOUBLE_EQ(Number("MetalFeature(1).Geometry.SizeY"), 2.5);
}

TEST_F(ContactCellTranslationTest, FullCellContactsFingersAndBusbarsSpanTheCell) {
  ASSERT_EQ(OnlyError(Translate(kFullCell, With(kFullCellLines, kFullRearLines))), "");
  // 100 front lines 0.1 cm from the edges.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionX"), 0.1);
  // The usable width is 15.6 - 2 * 0.1 = 15.4 cm, and 100 lines leave 99 gaps, so the last line
  // lies at 15.5 cm.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PitchX"), 15.4 / 99);
  EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsX"), 100);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionY"), 7.8);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.SizeY"), 15.4);
  // With no redundant line and no busbar contact, the rear contact is the second contact element.
  // Its 79 gaps belong to 80 lines.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(2).Geometry.PitchX"), 15.4 / 79);
  EXPECT_DOUBLE_EQ(Number("MetalFeature(1).Geometry.PitchX"), 15.4 / 99);
  EXPECT_DOUBLE_EQ(Number("MetalFeature(1).Geometry.SizeY"), 15.4);
  // Three busbars centred in rows of 5.2 cm.
  for (const char* busbar : {"MetalFeature(2).Geometry.", "MetalFeature(4).Geometry."}) {
    // Each row is 15.6 / 3 = 5.2 cm high, so the centres lie at 2.6, 7.8 and 13 cm.
    EXPECT_DOUBLE_EQ(Number(std::string(busbar) + "PositionY"), 2.6) << busbar;
    EXPECT_DOUBLE_EQ(Number(std::string(busbar) + "PitchY"), 5.2) << busbar;
    EXPECT_EQ(Count(std::string(busbar) + "RepetitionsY"), 3) << busbar;
    EXPECT_DOUBLE_EQ(Number(std::string(busbar) + "SizeX"), 15.4) << busbar;
    EXPECT_DOUBLE_EQ(Number(std::string(busbar) + "PositionX"), 7.8) << busbar;
  }
  // Behind a full rear contact the rear edge distance is inactive and reads 0: the busbar
  // spans the whole cell.
  ASSERT_EQ(OnlyError(Translate(kFullCell, kFullCellLines)), "");
  EXPECT_EQ(Names("MetalFeature"), (Lines{"FrontMetal", "FrontBusbar", "RearMetal", "RearBusbar"}));
  EXPECT_DOUBLE_EQ(Number("MetalFeature(4).Geometry.SizeX"), 15.6);
}

TEST_F(ContactCellTranslationTest, FullCellDashesAndDotsFillTheContactBand) {
  // The band between the edge distances is 15.4 cm high.
  const struct {
    const char* label;
    Lines lines;
    double length;  // cm, the contact's extent in y
  } cases[] = {
      {"dashes of 300 um",
       {"FrontContactShape = 'dash'", "FrontContactLength = 300", "FrontContactNumberY = 50"},
       300 * kUm},
      {"dots of 100 um: the dot side replaces the dash length",
       {"FrontContactShape = 'dot'", "FrontContactWidth = 100", "FrontContactNumberY = 50"},
       100 * kUm * kDotSide},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(OnlyError(Translate(kFullCell, With(With(kFullCellLines, c.lines), {"RedundantLineEnable = 1"}))), "")
        << c.label;
    // The first contact starts at the lower edge distance and the last one ends at the upper, so
    // one contact length is taken off the band before dividing by the 49 gaps. For dashes this is
    // (15.4 - 0.03) / 49 = 0.31367 cm: the centres run from 0.115 to 15.485 cm, and the last dash
    // ends at 15.5 cm.
    const double pitch = (15.4 - c.length) / 49;
    EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.SizeY"), c.length) << c.label;
    EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionY"), c.length / 2 + 0.1) << c.label;
    EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PitchY"), pitch) << c.label;
    EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsY"), 50) << c.label;
    // The redundant line is as wide as the contact area per length of one column.
    const double width = Number("ContactFeature(1).Geometry.SizeX");
    // Index 2 is now the front redundant line, which is created before the rear contact. For
    // dashes 30 um wide its width is 30 * 0.03 / 0.31367, about 2.87 um.
    EXPECT_DOUBLE_EQ(Number("ContactFeature(2).Geometry.SizeY"), width * c.length / pitch) << c.label;
  }
}

// A single column or row has no gaps, so dividing by the number of gaps would mean dividing by
// zero. The contact stays at the edge distance and does not move to the middle: 0.1 cm in x, and
// in y the same distance plus 0.015 cm, half the dash length.
TEST_F(ContactCellTranslationTest, SingleContactColumnAndRowNeedNoPitch) {
  const Lines single = {"FrontContactShape = 'dash'", "FrontContactLength = 300", "FrontContactNumber = 1",
                        "FrontContactNumberY = 1", "RedundantLineEnable = 1"};
  ASSERT_EQ(OnlyError(Translate(kFullCell, With(kFullCellLines, single))), "");
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionX"), 0.1);
  EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsX"), 1);
  EXPECT_EQ(Count("ContactFeature(1).Geometry.RepetitionsY"), 1);
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionY"), 0.015 + 0.1);
  for (const char* pitch :
       {"ContactFeature(1).Geometry.PitchX", "ContactFeature(1).Geometry.PitchY", "MetalFeature(1).Geometry.PitchX"})
    EXPECT_FALSE(Written(pitch)) << pitch;
  // One dash per column over the band of 15.4 cm.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(2).Geometry.SizeY"), 30 * kUm * 300 * kUm / 15.4);
  // Going through the written values catches a division by zero in keys not named above, where it
  // would show up as an infinity or NaN.
  for (const auto& [key, value] : WrittenValues()) {
    ParameterClass* node = Find(key);
    ASSERT_NE(node, nullptr) << key;
    if (node->typeCode == ParameterTypeCode::Double) {
      EXPECT_TRUE(std::isfinite(node->doubleValue)) << key << " = " << value;
    }
  }
}

TEST_F(ContactCellTranslationTest, RedundantLinesRunAlongTheLowerAndUpperEdges) {
  ASSERT_EQ(
      OnlyError(Translate(kFullCell, With(kFullCellLines, {"FrontContactWidth = 50", "RedundantLineEnable = 1",
                                                           "LocalFrontSkin.Enable = 1", "LocalFrontSkin.Width = 80"}))),
      "");
  const std::string contact = Element("ContactFeature", "FrontContactRedundantLine") + "Geometry.";
  EXPECT_EQ(Text(contact + "Plane"), "front");
  EXPECT_DOUBLE_EQ(Number(contact + "SizeY"), 50 * kUm);
  EXPECT_DOUBLE_EQ(Number(contact + "PositionY"), 0.1 + 25 * kUm);
  // One element with two repetitions describes both lines. The lower centre is at 0.1025 cm, and
  // the pitch of 15.395 cm puts the upper one at 15.4975 cm, so the outer side of that line ends
  // at 15.5 cm, 0.1 cm from the cell edge.
  EXPECT_EQ(Count(contact + "RepetitionsY"), 2);
  EXPECT_DOUBLE_EQ(Number(contact + "PitchY"), 15.6 - 0.2 - 50 * kUm);
  EXPECT_DOUBLE_EQ(Number(contact + "PositionX"), 7.8);
  EXPECT_DOUBLE_EQ(Number(contact + "SizeX"), 15.4);
  EXPECT_EQ(Count(contact + "RepetitionsX"), 1);
  // The metal and the local skin follow the line with their own widths.
  const std::string metal = Element("MetalFeature", "FrontRedundantLine") + "Geometry.";
  const std::string skin = Element("SkinFeature", "LocalFrontSkin-redundantline") + "Geometry.";
  // The metal is narrower and the skin wider than the contact of 50 um, yet both keep its centre
  // and pitch. Positions worked out from their own widths would move them off the contact line.
  EXPECT_DOUBLE_EQ(Number(metal + "SizeY"), 40 * kUm);
  EXPECT_DOUBLE_EQ(Number(skin + "SizeY"), 80 * kUm);
  for (const std::string& geometry : {metal, skin}) {
    EXPECT_DOUBLE_EQ(Number(geometry + "PositionY"), 0.1 + 25 * kUm) << geometry;
    EXPECT_DOUBLE_EQ(Number(geometry + "PitchY"), 15.6 - 0.2 - 50 * kUm) << geometry;
  }
  EXPECT_DOUBLE_EQ(Number(Element("MetalFeature", "FrontRedundantLine") + "Optical.ShadingFraction"), 0.9);
}

// The front busbar lies at the lower edge in y and the rear one at the upper edge, so the contact
// bands and redundant lines are displaced in opposite directions on the two sides.
TEST_F(ContactCellTranslationTest, ShingleBusbarsSitAtOppositeEdges) {
  const Lines lines = With(With(With(kFullCellLines, kFullRearLines), kShingleBoth), {"RedundantLineEnable = 1"});
  ASSERT_EQ(OnlyError(Translate(kFullCell, lines)), "");
  // Front band: 15.6 - 0.1 (edge) - 0.05 (busbar edge) - 0.1 (busbar) = 15.35 cm.
  const double band = 15.35;
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.SizeY"), band);
  // The front band begins where its busbar ends, at 0.05 + 0.1 = 0.15 cm, and runs up to 15.5 cm.
  EXPECT_DOUBLE_EQ(Number("ContactFeature(1).Geometry.PositionY"), 0.1 + 0.05 + band / 2);
  EXPECT_DOUBLE_EQ(Number(Element("ContactFeature", "RearContact") + "Geometry.PositionY"), 0.1 + band / 2);
  const std::string front = Element("MetalFeature", "FrontBusbar") + "Geometry.";
  const std::string rear = Element("MetalFeature", "RearBusbar") + "Geometry.";
  EXPECT_DOUBLE_EQ(Number(front + "PositionY"), 0.05 + 0.05);
  EXPECT_DOUBLE_EQ(Number(rear + "PositionY"), 15.6 - 0.1 - 0.05);
  for (const std::string& busbar : {front, rear}) {
    // A side has a single busbar here, so there is no distance to a next one and the pitch key
    // must be absent.
    EXPECT_EQ(Count(busbar + "RepetitionsY"), 1) << busbar;
    EXPECT_FALSE(Written(busbar + "PitchY")) << busbar;
  }
  // One redundant line each, on the edge away from the side's busbar.
  const std::string frontLine = Element("ContactFeature", "FrontContactRedundantLine") + "Geometry.";
  const std::string rearLine = Element("ContactFeature", "RearContactRedundantLine") + "Geometry.";
  // Half the contact width of 30 um is added to the edge distance to reach the centre. The busbar
  // takes the opposite edge, so the line is not repeated there as it is under H-pattern metal.
  EXPECT_DOUBLE_EQ(Number(frontLine + "PositionY"), 15.6 - 0.1 - 15 * kUm);
  EXPECT_DOUBLE_EQ(Number(rearLine + "PositionY"), 0.1 + 15 * kUm);
  EXPECT_EQ(Count(frontLine + "RepetitionsY"), 1);
}

// The width of 500 um, 0.05 cm, turns into a size of 0.1 cm, of which the inner half lies on the
// cell. The last letter of a name is the axis of repetition and not the direction of the strip:
// LocalFrontEdgeSkinY runs along x, once at y = 0 and once at y = 15.6 cm.
TEST_F(ContactCellTranslationTest, LocalEdgeSkinsAreStripsCentredOnTheCellEdges) {
  ASSERT_EQ(OnlyError(Translate(
                kFullCell, With(kFullCellLines, {"LocalFrontEdgeSkin.Enable = 1", "LocalFrontEdgeSkin.Width = 500"}))),
            "");
  // Strips twice the width, centred on the edges; the pitch reaches the opposite edge.
  const struct {
    const char* name;
    double positionX, sizeX, positionY, sizeY;
    const char* repeated;  // the axis of the two strips
  } strips[] = {{"LocalFrontEdgeSkinY", 7.8, 15.6, 0.0, 0.1, "Y"}, {"LocalFrontEdgeSkinX", 0.0, 0.1, 7.8, 15.6, "X"}};
  for (const auto& strip : strips) {
    const std::string geometry = Element("SkinFeature", strip.name) + "Geometry.";
    EXPECT_EQ(Text(geometry + "Plane"), "front") << strip.name;
    EXPECT_EQ(Text(geometry + "Shape"), "rectangle") << strip.name;
    EXPECT_DOUBLE_EQ(Number(geometry + "PositionX"), strip.positionX) << strip.name;
    EXPECT_DOUBLE_EQ(Number(geometry + "SizeX"), strip.sizeX) << strip.name;
    EXPECT_DOUBLE_EQ(Number(geometry + "PositionY"), strip.positionY) << strip.name;
    EXPECT_DOUBLE_EQ(Number(geometry + "SizeY"), strip.sizeY) << strip.name;
    // The axis letter completes the key, so one loop body serves both strips.
    EXPECT_EQ(Count(geometry + "Repetitions" + strip.repeated), 2) << strip.name;
    EXPECT_DOUBLE_EQ(Number(geometry + "Pitch" + strip.repeated), 15.6) << strip.name;
  }
}
