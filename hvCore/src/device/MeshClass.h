#pragma once
// The tensor-product meshes the electrical and optical models work on: three axis grids
// (z through the thickness from the rear, x and y across the surface), the node counts and a
// per-node value array that the optical model fills with generation rates. BulkMeshClass is
// the mesh of the bulk of one subdomain, with six records mapping its surface nodes to
// features; DetailedMeshClass is the one-dimensional mesh of a layer stack (the detailed
// device, or the near-surface layers of one skin). Lengths in cm.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/AnalyticBandBendingRecord.h"
#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "materials/SemiconductorStateClass.h"
#include "settings/hvObject.h"

struct DomainSideRecord;
class DomainClass;
class SkinFeatureClass;
class ContactFeatureClass;
class MetalFeatureClass;
class PadFeatureClass;
class IllumFeatureClass;
class SkinLayerClass;

// One axis grid: the builder's inputs (refinement positions, steps, end flags) and outputs
// (node centres and widths, counts and surface node indices).
struct MeshAxisRecord {
  double MergeTolerance = 1e-8;
  std::vector<double> RefinementPositions;  // feature edges, ascending
  std::vector<double> CircleExtents;        // start and end of circular features, in pairs
  std::vector<double> LocalSteps;           // per refinement position, 0 = none
  std::vector<double> Widths;               // per node
  std::vector<double> Positions;            // node centres, ascending
  std::vector<double> InteriorPositions;
  std::vector<double> Boundaries;           // faces of the interior nodes
  std::vector<int32_t> RefinementSides;     // side index per refinement position
  const DomainSideRecord* LowerSide = nullptr;  // not owned
  const DomainSideRecord* UpperSide = nullptr;
  double Origin = 0.0;
  double Length = 1.0;
  double TotalLength = 1.0;
  double InteriorLength = 1.0;
  double MinStep = 0.0;
  double MaxStep = 0.0;
  double BaseMaxStep = 0.0;
  double EdgeStep = 1.0;
  double LowerEndStep = 1e10, UpperEndStep = 1e10;
  int32_t NodeCount = 1;
  int32_t InteriorNodeCount = 1;
  int32_t LeadingNodeCount = 0;
  int32_t LowerSurfaceIndex = -1, UpperSurfaceIndex = -1;
  bool RefineLowerEnd = false, RefineUpperEnd = false;
  bool LimitMaxStep = false;
  // Step bounds by position; the single knot (0, 1e10) bounds nothing.
  SplineClass StartStepProfile = UnboundedProfile();
  SplineClass StepProfile = UnboundedProfile();

  static SplineClass UnboundedProfile();

  // Appends the nodes of one graded run from 'from' toward 'to' (either direction) to
  // Positions and Widths in ascending order: a first step of at most startStep and the start
  // step profile, then steps growing by inflation up to stepLimit and the step profile; the
  // run ends exactly at 'to'. Errs only when the axis would exceed MaxAxisNodeCount nodes.
  MessageList GradeSegment(double from, double to, double startStep, double stepLimit, double inflation);
};

// Largest node count of one axis grid; beyond it a build ends with NodeCountLimitText().
constexpr int32_t MaxAxisNodeCount = 1000000;
std::string NodeCountLimitText();

// The text of a mesh or domain problem as an error, or as a warning where the caller lets
// problems pass as warnings (a preview of a device that does not mesh cleanly).
MessageList ReportMeshProblem(const std::string& text, bool asWarning);

// Builds the finite-volume grid of one axis: nodes that tile [Origin, Origin + Length]
// exactly, fine at the refinement positions and refined ends, growing geometrically by
// inflation in between, with at least resolution elements between feature edges; end nodes
// for the metal, subcell and skin of the bounding sides when the axis reaches the domain's
// ends. Fills every output field of the axis.
MessageList BuildAxisGrid(MeshAxisRecord& axis, double resolution, double inflation);

class MeshClass : public hvObject {
 public:
  double Inflation = 0.0;
  double Resolution = 0.0;
  MeshAxisRecord ZAxis, XAxis, YAxis;
  bool Contacted = false;
  bool NodeValuesAllocated = false;
  bool NodeIndexAllocated = false;
  bool ProblemsAsWarnings = false;
  std::array<double, 3> Totals{0.0, 0.0, 0.0};
  int32_t ElementCount = 0;
  int32_t NodeCountZ = 1, NodeCountX = 1, NodeCountY = 1;
  double*** NodeValues = nullptr;      // [y][x][z], one z column contiguous
  double*** NodeIndexArray = nullptr;  // same shape
  std::string Quality;
  DomainClass* Domain = nullptr;  // not owned

  MeshClass() = default;
  // A copy owns copies of the node arrays.
  MeshClass(const MeshClass& other);
  MeshClass& operator=(const MeshClass& other);
  ~MeshClass() override;

