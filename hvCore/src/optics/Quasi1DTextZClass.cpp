/*
 * Turns the light on each face of a subcell into generation per cell, from an external
 * transmission per wavelength and a factor Z by which light trapping lengthens the absorption
 * path. SetupModel stores the borrowed inputs and builds light-trapping models for the lit sides;
 * it reads W, the skins and the lit flags, so those must be set before it. SolveIllumination then
 * fills the result curves, through SolveRAT or the closed form of FillSideCurves, and calls
 * ComputeSideGeneration for each enabled side. That method returns its totals in members which the
 * next side overwrites, so they are copied into the side's records at once.
 */
#include "optics/Quasi1DTextZClass.h"

#include <algorithm>
#include <cmath>

#include "foundation/LaneMath.h"
#include "foundation/NumericHelpers.h"
#include "foundation/SplineClass.h"
#include "materials/PhysicalConstants.h"
#include "optics/IllumClass.h"
#include "optics/WavelengthTables.h"

namespace {

const char* const AbbBulkText = "band-to-band absorption in the bulk material, i.e. the generation";
const char* const TextText =
    "external transmission, i.e. ratio of photons reaching the bulk material over incident photons";
const char* const AextText =
    "external parasitic absorption, i.e. parasitic absorption in the illuminated side thin films "
    "before reaching the bulk material (seperate to Appp)";
const char* const RextText = "external reflection, i.e. measurable reflection excluding escape reflection";
const char* const ASubcellText = "active absorption in the subcell";
const char* const MaterialCurveText =
    "absorption in this material from external illumination only (absorption from internal "
    "optics / light-trapping is not contained here)";
// Doubles as the mark by which SolveIllumination finds the material curves it has to zero, so no
// other curve name may begin with it.
const char* const MaterialPrefix = "Aext: ";

bool ContainsRtot(const std::string& type) { return type.find("Rtot") != std::string::npos; }

bool IsIdealForm(const std::string& type) {
  return type == "Green02-limit" || type == "2D-grating-limit" || type == "4n2-limit";
}

// Z forms whose light trapping is described by a Basore model.
bool HasModel(const std::string& type) {
  return IsIdealForm(type) || type == "Basore" || type == "local" || ContainsRtot(type);
}

// These two types lead to SolveRAT once their model exists; the ideal forms also get a model but
// keep the closed-form curves.
bool IsBasoreOrLocal(const std::string& type) { return type == "Basore" || type == "local"; }

// The curve, sized to n zeros with its description; an existing curve keeps its storage.
std::vector<double>& ZeroCurve(OpticalResultMaps& results, const char* name,
                               const char* description, size_t n) {
  // Creates the curve on first use. FillSideCurves holds several of the returned references at
  // once, so adding a further curve must not move the existing records.
  OpticalCurveRecord& curve = results.curves[name];
  curve.values.assign(n, 0.0);
  if (curve.description != description) curve.description = description;
  return curve.values;
}

// Builds the model of one lit side: side 0 is the face the light enters, side 1 the opposite one,
// so the caller swaps its arguments for rear light. The ideal forms ignore the texts and internal
// optics passed in and use fixed values with a facet angle of 0.
MessageList CreateModel(std::unique_ptr<ExtendedBasoreModelClass>& model, const ZClass& z,
                        const TextClass& entering, const TextClass& opposite,
                        const LumpedInternalOpticalClass& enteringOptics,
                        const LumpedInternalOpticalClass& oppositeOptics, double W) {
  MessageList messages;
  model = std::make_unique<ExtendedBasoreModelClass>();
  if (IsIdealForm(z.Type)) {
    messages.Merge(model->SetSideParameters(0, -1.0, -1.0, 0.0, 1, 1));
    if (messages.hasError) return messages;
    messages.Merge(model->SetSideParameters(1, 1.0, 1.0, 0.0, 1, 1));
  } else {
    messages.Merge(model->SetSideParameters(0, enteringOptics.RintFirst, enteringOptics.Rint,
                                            entering.facetAngle, enteringOptics.diffuse,
                                            enteringOptics.scatter));
    if (messages.hasError) return messages;
    messages.Merge(model->SetSideParameters(1, oppositeOptics.RintFirst, oppositeOptics.Rint,
                                            opposite.facetAngle, oppositeOptics.diffuse,
                                            oppositeOptics.scatter));
  }
  if (messages.hasError) return messages;
  model->W = W;
  model->useFirstPassAppp = true;
  return messages;
}

// The Eg stored with the layer is the answer when the layer has no material; otherwise it is the
// variable handed to the material's GetBandGap.
double LayerBandGap(SkinLayerClass& layer) {
  double Eg = layer.state.Eg;
  if (layer.state.Material != nullptr) layer.state.Material->GetBandGap(Eg);
  return Eg;
}

// One step of the first pass: the cell whose far side keeps the share next of the light
// entering the path receives N times its band-to-band share of the light it takes (decay -
// next, decay the share at its near side). Returns the generation of the cell.
inline double FirstPassCell(double N, double ratio, double next, double& decay) {
  // The differences telescope: over a whole pass the cells sum to N * ratio * (1 - last decay),
  // whatever the cell widths. With N = 10, ratio = 0.8 and the decay going from 1 to 0.9, the cell
  // gets 0.8, and the next cell must start from 0.9.
  const double G = N * ratio * (decay - next);
  decay = next;
  return G;
}

// exp(x) in place for the n entries of x, two per call; a pair deep in the tail (where both
// exponentials are zero) takes no call.
void ExponentialsInPlace(double* x, size_t n) {
  constexpr double zeroBelow = -746.0;  // exp(x) rounds to 0 for every x below about -745.13
  size_t j = 0;
  for (; j + 1 < n; j += 2) {
    // Both entries must be in the tail to skip the call; a pair with one such entry still goes
    // through ExpOfPair.
    if (x[j] < zeroBelow && x[j + 1] < zeroBelow) {
      x[j] = x[j + 1] = 0.0;
      continue;
    }
    const LanePair e = ExpOfPair({x[j], x[j + 1]});
    x[j] = e.a;
    x[j + 1] = e.b;
  }
  // An odd n leaves one entry over: with n = 5 the pairs are (0,1) and (2,3), and entry 4 is done
  // here.
  if (j < n) x[j] = std::exp(x[j]);
}

}  // namespace

