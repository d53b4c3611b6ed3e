// The tree of the 'IBC' syntax: an interdigitated back-contact cell described by its domain
// type, pitches, the finger, busbar, skin and pad sizes of each polarity, and gap, perimeter
// and edge skins. The unit-cell types are 'standard', 'busbar-enhanced' and 'pad-enhanced';
// 'full' is the whole cell and 'multi-domain' approximates it by subdomains.
#include "catalogue/SimplifiedSyntax.h"
#include "catalogue/SimplifiedSyntaxSteps.h"

namespace {

// Builds the settings tree of the IBC syntax from its own declarations and from copies of generic
// settings and templates. DeclareIBCSyntax runs the stages in order: generic copies, layout, the P
// and N polarities, border skins, then probe and material. DomainType, declared at the root by the
// layout stage, steers most of what follows: root settings test it with an empty path and settings
// one group deeper with '..'. This list names the two whole-cell types and is shared by the layout
// and the border skins, so a further whole-cell type has to be added both here and to the
// DomainType options.
const std::vector<std::string> kFullTypes = {"full", "multi-domain"};

// Domain type, cell thickness, pitches and counts, pads, cell size and the n/p shunt.
void DeclareIBCLayout(ParameterClass& tree, const SettingTemplates& templates) {
  tree.Lookup("DomainType")
      ->SetOptions({"standard", "busbar-enhanced", "pad-enhanced", "full", "multi-domain"})
      .SetDescription(
          "which type of domain to simulate; 'standard' reults in a simple 2D unit cell, 'busbar-enhanced' covers "
          "half of a busbar width and the full finger lengths, 'pad-enhanced' additionally covers half the "
          "solder-pad pitch to include busbar transport losses and solder-pad geometry influence, 'full' creates "
          "a "
          "full-cell domain, 'multi-domain' creates subdomains to approximate a full-cell geometry including "
          "edges "
          "with minimal numerical mesh and computing time");
  tree.Lookup("CellThickness")
      ->SetDouble("um")
      .SetBounds(0.1, false, 500, false, true)
      .SetDescription("cell thickness excluding metallization");
  // Pitch and count are alternatives: the three unit-cell types take FingerPitch, the whole-cell
  // types take FingerNumber, and no domain type uses both.
  tree.Lookup("FingerPitch")
      ->SetDouble("mm")
      .SetBounds(0.5, false, 20, false, true)
      .AddCondition("", "DomainType", {"standard", "busbar-enhanced", "pad-enhanced"})
      .SetDescription("pitch of same-polarity fingers");
  tree.Lookup("FingerNumber")
      ->SetInt()
      .SetBounds(20, false, 500, false, true)
      .AddCondition("", "DomainType", kFullTypes)
      .SetDescription("number of fingers of one polarity along X-axis; total number of fingers will be double");
  // 'standard' is missing from this list because its 2D unit cell contains no busbar.
  tree.Lookup("BusbarPitch")
      ->SetDouble("mm")
      .SetBounds(10, false, 100, false, true)
      .AddCondition("", "DomainType", {"busbar-enhanced", "pad-enhanced"})
      .SetDescription("busbar pitch");
  tree.Lookup("BusbarNumber")
      ->SetInt()
      .SetBounds(2, false, 50, false, true)
      .AddCondition("", "DomainType", kFullTypes)
      .SetDescription("number of busbars of one polarity; total number of busbars will be double");
  // This switch exists for whole cells; 'pad-enhanced' has pads by definition, and the other two
  // unit cells have none. Settings that apply to pads in both cases therefore need to test
  // DomainType as well as this switch.
  tree.Lookup("IncludeSolderPads")
      ->SetBool()
      .AddCondition("", "DomainType", kFullTypes)
      .SetDescription(
          "whether to include solder pads in the simulation; if disabled, busbars are assumed lossless, i.e. to "
          "be "
          "the terminals of the device");
  // Pad spacing in the unit cell follows from the finger pitch: with FingerPitch at 1 mm and 10
  // fingers per pad, neighbouring pads lie 10 mm apart.
  tree.Lookup("FingersPerPad")
      ->SetInt()
      .SetBounds(1, true, 100, false, true)
      .AddCondition("", "DomainType", {"pad-enhanced"})
      .SetDescription(
          "how many same-polarity fingers (more precisely how many finger pitches) are placed in between two "
          "solderpads");
  tree.Lookup("PadNumber")
      ->SetInt()
      .SetBounds(2, true, 50, false, true)
      .AddCondition("", "IncludeSolderPads", {})
      .SetDescription("number of pads along X-axis");
  // The outer pad position has two forms: a distance in mm for 'full' and, in FingersToOuterPad, a
  // finger index for 'multi-domain'. Both also depend on solder pads being included.
  tree.Lookup("PadEdgeDistance")
      ->SetDouble("mm")
      .SetBounds(0.1, false, 50, false, true)
      .AddCondition("", "DomainType", {"full"})
      .AddCondition("", "IncludeSolderPads", {})
      .SetDescription("distance between cell edge and center of outer solder pad");
  tree.Lookup("FingersToOuterPad")
      ->SetInt()
      .SetBounds(1, true, 30, false, true)
      .AddCondition("", "DomainType", {"multi-domain"})
      .AddCondition("", "IncludeSolderPads", {})
      .SetDescription(
          "on which finger the first solder pad is centered; e.g. 5 means the outer solder pads are centered on "
          "the fifth same-polarity finger counting from left and right, respectively");
  tree.Lookup("CellSizeX")
      ->SetDouble("cm")
      .SetBounds(1, false, 25, false, true)
      .AddCondition("", "DomainType", kFullTypes)
      .SetDescription("full cell size in X-dimension (along fingers)");
  tree.Lookup("CellSizeY")
      ->SetDouble("cm")
      .SetBounds(1, false, 25, false, true)
      .AddCondition("", "DomainType", kFullTypes)
      .SetDescription("full cell size in Y-dimension (along busbars)");
  tree.Lookup("OuterFingerPolarity")
      ->SetOptions({"n-type", "p-type"})
      .AddCondition("", "DomainType", kFullTypes)
      .SetDescription("whether the first and last finger at the edges are n-type or p-type fingers");
  // The front skin gets neither a domain-type condition nor an Enable of its own here, in contrast
  // to the perimeter and edge skins.
  DeclareSkinCopy(tree, "FullFrontSkin", templates);
  tree.Lookup("NPShunt.Enable")
      ->SetBoolDefault(false)
      .SetDescription(
          "if enabled, a shunt current can flow over the interface between n-type and p-type region (one of which "
          "may be the gap region)");
  // The empty path resolves among the siblings inside NPShunt, so Enable here is NPShunt.Enable.
  // Values are per length of the n/p border, hence Ohm cm and A/cm instead of the area-related
  // units of the contacts.
  tree.Lookup("NPShunt.OhmicResistivity")
      ->SetDouble("Ohmcm")
      .SetBounds(0, true, 1e10, false, true)
      .AddCondition("", "Enable", {})
      .SetDescription("line-specific shunt resistiviy (in Ohm times cm) for neighboring n/p skins");
  tree.Lookup("NPShunt.J02")
      ->SetDouble("A/cm")
      .SetBounds(0, true, 1e-7, false, false)
      .AddCondition("", "Enable", {})
      .SetDescription("line-specific J02 shunt value for neighboring n/p skins");
}

// Contact, finger, busbar, skin and pad settings of one polarity; the letter is "P" or "N".
void DeclarePolarity(ParameterClass& tree, const std::string& letter, const SettingTemplates& templates) {
  // Joins the polarity letter and a suffix into a path from the root: for "P", "Contact.Width"
  // becomes "PContact.Width". The suffix therefore starts with the group name and has no leading
  // dot.
  const auto at = [&](const std::string& suffix) { return tree.Lookup(letter + suffix); };
  const char* const metalRsheetHelp =
      "sheet resistance of the metal fingers (= finger line resistance [Ohm/cm] * finger width [cm]";

  // The copy supplies the resistivity settings of the contact group; Width is then added to that
  // same group.
  DeclareCopy(tree, letter + "Contact", templates.contactResistivity, kContactSameAsText);
  at("Contact.Width")
      ->SetDouble("um")
      .SetBounds(1, false, 1000, false, true)
      .SetDescription("width of contact opening");
  at("Finger.Width")
      ->SetDouble("um")
      .SetBounds(1, false, 1000, false, true)
      .SetDescription("width of metal fingers");
  // A fraction has hard physical limits on both sides, so both limit flags are true here, as for
  // the busbar shading; the sizes in this function leave the upper flag false.
  at("Finger.ShadingFraction")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 1, true, false)
      .SetDescription(
          "shading fraction of the fingers to account for reflected and scattered light still contributing to "
          "generation");
  at("Finger.Length")
      ->SetDouble("mm")
      .SetBounds(1, false, 100, false, true)
      .AddConditionNot("..", "DomainType", {"standard"})
      .SetDescription("length of metal fingers, from center of busbar to end of finger");
  // Sheet resistance is line resistance times width with the width in cm, although Finger.Width is
  // entered in um. A 200 um finger with 0.5 Ohm/cm gives 0.5 * 0.02 = 0.01 Ohm.
  at("Finger.Rsheet")
      ->SetDouble("Ohm")
      .SetBounds(0.001, false, 1, false, true)
      .AddCondition("Solver.Electrical", "MetalModelType", {"finite-differences"})
      .SetDescription(metalRsheetHelp);

