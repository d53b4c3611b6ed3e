// The couplings of the quasi-neutral model at the ends of the bulk: bulk to skin (ohmic,
// or through a vertical contact when the skin needs its own potential), across and beside
// lumped subcells, between skins and from skins to metal. Every coupling fills the face
// slots of its direction with the exact derivatives of what it books.
//
// Ohmic bulk to lumped skin: the half cell between the bulk node B (at h from the skin) and
// the skin node X conducts with the logarithmic mean of the conductivities at B and at the
// bulk edge of the skin (the bulk state at X's quasi-Fermi potentials), which carries the
// exact diffusion flux q D (n_B - n_X) / h whatever the density ratio; at short circuit n_X
// lies orders of magnitude below n_B, where B's conductivity alone overstates the flux by
// ln(n_B / n_X). The pairs generated in the half cell reach the skin with the weight
// (1 - z / h) without passing B (HalfCellSinkShare), so that share of B's generation is
// booked at X.
//
// Lumped skin with a vertical contact: the majority current density I through the bulk
// half cell (conductance per area w = sigma / h) in series with the contact satisfies
// U = u(I) + I / w, u the contact drop; hence dI/dU = 1 / (1/gc + 1/w) and
// dI/dw = (I / w^2) / (1/gc + 1/w) with gc = dI/du the contact's differential conductance.
//
// Opposite-polarity skin junction: the junction voltage V with the series resistance Rs
// carries flux(V) = Gj expm1(V / E) + V / Rp, E = 2 Vt, and Delta = V + Rs flux(V), so
// dflux/dDelta = k / (1 + Rs k) with k = dflux/dV.
#include <algorithm>
#include <cmath>
#include <limits>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/QNFDClass.h"
#include "electrical/SkinModelRecord.h"
#include "foundation/NumericHelpers.h"
#include "materials/SemiconductorStateClass.h"

namespace {

constexpr double q = 1.602176e-19;  // As

MessageList NoRecord(const SkinFeatureClass& skin) {
  return MessageListWithError("internal: skin '" + skin.Name + "' has no electrical model record");
}

// Derivative slot of a node's carrier: 0/1 own phiN/phiP, 2/3 neighbour phiN/phiP.
size_t Slot(bool neighbour, bool electrons) { return (neighbour ? 2u : 0u) + (electrons ? 0u : 1u); }

}  // namespace

double SkinSideGenerationShare(double G1, double G2, double w1, double w2) {
  if (!(G1 > 0.0) || !(w1 > 0.0) || !(w2 > 0.0)) return 0.0;
  // ln |expm1(v)| without overflow.
  const auto lnAbsExpm1 = [](double v) {
    if (v > 30.0) return v + std::log1p(-std::exp(-v));
    return v > 0.0 ? std::log(std::expm1(v)) : std::log(-std::expm1(v));
  };
  // ln(G2 / G1) of the profile at u = alpha w1, falling monotonically in u; r = w2 / w1.
  const double r = w2 / w1;
  const auto lnRatio = [&](double u) {
    if (std::abs(u) < 1e-9) return std::log(r) - u * (1.0 + r) / 2.0;
    return -u + lnAbsExpm1(-u * r) - lnAbsExpm1(-u);
  };
  const double uMax = 2000.0;
  const double target = G2 > 0.0 ? std::log(G2 / G1) : -std::numeric_limits<double>::infinity();
  double lo = -uMax, hi = uMax, u = 0.0;
  if (target >= lnRatio(lo)) {
    u = lo;
  } else if (target <= lnRatio(hi)) {
    u = hi;
  } else {
    for (int k = 0; k < 200 && hi - lo > 1e-10 * std::max(1.0, std::abs(lo)); ++k) {
      const double mid = 0.5 * (lo + hi);
      (lnRatio(mid) > target ? lo : hi) = mid;
    }
    u = 0.5 * (lo + hi);
  }
  return HalfCellSinkShare(u / 2.0);
}

