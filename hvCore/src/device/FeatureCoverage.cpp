// The node table of one bulk mesh side: point tests of every surface node against the side's
// features, the illuminated areas, terminal polarities, reference node and contact checks.
#include "device/DomainClass.h"
#include "device/MeshClass.h"

// Determines which skin, contact, metal, pad and illumination lies at each surface node, sums the
// illuminated node areas and picks the side's reference node. CheckFeatureCoverage resets the
// side's results, then fills the table row by row and hands each cell with a contact to
// ContactProblems when the electrical part is enabled. The texts come back through ReportProblem,
// where ProblemsAsWarnings is passed on to set how they are reported. An error ends the walk at
// once, leaving later cells unfilled and the area sums partial.
MessageList BulkSideRecord::ReportProblem(const std::string& text) const {
  return ReportMeshProblem(text, ProblemsAsWarnings);
}

namespace {

// The contact rules at one node that carries a contact; the messages in rule order.
std::vector<std::string> ContactProblems(const NodeCell& cell, const DomainClass& domain) {
  std::vector<std::string> texts;
  // The caller must pass a cell with a contact; the skin, metal and pad may each be null.
  const std::string contact = cell.Contact->Name;
  if (cell.Skin == nullptr)
    texts.push_back("ContactFeature '" + contact +
                    "' is (partly) in direct contact with the bulk, you must define a SkinFeature underneath "
                    "everywhere");
  else if (cell.Skin->GetPolarity() == 2)
    texts.push_back("ContactFeature '" + contact +
                    "' is (partly) in contact to a non-conductive SkinFeature, you must enable the Rsheet of a "
                    "contacted SkinFeature");
  if (cell.Metal != nullptr) {
    // Resistive devices are exempt from the match of skin and metal polarity, but not from the pad
    // rule below.
    const bool resistive = domain.deviceType == DeviceTypeCode::Resistive ||
                           domain.deviceType == DeviceTypeCode::ResistiveWithoutBulk;
    if (cell.Skin != nullptr && cell.Skin->GetPolarity() != cell.Metal->Polarity && !resistive)
      texts.push_back("SkinFeature '" + cell.Skin->Name + "' is in contact with MetalFeature '" + cell.Metal->Name +
                      "', but the skin's conduction type is different to the (initial) metal polarity");
    // Only 'contact' and 'isolated' allow pads and metal of different polarity to touch.
    const bool allowed = domain.metalPadContactMode == "contact" || domain.metalPadContactMode == "isolated";
    if (cell.Pad != nullptr && cell.Pad->Polarity != cell.Metal->Polarity && !allowed)
      texts.push_back("PadFeature '" + cell.Pad->Name + "' is in contact with MetalFeature '" + cell.Metal->Name +
                      "', but the (initial) polarities are different; you can set "
                      "'Solver.Electrical.NPMetalPadContact' to 'contact' or 'isolated' to allow this");
  } else {
    texts.push_back("ContactFeature '" + contact + "' is (partly) not covered by a MetalFeature");
  }
  return texts;
}

void SetTerminalPolarity(BulkSideRecord& side, int32_t polarity) {
  // Polarity 2 (none) sets neither flag.
  if (polarity == 1) side.HasTerminalPolarity1 = true;
  if (polarity == 0) side.HasTerminalPolarity0 = true;
}

}  // namespace

