/*
 * Holds the generation that an optics model computes for the cells of one subcell and hands it to
 * skins, mesh cells and luminescence sums. Init comes first: it lays out widths and centres from
 * rear to front and fixes the two skin indices that later methods use to tell skin entries from
 * bulk ones. ClearAccumulators and ResetAccumulators then size the records, and a derived class
 * fills them in its solve. EvaluateGeneration, FillCellValues and ApplyToSkins read them with the
 * weights a for front spectral, b for rear spectral and c for monochromatic light.
 */
#include "optics/Quasi1DOpticsClass.h"

#include <algorithm>
#include <cmath>

#include "optics/WavelengthTables.h"
#include "texture/ExtendedBasoreModelClass.h"

namespace {

// Zero-width nodes that a side adds next to its skin cell: two for a resolved subcell, one
// for metal by finite differences.
int32_t ZeroWidthNodes(const DomainSideRecord& side) {
  // A side with both adds three nodes. Init uses the count directly as the index of the rear skin
  // entry and subtracts it from N - 1 for the front one.
  return 2 * (side.HasSubcell ? 1 : 0) + (side.HasMetalNode ? 1 : 0);
}

// A detailed skin brings its own mesh cells; any other model is one cell as wide as the skin is
// deep. With W = 180 and a depth of 2, the centre is 179 at the front and 1 at the rear.
void SkinCells(const SkinFeatureClass& skin, bool atFront, double W, std::vector<double>& widths,
               std::vector<double>& centres) {
  if (skin.ElectricalModelType == "detailed") {
    widths = skin.detailedMesh.ZAxis.Widths;
    centres = skin.detailedMesh.ZAxis.Positions;
    return;
  }
  widths = {skin.skinDepth};
  centres = {atFront ? W - skin.skinDepth / 2.0 : skin.skinDepth / 2.0};
}

// Fraction of light that passes the metal and the pad of a face; an absent one blocks nothing.
// Shading fractions of 0.05 and 0.02 give 0.95 * 0.98 = 0.931.
double Transmission(const NodeCell& face) {
  const double metal = face.Metal != nullptr ? 1.0 - face.Metal->ShadingFraction : 1.0;
  const double pad = face.Pad != nullptr ? 1.0 - face.Pad->ShadingFraction : 1.0;
  return metal * pad;
}

// Touches the spectral half of the record only, so a new illumination solve can start without
// losing monochromatic results, and the other way round in ClearMonochromatic.
void ClearSpectral(GenerationRecord& record, size_t cells) {
  record.spectral.assign(cells, 0.0);
  record.spectralLumped = 0.0;
  record.spectralSubcell = 0.0;
  record.spectralSkinSide = {0.0, 0.0};
}

void ClearMonochromatic(GenerationRecord& record, size_t cells) {
  record.monochromatic.assign(cells, 0.0);
  record.monochromaticLumped = 0.0;
  record.monochromaticSubcell = 0.0;
  record.monochromaticSkinSide = {0.0, 0.0};
}

// Generation of one skin under both lights into the skin's total and its mesh column.
void ApplyToSkin(SkinFeatureClass& skin, const GenerationRecord& fromFront,
                 const GenerationRecord& fromRear, size_t cells, bool lightFront,
                 bool lightRear, double a, double b, double c, double share, bool keepPresolve) {
  if (skin.hasSubcell) {
    if (lightFront)
      skin.AddGenerationCurrent((a * fromFront.spectralSubcell + c * fromFront.monochromaticSubcell) * share);
    if (lightRear)
      skin.AddGenerationCurrent((b * fromRear.spectralSubcell + c * fromRear.monochromaticSubcell) * share);
  }
  // Values are added to what the column already holds, so that several optics objects can
  // contribute to one skin by their shares. The column has to be zeroed elsewhere before a new
  // round of contributions.
  double* column = skin.detailedMesh.GetNodeValueRow();
  // The column length is raised to at least 0 before the cast, since a negative value would become
  // a huge size_t and defeat the limit.
  const size_t length =
      std::min(cells, static_cast<size_t>(std::max(skin.detailedMesh.ColumnLength(), 0)));
  for (size_t k = 0; column != nullptr && k < length; ++k) {
    if (lightFront) column[k] += (a * fromFront.spectral[k] + c * fromFront.monochromatic[k]) * share;
    if (lightRear) column[k] += (c * fromRear.monochromatic[k] + b * fromRear.spectral[k]) * share;
  }
  if (!keepPresolve) skin.MarkGenerationChanged();
}

}  // namespace

