// The IBC domain: thickness, dimensions and lateral size by domain type, the layout of a whole
// cell (finger and busbar positions and pitches, pads), and the checks of the layout that run
// before any feature is written.
#include <cmath>
#include <string>

#include "foundation/NumericHelpers.h"
#include "syntax/IBCTranslationSteps.h"

namespace ibc {

namespace {

bool ElectricalSolverOn(const Pass& pass) {
  const ParameterClass* enable = pass.Group("Solver.Electrical.Enable");
  return enable != nullptr && enable->active && enable->boolValue;
}

// Checks 4 and 5 compare skin widths with the pitch. In a whole cell both can be computed from
// the cell width, and a skin exactly as wide as the pitch must not fail by the last bit.
bool WiderThanPitch(double width, double pitch) { return width > pitch + 1e-12 * std::abs(pitch); }

// The pad numbers that divide the finger pitches between the outer pads evenly: every divisor
// d of m with 1 < d < m gives d + 1 pads.
std::string PadNumberSuggestions(int32_t m) {
  std::string text;
  for (int divisor : NontrivialDivisors(m)) {
    if (!text.empty()) text += ", ";
    text += std::to_string(divisor + 1);
  }
  return text;
}

// 'full' and 'multi-domain': the fingers fill x from the west to the east perimeter skin, the
// outer polarity first and last, each inner finger skin between two gaps; the busbars fill y
// between the busbar perimeter skins, n-type at the bottom and p-type at the top.
MessageList FullCellLayout(Pass& pass) {
  Layout& l = pass.layout;
  l.busbars = true;
  l.nF = pass.Integer("FingerNumber");
  l.pads = pass.Flag("IncludeSolderPads");
  l.nB = pass.Integer("BusbarNumber");
  const auto enabledWidth = [&](const std::string& skin) {
    return pass.Flag(skin + ".Enable") ? pass.Number(skin + ".Width") : 0.0;
  };
  l.nPer = enabledWidth("NBusbarPerimeterSkin");
  l.pPer = enabledWidth("PBusbarPerimeterSkin");
  l.west = enabledWidth("WestPerimeterSkin");
  l.east = enabledWidth("EastPerimeterSkin");
  l.outerPolarity = pass.Text("OuterFingerPolarity");
  l.X = pass.Number("CellSizeX");
  l.Y = pass.Number("CellSizeY");

  // One finger per polarity leaves no pitch between the first and the last finger.
  if (l.nF < 2)
    return MessageListWithError("FingerNumber must be at least 2 for the 'full' and 'multi-domain' domain types");
  const bool outerN = l.outerPolarity == "n-type";
  const double region = (l.X - l.east) - l.west;
  if (!outerN && pass.Flag("PSkin.WidthFromPitch"))
    l.wP = (region - (2 * l.g + l.wN) * (l.nF - 1)) / l.nF;
  else if (outerN && pass.Flag("NSkin.WidthFromPitch"))
    l.wN = (region - (2 * l.g + l.wP) * (l.nF - 1)) / l.nF;

  const double h = (outerN ? l.wN : l.wP) / 2;
  l.x1 = l.west + h;
  l.xN = (l.X - l.east) - h;
  l.p = (l.xN - l.x1) / (l.nF - 1);

  l.y1 = l.nPer + pass.Number("NBusbar.SkinWidth") / 2;
  l.yN = l.Y - l.pPer - pass.Number("PBusbar.SkinWidth") / 2;
  l.b = (l.yN - l.y1) / (l.nB - 0.5);

  if (!l.pads) return MessageList();
  l.nP = pass.Integer("PadNumber");
  // The declaration refuses fewer than two pads; this guards the divisions below.
  if (l.nP < 2) return MessageListWithError("internal: PadNumber below 2 reached the IBC translation");
  if (l.domainType == "full") {
    const double edge = pass.Number("PadEdgeDistance");
    l.xPad = edge;
    l.padPitch = (l.X - 2 * edge) / (l.nP - 1);
    return MessageList();
  }
  // The outer pads sit on the FingersToOuterPad-th outer-polarity finger from either edge; m
  // finger pitches lie between them and must split evenly into nP - 1 pad pitches.
  const int32_t toOuterPad = pass.Integer("FingersToOuterPad");
  const int32_t m = l.nF - 2 * toOuterPad + 1;
  if (m % (l.nP - 1) != 0)
    return MessageListWithError(
        "the number of finger pitches between the outer pads must be dividable by PadNumber-1; for the given values "
        "of FingerNumber and FingersToOuterPad, possible values for PadNumber are: " +
        PadNumberSuggestions(m));
  l.xPad = (toOuterPad - 1) * l.p + l.x1;
  l.padPitch = (m / (l.nP - 1)) * l.p;
  return MessageList();
}

// Domain.Dimensions, Wx and Wy and the layout quantities of the domain type.
MessageList DomainByType(Pass& pass) {
  Layout& l = pass.layout;
  ParameterClass& generic = pass.generic;
  if (l.domainType == "standard") {
    WriteInt(generic, "Domain.Dimensions", 2);
    WriteDouble(generic, "Domain.Wx", l.p / 2);
    // The unit cell has no busbar: the fingers are at constant potential.
    if (pass.Text("Solver.Electrical.MetalModelType") != "constant-potential" && ElectricalSolverOn(pass))
      return MessageListWithError(
          "for a 'standard' unit cell type, Solver.Electrical.MetalModelType must be set to 'constant-potential'");
    return MessageList();
  }
  if (l.domainType == "busbar-enhanced") {
    l.busbars = true;
    WriteInt(generic, "Domain.Dimensions", 3);
    WriteDouble(generic, "Domain.Wx", l.p / 2);
    WriteDouble(generic, "Domain.Wy", l.b / 2);
    return MessageList();
  }
  if (l.domainType == "pad-enhanced") {
    const int32_t fingersPerPad = pass.Integer("FingersPerPad");
    l.nF = HalfRoundedUp(fingersPerPad + 1);
    l.padPitch = fingersPerPad * l.p;
    l.busbars = true;
    l.pads = true;
    WriteInt(generic, "Domain.Dimensions", 3);
    WriteDouble(generic, "Domain.Wx", l.padPitch / 2);
    WriteDouble(generic, "Domain.Wy", l.b / 2);
    return MessageList();
  }
  if (l.fullType) {
    WriteInt(generic, "Domain.Dimensions", 3);
    WriteDouble(generic, "Domain.Wx", pass.Number("CellSizeX"));
    WriteDouble(generic, "Domain.Wy", pass.Number("CellSizeY"));
    return FullCellLayout(pass);
  }
  return MessageListWithError("internal: unknown IBC domain type '" + l.domainType + "'");
}

// Checks 3 to 11: pads need the metal resistance modelled, skins fit their pitches, and exactly
// one polarity takes its skin width from the pitch. The width so computed is the one the
// features use.
MessageList CheckLayout(Pass& pass) {
  Layout& l = pass.layout;
  if (l.pads && pass.Text("Solver.Electrical.MetalModelType") == "constant-potential")
    return MessageListWithError(
        "when including solder pads, you must set Solver.Electrical.MetalModelType = 'finite-differences'");
  if (WiderThanPitch(l.wN, l.p)) return MessageListWithError("NSkinWidth can not be greater than the finger pitch");
  if (WiderThanPitch(l.wP, l.p)) return MessageListWithError("PSkinWidth can not be greater than the finger pitch");
  if (l.busbars && pass.Number("NBusbar.SkinWidth") > l.b)
    return MessageListWithError("NBusbarSkinWidth can not be greater than the busbar pitch");
  if (l.busbars && pass.Number("PBusbar.SkinWidth") > l.b)
    return MessageListWithError("PBusbarSkinWidth can not be greater than the busbar pitch");
  const bool pFromPitch = pass.Flag("PSkin.WidthFromPitch");
  const bool nFromPitch = pass.Flag("NSkin.WidthFromPitch");
  if (pFromPitch && nFromPitch)
    return MessageListWithError("only one of PSkin.WidthFromPitch and NSkin.WidthFromPitch can be enabled");
  if (!pFromPitch && !nFromPitch)
    return MessageListWithError("either PSkin.WidthFromPitch or NSkin.WidthFromPitch must be enabled");
  // The polarity's skin fills the pitch beside the other skin and two gaps; its finger must fit.
  const auto fingerWiderThanSkin = [&](double& width, double otherWidth, const std::string& finger) {
    width = l.p - otherWidth - 2 * l.g;
    return pass.Number(finger) > width;
  };
  if (pFromPitch && fingerWiderThanSkin(l.wP, l.wN, "PFinger.Width"))
    return MessageListWithError(
        "the calculated width of the p-type skin region (finger pitch - NSkin.Width - 2 * gap width) is smaller than "
        "PFinger.Width");
  if (nFromPitch && fingerWiderThanSkin(l.wN, l.wP, "NFinger.Width"))
    return MessageListWithError(
        "the calculated width of the n-type skin region (finger pitch - PSkin.Width - 2 * gap width) is smaller than "
        "NFinger.Width");
  return MessageList();
}

}  // namespace

MessageList TranslateDomainLayout(Pass& pass) {
  Layout& l = pass.layout;
  l.p = pass.Number("FingerPitch");
  l.b = pass.Number("BusbarPitch");
  l.wN = pass.Number("NSkin.Width");
  l.wP = pass.Number("PSkin.Width");
  l.domainType = pass.Text("DomainType");
  l.fullType = l.domainType == "full" || l.domainType == "multi-domain";
  WriteDouble(pass.generic, "Domain.Wz", pass.Number("CellThickness"));
  l.g = pass.Flag("GapSkin.Enable") ? pass.Number("GapSkin.Width") : 0.0;
  MessageList messages = DomainByType(pass);
  if (messages.hasError) return messages;
  return CheckLayout(pass);
}

}  // namespace ibc