// Band gap in eV to wavelength in nm; the factor 1e7 converts from cm. A gap of 1.12 eV gives
// about 1107 nm.
double BandGapWavelength(double Eg) { return PhysicalConstants::PlanckTimesLightOverCharge / Eg * 1e7; }

// Step absorptance, 1 up to the gap wavelength and 0 beyond, with the grid point nearest the step
// given the fraction of its interval that absorbs, so that an integral over the grid varies
// smoothly with the gap. The wavelengths must ascend.
std::vector<double> SQAbsorptance(const std::vector<double>& wavelengths, double lambdaG) {
  const size_t m = wavelengths.size();
  std::vector<double> A(m, 0.0);
  for (size_t i = 0; i < m; ++i) {
    A[i] = lambdaG >= wavelengths[i] ? 1.0 : 0.0;
    // An end point has a neighbour on one side only, so it has no full interval and stays at 0 or
    // 1.
    if (i == 0 || i + 1 == m) continue;
    // The interval of a point runs between the midpoints to its neighbours. For the grid 1000,
    // 1010, 1020 and a gap at 1012, the middle point spans 1005 to 1015 and gets 7/10 = 0.7.
    const double a = wavelengths[i] - (wavelengths[i] - wavelengths[i - 1]) / 2.0;
    const double b = wavelengths[i] + (wavelengths[i + 1] - wavelengths[i]) / 2.0;
    if (a < lambdaG && lambdaG < b) A[i] = (lambdaG - a) / (b - a);
  }
  return A;
}

// The text, Z and internal-optics pointers are borrowed, so the copy refers to the same objects,
// while the models are owned and therefore cloned below. The scratch members are left out because
// each use refills them.
Quasi1DTextZClass::Quasi1DTextZClass(const Quasi1DTextZClass& other)
    : Quasi1DOpticsClass(other),
      frontText(other.frontText),
      rearText(other.rearText),
      frontZ(other.frontZ),
      rearZ(other.rearZ),
      frontInternal(other.frontInternal),
      rearInternal(other.rearInternal),
      frontFirstPass(other.frontFirstPass),
      rearFirstPass(other.rearFirstPass) {
  // The models point into their own records only during an evaluation, which sets them.
  if (other.frontModel) frontModel = std::make_unique<ExtendedBasoreModelClass>(*other.frontModel);
  if (other.rearModel) rearModel = std::make_unique<ExtendedBasoreModelClass>(*other.rearModel);
  for (ExtendedBasoreModelClass* model : {frontModel.get(), rearModel.get()})
    if (model != nullptr) model->illuminated = model->opposite = nullptr;
}

