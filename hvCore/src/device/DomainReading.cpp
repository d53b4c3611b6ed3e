// DomainClass::ReadSettings: device type, sizes and bulk state, the skins and the other
// features of the six sides with their rules, the subdomain meshes and the probes. Reads
// only nodes that exist, so reading a domain never adds a node to the tree.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

namespace {

// The order is the side index used throughout the domain: 0 rear, 1 front, then the lateral pairs.
// SumSides indexes this table with its loop counter, so reordering the names would mislabel its
// messages.
const char* const kSideNames[6] = {"rear", "front", "west", "east", "south", "north"};

// Lifetime given to a point whose lifetime reaches the intrinsic limit (s).
constexpr double kUnlimitedLifetime = 1e6;

// An absent node reads as an empty string, which callers compare with keywords. A missing setting
// therefore selects the branch for "none of these" and raises no message by itself.
std::string Text(ParameterClass& tree, const std::string& name) {
  const ParameterClass* node = tree.FindNode(name);
  return node ? node->textValue : std::string();
}
// An absent node gives 0.0, which cannot be told from a setting of zero. Where that matters the
// caller checks the value, as ReadMeshes does for the subdomain sizes.
double Number(ParameterClass& tree, const std::string& name) {
  const ParameterClass* node = tree.FindNode(name);
  return node ? node->doubleValue : 0.0;
}
bool Flag(ParameterClass& tree, const std::string& name) {
  const ParameterClass* node = tree.FindNode(name);
  return node && node->boolValue;
}
// Tests whether a group is active, which is separate from its own value: ReadSettings reads the
// enable flag of the electrical solver only after this test.
bool Active(ParameterClass& tree, const std::string& name) {
  const ParameterClass* node = tree.FindNode(name);
  return node && node->active;
}
// Negative element counts are raised to 0, so the result can be cast to size_t for a resize
// without wrapping to a huge number.
int32_t Count(ParameterClass& tree, const std::string& name) {
  const ParameterClass* node = tree.FindNode(name);
  return node ? std::max(node->elementCount, 0) : 0;
}
// Element i (from 0) of the indexed group, or null.
ParameterClass* Element(ParameterClass& tree, const std::string& name, int32_t i) {
  // The range test comes before GetElement, so an index past the end yields null. Indices here
  // start at 0, while the setting names in messages start at 1, which is why callers print i + 1.
  ParameterClass* node = tree.FindNode(name);
  if (!node || i < 0 || i >= node->elementCount) return nullptr;
  return node->GetElement(i);
}
// Returns a list that already holds the error, so a reader can leave with a single return
// statement. Messages the reader had gathered before that point are not part of this list.
MessageList MissingNode(const std::string& name) {
  MessageList messages;
  messages.AddError("internal: the setting '" + name + "' is missing from the generic tree, please report bug");
  return messages;
}

// Looks the name up in the registry's list of used materials, by exact match. ReadBulkState uses
// it to decide whether a bulk material should be created.
bool MaterialInUse(const std::string& name) {
  const std::vector<std::string>& used = SettingsRegistry::usedMaterials;
  return std::find(used.begin(), used.end(), name) != used.end();
}

}  // namespace

// The state must hold its equilibrium densities already, since the rates are taken at n0Eq +
// deltaN and p0Eq + deltaN. That is why the lifetime curve is converted after
// ComputeBulkEquilibrium, and the lifetime images only when the meshes are built.
double ExtrinsicLifetime(const SemiconductorStateClass& state, double deltaN, double tau, bool& lowered) {
  lowered = false;
  double intrinsicRate = 0.0;  // (Urad + UAug) / deltaN, 1/s
  // Without a material or at zero injection the intrinsic rate stays 0, which avoids a division by
  // zero and gives tau back unchanged apart from rounding.
  if (state.Material && deltaN > 0.0) {
    const double n = state.n0Eq + deltaN, p = state.p0Eq + deltaN;
    RecombinationTerms radiative, auger;
    state.Material->GetRadiativeRecombination(n, p, deltaN, state.niEffEq, state.n0Eq, state.p0Eq, radiative);
    state.Material->GetAugerRecombination(n, p, deltaN, state.niEffEq, state.n0Eq, state.p0Eq, auger);
    intrinsicRate = (radiative.U + auger.U) / deltaN;
  }
  // Rates subtract, not lifetimes: tau = 1e-3 s is 1000 per second, and an intrinsic rate of 200
  // leaves 800, so the extrinsic lifetime is 1.25e-3 s. An intrinsic rate of 1500 would give a
  // negative result, which the next test replaces by the 1e6 s limit.
  const double extrinsic = 1.0 / (1.0 / tau - intrinsicRate);
  // A denominator of exactly 0 makes the extrinsic lifetime infinite: no extrinsic loss.
  if (!(extrinsic > 0.0) || !std::isfinite(extrinsic)) {
    lowered = true;
    return kUnlimitedLifetime;
  }
  return extrinsic;
}

// The severity follows the domain's flag, so the same finding may or may not set hasError. Callers
// therefore merge the result and test hasError, and the code after that test must cope with the
// problem still being present.
MessageList DomainClass::ReportProblem(const std::string& text) const {
  return ReportMeshProblem(text, problemsAsWarnings);
}

// Only the mesh owned by the detailed device is released. The plain pointer is cleared first when
// it refers to that mesh, as it would otherwise dangle after the reset; a pointer to a skin's own
// mesh is left alone.
void DomainClass::FreeResources() {
  if (deviceType == DeviceTypeCode::DetailedOneDimensional && ownDetailedMesh) {
    if (mainDetailedMesh == ownDetailedMesh.get()) mainDetailedMesh = nullptr;
    ownDetailedMesh.reset();
  }
}

MessageList DomainClass::SetPhotonRecyclingProbability(double probability) {
  MessageList messages;
  if (!initialised) {
    messages.AddError("internal: setting domain PRprob before creation, please report bug");
    return messages;
  }
  // Other device types ignore the value without a message, so a caller gets an empty list whether
  // or not the probability was applied.
  if (deviceType == DeviceTypeCode::QuasiNeutral || deviceType == DeviceTypeCode::EquivalentCircuit)
    bulkState.PhotonRecyclingFraction = probability;
  return messages;
}

void DomainClass::ResetFeatureCurrents() {
  for (SkinFeatureClass& skin : skinFeatures) skin.ResetCurrent();
  for (ContactFeatureClass& contact : contactFeatures) contact.ResetCurrent();
  for (MetalFeatureClass& metal : metalFeatures) metal.ResetCurrent();
  for (PadFeatureClass& pad : padFeatures) pad.ResetCurrent();
}

double DomainClass::GetIlluminatedArea() const {
  // Type 3 skips ReadSideFeatures, which fills the plane areas, so no side could supply an area
  // here.
  if (deviceType == DeviceTypeCode::SemiconductorSkin) return 1.0;
  if (!illuminationEnabled) return sides[0].planeArea;
  // The larger side is taken, not the sum: 1 cm2 at the front and 0.8 cm2 at the rear give 1 cm2.
  return std::max(sides[1].illuminatedArea, sides[0].illuminatedArea);
}

