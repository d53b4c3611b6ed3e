/*
 * Turns a device's outlines, mesh axes and probes into VTK actors. A view build fixes the display
 * sizes first and then builds the six sides; a side adds its features from the side plane outward,
 * and the first error ends the build and is passed up. Mesh lines come from a separate call that
 * relies on the scene and sizes stored by the view build. Feature records keep a pointer to the
 * view's size triple, so that triple has to be set before they are built. A record that is rebuilt
 * takes its old actor out of the renderer before making a new one.
 */
#include "view3d/GeometryViewClass.h"

#include <algorithm>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkConeSource.h>
#include <vtkContourTriangulator.h>
#include <vtkDataSetMapper.h>
#include <vtkDoubleArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRectilinearGrid.h>
#include <vtkRenderer.h>
#include <vtkTriangleFilter.h>

#include "device/DomainClass.h"
#include "device/FeatureClass.h"
#include "device/FeatureGeometryClass.h"
#include "device/MeshClass.h"
#include "device/SkinFeatureClass.h"
#include "view3d/VTKSceneClass.h"

namespace {

constexpr double kStackingStep = 3e-5;  // cm between stacked copies of one list

// World point of the outline point (p, q) (cm) on the side, t outside the plane, offset e.
std::array<double, 3> WorldPoint(int32_t side, double p, double q, double t, double e,
                                 const std::array<double, 3>& size) {
  // Outline coordinates are cut to the displayed size: in a 1-D domain shown 0.006 cm wide, a
  // point at p = 0.5 lands at 0.006.
  const double T = size[0], X = size[1], Y = size[2];
  switch (side) {
    // Outward is -z here, so t is subtracted while e keeps its sign: t = 0.001 and e = 3e-5 give z
    // = -0.00097.
    case 0: return {std::min(p, X), std::min(q, Y), e - t};
    case 1: return {std::min(p, X), std::min(q, Y), T + t + e};
    // On this side and the next the outline's first coordinate runs along z and its second along
    // y.
    case 2: return {e - t, std::min(q, Y), std::min(p, T)};
    case 3: return {X + t + e, std::min(q, Y), std::min(p, T)};
    // On the last two sides p runs along z as well, but q along x.
    case 4: return {std::min(q, X), e - t, std::min(p, T)};
    default: return {std::min(q, X), Y + t + e, std::min(p, T)};
  }
}

// The normal against which a path that Clipper winds positively (an outer path) turns
// counter-clockwise in the world: the cross product of the plane's first and second axis.
std::array<double, 3> OuterNormal(int32_t side) {
  if (side <= 1) return {0.0, 0.0, 1.0};   // x, y
  // z cross y gives -x. Both sides of a pair share one normal, because the order of the axes sets
  // the winding and not the outward direction.
  if (side <= 3) return {-1.0, 0.0, 0.0};  // z, y
  return {0.0, 1.0, 0.0};                  // z, x
}

// The membership test lets a record be rebuilt after the view has already stripped the renderer.
void RemoveFromRenderer(VTKSceneClass* scene, vtkActor* actor) {
  if (scene == nullptr || scene->renderer == nullptr || actor == nullptr) return;
  if (scene->renderer->HasViewProp(actor)) scene->renderer->RemoveActor(actor);
}

void Render(VTKSceneClass* scene) {
  if (scene != nullptr) scene->Render();
}

// The actor stays in the renderer and just stops being drawn; a record without an actor causes no
// render.
void SwitchActor(vtkActor* actor, bool visible, VTKSceneClass* scene) {
  if (actor == nullptr) return;
  actor->SetVisibility(visible);
  Render(scene);
}

// Per bulk mesh its z, x and y axes, for the meshes the domain lists as bulk grids.
std::vector<std::array<const MeshAxisRecord*, 3>> BulkGrids(const DomainClass& domain) {
  // Meshes are matched by the address of their z axis, not by equal values, and the result follows
  // the order of the z node list. The pointers lead into the domain's own meshes, so they hold
  // only as long as those are not rebuilt.
  std::vector<std::array<const MeshAxisRecord*, 3>> grids;
  for (const MeshAxisRecord* z : domain.GetBulkZNodes())
    for (const BulkMeshClass& mesh : domain.subdomainMeshes)
      if (&mesh.GetZNodes() == z) grids.push_back({z, &mesh.XAxis, &mesh.YAxis});
  return grids;
}

}  // namespace

