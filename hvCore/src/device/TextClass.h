#pragma once
// External optics of an illuminated surface: the transmission into the device, the absorption
// in the surface films during the first pass, and the parts of that absorption that generate
// carriers in a tandem's subcell and in the skin's own layers. Every skin's lumped optics hold
// one; the optical model holds the domain-wide front and rear ones (GlobalTextClass), fills
// them through the setters and reads them wavelength by wavelength through the getters.
// Abscissae are wavelengths in nm, ordinates fractions of the incident light.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/MessageList.h"
#include "device/SkinLayerClass.h"
#include "foundation/SplineClass.h"
#include "settings/hvObject.h"

class TextClass : public hvObject {
 public:
  bool subcellAbsorption = false;  // the subcell part of Aext counts for generation
  std::vector<double> collectionEfficiencies;  // per layer of the optical stack (EtaColl)
  std::vector<int32_t> subcellSide;            // per layer: 1 on the subcell side, else 0
  std::vector<SkinLayerClass> ownLayers;       // optical stack of Type "detailed"
  std::string Type;  // "Text", "from Rtot", "detailed" or a type the optical model handles
  SplineClass Text;  // external transmission
  SplineClass Aext;  // all first-pass absorption in the films; includes Agen after a read
  SplineClass Agen;  // absorption in the subcell layers
  SplineClass skinLayerAbsorptance;        // absorption in the layers off the subcell side
  SplineClass skinLayerCollectionFraction;  // share of it that generates carriers
  SplineClass subcellCollectionFraction;    // share of Agen that generates carriers
  double facetAngle = 0.0;  // FacetAngle, internal unit
  double shading = 0.0;     // shading fraction lumped into every getter
  bool includeShading = false;
  std::vector<SplineClass> layerAbsorptances;  // per layer of a detailed calculation
  double textureAngle = 0.0;
  std::string surfaceMorphology;

  MessageList ReadSettings(ParameterClass& settings) override;

  double GetTransmittance(double wavelength) const;
  double GetExternalAbsorptance(double wavelength) const;
  double GetGenerationAbsorptance(double wavelength) const;
  double GetSkinLayerGenerationAbsorptance(double wavelength) const;
  double GetParasiticAbsorptance(double wavelength) const;

  // Full transmission without any absorption; subcell absorption stays as it is.
  void SetFullTransmission();
  // A subcell absorption limit of a tandem: Text = 1 - A, Aext = Agen = A, all of Agen
  // generating. Curve build errors (NaN, repeated wavelengths) are returned.
  MessageList SetFromAbsorptance(const std::vector<double>& wavelengths, const std::vector<double>& A);
  // Text = 1 - Rext - Aext on the wavelengths; an unequal length changes nothing.
  MessageList SetFromRext(const std::vector<double>& wavelengths, const std::vector<double>& Rext);
  // Results of a detailed optical calculation: transmission T and absorption A of the stack,
  // and per layer m its absorptance a[m] and generating absorptance b[m] at each wavelength,
  // its subcell-side flag f[m] and its collection efficiency eta[m].
  MessageList SetFromDetailedOptics(const std::vector<double>& wavelengths, const std::vector<double>& T,
                                    const std::vector<double>& A,
                                    const std::vector<std::vector<double>>& a,
                                    const std::vector<std::vector<double>>& b,
                                    const std::vector<int32_t>& f, const std::vector<double>& eta);
  // The external transmission ("Texternal" on "wl", nm) and facet angle ("textureAngle",
  // degrees) of a SunSolve side object with the absorptances of the films before the bulk
  // and of the collecting layers, their collection efficiencies and cell flags (1 'SubCell').
  MessageList SetFromSunSolve(const nlohmann::json& side, std::vector<double> externalAbsorptance,
                              std::vector<std::vector<double>> layerAbsorptances,
                              std::vector<std::vector<double>> layerNonFCAAbsorptances,
                              std::vector<double> collectionEfficiencies, std::vector<int32_t> cellFlags);
};

// The error of every SunSolve document that can not be read as the import expects.
std::string SunSolveImportProblem();
// The array of numbers under key of a JSON object; false, with out unchanged, when the key is
// missing or holds anything else.
bool ReadSunSolveNumbers(const nlohmann::json& object, const char* key, std::vector<double>& out);

// The domain-wide external optics of the front or the rear, owned by the optical model.
class GlobalTextClass : public TextClass {};

// Builds the curve in clamped mode (constant continuation beyond both ends).
MessageList BuildClamped(SplineClass& curve, const std::vector<double>& x, const std::vector<double>& y);
// The curve is the constant value everywhere (one knot at 0), in clamped mode.
void BuildConstant(SplineClass& curve, double value);
