// The RAT, monochromatic and luminescence solves of the Text-Z optics of one subcell.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "foundation/NumericHelpers.h"
#include "optics/Quasi1DTextZClass.h"
#include "optics/WavelengthTables.h"

namespace {

// One curve's key in the results map and its description; the solve finds and refills a curve by
// this name on every run.
struct CurveText {
  const char* name;
  const char* description;
};

// The RAT curves in the order the solve fills them.
constexpr CurveText kRATCurves[] = {
    {"R", "reflection including escape reflection in non-metallized part"},
    {"A", "total absorption in non-metallized part"},
    {"T", "transmission of the device"},
    {"AbbBulk", "band-to-band absorption in the bulk material, i.e. the generation"},
    {"AparBulk", "parasitic absorption via FCA in the bulk material"},
    {"ApppFront", "parasitic absorption in the front skins via Appp"},
    {"ApppRear", "parasitic absorption in the rear skins via Appp"},
    {"Text", "external transmission, i.e. ratio of photons reaching the bulk material over incident photons"},
    {"Aext",
     "external parasitic absorption, i.e. parasitic absorption in the illuminated side thin films "
     "before reaching the bulk material (seperate to Appp)"},
    {"Rext", "external reflection in non-metallized part, i.e. excluding escape reflection"},
    {"Resc", "escape reflection in non-metallized part"},
    {"Z", "pathlength enhancement factor determining the light-trapping performance of the device"},
};
// Held apart from kRATCurves because only a Text with subcell absorption gets this curve; SolveRAT
// therefore also scales it apart from the others.
constexpr CurveText kSubcellCurve = {"ASubcell", "active absorption in the subcell"};
// Created only where one of the two sides has a metallised fraction above 0, so it too stays out
// of kRATCurves.
constexpr CurveText kMetalCurve = {
    "Ametal",
    "absorption in the metallised parts of the light that reaches them from inside the device: the escaping light "
    "on the illuminated side's metal and the transmitted light on the opposite side's metal"};

// The curve sized to n zeros under its description.
std::vector<double>& FreshCurve(OpticalResultMaps& results, const CurveText& text, size_t n) {
  // The lookup creates the record on first use. SolveRAT holds references to several curves while
  // it adds further names, so the container has to keep its elements in place on insertion.
  OpticalCurveRecord& curve = results.curves[text.name];
  curve.values.assign(n, 0.0);
  // Comparing first spares repeated solves the rewriting of an unchanged string.
  if (curve.description != text.description) curve.description = text.description;
  return curve.values;
}

bool IsBasoreOrLocal(const std::string& type) { return type == "Basore" || type == "local"; }

// A substring match, unlike the whole-string match above: every type with "Rtot" somewhere in its
// name counts.
bool ContainsRtot(const std::string& type) { return type.find("Rtot") != std::string::npos; }

// Width-weighted average of a skin's escape values, or its first value when the widths sum
// to 0; 0 without cells.
double SkinAverage(const std::vector<double>& values, const std::vector<double>& widths) {
  if (values.empty()) return 0.0;
  double sum = 0.0, width = 0.0;
  // Stops at the shorter of the two vectors. Values 0.2 and 0.4 with widths 1 and 3 give (0.2 +
  // 1.2) / 4 = 0.35.
  for (size_t c = 0; c < values.size() && c < widths.size(); ++c) {
    sum += values[c] * widths[c];
    width += widths[c];
  }
  return width != 0.0 ? sum / width : values.front();
}

const char* const kNotSetUp = "internal: Text-Z optics solved before its set-up, please report bug";

}  // namespace

// The Basore models are not part of this test, because either may rightly be absent; the solves
// that need one check for it themselves.
bool Quasi1DTextZClass::IsSetUp() const {
  return frontText != nullptr && rearText != nullptr && frontZ != nullptr && rearZ != nullptr &&
         frontInternal != nullptr && rearInternal != nullptr && frontFirstPass != nullptr &&
         rearFirstPass != nullptr;
}

