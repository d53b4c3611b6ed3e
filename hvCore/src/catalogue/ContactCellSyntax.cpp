// The tree of the two front-and-rear-contact syntaxes: a cell with contacts on both sides,
// described per side by contact and metal shape, pitch or count, busbars and skins. The unit
// cell is a symmetry element of the cell; the full cell is the whole cell, with edge skins.
#include "catalogue/SimplifiedSyntax.h"
#include "catalogue/SimplifiedSyntaxSteps.h"

namespace {

// Which of the rows that only one of the two cells has are declared.
struct CellRows {
  // Both flags are derived from one syntax index, so at most one is true; the other settings are
  // declared whatever the flags.
  bool unitCell;
  bool fullCell;
};

// The settings of one side; every key begins or holds the side word, every condition names
// the setting of the same side.
void DeclareSide(ParameterClass& tree, const std::string& side, CellRows cell, const SettingTemplates& templates) {
  // Called once with "Front" and once with "Rear". Conditions refer to other settings by their key
  // text, so a renamed key must also change in the conditions that name it.
  const bool unitCell = cell.unitCell;
  const bool fullCell = cell.fullCell;
  const std::string contactShape = side + "ContactShape";
  const std::string metalShape = side + "MetalShape";
  const auto at = [&](const std::string& suffix) { return tree.Lookup(side + suffix); };

  at("ContactShape")
      ->SetOptions({"full", "line", "dot", "dash"})
      .SetDescription("contact shape of front side; 'dot' is approximated by a square");
  at("ContactWidth")
      ->SetDouble("um")
      .SetBounds(1, false, 200, false, true)
      .AddConditionNot("", contactShape, {"full"})
      .SetDescription("width of contacts; diameter for 'dot' shape");
  // A unit cell repeats, so its contacts are given by distances: pitch and spacing. The full cell
  // below has a finite number, so it gets counts, ContactNumber and ContactNumberY, for the same
  // two directions. The second of each pair applies to 'dash' and 'dot' only, because a line is
  // not divided along its length.
  if (unitCell) {
    at("ContactPitch")
        ->SetDouble("um")
        .SetBounds(10, true, 5000, false, true)
        .AddConditionNot("", contactShape, {"full"})
        .SetDescription("main pitch of contacts / fingers");
    at("ContactSpacing")
        ->SetDouble("um")
        .SetBounds(10, false, 5000, false, true)
        .AddCondition("", contactShape, {"dash", "dot"})
        .SetDescription("spacing / secondary pitch of contacts");
  }
  if (fullCell) {
    at("ContactNumber")
        ->SetInt()
        .SetBounds(1, true, 1000, false, true)
        .AddConditionNot("", contactShape, {"full"})
        .SetDescription("number of contact lines / fingers");
    at("ContactNumberY")
        ->SetInt()
        .SetBounds(1, true, 3000, false, true)
        .AddCondition("", contactShape, {"dash", "dot"})
        .SetDescription("number of contacts in Y-direction");
  }
  at("ContactLength")
      ->SetDouble("um")
      .SetBounds(10, false, 1000, false, true)
      .AddCondition("", contactShape, {"dash"})
      .SetDescription("length of 'dash' contacts");
  DeclareCopy(tree, side + "Contact", templates.contactResistivity, kContactSameAsText);

  // The reference is kept so that 'shingle' can be added for the full cell alone. The shingle
  // settings in DeclareFullCellEdges test for exactly this option text.
  ParameterClass& shape = at("MetalShape")->SetOptions({"full", "H-pattern"});
  if (fullCell) shape.AddOptions({"shingle"});
  shape.SetDescription("shape of the metallization");
  // Finger settings depend on the metal shape, not the contact shape, so a side with 'full'
  // contacts under an 'H-pattern' metal still has a finger width.
  at("FingerWidth")
      ->SetDouble("um")
      .SetBounds(1, false, 200, false, true)
      .AddConditionNot("", metalShape, {"full"})
      .SetDescription("width of metal fingers");
  at("FingerShadingFraction")
      ->SetDouble(" ")
      .SetBounds(0, true, 1, true, false)
      .AddConditionNot("", metalShape, {"full"})
      .SetDescription(
          "shading fraction of the fingers to account for reflected and scattered light still contributing to "
          "generation");
  // The value is a sheet resistance, not the line resistance. A finger of 0.5 Ohm/cm and 50 um
  // (0.005 cm) width gives 0.5 * 0.005 = 0.0025 Ohm, inside the range of 0.001 to 1.
  at("MetalRsheet")
      ->SetDouble("Ohm")
      .SetBounds(0.001, false, 1, false, true)
      .AddCondition("Solver.Electrical", "MetalModelType", {"finite-differences"})
      .SetDescription(
          "sheet resistance of the metal finger (= finger line resistance [Ohm/cm] * finger width [cm]");
  at("MetalPolarity")
      ->SetOptions({"n-type", "p-type"})
      .AddCondition("Solver.Electrical", "Enable", {})
      .SetDescription("polarity of the applied voltage and conduction type of the skins on this side");

  // The three busbar settings are held by reference so that the loop below can give all of them
  // the same condition in a unit cell. In a full cell they stay without one.
  ParameterClass& busbarWidth =
      at("BusbarWidth")->SetDouble("um").SetBounds(10, false, 2000, false, true).SetDescription("busbar width");
  ParameterClass& busbarContactEnable =
      at("BusbarContactEnable")->SetBool().SetDescription("whether to model contacted or non-contacted busbars");
  ParameterClass& busbarShading =
      at("BusbarShadingFraction")
          ->SetDoubleDefault(1, " ")
          .SetBounds(0, true, 1, true, false)
          .SetDescription(
              "shading fraction of the front busbars to account for reflected and scattered light still "
              "contributing to generation");
  // A standard unit cell lies between two busbars and so has none.
  if (unitCell)
    for (ParameterClass* busbar : {&busbarWidth, &busbarContactEnable, &busbarShading})
      busbar->AddCondition("", "UnitCellType", {"busbar-enhanced"});
  if (fullCell) {
    at("EdgeDistanceX")
        ->SetDouble("um")
        .SetBounds(0, true, 1000, false, false)
        .AddConditionNot("", contactShape, {"full"})
        .SetDescription("distance between contacts and edge in X-direction");
    at("EdgeDistanceY")
        ->SetDouble("um")
        .SetBounds(0, true, 1000, false, false)
        .AddConditionNot("", contactShape, {"full"})
        .SetDescription("distance between contacts and edge in Y-direction");
  }
  DeclareCopy(tree, side + "BusbarContact", templates.contactResistivity, kContactSameAsText)
      .AddCondition("", side + "BusbarContactEnable", {});

  // The metal polarity of the side sets the conduction type of all its skins.
  DisableSetting(DeclareSkinCopy(tree, "Full" + side + "Skin", templates), "Lumped.Electrical.ConductionType");
  // Each row describes one local skin. The three width fields are read only when hasWidth is true,
  // so the zeros in the contact and busbar rows are placeholders. The first row with side "Rear"
  // declares LocalRearSkin with a width from 1 to 300 um.
  const struct {
    std::string name;
    bool fullCellOnly;
    const char* help;       // null keeps the template's help text
    bool enableOnContacts;  // Enable needs a contact shape other than 'full'
    bool hasWidth;
    double widthLower;
    bool widthLowerError;
    double widthUpper;
  } localSkins[] = {
      {"Local" + side + "Skin", false,
       "additional skin aligned to the contact geometry, with a user-defined width", true, true, 1, false, 300},
      {"Local" + side + "ContactSkin", false, "additional skin with identical geometry as the contacts", true,
       false, 0, false, 0},
      {"Local" + side + "BusbarSkin", false, nullptr, false, false, 0, false, 0},
      {"Local" + side + "EdgeSkin", true, "additional skin along the perimeter of the cell", true, true, 0, true,
       3000},
  };
  for (const auto& row : localSkins) {
    // The edge skin follows the cell's perimeter, which a unit cell does not have, so a side gets
    // three local skins in a unit cell and four in a full cell.
    if (row.fullCellOnly && !fullCell) continue;
    ParameterClass& skin = DeclareSkinCopy(tree, row.name, templates);
    if (row.help) skin.SetDescription(row.help);
    ParameterClass& enable = DeclareFirstEnable(skin);
    // Enable lies inside the skin while the contact shape lies one level up, hence ".." here where
    // the side's own settings use an empty path.
    if (row.enableOnContacts) enable.AddConditionNot("..", contactShape, {"full"});
    if (row.hasWidth)
      skin.Lookup("Width")->SetDouble("um").SetBounds(row.widthLower, row.widthLowerError, row.widthUpper, false,
                                                      true);
    DisableSetting(skin, "Lumped.Electrical.ConductionType");
    GateOnEnable(skin);
  }
}

// Busbar count, shingle geometry and the skins along the four cell edges.
void DeclareFullCellEdges(ParameterClass& tree, const SettingTemplates& templates) {
  // Active when the metal of either side has the shape.
  const auto eitherMetal = [](ParameterClass& node, const std::string& shape) -> ParameterClass& {
    // These settings belong to the cell rather than to one side, so one matching side is enough:
    // with front 'H-pattern' and rear 'full', BusbarNumber is active but CellOverlap is not.
    return node.AddCondition("", "FrontMetalShape", {shape}).AddConditionOr("", "RearMetalShape", {shape});
  };
  eitherMetal(tree.Lookup("BusbarNumber")->SetInt().SetBounds(1, true, 20, false, true), "H-pattern")
      .SetDescription("number of busbars");
  eitherMetal(tree.Lookup("EdgeDistanceBusbar")->SetDouble("um").SetBounds(0, true, 1000, false, false), "shingle")
      .SetDescription("distance between edge and (the edge of) the busbar");
  eitherMetal(tree.Lookup("CellOverlap")->SetDouble("um").SetBounds(0, true, 5000, false, false), "shingle")
      .SetDescription("overlap of two shingle cells causing shading");
  // These skins belong to neither side, so no MetalPolarity settles their conduction type and,
  // unlike in DeclareSide, that setting is not disabled.
  for (const char* edge : {"WestEdgeSkin", "EastEdgeSkin", "SouthEdgeSkin", "NorthEdgeSkin"}) {
    ParameterClass& skin = DeclareSkinCopy(tree, edge, templates);
    DeclareFirstEnable(skin);
    GateOnEnable(skin);
  }
}

}  // namespace

