// The optical solve drivers of one operating point: every subcell object's solve merged by
// area into the solver's result maps, the generation current densities of both lights and
// their hand-over to the skins, the bulk-mesh columns or the cells of a one-dimensional
// device, and the incident power of efficiencies. Current densities in A/cm2.
#include <cmath>

#include "device/DomainClass.h"
#include "foundation/LoggerClass.h"
#include "materials/PhysicalConstants.h"
#include "optics/OSolverClass.h"

namespace {

// Shared refusal of the three illumination drivers: each returns it before touching a result map
// when illuminationNeeded is false.
const char* const kNotCreated = "internal: illum solver not created";

// Product of the two lateral extents in cm2, against which illuminated areas become fractions of
// the device.
double DomainArea(const DomainClass& domain) { return domain.size[1] * domain.size[2]; }

// Merge weight of an object for a side of the given illuminated area; a side without
// illuminated area takes the area fraction, so the weights still sum to 1.
double SideWeight(double areaFraction, double share, double domainArea, double illuminated) {
  // Written as a negated comparison so that a NaN area also takes this branch instead of reaching
  // the division.
  if (!(illuminated > 0.0)) return areaFraction;
  // For example, an area fraction of 0.25 with half of it lit, on a 4 cm2 domain with 2 cm2
  // illuminated, gives 0.25 * 0.5 * 4 / 2 = 0.25.
  return areaFraction * share * domainArea / illuminated;
}

}  // namespace

// Side record 1 is the front and record 0 the rear. Until a device is bound there is no
// illuminated area to refer to, so the plain area fraction serves as weight.
double OSolverClass::FrontWeight(const Quasi1DOpticsClass& q) const {
  if (domain == nullptr) return q.GetAreaFraction();
  return SideWeight(q.GetAreaFraction(), q.GetFrontShare(), DomainArea(*domain), domain->sides[1].illuminatedArea);
}

double OSolverClass::RearWeight(const Quasi1DOpticsClass& q) const {
  if (domain == nullptr) return q.GetAreaFraction();
  return SideWeight(q.GetAreaFraction(), q.GetRearShare(), DomainArea(*domain), domain->sides[0].illuminatedArea);
}

// Solves every subcell object for both broadband lights and merges each result straight after its
// solve, so an error stops the loop with only the earlier objects merged. The monochromatic light
// comes last, through its own driver.
MessageList OSolverClass::SolveIllumination() {
  MessageList messages;
  if (!illuminationNeeded) {
    messages.AddError(kNotCreated);
    return messages;
  }
  frontResults.Clear();
  rearResults.Clear();
  monoResults.Clear();
  for (Quasi1DOpticsClass* q : activeOptics) {
    // The objects persist between operating points, so their maps are emptied before each solve;
    // otherwise entries of an earlier point could be merged again.
    q->frontResults.Clear();
    q->rearResults.Clear();
    q->monochromaticResults.Clear();
    messages.Merge(q->SolveIllumination(FrontIllumination, RearIllumination));
    if (messages.hasError) return messages;
    if (FrontIllumination.enabled)
      messages.Merge(OpticalResultMaps::AddScaled(frontResults, q->frontResults, FrontWeight(*q)));
    if (RearIllumination.enabled)
      messages.Merge(OpticalResultMaps::AddScaled(rearResults, q->rearResults, RearWeight(*q)));
    if (messages.hasError) return messages;
  }
  // The flux in cm-2 s-1 times the elementary charge gives a photon current: 1e17 becomes about
  // 0.016 A/cm2. Without normalisation monoScale stays 1, so this light enters the generation at
  // its given strength.
  if (monoEnabled)
    messages.Merge(SolveMonochromatic(monoWavelength, monoFlux * PhysicalConstants::ElementaryCharge, true, false));
  return messages;
}