std::array<double, 3> DisplaySizes(int32_t dimensions, const std::array<double, 3>& size) {
  std::array<double, 3> shown = size;
  if (dimensions == 1) {
    // A thickness of 0.03 cm gives 0.006 cm for both; the 1 cm limit takes hold above a thickness
    // of 5 cm.
    shown[1] = shown[2] = std::min(size[0] / 5.0, 1.0);
  } else if (dimensions == 2) {
    // The triple starts with the thickness, so size[1] is the x size and shown[2] the y size.
    shown[2] = std::min(size[1] / 5.0, 1.0);
  }
  return shown;
}

// Drops this record's references alone. An actor still in a renderer lives on there, since the
// renderer holds its own reference; taking it off the screen is a separate step.
FeatureActorClass::~FeatureActorClass() {
  actor = nullptr;
  mapper = nullptr;
  triangleFilter = nullptr;
  polyData = nullptr;
}

// Reads the fields that the caller has filled in beforehand: scene, geometry, domainSize,
// displayThickness, colorName and opacity.
MessageList FeatureActorClass::Build(int32_t index) {
  MessageList messages;
  // This has to come before the pointer is cleared, or the old region would stay on the screen
  // with nothing left to remove it by.
  RemoveFromRenderer(scene, actor);
  actor = nullptr;
  polyData = nullptr;
  mapper = nullptr;
  // On this error the actor stays null, a state that SetVisible and SetHighlight accept.
  if (geometry == nullptr || scene == nullptr || domainSize == nullptr) {
    messages.AddError("internal: a feature actor of '" + name + "' was built without its geometry, please report bug");
    return messages;
  }
  side = geometry->Side;
  // Double points: the stacked copies lie microns apart on planes of centimetres.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  auto outline = vtkSmartPointer<vtkCellArray>::New();
  polyData = vtkSmartPointer<vtkPolyData>::New();
  triangleFilter = vtkSmartPointer<vtkTriangleFilter>::New();
  mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  actor = vtkSmartPointer<vtkActor>::New();

  std::vector<double> offsets{0.0};
  // Index 2 gives two copies, 6e-5 cm to either side of the layer's plane, so overlapping features
  // of one list do not share a depth.
  if (index > 0) offsets = {index * kStackingStep, -index * kStackingStep};
  // The outline as closed contours of two-point lines, one running point id over all paths
  // and copies; the copies are filled one by one, each in its own plane.
  std::vector<std::pair<vtkIdType, vtkIdType>> copyLines;  // first line, line count
  vtkIdType nextPoint = 0;
  for (double e : offsets) {
    // Lines are counted across copies, so the count before a copy is the number of its first line.
    const vtkIdType firstLine = outline->GetNumberOfCells();
    for (const ClipperLib::Path& path : geometry->Polygons) {
      // Fewer than three points enclose no area. Skipping here, before any point is added, keeps
      // the ids of a path consecutive.
      if (path.size() < 3) continue;
      const vtkIdType first = nextPoint;
      for (const ClipperLib::IntPoint& vertex : path) {
        // Clipper works in integers; dividing by Scale brings the vertex back to cm.
        const auto w = WorldPoint(side, vertex.X / FeatureGeometryClass::Scale, vertex.Y / FeatureGeometryClass::Scale,
                                  displayThickness, e, *domainSize);
        points->InsertNextPoint(w.data());
        ++nextPoint;
      }
      for (vtkIdType k = first; k < nextPoint; ++k) {
        // The last point links back to the first: points 4, 5, 6 give the lines (4, 5), (5, 6) and
        // (6, 4).
        const vtkIdType line[2] = {k, k + 1 < nextPoint ? k + 1 : first};
        outline->InsertNextCell(2, line);
      }
    }
    // A copy whose paths were all skipped gets a count of 0 and is passed over when filling.
    copyLines.emplace_back(firstLine, outline->GetNumberOfCells() - firstLine);
  }
  auto contours = vtkSmartPointer<vtkPolyData>::New();
  contours->SetPoints(points);
  contours->SetLines(outline);
  // Makes the lines addressable by cell id. The contours hold no other cells, so the line numbers
  // counted above are these ids.
  contours->BuildCells();
  auto filled = vtkSmartPointer<vtkCellArray>::New();
  // Paths wound positively about this normal are outer ones and those wound the other way are
  // holes, so a wrong sign would swap the two.
  const std::array<double, 3> normal = OuterNormal(side);
  for (const auto& [firstLine, lineCount] : copyLines)
    if (lineCount > 0) vtkContourTriangulator::TriangulateContours(contours, firstLine, lineCount, filled, normal.data());

  // Shares the points with the contours but takes over just the filled polygons, so no outline is
  // drawn.
  polyData->SetPoints(points);
  polyData->SetPolys(filled);
  triangleFilter->SetInputData(polyData);
  // SetInputData on the mapper passes finished data without a pipeline link, so the filter has to
  // run first.
  triangleFilter->Update();
  mapper->SetInputData(triangleFilter->GetOutput());
  actor->SetMapper(mapper);
  // GetNamedColor returns a buffer that its next call overwrites; SetColor copies the values out
  // in time.
  actor->GetProperty()->SetColor(scene->GetNamedColor(colorName));
  actor->GetProperty()->SetOpacity(opacity);
  // Without lighting the region shows its plain colour from any angle.
  actor->GetProperty()->LightingOff();
  scene->renderer->AddActor(actor);
  return messages;
}