// Stores the skins as plain pointers, so they must outlive this object, and copies the z axis,
// whose widths are then altered here. Either skin may be null; its depth then counts as 0 and its
// cell list stays empty. The accumulators are not resized here, so they must be cleared again
// after a new Init and before the next solve.
MessageList Quasi1DOpticsClass::Init(SkinFeatureClass* front, SkinFeatureClass* rear,
                                     bool fromFront, bool fromRear, double area,
                                     double frontShare, double rearShare,
                                     const DomainClass& domain, const MeshAxisRecord& mainZ,
                                     double deviceTemperature) {
  frontSkin = front;
  rearSkin = rear;
  lightFromFront = fromFront;
  lightFromRear = fromRear;
  areaFraction = area;
  frontSkinShare = frontShare;
  rearSkinShare = rearShare;
  temperature = deviceTemperature;
  W = domain.size[0];
  rearMetallisedFraction = frontMetallisedFraction = meshedArea = 0.0;

  std::vector<double> frontCentres, rearCentres;
  std::vector<double>& bulkCentres = bulkCellCentres;
  bulkCentres.clear();
  frontSkinCellWidths.clear();
  rearSkinCellWidths.clear();
  double tf = 0.0, tr = 0.0;
  if (frontSkin != nullptr) {
    SkinCells(*frontSkin, true, W, frontSkinCellWidths, frontCentres);
    tf = frontSkin->skinDepth;
  }
  if (rearSkin != nullptr) {
    SkinCells(*rearSkin, false, W, rearSkinCellWidths, rearCentres);
    tr = rearSkin->skinDepth;
  }

  const int32_t type = domain.deviceType;
  if (type == DeviceTypeCode::SemiconductorSkin) {
    bulkCellWidths.clear();
    bulkCentres.clear();
    bulkCellCount = 0;
  } else if (type == DeviceTypeCode::DetailedOneDimensional) {
    // Here the main mesh resolves the skins itself, so the separate skin lists are emptied. The
    // indices N and -1 lie just outside the grid, which makes every entry count as bulk.
    frontSkinCellWidths.clear();
    rearSkinCellWidths.clear();
    frontCentres.clear();
    rearCentres.clear();
    bulkCellWidths = mainZ.Widths;
    bulkCentres = mainZ.Positions;
    const int32_t N = static_cast<int32_t>(bulkCellWidths.size());
    frontSkinCellIndex = N;
    bulkCellCount = N;
    rearSkinCellIndex = -1;
  } else {
    bulkCellWidths = mainZ.Widths;
    bulkCentres = mainZ.Positions;
    const int32_t N = static_cast<int32_t>(bulkCellWidths.size());
    // With N = 10 and a resolved subcell on both sides, f = 10 - 1 - 2 = 7 and r = 2, so the bulk
    // entries are 3 to 6 and bulkCellCount becomes 7 - 2 - 1 = 4.
    int32_t f = N - 1 - ZeroWidthNodes(domain.sides[1]);
    // A rear side without skins has no skin node in the grid: every node above its zero-width
    // nodes is bulk.
    const int32_t r = rearSkin != nullptr || domain.sides[0].HasSkin ? ZeroWidthNodes(domain.sides[0]) : -1;
    if (N == 0 || static_cast<int32_t>(bulkCentres.size()) != N || f < 0 || r >= N || f <= r) {
      // A grid without room for both skin entries leaves no bulk cells.
      bulkCellWidths.clear();
      bulkCentres.clear();
      bulkCellCount = 0;
      frontSkinCellIndex = 0;
      rearSkinCellIndex = rearSkin != nullptr ? 0 : -1;
    } else {
      if (r >= 0) bulkCellWidths[r] = tr;
      bulkCellWidths[f] = tf;
      if (type == DeviceTypeCode::EquivalentCircuit) {
        // The equivalent circuit gets one bulk cell that spans the whole space between the skins,
        // centred between the heights tr and W - tf. Inserting it at f pushes the front skin up
        // one entry, hence the increment of f.
        bulkCellWidths.insert(bulkCellWidths.begin() + f, W - tf - tr);
        bulkCentres.insert(bulkCentres.begin() + f, (W - tf + tr) / 2.0);
        ++f;
      } else {
        // The skins overlap the cells next to them; the centres stay where the grid put them.
        for (int32_t i = 0; i < N && tr > bulkCentres[i] - bulkCellWidths[i] / 2.0; ++i)
          bulkCellWidths[i] = std::max(bulkCentres[i] + bulkCellWidths[i] / 2.0 - tr, 0.0);
        // The loop above treats the entry of the rear skin like any other cell and may have shrunk
        // it, so its width is set again. The front entry is restored in the same way after the
        // next loop.
        if (r >= 0) bulkCellWidths[r] = tr;
        // Trims from the front surface downwards and stops at the first cell that the skin does
        // not reach. With W = 180 and tf = 1, a cell from 177.5 to 179.5 has its upper edge 0.5
        // below the surface and shrinks from 2 to 180 - 178.5 + 1 - 1 = 1.5. A cell wholly inside
        // the skin ends at 0.
        for (int32_t i = N - 1; i >= 0 && tf > W - bulkCentres[i] - bulkCellWidths[i] / 2.0; --i)
          bulkCellWidths[i] = std::max(W - bulkCentres[i] + bulkCellWidths[i] / 2.0 - tf, 0.0);
      }
      bulkCellCount = f - r - 1;
      bulkCellWidths[f] = tf;
      frontSkinCellIndex = f;
      rearSkinCellIndex = r;
    }
  }

  // The combined list runs rear skin, bulk, front skin, without the zero-width nodes and without
  // the skin entries of the bulk grid. Its positions therefore differ in general from indices into
  // bulkCellWidths.
  cellHeights.clear();
  cellHeights.insert(cellHeights.end(), rearCentres.begin(), rearCentres.end());
  for (int32_t i = rearSkinCellIndex + 1; i <= rearSkinCellIndex + bulkCellCount; ++i)
    if (i >= 0 && i < static_cast<int32_t>(bulkCentres.size())) cellHeights.push_back(bulkCentres[i]);
  cellHeights.insert(cellHeights.end(), frontCentres.begin(), frontCentres.end());
  cellDepths.resize(cellHeights.size());
  for (size_t i = 0; i < cellHeights.size(); ++i) cellDepths[i] = W - cellHeights[i];
  return {};
}

