#pragma once
// The optics of one subcell, the overlap of a front skin and a rear skin, along the depth z
// (0 at the rear surface, W at the front): its cell lists, the generation it computes per
// cell and region, and the hand-over of that generation to the skins, the bulk-mesh columns
// and the cells of a one-dimensional device. The model-specific solves come from derived
// classes; the base reports that its model type does not support them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "device/SkinFeatureClass.h"
#include "foundation/MessageList.h"
#include "optics/OpticalResultMaps.h"

class IllumClass;

// Generation of one region under the light of one side, A/cm2: spectral values per unit of
// that side's scale, monochromatic values per unit of the monochromatic scale.
struct GenerationRecord {
  std::vector<double> spectral;       // per cell of the region
  std::vector<double> monochromatic;  // per cell of the region
  double spectralLumped = 0.0;        // a skin's entry in the bulk list, or the bulk total
  double monochromaticLumped = 0.0;
  double spectralSubcell = 0.0;  // the skin's lumped-subcell layer
  double monochromaticSubcell = 0.0;
  double spectralSubcellCurve = 0.0;  // counted in the face totals without a profile
  double monochromaticSubcellCurve = 0.0;
  // Of the bulk cells next to the rear [0] and front [1] skin: the part of their generation
  // that reaches that skin without passing the cell's node (HalfCellSinkShare of the profile
  // within the cell).
  std::array<double, 2> spectralSkinSide{0.0, 0.0}, monochromaticSkinSide{0.0, 0.0};
};

class Quasi1DOpticsClass {
 public:
  OpticalResultMaps frontResults, rearResults, monochromaticResults;
  GenerationRecord bulkFront, bulkRear;            // [bulk, front light], [bulk, rear light]
  GenerationRecord frontSkinFront, frontSkinRear;  // [front skin, front/rear light]
  GenerationRecord rearSkinFront, rearSkinRear;    // [rear skin, front/rear light]
  double rearMetallisedFraction = 0.0, frontMetallisedFraction = 0.0;
  double rearIlluminatedArea = 0.0, frontIlluminatedArea = 0.0;
  double meshedArea = 0.0;
  std::string modelTypeName;
  SkinFeatureClass* frontSkin = nullptr;  // not owned
  SkinFeatureClass* rearSkin = nullptr;   // not owned; null without a rear skin
  std::vector<double> bulkCellWidths, frontSkinCellWidths, rearSkinCellWidths;  // cm
  std::vector<double> bulkCellCentres;           // cm above the rear surface, per bulk entry
  std::vector<double> cellHeights, cellDepths;  // cm, of the combined list rear → front
  std::vector<double> reabsorption;
  std::vector<std::vector<double>> bulkEscape, frontSkinEscape, rearSkinEscape;
  double areaFraction = 0.0, frontSkinShare = 0.0, rearSkinShare = 0.0;
  double W = 0.0;            // cm
  double temperature = 0.0;  // K
  double photonRecyclingProbability = 0.0;
  // Band-to-band emission of the bulk at zero splitting summed over the luminescence grid
  // (the weight of the probability above), per unit volume; written with it.
  double luminescenceEmission = 0.0;
  bool lightFromFront = false, lightFromRear = false;
  double totalGeneration = 0.0, frontSkinGeneration = 0.0, rearSkinGeneration = 0.0;
  double subcellGeneration = 0.0, subcellCurveTotal = 0.0;
  int32_t frontSkinCellIndex = 0;
  int32_t rearSkinCellIndex = 0;  // -1 without one
  int32_t bulkCellCount = 0;
  // Whether the solves fill the records' skin-side parts; without them the bulk model
  // estimates the profile within the cells next to the skins.
  bool skinSideProfiles = false;

  Quasi1DOpticsClass() = default;
  Quasi1DOpticsClass(const Quasi1DOpticsClass&) = default;
  Quasi1DOpticsClass& operator=(const Quasi1DOpticsClass&) = default;
  Quasi1DOpticsClass(Quasi1DOpticsClass&&) noexcept = default;
  Quasi1DOpticsClass& operator=(Quasi1DOpticsClass&&) noexcept = default;
  virtual ~Quasi1DOpticsClass() = default;

  // Builds the cell lists from the domain's main z-grid mainZ (widths and centres, cm).
  virtual MessageList Init(SkinFeatureClass* front, SkinFeatureClass* rear, bool fromFront,
                           bool fromRear, double area, double frontShare, double rearShare,
                           const DomainClass& domain, const MeshAxisRecord& mainZ,
                           double deviceTemperature);
  // The same on the domain's own main z-grid (none: no bulk cells).
  MessageList Init(SkinFeatureClass* front, SkinFeatureClass* rear, bool fromFront,
                   bool fromRear, double area, double frontShare, double rearShare,
                   const DomainClass& domain, double deviceTemperature);
  virtual double GetAreaFraction() const { return areaFraction; }
  virtual double GetFrontSkinShare() const { return frontSkinShare; }
  virtual double GetRearSkinShare() const { return rearSkinShare; }
  // Illuminated over meshed area; 1 when nothing is meshed (device types 1 to 4).
  virtual double GetFrontShare() const;
  virtual double GetRearShare() const;
  virtual double GetPhotonRecyclingProbability() const { return photonRecyclingProbability; }
  virtual double GetLuminescenceEmission() const { return luminescenceEmission; }
  virtual bool Connects(const SkinFeatureClass* front, const SkinFeatureClass* rear) const;
  virtual MessageList SolveRAT();
  virtual MessageList SolveIllumination(IllumClass& front, IllumClass& rear);
  virtual MessageList SolveMonochromatic(double wavelength, double intensity, std::string side,
                                         bool flag);
  virtual MessageList SolveLuminescence();
  // One bulk-mesh column: cells gets one value per bulk-list entry, scaled by areaFactor;
  // the faces get their subcell generation and generation total.
  virtual MessageList EvaluateGeneration(double* cells, double areaFactor, NodeCell& frontFace,
                                         NodeCell& rearFace, double frontScale,
                                         double rearScale, double monoScale, double& qF,
                                         double& qR, double& sF, double& sR);
  virtual MessageList FillGenerationProfile(double* cells, double scale, double alpha);
  virtual MessageList FillCellValues(double* cells, double frontScale, double rearScale,
                                     double monoScale, double& pF, double& pR);
  // Luminescence photon flux that leaves the subcell per emission wavelength towards the lit
  // face's normal (cm-2 s-1 nm-1 sr-1, as the escape probabilities count per steradian),
  // from the splitting deltaMu (eV) per bulk-list entry and the escape probabilities of the
  // luminescence solve; a lit face's metal and pad shade it. Text-Z only.
  virtual MessageList AddLuminescence(const std::vector<double>& deltaMu, const NodeCell* frontFace,
                                      const NodeCell* rearFace, std::vector<double>& spectrum);
  virtual MessageList ApplyToSkins(double frontScale, double rearScale, double monoScale,
                                   bool keepPresolve);
  virtual void ClearAccumulators();
  virtual void ResetAccumulators();
};
