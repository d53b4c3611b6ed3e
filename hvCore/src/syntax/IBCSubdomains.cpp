// The subdomains of a 'multi-domain' IBC cell: one inner symmetry element standing for the
// cell interior and border strips standing for the cell edges, each with the fraction of the
// cell area it represents. The left and right strips are Hmid high and the bottom and top
// strips Wmid wide, so each strip takes half of each corner it touches and the strips tile
// the border; the fractions add up to 1.
#include <string>

#include "syntax/IBCTranslationSteps.h"

namespace ibc {

namespace {

// Whether the west and east borders differ, so that each needs its own subdomain.
bool WestAndEastDiffer(const Pass& pass) {
  const auto differ = [&](const std::string& west, const std::string& east) {
    const bool westOn = pass.Flag(west + ".Enable");
    const bool eastOn = pass.Flag(east + ".Enable");
    if (westOn != eastOn) return true;
    if (!westOn) return false;
    ParameterClass* westGroup = pass.Group(west);
    ParameterClass* eastGroup = pass.Group(east);
    return westGroup == nullptr || eastGroup == nullptr || !eastGroup->Equals(*westGroup);
  };
  return differ("WestEdgeSkin", "EastEdgeSkin") || differ("WestPerimeterSkin", "EastPerimeterSkin");
}

struct Rectangle {
  double originX, sizeX, originY, sizeY;
};

ParameterClass& NewSubdomain(Pass& pass) {
  ParameterClass& group = *pass.generic.Lookup("Domain.MultiDomain.SubDomain");
  return *group.GetElement(group.AddInstance());
}

void WriteSubdomain(ParameterClass& subdomain, const Rectangle& r, double areaFraction) {
  WriteDouble(subdomain, "OriginX", r.originX);
  WriteDouble(subdomain, "SizeX", r.sizeX);
  WriteDouble(subdomain, "OriginY", r.originY);
  WriteDouble(subdomain, "SizeY", r.sizeY);
  WriteDouble(subdomain, "AreaFraction", areaFraction);
}

}  // namespace

MessageList TranslateSubdomains(Pass& pass) {
  const Layout& l = pass.layout;
  const bool differ = WestAndEastDiffer(pass);
  WriteBool(pass.generic, "Domain.MultiDomain.Enable", true);

  const double halfBusbarPitch = l.b / 2;
  const double hBot = l.y1 + halfBusbarPitch;
  const double hTop = (l.Y - l.yN) + halfBusbarPitch;
  const double wL = l.pads ? l.xPad : l.x1 + l.p / 2;
  const double wR = l.pads ? l.X - ((l.nP - 1) * l.padPitch + l.xPad) : (l.X - l.xN) + l.p / 2;
  const double hMid = l.Y - (hBot + hTop) / 2;
  const double wMid = l.X - (wL + wR) / 2;
  const double area = l.Y * l.X;
  const double fL = hMid * wL / area;
  const double fR = hMid * wR / area;
  const double fB = wMid * hBot / area;
  const double fT = wMid * hTop / area;
  const double fInner = (((1 - fR) - fT) - fB) - fL;

  // The inner element runs from the centre of the middle pad (or of the middle outer-polarity
  // finger) over half a pad (or finger) pitch, and from the middle n-type busbar to the
  // p-type busbar above it.
  const double ox = l.pads ? (HalfRoundedUp(l.nP) - 1) * l.padPitch + l.xPad : (HalfRoundedUp(l.nF) - 1) * l.p + l.x1;
  const double sx = l.pads ? l.padPitch / 2 : l.p / 2;
  const double oy = (HalfRoundedUp(l.nB) - 1) * l.b + l.y1;

  ParameterClass& inner = NewSubdomain(pass);
  if (l.pads && l.nP < 4) return MessageListWithError("PadNumber must be at least 4 for a 'multi-domain' domain type");
  WriteDouble(inner, "OriginX", ox);
  WriteDouble(inner, "SizeX", sx);
  if (l.nB < 4) return MessageListWithError("BusbarNumber must be at least 4 for a 'multi-domain' domain type");
  WriteDouble(inner, "OriginY", oy);
  WriteDouble(inner, "SizeY", halfBusbarPitch);
  WriteDouble(inner, "AreaFraction", fInner);
  WriteBool(inner, "IsInner", true);

  // Mirror-image borders share one subdomain, which then stands for both.
  WriteSubdomain(NewSubdomain(pass), {0, wL, oy, halfBusbarPitch}, differ ? fL : fR + fL);
  if (differ) WriteSubdomain(NewSubdomain(pass), {l.X - wR, wR, oy, halfBusbarPitch}, fR);
  WriteSubdomain(NewSubdomain(pass), {ox, sx, 0, hBot}, fB);
  WriteSubdomain(NewSubdomain(pass), {ox, sx, l.Y - hTop, hTop}, fT);
  return MessageList();
}

}  // namespace ibc
