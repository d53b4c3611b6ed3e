// The optics preparation: binds the optical solver to the read and meshed device. It gives
// the bulk its free-carrier absorption, pairs the front and rear skins into subcells by the
// overlap of their outlines, keeps one reflection model per distinct detailed external
// optics, runs the light-trapping stage and creates one optics object per subcell, whose
// illuminated and metal-shaded areas it then measures on the bulk meshes.
#include <clipper.hpp>

#include "device/DomainClass.h"
#include "optics/OSolverClass.h"
#include "optics/WavelengthTables.h"

namespace {

constexpr double Pi = 3.14159265359;

// The lateral extents are size[1] and size[2]; size[0] is the thickness, as Prepare reads it.
double DomainArea(const DomainClass& domain) { return domain.size[1] * domain.size[2]; }

// Area (cm2) of the intersection of the visible outlines of two skins.
MessageList OverlapArea(const SkinFeatureClass& front, const SkinFeatureClass& rear, double& area) {
  // A failure leaves area unset, so the caller has to test the messages before it uses the value.
  MessageList messages;
  ClipperLib::Paths solution;
  try {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(front.geometry.VisiblePolygons, ClipperLib::ptSubject, true);
    clipper.AddPaths(rear.geometry.VisiblePolygons, ClipperLib::ptClip, true);
    // With the non-zero rule, polygons of one skin that overlap with the same orientation count
    // once, so the result is the area covered and not the sum of the polygons.
    if (!clipper.Execute(ClipperLib::ctIntersection, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero)) {
      messages.AddError("internal: feature clipping problem");
      return messages;
    }
  } catch (...) {
    // Clipper reports some bad input, such as coordinates beyond its range, by throwing; the
    // exception is turned into an ordinary error message here so that it does not leave the
    // preparation.
    messages.AddError("internal: feature clipping problem");
    return messages;
  }
  area = 0.0;
  // Clipper's Area is signed and holes run opposite to outer outlines, so the plain sum subtracts
  // them. The outlines are integers with 1e10 units per cm: a square of 1 cm by 1 cm gives 1e10 *
  // 1e10 / 1e20 = 1 cm2.
  for (const ClipperLib::Path& path : solution) area += ClipperLib::Area(path) / 1e20;
  return messages;
}

// Transmitted fraction of a surface cell under its metal and its pad.
double CellTransmission(const NodeCell& cell) {
  // A missing metal or pad transmits fully. The two act one after the other, so their
  // transmissions multiply: shading fractions of 0.2 and 0.1 give 0.8 * 0.9 = 0.72.
  const double metal = cell.Metal != nullptr ? 1.0 - cell.Metal->ShadingFraction : 1.0;
  const double pad = cell.Pad != nullptr ? 1.0 - cell.Pad->ShadingFraction : 1.0;
  return metal * pad;
}

// The side completes the option name in the message: "Front" yields
// 'Optical.TextZ.FrontText.IncludeShading=1'.
std::string ShadingTwice(const char* side) {
  return std::string(
             "it is inconsistent to simulate a device with shading by metal features AND effectively including "
             "shading determined by Rtot metal correction in Text via 'Optical.TextZ.") +
         side + "Text.IncludeShading=1'";
}

}  // namespace

// The order of the steps matters. The free-carrier absorption goes into BulkOptics before the
// reflection models are set up from it; CollectSkins fills the lists that the later steps pair;
// the detailed optics write the Texts that PrepareSubcells hands to its objects; and MeasureAreas
// walks the objects PrepareSubcells created. The first error ends the preparation.
MessageList OSolverClass::Prepare(DomainClass& device) {
  MessageList messages;
  // The solver keeps a plain pointer and does not own the device, which must outlive every later
  // use of the solver's domain.
  domain = &device;
  thickness = device.size[0];
  messages.Merge(PrepareFreeCarrierAbsorption());
  if (messages.hasError) return messages;
  // The thickness has to be in place before PrepareSubcells passes DefinedGeneration to the
  // subcell objects.
  if (generationModelType == "defined-generation") DefinedGeneration.W = thickness;

  std::vector<SkinFeatureClass*> front, rear;
  messages.Merge(CollectSkins(front, rear));
  if (messages.hasError) return messages;
  messages.Merge(PrepareDetailedOptics(front, rear));
  if (messages.hasError) return messages;
  if (textZNeeded) {
    messages.Merge(PrepareLightTrapping(&device));
    if (messages.hasError) return messages;
  }
  messages.Merge(PrepareSubcells(front, rear));
  if (messages.hasError) return messages;
  messages.Merge(MeasureAreas());
  return messages;
}