double QNFDClass::SkinSideGeneration(int32_t d, const std::array<int32_t, 3>& b, const std::array<int32_t, 3>& x,
                                     const NodeCell& skinPoint) const {
  if (d / 2 != 0 || Mesh == nullptr) return 0.0;
  const double G1 = Mesh->GetNodeValue3D(b);
  if (!(G1 > 0.0)) return 0.0;
  if (skinPoint.SkinSideShare >= 0.0) return skinPoint.SkinSideShare * G1;
  std::array<int32_t, 3> next = b;
  next[0] += b[0] - x[0];
  // A single bulk cell between the ends: its profile is taken as uniform.
  const bool nextBulk = next[0] >= 0 && next[0] < NodeCountZ && ClassifyNode(next[0], next[1], next[2]).Kind == NodeKind::Bulk;
  if (!nextBulk) return 0.25 * G1;
  const double G2 = Mesh->GetNodeValue3D(next);
  const int32_t lx = b[1] - ColumnStart[1], ly = b[2] - ColumnStart[2];
  std::array<double, 3>* fit = nullptr;
  if (lx >= 0 && ly >= 0 && lx < ColumnCount[1] && ly < ColumnCount[2]) {
    const size_t side = x[0] > b[0] ? 1 : 0;
    const size_t index = (side * static_cast<size_t>(ColumnCount[2]) + static_cast<size_t>(ly)) *
                             static_cast<size_t>(ColumnCount[1]) + static_cast<size_t>(lx);
    if (index < ShareFits.size()) fit = &ShareFits[index];
  }
  if (fit != nullptr && (*fit)[0] == G1 && (*fit)[1] == G2) return (*fit)[2] * G1;
  const double share = SkinSideGenerationShare(G1, G2, Width(0, b[0]), Width(0, next[0]));
  if (fit != nullptr) *fit = {G1, G2, share};
  return share * G1;
}

double QNFDClass::LateralFactor(const SideFaceInfo& info, int32_t direction) const {
  if (info.Normal || direction / 2 == info.Side / 2 || !(info.FaceLength != 0.0)) return 0.0;
  return info.HalfWidth / info.FaceLength;
}

