/*
 * Reads one skin from its settings tree, checks its layer stack, and holds the loss totals that
 * are added up while a solution is evaluated. ReadSettings drives the private steps in a fixed
 * order: lumped models, layers, stacking rules, optical split, depth, stopping at the first error.
 * The electrical and optical lists are pointers into the layers vector, so a copy or a change in
 * the layer count has to rebuild them. ResetCurrent zeroes the totals, AddVerticalTransport adds
 * to them and GetCurrent sums the skin's own power losses.
 */
#include "device/SkinFeatureClass.h"
#include "device/SettingAccess.h"

namespace {

std::string InSkin(const std::string& name) { return "in skin '" + name + "': "; }

// Position of the pointed-to element in the vector, or the vector's size when it is not in it.
size_t IndexIn(const std::vector<SkinLayerClass>& layers, const SkinLayerClass* layer) {
  // Compares addresses, not contents, so two layers with equal settings are still told apart.
  for (size_t i = 0; i < layers.size(); ++i)
    if (&layers[i] == layer) return i;
  return layers.size();
}

}  // namespace

// The member-wise copy leaves the layer lists, mesh references and internal optics pointing into
// the source; Rebind then moves them to this object's own layers.
SkinFeatureClass::SkinFeatureClass(const SkinFeatureClass& other)
    : FeatureClass(other), SkinFeatureFields(other) {
  Rebind(other);
}

SkinFeatureClass& SkinFeatureClass::operator=(const SkinFeatureClass& other) {
  // Without this guard a self-assignment would reach Rebind with source and target being the same
  // lists, and clearing the target would empty them.
  if (this == &other) return *this;
  FeatureClass::operator=(other);
  SkinFeatureFields::operator=(other);
  Rebind(other);
  return *this;
}

// Translates each pointer into other's layers to the layer at the same position here. It relies on
// layers having been copied already, so both vectors have the same length and order.
void SkinFeatureClass::Rebind(const SkinFeatureClass& other) {
  const auto rebindList = [&](const std::vector<SkinLayerClass*>& source, std::vector<SkinLayerClass*>& target) {
    target.clear();
    for (const SkinLayerClass* layer : source) {
      const size_t index = IndexIn(other.layers, layer);
      // IndexIn gives other.layers.size() for a pointer it does not find. That equals
      // layers.size() after the copy, so such an entry is dropped from the list.
      if (index < layers.size()) target.push_back(&layers[index]);
    }
  };
  rebindList(other.electricalLayers, electricalLayers);
  rebindList(other.opticalLayers, opticalLayers);
  // The mesh's layer references are rebound alike; others (the bulk's) stay as they are.
  const auto rebindLayer = [&](const SkinLayerClass* layer) -> SkinLayerClass* {
    // Null here means the pointer was not one of other's layers, and the loop below then leaves
    // the mesh entry untouched.
    const size_t index = IndexIn(other.layers, layer);
    return index < layers.size() ? &layers[index] : nullptr;
  };
  for (SkinLayerClass*& layer : detailedMesh.LayerObjects)
    if (SkinLayerClass* own = rebindLayer(layer)) layer = own;
  // So are the layer parts that the layer mesh's faces and node states refer to.
  for (size_t i = 0; i < other.layers.size() && i < layers.size(); ++i) {
    const SkinLayerClass& source = other.layers[i];
    SkinLayerClass& target = layers[i];
    // Each reference is compared on its own because one face can mix owners: with LowerState in
    // layer 0 and UpperState in layer 1, each is moved in its own pass of the outer loop, and a
    // reference to the bulk matches neither.
    for (AnalyticBandBendingRecord& face : detailedMesh.SkinFaceRecords) {
      if (face.LayerRef == &source) face.LayerRef = &target;
      if (face.TransportState == &source.state) face.TransportState = &target.state;
      if (face.LowerState == &source.state) face.LowerState = &target.state;
      if (face.UpperState == &source.state) face.UpperState = &target.state;
      if (face.SemiconductorState == &source.state) face.SemiconductorState = &target.state;
      if (face.InterfaceSettings == &source.interface) face.InterfaceSettings = &target.interface;
    }
    for (SemiconductorStateClass& state : detailedMesh.SkinNodeStates)
      if (state.SurfaceRef == &source.surface) state.SurfaceRef = &target.surface;
  }
  // Moved only when it pointed at the source itself; a null or foreign pointer is kept as copied.
  if (other.lumpedOptics.Internal.skin == &other) lumpedOptics.Internal.skin = this;
}