// Fills the free-carrier coefficient on the illumination and luminescence grids, and on the full
// optical grid for the extinction coefficient given to BulkOptics. The values come either from the
// bulk material and its carrier densities or from the curve BulkOptics holds.
MessageList OSolverClass::PrepareFreeCarrierAbsorption() {
  MessageList messages;
  SpectralTables& tables = GetSpectralTables();
  std::vector<double> all;
  if (fcaFromModel) {
    // A resistive device has no semiconductor bulk to absorb in, and an equivalent-circuit bulk
    // described by its J0 alone has no carrier densities: their coefficients stay 0.
    const bool resistive =
        domain->deviceType == DeviceTypeCode::Resistive || domain->deviceType == DeviceTypeCode::ResistiveWithoutBulk;
    const bool carrierFree = resistive || domain->bulkByJ0;
    MaterialClass* material = carrierFree ? nullptr : domain->bulkState.Material.get();
    if (material == nullptr && !carrierFree) {
      messages.AddError("internal: the bulk has no material for its free-carrier absorption, please report bug");
      return messages;
    }
    // The equilibrium carrier densities of the bulk; a device read without its electrical
    // solution has none computed, and its doping stands in for them.
    const SemiconductorStateClass& bulk = domain->bulkState;
    // Both densities switch source together: one positive equilibrium value is enough to use the
    // pair. With n0Eq = 0 and p0Eq = 1e16, n stays 0 and does not fall back to ND, so equilibrium
    // and doping values are never mixed.
    const double n = bulk.n0Eq > 0.0 || bulk.p0Eq > 0.0 ? bulk.n0Eq : domain->ND;
    const double p = bulk.n0Eq > 0.0 || bulk.p0Eq > 0.0 ? bulk.p0Eq : domain->NA;
    auto fill = [&](const std::vector<double>& grid, std::vector<double>& alpha) {
      // The zeros written here are the final result when there is no material, because the loop
      // below then does not run.
      alpha.assign(grid.size(), 0.0);
      for (size_t i = 0; material != nullptr && i < grid.size(); ++i)
        material->GetFreeCarrierAbsorption(n, p, grid[i], alpha[i]);
    };
    fill(tables.illumWavelengths, tables.illumAlphaFCA);
    fill(tables.lumWavelengths, tables.lumAlphaFCA);
    fill(tables.allWavelengths, all);
  } else {
    auto curve = [&](const std::vector<double>& grid, std::vector<double>& alpha) {
      // An empty grid is skipped and leaves its target as it was.
      if (grid.empty()) return;
      std::vector<double> wavelengths = grid;
      messages.Merge(BulkOptics.GetFreeCarrierAbsorptionCurve(wavelengths, alpha));
    };
    curve(tables.illumWavelengths, tables.illumAlphaFCA);
    if (messages.hasError) return messages;
    curve(tables.lumWavelengths, tables.lumAlphaFCA);
    if (messages.hasError) return messages;
    all.assign(tables.allWavelengths.size(), 0.0);
    curve(tables.allWavelengths, all);
    if (messages.hasError) return messages;
  }
  // k = alpha lambda / (4 pi), lambda in cm.
  std::vector<double> k(tables.allWavelengths.size(), 0.0);
  // The factor 1e-7 turns nm into cm. At 1200 nm and alpha = 1 cm-1, k = 1.2e-4 * 1 * 0.25 / Pi,
  // about 9.5e-6. Entries without a coefficient keep k = 0.
  for (size_t i = 0; i < k.size() && i < all.size(); ++i)
    k[i] = tables.allWavelengths[i] * 1e-7 * all[i] * 0.25 / Pi;
  messages.Merge(BulkOptics.SetAbsorptionCurve(tables.allWavelengths, k));
  return messages;
}