Quasi1DTextZClass& Quasi1DTextZClass::operator=(const Quasi1DTextZClass& other) {
  if (this != &other) {
    // The copy is complete before anything here changes, so an exception while cloning a model
    // leaves this object as it was. The second step relies on the class having a move assignment;
    // without one it would call this operator again without end.
    Quasi1DTextZClass copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Quasi1DTextZClass::~Quasi1DTextZClass() { ReleaseModels(); }

void Quasi1DTextZClass::ReleaseModels() {
  frontModel.reset();
  rearModel.reset();
}

// Keeps the addresses of its arguments, which must therefore outlive this object's use of them. A
// repeated call replaces the earlier set-up.
MessageList Quasi1DTextZClass::SetupModel(TextClass& frontTextIn, TextClass& rearTextIn,
                                          ZClass& frontZIn, ZClass& rearZIn,
                                          LumpedInternalOpticalClass& frontInternalIn,
                                          LumpedInternalOpticalClass& rearInternalIn,
                                          LumpedInternalOpticalClass& frontFirstPassIn,
                                          LumpedInternalOpticalClass& rearFirstPassIn) {
  MessageList messages;
  // Old models go first: a side that is now dark or has a type without a model gets no new one
  // below, and a leftover would mislead UsesRATPath.
  ReleaseModels();
  modelTypeName = "Text-Z";
  frontText = &frontTextIn;
  rearText = &rearTextIn;
  frontZ = &frontZIn;
  rearZ = &rearZIn;
  frontInternal = &frontInternalIn;
  rearInternal = &rearInternalIn;
  frontFirstPass = &frontFirstPassIn;
  rearFirstPass = &rearFirstPassIn;

  if (lightFromFront && HasModel(frontZ->Type)) {
    messages.Merge(CreateModel(frontModel, *frontZ, *frontText, *rearText, *frontInternal,
                               *rearInternal, W));
    if (messages.hasError) return messages;
  }
  // The same for light from the rear, with the rear as the entering side, hence the swapped texts
  // and internal optics.
  if (lightFromRear && HasModel(rearZ->Type)) {
    messages.Merge(CreateModel(rearModel, *rearZ, *rearText, *frontText, *rearInternal,
                               *frontInternal, W));
    if (messages.hasError) return messages;
  }

  // Runs for both sides whether lit or not, and rewrites the text itself, so it has to come before
  // a solve reads transmittances from it.
  messages.Merge(ApplySubcellLimit(*frontText, frontSkin));
  if (messages.hasError) return messages;
  messages.Merge(ApplySubcellLimit(*rearText, rearSkin));
  return messages;
}

// For the two subcell-limit types, replaces the text's optics by an absorptance computed from the
// skin's lumped-subcell layer: a step at its band gap, or a single Beer-Lambert pass through its
// thickness. Other types return untouched and without a message.
MessageList Quasi1DTextZClass::ApplySubcellLimit(TextClass& text, const SkinFeatureClass* skin) {
  MessageList messages;
  const bool sq = text.Type == "SQ subcell limit";
  if (!sq && text.Type != "Beer-Lambert subcell limit") return messages;
  if (skin == nullptr || !skin->hasSubcell) {
    messages.AddError(
        "'SQ subcell limit' and 'Beer-Lambert subcell limit' settings for Text require a tandem "
        "model, i.e. a subcell layer to be defined within the same side's skin");
    return messages;
  }
  if (skin->subcellIndex < 0 ||
      skin->subcellIndex >= static_cast<int32_t>(skin->electricalLayers.size()) ||
      skin->electricalLayers[skin->subcellIndex] == nullptr) {
    messages.AddError("internal: the lumped-subcell layer of skin '" + skin->Name +
                      "' is not in its layer list, please report bug");
    return messages;
  }
  SkinLayerClass& layer = *skin->electricalLayers[skin->subcellIndex];
  const std::vector<double>& grid = GetSpectralTables().allWavelengths;
  if (grid.empty())
    return MessageListWithError("internal: no wavelength grid for the subcell limit of Text, please report bug");
  std::vector<double> A;
  if (sq) {
    A = SQAbsorptance(grid, BandGapWavelength(LayerBandGap(layer)));
  } else {
    A.assign(grid.size(), 0.0);
    for (size_t i = 0; i < grid.size(); ++i) {
      // Starts at 0 so that a lookup which sets nothing yields no absorption.
      double alpha = 0.0;
      layer.optical.GetAbsorptionCoefficient(grid[i], alpha);  // its messages are not ours
      // Equals 1 - exp(-alpha d), written with expm1 to keep its digits when alpha d is tiny. With
      // alpha = 1e4 per cm and d = 1e-4 cm it is 0.632.
      A[i] = -std::expm1(-alpha * layer.thickness);
    }
  }
  messages.Merge(text.SetFromAbsorptance(grid, A));
  return messages;
}

// Decides whether the curves come from SolveRAT. A type containing Rtot on either side is enough,
// lit or not, whereas Basore and local count only on a lit side whose model was built.
bool Quasi1DTextZClass::UsesRATPath() const {
  if (frontZ == nullptr || rearZ == nullptr) return false;
  const std::string& front = frontZ->GetModelTypeString();
  const std::string& rear = rearZ->GetModelTypeString();
  if (frontModel && lightFromFront && IsBasoreOrLocal(front)) return true;
  if (ContainsRtot(front)) return true;
  if (rearModel && lightFromRear && IsBasoreOrLocal(rear)) return true;
  return ContainsRtot(rear);
}

// Fills one side's curves from the closed form, with the absorption of a path Z times W long. Each
// value is scaled by the share of the face free of metal, so the curves refer to light on the
// whole face.
MessageList Quasi1DTextZClass::FillSideCurves(OpticalResultMaps& results, const TextClass& text,
                                              const ZClass& z, double metallisedFraction) {
  const SpectralTables& tables = GetSpectralTables();
  const size_t n = tables.illumWavelengths.size();
  if (tables.illumN.size() < n || tables.illumAlpha.size() < n)
    return MessageListWithError("internal: optical constants of the bulk missing on the illumination grid, please report bug");
  std::vector<double>& abb = ZeroCurve(results, "AbbBulk", AbbBulkText, n);
  std::vector<double>& transmitted = ZeroCurve(results, "Text", TextText, n);
  std::vector<double>& aext = ZeroCurve(results, "Aext", AextText, n);
  std::vector<double>& rext = ZeroCurve(results, "Rext", RextText, n);
  // Null when the text has no subcell absorption; the curve is then not created.
  std::vector<double>* subcell =
      text.subcellAbsorption ? &ZeroCurve(results, "ASubcell", ASubcellText, n) : nullptr;
  const double shade = 1.0 - metallisedFraction;
  for (size_t i = 0; i < n; ++i) {
    const double lambda = tables.illumWavelengths[i];
    const double alpha = tables.illumAlpha[i];
    const double Z = z.GetZ(tables.illumN[i], alpha, W);
    const double t = text.GetTransmittance(lambda);
    // With Z = 4, alpha = 10 per cm and W = 0.02 cm the exponent is 0.8 and the absorbed share
    // 0.551; a transmittance of 0.95 and a metal share of 0.02 turn that into 0.513.
    abb[i] = -std::expm1(-Z * alpha * W) * t * shade;
    transmitted[i] = t * shade;
    aext[i] = text.GetParasiticAbsorptance(lambda) * shade;
    // Reflection is the remainder after transmission and the full external absorptance, which is
    // read separately from the parasitic part stored in Aext.
    rext[i] = (1.0 - t - text.GetExternalAbsorptance(lambda)) * shade;
    if (subcell != nullptr) (*subcell)[i] = text.GetGenerationAbsorptance(lambda) * shade;
  }
  return {};
}

// Adds each layer's absorptance to the curve of its material, so layers of one material share a
// curve: 0.02 and 0.03 give 0.05. The values accumulate across calls, which is why
// SolveIllumination zeroes these curves first.
void Quasi1DTextZClass::AddMaterialCurves(OpticalResultMaps& results, const TextClass& text,
                                          const SkinFeatureClass* skin) {
  const std::vector<double>& grid = GetSpectralTables().illumWavelengths;
  for (size_t m = 0; m < text.layerAbsorptances.size(); ++m) {
    const std::string* material = nullptr;
    // Absorptances and layers are matched by index. The text's own layer list takes precedence
    // over the skin's; an index without a layer is booked under the bare prefix.
    if (!text.ownLayers.empty()) {
      if (m < text.ownLayers.size()) material = &text.ownLayers[m].material;
    } else if (skin != nullptr && m < skin->opticalLayers.size() && skin->opticalLayers[m] != nullptr) {
      material = &skin->opticalLayers[m]->material;
    }
    curveName.assign(MaterialPrefix);
    if (material != nullptr) curveName.append(*material);
    auto found = results.curves.find(curveName);
    if (found == results.curves.end()) {
      found = results.curves.try_emplace(curveName).first;
      found->second.description = MaterialCurveText;
    }
    std::vector<double>& values = found->second.values;
    // Growing keeps the sums already present and appends zeros, which covers both a new curve and
    // one kept from a shorter grid.
    if (values.size() < grid.size()) values.resize(grid.size(), 0.0);
    for (size_t i = 0; i < grid.size(); ++i) values[i] += text.layerAbsorptances[m].Evaluate(grid[i]);
  }
}

MessageList Quasi1DTextZClass::SolveIllumination(IllumClass& front, IllumClass& rear) {
  MessageList messages;
  if (frontText == nullptr || rearText == nullptr || frontZ == nullptr || rearZ == nullptr ||
      frontFirstPass == nullptr || rearFirstPass == nullptr)
    return MessageListWithError("internal: Text-Z optics solved before its set-up, please report bug");
  // ComputeSideGeneration adds to the cell values it is given, so the accumulators are dealt with
  // before any side is computed.
  ClearAccumulators();
  ResetAccumulators();

  // This choice affects the result curves; the generation per cell comes from
  // ComputeSideGeneration below on either path.
  if (UsesRATPath()) {
    messages.Merge(SolveRAT());
    if (messages.hasError) return messages;
  } else {
    if (front.enabled) {
      messages.Merge(FillSideCurves(frontResults, *frontText, *frontZ, frontMetallisedFraction));
      if (messages.hasError) return messages;
    }
    if (rear.enabled) {
      messages.Merge(FillSideCurves(rearResults, *rearText, *rearZ, rearMetallisedFraction));
      if (messages.hasError) return messages;
    }
  }

  // A material curve counts the layers of this solve only, also when the maps were kept.
  for (OpticalResultMaps* results : {&frontResults, &rearResults})
    for (auto& [name, curve] : results->curves)
      if (name.rfind(MaterialPrefix, 0) == 0) std::fill(curve.values.begin(), curve.values.end(), 0.0);
  if (front.enabled) AddMaterialCurves(frontResults, *frontText, frontSkin);
  if (rear.enabled) AddMaterialCurves(rearResults, *rearText, rearSkin);

  // Written for both sides, so a disabled side reports 0 and not the value of an earlier solve.
  frontResults.scalars["JG"] = 0.0;
  rearResults.scalars["JG"] = 0.0;
  // One row per light side, holding borrowed pointers. The member own repeats the skin record on
  // the side the light enters, and flag is 1 for front light and 0 for rear light.
  struct SideRecords {
    bool enabled;
    IllumClass* light;
    GenerationRecord *bulk, *front, *rear, *own;
    TextClass* text;
    ZClass* z;
    OpticalResultMaps* results;
    int32_t flag;
  };
  for (const SideRecords& side :
       {SideRecords{front.enabled, &front, &bulkFront, &frontSkinFront, &rearSkinFront,
                    &frontSkinFront, frontText, frontZ, &frontResults, 1},
        SideRecords{rear.enabled, &rear, &bulkRear, &frontSkinRear, &rearSkinRear, &rearSkinRear,
                    rearText, rearZ, &rearResults, 0}}) {
    if (!side.enabled) continue;
    messages.Merge(ComputeSideGeneration(side.light->wavelengths, side.light->photonCurrent,
                                         side.bulk->spectral, side.front->spectral,
                                         side.rear->spectral, side.bulk->spectralSkinSide, *side.text,
                                         *side.z, side.flag));
    if (messages.hasError) return messages;
    // The total covers bulk and both skins but not the subcell, so the bulk is the remainder:
    // 0.040 in total with 0.001 and 0.0005 in the skins leaves 0.0385.
    side.bulk->spectralLumped = totalGeneration - frontSkinGeneration - rearSkinGeneration;
    side.front->spectralLumped = frontSkinGeneration;
    side.rear->spectralLumped = rearSkinGeneration;
    side.own->spectralSubcell = subcellGeneration;
    side.own->spectralSubcellCurve = subcellCurveTotal;
    // The subcell parts are added here because totalGeneration does not contain them.
    side.results->scalars["JG"] += totalGeneration + subcellGeneration + subcellCurveTotal;
  }
  return messages;
}

// For each wavelength, walks a first pass through the skin on the light's side, the bulk and the
// other skin, then spreads what light trapping adds evenly over the depth. Cell values are added
// to the vectors, whereas the total members restart from zero at each call.
MessageList Quasi1DTextZClass::ComputeSideGeneration(const std::vector<double>& wavelengths,
                                                     const std::vector<double>& fluxes,
                                                     std::vector<double>& bulk,
                                                     std::vector<double>& frontSkinCells,
                                                     std::vector<double>& rearSkinCells,
                                                     std::array<double, 2>& skinSide,
                                                     const TextClass& text, const ZClass& z,
                                                     int32_t side) {
  MessageList messages;
  totalGeneration = frontSkinGeneration = rearSkinGeneration = 0.0;
  subcellGeneration = subcellCurveTotal = 0.0;
  // The loops below index these vectors without further checks; fluxes may be longer than
  // wavelengths, but not shorter.
  if (bulk.size() != bulkCellWidths.size() || frontSkinCells.size() != frontSkinCellWidths.size() ||
      rearSkinCells.size() != rearSkinCellWidths.size() || fluxes.size() < wavelengths.size())
    return MessageListWithError("internal: generation vectors of the Text-Z optics not sized to its cells, please report bug");
  const LumpedInternalOpticalClass* firstPass = side == 1 ? frontFirstPass : rearFirstPass;
  const SpectralTables& tables = GetSpectralTables();
  // Compared once per call: on the illumination grid the optical constants are read by index,
  // otherwise each wavelength needs three interpolations.
  const bool sameGrid = wavelengths == tables.illumWavelengths &&
                        tables.illumN.size() == wavelengths.size() &&
                        tables.illumAlpha.size() == wavelengths.size() &&
                        tables.illumAlphaFCA.size() == wavelengths.size();

  const bool fromFront = side == 1;
  std::vector<double>& ownSkin = fromFront ? frontSkinCells : rearSkinCells;
  std::vector<double>& otherSkin = fromFront ? rearSkinCells : frontSkinCells;
  const std::vector<double>& ownWidths = fromFront ? frontSkinCellWidths : rearSkinCellWidths;
  const std::vector<double>& otherWidths = fromFront ? rearSkinCellWidths : frontSkinCellWidths;
  double& ownTotal = fromFront ? frontSkinGeneration : rearSkinGeneration;
  double& otherTotal = fromFront ? rearSkinGeneration : frontSkinGeneration;
  const int32_t bulkSize = static_cast<int32_t>(bulk.size());
  // First bulk entry on the light's path and the step along the list.
  const int32_t bulkStart = fromFront ? frontSkinCellIndex - 1 : rearSkinCellIndex + 1;
  // The list runs from rear to front. With the rear skin at entry 0, bulk cells at 1 to 3 and the
  // front skin at 4, front light visits 3, 2, 1 and rear light 1, 2, 3.
  const int32_t step = fromFront ? -1 : 1;
  const bool rearSkinEntry = bulkSize > 1 && rearSkinCellIndex >= 0 && rearSkinCellIndex < bulkSize;
  // The bulk cells next to the skins [rear, front]; the light enters the one on its own side
  // from the skin, the other from the bulk.
  const std::array<int32_t, 2> skinCells{rearSkinCellIndex >= 0 ? rearSkinCellIndex + 1 : -1,
                                         frontSkinCellIndex - 1};
  skinSideProfiles = true;
  // Room for the light left behind each cell of one first pass (kept, so solves do not allocate).
  const size_t passCells = ownSkin.size() + static_cast<size_t>(std::max(bulkCellCount, 0)) + otherSkin.size();
  if (passScratch.size() < passCells) passScratch.resize(passCells);

  for (size_t k = 0; k < wavelengths.size(); ++k) {
    const double lambda = wavelengths[k];
    const double flux = fluxes[k];
    double t = text.GetTransmittance(lambda);
    // Counted before the checks further down that skip a wavelength, so it is kept where the bulk
    // absorbs nothing.
    subcellCurveTotal += flux * text.GetSkinLayerGenerationAbsorptance(lambda);
    const double aGen = text.GetGenerationAbsorptance(lambda);

    double n = 0.0, alpha = 0.0, alphaFCA = 0.0;
    if (sameGrid) {
      n = tables.illumN[k];
      alpha = tables.illumAlpha[k];
      alphaFCA = tables.illumAlphaFCA[k];
    } else {
      SplineClass scratch;
      for (auto [table, value] : {std::pair{&tables.illumN, &n}, std::pair{&tables.illumAlpha, &alpha},
                                  std::pair{&tables.illumAlphaFCA, &alphaFCA}}) {
        messages.Merge(scratch.InterpolateSpline(tables.illumWavelengths, *table, lambda, *value));
        if (messages.hasError) return messages;
      }
    }
    // The wavelength is passed in cm here, hence the factor 1e-7 from nm.
    const double Z = z.GetGenerationZ(lambda * 1e-7, n, alpha, alphaFCA, W);
    // Refraction at a facet tilted by phi (radians) sets the slant of the path: thetaR from the
    // facet normal in the entering skin, theta1 from the depth axis further on. For 54.74 degrees
    // and n = 3.5 these are about 13.5 and 41.2 degrees, lengthening the paths by 1.028 and 1.33.
    // A flat face gives 1 for both.
    const double phi = text.facetAngle;
    const double thetaR = std::asin(std::sin(phi) / n);
    const double theta1 = phi - thetaR;
    const double kSkin = 1.0 / std::cos(thetaR);
    const double kBulk = 1.0 / std::cos(theta1);
    // The loss applies along the slanted path, hence the power kSkin. It lowers the light entering
    // the cells but not the subcell generation, which is taken from the unreduced flux.
    if (firstPass != nullptr && firstPass->ApppInFirstPass)
      t *= std::pow(1.0 - firstPass->GetApppFirstPass(lambda), kSkin);
    const double N = flux * t;
    subcellGeneration += flux * aGen;

    // Without any absorption (a bulk below its gap, no free carriers) nothing is generated;
    // alpha/alphaT would be 0/0.
    const double alphaT = alpha + alphaFCA;
    // The negated comparison also skips an alphaT that is not a number.
    if (!(alphaT > 0.0) || !(N != 0.0)) continue;
    const double ratio = alpha / alphaT;
    // The light left at the far side of each cell of the first pass, exp(-alphaT s) at the
    // path s walked so far, in the pass's order: the skin on the light's side, the bulk, the
    // other skin.
    double s = 0.0;
    double* const path = passScratch.data();
    size_t cells = 0;
    // Runs from the last entry down, as a skin's list ends at its outer surface; the other skin is
    // walked upwards from its entry next to the bulk.
    for (size_t c = ownSkin.size(); c-- > 0;) {
      s += ownWidths[c] * kSkin;
      path[cells++] = -alphaT * s;
    }
    for (int32_t c = 0, i = bulkStart; c < bulkCellCount && i >= 0 && i < bulkSize; ++c, i += step) {
      s += bulkCellWidths[i] * kBulk;
      path[cells++] = -alphaT * s;
    }
    // Light reaches this skin in its direction through the bulk, so the bulk's path factor
    // applies.
    for (size_t c = 0; c < otherSkin.size(); ++c) {
      s += otherWidths[c] * kBulk;
      path[cells++] = -alphaT * s;
    }
    ExponentialsInPlace(path, cells);
    // The walk below must take the cells in the same order and number as the three loops that
    // wrote the exponents, since each cell simply consumes the next entry.
    const double* next = path;
    double decay = 1.0, F = 0.0, walked = 0.0;
    double ownFirst = 0.0, otherFirst = 0.0;
    for (size_t c = ownSkin.size(); c-- > 0;) {
      const double G = FirstPassCell(N, ratio, *next++, decay);
      ownSkin[c] += G;
      ownFirst += G;
      walked += ownWidths[c];
    }
    // The generation of the cells next to the skins, whose skin-side shares are taken after
    // the walk, so that the loop over the cells makes no call.
    std::array<double, 2> skinCellGeneration{};
    std::array<bool, 2> skinCellWalked{false, false};
    for (int32_t c = 0, i = bulkStart; c < bulkCellCount && i >= 0 && i < bulkSize; ++c, i += step) {
      const double G = FirstPassCell(N, ratio, *next++, decay);
      bulk[i] += G;
      // Both sides are tested for each cell because a single bulk cell between two skins is next
      // to both.
      for (size_t e = 0; e < 2; ++e)
        if (i == skinCells[e]) {
          skinCellGeneration[e] = G;
          skinCellWalked[e] = true;
        }
      F += G;
      walked += bulkCellWidths[i];
    }
    for (size_t e = 0; e < 2; ++e)
      if (skinCellWalked[e]) {
        // Half the cell's optical thickness along the slanted path. Its sign says where the light
        // comes from: positive for the skin on the light's side, where the profile is highest
        // towards that skin, negative for the other. The comparison works because side and the
        // index e both use 0 for rear and 1 for front.
        const double x = alphaT * kBulk * bulkCellWidths[skinCells[e]] / 2.0;
        skinSide[e] += skinCellGeneration[e] * HalfCellSinkShare(e == static_cast<size_t>(side) ? x : -x);
      }
    for (size_t c = 0; c < otherSkin.size(); ++c) {
      const double G = FirstPassCell(N, ratio, *next++, decay);
      otherSkin[c] += G;
      otherFirst += G;
      walked += otherWidths[c];
    }
    F += ownFirst + otherFirst;
    ownTotal += ownFirst;
    otherTotal += otherFirst;
    // The rear skin's entry in the bulk list mirrors its first-pass sum; F already holds that
    // amount, so the total does not count it twice.
    if (rearSkinEntry) bulk[rearSkinCellIndex] += fromFront ? otherFirst : ownFirst;

    // Z is never below 1, so where free carriers take much of the light 1 - e^(-alpha Z W)
    // would exceed the band-to-band share alpha/alphaT of all light: that share bounds it.
    const double target = std::min(-std::expm1(-alpha * Z * W), ratio) * N;
    // What light trapping adds beyond the first pass, never negative. With N = 10, alpha Z W = 2
    // and a band-to-band share of 0.5, the target is 5 rather than 8.65; a first pass of 3 then
    // leaves 2.
    const double R = std::max(target - F, 0.0);
    totalGeneration += F + R;
    // The rest is shared by width over the cells the first pass walked, so that all of it
    // arrives also where the cells do not add up to W.
    if (!(R > 0.0) || !(walked > 0.0)) continue;
    const double perWidth = R / walked;
    // The skin totals grow along with the cells, so that the bulk figure SolveIllumination forms
    // by subtraction excludes the skins' part of the rest as well.
    for (size_t c = 0; c < rearSkinCells.size(); ++c) {
      rearSkinCells[c] += perWidth * rearSkinCellWidths[c];
      rearSkinGeneration += perWidth * rearSkinCellWidths[c];
    }
    for (int32_t i = 0; i < bulkSize; ++i) bulk[i] += perWidth * bulkCellWidths[i];
    // For an even profile a quarter of the cell's generation goes to the skin: half the cell lies
    // between node and skin, and on average half of what arises there reaches the skin.
    for (size_t e = 0; e < 2; ++e)
      if (skinCells[e] >= 0 && skinCells[e] < bulkSize) skinSide[e] += 0.25 * perWidth * bulkCellWidths[skinCells[e]];
    for (size_t c = 0; c < frontSkinCells.size(); ++c) {
      frontSkinCells[c] += perWidth * frontSkinCellWidths[c];
      frontSkinGeneration += perWidth * frontSkinCellWidths[c];
    }
  }
  return messages;
}