double DomainClass::GetMonochromaticIlluminatedArea() const {
  if (deviceType == DeviceTypeCode::SemiconductorSkin) return 1.0;
  if (!illuminationEnabled) return sides[0].planeArea;
  return std::max(sides[1].monochromaticIlluminatedArea, sides[0].monochromaticIlluminatedArea);
}

// The order of the steps matters. The device type decides how the bulk is read, the bulk state
// must exist before the skins point to it, and the sides are summed only when their features are
// listed. Meshes and probes come last, as they rely on the skins found and on the side flags.
MessageList DomainClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  bulkByJ0 = false;
  electricalEnabled = false;
  if (Active(settings, "Solver.Electrical")) electricalEnabled = Flag(settings, "Solver.Electrical.Enable");
  illuminationEnabled = Flag(settings, "Solver.Illumination.Enable");
  meshesBuilt = false;
  contacted = false;
  dimensions = static_cast<int32_t>(settings.FindNode("Domain.Dimensions") ? settings.FindNode("Domain.Dimensions")->intValue : 0);
  temperature = Number(settings, "Thermal.T");
  // ReadSkins refills the skin list, so pointers into the old one are dropped before any step can
  // fail and return early.
  solvedSkin = frontSkin = rearSkin = nullptr;

  messages.Merge(ReadDeviceType(settings));
  if (messages.hasError) return messages;
  bulkMaterial = Text(settings, "Bulk.Material");
  splitIntrinsic = true;
  messages.Merge(ReadBulkState(settings));
  if (messages.hasError) return messages;

  // Counts and sizes.
  skinCount = Count(settings, "SkinFeature");
  contactCount = Count(settings, "ContactFeature");
  metalCount = Count(settings, "MetalFeature");
  // ReadBulkState has set the metal model by now, so the counts must stay behind it. Pads are read
  // only with the finite-difference metal model; otherwise the count is 0 and the pad list ends up
  // empty.
  padCount = metalByFiniteDifferences ? Count(settings, "PadFeature") : 0;
  size[0] = Number(settings, "Domain.Wz");
  // An axis that the dimensions do not resolve gets a size of 1 cm, so a one-dimensional device
  // has a plane area of exactly 1 cm2.
  size[1] = dimensions > 1 ? Number(settings, "Domain.Wx") : 1.0;
  size[2] = dimensions == 3 ? Number(settings, "Domain.Wy") : 1.0;
  // Assigning a fresh record drops the feature pointers, edges and flags of an earlier read, which
  // the readers below would otherwise append to. Only the plane area is carried over, and
  // ReadSideFeatures sets it anew for the device types that have side features.
  for (DomainSideRecord& side : sides) {
    const double planeArea = side.planeArea;
    side = DomainSideRecord();
    side.planeArea = planeArea;
  }

  messages.Merge(ReadSkins(settings));
  if (messages.hasError) return messages;
  if (electricalEnabled && detailedSkinsUsed && !splitIntrinsic)
    messages.AddWarning(
        "the split of user lifetime curve into intrinsic and extrinsic part is disabled, and at the same time "
        "detailed skins are used; this disables modeling of intrinsic recombination and leads to a strong "
        "underestimation of recombination in highly doped regions of the detailed skins");
  if (subcellSkinsUsed && deviceType != DeviceTypeCode::EquivalentCircuit && electricalEnabled)
    messages.AddWarning(
        "for tandem / multijunction simulations, it is recommended to use the 'equivalent-circuit' option for "
        "'Solver.Electrical.BulkModelType', which results in much greater speed and robustness compared to the "
        "default 'qn' drift-diffusion model type; however, there are cases where drift-diffusion is required for "
        "sufficient physical accuracy, in which case you can ignore this warning");

  if (deviceType != DeviceTypeCode::SemiconductorSkin) {
    messages.Merge(ReadSideFeatures(settings));
    if (messages.hasError) return messages;
    messages.Merge(SumSides());
    if (messages.hasError) return messages;
    // Skin depths: in the detailed device automatic depths of half the thickness or more
    // give way to a third of it.
    const double thickness = size[0];
    // NearSurfaceDepth is the area-weighted depth from SumSides. Equality is refused too, since it
    // would leave a bulk of zero length between the skins.
    if (deviceType != DeviceTypeCode::ResistiveWithoutBulk &&
        thickness <= sides[0].NearSurfaceDepth + sides[1].NearSurfaceDepth) {
      if (deviceType == DeviceTypeCode::DetailedOneDimensional) {
        // With a thickness of 3e-4 cm and automatic depths of 2e-4 and 1.5e-4, both sides become
        // 1e-4 and the bulk keeps 1e-4. A side below half the thickness is left as it is, and so
        // is one whose skins all have a user depth; the test is then repeated and may still refuse
        // the device.
        for (size_t s = 0; s < 2; ++s) {
          DomainSideRecord& side = sides[s];
          SkinFeatureClass* last = nullptr;
          for (SkinFeatureClass* skin : side.skins)
            if (skin->DepthType != "user") last = skin;
          if (last && side.NearSurfaceDepth >= 0.5 * thickness) {
            side.NearSurfaceDepth = thickness / 3.0;
            // The skin and the side record must change together: the mesh build places the skin by
            // its own skinDepth, while the checks here use the side's value.
            last->skinDepth = thickness / 3.0;
          }
        }
      }
      if (thickness <= sides[0].NearSurfaceDepth + sides[1].NearSurfaceDepth) {
        messages.AddError("the sum of the average front and rear skin depths must be smaller then the domain thickness");
        return messages;
      }
    }
  } else if (solvedSkin) {
    // The device is as thick as the solved skin, so the thickness setting is overwritten.
    // ReadSkins put that skin into element 0, so shrinking the list keeps it and its address.
    // Without a solved skin nothing happens here, and ReadMeshes raises the error.
    size[0] = solvedSkin->skinDepth;
    skinFeatures.resize(1);
    solvedSkin = &skinFeatures[0];
    skinCount = 1;
  }

  if (deviceType == DeviceTypeCode::EquivalentCircuit) {
    if (!sides[0].HasSkin || !sides[1].HasSkin) {
      messages.Merge(ReportProblem(
          "when using an 'equivalent-circuit' bulk model type, skins must be defined at the front and rear side"));
      if (messages.hasError) return messages;
    }
    // J0 is given per area and is spread over the bulk length: 1.8e-14 A/cm2 over 0.0182 cm less
    // two skins of 1e-4 cm is 1.8e-14 / 0.018 = 1e-12 per cm. The depths must be summed first, and
    // the thickness test above keeps the divisor positive.
    if (bulkByJ0) {
      bulkState.DiodeIdeality = Number(settings, "Bulk.Electrical.J0Ideality");
      bulkState.DiodeJ0 =
          Number(settings, "Bulk.Electrical.J0") / (size[0] - sides[0].NearSurfaceDepth - sides[1].NearSurfaceDepth);
      bulkState.LumpedDiodeMode = true;
    }
  }

  messages.Merge(ReadMeshes(settings));
  if (messages.hasError) return messages;
  messages.Merge(ReadProbes(settings));
  return messages;
}

