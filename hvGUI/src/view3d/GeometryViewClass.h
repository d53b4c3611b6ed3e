#pragma once
// The device of the loaded settings as VTK actors of the 3-D view: one flat coloured region
// per skin, contact, metal, pad and illumination area on its side of the domain, white cones
// for the probes and white wire grids of the bulk mesh on the side planes. The 3-D panel
// holds one view; the geometry tree switches its actors and the hover balloons name them.
// World unit is the cm: x along the domain's x size, y along its y size, z through the
// thickness from the rear plane (z = 0) to the front plane.
//
// The view keeps its own display sizes: a 1-D domain is drawn min(T/5, 1 cm) wide in x and y,
// with its layers drawn farther apart (LayerScale), a 2-D one min(x size/5, 1 cm) deep in y. The domain itself is never changed. Everything a
// record needs after its build (side, name, colour) is copied then; the device's feature
// objects are not read again, so the view stays sound when the domain is re-read or fails.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "foundation/MessageList.h"

class DomainClass;
class FeatureClass;
class FeatureGeometryClass;
class VTKSceneClass;
struct DomainSideRecord;
struct MeshAxisRecord;
struct ProbeRecord;
class vtkActor;
class vtkDataSetMapper;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkTriangleFilter;

// One feature's region: all outline paths of the feature, with both stacking copies, filled
// as one region under the non-zero rule (holes stay open), in one actor.
class FeatureActorClass {
 public:
  // Kept for reference only: read by Build, never afterwards.
  const FeatureGeometryClass* geometry = nullptr;
  vtkSmartPointer<vtkPolyData> polyData;
  vtkSmartPointer<vtkTriangleFilter> triangleFilter;
  vtkSmartPointer<vtkPolyDataMapper> mapper;
  vtkSmartPointer<vtkActor> actor;
  VTKSceneClass* scene = nullptr;
  // The view's display size triple (thickness, x size, y size), cm.
  const std::array<double, 3>* domainSize = nullptr;
  double displayThickness = 0.0;  // cm outside the side plane
  double opacity = 1.0;
  std::string colorName;
  std::string name;
  // Kept for reference only, never read.
  const FeatureClass* feature = nullptr;
  // Side index 0-5 (rear, front, west, east, south, north), copied from the geometry by Build.
  int32_t side = -1;

  FeatureActorClass() = default;
  FeatureActorClass(FeatureActorClass&&) noexcept = default;
  FeatureActorClass& operator=(FeatureActorClass&&) noexcept = default;
  FeatureActorClass(const FeatureActorClass&) = delete;
  FeatureActorClass& operator=(const FeatureActorClass&) = delete;
  ~FeatureActorClass();

  // (Re)creates the actor from the geometry; index, the position in the feature's list,
  // selects the stacking offsets: none for 0, +-index x 3e-5 cm otherwise.
  MessageList Build(int32_t index);
  void SetVisible(bool visible);
  // "Yellow" when on, the own colour when off; the opacity stays.
  void SetHighlight(bool on);
};

// The mesh lines of one side plane: one wireframe rectilinear grid per bulk mesh.
class MeshActorClass {
 public:
  std::vector<vtkSmartPointer<vtkDataSetMapper>> mappers;
  std::vector<vtkSmartPointer<vtkActor>> actors;
  VTKSceneClass* scene = nullptr;
  int32_t meshCount = 0;

  // grids: per bulk mesh its axes in the order z, x, y. Lines at the axis origin, at every
  // node position + half its width strictly inside the displayed length, and at the end.
  MessageList Build(const std::vector<std::array<const MeshAxisRecord*, 3>>& grids, int32_t axisA, int32_t axisB,
                    double sizeA, double sizeB, double planePosition, VTKSceneClass* sceneIn);
  void SetVisible(bool visible);
};

// The line positions of one mesh axis as MeshActorClass draws them: the origin, every node
// position + half its width strictly between origin and origin + min(length, displaySize),
// and that end.
std::vector<double> MeshLinePositions(const MeshAxisRecord& axis, double displaySize);

// A probe: a white cone standing clear of its plane and pointing at it.
class ProbeActorClass {
 public:
  vtkSmartPointer<vtkActor> actor;
  VTKSceneClass* scene = nullptr;
  std::string name = "testProbe";

  MessageList Build(const ProbeRecord& probe, const std::array<double, 3>& size, VTKSceneClass* sceneIn);
  void SetVisible(bool visible);
};

class SideViewClass {
 public:
  std::vector<FeatureActorClass> skinActors;
  std::vector<FeatureActorClass> contactActors;
  std::vector<FeatureActorClass> metalActors;
  std::vector<FeatureActorClass> padActors;
  std::vector<FeatureActorClass> illumActors;
  std::vector<ProbeActorClass> probeActors;
  MeshActorClass meshActor;
  bool meshShown = false;
  VTKSceneClass* scene = nullptr;

  // layerScale multiplies the display thickness of contacts, metal, pads and illumination
  // areas (the distance of each layer from the side plane).
  MessageList Build(const DomainSideRecord& record, VTKSceneClass* sceneIn, const std::array<double, 3>& size,
                    double layerScale = 1.0);
};

// The layer scale of a domain of the dimensions: a 1-D domain is drawn as a narrow column
// whose full height the camera fits into the view, so that the layers a fortieth of the
// thickness apart would be about 3 pixels thick at the window's default size; they are
// drawn four times as far apart there. Domains of more dimensions keep 1.
constexpr double kOneDimensionalLayerScale = 4.0;
double LayerScale(int32_t dimensions);

class GeometryViewClass {
 public:
  std::array<SideViewClass, 6> sides;
  VTKSceneClass* scene = nullptr;
  // The device shown; read only during Build and BuildMesh.
  DomainClass* domain = nullptr;
  bool sceneReady = false;
  // The view's own display sizes (thickness, x size, y size), cm; the actors point here.
  std::array<double, 3> domainSize{0.0, 0.0, 0.0};
  int32_t dimensions = 0;

  GeometryViewClass() = default;
  // The actors point at the size triple inside the view, so the view never moves.
  GeometryViewClass(const GeometryViewClass&) = delete;
  GeometryViewClass& operator=(const GeometryViewClass&) = delete;

  // Builds the actors of all six sides; the first call sets the scene up as a 3-D view,
  // later ones first strip the renderer of every prop.
  MessageList Build(DomainClass& domainIn, VTKSceneClass& sceneIn);
  // Builds the domain's meshes when they are not built yet, then the mesh lines.
  MessageList BuildMesh();
};

// The display size triple of a domain of the dimensions with the size triple (thickness,
// x size, y size): 1-D x and y := min(T/5, 1); 2-D y := min(x/5, 1); 3-D unchanged.
std::array<double, 3> DisplaySizes(int32_t dimensions, const std::array<double, 3>& size);
