#pragma once
// The Text-Z optics of one subcell: each side's external transmission Text and the
// path-length enhancement Z of the light trapped in the bulk, with the extended Basore models
// of the sides whose Z form asks for one. The optics preparation binds it to its sides with
// SetupModel after Init; the solve drivers then run its illumination solve, which resolves the
// first pass cell by cell and spreads the light-trapped rest evenly over the thickness.
//
// Beer-Lambert first pass: a cell between path lengths s0 and s1 (cm) receives
//   G = N (alpha / alphaT) (e^(-alphaT s0) - e^(-alphaT s1)),  alphaT = alpha + alphaFCA,
// of the photon current N (A/cm2) that the Text lets in; the light-trapped rest
//   R = max((1 - e^(-alpha Z W)) N - F, 0)
// with the first-pass sum F and Z of ZClass::GetGenerationZ is shared by cell width.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/LumpedOpticalClass.h"
#include "device/TextClass.h"
#include "foundation/MessageList.h"
#include "optics/Quasi1DOpticsClass.h"
#include "optics/ZClass.h"
#include "texture/ExtendedBasoreModelClass.h"

class Quasi1DTextZClass : public Quasi1DOpticsClass {
 public:
  // Bound by SetupModel; not owned.
  TextClass* frontText = nullptr;
  TextClass* rearText = nullptr;
  ZClass* frontZ = nullptr;
  ZClass* rearZ = nullptr;
  LumpedInternalOpticalClass* frontInternal = nullptr;
  LumpedInternalOpticalClass* rearInternal = nullptr;
  LumpedInternalOpticalClass* frontFirstPass = nullptr;
  LumpedInternalOpticalClass* rearFirstPass = nullptr;
  // Light trapping of light entering through the front (record 0 the front side) and
  // through the rear (record 0 the rear side); absent where the side's Z form needs none.
  std::unique_ptr<ExtendedBasoreModelClass> frontModel;
  std::unique_ptr<ExtendedBasoreModelClass> rearModel;

  Quasi1DTextZClass() = default;
  // A copy owns copies of the models, never the source's.
  Quasi1DTextZClass(const Quasi1DTextZClass& other);
  Quasi1DTextZClass& operator=(const Quasi1DTextZClass& other);
  Quasi1DTextZClass(Quasi1DTextZClass&&) noexcept = default;
  Quasi1DTextZClass& operator=(Quasi1DTextZClass&&) noexcept = default;
  ~Quasi1DTextZClass() override;

  virtual void ReleaseModels();
  // Binds the sides' Text, Z and internal optics, creates the Basore models the Z forms ask
  // for, and turns a "SQ subcell limit" or "Beer-Lambert subcell limit" Text into the
  // absorptance of its skin's lumped-subcell layer on the merged wavelength grid. Needs Init.
  virtual MessageList SetupModel(TextClass& frontTextIn, TextClass& rearTextIn, ZClass& frontZIn,
                                 ZClass& rearZIn, LumpedInternalOpticalClass& frontInternalIn,
                                 LumpedInternalOpticalClass& rearInternalIn,
                                 LumpedInternalOpticalClass& frontFirstPassIn,
                                 LumpedInternalOpticalClass& rearFirstPassIn);

  // The optics curves of each lit side, the generation of every cell and "JG". Sides whose
  // light trapping comes from a Basore model or from Rtot take the RAT solve first.
  MessageList SolveIllumination(IllumClass& front, IllumClass& rear) override;
  // Reflection, absorption and transmission with their breakdown and Z of each side that has
  // a Basore model, over the illumination grid; the side's Z takes the curve Z(alpha).
  MessageList SolveRAT() override;
  // Generation of the light of one wavelength (nm) and photon current (A/cm2) from side
  // "front" or "rear" into the monochromatic records; keepAccumulators neither clears the
  // spectral records nor runs the RAT solve.
  MessageList SolveMonochromatic(double wavelength, double flux, std::string side,
                                 bool keepAccumulators) override;
  // Per emission wavelength the reabsorption and the escape probability of every cell
  // through the lit side, and the photon-recycling probability weighted by the black-body
  // emission at zero splitting.
  MessageList SolveLuminescence() override;
  // Whether the illumination solve takes the RAT path.
  bool UsesRATPath() const;

  // Generation of one side's light (side 1 front, 0 rear) of the photon currents fluxes (A/cm2)
  // at the wavelengths (nm), added into the bulk-list, front-skin and rear-skin vectors, which
  // must have their sizes already, and the skin-side parts of the bulk cells next to the rear
  // [0] and front [1] skin into skinSide; sets the solve totals.
  MessageList ComputeSideGeneration(const std::vector<double>& wavelengths,
                                    const std::vector<double>& fluxes, std::vector<double>& bulk,
                                    std::vector<double>& frontSkinCells,
                                    std::vector<double>& rearSkinCells, std::array<double, 2>& skinSide,
                                    const TextClass& text, const ZClass& z, int32_t side);

 private:
  std::string curveName;  // scratch for the material curves, kept so solves do not allocate
  std::vector<double> zTable;         // Z per illumination wavelength of the RAT solve
  std::vector<double> escapeScratch;  // escape per combined cell of one emission wavelength
  std::vector<double> passScratch;    // light left behind each cell of one first pass

  bool IsSetUp() const;  // every side object bound
  MessageList FillSideCurves(OpticalResultMaps& results, const TextClass& text, const ZClass& z,
                             double metallisedFraction);
  void AddMaterialCurves(OpticalResultMaps& results, const TextClass& text,
                         const SkinFeatureClass* skin);
  MessageList ApplySubcellLimit(TextClass& text, const SkinFeatureClass* skin);
};

// Band-gap wavelength (nm) of a gap Eg (eV): hc / (Eg q) in nm.
double BandGapWavelength(double Eg);
// Shockley-Queisser absorptance on a wavelength grid (nm): 1 up to the band-gap wavelength
// lambdaG, 0 beyond; an interior point whose bin (midpoints with its neighbours) holds lambdaG
// takes the share of the bin below it.
std::vector<double> SQAbsorptance(const std::vector<double>& wavelengths, double lambdaG);
