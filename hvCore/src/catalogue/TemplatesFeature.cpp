// Templates of feature geometry, mesh, metal, pad and probe.
#include <string>
#include <vector>

#include "catalogue/TemplateDeclarations.h"

namespace {

using Texts = std::vector<std::string>;

// One coordinate axis of a feature plane. Front and rear planes take X and Y, north and
// south X and Z, east and west Y and Z; Y exists only in three-dimensional domains.
struct FeatureAxis {
  // Appended to Position, Size, Repetitions and Pitch to form the setting names, so "X" yields
  // PositionX, SizeX, RepetitionsX and PitchX.
  const char* letter;
  Texts planes;
  bool onlyIn3D;
  double sizeLimit;  // um; the depth axis Z is bounded far lower than the lateral ones
};

// The table is built on the first call and shared by reference afterwards. Its order, X, Y, Z, is
// the order in which the settings of each kind are declared.
const std::vector<FeatureAxis>& FeatureAxes() {
  static const std::vector<FeatureAxis> axes = {
      {"X", {"front", "rear", "north", "south"}, false, 1e6},
      {"Y", {"front", "rear", "east", "west"}, true, 1e6},
      {"Z", {"east", "west", "north", "south"}, false, 1e4},
  };
  return axes;
}

// The plane condition of an axis, and the three-dimensional one where the axis needs it.
ParameterClass& OnAxisPlanes(ParameterClass& node, const FeatureAxis& axis) {
  // Both conditions must hold. On the east plane, a two-dimensional domain leaves Z alone and a
  // three-dimensional one adds Y; on the north plane Y stays inactive in either case.
  node.AddCondition("", "Plane", axis.planes);
  if (axis.onlyIn3D) node.AddCondition("Domain", "Dimensions", {"3"});
  return node;
}

// Shared by metal and pad, which differ only in the help text. The setting matters just while
// illumination is enabled, and its default is 1, the upper end of the allowed range.
ParameterClass& ShadingFraction(ParameterClass& owner, const char* help) {
  return owner.Lookup("Optical.ShadingFraction")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 1, true, false)
      .AddCondition("Solver.Illumination", "Enable", {})
      .SetDescription(help);
}

}  // namespace

// Runs through the axes four times instead of once because groups list their children in the order
// of declaration: all positions come first, then the sizes, repetitions and pitches.
void DeclareFeatureTemplate(ParameterClass& feature) {
  feature.Lookup("Name")->SetString().SetDescription(
      "name of feauture, used in geometry plots and loss analysis");
  ParameterClass& geometry = *feature.Lookup("Geometry");
  geometry.AddCondition("Domain", "DeviceType", {"semiconductor device", "resistive device"});
  // Inactive in one dimension. Since a condition on an inactive setting does not hold, even a
  // negated one, this also switches off the positions, sizes, diameter and repetitions there.
  geometry.Lookup("Shape")
      ->SetOptions({"full", "rectangle", "circle"})
      .AddConditionNot("Domain", "Dimensions", {"1"});
  geometry.Lookup("Plane")->SetOptions({"front", "rear", "east", "west", "north", "south"});
  for (const FeatureAxis& axis : FeatureAxes()) {
    ParameterClass& position = geometry.Lookup(std::string("Position") + axis.letter)
                                   ->SetDouble("um")
                                   .SetBounds(-1e6, false, 1e6, false, false)
                                   .AddConditionNot("", "Shape", {"full"});
    OnAxisPlanes(position, axis);
  }
  for (const FeatureAxis& axis : FeatureAxes()) {
    // The upper limit comes from the axis: 1e6 um for X and Y, 1e4 um for Z. Circles have no sizes
    // and use Diameter, which is the same on every plane and so needs no axis condition.
    ParameterClass& size = geometry.Lookup(std::string("Size") + axis.letter)
                               ->SetDouble("um")
                               .SetBounds(1, false, axis.sizeLimit, false, true)
                               .AddCondition("", "Shape", {"rectangle"});
    OnAxisPlanes(size, axis);
  }
  geometry.Lookup("Diameter")
      ->SetDouble("um")
      .SetBounds(1, false, 1e6, false, true)
      .AddCondition("", "Shape", {"circle"});
  for (const FeatureAxis& axis : FeatureAxes()) {
    // The default of 1 means a single feature, so a user who wants no array sets neither a count
    // nor a pitch. A count below 1 is an error.
    ParameterClass& repetitions = geometry.Lookup(std::string("Repetitions") + axis.letter)
                                      ->SetIntDefault(1)
                                      .SetBounds(1, true, 300, false, true)
                                      .AddConditionNot("", "Shape", {"full"});
    OnAxisPlanes(repetitions, axis);
  }
  // A pitch is needed only while its repetition count differs from 1.
  for (const FeatureAxis& axis : FeatureAxes()) {
    // Each pitch watches the count of its own axis: RepetitionsX 3 with RepetitionsY 1 asks for
    // PitchX but not PitchY. The shape need not be tested here, because 'full' makes the count
    // inactive and the condition on it then fails.
    ParameterClass& pitch = geometry.Lookup(std::string("Pitch") + axis.letter)
                                ->SetDouble("um")
                                .SetBounds(1, false, axis.sizeLimit, false, true)
                                .AddConditionNot("", std::string("Repetitions") + axis.letter, {"1"});
    OnAxisPlanes(pitch, axis);
  }
  geometry.Lookup("Inverse")->SetBoolDefault(false);
}

