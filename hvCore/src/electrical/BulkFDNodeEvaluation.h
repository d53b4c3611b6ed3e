/*
 * Evaluates one mesh node by visiting its faces in turn and handing each to the coupling that fits
 * the kinds of the two nodes meeting there. EvaluateNodeOf puts the node and the current neighbour
 * into members of the class, and the couplings receive little more than the direction d, so those
 * members must be set before each call. CoupleInto takes the bulk-to-bulk shortcut and passes
 * other pairs to CoupleOf. An error ends the walk at once, and FinishNode runs only after every
 * face has been coupled.
 */
#pragma once
// The node evaluation of BulkFDClass as templates over the model whose hooks and couplings it
// calls. BulkFDClass::EvaluateNode instantiates them for BulkFDClass (virtual calls); a model
// class declared final instantiates them for itself in its own source file, where the calls
// bind statically and inline: a residual pass calls them for every node and face.
#include "device/DomainClass.h"
#include "electrical/BulkFDClass.h"

template <class Model>
MessageList BulkFDClass::EvaluateNodeOf(int32_t z, int32_t x, int32_t y, bool withJacobian) {
  Model& model = static_cast<Model&>(*this);
  MessageList messages;
  CurrentNode = {z, x, y};
  ComputeJacobian = withJacobian;
  const NodeClassification& own = ClassifiedNode(z, x, y);
  OwnKind = own.Kind;
  OwnSide = own.Side;
  OwnSideNode = own.Cell;
  OwnEdgeWidths = own.EdgeWidths;
  // Copies: without a table, own is scratch that the neighbours' classifications overwrite.
  const std::array<double, 3> ownHalfWidth = own.HalfWidth, ownFaceArea = own.FaceArea;
  // Slot -1 holds the node itself; the slots from 0 up belong to the neighbours in direction d.
  model.LoadNodeUnknowns(z, x, y, -1);
  const bool bulk = OwnKind == NodeKind::Bulk;
  if (bulk) {
    VolumeOwn = own.Volume;
    if (UpdateElementsPerNode) {
      messages.Merge(model.UpdateElementState(z, x, y, -1));
      if (messages.hasError) return messages;
    }
  }
  const int32_t directions = 2 * Dimensions;
  for (int32_t d = 0; d < directions; ++d) model.ResetFaceTerms(d);
  for (int32_t d = 0; d < directions; ++d) {
    // Directions come in pairs per axis, even for the lower and odd for the upper neighbour: d = 3
    // gives axis 1 and a step of +1, so the neighbour is (z, x + 1, y).
    const int32_t axis = d / 2;
    NeighbourNode = CurrentNode;
    NeighbourNode[static_cast<size_t>(axis)] += (d % 2 == 0) ? -1 : 1;
    const auto& nb = NeighbourNode;
    const NodeClassification& neighbour = ClassifiedNode(nb[0], nb[1], nb[2]);
    NeighbourKind = neighbour.Kind;
    NeighbourSide = neighbour.Side;
    NeighbourSideNode = neighbour.Cell;
    NeighbourEdgeWidths = neighbour.EdgeWidths;
    // An outside neighbour has no unknowns to load, so slot d is not refreshed for it.
    if (NeighbourKind != NodeKind::Outside) model.LoadNodeUnknowns(nb[0], nb[1], nb[2], d);
    if (OwnKind > 0 && OwnKind < NodeKind::Outside) OwnSideInfo = FaceInfo(CurrentNode, OwnSide, d);
    if (NeighbourKind > 0 && NeighbourKind < NodeKind::Outside) NeighbourSideInfo = FaceInfo(nb, NeighbourSide, d);
    FaceArea = ownFaceArea[static_cast<size_t>(axis)];
    // Set for bulk nodes only; for other kinds the member keeps the value of an earlier node.
    if (bulk) HalfSpacingOwn = ownHalfWidth[static_cast<size_t>(axis)];
    if (NeighbourKind == NodeKind::Bulk) {
      HalfSpacingNeighbour = neighbour.HalfWidth[static_cast<size_t>(axis)];
      VolumeNeighbour = neighbour.Volume;
      if (UpdateElementsPerNode && !model.NeighbourStateInto(messages, nb[0], nb[1], nb[2], d)) return messages;
    }
    if (!CoupleInto<Model>(messages, d)) return messages;
  }
  messages.Merge(model.FinishNode());
  return messages;
}

template <class Model>
bool BulkFDClass::CoupleInto(MessageList& messages, int32_t d) {
  if (OwnKind == NodeKind::Bulk && NeighbourKind == NodeKind::Bulk)
    return static_cast<Model&>(*this).BulkBulkInto(messages, d);
  messages.Merge(CoupleOf<Model>(d));
  return !messages.hasError;
}

template <class Model>
MessageList BulkFDClass::CoupleOf(int32_t d) {
  Model& model = static_cast<Model&>(*this);
  const bool equivalentCircuit = Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit;
  const bool alongZ = d / 2 == 0;
  const int32_t zSign = d == 1 ? 1 : -1;
  // The key has the own kind as tens and the neighbour's as units, so kinds must stay below 10 to
  // be unambiguous. A bulk node (0) beside kind 3 gives 3 and sign +1; seen from the other node
  // the key is 30 and the sign -1.
  switch (OwnKind * 10 + NeighbourKind) {
    case 0:
      return model.CoupleBulkBulk(d);
    case 1:
      return model.CoupleBulkSubcell(d, +1);
    case 10:
      return model.CoupleBulkSubcell(d, -1);
    case 3:
      return model.CoupleBulkSkin(d, +1);
    case 30:
      return model.CoupleBulkSkin(d, -1);
    case 12:
      return model.CoupleSubcellJunction(d, +1);
    case 21:
      return model.CoupleSubcellJunction(d, -1);
    case 23:
      return model.CoupleSubcellTopSkin(d, +1);
    case 32:
      return model.CoupleSubcellTopSkin(d, -1);
    case 31:
      return model.CoupleSubcellSkin(d, +1);
    case 13:
      return model.CoupleSubcellSkin(d, -1);
    case 11:
      // Equal kinds cannot tell which node lies on which side, so the sign comes from the z
      // direction instead.
      if (equivalentCircuit && alongZ) return model.CoupleSubcellSkin(d, zSign);
      return model.CoupleSubcellSubcell(d);
    case 22:
      return model.CoupleSubcellTopSubcellTop(d);
    case 33:
      if (equivalentCircuit && alongZ) return model.CoupleSkinSkinVertical(d, zSign);
      return model.CoupleSkinSkin(d);
    case 34:
      return model.CoupleSkinMetal(d, +1);
    case 43:
      return model.CoupleSkinMetal(d, -1);
    case 44:
      return model.CoupleMetalMetal(d);
    default:
      return model.CoupleOther(d);
  }
}