  // Every read starts without node arrays.
  MessageList Check(ParameterClass& settings) override;
  void FreeResources() override;
  virtual void SetProblemsAsWarnings(bool flag) { ProblemsAsWarnings = flag; }
  virtual void SetDomain(DomainClass* domain) { Domain = domain; }
  virtual DomainClass* GetDomain() const { return Domain; }
  virtual const MeshAxisRecord& GetZNodes() const { return ZAxis; }
  virtual bool IsContacted() const { return Contacted; }
  // Value k of the first column; 0 when not allocated or out of range.
  virtual double GetNodeValue1D(int32_t k) const;
  // The first column's values (every entry GetNodeValue1D reads as itself); empty when not
  // allocated. Valid until the node values are allocated again or released.
  std::span<const double> FirstColumnValues() const;
  // Value at the node (z, x, y index); 0 when not allocated or out of range.
  virtual double GetNodeValue3D(const std::array<int32_t, 3>& index) const;
  // Zeroes the totals; allocates the node values zero-filled, or zeroes their z entries.
  virtual void ResetNodeValues();
  // The second per-node array, allocated on first use; null when memory is short.
  virtual double*** GetNodeIndexArray();
  virtual int32_t GetNumberOfElements() const { return ElementCount; }
  virtual void SetTotals(double a, double b, double c) { Totals = {a, b, c}; }
  virtual void GetTotals(double& a, double& b, double& c) const;
  // The text as an error, or as a warning when problems count as warnings.
  virtual MessageList ReportProblem(const std::string& text) const;

  // The z column of node (x index i, y index j); allocates the node values on first use.
  double* GetNodeValueColumn(int32_t i, int32_t j);
  // The first z column; allocates a NodeCountZ x 1 x 1 array on first use.
  double* GetNodeValueRow();
  // Sum of the first ElementCount values of the first column; 0 when not allocated.
  double SumNodeValues() const;
  // Entries per z column: one more than NodeCountZ in the equivalent-circuit device.
  int32_t ColumnLength() const;
  // The domain's dimension count (1, 2 or 3); 0 without a domain.
  int32_t GetDimensions() const;
  // Three values of the column of node (x index i, y index j), all 0 when not allocated:
  // the rear surface node, the first node after the interior and the sum over the interior;
  // in the equivalent-circuit device the nodes L - 1, L + 1 and L, L = leading node count.
  virtual void GetColumnValues(int32_t i, int32_t j, double& first, double& second, double& third) const;
  // Collects the domain sides' feature edges into the three axes, builds the z grid for the
  // device type and resets x and y to one unit cell each.
  virtual MessageList BuildGrids();

 private:
  void AllocateNodeValues(int32_t countX, int32_t countY);
  // The array's shape when it was allocated, so a copy duplicates exactly that.
  std::array<int32_t, 3> valueShape_{0, 0, 0};  // z entries, x, y
  std::array<int32_t, 3> indexShape_{0, 0, 0};
};

// The features over one surface node of a bulk mesh side; none where absent.
struct NodeCell {
  bool Monochromatic = false;
  IllumFeatureClass* Illumination = nullptr;
  SkinFeatureClass* Skin = nullptr;
  ContactFeatureClass* Contact = nullptr;
  MetalFeatureClass* Metal = nullptr;
  PadFeatureClass* Pad = nullptr;
  // Written by the optics' generation hand-over, A/cm2: the face's lumped-subcell generation
  // and its generation total.
  double SubcellGeneration = 0.0;
  double Source = 0.0;
  // Of the bulk cell next to the skin: the share of its generation that reaches the skin
  // without passing the cell's node (HalfCellSinkShare of its profile); negative where the
  // optics gives no profile.
  double SkinSideShare = -1.0;
};

// One side of a bulk mesh: its in-plane grids and the features over each of its nodes.
struct BulkSideRecord {
  const DomainSideRecord* DomainSide = nullptr;  // not owned
  bool HasTerminalPolarity1 = false;
  bool HasTerminalPolarity0 = false;
  bool OnBoundary = false;
  bool SideHasSkin = false;
  bool SideHasMetalNode = false;
  bool ProblemsAsWarnings = false;
  MeshAxisRecord FirstAxis, SecondAxis;
  std::vector<std::vector<NodeCell>> NodeTable;  // [second-axis node][first-axis node]
  double ReferenceFirst = 0.0, ReferenceSecond = 0.0;
  int32_t ReferencePolarity = 0;
  bool ReferenceFoundOnSide = false;

  // The text as an error, or as a warning when problems count as warnings.
  MessageList ReportProblem(const std::string& text) const;
};

// Maps every surface node of the side record to the features of the domain side over it,
// accumulates the side's illuminated areas, sets the terminal polarity flags and the
// reference node and, with the electrical solution on, checks the contacts.
MessageList CheckFeatureCoverage(BulkSideRecord& side, const DomainClass& domain, DomainSideRecord& domainSide);

