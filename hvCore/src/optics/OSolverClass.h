#pragma once
// The optical solver of one device: reads the Optical settings into the process-wide spectral
// tables and into the objects it owns (both sides' illumination, external optics, path-length
// enhancement and Basore internal optics, the bulk material's optical constants), with every
// combination of settings it refuses. The electro-optical solver owns exactly one; it sets
// illuminationNeeded, luminescenceNeeded and thickness before it initialises it with the
// Optical group. Wavelengths in nm, lengths in cm, currents in A/cm2.
#include <functional>
#include <string>
#include <vector>

#include "device/LumpedOpticalClass.h"
#include "device/TextClass.h"
#include "foundation/MessageList.h"
#include "materials/OpticalDataClass.h"
#include "materials/nkClass.h"
#include "optics/DefinedGPropsClass.h"
#include "optics/IllumClass.h"
#include "optics/OpticalResultMaps.h"
#include "optics/Quasi1DDefinedGClass.h"
#include "optics/Quasi1DTextZClass.h"
#include "optics/RtotClass.h"
#include "optics/SunSolveImportRecord.h"
#include "optics/ZClass.h"
#include "settings/hvObject.h"
#include "texture/RTTMMModel.h"

class DomainClass;
class NLSQClass;
class ResultSet;


class OSolverClass : public hvObject {
 public:
  bool illuminationNeeded = false;
  bool luminescenceNeeded = false;
  bool textZNeeded = false;
  bool fcaFromModel = false;  // the bulk's free-carrier absorption comes from its own model
  bool correctToKnownJgen = false;
  bool monoEnabled = false;
  bool idealReabsorption = false;
  double temperature = -1.0;  // K
  double thickness = -1.0;    // cm, the absorber's
  double scaleGeneration = 0.0;
  double monoScale = 0.0;
  double knownJgen = 0.0;
  double jgFront = 0.0, jgRear = 0.0;
  double jgMainCell = 0.0, jgMainFront = 0.0, jgMainRear = 0.0;
  // The light level (suns) of the last generation and the factor by which the generation
  // exceeds that level's light (the generation scale and the known-Jgen correction): the loss
  // breakdown is of the light at that level, and the correction is taken from its losses.
  double generationSuns = 1.0, generationCorrection = 1.0;
  double frontShadingFraction = 0.0, rearShadingFraction = 0.0;
  double luminescenceScale = 0.0;
  double photonRecyclingProbability = 0.0;
  double monoFluxApplied = 0.0;
  double jgSubcellFront = 0.0, jgSubcellRear = 0.0;
  double jgLuminescentCoupling = 0.0;
  double monoFlux = 0.0;        // cm-2 s-1
  double monoWavelength = 0.0;  // nm
  std::string monoSide;         // of the last read with monochromatic light enabled
  std::string generationModelType;
  std::string reabsorptionModelType;
  std::string bulkMaterial;
  std::string detectionSide;
  // One weight per luminescence wavelength: optics transmission x sensor EQE x acceptance angle.
  std::vector<double> detectionWeights;
  IllumClass FrontIllumination;
  IllumClass RearIllumination;
  GlobalTextClass FrontText;
  GlobalTextClass RearText;
  ZClass FrontZ;
  ZClass RearZ;
  ZClass IdealZ;  // keeps its default Type: the ideal Lambertian reference of the loss breakdown
  TextClass IdealText;
  GlobalInternalOpticalClass FrontBasore;
  GlobalInternalOpticalClass RearBasore;
  // Measured total reflection of each side and its split into Rext and Resc.
  RtotClass FrontRtot;
  RtotClass RearRtot;
  DomainClass* domain = nullptr;  // the device, set by the preparation; not owned
  OpticalResultMaps frontResults;
  OpticalResultMaps rearResults;
  OpticalResultMaps monoResults;
  double rtotSampleThickness = 0.0;
  nkClass BulkOptics;
  SunSolveImportRecord sunSolveImport;
  // The reader of the reference spectra that both illuminations use, so that repeated reads
  // do not reopen the optical-data file.
  OpticalDataClass spectra;
  DefinedGPropsClass DefinedGeneration;
  // One reflection model per distinct detailed external optics, reused by position.
  std::vector<RTTMMModel> reflectionModels;
  // The per-subcell optics: storage, and the objects in use in subcell order (references
  // into the storage, which reserves room for every subcell before the first is taken).
  std::vector<Quasi1DTextZClass> textZObjects;
  std::vector<Quasi1DDefinedGClass> definedGObjects;
  std::vector<Quasi1DTextZClass> luminescenceTextZObjects;
  std::vector<Quasi1DOpticsClass*> activeOptics;
  std::vector<Quasi1DOpticsClass*> luminescenceOptics;

  OSolverClass();
  OSolverClass(const OSolverClass&) = delete;
  OSolverClass& operator=(const OSolverClass&) = delete;

  // Reads the Optical group (Thermal.T and Bulk.Material from the root of its tree); every
  // owned object is read again on every call and raises this object's changed flag when its
  // own group changed.
  MessageList ReadSettings(ParameterClass& optical) override;