MessageList SkinFeatureClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // Must come before the parts are read: the same flag is passed by address to their Initialize
  // calls and set by ReadLayers, so assigning it later would overwrite their result.
  changed = HaveSettingsChanged(settings);

  const ParameterClass& electricalType = *ReadSetting(settings, "ElectricalModelType");
  electricalModelGiven = electricalType.active;
  if (electricalModelGiven) {
    ElectricalModelType = electricalType.textValue;
    // Set before lumpedElectrics.Initialize below, which runs for the detailed model too.
    lumpedElectrics.lumped = ElectricalModelType == "lumped";
    if (ElectricalModelType == "detailed") {
      messages.Merge(detailedMesh.Initialize(*ReadSetting(settings, "Detailed.Mesh"), &changed));
      const ParameterClass& multiscale = *ReadSetting(settings, "Detailed.Multiscale");
      if (multiscale.active) {
        multiscaleModelType = ReadSetting(settings, "Detailed.Multiscale.ModelType")->textValue;
        textureMultiplier = ReadSetting(settings, "Detailed.Multiscale.TextureMultiplier")->doubleValue;
      } else {
        // Restores the neutral factor, so a multiplier from an earlier read does not survive when
        // the multiscale group is inactive.
        textureMultiplier = 1.0;
      }
    }
    messages.Merge(lumpedElectrics.Initialize(*ReadSetting(settings, "Lumped.Electrical"), &changed));
    if (messages.hasError) return messages;
    const bool edgeJ02 = lumpedElectrics.WestEdgeJ02 > 0.0 || lumpedElectrics.EastEdgeJ02 > 0.0 ||
                         lumpedElectrics.SouthEdgeJ02 > 0.0 || lumpedElectrics.NorthEdgeJ02 > 0.0;
    // Sides 0 and 1 are the front and rear; one positive J02 value at any of the four edges is
    // enough to reject a skin on another side.
    if (geometry.Side > 1 && edgeJ02) {
      messages.AddError("definition of J02edge is only possible for front and rear side skins");
      return messages;
    }
  } else {
    // Without an electrical model the polarity still needs a value; GetPolarity gives the same 2
    // for a detailed skin without electrical layers.
    lumpedElectrics.conductionType = 2;
  }

  const ParameterClass& opticalType = *ReadSetting(settings, "OpticalModelType");
  opticalModelGiven = opticalType.active;
  if (opticalModelGiven) {
    lumpedOptics.Internal.skin = this;
    OpticalModelType = opticalType.textValue;
    externalOpticsDetailed = OpticalModelType == "external-detailed internal-lumped";
    if (externalOpticsDetailed) {
      surfaceMorphology = ReadSetting(settings, "Detailed.SurfaceMorphology")->textValue;
      if (surfaceMorphology == "Rantex") textureAngle = ReadSetting(settings, "Detailed.TextureAngle")->doubleValue;
    }
    messages.Merge(lumpedOptics.Initialize(*ReadSetting(settings, "Lumped.Optical"), &changed));
    if (messages.hasError) return messages;
  }

  // Layers come after both lumped models because they take externalOpticsDetailed, and
  // CheckLayerOrder reads RsheetEnabled and the lumped conduction type. The split in turn needs
  // hasTransportPair from that check, and the depth needs the electrical list.
  messages.Merge(ReadLayers(settings));
  if (messages.hasError) return messages;
  messages.Merge(CheckLayerOrder());
  if (messages.hasError) return messages;
  messages.Merge(SplitOpticalLayers(settings));
  if (messages.hasError) return messages;
  messages.Merge(ReadDepth(settings));
  return messages;
}