// Needs electricalEnabled and dimensions to be set, and may itself force dimensions to 1 for the
// skin solver. It therefore has to run before the sizes are read, as those depend on the
// dimensions.
MessageList DomainClass::ReadDeviceType(ParameterClass& settings) {
  MessageList messages;
  const std::string type = Text(settings, "Domain.DeviceType");
  const std::string bulkModel = Text(settings, "Solver.Electrical.BulkModelType");
  if (type == "semiconductor device") {
    deviceType = DeviceTypeCode::QuasiNeutral;
    // In a purely optical run the bulk model setting is not looked at and the device stays
    // quasi-neutral, so even 'full' in 2D or 3D raises no error.
    if (electricalEnabled) {
      if (bulkModel == "full") {
        if (dimensions == 1) {
          deviceType = DeviceTypeCode::DetailedOneDimensional;
          // The contact mode is fixed for this type; ReadBulkState takes it from the settings only
          // for the quasi-neutral and equivalent-circuit types, so this value survives.
          metalPadContactMode = "error";
        } else {
          messages.AddError(
              "the BulkModelType can not be set to 'full' for 2D and 3D simulations; solving 2D / 3D carrier "
              "transport in the bulk with the quasi-neutral assumption is the basis of Helvar3");
          return messages;
        }
      }
      if (bulkModel == "equivalent-circuit") deviceType = DeviceTypeCode::EquivalentCircuit;
    }
  } else if (type == "resistive device") {
    if (!electricalEnabled) {
      messages.AddError("a resistive device can not be used within a purely optical simulation");
      return messages;
    }
    if (Flag(settings, "Bulk.Exclude")) {
      deviceType = DeviceTypeCode::ResistiveWithoutBulk;
    } else {
      deviceType = DeviceTypeCode::Resistive;
      bulkResistivity = Number(settings, "Bulk.BackgroundDoping.Resistivity");
    }
    metalPadContactMode = "contact";
  } else if (type == "semiconductor skin") {
    deviceType = DeviceTypeCode::SemiconductorSkin;
    solvedSkinName = Text(settings, "Solver.Skin.Name");
    dimensions = 1;
  } else {
    messages.AddError("the device type '" + type + "' of 'Domain.DeviceType' is not known");
    return messages;
  }
  // These two types work on one layer stack and not on subdomain meshes. The mesh getters and the
  // detailedSkinsUsed flag depend on this, so it must be set before the skins are read.
  singleStack = deviceType == DeviceTypeCode::SemiconductorSkin || deviceType == DeviceTypeCode::DetailedOneDimensional;
  return messages;
}

// Recombination settings and equilibrium of the bulk at temperature T; the skin J0 nieff
// follows the state.
MessageList DomainClass::ComputeBulkEquilibrium(ParameterClass& settings, double T) {
  // Reads the recombination settings and then solves the equilibrium, in that order, and leaves
  // bulkState at the temperature T of the last call. A caller that evaluates another temperature
  // has to call again with the device's temperature. NA and ND must be final beforehand.
  MessageList messages;
  ParameterClass* group = settings.FindNode("Bulk.Electrical.Recombination");
  if (!group) return MissingNode("Bulk.Electrical.Recombination");
  const bool quasiNeutral = deviceType == DeviceTypeCode::QuasiNeutral || deviceType == DeviceTypeCode::EquivalentCircuit;
  messages.Merge(bulkState.ReadRecombinationSettings(bulkMaterial, T, *group, quasiNeutral, NA, ND, NA, ND));
  if (messages.hasError) return messages;
  messages.Merge(bulkState.ComputeEquilibrium());
  if (messages.hasError) return messages;
  // In the lumped diode mode the factor 1.0 takes the place of the effective intrinsic density.
  skinJ0nieff = bulkState.LumpedDiodeMode ? 1.0 : bulkState.niEffEq;
  return messages;
}