MessageList QNFDClass::CoupleBulkSide(int32_t d, int32_t sign, bool throughSubcell) {
  MessageList messages;
  const bool bIsOwn = sign > 0;
  NodeCell* cell = bIsOwn ? NeighbourSideNode : OwnSideNode;
  if (cell == nullptr || cell->Skin == nullptr) return messages;
  SkinFeatureClass& skin = *cell->Skin;
  SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  if (State == nullptr) return MessageListWithError("internal: quasi-neutral model without a bulk state");
  const bool K = cell->Contact != nullptr;
  const double JI = cell->SubcellGeneration, Src = cell->Source;
  const double hB = bIsOwn ? HalfSpacingOwn : HalfSpacingNeighbour;
  const double A = FaceArea;
  const double half = 2.0 * DomainArea;
  const QNNodeState& Bs = bIsOwn ? *OwnState : *NeighbourState;
  const double phiNB = bIsOwn ? PhiNOwn : PhiNNeighbour, phiPB = bIsOwn ? PhiPOwn : PhiPNeighbour;
  const double phiNX = bIsOwn ? PhiNNeighbour : PhiNOwn, phiPX = bIsOwn ? PhiPNeighbour : PhiPOwn;
  const double splitB = phiNB - phiPB, splitX = phiNX - phiPX;
  const double sigN = Bs.SigmaN, sigP = Bs.SigmaP;
  const double GX = Mesh->GetNodeValue3D(bIsOwn ? NeighbourNode : CurrentNode);
  const size_t bN = Slot(!bIsOwn, true), bP = Slot(!bIsOwn, false);
  const size_t xN = Slot(bIsOwn, true), xP = Slot(bIsOwn, false);
  QNFaceTerms& f = Faces[static_cast<size_t>(d)];
  const bool coupled = S->NeedsCoupledVariable();
  double s = splitX, U = 0.0;
  std::array<double, 4> ds{0, 0, 0, 0};
  if (coupled) {
    const int32_t polarity = S->polarity;
    const bool electrons = polarity == 1;
    if (polarity == 0 || polarity == 1) {
      U = electrons ? phiNX - phiNB : phiPX - phiPB;
      const double w = (electrons ? sigN : sigP) / hB;
      const double Dn = (electrons ? Bs.dSigmaN_dPhiN : Bs.dSigmaP_dPhiN) / hB;
      const double Dp = (electrons ? Bs.dSigmaN_dPhiP : Bs.dSigmaP_dPhiP) / hB;
      double I = 0.0, g = 0.0, dIdV = 0.0, zero = 0.0;
      messages.Merge(S->VerticalContactCurrent(U, w, I, g, dIdV, zero));
      if (messages.hasError) return messages;
      const bool mis = S->J0MIS > 0;
      double inverseGc = 0.0;
      if (S->rhoVertical > 0) {
        if (mis) {
          const double u = VerticalContactDrop(I, S->rhoVertical, S->J0MIS, S->Vt);
          inverseGc = 1.0 / (1.0 / S->rhoVertical + S->J0MIS * std::exp(-u / S->Vt) / S->Vt);
        } else {
          inverseGc = S->rhoVertical;
        }
      }
      const double series = inverseGc + 1.0 / w;
      const double dIdU = 1.0 / series, dIdw = I / (w * w) / series;
      double dGdU = 0.0, dGdw = 0.0;
      if (!mis) {
        dGdw = g * g / (w * w);
      } else if (std::abs(U) > 1e-7) {
        dGdU = (dIdU - g) / U;
        dGdw = dIdw / U;
      }
      const size_t bMaj = electrons ? bN : bP, bOther = electrons ? bP : bN, xMaj = electrons ? xN : xP;
      const double Dmaj = electrons ? Dn : Dp, Dother = electrons ? Dp : Dn;
      double& cond = electrons ? f.CondN : f.CondP;
      double& flux = electrons ? f.FluxN : f.FluxP;
      auto& dCond = electrons ? f.dCondN : f.dCondP;
      auto& dFlux = electrons ? f.dFluxN : f.dFluxP;
      cond = g * A;
      dCond[xMaj] = dGdU * A;
      dCond[bMaj] = (-dGdU + dGdw * Dmaj) * A;
      dCond[bOther] = dGdw * Dother * A;
      flux = sign * I * A;
      dFlux[xMaj] = sign * dIdU * A;
      dFlux[bMaj] = sign * (-dIdU + dIdw * Dmaj) * A;
      dFlux[bOther] = sign * dIdw * Dother * A;
      skin.AddVerticalTransport(I, JI, U - I / w, A / half, throughSubcell);
      if (LossRecord != nullptr) (electrons ? LossRecord->ResistiveElectronLoss : LossRecord->ResistiveHoleLoss) +=
          flux * flux / (w * A) / half;
    }
    // The bulk splitting corrected by the ohmic drops of the half cell.
    const double wn = sigN / hB * A, wp = sigP / hB * A;
    const double c = sign * (f.FluxN / wn - f.FluxP / wp);
    s = splitB;
    ds[bN] = 1.0;
    ds[bP] = -1.0;
    if (c < 0) {
      s += c;
      for (size_t k = 0; k < 4; ++k) ds[k] += sign * (f.dFluxN[k] / wn - f.dFluxP[k] / wp);
      const double dwnN = Bs.dSigmaN_dPhiN / hB * A, dwnP = Bs.dSigmaN_dPhiP / hB * A;
      const double dwpN = Bs.dSigmaP_dPhiN / hB * A, dwpP = Bs.dSigmaP_dPhiP / hB * A;
      ds[bN] += sign * (-f.FluxN * dwnN / (wn * wn) + f.FluxP * dwpN / (wp * wp));
      ds[bP] += sign * (-f.FluxN * dwnP / (wn * wn) + f.FluxP * dwpP / (wp * wp));
    }
  } else {
    // The half cell's conductances: the logarithmic mean of the conductivities at the node and
    // at the bulk edge of the skin, the bulk state at the skin node's potentials.
    // A lumped-diode bulk has one conductivity throughout.
    double mN = sigN, mNB = 1.0, mNX = 0.0, mP = sigP, mPB = 1.0, mPX = 0.0;
    StateValues dXN{}, dXP{};
    if (!State->LumpedDiodeMode) {
      SemiconductorStateClass& edge = *State;
      edge.WantDerivatives = true;
      edge.Values.EFn = splitX;
      edge.Values.EFp = 0.0;
      messages.Merge(edge.SetQuasiFermiLevels());
      if (messages.hasError) return messages;
      edge.ComputeMobilities();
      dXN = edge.Derivatives[0];
      dXP = edge.Derivatives[1];
      LogarithmicMean(sigN, edge.Values.SigmaN, mN, mNB, mNX);
      LogarithmicMean(sigP, edge.Values.SigmaP, mP, mPB, mPX);
    }
    const double c = A / hB;
    f.CondN = mN * c;
    f.CondP = mP * c;
    f.dCondN[bN] = mNB * Bs.dSigmaN_dPhiN * c;
    f.dCondN[bP] = mNB * Bs.dSigmaN_dPhiP * c;
    f.dCondN[xN] = mNX * dXN.SigmaN * c;
    f.dCondN[xP] = mNX * dXP.SigmaN * c;
    f.dCondP[bN] = mPB * Bs.dSigmaP_dPhiN * c;
    f.dCondP[bP] = mPB * Bs.dSigmaP_dPhiP * c;
    f.dCondP[xN] = mPX * dXN.SigmaP * c;
    f.dCondP[xP] = mPX * dXP.SigmaP * c;
    const double deltaN = PhiNNeighbour - PhiNOwn, deltaP = PhiPNeighbour - PhiPOwn;
    f.FluxN = f.CondN * deltaN;
    f.FluxP = f.CondP * deltaP;
    for (size_t k = 0; k < 4; ++k) {
      f.dFluxN[k] = deltaN * f.dCondN[k];
      f.dFluxP[k] = deltaP * f.dCondP[k];
    }
    f.dFluxN[0] -= f.CondN;
    f.dFluxN[2] += f.CondN;
    f.dFluxP[1] -= f.CondP;
    f.dFluxP[3] += f.CondP;
    ds[xN] = 1.0;
    ds[xP] = -1.0;
    if (LossRecord != nullptr) {
      if (f.CondN > 0) LossRecord->ElectronTransportLoss += f.FluxN * f.FluxN / f.CondN / half;
      if (f.CondP > 0) LossRecord->HoleTransportLoss += f.FluxP * f.FluxP / f.CondP / half;
    }
    // The pairs generated between the skin and the node that reach the skin directly leave
    // the node's equations for the skin node's, with their generated power.
    const double moved =
        SkinSideGeneration(d, bIsOwn ? CurrentNode : NeighbourNode, bIsOwn ? NeighbourNode : CurrentNode, *cell);
    const double toOwn = bIsOwn ? -moved : moved;
    f.FluxN += toOwn;
    f.FluxP -= toOwn;
    if (LossRecord != nullptr) LossRecord->GeneratedPower += (bIsOwn ? splitB : splitX) * toOwn / DomainArea;
  }
  State->WantDerivatives = true;
  double Jrec = 0.0, dJrec = 0.0;
  messages.Merge(S->RecombinationCurrent(s, coupled ? U : 0.0, State, A > 0 ? GX / A : 0.0, Jrec, dJrec, Lambda, K));
  if (messages.hasError) return messages;
  if (bIsOwn == coupled) {
    const double Gs = GX + Src * A;
    // Powers at the splitting of the node whose equations take the currents: B's in the
    // coupled branch (the corrected splitting only sets the rate), X's in the ohmic one;
    // so the booked powers are what the equations exchange and the balance closes.
    const double booked = coupled ? splitB : splitX;
    if (K) {
      skin.ContactRecombinationPower += Jrec * A * booked / DomainArea;
      skin.ContactRecombinationCurrent += Jrec * A / DomainArea;
    } else {
      skin.NonContactRecombinationPower += Jrec * A * booked / DomainArea;
      skin.NonContactRecombinationCurrent += Jrec * A / DomainArea;
    }
    if (LossRecord != nullptr) {
      LossRecord->RecombinationRateAverage += Jrec * A / BulkVolume / q;
      LossRecord->GeneratedPower += booked * Gs / DomainArea;
    }
    f.FluxN += Gs - Jrec * A;
    f.FluxP -= Gs - Jrec * A;
    for (size_t k = 0; k < 4; ++k) {
      f.dFluxN[k] -= dJrec * A * ds[k];
      f.dFluxP[k] += dJrec * A * ds[k];
    }
  }
  messages.Merge(CheckConductance(d));
  return messages;
}