MessageList SkinFeatureClass::ReadLayers(ParameterClass& settings) {
  MessageList messages;
  ParameterClass& layerGroup = *ReadSetting(settings, "Layer");
  // A negative element count is clamped to 0 first, since the cast to size_t would turn it into a
  // huge number.
  const size_t count = static_cast<size_t>(std::max(layerGroup.elementCount, 0));
  // The pointer lists are emptied before the layers they point to are destroyed. With an unchanged
  // count the layer objects stay in place and are read again.
  if (count != layers.size()) {
    electricalLayers.clear();
    opticalLayers.clear();
    layers.clear();
    layers.resize(count);
    changed = true;
  }
  if (ElectricalModelType == "detailed" && electricalModelGiven && layers.empty()) {
    messages.AddError("for the detailed skin '" + Name + "' at least one layer must be defined");
    return messages;
  }
  // CheckLayerOrder only ever sets these, so they are put back here on each read; otherwise a
  // removed subcell or pair would linger.
  hasSubcell = hasTransportPair = false;
  subcellIndex = transportPairIndex = -1;
  electricalLayers.clear();
  opticalLayers.clear();
  lumpedOptics.External.collectionEfficiencies.clear();
  lumpedOptics.External.subcellSide.clear();
  for (size_t i = 0; i < layers.size(); ++i) {
    SkinLayerClass& layer = layers[i];
    layer.SetTrackChanges(false);
    // Handed over on each read and before Initialize, because a resize leaves default-constructed
    // layers without it.
    layer.bulkState = bulkState;
    layer.detailedOptics = externalOpticsDetailed;
    messages.Merge(layer.Initialize(*layerGroup.GetElement(static_cast<int32_t>(i)), &changed));
    if (messages.hasError) return messages;
    // A layer can enter both lists, one or neither, so a position in one list is not a position in
    // the other or in layers.
    if (layer.electrical) electricalLayers.push_back(&layer);
    if (layer.opticalStack) opticalLayers.push_back(&layer);
  }
  return messages;
}

// Works in two passes over the electrical layers. The first finds the subcell and gives it a
// conduction type; the second compares neighbors and depends on both results.
MessageList SkinFeatureClass::CheckLayerOrder() {
  MessageList messages;
  const bool detailed = electricalModelGiven && ElectricalModelType == "detailed";
  for (size_t j = 0; j < electricalLayers.size(); ++j) {
    SkinLayerClass& layer = *electricalLayers[j];
    if (j == 0 && detailed && layer.type != "near-surface") {
      messages.AddError(InSkin(Name) + "for a detailed skin, the first layer must be of 'near-surface' type");
      return messages;
    }
    if (layer.type != "lumped-subcell") continue;
    if (hasSubcell) {
      messages.AddError(InSkin(Name) + "a skin can only contain a single lumped-subcell layer");
      return messages;
    }
    if (geometry.Side > 1) {
      messages.AddError(InSkin(Name) + "a subcell can only be defined within front or rear side skins");
      return messages;
    }
    hasSubcell = true;
    // Counts within electricalLayers, not within layers.
    subcellIndex = static_cast<int32_t>(j);
    subcellVoltage = layer.subcell.VocRef;
    // The subcell's conduction type is taken from its surroundings: the lumped model's in a lumped
    // skin, else that of the first electrical layer.
    if (ElectricalModelType == "lumped") {
      if (!lumpedElectrics.RsheetEnabled) {
        messages.AddError(InSkin(Name) + "a lumped-subcell layer can not be placed in a lumped skin with Rsheet disabled");
        return messages;
      }
      layer.conductionType = lumpedElectrics.conductionType;
    } else {
      layer.conductionType = electricalLayers.front()->conductionType;
    }
  }

  for (size_t j = 1; j < electricalLayers.size(); ++j) {
    const SkinLayerClass& prev = *electricalLayers[j - 1];
    const SkinLayerClass& cur = *electricalLayers[j];
    bool pairHere = false;
    if (prev.conductionType != cur.conductionType) {
      // A pair may start the stack (j = 1) or follow directly on a near-surface layer (j = 2).
      const bool pairPosition = j == 1 || (j == 2 && electricalLayers.front()->type == "near-surface");
      // Opposite types pass in three cases: a transport pair in a skin with a subcell, an undoped
      // near-surface layer below, or a subcell above an earlier pair. Take near-surface A,
      // transport A, transport B, subcell: j = 2 makes the pair with transportPairIndex 2, and at
      // j = 3 the subcell, which carries the first layer's A, may differ from B.
      if (prev.type == "transport" && cur.type == "transport" && hasSubcell && pairPosition) {
        hasTransportPair = true;
        transportPairIndex = static_cast<int32_t>(j);
        pairHere = true;
      } else if (!((prev.type == "near-surface" && !prev.doped) || (cur.type == "lumped-subcell" && hasTransportPair))) {
        messages.AddError(InSkin(Name) +
                          "the layers within a skin can not have opposite conduction type (except for two neighboring "
                          "transport layers connecting two subcells)");
        return messages;
      }
    }
    if (cur.type == "near-surface") {
      messages.AddError(InSkin(Name) + "only the first layer can be of 'near-surface' type");
      return messages;
    }
    // A pair is two transport layers in a row, so it has to be exempt from this rule.
    if (!pairHere && prev.type == cur.type) {
      messages.AddError(InSkin(Name) +
                        "neighboring layers can not be of the same type (except for two neighboring transport layers "
                        "connecting two subcells)");
      return messages;
    }
  }
  return messages;
}