// Returns the skins that PrepareSubcells will pair. A null entry in rear stands for "no rear
// skin", so code that walks the list has to test for it. The pointers refer to skins owned by the
// device.
MessageList OSolverClass::CollectSkins(std::vector<SkinFeatureClass*>& front, std::vector<SkinFeatureClass*>& rear) {
  MessageList messages;
  // Side 0 is the rear and side 1 the front, here and in the bulk meshes.
  rear = domain->sides[0].skins;
  front = domain->sides[1].skins;
  const bool semiconductorSkin = domain->deviceType == DeviceTypeCode::SemiconductorSkin;
  if (semiconductorSkin || rear.empty()) {
    // One subcell per front skin without a rear skin; the skin solver solves its first skin.
    SkinFeatureClass* first = domain->skinFeatures.empty() ? nullptr : &domain->skinFeatures.front();
    // The skin solver drops whatever lies on the front plane and takes the device's first skin
    // instead; other devices do so only when the front plane has no skin.
    if (semiconductorSkin || front.empty()) front.clear();
    if (front.empty() && first != nullptr) front.push_back(first);
    // The single null entry keeps the pair count at front.size() * rear.size(): three front skins
    // give three subcells. Without a front skin the list is emptied again, so that nothing is
    // paired.
    rear.assign(1, nullptr);
    if (front.empty()) rear.clear();
    if (RearIllumination.enabled) {
      messages.AddError("internal: trying to solve rear illumination without rear skins");
      return messages;
    }
    if (luminescenceNeeded && semiconductorSkin) {
      messages.AddError("luminescence (and photorecycling) are not compatibel with the skin solver");
      return messages;
    }
    if (luminescenceNeeded && detectionSide == "rear") {
      messages.AddError("internal: trying to detect rear luminenescence without rear skins");
      return messages;
    }
  }
  // A missing front skin is an error only when optics are asked for; otherwise the empty list
  // simply leads to zero subcells.
  if (front.empty() && (illuminationNeeded || luminescenceNeeded)) {
    messages.AddError(
        "the optical model needs a skin feature on the front side; define at least one SkinFeature on the front "
        "plane");
    return messages;
  }
  return messages;
}

// Assigns the reflection models to slots: first the front layer list, then the rear one, then one
// slot per distinct skin optics. The variable count is the number of slots set up in this pass.
// Models are addressed by index because resizing the vector may move them.
MessageList OSolverClass::PrepareDetailedOptics(const std::vector<SkinFeatureClass*>& front,
                                                const std::vector<SkinFeatureClass*>& rear) {
  MessageList messages;
  const SpectralTables& tables = GetSpectralTables();
  // The skin pointers of an earlier preparation may no longer be valid, so they go before new ones
  // are collected.
  for (RTTMMModel& model : reflectionModels) model.servedSkins.clear();
  size_t count = 0;
  const bool frontGlobal = FrontText.Type == "detailed";
  const bool rearGlobal = RearText.Type == "detailed";
  if (frontGlobal) {
    if (reflectionModels.size() < 1) reflectionModels.resize(1);
    messages.Merge(reflectionModels[0].SetupFromLayerList(FrontText, BulkOptics));
    if (messages.hasError) return messages;
    count = 1;
  }
  if (rearGlobal) {
    if (reflectionModels.size() < count + 1) reflectionModels.resize(count + 1);
    messages.Merge(reflectionModels[count].SetupFromLayerList(RearText, BulkOptics));
    if (messages.hasError) return messages;
    ++count;
  }
  auto side = [&](const std::vector<SkinFeatureClass*>& skins, bool global, const char* error) {
    for (SkinFeatureClass* skin : skins) {
      if (skin == nullptr) continue;
      if (skin->externalOpticsDetailed) {
        if (global) {
          messages.AddError(error);
          return;
        }
        bool served = false;
        // Only slots already set up in this pass are compared; a model left from an earlier
        // preparation sits at or beyond count and cannot claim a skin.
        for (size_t m = 0; m < count; ++m) {
          if (!reflectionModels[m].IsUpToDate(*skin)) continue;
          reflectionModels[m].servedSkins.push_back(skin);
          served = true;
        }
        if (!served) {
          if (reflectionModels.size() < count + 1) reflectionModels.resize(count + 1);
          messages.Merge(reflectionModels[count].SetupFromSkin(*skin, BulkOptics));
          if (messages.hasError) return;
          ++count;
        }
      }
      // Runs for skins with and without detailed external optics, on the full optical grid.
      messages.Merge(skin->ComputeLayerOptics(tables.allWavelengths));
      // This return leaves just the lambda; the check after each call of side passes the error on.
      if (messages.hasError) return;
    }
  };
  side(front, frontGlobal, "front detailed external optics are defined both globally and for a SkinFeature");
  if (messages.hasError) return messages;
  side(rear, rearGlobal, "rear detailed external optics are defined both globally and for a SkinFeature");
  if (messages.hasError) return messages;
  // Drops models beyond those used now, so that EvaluateDetailedOptics does not compute leftovers.
  reflectionModels.resize(count);
  return EvaluateDetailedOptics();
}