MessageList QNFDClass::CoupleLateralSubcell(int32_t d, bool above) {
  if (OwnSideNode == nullptr || NeighbourSideNode == nullptr) return {};
  SkinFeatureClass* a = OwnSideNode->Skin;
  SkinFeatureClass* b = NeighbourSideNode->Skin;
  if (a == nullptr || b == nullptr) return {};
  const SkinModelRecord* ra = RecordOfSkin(*a);
  const SkinModelRecord* rb = RecordOfSkin(*b);
  if (ra == nullptr) return NoRecord(*a);
  if (rb == nullptr) return NoRecord(*b);
  if (!ra->hasSubcell || !rb->hasSubcell || ra->polarity != rb->polarity || OwnSide != NeighbourSide) return {};
  if (!(OwnSideInfo.FaceLength != 0.0) || !(NeighbourSideInfo.FaceLength != 0.0)) return {};
  const double rOwn = (above ? ra->RsheetAboveSubcell : ra->RsheetBelowSubcell) * LateralFactor(OwnSideInfo, d);
  const double rNb = (above ? rb->RsheetAboveSubcell : rb->RsheetBelowSubcell) * LateralFactor(NeighbourSideInfo, d);
  const double G = 1.0 / (rOwn + rNb);
  const bool electrons = ra->polarity == 1;
  SetCarrierFace(d, electrons, G, 0.0, 0.0);
  MessageList messages = CheckConductance(d);
  if (messages.hasError) return messages;
  // The face is visited from both of its nodes: each visit books half of the face's Joule
  // loss, the two half sheets' shares on their own skins.
  if (!(G > 0)) return messages;
  const QNFaceTerms& f = Faces[static_cast<size_t>(d)];
  const double flux = electrons ? f.FluxN : f.FluxP;
  const double half = 2.0 * DomainArea;
  a->AddCurrent(flux * flux * rOwn / half);
  b->AddCurrent(flux * flux * rNb / half);
  return messages;
}