MessageList SkinFeatureClass::SplitOpticalLayers(ParameterClass& settings) {
  MessageList messages;
  opticalSplitIndex = NoSplit;
  if (!opticalModelGiven) return messages;
  for (size_t j = 0; j < opticalLayers.size(); ++j) {
    if (opticalLayers[j]->type != "lumped-subcell") continue;
    // With a transport pair the subcell side starts at the nearest transport layer below the
    // subcell; without one (or without a transport layer below) at the subcell itself.
    opticalSplitIndex = static_cast<int32_t>(j);
    // For optical layers near-surface, transport, transport, lumped-subcell with a pair, j = 3 and
    // the search stops at k = 2, so the split is 2 and the sides become 0, 0, 1, 1. Without a pair
    // the split would stay at 3.
    if (hasTransportPair) {
      for (size_t k = j; k-- > 0;) {
        if (opticalLayers[k]->type == "transport") {
          opticalSplitIndex = static_cast<int32_t>(k);
          break;
        }
      }
    }
  }
  TextClass& external = lumpedOptics.External;
  for (size_t j = 0; j < opticalLayers.size(); ++j) {
    // NoSplit is far larger than a layer index, so without a split each layer gets 0. ReadLayers
    // emptied both vectors, which keeps them at one entry per optical layer.
    external.subcellSide.push_back(static_cast<int32_t>(j) < opticalSplitIndex ? 0 : 1);
    external.collectionEfficiencies.push_back(opticalLayers[j]->etaColl);
  }
  if (!hasSubcell) external.subcellAbsorption = false;
  const ParameterClass& internal = *ReadSetting(settings, "Lumped.Optical.Internal");
  if (OpticalModelType == "lumped" && internal.active && lumpedOptics.Internal.ApppType == "from layers" &&
      layers.empty()) {
    messages.AddError(InSkin(Name) + "ApppType is set to 'from layers', but no layers are defined");
    return messages;
  }
  return messages;
}