// Computes the reflection models whose result is used and writes transmission and absorption into
// the Text of the layer list or of each served skin. PrepareSubcells later picks these Texts up.
MessageList OSolverClass::EvaluateDetailedOptics() {
  MessageList messages;
  const std::vector<double>& wavelengths = GetSpectralTables().allWavelengths;
  if (wavelengths.empty()) return messages;
  // A skin's detailed optics make its side's Text only where that side's Text is "local".
  auto local = [&](const SkinFeatureClass* skin) {
    return (skin->geometry.Side == 1 ? FrontText : RearText).Type == "local";
  };
  for (RTTMMModel& model : reflectionModels) {
    // A model set up from a layer list is computed regardless; one made for skins is computed only
    // if at least one of them takes its side's Text locally.
    bool needed = model.fromLayerList;
    for (const SkinFeatureClass* skin : model.servedSkins) needed = needed || local(skin);
    if (!needed) continue;
    // Texture reflection with the thin-film stack at every wavelength of the optical grid;
    // the model recomputes only what its set-up changed.
    model.perLayerFlag = true;
    messages.Merge(model.SetupForRtot(BulkOptics, wavelengths, model.detailedThicknesses, model.detailedLayerOptics,
                                      model.detailedMorphology, 0.0, model.detailedTextureAngle, 0.001));
    if (messages.hasError) return messages;
    messages.Merge(model.Compute(-1));
    if (messages.hasError) return messages;
    const size_t layers = model.detailedLayerOptics.size();
    // Guards the copy below, which would otherwise read past the end of the per-layer results.
    if (model.perLayerAbsorptance.size() < layers) {
      messages.AddError("internal: detailed optics without per-layer absorptance, please report bug");
      return messages;
    }
    const std::vector<std::vector<double>> a(model.perLayerAbsorptance.begin(),
                                             model.perLayerAbsorptance.begin() + static_cast<std::ptrdiff_t>(layers));
    // The Text built from the model keeps its Type, so that a later preparation finds it again.
    auto build = [&](TextClass& text, const std::vector<int32_t>& sides, const std::vector<double>& eta) {
      const std::string type = text.Type;
      std::vector<int32_t> f = sides;
      std::vector<double> e = eta;
      // Both lists must have one entry per model layer. Short ones are filled up with side 0 and
      // efficiency 0, longer ones are cut.
      f.resize(layers, 0);
      e.resize(layers, 0.0);
      messages.Merge(text.SetFromDetailedOptics(wavelengths, model.T, model.A, a, a, f, e));
      text.Type = type;
    };
    if (model.fromLayerList && model.textSource != nullptr) {
      build(*model.textSource, model.textSource->subcellSide, model.textSource->collectionEfficiencies);
      if (messages.hasError) return messages;
    }
    for (SkinFeatureClass* skin : model.servedSkins) {
      // One model can serve skins of both sides while only one side's Text is "local", so the test
      // is repeated for each skin.
      if (!local(skin)) continue;
      // The external Text lists the skin's optical layers; the model lists all its layers.
      TextClass& external = skin->lumpedOptics.External;
      // A layer that is not among the optical layers keeps side 2 and efficiency 0. For three
      // layers of which the first and third are optical, with subcellSide {1, 0}, f becomes {1, 2,
      // 0}. The match is by address, so opticalLayers must point into this skin's own layers
      // vector.
      std::vector<int32_t> f(skin->layers.size(), 2);
      std::vector<double> eta(skin->layers.size(), 0.0);
      for (size_t i = 0; i < skin->layers.size(); ++i)
        for (size_t j = 0; j < skin->opticalLayers.size(); ++j)
          if (skin->opticalLayers[j] == &skin->layers[i]) {
            f[i] = j < external.subcellSide.size() ? external.subcellSide[j] : 0;
            eta[i] = j < external.collectionEfficiencies.size() ? external.collectionEfficiencies[j] : 0.0;
          }
      build(external, f, eta);
      if (messages.hasError) return messages;
    }
  }
  return messages;
}