MessageList QNFDClass::CoupleSubcellJunction(int32_t d, int32_t sign) {
  if (OwnSideNode == nullptr || OwnSideNode->Skin == nullptr) return {};
  SkinFeatureClass& skin = *OwnSideNode->Skin;
  const SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  const bool electrons = skin.GetPolarity() == 1;
  const double delta = electrons ? PhiNNeighbour - PhiNOwn : PhiPNeighbour - PhiPOwn;
  double g = 0.0, dg = 0.0;
  MessageList messages = S->GetSubcellJunctionConductance(sign * delta, g, dg);
  if (messages.hasError) return messages;
  const double A = FaceArea;
  SetCarrierFace(d, electrons, g * A, -dg * A * sign, dg * A * sign);
  skin.SubcellJunctionLoss += delta * delta * g * A / (2.0 * DomainArea);
  messages.Merge(CheckConductance(d));
  return messages;
}

MessageList QNFDClass::CoupleSubcellTopSkin(int32_t d, int32_t sign) {
  NodeCell* cell = sign > 0 ? NeighbourSideNode : OwnSideNode;
  if (cell == nullptr || cell->Skin == nullptr) return {};
  SkinFeatureClass& skin = *cell->Skin;
  SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  const int32_t polarity = S->polarity;
  if (polarity != 0 && polarity != 1) return {};
  const bool electrons = polarity == 1;
  const double V = electrons ? sign * (PhiNNeighbour - PhiNOwn) : -sign * (PhiPNeighbour - PhiPOwn);
  const double Jgen = cell->SubcellGeneration;
  double J = 0.0, dJdV = 0.0, unused = 0.0, zero = 0.0, Vint = 0.0;
  MessageList messages = S->EvaluateSubcell(V, Jgen, J, dJdV, unused, zero, Vint);
  if (messages.hasError) return messages;
  // The conductance slot holds dJ/dV; its own derivative, d2J/dV2, by central differences
  // of the table.
  double d2J = 0.0;
  if (ComputeJacobian) {
    const double h = 1e-6;
    double Jup = 0.0, Jdown = 0.0, gUp = 0.0, gDown = 0.0;
    messages.Merge(S->EvaluateSubcell(V + h, Jgen, Jup, gUp, unused, zero, unused));
    messages.Merge(S->EvaluateSubcell(V - h, Jgen, Jdown, gDown, unused, zero, unused));
    if (messages.hasError) return messages;
    d2J = (gUp - gDown) / (2 * h);
  }
  double*** index = Mesh->GetNodeIndexArray();
  if (index == nullptr) return MessageListWithError("not enough memory for the node results of the bulk model");
  const auto& skinNode = sign > 0 ? NeighbourNode : CurrentNode;
  index[skinNode[2]][skinNode[1]][skinNode[0]] = Vint;
  const double A = FaceArea;
  QNFaceTerms& f = Faces[static_cast<size_t>(d)];
  // dV/dphi of the carrier: electrons -sign (own), +sign (neighbour); holes the opposite.
  const double dVown = electrons ? -sign : sign;
  double& cond = electrons ? f.CondN : f.CondP;
  double& flux = electrons ? f.FluxN : f.FluxP;
  auto& dCond = electrons ? f.dCondN : f.dCondP;
  auto& dFlux = electrons ? f.dFluxN : f.dFluxP;
  const size_t own = Slot(false, electrons), nb = Slot(true, electrons);
  cond = dJdV * A;
  dCond[own] = d2J * A * dVown;
  dCond[nb] = -d2J * A * dVown;
  flux = (electrons ? sign : -sign) * J * A;
  dFlux[own] = -dJdV * A;
  dFlux[nb] = dJdV * A;
  skin.AddVerticalTransport(J, Jgen, V, A / (2.0 * DomainArea), false);
  messages.Merge(CheckConductance(d));
  return messages;
}

