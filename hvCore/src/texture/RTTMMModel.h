#pragma once
// Reflectance, transmittance into the substrate and absorptance of a thin-film coating on a
// planar or random-pyramid surface over a spectrum. Light arriving along the surface normal
// follows a few weighted ray paths, each the sequence of facet incidence angles it meets on
// the texture; at every facet the coating is treated coherently by ThinFilmStackClass, and
// what a facet reflects goes on to the next. Used by the total-reflection model of the
// optics and by the detailed external optics of coated skins.
//
// Morphologies: "planar" (one path at normal incidence), "Rantex-default" (seven built-in
// paths of 54.74-degree random pyramids) and "Rantex" (paths of the built-in table for the
// texture angle). Layers are given in the caller's order, from the substrate outwards; the
// stack the light meets starts at the outermost layer. Wavelengths in nm, thicknesses in cm,
// angles in radians unless named degrees.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/MessageList.h"

class nkClass;
class SkinFeatureClass;
class SkinLayerClass;
class TextClass;

class RTTMMModel {
 public:
  std::vector<double> wavelengths;
  std::vector<nkClass*> layerOpticalConstants;  // caller's order, not owned
  std::vector<double> layerThicknesses;  // stack order (ambient side first)
  std::vector<double> pathWeights;
  std::vector<double> substrateN;
  std::vector<double> substrateK;
  std::vector<std::vector<double>> layerNTable;  // per wavelength, per layer in stack order
  std::vector<std::vector<double>> layerKTable;
  int numberOfLayers = 0;
  std::vector<double> T;
  std::vector<double> A;  // coating absorptance except the lumped layer
  std::vector<double> R;
  std::vector<double> lumpedLayerAbsorptance;
  std::vector<double> psi, delta, rhoRe, rhoIm;
  std::vector<std::vector<double>> perLayerAbsorptance;  // per layer (caller's order), per wavelength
  std::string furtherText;
  std::string morphology;
  std::string previousMorphology;
  double flatFraction = 0.0;
  double textureAngle = -1.0;
  double minimumPathWeight = 0.0;
  double previousTextureAngle = -1.0;
  std::vector<std::vector<double>> rayPaths;  // degrees, in the order the ray meets the facets
  bool outOfRange = false;
  bool changed = false;
  bool perLayerFlag = true;
  bool ellipsometryFlag = false;
  double ellipsometryAngle = 0.0;

  // n and k of the substrate at every wavelength, then BuildPaths. The total-reflection model
  // passes one layer, flat fraction 0 and minimum path weight 0.001.
  MessageList SetupForRtot(nkClass& substrate, const std::vector<double>& wavelengthList,
                           const std::vector<double>& thicknesses,
                           const std::vector<nkClass*>& layers, const std::string& morphologyText,
                           double flatFractionValue, double textureAngleValue,
                           double minimumPathWeightValue);

  // Takes n and k of every layer at every wavelength from its nkClass, adding the layer's
  // extra absorption curve to k where it has one, then the table form below.
  MessageList BuildPaths(std::vector<double> substrateNList, std::vector<double> substrateKList,
                         std::vector<double> wavelengthList, std::vector<double> thicknesses,
                         std::vector<nkClass*> layers, std::string morphologyText,
                         double flatFractionValue, double textureAngleValue,
                         double minimumPathWeightValue);

  // Stores the inputs, records whether anything changed since the previous set-up and
  // rebuilds the ray paths when the morphology or the texture angle changed. layerN and
  // layerK hold, per layer in the caller's order, n and k (any extra absorption already
  // added) at every wavelength.
  MessageList BuildPaths(const std::vector<double>& substrateNList,
                         const std::vector<double>& substrateKList,
                         const std::vector<double>& wavelengthList,
                         const std::vector<double>& thicknesses,
                         const std::vector<std::vector<double>>& layerN,
                         const std::vector<std::vector<double>>& layerK,
                         const std::string& morphologyText, double flatFractionValue,
                         double textureAngleValue, double minimumPathWeightValue);

  // Fills R, T, A and, with the flags, the per-layer, lumped-layer and ellipsometric lists
  // for every wavelength; recomputes only when the last set-up changed something.
  // lumpedLayerIndex counts layers in the caller's order; -1 for none.
  MessageList Compute(int lumpedLayerIndex);

  // Detailed external optics: where the stack comes from and whether it changed. Declared
  // after the reflection part, so they are destroyed first.
  std::vector<SkinFeatureClass*> servedSkins;  // not owned; empty when set up from a layer list
  TextClass* textSource = nullptr;             // not owned
  bool setUp = false;
  bool secondStateFlag = false;
  bool fromLayerList = false;
  nkClass* substrateOptics = nullptr;            // not owned
  std::vector<double> detailedThicknesses;       // cm, layer order (next to the bulk first)
  std::vector<double> layerDataCache;
  std::vector<std::vector<double>> layerTableCache;
  std::vector<nkClass*> detailedLayerOptics;     // not owned, layer order
  std::vector<std::string> layerNames;           // Material of each layer
  std::string detailedMorphology;                // "planar", "Rantex-default" or "Rantex"
  double detailedTextureAngle = -1.0;            // rad
  bool geometryChanged = false;
  bool stackChanged = false;
  int32_t lumpedSubcellLayer = -1;               // 0-based; -1 for none

  // The stack, morphology and texture angle of a skin's detailed external optics, with the
  // change flags against the previous set-up. The returned list is always empty.
  MessageList SetupFromSkin(SkinFeatureClass& skin, nkClass& substrate);
  // The same from the layer list of a global Text of Type "detailed"; for "Rantex" the
  // Text's facet angle becomes its texture angle.
  MessageList SetupFromLayerList(TextClass& text, nkClass& substrate);
  // Whether the first served skin has the skin's layer materials and thicknesses, morphology
  // and, for "Rantex", texture angle.
  bool IsUpToDate(const SkinFeatureClass& skin) const;

 private:
  // The steps both set-ups share.
  void SetupStack(const std::vector<SkinLayerClass*>& layers, bool inspectTypes, nkClass& substrate);
  void SetupGeometry(const std::string& morphologyText, double angle);
};