  at("Busbar.SkinWidth")
      ->SetDouble("um")
      .SetBounds(10, false, 2000, false, true)
      .AddConditionNot("..", "DomainType", {"standard"})
      .SetDescription("width of skin region under busbar");
  at("Busbar.Width")
      ->SetDouble("um")
      .SetBounds(10, false, 2000, false, true)
      .AddConditionNot("..", "DomainType", {"standard"})
      .SetDescription("busbar metal width");
  at("Busbar.ContactEnable")
      ->SetBool()
      .AddConditionNot("..", "DomainType", {"standard"})
      .SetDescription("whether to model contacted or non-contacted busbars");
  // The condition goes on the copied group itself, so ContactEnable, its sibling inside Busbar,
  // switches the whole busbar contact.
  DeclareCopy(tree, letter + "Busbar.Contact", templates.contactResistivity, kContactSameAsText)
      .AddCondition("", "ContactEnable", {});
  at("Busbar.ShadingFraction")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 1, true, false)
      .AddConditionNot("..", "DomainType", {"standard"})
      .SetDescription(
          "shading fraction of the busbars to account for reflected and scattered light still contributing to "
          "generation");
  // 'busbar-enhanced' is left out although it has a busbar, because transport losses along the
  // busbar enter only from 'pad-enhanced' upwards. Finger.Rsheet has no such domain-type
  // restriction.
  at("Busbar.Rsheet")
      ->SetDouble("Ohm")
      .SetBounds(0.001, false, 1, false, true)
      .AddCondition("Solver.Electrical", "MetalModelType", {"finite-differences"})
      .AddCondition("..", "DomainType", {"pad-enhanced", "full", "multi-domain"})
      .SetDescription(metalRsheetHelp);

  // The polarity sets the conduction type of its skins.
  DisableSetting(DeclareSkinCopy(tree, letter + "Skin", templates), "Lumped.Electrical.ConductionType");
  at("Skin.WidthFromPitch")
      ->SetBoolDefault(false)
      .SetDescription(
          "whether the skin width is calculated from finger pitch, gap width and other polarity skin width(can "
          "only set to true for one polarity)");
  // An entered width and a calculated one exclude each other: this setting drops out as soon as
  // WidthFromPitch is true.
  at("Skin.Width")
      ->SetDouble("um")
      .SetBounds(10, false, 2000, false, true)
      .AddConditionNot("", "WidthFromPitch", {})
      .SetDescription("width of skin region under the fingers");
  // The letter stands inside the name, as in "LocalPContactSkin", so the prefixing helper cannot
  // build this path.
  ParameterClass& contactSkin =
      DeclareSkinCopy(tree, "Local" + letter + "ContactSkin", templates)
          .SetDescription("additional skin aligned to the finger and busbar contact geometry");
  DeclareFirstEnable(contactSkin);
  DisableSetting(contactSkin, "Lumped.Electrical.ConductionType");
  // Gating comes last for every skin in this file that has an Enable, after all its other settings
  // are declared. Keep new settings of such a skin above this call.
  GateOnEnable(contactSkin);

  // The pad's x extent and contact matter wherever pads exist; its y extent only in the
  // pad-enhanced unit cell, since a full cell takes it from the busbar.
  const struct {
    const char* name;
    const char* unit;
    double lower;
    bool lowerError;
    double upper;
    // True for rows that also apply to whole cells with solder pads; false for the two Y sizes,
    // which there follow the busbar.
    bool withSolderPads;
    const char* help;
  } pad[] = {
      {"SkinSizeX", "um", 50, true, 2000, true, "size in X-direction of the skin region below the solder pad"},
      {"SkinSizeY", "um", 50, true, 2000, false,
       "size in Y-direction of the skin region below the solder pad; if this is wider than the busbar skin width, "
       "the fingers of other polarity within the X-width of the pad are shortened to avoid overlap (check the "
       "geometry to see how exactly they were shortened); for full-cell or multi-domain this is set equal to the "
       "busbar skin width"},
      {"SizeX", "um", 50, true, 2000, true, "size in X-direction of the solder pad"},
      {"SizeY", "um", 50, true, 2000, false,
       "size in Y-direction of the solder pad; for full-cell or multi-domain this is set equal to the busbar "
       "width"},
      {"ContactResistivity", "Ohmcm2", 1e-6, false, 1, true,
       "contact resistivity between busbars and solder pads"},
  };
  for (const auto& row : pad) {
    // The explicit std::string is needed because two character pointers cannot be added. For
    // letter "N" the first row becomes "NPad.SkinSizeX".
    ParameterClass& node = at(std::string("Pad.") + row.name)
                               ->SetDouble(row.unit)
                               .SetBounds(row.lower, row.lowerError, row.upper, false, true)
                               .AddCondition("..", "DomainType", {"pad-enhanced"});
    // Widens the condition instead of narrowing it: SizeX applies to 'pad-enhanced', or to a
    // 'full' cell once IncludeSolderPads is set, while SizeY stays with 'pad-enhanced'. A plain
    // AddCondition would not express this alternative, since the switch belongs to whole cells.
    if (row.withSolderPads) node.AddConditionOr("..", "IncludeSolderPads", {});
    node.SetDescription(row.help);
  }
}