// Touches only the monochromatic maps, so it can be called again at another wavelength without
// disturbing the broadband results. The lit side comes from the monoSide field, not from an
// argument, and also decides which merge weight applies.
MessageList OSolverClass::SolveMonochromatic(double wavelength, double J, bool keep, bool normalise) {
  MessageList messages;
  if (!illuminationNeeded) {
    messages.AddError(kNotCreated);
    return messages;
  }
  monoResults.Clear();
  for (Quasi1DOpticsClass* q : activeOptics) {
    q->monochromaticResults.Clear();
    messages.Merge(q->SolveMonochromatic(wavelength, J, monoSide, keep));
    if (messages.hasError) return messages;
    const double weight = monoSide == "front" ? FrontWeight(*q) : RearWeight(*q);
    messages.Merge(OpticalResultMaps::AddScaled(monoResults, q->monochromaticResults, weight));
    if (messages.hasError) return messages;
  }
  if (normalise) {
    // Looked up with find because indexing the map would insert an entry; a missing scalar counts
    // as zero and leads to the warning branch.
    const auto found = monoResults.scalars.find("JGshaded");
    const double G = found != monoResults.scalars.end() ? found->second : 0.0;
    if (G > 0.0) {
      // Scales the light so that its generation equals the requested J. With J = 0.010 and G =
      // 0.008 the scale is 1.25 and the applied photon current 0.0125 A/cm2;
      // ComputeGenerationCurrent later multiplies the monochromatic results by this scale.
      monoScale = J / G;
      monoFluxApplied = J * monoScale;
    } else {
      // A fully shaded face or light nothing absorbs: there is nothing to normalise, and a
      // QE point there is 0 rather than inf or NaN.
      monoScale = 1.0;
      monoFluxApplied = J;
      messages.AddWarning("no generation from monochromatic light at " + FormatNumber(wavelength) +
                          " nm; its generation can not be normalised");
    }
  } else {
    monoScale = 1.0;
    monoFluxApplied = J;
  }
  return messages;
}

MessageList OSolverClass::SolveLuminescence() {
  MessageList messages;
  if (!luminescenceNeeded) {
    messages.AddError("internal: luminescence solver not created");
    return messages;
  }
  // Each subcell emits in proportion to its area and to its bulk's emission per volume
  // (the bulk and its thickness are common to all subcells); a photon emitted anywhere is
  // reabsorbed with the probability of the subcell it was emitted in.
  double weighted = 0.0, weights = 0.0;
  for (Quasi1DOpticsClass* q : luminescenceOptics) {
    messages.Merge(q->SolveLuminescence());
    if (messages.hasError) return messages;
    // Two subcells of area fraction 0.5 with emissions 1 and 3 and probabilities 0.8 and 0.6 give
    // (0.4 + 0.9) / 2 = 0.65, where a plain area mean would give 0.7.
    const double emission = q->GetAreaFraction() * q->GetLuminescenceEmission();
    weighted += emission * q->GetPhotonRecyclingProbability();
    weights += emission;
  }
  // Without subcells or without emission the sum of weights is zero, and the probability becomes 0
  // rather than NaN.
  photonRecyclingProbability = weights > 0.0 ? weighted / weights : 0.0;
  return messages;
}

// Gets the currents directly by integrating the merged absorptance curves over the lamp spectrum,
// without ComputeGenerationCurrent and so without suns factor, generation scale or known-Jgen
// correction.
MessageList OSolverClass::SolveRAT() {
  MessageList messages;
  if (!illuminationNeeded) {
    messages.AddError(kNotCreated);
    return messages;
  }
  const bool front = FrontIllumination.enabled, rear = RearIllumination.enabled;
  if (front && rear) {
    messages.AddError("for the 'RAT' solution type illumination can not be enabled on both sides");
    return messages;
  }
  frontResults.Clear();
  rearResults.Clear();
  for (Quasi1DOpticsClass* q : activeOptics) {
    q->frontResults.Clear();
    q->rearResults.Clear();
    messages.Merge(q->SolveRAT());
    if (messages.hasError) return messages;
    if (front) messages.Merge(OpticalResultMaps::AddScaled(frontResults, q->frontResults, FrontWeight(*q)));
    if (rear) messages.Merge(OpticalResultMaps::AddScaled(rearResults, q->rearResults, RearWeight(*q)));
    if (messages.hasError) return messages;
  }
  jgMainFront = jgMainRear = 0.0;
  // This solution type has no light level of its own, so values left by an earlier generation must
  // not remain.
  generationSuns = generationCorrection = 1.0;
  // The main-cell and subcell currents of one side from its absorptance curves.
  auto integrate = [&](const IllumClass& light, OpticalResultMaps& results, double& main, double& subcell) {
    messages.Merge(light.IntegrateSpectrum(results.curves["AbbBulk"].values, main));
    // The subcell curve is optional, hence the lookup that does not create it.
    const auto found = results.curves.find("ASubcell");
    if (found != results.curves.end()) messages.Merge(light.IntegrateSpectrum(found->second.values, subcell));
  };
  if (front) integrate(FrontIllumination, frontResults, jgMainFront, jgSubcellFront);
  if (rear) integrate(RearIllumination, rearResults, jgMainRear, jgSubcellRear);
  // Taken before the scaling below: jgFront and jgRear refer to the illuminated area, the
  // main-cell currents to the whole domain.
  jgFront = jgMainFront;
  jgRear = jgMainRear;
  const double r = domain != nullptr ? domain->GetIlluminatedArea() / DomainArea(*domain) : 1.0;
  // Computed from the still unscaled sides; after the next two lines r would enter twice. With 95%
  // of the domain illuminated, 40 mA/cm2 becomes 38.
  jgMainCell = r * (jgMainFront + jgMainRear);
  jgMainFront *= r;
  jgMainRear *= r;
  return messages;
}