MessageList SkinFeatureClass::ReadDepth(ParameterClass& settings) {
  MessageList messages;
  DepthType = ReadSetting(settings, "Geometry.DepthType")->textValue;
  skinDepth = 0.0;
  if (DepthType == "user") {
    // A user depth overrides the first layer's thickness in a detailed skin; otherwise the depth
    // is taken from that layer, so the two agree either way.
    skinDepth = ReadSetting(settings, "Geometry.DepthUser")->doubleValue;
    if (electricalModelGiven && ElectricalModelType == "detailed" && !electricalLayers.empty())
      electricalLayers.front()->thickness = skinDepth;
  } else if (electricalModelGiven) {
    if (ElectricalModelType == "lumped") {
      // A lumped skin whose depth type is not 'user' keeps depth 0, which is accepted only with a
      // collection efficiency of at least 1.
      if (lumpedElectrics.EtaColl < 1.0)
        messages.AddError(
            "when defining a non-ideal lumped collection efficiency of a lumped skin, the depth type of this skin "
            "must be set to 'user'");
    } else if (!electricalLayers.empty()) {
      skinDepth = electricalLayers.front()->thickness;
    }
  }
  return messages;
}

void SkinFeatureClass::ResetCurrent() {
  FeatureClass::ResetCurrent();
  for (double* total : {&VerticalResistanceLoss, &ContactRecombinationCurrent, &ContactRecombinationPower,
                        &NonContactRecombinationCurrent, &NonContactRecombinationPower, &J02EdgeCurrent,
                        &J02EdgePower, &OppositePolarityLoss, &SubcellPowerLoss, &SubcellCurrentLoss,
                        &SubcellGeneratedPower, &SubcellGeneratedCurrent, &SubcellJunctionLoss})
    *total = 0.0;
}

// Adds power terms only: the matching current totals and the subcell totals are left out.
double SkinFeatureClass::GetCurrent() const {
  return AccumulatedLoss + VerticalResistanceLoss + ContactRecombinationPower + NonContactRecombinationPower +
         J02EdgePower + OppositePolarityLoss;
}

int32_t SkinFeatureClass::GetPolarity() const {
  if (ElectricalModelType == "detailed") return electricalLayers.empty() ? 2 : electricalLayers.back()->conductionType;
  return lumpedElectrics.conductionType;
}

LumpedContactResistClass& SkinFeatureClass::GetContactResistModel() {
  // The range check covers an index that no longer fits the list. The returned reference may lie
  // inside layers, so it must not be kept across a ReadSettings call that changes the layer count.
  if (transportPairIndex >= 0 && static_cast<size_t>(transportPairIndex) < electricalLayers.size())
    return electricalLayers[static_cast<size_t>(transportPairIndex)]->junctionResistivity;
  return ownContactResistance;
}

double SkinFeatureClass::GetLayerAbsorptance(double wavelength) const {
  if (layers.empty()) return 0.0;
  double transmitted = 1.0;
  // Layers act in series on what the previous ones let through: absorptances 0.1 and 0.2 give 1 -
  // 0.9 * 0.8 = 0.28, not 0.3.
  for (const SkinLayerClass& layer : layers) transmitted *= 1.0 - layer.parasiticAbsorptance.Evaluate(wavelength);
  return 1.0 - transmitted;
}

MessageList SkinFeatureClass::ComputeLayerOptics(const std::vector<double>& wavelengths) {
  MessageList messages;
  for (SkinLayerClass& layer : layers) {
    // Stops at the first failing layer; the layers after it are not computed for these
    // wavelengths.
    messages.Merge(layer.ComputeOptics(wavelengths));
    if (messages.hasError) return messages;
  }
  return messages;
}

void SkinFeatureClass::AddVerticalTransport(double a, double b, double c, double weight, bool forceVertical) {
  // Without a subcell, or when forced, only a counts and b is ignored.
  if (!hasSubcell || forceVertical) {
    VerticalResistanceLoss += a * c * weight;
    return;
  }
  // With a = 0.01, b = 0.03, c = 0.5 and weight = 2, the power loss grows by 0.04, the current
  // loss by 0.08, the generated power by 0.03 and the generated current by 0.06.
  // VerticalResistanceLoss stays unchanged, so GetCurrent does not see this share.
  SubcellPowerLoss += (a + b) * c * weight;
  SubcellCurrentLoss += (a + b) * weight;
  SubcellGeneratedPower += b * c * weight;
  SubcellGeneratedCurrent += b * weight;
}

MessageList SkinFeatureClass::CheckJ02EdgeCorners(const SkinFeatureClass&, int32_t) const { return MessageList(); }