void FeatureActorClass::SetVisible(bool visible) { SwitchActor(actor, visible, scene); }

// Changes the actor and leaves colorName alone, so switching off needs no remembered state.
void FeatureActorClass::SetHighlight(bool on) {
  if (actor == nullptr || scene == nullptr) return;
  actor->GetProperty()->SetColor(scene->GetNamedColor(on ? "Yellow" : colorName));
  Render(scene);
}

std::vector<double> MeshLinePositions(const MeshAxisRecord& axis, double displaySize) {
  const double shown = std::min(axis.Length, displaySize);
  std::vector<double> lines{axis.Origin};
  // If the two lists differ in length, the surplus entries are ignored.
  const size_t count = std::min(axis.Positions.size(), axis.Widths.size());
  for (size_t k = 0; k < count; ++k) {
    const double position = axis.Positions[k];
    if (axis.Origin < position && position < axis.Origin + shown) lines.push_back(position + 0.5 * axis.Widths[k]);
  }
  // Origin and end are added without a condition, so an axis without nodes still yields two lines.
  lines.push_back(axis.Origin + shown);
  return lines;
}

// axisA and axisB pick from a grid's axes, 0 for z, 1 for x and 2 for y. As soon as there is a
// grid, sceneIn and its renderer must not be null.
MessageList MeshActorClass::Build(const std::vector<std::array<const MeshAxisRecord*, 3>>& grids, int32_t axisA,
                                  int32_t axisB, double sizeA, double sizeB, double planePosition,
                                  VTKSceneClass* sceneIn) {
  MessageList messages;
  // The old actors sit in the old scene's renderer, so they are removed before scene is replaced.
  for (const auto& old : actors) RemoveFromRenderer(scene, old);
  scene = sceneIn;
  meshCount = static_cast<int32_t>(grids.size());
  // Resets both lists to one empty slot per grid, which also releases the previous mappers and
  // actors.
  mappers.assign(grids.size(), nullptr);
  actors.assign(grids.size(), nullptr);
  const auto toArray = [](const std::vector<double>& values) {
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    for (double v : values) array->InsertNextValue(v);
    return array;
  };
  for (size_t j = 0; j < grids.size(); ++j) {
    const std::vector<double> linesA = MeshLinePositions(*grids[j][axisA], sizeA);
    const std::vector<double> linesB = MeshLinePositions(*grids[j][axisB], sizeB);
    const int nA = static_cast<int>(linesA.size()), nB = static_cast<int>(linesB.size());
    auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
    auto a = toArray(linesA), b = toArray(linesB), plane = toArray({planePosition});
    // A rectilinear grid takes its coordinates per world direction, and the direction across the
    // plane gets a single one. Here A is z and B is x: 5 z lines and 3 x lines give the dimensions
    // (3, 1, 5).
    if (axisA == 0 && axisB == 1) {
      grid->SetDimensions(nB, 1, nA);
      grid->SetXCoordinates(b);
      grid->SetYCoordinates(plane);
      grid->SetZCoordinates(a);
    } else if (axisA == 0 && axisB == 2) {
      // z and y lines at one fixed x.
      grid->SetDimensions(1, nB, nA);
      grid->SetXCoordinates(plane);
      grid->SetYCoordinates(b);
      grid->SetZCoordinates(a);
    } else {
      // Any other pair is taken as x and y, at one fixed z.
      grid->SetDimensions(nA, nB, 1);
      grid->SetXCoordinates(a);
      grid->SetYCoordinates(b);
      grid->SetZCoordinates(plane);
    }
    mappers[j] = vtkSmartPointer<vtkDataSetMapper>::New();
    mappers[j]->SetInputData(grid);
    actors[j] = vtkSmartPointer<vtkActor>::New();
    actors[j]->SetMapper(mappers[j]);
    actors[j]->GetProperty()->SetColor(1.0, 1.0, 1.0);
    actors[j]->GetProperty()->LightingOff();
    // Wireframe draws the cell edges, and these are the mesh lines.
    actors[j]->GetProperty()->SetRepresentationToWireframe();
    scene->renderer->AddActor(actors[j]);
  }
  return messages;
}

