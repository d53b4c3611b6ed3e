#pragma once
// The device every model of the core works on: device type, dimensions and sizes, the bulk
// (material, temperature, doping, lifetime data), the features on the six sides, the probes,
// the subdomains and the meshes. The electro-optical solver owns one domain; the front ends
// build one for the geometry view. Lengths in cm, densities in cm-3.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DomainSideRecord.h"
#include "device/FeatureClass.h"
#include "device/MeshClass.h"
#include "device/SkinFeatureClass.h"
#include "foundation/SplineClass.h"
#include "materials/SemiconductorStateClass.h"
#include "settings/hvObject.h"

// Device type codes.
struct DeviceTypeCode {
  static constexpr int32_t QuasiNeutral = 0;
  static constexpr int32_t Resistive = 1;
  static constexpr int32_t ResistiveWithoutBulk = 2;
  static constexpr int32_t SemiconductorSkin = 3;
  static constexpr int32_t DetailedOneDimensional = 4;
  static constexpr int32_t EquivalentCircuit = 5;
};

// Extrinsic part of a measured lifetime tau (s) at the injection level deltaN (cm-3) of the
// state: tau_ext = 1 / (1/tau - Urad/deltaN - UAug/deltaN), with the material's radiative
// and Auger rates at n0 + deltaN, p0 + deltaN. A value that is not positive or not finite
// means the point reaches the intrinsic limit: it becomes 1e6 s and lowered is set.
double ExtrinsicLifetime(const SemiconductorStateClass& state, double deltaN, double tau, bool& lowered);

class DomainClass : public hvObject {
 public:
  bool electricalEnabled = false;
  bool illuminationEnabled = false;
  bool problemsAsWarnings = false;
  bool splitIntrinsic = true;
  int32_t dimensions = 0;
  int32_t deviceType = DeviceTypeCode::QuasiNeutral;
  bool singleStack = false;
  bool metalByFiniteDifferences = false;
  bool detailedSkinsUsed = false;
  bool meshesBuilt = false;
  bool contacted = false;
  bool subcellSkinsUsed = false;
  bool bulkByJ0 = false;
  bool subcellRefinement = true;
  // Thickness, x size and y size; features refer to this triple, so it never moves.
  std::array<double, 3> size{0.0, 1.0, 1.0};
  double bulkResistivity = 0.0;  // Ohm cm
  double temperature = 0.0;      // K
  double NA = 0.0, ND = 0.0;
  double skinJ0nieff = 0.0;
  int32_t skinCount = 0, contactCount = 0, metalCount = 0, padCount = 0;
  int32_t subdomainCount = 1;
  int32_t probeCount = 0;
  std::string bulkMaterial;
  std::string metalPadContactMode;  // "error", "isolated" or "contact"
  std::vector<SkinFeatureClass> skinFeatures;
  std::vector<ContactFeatureClass> contactFeatures;
  std::vector<MetalFeatureClass> metalFeatures;
  std::vector<PadFeatureClass> padFeatures;
  std::vector<IllumFeatureClass> illuminationFeatures;
  std::vector<ProbeRecord> probes;
  std::unique_ptr<DetailedMeshClass> ownDetailedMesh;  // device type 4
  DetailedMeshClass* mainDetailedMesh = nullptr;       // types 3 and 4; not owned
  std::vector<BulkMeshClass> subdomainMeshes;
  std::array<DomainSideRecord, 6> sides;
  SemiconductorStateClass bulkState;
  // The bulk as a layer of the detailed device's stack: name and type "bulk", the bulk length,
  // a copy of the bulk state; written by the detailed device build.
  SkinLayerClass bulkLayer;
  SplineClass lifetimeCurve;
  LifetimeImagesRecord lifetimeImages;
  int32_t frontSkinConductionType = 2;
  int32_t rearSkinConductionType = 2;
  std::string solvedSkinName;                    // device type 3
  SkinFeatureClass* solvedSkin = nullptr;        // not owned; into skinFeatures
  SkinFeatureClass* frontSkin = nullptr;         // last skin read on the front side
  SkinFeatureClass* rearSkin = nullptr;          // last skin read on the rear side

  // Reading and mesh building (DomainReading.cpp, DomainMeshBuilding.cpp).
  MessageList ReadSettings(ParameterClass& settings) override;
  void FreeResources() override;
  MessageList BuildMeshes();
  // The text as an error, or as a warning when problems count as warnings.
  MessageList ReportProblem(const std::string& text) const;
  // Reference area of current densities (cm2): 1 in type 3, the rear plane without
  // illumination, else the larger of the front and rear illuminated areas.
  double GetIlluminatedArea() const;
  double GetMonochromaticIlluminatedArea() const;
  MessageList SetPhotonRecyclingProbability(double probability);
  void ResetFeatureCurrents();
  std::vector<const MeshAxisRecord*> GetBulkZNodes() const;
  const MeshAxisRecord* GetMainMeshZNodes() const;
  int64_t GetNumberOfMeshElements() const;

 private:
  MessageList ReadDeviceType(ParameterClass& settings);
  MessageList ReadBulkState(ParameterClass& settings);
  MessageList ReadLifetimeCurve(ParameterClass& settings);
  MessageList ReadLifetimeImages(ParameterClass& settings);
  MessageList ComputeBulkEquilibrium(ParameterClass& settings, double T);
  MessageList ReadSkins(ParameterClass& settings);
  MessageList ReadSideFeatures(ParameterClass& settings);
  MessageList SumSides();
  MessageList ReadMeshes(ParameterClass& settings);
  MessageList ReadProbes(ParameterClass& settings);
  MessageList BuildLifetimeImageCurves();
};
