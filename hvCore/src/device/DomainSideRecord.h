#pragma once
// What the domain knows about one of its six sides (rear, front, west, east, south, north):
// which kinds of feature lie on it, the lists of those features in settings order, the sums
// the meshes and the solvers need (near-surface depth, areas, subcell voltage) and the edge
// coordinates the axis grids refine at. Also the domain's probes and the data of bulk
// lifetimes given as images. The domain fills them on every read; the lists of references
// point into the domain's own vectors and stay valid until its next read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SplineClass.h"

class SkinFeatureClass;
class ContactFeatureClass;
class MetalFeatureClass;
class PadFeatureClass;
class IllumFeatureClass;
class ImageDataClass;

// One Probe(i): a point where the solvers report the local state.
struct ProbeRecord {
  std::string name;
  int32_t side = 0;  // 0 rear, 1 front
  double positionX = 0.0, positionY = 0.0, positionZ = 0.0;  // cm
  bool middle = false;  // Type is "middle"
};

struct DomainSideRecord {
  bool HasSkin = false;
  bool hasMetal = false;
  bool hasPads = false;
  bool hasContacts = false;
  bool hasIllumination = false;
  bool HasLumpedSubcell = false;  // a skin of the side holds a lumped subcell
  bool J02EdgeWest = false, J02EdgeEast = false, J02EdgeSouth = false, J02EdgeNorth = false;
  bool HasSubcell = false;          // the subcell is resolved as two end nodes of the grids
  double NearSurfaceDepth = 0.0;    // cm: visible-area-weighted depth of the side's skins
  double planeArea = 1.0;           // cm2
  double illuminatedArea = 0.0;     // cm2 of the broadband illumination feature
  double SubcellVoltage = -1.0;     // V, -1 while unset
  double monochromaticIlluminatedArea = 0.0;  // cm2
  int32_t SubcellConductionType = 2;          // 0 p, 1 n, 2 none
  bool HasMetalNode = false;  // the side has metal modelled by finite differences
  std::vector<SkinFeatureClass*> skins;
  std::vector<ContactFeatureClass*> contacts;
  std::vector<MetalFeatureClass*> metal;
  std::vector<PadFeatureClass*> pads;
  std::vector<IllumFeatureClass*> illumination;  // broadband first, then monochromatic
  std::vector<ProbeRecord*> probes;
  // Edges along the side's first (x) and second (y) in-plane axis: start and end of every
  // repetition of every feature, ascending without exact duplicates; the circle lists hold
  // those of circular features in the order collected.
  std::vector<double> xEdges, yEdges;
  std::vector<double> circleXEdges, circleYEdges;
};

// Bulk lifetimes from photoluminescence images (LifetimeImages).
struct LifetimeImagesRecord {
  int32_t imageCount = 0;
  std::vector<std::shared_ptr<ImageDataClass>> images;  // imported data of ImageList(i).File
  std::vector<double> generationRates;                   // cm-3/s
  std::vector<std::vector<SplineClass>> nodeLifetimeCurves;  // [y node][x node]
  bool smoothing = false;
  double minimumLifetime = 0.0;   // s
  double outlierThreshold = 0.0;  // relative
  double pixelSize = 0.0;         // cm
};