// A domain without a main z mesh passes an empty axis, which leaves no bulk cells but still sets
// up the skins.
MessageList Quasi1DOpticsClass::Init(SkinFeatureClass* front, SkinFeatureClass* rear,
                                     bool fromFront, bool fromRear, double area,
                                     double frontShare, double rearShare,
                                     const DomainClass& domain, double deviceTemperature) {
  const MeshAxisRecord* mainZ = domain.GetMainMeshZNodes();
  return Init(front, rear, fromFront, fromRear, area, frontShare, rearShare, domain,
              mainZ != nullptr ? *mainZ : MeshAxisRecord{}, deviceTemperature);
}

// Init zeroes meshedArea, so the share is 1 until some meshed area has been recorded; this also
// avoids a division by zero. GetRearShare follows the same rule.
double Quasi1DOpticsClass::GetFrontShare() const {
  return meshedArea > 0.0 ? frontIlluminatedArea / meshedArea : 1.0;
}

double Quasi1DOpticsClass::GetRearShare() const {
  return meshedArea > 0.0 ? rearIlluminatedArea / meshedArea : 1.0;
}

// Compares identity, not content: both pointers must be the very ones given to Init, and a null
// matches only a missing skin.
bool Quasi1DOpticsClass::Connects(const SkinFeatureClass* front,
                                  const SkinFeatureClass* rear) const {
  return front == frontSkin && rear == rearSkin;
}

// The four solves of the base do nothing but return an error that names the model, so a derived
// class overrides just those it supports.
MessageList Quasi1DOpticsClass::SolveRAT() {
  return MessageListWithError("internal: solving for RAT not supported by '" + modelTypeName +
                              "' model type");
}

MessageList Quasi1DOpticsClass::SolveIllumination(IllumClass&, IllumClass&) {
  return MessageListWithError("internal: solving for illumination not supported by '" +
                              modelTypeName + "' model type");
}

MessageList Quasi1DOpticsClass::SolveMonochromatic(double, double, std::string, bool) {
  return MessageListWithError(
      "solving for monochromatic illumination (=QE) not supported by '" + modelTypeName +
      "' model type");
}

MessageList Quasi1DOpticsClass::SolveLuminescence() {
  return MessageListWithError("internal: solving for luminescence not supported by '" +
                              modelTypeName + "' model type");
}