class BulkMeshClass : public MeshClass {
 public:
  std::array<BulkSideRecord, 6> sides;  // rear, front, west, east, south, north
  double SubdomainArea = 0.0;  // cm2
  bool HasJ02Edge = false;
  double ReferenceZ = 0.0, ReferenceX = 0.0, ReferenceY = 0.0;  // node indices
  int32_t ReferencePolarity = 0;
  bool ReferenceFound = false;
  double AreaFraction = 1.0;
  std::array<double, 3> SubdomainOrigin{0.0, 0.0, 0.0};  // z, x, y
  std::array<double, 3> SubdomainSize{0.0, 0.0, 0.0};

  // Side 0 rear ... 5 north.
  virtual BulkSideRecord& GetSideRecord(int32_t side) { return sides.at(static_cast<size_t>(side)); }
  // Quality presets or user steps of the Bulk.Mesh group, and the dzProfile bound of z.
  MessageList ReadSettings(ParameterClass& settings) override;
  // Grids the subdomain (origin and size in z, x, y, cm), maps the surface nodes of every
  // side to its features, picks the reference node, checks the J02edge corners and decides
  // whether the subdomain is contacted. force rebuilds the z grid whatever changed.
  MessageList Build(const std::array<double, 3>& origin, const std::array<double, 3>& size, bool force);
};

// The one-dimensional mesh of a layer stack, node 0 at the lower end (the bulk interface of a
// skin's own mesh; the rear surface of the detailed device). Node i has the state NodeStates[i]
// and lies between the faces FaceRecords[i] and FaceRecords[i + 1]; every face of a kind other
// than 5 (plain interior face) is evaluated by its analytic model. A skin's own mesh owns its
// states and faces (SkinNodeStates, SkinFaceRecords); the detailed device owns those of its
// bulk nodes (OwnedNodeStates, OwnedFaceRecords) and refers to the skins' meshes for the rest.
// The solvers read a mesh only when IsComplete().
class DetailedMeshClass : public MeshClass {
 public:
  std::vector<SkinLayerClass*> LayerObjects;            // layer of each stack position; not owned
  std::vector<AnalyticBandBendingRecord*> FaceRecords;  // per face, node count + 1; not owned
  std::vector<SemiconductorStateClass*> NodeStates;     // per node; not owned
  std::vector<std::string> LayerNames;                  // "bulk" for the bulk
  int32_t FrontTerminalCode = 2, RearTerminalCode = 2;  // 1 electrons, 0 holes, 2 no terminal
  std::vector<AnalyticBandBendingRecord> SkinFaceRecords;   // faces of a skin's layer mesh
  std::vector<AnalyticBandBendingRecord> OwnedFaceRecords;  // faces h .. h + m of the detailed device
  std::vector<SemiconductorStateClass> SkinNodeStates;      // node states of a skin's layer mesh
  std::vector<SemiconductorStateClass> OwnedNodeStates;     // node states of the detailed device's bulk
  // Start of each layer of LayerObjects along this mesh's own z (cm), kept by the skin set-up
  // so that the device build converts them without reading its own earlier conversion.
  std::vector<double> LayerStarts;
  // The start-step profile of z as read (positions W - depth from the domain's rear, cm, with W
  // the domain thickness at the read); the skin set-up shifts its knots into the skin's frame
  // afresh on every run.
  SplineClass StartStepProfileAsRead = MeshAxisRecord::UnboundedProfile();
  double ProfileThickness = 0.0;
  // Set by a successful set-up or build, cleared at the start of each and by every read: a
  // failed one leaves the mesh unbuilt, so the next call sets it up again.
  bool Built = false;

  DetailedMeshClass() = default;
  // A copy owns copies of the node states and face records; its references that pointed into
  // the source's own lists point into the copy's.
  DetailedMeshClass(const DetailedMeshClass& other);
  DetailedMeshClass& operator=(const DetailedMeshClass& other);

  // Quality presets or user steps of a detailed mesh group, and the dzProfile bound of z.
  MessageList ReadSettings(ParameterClass& settings) override;
  // The detailed one-dimensional device: the rear skin's layer mesh mirrored, a graded bulk
  // grid and the front skin's layer mesh, on [0, W] (cm). The terminal codes (1 electrons, 0
  // holes, 2 none) go to the end faces; the device is contacted when neither is 2.
  MessageList Build(SkinFeatureClass& rearSkin, SkinFeatureClass& frontSkin, double W, int32_t rearCode,
                    int32_t frontCode);
  bool IsBuilt() const { return Built; }
  // Built, with nodes, and a state for every node and a face record for every face.
  bool IsComplete() const;
  int32_t GetNodeCount() const { return static_cast<int32_t>(NodeStates.size()); }
};

// Grids the meshed layers of a detailed skin on its own mesh (z from the bulk interface to the
// outer surface), gives every node a copy of its layer's state with the local doping of the
// layer's profiles and puts an analytic face record on every face; the outermost face carries
// the first unmeshed layer (transport film, insulator) or an ohmic contact with the surface's
// fixed charge. Runs when the skin or the mesh changed since their last read, or the mesh is not
// built.
MessageList SetUpNearSurfaceLayers(DetailedMeshClass& mesh, SkinFeatureClass& skin);