// Creates the optics objects for each front and rear skin pair that shares some area, one for
// illumination and one for luminescence as needed. The objects live in the storage vectors;
// activeOptics and luminescenceOptics hold plain pointers into them, which is why the storage must
// not grow beyond its reserved size.
MessageList OSolverClass::PrepareSubcells(const std::vector<SkinFeatureClass*>& front,
                                          const std::vector<SkinFeatureClass*>& rear) {
  MessageList messages;
  // The upper limit of the pair count: 2 front and 3 rear skins give t = 6, though pairs without
  // overlap use no slot.
  const size_t t = front.size() * rear.size();
  // Room for every subcell before the first reference into the storage is taken.
  activeOptics.clear();
  activeOptics.reserve(t);
  luminescenceOptics.clear();
  luminescenceOptics.reserve(t);
  // Objects of an earlier preparation are set up again in place if their number still fits;
  // otherwise all are rebuilt.
  if (textZObjects.size() != t) textZObjects.clear();
  textZObjects.reserve(t);
  if (definedGObjects.size() != t) definedGObjects.clear();
  definedGObjects.reserve(t);
  if (luminescenceTextZObjects.size() != t) luminescenceTextZObjects.clear();
  luminescenceTextZObjects.reserve(t);

  const bool textZ = generationModelType != "defined-generation";
  const double domainArea = DomainArea(*domain);
  // With at most one skin per side the single pair takes the whole domain, and its fractions stay
  // 1 without any clipping.
  const bool clip = domain->sides[1].skins.size() > 1 || domain->sides[0].skins.size() > 1;
  // k and j count the illumination and luminescence objects created so far; neither advances for a
  // skipped pair, so used slots stay contiguous.
  size_t k = 0, j = 0;
  for (SkinFeatureClass* F : front) {
    for (SkinFeatureClass* R : rear) {
      double a = 1.0, sF = 1.0, sR = 1.0;
      if (clip && R != nullptr) {
        double A = 0.0;
        messages.Merge(OverlapArea(*F, *R, A));
        if (messages.hasError) return messages;
        // sF and sR are the shares of each skin that lie in this pair, a is the pair's share of
        // the domain. An overlap of 1 cm2 between skins of 2 and 4 cm2 in a domain of 4 cm2 gives
        // sF = 0.5, sR = 0.25 and a = 0.25.
        sF = A / F->geometry.GetArea();
        sR = A / R->geometry.GetArea();
        a = A / domainArea;
        // Skins that do not face each other form no subcell. The negated form also skips a NaN.
        if (!(a > 0.0)) continue;
      } else if (clip) {
        // Several front skins without rear skins: each is a subcell of its own area.
        a = F->geometry.GetArea() / domainArea;
      }
      // The sides' Texts and first-pass optics of a Text-Z object of this pair.
      TextClass& frontText = FrontText.Type == "local" ? F->lumpedOptics.External : FrontText;
      // Without a rear skin there is no local Text to take, so the device-wide RearText serves
      // even if its Type is "local".
      TextClass& rearText = RearText.Type == "local" && R != nullptr ? R->lumpedOptics.External : RearText;
      // A local Z on either side switches the first-pass optics of both sides to those of the
      // skins.
      const bool localZ = FrontZ.Type == "local" || RearZ.Type == "local";
      LumpedInternalOpticalClass& frontFirst = localZ ? F->lumpedOptics.Internal : FrontBasore;
      LumpedInternalOpticalClass& rearFirst = localZ && R != nullptr ? R->lumpedOptics.Internal : RearBasore;

      if (illuminationNeeded) {
        Quasi1DOpticsClass* object = nullptr;
        if (textZ) {
          if (textZObjects.size() <= k) textZObjects.emplace_back();
          Quasi1DTextZClass& q = textZObjects[k];
          // A side also counts as lit when monoSide names it, even if its illumination is
          // disabled; the defined-generation branch looks at the enabled flags alone.
          messages.Merge(q.Init(F, R, FrontIllumination.enabled || monoSide == "front",
                                RearIllumination.enabled || monoSide == "rear", a, sF, sR, *domain, temperature));
          if (messages.hasError) return messages;
          messages.Merge(
              q.SetupModel(frontText, rearText, FrontZ, RearZ, FrontBasore, RearBasore, frontFirst, rearFirst));
          if (messages.hasError) return messages;
          object = &q;
        } else {
          if (definedGObjects.size() <= k) definedGObjects.emplace_back();
          Quasi1DDefinedGClass& q = definedGObjects[k];
          messages.Merge(q.Init(F, R, FrontIllumination.enabled, RearIllumination.enabled, a, sF, sR, *domain,
                                temperature));
          if (messages.hasError) return messages;
          messages.Merge(q.SetProperties(DefinedGeneration));
          if (messages.hasError) return messages;
          object = &q;
        }
        // MeasureAreas adds to these sums cell by cell, and a reused object still carries its
        // former values.
        object->frontMetallisedFraction = object->rearMetallisedFraction = 0.0;
        object->frontIlluminatedArea = object->rearIlluminatedArea = 0.0;
        activeOptics.push_back(object);
        ++k;
      }

      if (luminescenceNeeded) {
        if (luminescenceTextZObjects.size() <= j) luminescenceTextZObjects.emplace_back();
        Quasi1DTextZClass& q = luminescenceTextZObjects[j];
        messages.Merge(q.Init(F, R, detectionSide == "front", detectionSide == "rear", a, sF, sR, *domain,
                              temperature));
        if (messages.hasError) return messages;
        if (idealReabsorption) {
          messages.Merge(
              q.SetupModel(IdealText, IdealText, IdealZ, IdealZ, FrontBasore, RearBasore, frontFirst, rearFirst));
        } else {
          auto userZ = [](const ZClass& z) { return z.Type == "parameterization" || z.Type == "user"; };
          // Only the Z of the detection side is tested; a user-defined Z on the other side is
          // accepted.
          if ((detectionSide == "front" && userZ(FrontZ)) || (detectionSide == "rear" && userZ(RearZ))) {
            messages.AddError(
                "Optical.Luminescence.ReabsorptionModelType can not yet be set to 'Text-Z' if Z is set to "
                "'parameterization' or 'user'");
            return messages;
          }
          messages.Merge(
              q.SetupModel(frontText, rearText, FrontZ, RearZ, FrontBasore, RearBasore, frontFirst, rearFirst));
        }
        if (messages.hasError) return messages;
        luminescenceOptics.push_back(&q);
        ++j;
      }
    }
  }
  if (luminescenceNeeded) photonRecyclingProbability = 0.0;
  return messages;
}