// Writes the generation of each grid entry into cells and the skin terms into the two faces. The
// factor x scales the cell values only; the totals qF and qR are summed without it. Both faces and
// all four totals are reset first, so nothing carries over from an earlier call.
MessageList Quasi1DOpticsClass::EvaluateGeneration(double* cells, double x, NodeCell& F,
                                                   NodeCell& R, double a, double b, double c,
                                                   double& qF, double& qR, double& sF,
                                                   double& sR) {
  MessageList messages;
  qF = qR = sF = sR = 0.0;
  const double gF = Transmission(F);
  const double gR = Transmission(R);
  F.SubcellGeneration = F.Source = R.SubcellGeneration = R.Source = 0.0;
  // A share of -1 means that no skin-side share applies, as distinct from 0, which is a valid
  // share.
  F.SkinSideShare = R.SkinSideShare = -1.0;
  // A weight counts only if the face on that side has the matching light: a and b need an
  // Illumination, c needs the Monochromatic flag and is checked for each face on its own.
  const double aF = F.Illumination != nullptr ? a : 0.0;
  const double bR = R.Illumination != nullptr ? b : 0.0;
  const double cF = F.Monochromatic ? c : 0.0;
  const double cR = R.Monochromatic ? c : 0.0;

  // Adds the front-light and the rear-light term of one quantity to a face field and a total.
  auto addBothLights = [&](double monoFront, double specFront, double monoRear, double specRear,
                           double& field, double& total) {
    if (lightFromFront) {
      const double u = (cF * monoFront + aF * specFront) * gF;
      field += u;
      total += u;
    }
    if (lightFromRear) {
      const double u = (cR * monoRear + bR * specRear) * gR;
      field += u;
      total += u;
    }
  };
  // Subcell and subcell-curve terms of the skin of one face.
  auto faceTerms = [&](NodeCell& face, const GenerationRecord& fromFront,
                       const GenerationRecord& fromRear, double& q, double& s) {
    if (face.Skin == nullptr) return;
    if (face.Skin->hasSubcell)
      addBothLights(fromFront.monochromaticSubcell, fromFront.spectralSubcell,
                    fromRear.monochromaticSubcell, fromRear.spectralSubcell,
                    face.SubcellGeneration, s);
    addBothLights(fromFront.monochromaticSubcellCurve, fromFront.spectralSubcellCurve,
                  fromRear.monochromaticSubcellCurve, fromRear.spectralSubcellCurve, face.Source,
                  q);
  };
  faceTerms(F, frontSkinFront, frontSkinRear, qF, sF);
  faceTerms(R, rearSkinFront, rearSkinRear, qR, sR);

  auto lumped = [&](const GenerationRecord& fromFront, const GenerationRecord& fromRear) {
    double v = 0.0;
    if (lightFromFront) {
      const double u = (cF * fromFront.monochromaticLumped + aF * fromFront.spectralLumped) * gF;
      v += u * x;
      qF += u;
    }
    if (lightFromRear) {
      const double u = (cR * fromRear.monochromaticLumped + bR * fromRear.spectralLumped) * gR;
      v += u * x;
      qR += u;
    }
    return v;
  };
  const size_t count = bulkCellWidths.size();
  for (size_t i = 0; i < count; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    double v = 0.0;
    // The grid holds a skin as a single entry, however many cells its own mesh has, so it takes
    // the lumped sum of the skin record instead of a bulk value.
    if (index == frontSkinCellIndex) {
      v = lumped(frontSkinFront, frontSkinRear);
    } else if (index == rearSkinCellIndex) {
      v = lumped(rearSkinFront, rearSkinRear);
    } else {
      if (lightFromFront && i < bulkFront.spectral.size() && i < bulkFront.monochromatic.size()) {
        const double u = (aF * bulkFront.spectral[i] + cF * bulkFront.monochromatic[i]) * gF;
        v += u * x;
        qF += u;
      }
      if (lightFromRear && i < bulkRear.spectral.size() && i < bulkRear.monochromatic.size()) {
        const double u = (bR * bulkRear.spectral[i] + cR * bulkRear.monochromatic[i]) * gR;
        v += u * x;
        qR += u;
      }
    }
    cells[i] = v;
    // Stops at the first NaN: this cell has been written, the ones above it have not, and the
    // skin-side shares stay at -1. The caller must not use the cells after this error.
    if (std::isnan(v)) {
      messages.AddError("internal: NaN generation detected");
      return messages;
    }
  }
  if (!skinSideProfiles) return messages;
  // The skin-side shares of the cells next to the skins, weighted as their values are.
  const auto share = [&](int32_t index, size_t side) {
    // Divides the skin-side part of a cell by its whole generation, both with the same weights and
    // transmissions. A part of 0.3 in a whole of 1.2 gives 0.25; a cell without generation gives 0
    // rather than a division by zero.
    if (index < 0 || static_cast<size_t>(index) >= count) return -1.0;
    const size_t i = static_cast<size_t>(index);
    double part = 0.0, whole = 0.0;
    if (lightFromFront && i < bulkFront.spectral.size() && i < bulkFront.monochromatic.size()) {
      part += (aF * bulkFront.spectralSkinSide[side] + cF * bulkFront.monochromaticSkinSide[side]) * gF;
      whole += (aF * bulkFront.spectral[i] + cF * bulkFront.monochromatic[i]) * gF;
    }
    if (lightFromRear && i < bulkRear.spectral.size() && i < bulkRear.monochromatic.size()) {
      part += (bR * bulkRear.spectralSkinSide[side] + cR * bulkRear.monochromaticSkinSide[side]) * gR;
      whole += (bR * bulkRear.spectral[i] + cR * bulkRear.monochromatic[i]) * gR;
    }
    return whole > 0.0 ? std::clamp(part / whole, 0.0, 1.0) : 0.0;
  };
  // For skins at entries 7 and 2 these are cells 6 and 3. With skins at neighbouring entries, such
  // as 1 and 0, each would land on the opposite skin, so the tests below leave the shares at -1.
  const int32_t frontCell = frontSkinCellIndex - 1, rearCell = rearSkinCellIndex + 1;
  if (F.Skin != nullptr && frontCell != rearSkinCellIndex) F.SkinSideShare = share(frontCell, 1);
  if (R.Skin != nullptr && rearSkinCellIndex >= 0 && rearCell != frontSkinCellIndex) R.SkinSideShare = share(rearCell, 0);
  return messages;
}