// Takes one of several routes: optics only, a bulk described by J0, a resistive bulk, or a
// semiconductor with doping, equilibrium and lifetime data. The device type must be known, as it
// selects the route.
MessageList DomainClass::ReadBulkState(ParameterClass& settings) {
  MessageList messages;
  const bool byNAND = Text(settings, "Bulk.BackgroundDoping.SettingType") == "NA-ND";
  // The bulk is at the device's temperature whatever describes it: a bulk without a material
  // (the equivalent-circuit bulk by J0, the resistive bulk) has no material read to set it,
  // and the diode law of the J0 bulk uses this thermal voltage.
  bulkState.T = temperature;
  bulkState.Vt = ThermalVoltage(temperature);
  // These may still point to the lifetime data of an earlier read, which could belong to another
  // recombination type. They are set again only where such data are read or built.
  bulkState.LifetimeCurve = nullptr;
  bulkState.LifetimeImages = nullptr;
  if (!electricalEnabled) {
    // The optics still need the free carriers of the bulk, also of a bulk material left at
    // its default, which no settings line names.
    if (MaterialInUse(bulkMaterial) || IsRegisteredParameter(bulkMaterial)) {
      messages.Merge(bulkState.CreateMaterial(bulkMaterial, temperature, settings, false));
      if (messages.hasError) return messages;
      if (byNAND) {
        NA = Number(settings, "Bulk.BackgroundDoping.NA");
        ND = Number(settings, "Bulk.BackgroundDoping.ND");
        bulkState.SetDoping(NA, ND, NA, ND);
      } else {
        bulkResistivity = Number(settings, "Bulk.BackgroundDoping.Resistivity");
        const bool nType = Text(settings, "Bulk.BackgroundDoping.DopingType") == "n-type";
        double NAtot = 0.0, NDtot = 0.0;
        messages.Merge(bulkState.ComputeDopingFromResistivity(bulkMaterial, settings, temperature, bulkResistivity,
                                                              nType, NAtot, NDtot, NA, ND));
      }
    }
    // The optical route ends here, so recombination, lifetime data and the metal settings further
    // down are not read.
    return messages;
  }

  // From here on bulkByJ0 steers the reading: doping must come from type and resistivity,
  // equilibrium and lifetime data are skipped, and ReadSkins accepts only lumped skins.
  if (deviceType == DeviceTypeCode::EquivalentCircuit && Text(settings, "Bulk.Electrical.EQCInputType") == "J0") {
    bulkByJ0 = true;
    if (MaterialInUse(bulkMaterial)) {
      messages.Merge(bulkState.CreateMaterial(bulkMaterial, temperature, settings, true));
      if (messages.hasError) return messages;
    }
    NA = ND = 1.0;
  }
  const bool semiconductorBulk = deviceType != DeviceTypeCode::Resistive && deviceType != DeviceTypeCode::ResistiveWithoutBulk;
  if (semiconductorBulk) {
    if (byNAND) {
      if (bulkByJ0) {
        messages.AddError(
            "when choosing a J0 instead of semiconductor properties to define bulk recombination within the "
            "equivalent-circuit mode, the bulk background doping must be defined via its doping type and resistivity "
            "not via NA and ND");
        return messages;
      }
      NA = Number(settings, "Bulk.BackgroundDoping.NA");
      ND = Number(settings, "Bulk.BackgroundDoping.ND");
    } else {
      // Any doping type other than "n-type" counts as p-type.
      const bool nType = Text(settings, "Bulk.BackgroundDoping.DopingType") == "n-type";
      bulkResistivity = Number(settings, "Bulk.BackgroundDoping.Resistivity");
      if (bulkByJ0) {
        bulkState.IsNType = nType ? 1 : 0;
        bulkState.Resistivity0 = bulkResistivity;
        bulkState.NA = bulkState.ND = bulkState.NAtot = bulkState.NDtot = 1.0;
        NA = ND = 1.0;
      } else {
        double NAtot = 0.0, NDtot = 0.0;
        messages.Merge(bulkState.ComputeDopingFromResistivity(bulkMaterial, settings, temperature, bulkResistivity,
                                                              nType, NAtot, NDtot, NA, ND));
        if (messages.hasError) return messages;
      }
    }
    // The equilibrium must precede the lifetime data, because it reads RecombinationType and gives
    // the densities that ExtrinsicLifetime needs. The two table flags are set before it so that
    // they hold during the calculation.
    if (!bulkByJ0) {
      bulkState.InjectionMobilityTables = true;
      bulkState.InjectionBGNTables = true;
      messages.Merge(ComputeBulkEquilibrium(settings, temperature));
      if (messages.hasError) return messages;
      if (bulkState.HasIons && deviceType == DeviceTypeCode::SemiconductorSkin) {
        messages.AddError("mobile ions are not supported in the skin solver");
        return messages;
      }
      if (bulkState.RecombinationType == "lifetime-curve") {
        messages.Merge(ReadLifetimeCurve(settings));
        if (messages.hasError) return messages;
      } else if (bulkState.RecombinationType == "lifetime-images") {
        messages.Merge(ReadLifetimeImages(settings));
        if (messages.hasError) return messages;
      }
    }
  }
  if (deviceType == DeviceTypeCode::QuasiNeutral || deviceType == DeviceTypeCode::EquivalentCircuit) {
    if (bulkByJ0) {
      // The J0 bulk computes no equilibrium, so there is no niEffEq to take and a fixed density
      // stands in. The test for the SkinJ0nieff setting below leaves out this case, so the value
      // is final.
      skinJ0nieff = 9.6e9;
    } else {
      messages.Merge(ComputeBulkEquilibrium(settings, temperature));
      if (messages.hasError) return messages;
    }
    metalPadContactMode = Text(settings, "Solver.Electrical.NPMetalPadContact");
    if (Active(settings, "Solver.Electrical.SkinJ0nieff") && !bulkByJ0) {
      if (Text(settings, "Solver.Electrical.SkinJ0nieff.Type") == "user-const") {
        skinJ0nieff = Number(settings, "Solver.Electrical.SkinJ0nieff.Const");
      } else {
        // The first call moves the whole bulk state to the reference temperature to get its nieff,
        // and the second brings it back. With a reference of 300 K and a device at 330 K, the
        // state ends at 330 K while skinJ0nieff keeps the 300 K value. Since the second call
        // overwrites skinJ0nieff, it has to be saved in between.
        messages.Merge(ComputeBulkEquilibrium(settings, Number(settings, "Solver.Electrical.SkinJ0nieff.T")));
        if (messages.hasError) return messages;
        const double nieff = skinJ0nieff;
        messages.Merge(ComputeBulkEquilibrium(settings, temperature));
        if (messages.hasError) return messages;
        skinJ0nieff = nieff;
      }
    }
    if (bulkState.HasIons) {
      messages.AddError("a material with mobile ions is only supported in the 1D detailed solver");
      return messages;
    }
  }
  // The recombination settings were read again; the lifetime data stay the domain's.
  if (bulkState.RecombinationType == "lifetime-curve" && lifetimeCurve.Built) bulkState.LifetimeCurve = &lifetimeCurve;
  // Written again for the same reason, as the value chosen while reading the lifetime data has to
  // hold for the final state.
  bulkState.SplitIntrinsic = splitIntrinsic;
  metalByFiniteDifferences = Text(settings, "Solver.Electrical.MetalModelType") == "finite-differences";
  return messages;
}

// Converts the user's curve point by point if the split is wanted, then builds the spline that the
// bulk state points to. The spline is a member of the domain, so the pointer stays valid as long
// as the domain does not move.
MessageList DomainClass::ReadLifetimeCurve(ParameterClass& settings) {
  MessageList messages;
  // A measured curve contains all losses, so without the split it is used as it stands.
  // ReadSettings warns when that is combined with detailed skins.
  splitIntrinsic = false;
  ParameterClass* curve = settings.FindNode("Bulk.Electrical.Recombination.LifetimeCurve");
  if (!curve) return MissingNode("Bulk.Electrical.Recombination.LifetimeCurve");
  std::vector<double> deltaN, tau;
  messages.Merge(curve->GetCurveData(deltaN, tau));
  if (messages.hasError) return messages;
  if (Flag(settings, "Bulk.Electrical.Recombination.LifetimeCurve.SplitIntrinsic")) {
    splitIntrinsic = true;
    bool anyLowered = false;
    // Only the lifetimes change; the injection levels stay as given. The flag is gathered over all
    // points, so a curve with many lowered values gives one warning.
    for (size_t k = 0; k < tau.size() && k < deltaN.size(); ++k) {
      bool lowered = false;
      tau[k] = ExtrinsicLifetime(bulkState, deltaN[k], tau[k], lowered);
      anyLowered = anyLowered || lowered;
    }
    if (anyLowered)
      messages.AddWarning(
          "some lifetime values for the given 'lifetime-curve' exceed the intrinsic limit and have been lowered to "
          "the intrinsic limit; you can disable the 'SplitIntrinsic' setting to use the lifetime data as-is");
  }
  lifetimeCurve.Reset();
  lifetimeCurve.FlatEnds = true;
  messages.Merge(lifetimeCurve.Build(deltaN, tau));
  if (messages.hasError) return messages;
  bulkState.LifetimeCurve = &lifetimeCurve;
  bulkState.SplitIntrinsic = splitIntrinsic;
  return messages;
}