// Switches the whole set first and renders once at the end.
void MeshActorClass::SetVisible(bool visible) {
  for (int32_t j = 0; j < meshCount && j < static_cast<int32_t>(actors.size()); ++j)
    if (actors[j] != nullptr) actors[j]->SetVisibility(visible);
  Render(scene);
}

MessageList ProbeActorClass::Build(const ProbeRecord& probe, const std::array<double, 3>& size,
                                   VTKSceneClass* sceneIn) {
  MessageList messages;
  // As with the mesh, the old actor has to leave the old scene before scene changes.
  RemoveFromRenderer(scene, actor);
  scene = sceneIn;
  name = probe.name;
  const double T = size[0], X = size[1], Y = size[2];
  // A tenth of the shorter side, but at least a sixtieth of the longer, so a narrow device still
  // gets a visible cone: 12 cm by 1.2 cm gives max(0.12, 0.2) = 0.2 cm.
  const double h = std::max(std::min(X, Y) / 10.0, std::max(X, Y) / 60.0);
  auto cone = vtkSmartPointer<vtkConeSource>::New();
  cone->SetHeight(h);
  cone->SetRadius(0.2 * h);
  cone->SetResolution(50);
  double z = 0.0;
  // VTK centres a cone on the middle of its height, so the extra h/2 leaves the tip T/10 off the
  // plane. With T = 0.02 and h = 1 the centre is at 0.522 and the tip at 0.022.
  if (probe.side == 1) {
    cone->SetDirection(0.0, 0.0, -1.0);
    z = T + T / 10.0 + h / 2.0;
  } else {
    cone->SetDirection(0.0, 0.0, 1.0);
    // Mirrored below the rear plane, with the tip at -T/10; any side other than 1 ends up here.
    z = -T / 10.0 - h / 2.0;
  }
  cone->Update();
  auto coneMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  coneMapper->SetInputConnection(cone->GetOutputPort());
  actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(coneMapper);
  actor->SetPosition(probe.positionX, probe.positionY, z);
  actor->GetProperty()->SetColor(1.0, 1.0, 1.0);
  scene->renderer->AddActor(actor);
  return messages;
}