// Sums lit area and metal shading over the surface cells of all bulk meshes, then normalises them.
// Other device types than the two tested here keep zero shading and get no areas. Without
// illumination objects activeOptics is empty and the shading is zero too.
MessageList OSolverClass::MeasureAreas() {
  MessageList messages;
  frontShadingFraction = rearShadingFraction = 0.0;
  const int32_t type = domain->deviceType;
  if (type != DeviceTypeCode::QuasiNeutral && type != DeviceTypeCode::EquivalentCircuit) return messages;
  for (BulkMeshClass& mesh : domain->subdomainMeshes) {
    const double Am = mesh.SubdomainArea > 0.0 ? mesh.SubdomainArea : DomainArea(*domain);
    const double fm = mesh.AreaFraction;
    messages.Merge(VisitSurfaceCells(mesh, *domain, [&](int32_t, int32_t, NodeCell& F, NodeCell& R, double dA) {
      for (Quasi1DOpticsClass* q : activeOptics) {
        // The device's shading is summed inside this loop, so it relies on a cell's skin pair
        // matching a single object; a second match would count the same shadow twice.
        if (!q->Connects(F.Skin, R.Skin)) continue;
        // The cell area is weighted with the mesh's share of the domain and divided by the
        // subcell's area fraction, so the sums refer to the subcell and not to the domain.
        const double share = dA / q->GetAreaFraction() * fm;
        q->meshedArea += share;
        // One side's illuminated area, metallised fraction and the device's shading.
        auto side = [&](const NodeCell& cell, double& illuminated, double& metallised, double& shading) {
          // Metal over a cell without illumination counts neither as lit area nor as shading.
          if (cell.Illumination == nullptr) return;
          const double s = CellTransmission(cell);
          illuminated += share;
          if (s < 1.0) {
            metallised += (1.0 - s) * share;
            shading += (1.0 - s) * dA / Am * fm;
          }
        };
        side(F, q->frontIlluminatedArea, q->frontMetallisedFraction, frontShadingFraction);
        side(R, q->rearIlluminatedArea, q->rearMetallisedFraction, rearShadingFraction);
      }
      return MessageList();
    }));
    if (messages.hasError) return messages;
  }
  const double domainArea = DomainArea(*domain);
  const double frontArea = domain->sides[1].illuminatedArea, rearArea = domain->sides[0].illuminatedArea;
  // The sum so far is a share of the domain; this relates it to the illuminated area. Fully opaque
  // metal on 0.05 of a 1 cm2 domain with 0.5 cm2 illuminated gives 0.05 * 1 / 0.5 = 0.1.
  frontShadingFraction = frontArea > 0.0 ? frontShadingFraction * domainArea / frontArea : 0.0;
  rearShadingFraction = rearArea > 0.0 ? rearShadingFraction * domainArea / rearArea : 0.0;
  for (Quasi1DOpticsClass* q : activeOptics) {
    // Turns the shaded area into a fraction of the subcell's own lit area; an unlit side keeps 0.
    if (q->frontIlluminatedArea > 0.0) q->frontMetallisedFraction /= q->frontIlluminatedArea;
    if (q->rearIlluminatedArea > 0.0) q->rearMetallisedFraction /= q->rearIlluminatedArea;
  }
  // Metal shading from the geometry and shading already contained in Text would reduce the light
  // twice, so the combination is refused for each side.
  if (frontShadingFraction > 0.0 && FrontText.shading > 0.0) {
    messages.AddError(ShadingTwice("Front"));
    return messages;
  }
  if (rearShadingFraction > 0.0 && RearText.shading > 0.0) messages.AddError(ShadingTwice("Rear"));
  return messages;
}