// Only collects the images and their settings. Turning them into curves needs the node positions,
// so BuildLifetimeImageCurves does that, including the intrinsic split, after the mesh exists.
MessageList DomainClass::ReadLifetimeImages(ParameterClass& settings) {
  MessageList messages;
  const std::string group = "Bulk.Electrical.Recombination.LifetimeImages";
  // A fresh record empties the image and rate lists, which are appended to below, and drops the
  // node curves of an earlier mesh. ReadBulkState has cleared the bulk state's pointer to those
  // curves before this.
  lifetimeImages = LifetimeImagesRecord();
  lifetimeImages.imageCount = Count(settings, group + ".ImageList");
  if (lifetimeImages.imageCount == 0) {
    messages.AddError(
        "you must provide at least one lifetime image via ...LifetimeImages(1).File = 'filename' if choosing a "
        "'lifetime-images' bulk recombination type");
    return messages;
  }
  lifetimeImages.pixelSize = Number(settings, group + ".PixelSize");
  splitIntrinsic = Flag(settings, group + ".SplitIntrinsic");
  lifetimeImages.minimumLifetime = Number(settings, group + ".MinimumLifetime");
  lifetimeImages.smoothing = Flag(settings, group + ".Smoothing");
  lifetimeImages.outlierThreshold = Number(settings, group + ".OutlayerThreshhold");
  for (int32_t j = 0; j < lifetimeImages.imageCount; ++j) {
    ParameterClass* element = Element(settings, group + ".ImageList", j);
    ParameterClass* file = element ? element->FindNode("File") : nullptr;
    // The image data must have been loaded into the settings tree already; nothing is read from
    // disk here. The message counts images from 1, as the settings do.
    if (!file || !file->imageData) {
      messages.AddError("the lifetime image of '" + group + ".ImageList(" + std::to_string(j + 1) +
                        ").File' was not read; check the file name");
      return messages;
    }
    lifetimeImages.images.push_back(file->imageData);
    // Images and rates are appended in pairs, because BuildLifetimeImageCurves refuses lists of
    // different length. A missing rate becomes 0, which puts that image's point at an injection
    // level of 0.
    lifetimeImages.generationRates.push_back(element->FindNode("GenerationRate") ? element->FindNode("GenerationRate")->doubleValue : 0.0);
  }
  return messages;
}

// Fills the skin list, enters each skin on its side and applies the rules of the device type. For
// the skin solver only the skin with the wanted name is read, always into element 0, and the side
// lists stay empty.
MessageList DomainClass::ReadSkins(ParameterClass& settings) {
  MessageList messages;
  detailedSkinsUsed = false;
  subcellSkinsUsed = false;
  skinFeatures.reserve(200);
  skinFeatures.clear();
  // The list gets its final size before the loop, since the sides, frontSkin, rearSkin and
  // solvedSkin keep addresses of its elements. Growing it later could move the elements and leave
  // all of these dangling.
  skinFeatures.resize(static_cast<size_t>(skinCount));
  frontSkinConductionType = rearSkinConductionType = 2;
  const bool eqc = deviceType == DeviceTypeCode::EquivalentCircuit;
  for (int32_t i = 0; i < skinCount; ++i) {
    SkinFeatureClass& skin = skinFeatures[static_cast<size_t>(i)];
    ParameterClass* element = Element(settings, "SkinFeature", i);
    if (!element) return MissingNode("SkinFeature(" + std::to_string(i + 1) + ")");
    skin.SetTrackChanges(false);
    skin.bulkState = &bulkState;
    skin.detailedMesh.SetDomain(this);
    if (deviceType == DeviceTypeCode::SemiconductorSkin) {
      if (Text(*element, "Name") != solvedSkinName) continue;
      // The skin being solved may stand anywhere in the settings, so element 0 gets the set-up
      // that the loop gave to element i. ReadSettings can then cut the list to one skin.
      SkinFeatureClass& first = skinFeatures[0];
      first.SetTrackChanges(false);
      first.bulkState = &bulkState;
      first.detailedMesh.SetDomain(this);
      first.geometry.DomainSize = &size;
      solvedSkin = &first;
      messages.Merge(first.Initialize(*element, &changed));
      if (messages.hasError) return messages;
      if (first.ElectricalModelType != "detailed") {
        messages.AddError("to solve the skin '" + solvedSkinName + "', its ElectricalModelType must be set to 'detailed'");
        return messages;
      }
      continue;
    }
    skin.geometry.DomainSize = &size;
    messages.Merge(skin.Initialize(*element, &changed));
    if (messages.hasError) return messages;
    for (int32_t k = 0; k < i; ++k)
      if (skinFeatures[static_cast<size_t>(k)].Name == skin.Name) {
        messages.AddError("skins must have unique names");
        return messages;
      }
    const int32_t sideIndex = skin.geometry.Side;
    // The side is used as an index into six records, so it is checked before the first access.
    if (sideIndex < 0 || sideIndex > 5) {
      messages.AddError("internal: skin '" + skin.Name + "' lies on no side of the domain, please report bug");
      return messages;
    }
    DomainSideRecord& side = sides[static_cast<size_t>(sideIndex)];
    side.skins.push_back(&skin);
    const std::string sameType =
        "when using an 'equivalent-circuit' bulk model type, all skins on one side must have the same conduction "
        "type and Rsheet enabled";
    if (sideIndex == 0 || sideIndex == 1) {
      // The reference selects the member of this side, so the code below serves front and rear
      // alike. Both members are written only for the equivalent circuit and otherwise keep the
      // code 2 set above.
      int32_t& sideType = sideIndex == 1 ? frontSkinConductionType : rearSkinConductionType;
      if (eqc) {
        // The skin has been added to the side already, so a size of 2 or more means that an
        // earlier skin has set the type. The first skin has nothing to be compared with and only
        // must not have polarity 2.
        if (skin.GetPolarity() == 2 || (side.skins.size() >= 2 && sideType != skin.GetPolarity())) {
          messages.Merge(ReportProblem(sameType));
          if (messages.hasError) return messages;
        }
        sideType = skin.GetPolarity();
      }
      (sideIndex == 1 ? frontSkin : rearSkin) = &skin;
    } else if (eqc) {
      messages.Merge(ReportProblem(
          "when using an 'equivalent-circuit' bulk model type, skins can only be defined at the front and rear side"));
      if (messages.hasError) return messages;
    }
    if (sideIndex != 1 && deviceType == DeviceTypeCode::ResistiveWithoutBulk) {
      messages.Merge(ReportProblem("when excluding the bulk in a resistive device, only front side skins are supported"));
      if (messages.hasError) return messages;
    }
    const bool detailed = skin.ElectricalModelType == "detailed";
    if (eqc) {
      if (detailed && skin.multiscaleModelType == "full") {
        messages.Merge(ReportProblem(
            "when using an 'equivalent-circuit' bulk model type, a detailed skin can not be set to 'full' multiscale "
            "coupling mode"));
        if (messages.hasError) return messages;
      }
      if (bulkByJ0 && detailed) {
        messages.AddError(
            "when choosing a J0 instead of semiconductor properties to define bulk recombination within the "
            "equivalent-circuit mode, all skins must be of 'lumped' electrical model type");
        return messages;
      }
      // Off is accepted along with J0 and J0(V), as a skin without recombination needs no
      // semiconductor data of the bulk either.
      const auto j0Like = [](const LumpedSkinRecClass& model) {
        return model.modelType == LumpedSkinRecClass::J0Model || model.modelType == LumpedSkinRecClass::J0VModel ||
               model.modelType == LumpedSkinRecClass::Off;
      };
      if (bulkByJ0 && !(j0Like(skin.lumpedElectrics.contactedRecombination) &&
                        j0Like(skin.lumpedElectrics.nonContactedRecombination))) {
        messages.Merge(ReportProblem(
            "when choosing a J0 instead of semiconductor properties to define bulk recombination within the "
            "equivalent-circuit mode, all skin recombination must be defined via J0 or J0(V)"));
        if (messages.hasError) return messages;
      }
    }
    // In a single stack the detailed skins are the device itself and not a part coupled to a bulk
    // mesh, so they do not count here.
    if (detailed && !singleStack) detailedSkinsUsed = true;
    if (skin.hasSubcell) subcellSkinsUsed = true;
  }
  return messages;
}

