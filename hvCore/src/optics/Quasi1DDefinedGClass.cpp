/*
 * Fills the cells of one subcell from a user-defined generation profile. SetProperties must run
 * before SolveIllumination, which clears the records, sets the subcell currents of the skins and
 * calls FillGeneration for each enabled light. That walk carries one height z through rear skin,
 * bulk and front skin, and its total becomes the JG of the light.
 */
#include "optics/Quasi1DDefinedGClass.h"

#include "optics/IllumClass.h"

// Keeps a pointer, not a copy, so the properties must outlive this object. The base quotes
// modelTypeName when it refuses a solve.
MessageList Quasi1DDefinedGClass::SetProperties(const DefinedGPropsClass& definedGeneration) {
  modelTypeName = "defined-generation";
  properties = &definedGeneration;
  return {};
}

MessageList Quasi1DDefinedGClass::SolveIllumination(IllumClass& front, IllumClass& rear) {
  MessageList messages;
  if (properties == nullptr) {
    messages.AddError("internal: defined generation without its properties, please report bug");
    return messages;
  }
  ClearAccumulators();
  // The monochromatic arrays stay zero but must have their full size: the base skips cells that
  // either array does not cover.
  ResetAccumulators();
  frontResults.scalars["JG"] = 0.0;
  rearResults.scalars["JG"] = 0.0;

  if (frontSkin != nullptr && frontSkin->hasSubcell)
    (front.enabled ? frontSkinFront : frontSkinRear).spectralSubcell = properties->uniformJgenFrontSubcell;
  if (rearSkin != nullptr && rearSkin->hasSubcell)
    (front.enabled ? rearSkinFront : rearSkinRear).spectralSubcell = properties->uniformJgenRearSubcell;

  if (front.enabled)
    frontResults.scalars["JG"] += FillGeneration(bulkFront, frontSkinFront, rearSkinFront);
  if (rear.enabled)
    rearResults.scalars["JG"] += FillGeneration(bulkRear, frontSkinRear, rearSkinRear);
  return messages;
}

double Quasi1DDefinedGClass::FillGeneration(GenerationRecord& bulk, GenerationRecord& frontSkinRecord,
                                            GenerationRecord& rearSkinRecord) {
  totalGeneration = frontSkinGeneration = rearSkinGeneration = 0.0;
  double z = 0.0;
  // One cell from z upwards: its generation, added to the total.
  auto cell = [&](double w) {
    const double G = properties->SlabGeneration(z, z + w);
    // z advances even when the record has no room for the cell, so later slabs keep their true
    // heights.
    z += w;
    totalGeneration += G;
    return G;
  };
  for (size_t k = 0; k < rearSkinCellWidths.size(); ++k) {
    const double G = cell(rearSkinCellWidths[k]);
    if (k < rearSkinRecord.spectral.size()) rearSkinRecord.spectral[k] += G;
    rearSkinGeneration += G;
  }
  for (int32_t n = 0; n < bulkCellCount; ++n) {
    // Bulk starts one entry above the rear skin: at entry 3 for a skin index of 2, at 0 for -1.
    const size_t i = static_cast<size_t>(rearSkinCellIndex + 1 + n);
    if (i >= bulkCellWidths.size()) break;
    const double G = cell(bulkCellWidths[i]);
    if (i < bulk.spectral.size()) bulk.spectral[i] += G;
  }
  for (size_t k = 0; k < frontSkinCellWidths.size(); ++k) {
    const double G = cell(frontSkinCellWidths[k]);
    if (k < frontSkinRecord.spectral.size()) frontSkinRecord.spectral[k] += G;
    frontSkinGeneration += G;
  }
  bulk.spectralLumped = totalGeneration - frontSkinGeneration - rearSkinGeneration;
  frontSkinRecord.spectralLumped = frontSkinGeneration;
  rearSkinRecord.spectralLumped = rearSkinGeneration;
  return totalGeneration;
}
