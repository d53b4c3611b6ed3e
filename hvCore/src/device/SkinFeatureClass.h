#pragma once
// A skin: the thin region at one side of the device that the bulk model does not resolve
// (a diffusion or induced near-surface region, passivation and transport films, optionally
// a lumped subcell that makes the device a tandem). It is read whole from one SkinFeature(i):
// its lumped electrical and optical models, its layer stack with the stacking rules, the
// optical split of a tandem and its depth. The electrical solvers accumulate its loss totals.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/FeatureClass.h"
#include "device/LumpedContactResistClass.h"
#include "device/LumpedElectricalClass.h"
#include "device/LumpedOpticalClass.h"
#include "device/MeshClass.h"
#include "device/SkinGenerationInterface.h"
#include "device/SkinLayerClass.h"
#include "materials/SemiconductorStateClass.h"

// The skin's own data; a separate base so that a skin copies it member-wise and then only
// re-points its references.
struct SkinFeatureFields {
  // No optical split: every optical layer lies off the subcell side.
  static constexpr int32_t NoSplit = 1410065408;

  LumpedOpticalClass lumpedOptics;
  LumpedElectricalClass lumpedElectrics;
  LumpedContactResistClass ownContactResistance;  // used without a transport pair
  std::vector<SkinLayerClass*> electricalLayers;   // into layers, in layer order
  std::vector<SkinLayerClass*> opticalLayers;
  std::vector<SkinLayerClass> layers;  // layer 0 lies next to the bulk
  std::string OpticalModelType;    // "lumped" or "external-detailed internal-lumped"
  std::string ElectricalModelType;  // "lumped" or "detailed"
  std::string DepthType;
  bool electricalModelGiven = false;
  bool opticalModelGiven = false;
  bool hasSubcell = false;
  bool hasTransportPair = false;
  bool externalOpticsDetailed = false;
  double subcellVoltage = 0.0;    // V
  int32_t transportPairIndex = -1;  // upper layer of the pair in the electrical list
  int32_t opticalSplitIndex = NoSplit;
  std::string multiscaleModelType;
  double textureMultiplier = 1.0;
  double skinDepth = 0.0;  // cm
  DetailedMeshClass detailedMesh;
  // Loss totals of a solution.
  double VerticalResistanceLoss = 0.0;
  double ContactRecombinationCurrent = 0.0, ContactRecombinationPower = 0.0;
  double NonContactRecombinationCurrent = 0.0, NonContactRecombinationPower = 0.0;
  double J02EdgeCurrent = 0.0, J02EdgePower = 0.0;
  double OppositePolarityLoss = 0.0;
  double SubcellPowerLoss = 0.0, SubcellCurrentLoss = 0.0;
  double SubcellGeneratedPower = 0.0, SubcellGeneratedCurrent = 0.0;
  double SubcellJunctionLoss = 0.0;
  const SemiconductorStateClass* bulkState = nullptr;  // the domain's; not owned
  int32_t subcellIndex = -1;
  std::string surfaceMorphology;
  double textureAngle = 0.0;
  // Generation handed over by the optics: its current total (A/cm2) and whether the skin's
  // presolve must run again. The skin's model record reads and clears both.
  double generationCurrent = 0.0;
  bool generationChanged = true;
  // The skin's electrical model record, set by the electro-optical solver; not owned. The
  // generation hooks reach it while it is set.
  SkinGenerationInterface* generationReceiver = nullptr;
};

class SkinFeatureClass : public FeatureClass, public SkinFeatureFields {
 public:
  SkinFeatureClass() = default;
  // A copy's layer lists point at its own layers, and its internal optics at itself where
  // the source's pointed at the source, so the copy never reaches into the source.
  SkinFeatureClass(const SkinFeatureClass& other);
  SkinFeatureClass& operator=(const SkinFeatureClass& other);

  MessageList ReadSettings(ParameterClass& settings) override;
  void ResetCurrent() override;
  // AccumulatedLoss and the vertical resistance, recombination, J02-edge and opposite-polarity
  // losses.
  double GetCurrent() const override;

  // Conduction type of the skin: the last electrical layer's (detailed) or the lumped one.
  int32_t GetPolarity() const;
  // The upper transport layer's junction resistivity with a transport pair, else the skin's own.
  LumpedContactResistClass& GetContactResistModel();
  // 1 - prod(1 - A_layer(lambda)) over the layers; 0 without layers.
  double GetLayerAbsorptance(double wavelength) const;
  MessageList ComputeLayerOptics(const std::vector<double>& wavelengths);
  // One mesh element's vertical transport: current densities a, b (A/cm2), voltage c (V) and
  // area weight.
  void AddVerticalTransport(double a, double b, double c, double weight, bool forceVertical);
  MessageList CheckJ02EdgeCorners(const SkinFeatureClass& other, int32_t edge) const;

  // Generation hand-over from the optics: zeroes the detailed mesh's node values (allocating
  // them) and the generation current; adds to the current; flags the presolve to run again.
  // Each also reaches the generation receiver when one is set.
  void ResetGeneration();
  void AddGenerationCurrent(double value);
  void MarkGenerationChanged();

 private:
  // Points the layer lists and the internal optics after copying from other.
  void Rebind(const SkinFeatureClass& other);
  MessageList ReadLayers(ParameterClass& settings);
  MessageList CheckLayerOrder();
  MessageList SplitOpticalLayers(ParameterClass& settings);
  MessageList ReadDepth(ParameterClass& settings);
};