namespace {

// Initialises every feature of one kind from its indexed group and lists it on its side.
template <class Feature>
MessageList ReadFeatureList(ParameterClass& settings, const std::string& group, int32_t count,
                            std::vector<Feature>& features, std::array<DomainSideRecord, 6>& sides,
                            std::vector<Feature*> DomainSideRecord::*list, const std::array<double, 3>& size,
                            bool* changed) {
  MessageList messages;
  features.clear();
  // The sides store addresses of these elements, so the vector is sized once and not extended
  // afterwards. Clearing first gives every feature a fresh object on a repeated read.
  features.resize(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    Feature& feature = features[static_cast<size_t>(j)];
    ParameterClass* element = Element(settings, group, j);
    if (!element) return MissingNode(group + "(" + std::to_string(j + 1) + ")");
    feature.geometry.DomainSize = &size;
    messages.Merge(feature.Initialize(*element, changed));
    if (messages.hasError) return messages;
    const int32_t side = feature.geometry.Side;
    if (side < 0 || side > 5) {
      messages.AddError("internal: feature '" + feature.Name + "' lies on no side of the domain, please report bug");
      return messages;
    }
    (sides[static_cast<size_t>(side)].*list).push_back(&feature);
  }
  return messages;
}

}  // namespace

MessageList DomainClass::ReadSideFeatures(ParameterClass& settings) {
  MessageList messages;
  // Each plane is the product of the two sizes it spans: rear and front x by y, west and east y by
  // z, south and north x by z. SumSides divides the illuminated areas by these values, so they are
  // set first.
  sides[0].planeArea = sides[1].planeArea = size[1] * size[2];
  sides[2].planeArea = sides[3].planeArea = size[2] * size[0];
  sides[4].planeArea = sides[5].planeArea = size[1] * size[0];
  messages.Merge(ReadFeatureList(settings, "ContactFeature", contactCount, contactFeatures, sides,
                                 &DomainSideRecord::contacts, size, &changed));
  if (messages.hasError) return messages;
  messages.Merge(ReadFeatureList(settings, "MetalFeature", metalCount, metalFeatures, sides, &DomainSideRecord::metal,
                                 size, &changed));
  if (messages.hasError) return messages;
  messages.Merge(
      ReadFeatureList(settings, "PadFeature", padCount, padFeatures, sides, &DomainSideRecord::pads, size, &changed));
  if (messages.hasError) return messages;

  illuminationFeatures.clear();
  // Without illumination the list stays empty, and GetIlluminatedArea falls back to the rear
  // plane.
  if (!illuminationEnabled) return messages;
  const std::string definedSide = Text(settings, "Optical.DefinedGeneration.IlluminationSide");
  const bool front = Flag(settings, "Optical.FrontIllumination.Enable") || definedSide == "front";
  const bool rear = Flag(settings, "Optical.RearIllumination.Enable") || definedSide == "rear";
  const bool monoGroup = Flag(settings, "Optical.MonochromaticIllumination.Enable");
  const bool qeCurve = Text(settings, "Solver.SolutionType") == "QE-curve";
  // A QE curve needs a monochromatic beam even if its own group is not enabled. When both apply
  // there is still one beam, and the side of the group takes precedence.
  const bool mono = monoGroup || qeCurve;
  // Each flag counts as 0 or 1: front and QE curve without rear give two elements. The size is
  // exact, so next cannot run past the end and the addresses stored on the sides stay valid.
  illuminationFeatures.resize(static_cast<size_t>(front) + static_cast<size_t>(rear) + static_cast<size_t>(mono));
  size_t next = 0;
  const auto read = [&](IllumFeatureClass& feature, const std::string& group, const std::string& plane,
                        bool monochromatic) {
    feature.geometry.DomainSize = &size;
    // The plane is set by the caller through SideName, since the group that is read does not
    // decide the side for all three uses of this lambda.
    feature.geometry.OwnSettings = false;
    feature.geometry.SideName = plane;
    feature.monochromatic = monochromatic;
    ParameterClass* node = settings.FindNode(group);
    if (!node) return MissingNode(group);
    return feature.Initialize(*node, &changed);
  };
  if (front) {
    IllumFeatureClass& feature = illuminationFeatures[next++];
    messages.Merge(read(feature, "Optical.FrontIllumination", "front", false));
    if (messages.hasError) return messages;
    sides[1].illumination.push_back(&feature);
  }
  if (rear) {
    IllumFeatureClass& feature = illuminationFeatures[next++];
    messages.Merge(read(feature, "Optical.RearIllumination", "rear", false));
    if (messages.hasError) return messages;
    sides[0].illumination.push_back(&feature);
  }
  if (mono) {
    IllumFeatureClass& feature = illuminationFeatures[next++];
    const std::string plane =
        monoGroup ? Text(settings, "Optical.MonochromaticIllumination.Side") : Text(settings, "Solver.QECurve.Side");
    // Any side text other than "rear" means front, both here and where the feature is listed
    // below; the two tests must agree.
    messages.Merge(read(feature, "Optical.MonochromaticIllumination", plane == "rear" ? "rear" : "front", true));
    if (messages.hasError) return messages;
    feature.SetName("mono. illum.");
    sides[plane == "rear" ? 0 : 1].illumination.push_back(&feature);
  }
  return messages;
}