// Turns the merged results of the preceding solve into currents and hands them to the device. The
// subcell objects must still hold that solve, since ApplyToSkins, EvaluateGeneration and
// FillCellValues work on them with the factors a, b and c.
MessageList OSolverClass::ComputeGenerationCurrent(double S, bool keepPresolve) {
  MessageList messages;
  if (domain == nullptr) {
    messages.AddError("internal: generation requested from optics without a device, please report bug");
    return messages;
  }
  const bool front = FrontIllumination.enabled, rear = RearIllumination.enabled;
  jgFront = jgRear = 0.0;
  // Leaves value untouched and returns false when the scalar is missing, so that side simply adds
  // nothing.
  auto scalar = [](const OpticalResultMaps& maps, const char* name, double& value) {
    const auto found = maps.scalars.find(name);
    if (found == maps.scalars.end()) return false;
    value = found->second;
    return true;
  };
  double value = 0.0;
  if (front && scalar(frontResults, "JG", value)) jgFront += FrontIllumination.Scale * value;
  if (rear && scalar(rearResults, "JG", value)) jgRear += RearIllumination.Scale * value;
  generationSuns = S;
  if (correctToKnownJgen && jgFront + jgRear > 0.0) {
    // The correction replaces S itself, so everything scaled by g below follows it. With a known
    // 0.040 A/cm2, an optical sum of 0.038 and S = 0.5, f is 0.526.
    const double f = knownJgen / (jgFront + jgRear) * S;
    S = f;
    jgFront *= f;
    jgRear *= f;
  }
  // Added after the correction on purpose of order: the known Jgen fixes the broadband generation
  // only, and the monochromatic part keeps its own scale.
  if (scalar(monoResults, "JG", value)) (monoSide == "front" ? jgFront : jgRear) += monoScale * value;

  const double g = S * scaleGeneration;
  // Continuing that example with scaleGeneration 1, the factor is 0.526 / 0.5 = 1.053. In the dark
  // (S = 0) the ratio has no meaning and 1 is used.
  generationCorrection = generationSuns != 0.0 ? g / generationSuns : 1.0;
  // Factors of the front, rear and monochromatic light. A disabled side gets 0, and c carries
  // neither the suns factor nor scaleGeneration.
  const double a = front ? g * FrontIllumination.Scale : 0.0;
  const double b = rear ? g * RearIllumination.Scale : 0.0;
  const double c = monoScale;

  // Reset once before the loop and not inside it, because one skin can belong to several
  // front-rear pairs and a later pair would wipe the share of an earlier one.
  for (SkinFeatureClass& skin : domain->skinFeatures) skin.ResetGeneration();
  for (Quasi1DOpticsClass* q : activeOptics) {
    messages.Merge(q->ApplyToSkins(a, b, c, keepPresolve));
    if (messages.hasError) return messages;
  }

  jgMainFront = jgMainRear = jgSubcellFront = jgSubcellRear = 0.0;
  const int32_t type = domain->deviceType;
  if (type == DeviceTypeCode::QuasiNeutral || type == DeviceTypeCode::EquivalentCircuit) {
    const bool frontSubcell = domain->sides[1].HasLumpedSubcell;
    const bool rearSubcell = domain->sides[0].HasLumpedSubcell;
    for (BulkMeshClass& mesh : domain->subdomainMeshes) {
      double tF = 0.0, tR = 0.0, tSF = 0.0, tSR = 0.0;
      // The mesh's own area normalises its sums; a mesh without one is taken to cover the whole
      // domain.
      const double AM = mesh.SubdomainArea > 0.0 ? mesh.SubdomainArea : DomainArea(*domain);
      messages.Merge(VisitSurfaceCells(mesh, *domain, [&](int32_t i, int32_t j, NodeCell& F, NodeCell& R, double P) {
        MessageList cell;
        double* column = mesh.GetNodeValueColumn(i, j);
        for (Quasi1DOpticsClass* q : activeOptics) {
          // Only objects whose skins lie over this element contribute to it. The column is checked
          // after this test, so an element without such an object needs none.
          if (!q->Connects(F.Skin, R.Skin)) continue;
          if (column == nullptr) return MessageListWithError("internal: no generation values of the bulk mesh, please report bug");
          double qF = 0.0, qR = 0.0, sF = 0.0, sR = 0.0;
          cell.Merge(q->EvaluateGeneration(column, P, F, R, a, b, c, qF, qR, sF, sR));
          if (cell.hasError) return cell;
          // P / AM is the element's share of the mesh area: an element of 0.01 cm2 in a 1 cm2 mesh
          // adds 1% of its current density.
          tF += qF * P / AM;
          tR += qR * P / AM;
          tSF += sF * P / AM;
          tSR += sR * P / AM;
        }
        return cell;
      }));
      if (messages.hasError) return messages;
      // Mesh averages combine by area fraction: 30 and 40 mA/cm2 on 0.6 and 0.4 of the area give
      // 34.
      const double fM = mesh.AreaFraction;
      jgMainFront += tF * fM;
      jgMainRear += tR * fM;
      if (frontSubcell) jgSubcellFront += tSF * fM;
      if (rearSubcell) jgSubcellRear += tSR * fM;
    }
    // The totals cover all meshes together and are handed to the last one only.
    if (!domain->subdomainMeshes.empty())
      domain->subdomainMeshes.back().SetTotals(jgMainFront + jgMainRear, jgSubcellFront, jgSubcellRear);
  } else if (type == DeviceTypeCode::SemiconductorSkin) {
    if (!activeOptics.empty()) {
      const GenerationRecord& skin = activeOptics.front()->frontSkinFront;
      // This device type counts only what the first object's front skin generates from front and
      // monochromatic light; the rear current stays 0.
      jgMainFront = a * skin.spectralLumped + c * skin.monochromaticLumped;
    }
  } else if (type == DeviceTypeCode::DetailedOneDimensional) {
    MeshClass* mesh = domain->mainDetailedMesh;
    if (!activeOptics.empty() && mesh != nullptr) {
      double* row = mesh->GetNodeValueRow();
      // The row is a raw pointer without a length, so its room for all bulk cells is checked
      // before FillCellValues writes to it.
      if (row == nullptr || mesh->ColumnLength() < static_cast<int32_t>(activeOptics.front()->bulkCellWidths.size())) {
        messages.AddError("internal: the one-dimensional mesh has no room for the generation, please report bug");
        return messages;
      }
      messages.Merge(activeOptics.front()->FillCellValues(row, a, b, c, jgMainFront, jgMainRear));
      if (messages.hasError) return messages;
      mesh->SetTotals(jgMainFront + jgMainRear, 0.0, 0.0);
    }
  }
  jgMainCell = jgMainFront + jgMainRear;
  // A NaN in either side's current carries through the sum, so one test covers both.
  if (std::isnan(jgMainCell)) {
    messages.AddError("internal: NaN generation detected");
    return messages;
  }
  // Compares the main cell's current with the optical one: 39 of 40 mA/cm2 is a loss of 0.025,
  // well above the 1e-5 left for rounding.
  if (jgFront + jgRear > 0.0 && 1.0 - jgMainCell / (jgFront + jgRear) > 1e-5 && sunSolveImport.importActive &&
      sunSolveImport.metalPresent)
    messages.AddWarning(
        "metal was present on the illuminated sides in SunSolve, and metal shading is also defined in Helvar3, make "
        "sure to not wrongly double-up shading losses");
  return messages;
}

// A dark side is skipped, so an unknown power there does no harm; with both sides dark the result
// is 0.
double OSolverClass::GetIlluminationPower() const {
  double P = 0.0;
  if (FrontIllumination.enabled) {
    if (FrontIllumination.incidentPower == -1.0) return -1.0;
    P = FrontIllumination.incidentPower;
  }
  if (RearIllumination.enabled) {
    if (RearIllumination.incidentPower == -1.0) return -1.0;
    P += RearIllumination.incidentPower;
  }
  return P;
}