// syntaxIndex is both input and output: a known name sets it, any other name leaves the caller's
// value, and the cell flags follow the index, not the name. With an index of neither cell, only
// the settings common to both are declared.
void DeclareContactCellSyntax(ParameterClass& tree, const std::string& syntaxName, const ParameterClass& generic,
                              const SettingTemplates& templates, int32_t& syntaxIndex) {
  if (syntaxName == kContactUnitCellSyntax) syntaxIndex = SyntaxIndex::ContactUnitCell;
  if (syntaxName == kContactFullCellSyntax) syntaxIndex = SyntaxIndex::ContactFullCell;
  const bool unitCell = syntaxIndex == SyntaxIndex::ContactUnitCell;
  const bool fullCell = syntaxIndex == SyntaxIndex::ContactFullCell;
  tree.SetValueText(kSimplifiedDeviceType);
  DeclareGenericCopies(tree, generic);

  if (unitCell) {
    tree.Lookup("UnitCellType")
        ->SetOptions({"standard", "busbar-enhanced"})
        .SetDescription(
            "which type of unit cell to simulate; 'busbar-enhanced' covers half of a busbar width and half of a "
            "finger length");
    // Units differ between settings: this pitch is in mm, the cell sizes in cm, and contact
    // dimensions in um. The lower bound of 10 mm is 10000 um, above the largest ContactPitch of
    // 5000 um.
    tree.Lookup("BusbarPitch")
        ->SetDouble("mm")
        .SetBounds(10, false, 100, false, true)
        .AddCondition("", "UnitCellType", {"busbar-enhanced"})
        .SetDescription("busbar pitch");
  }
  if (fullCell) {
    tree.Lookup("FullCellDomainType")
        ->SetOptions({"full", "half-symmetry", "quarter-symmetry", "multi-domain"})
        .SetDescription("which type of solution domain(s) to simulate");
    tree.Lookup("CellSizeX")
        ->SetDouble("cm")
        .SetBounds(1, false, 25, false, true)
        .SetDescription("full cell size in X-dimension");
    tree.Lookup("CellSizeY")
        ->SetDouble("cm")
        .SetBounds(1, false, 25, false, true)
        .SetDescription("full cell size in Y-dimension");
    tree.Lookup("RedundantLineEnable")
        ->SetBoolDefault(false)
        .SetDescription("whether to include a redundant-line");
  }
  tree.Lookup("CellThickness")
      ->SetDouble("um")
      .SetBounds(0.1, false, 500, false, true)
      .SetDescription("cell thickness excluding metallization");

  // Both sides get the same set of settings. What spans the two sides follows in
  // DeclareFullCellEdges, whose conditions name FrontMetalShape and RearMetalShape from these two
  // passes.
  for (const char* side : {"Front", "Rear"}) DeclareSide(tree, side, {unitCell, fullCell}, templates);
  if (fullCell) DeclareFullCellEdges(tree, templates);
  DeclareProbeAndMaterial(tree, generic, templates);
}