// Adds an exponentially absorbed profile to the cells, measured from the side whose skin has a
// subcell; the front wins if both have one. Without any subcell the cells stay as they are.
MessageList Quasi1DOpticsClass::FillGenerationProfile(double* cells, double scale,
                                                      double alpha) {
  const bool fromFront = frontSkin != nullptr && frontSkin->hasSubcell;
  const bool fromRear = rearSkin != nullptr && rearSkin->hasSubcell;
  if (!fromFront && !fromRear) return {};
  // Each entry's own centre is its height; the combined-list heights line up with the bulk
  // entries only for one-cell skins at entry 0.
  const int32_t count =
      static_cast<int32_t>(std::min(bulkCellWidths.size(), bulkCellCentres.size()));
  for (int32_t i = 0; i < count; ++i) {
    const double w = bulkCellWidths[i];
    const double height = bulkCellCentres[i];
    if (i < std::max(rearSkinCellIndex, 0) || i > frontSkinCellIndex) continue;
    const double z = fromFront ? W - height : height;
    // Absorption between the two edges of the cell. With alpha = 1, w = 1 and z = 0.5 it is scale
    // * (1 - exp(-1)), about 0.632 * scale. Where cells adjoin, the inner edge terms cancel in the
    // sum.
    cells[i] += scale * (std::exp(-alpha * (z - w / 2.0)) - std::exp(-alpha * (z + w / 2.0)));
  }
  return {};
}

// Gives the weighted bulk records as they stand, without the shading, face checks and lumped skin
// values of EvaluateGeneration. Cells are overwritten, and pF and pR return the sum for each
// light.
MessageList Quasi1DOpticsClass::FillCellValues(double* cells, double a, double b, double c,
                                               double& pF, double& pR) {
  pF = pR = 0.0;
  for (size_t i = 0; i < bulkCellWidths.size(); ++i) {
    double v = 0.0;
    if (lightFromFront && i < bulkFront.spectral.size() && i < bulkFront.monochromatic.size()) {
      const double u = c * bulkFront.monochromatic[i] + a * bulkFront.spectral[i];
      v = u;
      pF += u;
    }
    if (lightFromRear && i < bulkRear.spectral.size() && i < bulkRear.monochromatic.size()) {
      const double u = c * bulkRear.monochromatic[i] + b * bulkRear.spectral[i];
      v += u;
      pR += u;
    }
    cells[i] = v;
  }
  return {};
}