// Runs one pass per side that has a model. Within a pass the wavelength loop fills the curves as
// shares of the light falling between the illuminated side's metal fingers, and the scaling after
// the loop turns them into shares of all incident light. The side's Z curve is handed over last.
MessageList Quasi1DTextZClass::SolveRAT() {
  MessageList messages;
  if (!frontModel && !rearModel) {
    messages.AddError(
        "no RAT modeling possible; requires illumination to be enabled and optics to be defined "
        "via the Basore model for the illuminated side");
    return messages;
  }
  if (!IsSetUp()) return MessageListWithError(kNotSetUp);
  const SpectralTables& tables = GetSpectralTables();
  const size_t n = tables.illumWavelengths.size();
  if (tables.illumN.size() < n || tables.illumAlpha.size() < n || tables.illumAlphaFCA.size() < n)
    return MessageListWithError(
        "internal: optical constants of the bulk missing on the illumination grid, please report bug");
  // Shared by both sides: each pass overwrites all n entries, so a side has to copy its values out
  // before the next one starts.
  zTable.assign(n, 0.0);

  // Everything that differs between the two passes, so that one loop body serves both. "Own" is
  // the illuminated side and "other" the opposite one; fIll and fOpp are their metallised
  // fractions in the same sense.
  struct Side {
    ExtendedBasoreModelClass* model;
    OpticalResultMaps* results;
    const TextClass* text;
    ZClass* z;
    const LumpedInternalOpticalClass* ownInternal;
    const LumpedInternalOpticalClass* otherInternal;
    const LumpedInternalOpticalClass* firstPass;
    double fIll, fOpp;
    bool front;
  };
  for (const Side& side :
       {Side{frontModel.get(), &frontResults, frontText, frontZ, frontInternal, rearInternal,
             frontFirstPass, frontMetallisedFraction, rearMetallisedFraction, true},
        Side{rearModel.get(), &rearResults, rearText, rearZ, rearInternal, frontInternal,
             rearFirstPass, rearMetallisedFraction, frontMetallisedFraction, false}}) {
    if (side.model == nullptr) continue;
    OpticalResultMaps& results = *side.results;
    std::vector<double>* curves[std::size(kRATCurves)];
    for (size_t c = 0; c < std::size(kRATCurves); ++c) curves[c] = &FreshCurve(results, kRATCurves[c], n);
    // The references go by position in kRATCurves, so a change of order there has to be repeated
    // here. Z, at position 11, gets none because it is filled from zTable at the end.
    std::vector<double>&R = *curves[0], &A = *curves[1], &T = *curves[2], &abb = *curves[3],
                        &apar = *curves[4], &apppFront = *curves[5], &apppRear = *curves[6],
                        &transmitted = *curves[7], &aext = *curves[8], &rext = *curves[9],
                        &resc = *curves[10];
    std::vector<double>* subcell =
        side.text->subcellAbsorption ? &FreshCurve(results, kSubcellCurve, n) : nullptr;
    // Light leaving the bulk meets the metal with the metallised fraction of its side: that
    // share of the escape and of the transmission stays in the device's metal.
    const bool metallised = side.fIll > 0.0 || side.fOpp > 0.0;
    std::vector<double>* metal = metallised ? &FreshCurve(results, kMetalCurve, n) : nullptr;
    // The model's parasitic outputs are in record order, record 0 the lit side.
    std::vector<double>& apppOwn = side.front ? apppFront : apppRear;
    // The model knows only lit and opposite side, while the curves are named front and rear, so
    // the pair is swapped for light from the rear.
    std::vector<double>& apppOther = side.front ? apppRear : apppFront;

    for (size_t i = 0; i < n; ++i) {
      const double lambda = tables.illumWavelengths[i];
      // The model keeps the bulk state between calls, so it has to be set for this wavelength
      // before EvaluateRAT. The internal Appp goes in as own side, then other side, to match the
      // record order.
      messages.Merge(side.model->SetBulkParameters(
          tables.illumN[i], tables.illumAlpha[i], tables.illumAlphaFCA[i],
          side.ownInternal->GetApppAtIndex(i), side.otherInternal->GetApppAtIndex(i),
          side.firstPass->GetApppFirstPass(lambda), 0.0));
      // An error ends the whole solve, so the curves of this side then hold values that have not
      // been scaled by the metallised fractions.
      if (messages.hasError) return messages;
      const double t = side.text->GetTransmittance(lambda);
      const double aExternal = side.text->GetExternalAbsorptance(lambda);
      messages.Merge(side.model->EvaluateRAT(0, t, aExternal, R[i], A[i], T[i], abb[i], apar[i],
                                             apppOwn[i], apppOther[i], zTable[i]));
      if (messages.hasError) return messages;
      transmitted[i] = t;
      aext[i] = side.text->GetParasiticAbsorptance(lambda);
      // What the films absorb before the bulk, parasitic or collected, belongs to A, so that
      // R + A + T counts every photon.
      A[i] += aext[i] + side.text->GetSkinLayerGenerationAbsorptance(lambda);
      if (subcell != nullptr) {
        (*subcell)[i] = side.text->GetGenerationAbsorptance(lambda);
        A[i] += (*subcell)[i];
      }
      // Light that neither enters the bulk nor is absorbed in the films is reflected: t = 0.90 and
      // aExternal = 0.06 leave 0.04.
      rext[i] = 1.0 - t - aExternal;
      // Needs the R and T of the model, so it has to come before R is overwritten and T is scaled.
      // With fIll = 0.05, fOpp = 0.1, R = 0.12, rext = 0.04 and T = 0.02 the metal takes 0.05 *
      // 0.08 + 0.1 * 0.02 = 0.006.
      if (metal != nullptr) (*metal)[i] = side.fIll * (R[i] - rext[i]) + side.fOpp * T[i];
      resc[i] = (1.0 - side.fIll) * (R[i] - rext[i]);
      // Only the escaping part is reduced by the metal. The numbers above give resc = 0.076 and R
      // = 0.116; with T = 0.018 and 0.006 in the metal the sum is 0.14, the same as R + T before
      // the split.
      R[i] = resc[i] + rext[i];
    }
    for (double& value : T) value *= 1.0 - side.fOpp;
    // The bound leaves out the last curve, Z, which is a path-length factor and not a share of the
    // light; Z must therefore stay last in kRATCurves. T carries both factors after this: 0.02 *
    // 0.9 * 0.95 = 0.0171.
    for (size_t c = 0; c + 1 < std::size(kRATCurves); ++c)
      for (double& value : *curves[c]) value *= 1.0 - side.fIll;
    if (subcell != nullptr)
      for (double& value : *subcell) value *= 1.0 - side.fIll;
    if (metal != nullptr)
      for (size_t i = 0; i < n; ++i) {
        (*metal)[i] *= 1.0 - side.fIll;
        // A has already been scaled by 1 - fIll, so the metal share is scaled first and added
        // afterwards; adding it before the loop over the curves would scale it twice.
        A[i] += (*metal)[i];
      }
    *curves[11] = zTable;
    if (side.z != nullptr) {
      // Gives the side's Z object the new curve, which a generation solve that follows can then
      // use; this is why the RAT solve runs first.
      messages.Merge(side.z->SetZCurve(tables.illumAlpha, zTable));
      if (messages.hasError) return messages;
    }
  }
  return messages;
}