// The gap skin, the perimeter skins of the whole cell and its four edge skins.
void DeclareIBCBorderSkins(ParameterClass& tree, const SettingTemplates& templates) {
  ParameterClass& gap = DeclareSkinCopy(tree, "GapSkin", templates)
                            .SetDescription("skin properties of the gap region between n and p skin regions");
  DeclareFirstEnable(gap);
  // The gap width has no domain-type condition, as the gap between the polarities is part of the
  // unit cells too.
  gap.Lookup("Width")
      ->SetDouble("um")
      .SetBounds(1, false, 100, false, true)
      .SetDescription("width of the gap between n-type and p-type skin regions");
  GateOnEnable(gap);

  // Skins of the whole cell only: the group and its Enable need a full domain type.
  const auto fullCellSkin = [&](const std::string& name) -> ParameterClass& {
    ParameterClass& skin = DeclareSkinCopy(tree, name, templates).AddCondition("", "DomainType", kFullTypes);
    // Enable sits one level below the skin group, so the same DomainType is reached with '..' here
    // and with an empty path on the group.
    DeclareFirstEnable(skin).AddCondition("..", "DomainType", kFullTypes);
    // The lambda's explicit reference return type matters: with a deduced type it would return by
    // value, and the description, Width and gating applied by the callers would not reach the node
    // in the tree.
    return skin;
  };
  const struct {
    const char* name;
    // Upper width limit in um; the two busbar perimeters may be up to 5000 wide, the west and east
    // ones up to 2000.
    double widthUpper;
    const char* help;
  } perimeters[] = {
      {"PBusbarPerimeterSkin", 5000, "skin properties between the outer P-busbar region and the cell edge"},
      {"NBusbarPerimeterSkin", 5000, "skin properties between the outer N-busbar region and the cell edge"},
      {"WestPerimeterSkin", 2000, "skin properties between the outer finger region and the west cell edge"},
      {"EastPerimeterSkin", 2000, "skin properties between the outer finger region and the east cell edge"},
  };
  for (const auto& row : perimeters) {
    // SetDescription hands back the node it was called on, so this reference is still the skin in
    // the tree and Width becomes its child.
    ParameterClass& skin = fullCellSkin(row.name).SetDescription(row.help);
    skin.Lookup("Width")->SetDouble("um").SetBounds(10, false, row.widthUpper, false, true);
    GateOnEnable(skin);
  }
  // Edge skins receive no Width, unlike the perimeter skins, so they can be gated as soon as they
  // are created.
  for (const char* edge : {"WestEdgeSkin", "EastEdgeSkin", "SouthEdgeSkin", "NorthEdgeSkin"})
    GateOnEnable(fullCellSkin(edge));
}

}  // namespace

// The templates must already be filled by DeclareSettingTemplates, since the stages copy from
// them; both they and the generic tree are read-only here. Results go into the tree and into
// syntaxIndex, and the syntax name is not used.
void DeclareIBCSyntax(ParameterClass& tree, const std::string& /*syntaxName*/, const ParameterClass& generic,
                      const SettingTemplates& templates, int32_t& syntaxIndex) {
  syntaxIndex = SyntaxIndex::IBC;
  tree.SetValueText(kSimplifiedDeviceType);
  DeclareGenericCopies(tree, generic);
  DeclareIBCLayout(tree, templates);
  // Both polarities get the same set of settings, P before N, so a setting added to
  // DeclarePolarity appears twice in the tree, once under each letter.
  for (const char* letter : {"P", "N"}) DeclarePolarity(tree, letter, templates);
  DeclareIBCBorderSkins(tree, templates);
  DeclareProbeAndMaterial(tree, generic, templates);
}