  // Replaces the optical description by a SunSolve export (the Optical.SunSolve group, whose
  // File holds the document): either the Text-Z data of each side, with the absorption of
  // the collecting layers, or a generation profile scaled to the file's generation current.
  // Needs both illuminations, the temperature and the thickness read.
  MessageList ImportSunSolve(ParameterClass& sunSolve);

  // The light-trapping stage of the preparation (Text-Z only): each side's Text from its
  // Rtot where the Text or Z is taken from it, the fit of both sides' Rint to the measured
  // escape reflection when Z is, and the area-weighted skin optics when Z is "local".
  MessageList PrepareLightTrapping(DomainClass* device);

  // Binds the solver to the read and meshed device: the bulk's free-carrier absorption, the
  // subcells (pairs of overlapping front and rear skins) with one optics object each, the
  // detailed external optics and their shared reflection models, the light trapping and the
  // illuminated and shaded areas. Nothing of it depends on the operating point.
  MessageList Prepare(DomainClass& device);

  // The optics of one operating point: every subcell object's solve, merged by area into
  // frontResults, rearResults and monoResults. Photon current J in A/cm2.
  MessageList SolveIllumination();
  MessageList SolveMonochromatic(double wavelength, double J, bool keep, bool normalise);
  MessageList SolveRAT();
  // Escape and reabsorption of the luminescence in every subcell; photonRecyclingProbability
  // becomes the subcells' reabsorption probabilities weighted by their emission (area
  // fraction times the bulk's spectral emission at zero splitting). Nothing of it depends
  // on the operating point.
  MessageList SolveLuminescence();
  // Generation current densities of both lights (A/cm2), scaled by the suns factor S and
  // ScaleGeneration and corrected to a known Jgen, handed to the skins and the mesh.
  MessageList ComputeGenerationCurrent(double S, bool keepPresolve);
  // Incident power density (W/cm2) for efficiencies; -1 when a lit side's power is unknown.
  double GetIlluminationPower() const;

  // The optical results of the point just solved, into the point's result set: each broadband
  // side's optical curves and its current-loss breakdown in CLA (usable illumination, grid
  // shading, external transmission loss, avoidable and unavoidable light-trapping loss, subcell
  // generation; in mA/cm2, summing to the usable illumination), both sides' Z parameters, the
  // generation current densities and the Rtot results. Called after ComputeGenerationCurrent.
  MessageList WriteOpticalLossResults(ResultSet& results);

  // Merge weights of an object for the front and the rear light (area fraction times share
  // over the side's illuminated fraction of the domain).
  double FrontWeight(const Quasi1DOpticsClass& q) const;
  double RearWeight(const Quasi1DOpticsClass& q) const;

 private:
  MessageList ReadIllumination(ParameterClass& optical);
  MessageList ReadLuminescence(ParameterClass& optical);
  MessageList ReadFreeCarrierAbsorption();
  // Both sides' external optics and Z as far as they are needed, their consistency and the
  // Basore internal optics. The messages of fitting a user Z go to fit.
  MessageList ReadTextZ(ParameterClass& optical, MessageList& fit);
  // The side's external optics and Z; a "user" Z gets its parameters fitted.
  MessageList ReadSide(ParameterClass& optical, const std::string& side, GlobalTextClass& text, ZClass& z,
                       MessageList& fit);
  // Parts of the light-trapping stage.
  MessageList TextFromRtot(bool front);
  MessageList FitLightTrapping();
  MessageList SelectFitPoints(bool front, double Ws, const SplineClass& alphaCurve, const SplineClass& nCurve,
                              const SplineClass& fcaCurve, NLSQClass& fitter);
  MessageList LocalLightTrapping();
  // Parts of the preparation.
  MessageList PrepareFreeCarrierAbsorption();
  MessageList CollectSkins(std::vector<SkinFeatureClass*>& front, std::vector<SkinFeatureClass*>& rear);
  MessageList PrepareDetailedOptics(const std::vector<SkinFeatureClass*>& front,
                                    const std::vector<SkinFeatureClass*>& rear);
  // Every reflection model at every wavelength of the optical grid, and the Texts built from
  // them: the global Text a model was set up from and the external Text of every skin it serves.
  MessageList EvaluateDetailedOptics();
  MessageList PrepareSubcells(const std::vector<SkinFeatureClass*>& front,
                              const std::vector<SkinFeatureClass*>& rear);
  MessageList MeasureAreas();
  // One lit side's breakdown under prefix P, with a = domain area / reference area and the
  // ideal Lambertian absorptance AL on the illumination grid; sets curvesWritten when it
  // writes an optical curve.
  MessageList WriteSideLossResults(ResultSet& results, bool front, const std::string& P, double a,
                                   const std::vector<double>& AL, bool& curvesWritten);
  void WriteGenerationCurrents(ResultSet& results, double a) const;
};

// Calls visit(i, j, front cell, rear cell, element area in cm2) for every lateral element
// (x index i, y index j) of the bulk mesh, in y-major order; stops at the first error.
MessageList VisitSurfaceCells(BulkMeshClass& mesh, const DomainClass& domain,
                              const std::function<MessageList(int32_t, int32_t, NodeCell&, NodeCell&, double)>& visit);

// The light-trapping fit is accepted from R2 = 0.9 on; a NaN R2 is not accepted.
bool LightTrappingFitAccepted(double R2);