MessageList CheckFeatureCoverage(BulkSideRecord& side, const DomainClass& domain, DomainSideRecord& domainSide) {
  MessageList messages;
  // Results of an earlier call are cleared before the boundary test, so a side off the boundary
  // ends with an empty table, zero areas and no reference.
  side.ReferenceFoundOnSide = false;
  side.HasTerminalPolarity0 = side.HasTerminalPolarity1 = false;
  side.SideHasSkin = side.SideHasMetalNode = false;
  side.DomainSide = &domainSide;
  const size_t columns = side.FirstAxis.Positions.size();
  const size_t rows = side.SecondAxis.Positions.size();
  // Rows follow the second axis, so a cell is addressed as [j][i], not [i][j].
  side.NodeTable.assign(rows, std::vector<NodeCell>(columns));
  domainSide.illuminatedArea = 0.0;
  domainSide.monochromaticIlluminatedArea = 0.0;
  if (!side.OnBoundary) return messages;

  side.SideHasSkin = domainSide.HasSkin;
  side.SideHasMetalNode = domainSide.HasMetalNode;
  for (size_t j = 0; j < rows; ++j) {
    for (size_t i = 0; i < columns; ++i) {
      NodeCell& cell = side.NodeTable[j][i];
      const double a = side.FirstAxis.Positions[i];
      const double b = side.SecondAxis.Positions[j];
      // The last feature of a list that holds the point wins.
      for (SkinFeatureClass* skin : domainSide.skins)
        if (skin->geometry.ContainsPoint(a, b)) cell.Skin = skin;
      for (ContactFeatureClass* contact : domainSide.contacts)
        if (contact->geometry.ContainsPoint(a, b)) cell.Contact = contact;
      for (MetalFeatureClass* metal : domainSide.metal) {
        if (!metal->geometry.ContainsPoint(a, b)) continue;
        cell.Metal = metal;
        // Metal modelled as a node is a terminal of the node, not of the surface.
        if (!domainSide.HasMetalNode) SetTerminalPolarity(side, metal->Polarity);
      }
      for (PadFeatureClass* pad : domainSide.pads) {
        if (!pad->geometry.ContainsPoint(a, b)) continue;
        cell.Pad = pad;
        SetTerminalPolarity(side, pad->Polarity);
      }
      // A node counts with its whole area once its point lies in the feature: widths of 0.01 and
      // 0.02 cm add 2e-4 cm2. The sums therefore follow the mesh, not the exact outline.
      const double nodeArea = side.FirstAxis.Widths[i] * side.SecondAxis.Widths[j];
      for (IllumFeatureClass* illumination : domainSide.illumination) {
        if (!illumination->geometry.ContainsPoint(a, b)) continue;
        if (illumination->monochromatic) {
          cell.Monochromatic = true;
          domainSide.monochromaticIlluminatedArea += nodeArea;
        } else {
          cell.Illumination = illumination;
          domainSide.illuminatedArea += nodeArea;
        }
      }

      // The first node in row order that qualifies becomes the reference, and later ones are
      // ignored. If no node qualifies, ReferenceFoundOnSide stays false and the other reference
      // fields keep their old values.
      if (!side.ReferenceFoundOnSide) {
        bool found = false;
        int32_t polarity = 0;
        if (!domainSide.HasMetalNode && !domainSide.HasSkin) {
          // A side with neither skin nor metal node takes its very first node, with polarity 0.
          found = true;
        } else if (!domainSide.HasMetalNode) {
          // Without a metal node the reference must sit on a conductive skin, so nodes on bare
          // bulk or on a skin of polarity 2 are passed over.
          if (cell.Skin != nullptr && cell.Skin->GetPolarity() != 2) {
            found = true;
            polarity = cell.Skin->GetPolarity();
          }
        } else if (cell.Metal != nullptr) {
          found = true;
          polarity = cell.Metal->Polarity;
        }
        if (found) {
          side.ReferenceFoundOnSide = true;
          side.ReferencePolarity = polarity;
          // These are node indices held as doubles, not positions in cm.
          side.ReferenceFirst = static_cast<double>(i);
          side.ReferenceSecond = static_cast<double>(j);
        }
      }

      if (domain.electricalEnabled && cell.Contact != nullptr) {
        for (const std::string& text : ContactProblems(cell, domain)) {
          // Problems are reported per node, so the same text can be merged many times while they
          // count as warnings.
          messages.Merge(side.ReportProblem(text));
          if (messages.hasError) return messages;
        }
      }
    }
  }
  return messages;
}