void ProbeActorClass::SetVisible(bool visible) { SwitchActor(actor, visible, scene); }

namespace {

// The look shared by the features of one list. A factor of 0 keeps a region on the side plane
// itself.
struct FeatureKind {
  const char* color;
  double thicknessFactor;  // display thickness over the domain thickness
  double opacity;
};

// Fills the record from the feature and the kind, then builds it with the index.
MessageList BuildFeature(FeatureActorClass& a, const FeatureClass& feature, const FeatureKind& kind, int32_t index,
                         VTKSceneClass* scene, const std::array<double, 3>& size, double layerScale = 1.0) {
  // size is kept by address, so the triple passed in has to outlive any later build of the record;
  // the view passes its own member.
  a.scene = scene;
  a.domainSize = &size;
  a.feature = &feature;
  a.name = feature.Name;
  a.geometry = &feature.geometry;
  a.colorName = kind.color;
  // With T = 0.02 cm, a factor of 1/40 and a layer scale of 4 the region lies 0.002 cm outside its
  // side.
  a.displayThickness = size[0] * kind.thicknessFactor * layerScale;
  a.opacity = kind.opacity;
  return a.Build(index);
}

template <class Feature>
MessageList BuildFeatures(std::vector<FeatureActorClass>& actors, const std::vector<Feature*>& features,
                          const FeatureKind& kind, VTKSceneClass* scene, const std::array<double, 3>& size,
                          double layerScale) {
  MessageList messages;
  // Records that survive the resize still hold their old actors, which Build then replaces.
  actors.resize(features.size());
  for (size_t i = 0; i < features.size(); ++i) {
    messages.Merge(BuildFeature(actors[i], *features[i], kind, static_cast<int32_t>(i), scene, size, layerScale));
    // Records after the failing one are left unbuilt.
    if (messages.hasError) return messages;
  }
  return messages;
}

}  // namespace

double LayerScale(int32_t dimensions) { return dimensions == 1 ? kOneDimensionalLayerScale : 1.0; }