namespace {

// Appends the copy edges of the features to the side's edge lists and resolves their overlaps.
template <class Feature>
MessageList CollectEdgesAndResolve(DomainSideRecord& side, const std::vector<Feature*>& features) {
  std::vector<FeatureGeometryClass*> geometries;
  for (Feature* feature : features) {
    // The edge lists feed the side record even for features that are later hidden by others.
    // Circles go into the general lists as well as their own, so code that needs only the edges of
    // circles can find them.
    std::vector<double> a, b;
    feature->geometry.GetIntervals(a, b);
    side.xEdges.insert(side.xEdges.end(), a.begin(), a.end());
    side.yEdges.insert(side.yEdges.end(), b.begin(), b.end());
    if (feature->geometry.Shape == 2) {
      side.circleXEdges.insert(side.circleXEdges.end(), a.begin(), a.end());
      side.circleYEdges.insert(side.circleYEdges.end(), b.begin(), b.end());
    }
    geometries.push_back(&feature->geometry);
  }
  // All features of the list compete with each other for the plane, so which features are passed
  // together decides what can cover what.
  return ResolveFeatureOverlaps(side, geometries);
}

void SortUnique(std::vector<double>& values) {
  // Sorting first is required, as unique removes only neighbouring duplicates. Equality is exact:
  // 0.1 given twice collapses to one edge, but two values that differ by rounding both remain.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

// Turns the feature lists into what the rest of the domain reads from a side: presence flags,
// edges, mean skin depth, subcell data and illuminated areas. Overlaps are resolved before
// anything is weighted, because the weights are the visible fractions that follow from them.
MessageList DomainClass::SumSides() {
  MessageList messages;
  for (size_t s = 0; s < sides.size(); ++s) {
    DomainSideRecord& side = sides[s];
    side.NearSurfaceDepth = 0.0;
    side.xEdges.clear();
    side.yEdges.clear();
    side.circleXEdges.clear();
    side.circleYEdges.clear();
    if (!side.skins.empty()) {
      side.HasSkin = true;
      messages.Merge(CollectEdgesAndResolve(side, side.skins));
      if (messages.hasError) return messages;
      side.J02EdgeWest = side.J02EdgeEast = side.J02EdgeSouth = side.J02EdgeNorth = false;
      side.SubcellVoltage = 0.0;
      side.HasLumpedSubcell = false;
      double subcellFraction = 0.0, covered = 0.0;
      for (SkinFeatureClass* skin : side.skins) {
        const double f = skin->geometry.VisibleFraction;
        if (skin->hasSubcell) {
          // The first subcell skin sets the conduction type and later ones must match it.
          // HasLumpedSubcell doubles as the mark that a first one has been seen.
          if (side.HasLumpedSubcell && side.SubcellConductionType != skin->GetPolarity()) {
            messages.Merge(ReportProblem(
                "if multiple skins on one side contain a subcell, the skins must have the same conduction type"));
            if (messages.hasError) return messages;
          }
          side.HasLumpedSubcell = true;
          // HasLumpedSubcell records that a subcell exists, while HasSubcell also needs the
          // refinement switch, so the two can differ.
          side.HasSubcell = subcellRefinement;
          side.SubcellConductionType = skin->GetPolarity();
          side.SubcellVoltage += f * skin->subcellVoltage;
          subcellFraction += f;
        }
        // An area-weighted mean: a skin of depth 1e-4 on a quarter of the side and one of 2e-4 on
        // the rest give 1.75e-4 cm.
        side.NearSurfaceDepth += f * skin->skinDepth;
        const LumpedElectricalClass& electrics = skin->lumpedElectrics;
        side.J02EdgeWest = side.J02EdgeWest || electrics.WestEdgeJ02 > 0.0;
        side.J02EdgeEast = side.J02EdgeEast || electrics.EastEdgeJ02 > 0.0;
        side.J02EdgeSouth = side.J02EdgeSouth || electrics.SouthEdgeJ02 > 0.0;
        side.J02EdgeNorth = side.J02EdgeNorth || electrics.NorthEdgeJ02 > 0.0;
        covered += f;
      }
      // The voltage is averaged over the subcell skins alone. Fractions of 0.3 at 1.0 V and 0.5 at
      // 1.2 V sum to 0.9 over 0.8, which is 1.125 V; the test avoids dividing by zero when all
      // such skins are fully hidden.
      if (side.HasLumpedSubcell && subcellFraction > 0.0) side.SubcellVoltage /= subcellFraction;
      // The tolerance absorbs rounding in the summed fractions. The check runs only on sides that
      // have skins, so a side without any is accepted.
      if (std::fabs(1.0 - covered) > 1e-7) {
        messages.Merge(ReportProblem(std::string("at the ") + kSideNames[s] +
                                     " side some regions are not coverd by a skin feature; either define no skin, or a "
                                     "skin everywhere"));
        if (messages.hasError) return messages;
      }
    }
    if (!side.contacts.empty()) {
      side.hasContacts = true;
      messages.Merge(CollectEdgesAndResolve(side, side.contacts));
      if (messages.hasError) return messages;
    }
    if (!side.metal.empty()) {
      side.hasMetal = true;
      side.HasMetalNode = metalByFiniteDifferences;
      messages.Merge(CollectEdgesAndResolve(side, side.metal));
      if (messages.hasError) return messages;
    }
    if (!side.pads.empty()) {
      side.hasPads = true;
      messages.Merge(CollectEdgesAndResolve(side, side.pads));
      if (messages.hasError) return messages;
    }
    if (!side.illumination.empty()) {
      side.hasIllumination = true;
      for (IllumFeatureClass* feature : side.illumination) {
        // Each beam is resolved in a list of its own, so a broadband and a monochromatic beam on
        // one side do not hide each other.
        messages.Merge(CollectEdgesAndResolve(side, std::vector<IllumFeatureClass*>{feature}));
        if (messages.hasError) return messages;
        const double area = feature->geometry.GetArea();
        feature->geometry.VisibleFraction = side.planeArea > 0.0 ? area / side.planeArea : 0.0;
        // Assigning is enough, as ReadSideFeatures lists at most one beam of each kind per side.
        // BuildMeshes later replaces these areas by the ones found on the meshes.
        if (feature->monochromatic)
          side.monochromaticIlluminatedArea = area;
        else
          side.illuminatedArea = area;
      }
    }
    SortUnique(side.xEdges);
    SortUnique(side.yEdges);
  }
  return messages;
}

// Sets up the mesh objects that suit the device type and leaves the grids to BuildMeshes.
// mainDetailedMesh and subdomainMeshes exclude each other: the stack types clear the list, and the
// others null the pointer.
MessageList DomainClass::ReadMeshes(ParameterClass& settings) {
  MessageList messages;
  ParameterClass* meshGroup = settings.FindNode("Bulk.Mesh");
  if (!meshGroup) return MissingNode("Bulk.Mesh");
  if (deviceType == DeviceTypeCode::DetailedOneDimensional) {
    if (!frontSkin) {
      messages.AddError("a front skin is missing for the detailed cell simulation");
      return messages;
    }
    if (!rearSkin) {
      messages.AddError("a rear skin is missing for the detailed cell simulation");
      return messages;
    }
    // An existing mesh object is kept on a repeated read and only initialised again.
    if (!ownDetailedMesh) ownDetailedMesh = std::make_unique<DetailedMeshClass>();
    mainDetailedMesh = ownDetailedMesh.get();
    mainDetailedMesh->SetDomain(this);
    messages.Merge(mainDetailedMesh->Initialize(*meshGroup, &changed));
    subdomainMeshes.clear();
    return messages;
  }
  if (deviceType == DeviceTypeCode::SemiconductorSkin) {
    if (!solvedSkin) {
      if (solvedSkinName.empty())
        messages.AddError("the skin solver requires the name of the SkinFeature to solve in 'Solver.Skin.Name', which is empty");
      else
        messages.AddError("SkinFeature with name '" + solvedSkinName + "' required by skin-solver settings is missing");
      return messages;
    }
    // Points into the first skin, so the skin list must not be reallocated after this.
    // ReadSettings has already cut it to one element.
    mainDetailedMesh = &solvedSkin->detailedMesh;
    subdomainMeshes.clear();
    return messages;
  }
  mainDetailedMesh = nullptr;
  const bool multiDomain = Flag(settings, "Domain.MultiDomain.Enable");
  subdomainCount = 1;
  // In one dimension the multi-domain setting is ignored and a single mesh covers the device.
  if (dimensions > 1 && multiDomain) {
    subdomainCount = Count(settings, "Domain.MultiDomain.SubDomain");
    if (subdomainCount == 0) {
      messages.AddError(
          "for the multi-domain approach, at least one subdomain must be defined, for example "
          "Domain.MultiDomain.SubDomain(1).AreaFraction = 1;");
      return messages;
    }
  }
  subdomainMeshes.clear();
  subdomainMeshes.resize(static_cast<size_t>(subdomainCount));
  double fractionSum = 0.0;
  for (int32_t k = 0; k < subdomainCount; ++k) {
    BulkMeshClass& mesh = subdomainMeshes[static_cast<size_t>(k)];
    mesh.SetDomain(this);
    // The defaults describe the whole domain with weight 1. A subdomain replaces only the lateral
    // values, and in 2D only x, so every mesh keeps the full thickness.
    mesh.SubdomainOrigin = {0.0, 0.0, 0.0};
    mesh.SubdomainSize = {size[0], size[1], size[2]};
    mesh.AreaFraction = 1.0;
    if (dimensions > 1 && multiDomain) {
      const std::string name = "Domain.MultiDomain.SubDomain(" + std::to_string(k + 1) + ")";
      ParameterClass* element = Element(settings, "Domain.MultiDomain.SubDomain", k);
      if (!element) return MissingNode(name);
      mesh.AreaFraction = Number(*element, "AreaFraction");
      mesh.SubdomainOrigin[1] = Number(*element, "OriginX");
      mesh.SubdomainSize[1] = Number(*element, "SizeX");
      if (dimensions == 3) {
        mesh.SubdomainOrigin[2] = Number(*element, "OriginY");
        mesh.SubdomainSize[2] = Number(*element, "SizeY");
      }
      // A simplified syntax writes subdomains straight into the tree, past the bounds.
      if (!(mesh.SubdomainSize[1] > 0.0) || !(mesh.SubdomainSize[2] > 0.0) || !(mesh.AreaFraction > 0.0)) {
        messages.AddError("the subdomain '" + name +
                          "' has no area: every subdomain of the multi-domain approach needs a positive SizeX, SizeY "
                          "and AreaFraction; with a simplified syntax, check that the cell's edge distances are not "
                          "zero");
        return messages;
      }
    }
    fractionSum += mesh.AreaFraction;
    messages.Merge(mesh.Initialize(*meshGroup, &changed));
    if (messages.hasError) return messages;
  }
  // Fractions of 0.25 and 0.75 pass, and the tolerance allows for values such as thirds that do
  // not add up exactly. A single full-size mesh contributes 1.0 and passes as well.
  if (std::fabs(fractionSum - 1.0) > 1e-10) {
    messages.Merge(ReportProblem("for the multi-domain approach, the sum of area fractions of all subdomains must equal 1"));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList DomainClass::ReadProbes(ParameterClass& settings) {
  MessageList messages;
  probeCount = Count(settings, "Probe");
  // The sides keep addresses of the probes, so the list gets its final size here, before the first
  // one is stored.
  probes.assign(static_cast<size_t>(probeCount), ProbeRecord());
  if (probeCount == 0) return messages;
  // The records exist but stay at their defaults and are listed on no side, so one-dimensional
  // models find no probe to evaluate.
  if (dimensions == 1) {
    messages.AddWarning("Probes are not applied to 1D simulations");
    return messages;
  }
  for (int32_t j = 0; j < probeCount; ++j) {
    ProbeRecord& probe = probes[static_cast<size_t>(j)];
    ParameterClass* element = Element(settings, "Probe", j);
    if (!element) return MissingNode("Probe(" + std::to_string(j + 1) + ")");
    probe.name = Text(*element, "Name");
    // Probe names become result names, which end up in paths of the results file.
    if (probe.name.find('/') != std::string::npos) {
      messages.AddError("a probe name must not contain a slash '/': " + probe.name);
      return messages;
    }
    const std::string plane = Text(*element, "Plane");
    if (plane == "front" || plane == "rear") {
      probe.side = plane == "front" ? 1 : 0;
      sides[static_cast<size_t>(probe.side)].probes.push_back(&probe);
    } else {
      messages.Merge(ReportProblem("Probes can currently only be placed on the front and rear side"));
    }
    probe.positionX = Number(*element, "PositionX");
    probe.positionY = Number(*element, "PositionY");
    probe.positionZ = Number(*element, "PositionZ");
    probe.middle = Text(*element, "Type") == "middle";
    const DomainSideRecord& side = sides[static_cast<size_t>(probe.side)];
    // HasSkin and HasLumpedSubcell come from SumSides, which is why the probes are read last.
    // Problems in this loop do not stop it, so one read reports the findings of all probes
    // together.
    if (side.HasSkin) {
      if (probe.middle && !side.HasLumpedSubcell)
        messages.Merge(ReportProblem("Probe '" + probe.name +
                                     "' type is set to 'middle', but there is no subcell defined on this side's skin"));
      // Positions exactly on the domain edge are accepted. Only resolved axes are tested, so a 2D
      // run ignores whatever PositionY says.
      const bool outsideX = dimensions > 1 && (probe.positionX < 0.0 || probe.positionX > size[1]);
      const bool outsideY = dimensions == 3 && (probe.positionY < 0.0 || probe.positionY > size[2]);
      if (outsideX || outsideY)
        messages.Merge(ReportProblem("Probe '" + probe.name + "' is placed outside the solution domain"));
    } else {
      messages.Merge(ReportProblem("Probe '" + probe.name + "' is placed on a side without skin features"));
    }
  }
  return messages;
}