// Wraps the wavelength and current into one-element vectors and lets ComputeSideGeneration do the
// work, then splits the totals it leaves in the object into the records of the lit side.
MessageList Quasi1DTextZClass::SolveMonochromatic(double wavelength, double flux, std::string side,
                                                  bool keepAccumulators) {
  MessageList messages;
  if (!IsSetUp()) return MessageListWithError(kNotSetUp);
  const std::vector<double> wavelengths = {wavelength};
  const std::vector<double> fluxes = {flux};
  if (!keepAccumulators) {
    ClearAccumulators();
    // A Basore or local Z matters only on the lit side, but an Rtot type on either side triggers
    // the RAT solve. If no model exists at all, SolveRAT reports an error and this solve ends with
    // it.
    const bool rat = (side == "front" && frontModel && IsBasoreOrLocal(frontZ->Type)) ||
                     ContainsRtot(frontZ->Type) ||
                     (side == "rear" && rearModel && IsBasoreOrLocal(rearZ->Type)) ||
                     ContainsRtot(rearZ->Type);
    if (rat) {
      messages.Merge(SolveRAT());
      if (messages.hasError) return messages;
    }
  }
  ResetAccumulators();

  const bool front = side == "front";
  // An unknown side name is no error: the call returns after the accumulators have been reset,
  // with no generation added.
  if (!front && side != "rear") return messages;
  GenerationRecord& bulk = front ? bulkFront : bulkRear;
  GenerationRecord& frontRecord = front ? frontSkinFront : frontSkinRear;
  GenerationRecord& rearRecord = front ? rearSkinFront : rearSkinRear;
  // The subcell belongs to the skin of the lit side, so this is the same object as frontRecord for
  // front light and rearRecord for rear light.
  GenerationRecord& own = front ? frontSkinFront : rearSkinRear;
  const TextClass& text = front ? *frontText : *rearText;
  const double f = front ? frontMetallisedFraction : rearMetallisedFraction;
  messages.Merge(ComputeSideGeneration(wavelengths, fluxes, bulk.monochromatic, frontRecord.monochromatic,
                                       rearRecord.monochromatic, bulk.monochromaticSkinSide, text, front ? *frontZ : *rearZ,
                                       front ? 1 : 0));
  if (messages.hasError) return messages;
  // The bulk gets what the skins leave: a total of 40 with 2 in the front skin and 1 in the rear
  // skin gives 37. The totals are those of the call just made, so they must be read before another
  // side is solved.
  bulk.monochromaticLumped = totalGeneration - frontSkinGeneration - rearSkinGeneration;
  frontRecord.monochromaticLumped = frontSkinGeneration;
  rearRecord.monochromaticLumped = rearSkinGeneration;
  own.monochromaticSubcell = subcellGeneration;
  own.monochromaticSubcellCurve = subcellCurveTotal;
  const double S = totalGeneration + subcellGeneration + subcellCurveTotal;
  monochromaticResults.scalars["JG"] += S;
  monochromaticResults.scalars["JGshaded"] = S * (1.0 - f);
  // Adds the light collected in the films to the light entering the bulk. A transmittance of 0.90,
  // an external absorptance of 0.06 with 0.04 of it parasitic, and f = 0.05 give 0.95 * 0.92 =
  // 0.874.
  monochromaticResults.scalars["Text"] =
      (1.0 - f) * (text.GetTransmittance(wavelength) + text.GetExternalAbsorptance(wavelength) -
                   text.GetParasiticAbsorptance(wavelength));
  return messages;
}