MessageList QNFDClass::CoupleSkinSkin(int32_t d) {
  if (OwnSideNode == nullptr || NeighbourSideNode == nullptr) return {};
  SkinFeatureClass* a = OwnSideNode->Skin;
  SkinFeatureClass* b = NeighbourSideNode->Skin;
  if (a == nullptr || b == nullptr) return {};
  double R1 = 0.0, J1 = 0.0, R2 = 0.0, J2 = 0.0;
  if (!GetSkinConnection(a, b, R1, J1, R2, J2)) return {};
  const double lengthOwn = OwnSideInfo.FaceLength, lengthNb = NeighbourSideInfo.FaceLength;
  if (!(lengthOwn != 0.0) || !(lengthNb != 0.0)) return {};
  const SkinModelRecord* ra = RecordOfSkin(*a);
  const SkinModelRecord* rb = RecordOfSkin(*b);
  if (ra == nullptr) return NoRecord(*a);
  if (rb == nullptr) return NoRecord(*b);
  const int32_t pa = a->GetPolarity(), pb = b->GetPolarity();
  const bool ownElectrons = pa == 1;
  const bool nbElectrons = pa == 1 ? pb == 1 : pb != 0;
  const double e = ra->GetSheetResistance() * LateralFactor(OwnSideInfo, d);
  const double fRes = rb->GetSheetResistance() * LateralFactor(NeighbourSideInfo, d);
  const double h = R1 / lengthOwn, m = R2 / lengthNb;
  const double Gj = lengthOwn * J1 + lengthNb * J2;
  const double delta = (nbElectrons ? PhiNNeighbour : PhiPNeighbour) - (ownElectrons ? PhiNOwn : PhiPOwn);
  const double half = 2.0 * DomainArea;
  double G = 0.0, flux = 0.0, dFluxdDelta = 0.0, dGdDelta = 0.0;
  if (!(lengthOwn * J1 > 0) && !(lengthNb * J2 > 0)) {
    G = 1.0 / (e + fRes + h + m);
    flux = G * delta;
    dFluxdDelta = G;
    a->OppositePolarityLoss += flux * flux * h / half;
    b->OppositePolarityLoss += flux * flux * m / half;
  } else {
    const double Rs = e + fRes, Rp = h + m, E = 2.0 * (State != nullptr ? State->Vt : 0.025852);
    const double D = 1.0 / Rs + 1.0 / Rp, F = D * E;
    const double V = (delta / Rs + Gj) / D - E * LambertW(Gj / F * std::exp((delta / Rs) / F + Gj / F));
    const double ex = std::expm1(V / E);
    flux = ex * Gj + V / Rp;
    G = ex * Gj / E + 1.0 / Rp;
    const double k = (ex + 1.0) * Gj / E + 1.0 / Rp;
    const double dVdDelta = 1.0 / (1.0 + Rs * k);
    dFluxdDelta = k * dVdDelta;
    dGdDelta = (ex + 1.0) * Gj / (E * E) * dVdDelta;
    a->OppositePolarityLoss += V * flux / (2.0 * half);
    b->OppositePolarityLoss += V * flux / (2.0 * half);
  }
  QNFaceTerms& t = Faces[static_cast<size_t>(d)];
  const size_t own = Slot(false, ownElectrons), nb = Slot(true, nbElectrons);
  double& cond = ownElectrons ? t.CondN : t.CondP;
  auto& dCond = ownElectrons ? t.dCondN : t.dCondP;
  auto& dFlux = ownElectrons ? t.dFluxN : t.dFluxP;
  cond = G;
  dCond[own] = -dGdDelta;
  dCond[nb] = dGdDelta;
  (ownElectrons ? t.FluxN : t.FluxP) = flux;
  dFlux[own] = -dFluxdDelta;
  dFlux[nb] = dFluxdDelta;
  a->AddCurrent(flux * flux * e / half);
  b->AddCurrent(flux * flux * fRes / half);
  return CheckConductance(d);
}

MessageList QNFDClass::CoupleSkinMetal(int32_t d, int32_t sign) {
  NodeCell* cell = sign > 0 ? OwnSideNode : NeighbourSideNode;
  if (cell == nullptr || cell->Contact == nullptr || cell->Skin == nullptr) return {};
  SkinFeatureClass& skin = *cell->Skin;
  const SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  const bool electrons = skin.GetPolarity() == 1;
  const double delta = electrons ? PhiNNeighbour - PhiNOwn : PhiPNeighbour - PhiPOwn;
  double g = 0.0, dg = 0.0;
  MessageList messages = S->GetMetalContactConductance(sign * delta, g, dg, cell->Contact->contactResistance);
  if (messages.hasError) return messages;
  const double A = FaceArea;
  SetCarrierFace(d, electrons, g * A, -dg * A * sign, dg * A * sign);
  const double share = NeighbourKind == NodeKind::Outside ? 1.0 : 0.5;
  cell->Contact->AddCurrent(delta * delta * g * A / DomainArea * share);
  messages.Merge(CheckConductance(d));
  return messages;
}
