#pragma once
// The optics cell (OpticsCell.txt) read with a test's lines into a domain with meshes and an
// optical solver prepared on it, as the electro-optical solver sets them up.
#include <functional>

#include "OpticsSettings.h"
#include "device/DomainClass.h"
#include "optics/OSolverClass.h"

class PreparedCellTest : public OpticsSettingsTest {
 protected:
  // Reads, meshes and prepares; the first error of any step is returned.
  MessageList Prepare(const Lines& extra, bool illumination = true, bool luminescence = false) {
    // The optics need no contact checks, unless a test asks for the electrical solution.
    Lines lines = {electrical ? "Solver.Electrical.Enable = 1" : "Solver.Electrical.Enable = 0"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    MessageList messages = Read(lines);
    if (messages.hasError) return messages;
    // The cell's front grid shades by metalShading (the file's line outranks a test's).
    ParameterClass* metal = settings.genericTree.Lookup("MetalFeature")->GetElement(0);
    if (metal != nullptr) metal->Lookup("Optical.ShadingFraction")->doubleValue = metalShading;
    if (edit) edit(settings.genericTree);
    bool changed = false;
    messages.Merge(domain.Initialize(settings.genericTree, &changed));
    if (messages.hasError) return messages;
    messages.Merge(domain.BuildMeshes());
    if (messages.hasError) return messages;
    solver.illuminationNeeded = illumination;
    solver.luminescenceNeeded = luminescence;
    solver.thickness = domain.size[0];
    messages.Merge(solver.Initialize(*settings.genericTree.Lookup("Optical"), &changed));
    if (messages.hasError) return messages;
    messages.Merge(solver.Prepare(domain));
    return messages;
  }
  // Prepares, solves the illumination and hands the generation over; errors fail the test.
  void Solve(const Lines& extra) {
    MessageList messages = Prepare(extra);
    if (!messages.hasError) messages.Merge(solver.SolveIllumination());
    if (!messages.hasError) messages.Merge(solver.ComputeGenerationCurrent(1.0, false));
    for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  }
  // The cell as a resistive device of 2 Ohm cm with its rear contacted through a conductive
  // skin under rear metal.
  MessageList PrepareResistive() {
    electrical = true;
    edit = [](ParameterClass& tree) {
      tree.FindNode("Domain.DeviceType")->textValue = "resistive device";
      tree.FindNode("Bulk.BackgroundDoping.Resistivity")->doubleValue = 2.0;
    };
    return Prepare({"SkinFeature(2).Lumped.Electrical.RsheetEnable = 1", "SkinFeature(2).Lumped.Electrical.Rsheet = 50 Ohm",
                    "SkinFeature(2).Lumped.Electrical.ConductionType = 'p-type'", "MetalFeature(2).Name = 'rear metal'",
                    "MetalFeature(2).Geometry.Plane = 'rear'", "MetalFeature(2).Electrical.Polarity = 'p-type'",
                    "MetalFeature(2).Optical.ShadingFraction = 0"});
  }
  // Sum over the bulk mesh of the column values (A: generation current per element).
  double ColumnSum() {
    double sum = 0.0;
    for (BulkMeshClass& mesh : domain.subdomainMeshes)
      for (int32_t j = 0; j < mesh.NodeCountY; ++j)
        for (int32_t i = 0; i < mesh.NodeCountX; ++i) {
          const double* column = mesh.GetNodeValueColumn(i, j);
          for (int32_t k = 0; column != nullptr && k < mesh.ColumnLength(); ++k) sum += column[k];
        }
    return sum;
  }
  double DomainArea() const { return domain.size[1] * domain.size[2]; }

  double metalShading = 0.0;
  bool electrical = false;
  // Changes the evaluated tree before the device is read, as a translation would.
  std::function<void(ParameterClass&)> edit;
  DomainClass domain;
  OSolverClass solver;
};

// The cell made two-dimensional, 1000 um wide, with full skins and contacts; its front metal is
// a finger of the given width centred at the given x (lengths with their unit).
inline Lines TwoDimensionalCell(const std::string& metalWidth, const std::string& metalCentre) {
  return {"Domain.Dimensions = 2",
          "Domain.Wx = 1000 um",
          "SkinFeature(1).Geometry.Shape = 'full'",
          "SkinFeature(2).Geometry.Shape = 'full'",
          "ContactFeature(1).Geometry.Shape = 'full'",
          "ContactFeature(2).Geometry.Shape = 'full'",
          "MetalFeature(1).Geometry.Shape = 'rectangle'",
          "MetalFeature(1).Geometry.SizeX = " + metalWidth,
          "MetalFeature(1).Geometry.PositionX = " + metalCentre};
}

// AM1.5g rear light of the given Scale through a flat rear transmission of 0.9, with the
// Lambertian limit as the rear's Z.
inline Lines RearLight(const std::string& scale) {
  return {"Optical.RearIllumination.Enable = 1", "Optical.RearIllumination.Spectrum.Type = 'AM1.5g'",
          "Optical.RearIllumination.Scale = " + scale, "Optical.TextZ.RearZ.Type = 'Green02-limit'",
          "Optical.TextZ.RearText.Text.Type = 'XY'", "Optical.TextZ.RearText.Text.X = [300 1200] nm",
          "Optical.TextZ.RearText.Text.Y = [0.9 0.9]"};
}

// Defined generation of the given Type with its lines (names under Optical.DefinedGeneration).
inline Lines Defined(const std::string& type, const Lines& more = {}) {
  Lines lines = {"Optical.GenerationModelType = 'defined-generation'",
                 "Optical.DefinedGeneration.Type = '" + type + "'"};
  for (const std::string& line : more) lines.push_back("Optical.DefinedGeneration." + line);
  return lines;
}