// Handles one emission wavelength at a time: the lit side's model delivers the reabsorption and
// one combined list of escape values, which is then dealt out to the skin and bulk cells.
MessageList Quasi1DTextZClass::SolveLuminescence() {
  MessageList messages;
  if (!IsSetUp()) return MessageListWithError(kNotSetUp);
  const SpectralTables& tables = GetSpectralTables();
  const size_t m = tables.lumWavelengths.size();
  if (tables.lumN.size() < m || tables.lumAlpha.size() < m || tables.lumAlphaFCA.size() < m)
    return MessageListWithError(
        "internal: optical constants of the bulk missing on the luminescence grid, please report bug");
  if ((lightFromFront && !frontModel) || (lightFromRear && !rearModel))
    return MessageListWithError(
        "internal: luminescence of the Text-Z optics needs the Basore model of its lit side, "
        "please report bug");
  reabsorption.assign(m, 0.0);
  bulkEscape.resize(m);
  frontSkinEscape.resize(m);
  rearSkinEscape.resize(m);

  const size_t rearCells = rearSkinCellWidths.size(), frontCells = frontSkinCellWidths.size();
  const int32_t bulkSize = static_cast<int32_t>(bulkCellWidths.size());
  double weighted = 0.0, weights = 0.0;
  for (size_t j = 0; j < m; ++j) {
    const double lambda = tables.lumWavelengths[j];
    // Emptied for each wavelength, so that an empty list further down means that no side is lit.
    escapeScratch.clear();
    if (lightFromFront) {
      messages.Merge(frontModel->SetBulkParameters(
          tables.lumN[j], tables.lumAlpha[j], tables.lumAlphaFCA[j],
          frontInternal->GetApppAtLuminescenceIndex(j), rearInternal->GetApppAtLuminescenceIndex(j),
          frontFirstPass->GetApppFirstPass(lambda), 0.0));
      if (!messages.hasError)
        messages.Merge(frontModel->ComputeEscapeProbability(
            0, frontText->GetTransmittance(lambda), frontText->GetExternalAbsorptance(lambda),
            cellDepths, reabsorption[j], escapeScratch));
      // The two sides would share the same reabsorption entry and escape list, so only one of them
      // may be lit.
      if (lightFromRear)
        messages.AddError("internal: front and rear enabled for luminescence modeling, please report bug");
      if (messages.hasError) return messages;
    }
    // The mirror image of the front case: own and other Appp change places, and cell positions are
    // taken from cellHeights instead of cellDepths. Both position lists must have the same cell
    // order, since the result is dealt out identically.
    if (lightFromRear) {
      messages.Merge(rearModel->SetBulkParameters(
          tables.lumN[j], tables.lumAlpha[j], tables.lumAlphaFCA[j],
          rearInternal->GetApppAtLuminescenceIndex(j), frontInternal->GetApppAtLuminescenceIndex(j),
          rearFirstPass->GetApppFirstPass(lambda), 0.0));
      if (!messages.hasError)
        messages.Merge(rearModel->ComputeEscapeProbability(
            0, rearText->GetTransmittance(lambda), rearText->GetExternalAbsorptance(lambda),
            cellHeights, reabsorption[j], escapeScratch));
      if (messages.hasError) return messages;
    }

    const double w = GeneralizedPlanckFlux(lambda, tables.lumN[j], tables.lumAlpha[j], 0.0, temperature) *
                     GetCellWidth(tables.lumWavelengths, static_cast<int>(j));
    weighted += w * reabsorption[j];
    // Counted even without a lit side, so luminescenceEmission is still set then, while the
    // recycling probability comes out as 0.
    weights += w;

    // E runs over the rear skin cells, the bulk cells and the front skin cells; without a lit
    // side there is none and every escape value is 0.
    std::vector<double>& bulk = bulkEscape[j];
    std::vector<double>& frontSkin = frontSkinEscape[j];
    std::vector<double>& rearSkin = rearSkinEscape[j];
    bulk.assign(bulkCellWidths.size(), 0.0);
    frontSkin.assign(frontCells, 0.0);
    rearSkin.assign(rearCells, 0.0);
    const std::vector<double>& E = escapeScratch;
    if (E.empty()) continue;
    if (E.size() != cellDepths.size() || cellDepths.size() < rearCells + frontCells)
      return MessageListWithError("internal: " + std::to_string(E.size()) +
                                  " escape probabilities for " + std::to_string(cellDepths.size()) +
                                  " optics cells, please report bug");
    // One running index crosses all three groups, so the order of the loops matters. With 2 rear,
    // 3 bulk and 1 front cells, E[0] and E[1] go to the rear skin, E[2] to E[4] to the bulk and
    // E[5] to the front skin.
    size_t e = 0;
    for (size_t c = 0; c < rearCells; ++c) rearSkin[c] = E[e++];
    // The combined list holds the bulk entries of the list, as the cell positions do.
    for (int32_t i = rearSkinCellIndex + 1; i <= rearSkinCellIndex + bulkCellCount; ++i)
      if (i >= 0 && i < bulkSize) bulk[i] = E[e++];
    for (size_t c = 0; c < frontCells; ++c) frontSkin[c] = E[e++];
    // A skin's entry in the bulk list exists only where the skin has cells and its index lies
    // in the list; a device without skins has its entries at -1 and past the end.
    if (rearCells > 0 && rearSkinCellIndex >= 0 && rearSkinCellIndex < bulkSize)
      bulk[rearSkinCellIndex] = SkinAverage(rearSkin, rearSkinCellWidths);
    if (frontCells > 0 && frontSkinCellIndex >= 0 && frontSkinCellIndex < bulkSize)
      bulk[frontSkinCellIndex] = SkinAverage(frontSkin, frontSkinCellWidths);
  }
  // A mean weighted by emission: weights 3 and 1 with reabsorption 0.9 and 0.5 give 3.2 / 4 = 0.8.
  // The test avoids 0 / 0 when the grid is empty or nothing is emitted.
  photonRecyclingProbability = weights > 0.0 ? weighted / weights : 0.0;
  luminescenceEmission = weights;
  return messages;
}