// Quality 'user' activates the four manual values dzmin, dzmax, inflation and resolution; with the
// other qualities they are inactive. The profile and its scale carry no condition, so they are
// available at each quality.
void DeclareMeshTemplate(ParameterClass& mesh) {
  mesh.Lookup("Quality")
      ->SetOptionsDefault({"coarse", "standard", "fine", "very-fine", "user"}, "coarse")
      .SetDescription(
          "how fine to discretize; note that the automatic meshing is scoped in such way that a 'coarse' "
          "mesh will result in sufficient numerical accuracy in most cases, and is thus the default");
  mesh.Lookup("dzmin")
      ->SetDouble("um")
      .SetBounds(1e-4, false, 10, false, true)
      .AddCondition("", "Quality", {"user"})
      .SetDescription("minimum vertical element size; z - direction");
  mesh.Lookup("dzmax")
      ->SetDouble("um")
      .SetBounds(1, false, 1e4, false, true)
      .AddCondition("", "Quality", {"user"})
      .SetDescription("maximum vertical element size; z - direction");
  // The last argument, 1e14 um, is the default constant. It lies far above any element size, so it
  // limits nothing, and it may exceed the limit of 10 because that is not an error bound.
  mesh.Lookup("dzProfile")
      ->DeclareCurveConst("um", "um", 0, true, 1e6, false, false, 1e-4, false, 10, false, true, 1e14)
      .SetDescription(
          "upper limit of vertical element size as a function of depth from the surface (front surface for "
          "bulk mesh, outer surface for skin mesh); defaults to a very high value which has no effect");
  mesh.Lookup("dzProfile.Scale")->SetDoubleDefault(1, " ");
  // A ratio of larger to smaller neighbour cannot fall below 1, hence the error bound there. With
  // 1.5, an element of 2 um may sit next to one of at most 3 um.
  mesh.Lookup("inflation")
      ->SetDouble(" ")
      .SetBounds(1, true, 4, false, true)
      .AddCondition("", "Quality", {"user"})
      .SetDescription("maximum allowed ratio in size of neighboring elements");
  mesh.Lookup("resolution")
      ->SetInt()
      .SetBounds(3, true, 30, false, true)
      .AddCondition("", "Quality", {"user"})
      .SetDescription("minimum amount of elements between any feature edges");
}

void DeclareMetalTemplate(ParameterClass& metal) {
  // The condition is placed on the group, so it covers Polarity and Rsheet together and neither
  // has to repeat it.
  metal.Lookup("Electrical")->AddCondition("Solver.Electrical", "Enable", {});
  metal.Lookup("Electrical.Polarity")
      ->SetOptions({"n-type", "p-type"})
      .AddConditionText("not simulating a resistive device with 'finite-differences' metal model type")
      .SetDescription(
          "the (initial) polarity, i.e. whether the metal feature is connected to ground / 0 V (p-type) or "
          "the applied voltage (n-type)");
  // Needed just for the 'finite-differences' metal model. It has no default, so choosing that
  // model means giving a sheet resistance.
  metal.Lookup("Electrical.Rsheet")
      ->SetDouble("Ohm")
      .SetBounds(1e-4, false, 1, false, true)
      .AddCondition("Solver.Electrical", "MetalModelType", {"finite-differences"})
      .SetDescription("sheet resistance of the metal");
  ShadingFraction(metal,
                  "shading fraction of the metal feature to account for reflected and scattered light still "
                  "contributing to generation");
}

// In contrast to the metal template, neither the Electrical group nor its settings carry a
// condition here; the shading fraction alone depends on a switch.
void DeclarePadTemplate(ParameterClass& pad) {
  pad.Lookup("Electrical.Polarity")
      ->SetOptions({"n-type", "p-type"})
      .SetDescription(
          "the polarity of the potential, i.e. ground / 0 V (p-type) or the applied voltage (n-type)");
  pad.Lookup("Electrical.ContactResistivity")
      ->SetDouble("Ohmcm2")
      .SetBounds(1e-6, false, 1, false, true)
      .SetDescription("contact resistivity between pad and metal");
  ShadingFraction(pad,
                  "shading fraction of the pad feature to account for reflected and scattered light still "
                  "contributing to generation");
}

// DeclareProbeAndMaterial merges these children into its indexed Probe group, which sets its own
// index name and description. Name and Plane have no default, while the position defaults to the
// origin and the type to 'surface'.
void DeclareProbeTemplate(ParameterClass& probe) {
  probe.Lookup("Name")->SetString().SetDescription("name of this probe");
  probe.Lookup("Plane")->SetOptions({"front", "rear"}).SetDescription("on which side this probe is placed");
  probe.Lookup("PositionX")->SetDoubleDefault(0, "um").SetBounds(-1e6, false, 1e6, false, false);
  probe.Lookup("PositionY")->SetDoubleDefault(0, "um").SetBounds(-1e6, false, 1e6, false, false);
  probe.Lookup("Type")
      ->SetOptionsDefault({"surface", "middle"}, "surface")
      .SetDescription(
          "what kind of voltage to probe: 'surface' means surface potential (representing an experimental "
          "measurement probe), 'middle' is applicable for tandem only, and means the potential between the "
          "main cell and the subcell (on the subcell side of the junction resistivity)");
}