MessageList Quasi1DOpticsClass::AddLuminescence(const std::vector<double>& deltaMu,
                                                const NodeCell* frontFace,
                                                const NodeCell* rearFace,
                                                std::vector<double>& spectrum) {
  // Only this model goes on to use the escape table; every other one gets the answer of its own
  // SolveLuminescence.
  if (modelTypeName != "Text-Z") return SolveLuminescence();
  const SpectralTables& tables = GetSpectralTables();
  const size_t m = tables.lumWavelengths.size();
  if (bulkEscape.size() < m || tables.lumN.size() < m || tables.lumAlpha.size() < m)
    return MessageListWithError(
        "internal: luminescence escape probabilities missing, the luminescence solve must run "
        "first, please report bug");
  // The range includes both skin entries: indices 2 and 7 give first = 2 and last = 8. A front
  // index of -1 gives last = 0 and thus an empty sum.
  const size_t first = static_cast<size_t>(std::max(rearSkinCellIndex, 0));
  const size_t last = std::min(static_cast<size_t>(std::max(frontSkinCellIndex, -1) + 1),
                               bulkCellWidths.size());
  if (deltaMu.size() < last)
    return MessageListWithError("internal: quasi-Fermi-level splitting of " +
                                std::to_string(deltaMu.size()) + " cells for " +
                                std::to_string(last) + " optics cells, please report bug");
  double b = 1.0;
  if (lightFromFront && frontFace != nullptr) b *= Transmission(*frontFace);
  if (lightFromRear && rearFace != nullptr) b *= Transmission(*rearFace);
  // The spectrum is replaced, not added to, so a caller that sums several objects has to do so
  // itself.
  spectrum.assign(m, 0.0);
  for (size_t j = 0; j < m; ++j) {
    // Each wavelength sums emitted flux times escape probability times cell width over the cells.
    // A row of the escape table that is shorter than the range simply ends the sum early.
    const std::vector<double>& escape = bulkEscape[j];
    double sum = 0.0;
    for (size_t k = first; k < last && k < escape.size(); ++k)
      sum += GeneralizedPlanckFlux(tables.lumWavelengths[j], tables.lumN[j], tables.lumAlpha[j],
                                   deltaMu[k], temperature) *
             escape[k] * bulkCellWidths[k];
    spectrum[j] = sum * b;
  }
  return {};
}

// The cell count passed on is the smallest of the width list and the four record arrays, because
// ApplyToSkin reads all four at the same index without checking. Records that were never sized
// thus give no cell contribution.
MessageList Quasi1DOpticsClass::ApplyToSkins(double a, double b, double c, bool keepPresolve) {
  if (frontSkin != nullptr)
    ApplyToSkin(*frontSkin, frontSkinFront, frontSkinRear,
                std::min({frontSkinCellWidths.size(), frontSkinFront.spectral.size(),
                          frontSkinFront.monochromatic.size(), frontSkinRear.spectral.size(),
                          frontSkinRear.monochromatic.size()}),
                lightFromFront, lightFromRear, a, b, c, frontSkinShare, keepPresolve);
  if (rearSkin != nullptr)
    ApplyToSkin(*rearSkin, rearSkinFront, rearSkinRear,
                std::min({rearSkinCellWidths.size(), rearSkinFront.spectral.size(),
                          rearSkinFront.monochromatic.size(), rearSkinRear.spectral.size(),
                          rearSkinRear.monochromatic.size()}),
                lightFromFront, lightFromRear, a, b, c, rearSkinShare, keepPresolve);
  return {};
}

// In the record names the first part is the place and the last the light: frontSkinRear is
// generation in the front skin by rear light. Sizes come from the lists that Init built, so Init
// must have run.
void Quasi1DOpticsClass::ClearAccumulators() {
  ClearSpectral(bulkFront, bulkCellWidths.size());
  ClearSpectral(bulkRear, bulkCellWidths.size());
  ClearSpectral(frontSkinFront, frontSkinCellWidths.size());
  ClearSpectral(frontSkinRear, frontSkinCellWidths.size());
  ClearSpectral(rearSkinFront, rearSkinCellWidths.size());
  ClearSpectral(rearSkinRear, rearSkinCellWidths.size());
}

void Quasi1DOpticsClass::ResetAccumulators() {
  ClearMonochromatic(bulkFront, bulkCellWidths.size());
  ClearMonochromatic(bulkRear, bulkCellWidths.size());
  ClearMonochromatic(frontSkinFront, frontSkinCellWidths.size());
  ClearMonochromatic(frontSkinRear, frontSkinCellWidths.size());
  ClearMonochromatic(rearSkinFront, rearSkinCellWidths.size());
  ClearMonochromatic(rearSkinRear, rearSkinCellWidths.size());
}