// Calls visit for each surface cell, x running fastest, with the front and rear cells at the same
// lateral position and their area in cm2. The cells are passed by reference, so a visitor can
// change them. The first error ends the walk and is returned.
MessageList VisitSurfaceCells(BulkMeshClass& mesh, const DomainClass& domain,
                              const std::function<MessageList(int32_t, int32_t, NodeCell&, NodeCell&, double)>& visit) {
  BulkSideRecord& front = mesh.sides[1];
  BulkSideRecord& rear = mesh.sides[0];
  // A one-dimensional axis without widths spans the subdomain (or the domain).
  auto width = [](const MeshAxisRecord& axis, int32_t k, double size, double fallback) {
    if (static_cast<size_t>(k) < axis.Widths.size()) return axis.Widths[static_cast<size_t>(k)];
    // With one node along y, no widths, no subdomain size and domain.size[2] = 2 cm, the cell is 2
    // cm wide in y.
    return size > 0.0 ? size : fallback;
  };
  for (int32_t j = 0; j < mesh.NodeCountY; ++j) {
    for (int32_t i = 0; i < mesh.NodeCountX; ++i) {
      const size_t y = static_cast<size_t>(j), x = static_cast<size_t>(i);
      // The tables are indexed row first, [y][x]; both sides are checked because the rear table is
      // read with the same indices.
      if (y >= front.NodeTable.size() || x >= front.NodeTable[y].size() || y >= rear.NodeTable.size() ||
          x >= rear.NodeTable[y].size())
        return MessageListWithError("internal: bulk mesh surface without its feature table, please report bug");
      // The mesh's x axis lies along size[1] and its y axis along size[2].
      const double dA = width(mesh.XAxis, i, mesh.SubdomainSize[1], domain.size[1]) *
                        width(mesh.YAxis, j, mesh.SubdomainSize[2], domain.size[2]);
      MessageList messages = visit(i, j, front.NodeTable[y][x], rear.NodeTable[y][x], dA);
      if (messages.hasError) return messages;
    }
  }
  return MessageList();
}