MessageList SideViewClass::Build(const DomainSideRecord& record, VTKSceneClass* sceneIn,
                                 const std::array<double, 3>& size, double layerScale) {
  MessageList messages;
  // A view rebuild has stripped the mesh actors too, so the flag stays false until BuildMesh runs
  // again.
  meshShown = false;
  scene = sceneIn;

  skinActors.resize(record.skins.size());
  // Counts down without the unsigned index wrapping: three skins are visited as 2, 1, 0. Skin 0
  // therefore enters the renderer last, while its stacking index is still its list position.
  for (size_t n = record.skins.size(); n-- > 0;) {
    const SkinFeatureClass* skin = record.skins[n];
    // Polarity 1 is red, 0 green and any other value blue.
    const int32_t polarity = skin->GetPolarity();
    const FeatureKind kind{polarity == 1 ? "Red" : polarity == 0 ? "Green" : "Blue", 0.0, 1.0};
    messages.Merge(BuildFeature(skinActors[n], *skin, kind, static_cast<int32_t>(n), scene, size));
    if (messages.hasError) return messages;
  }

  // The factors here and below rise from list to list, which sets the order of the layers: T =
  // 0.04 cm and a scale of 1 put contacts at 0.001, metal at 0.002, pads at 0.003 and illumination
  // at 0.01 cm.
  messages.Merge(BuildFeatures(contactActors, record.contacts, {"White", 1.0 / 40.0, 1.0}, scene, size, layerScale));
  // Has to stay ahead of the opacity loop, which uses the actors without a null test.
  if (messages.hasError) return messages;
  // A contact is drawn see-through; its record keeps the full opacity.
  for (FeatureActorClass& contact : contactActors) contact.actor->GetProperty()->SetOpacity(0.8);
  messages.Merge(BuildFeatures(metalActors, record.metal, {"Gray", 1.0 / 20.0, 1.0}, scene, size, layerScale));
  if (messages.hasError) return messages;
  messages.Merge(BuildFeatures(padActors, record.pads, {"DarkGoldenrod", 3.0 / 40.0, 1.0}, scene, size, layerScale));
  if (messages.hasError) return messages;

  // A 'full' illumination area covers the whole side and is not drawn; the index counts it.
  illumActors.clear();
  for (size_t i = 0; i < record.illumination.size(); ++i) {
    const IllumFeatureClass* illumination = record.illumination[i];
    // Skipped areas leave no record, so positions in illumActors can differ from i: after one full
    // area, the next is record 0 with stacking index 1.
    if (illumination->geometry.Shape == 0) continue;
    messages.Merge(BuildFeature(illumActors.emplace_back(), *illumination, {"Yellow", 0.25, 0.5},
                                static_cast<int32_t>(i), scene, size, layerScale));
    if (messages.hasError) return messages;
  }

  probeActors.resize(record.probes.size());
  for (size_t i = 0; i < record.probes.size(); ++i) {
    messages.Merge(probeActors[i].Build(*record.probes[i], size, scene));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList GeometryViewClass::Build(DomainClass& domainIn, VTKSceneClass& sceneIn) {
  MessageList messages;
  domain = &domainIn;
  scene = &sceneIn;
  // The interaction style and orientation widget are made once per view; later builds just empty
  // the renderer, including actors whose records are about to be dropped by a shorter list.
  if (!sceneReady) {
    scene->Setup3DView();
    sceneReady = true;
  } else if (scene->renderer != nullptr) {
    scene->renderer->RemoveAllViewProps();
  }
  // Setup3DView returns silently when there is no renderer, so the test comes after it.
  if (scene->renderer == nullptr) {
    messages.AddError("internal: the 3-D view has no renderer, please report bug");
    return messages;
  }
  dimensions = domainIn.dimensions;
  // Set before the sides are built, because their records read the sizes through a pointer to this
  // member.
  domainSize = DisplaySizes(dimensions, domainIn.size);
  for (size_t s = 0; s < sides.size(); ++s) {
    messages.Merge(sides[s].Build(domainIn.sides[s], scene, domainSize, LayerScale(dimensions)));
    if (messages.hasError) return messages;
  }
  return messages;
}

MessageList GeometryViewClass::BuildMesh() {
  MessageList messages;
  if (domain == nullptr || scene == nullptr) {
    messages.AddError("internal: mesh lines of a 3-D view without a device, please report bug");
    return messages;
  }
  if (!domain->meshesBuilt) {
    messages.Merge(domain->BuildMeshes());
    if (messages.hasError) return messages;
  }
  // Collected after the meshes exist, since the result points into them.
  const auto grids = BulkGrids(*domain);
  const double T = domainSize[0], X = domainSize[1], Y = domainSize[2];
  struct MeshPlane {
    int32_t side, axisA, axisB;
    double sizeA, sizeB, position;
    bool always;
  };
  // Each row gives the side, the two axes, their displayed extents and the plane's position.
  // Domains of one or two dimensions get just the two z-x planes, at y = 0 and y = Y.
  const MeshPlane planes[] = {
      {4, 0, 1, T, X, 0.0, true},   {5, 0, 1, T, X, Y, true},     {0, 1, 2, X, Y, 0.0, false},
      {1, 1, 2, X, Y, T, false},    {2, 0, 2, T, Y, 0.0, false},  {3, 0, 2, T, Y, X, false},
  };
  for (const MeshPlane& plane : planes) {
    if (!plane.always && dimensions != 3) continue;
    SideViewClass& side = sides[plane.side];
    messages.Merge(side.meshActor.Build(grids, plane.axisA, plane.axisB, plane.sizeA, plane.sizeB, plane.position, scene));
    if (messages.hasError) return messages;
    // Reached only when the side's grid was built, so an error leaves the flag false.
    side.meshShown = true;
  }
  return messages;
}
