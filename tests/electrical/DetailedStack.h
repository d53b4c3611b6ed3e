#pragma once
// Hand-made layer stacks for the detailed model and solver: registered material groups,
// recombination groups, and a stack of box-doped layers on a graded grid (fine at every layer
// interface and at both ends) with its node states, face records, domain and mesh. The first
// end is the rear (z = 0); both ends are ohmic contacts unless a test changes the faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "device/AnalyticBandBendingRecord.h"
#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "device/SkinLayerSurfaceClass.h"
#include "materials/MaterialTestHelpers.h"
#include "materials/SemiconductorStateClass.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

// Material groups are registered as the catalogue registers them (RegisteredMaterialGroup).
using MaterialGroup = RegisteredMaterialGroup;

// Silicon without band-gap narrowing; the other models are the material's defaults, or with
// constant mobilities (cm2/(V s)) when given.
inline std::unique_ptr<MaterialGroup> SiliconWithoutBgn(const std::string& name = "Si", double muN = 0.0,
                                                        double muP = 0.0) {
  std::map<std::string, std::string> options{{"BGNModel", "off"}};
  std::map<std::string, double> numbers;
  if (muN > 0.0) {
    options["MobilityModel"] = "user-const";
    numbers = {{"ElectronMobility", muN}, {"HoleMobility", muP}};
  }
  return std::make_unique<MaterialGroup>(name, "Si", options, numbers);
}

// A user material whose every model the solver differentiates fully: constant mobilities,
// constant Auger coefficients, constant densities of states and radiative coefficient.
inline std::unique_ptr<MaterialGroup> DifferentiableMaterial(const std::string& name, double epsr) {
  return std::make_unique<MaterialGroup>(
      name, "User",
      std::map<std::string, std::string>{{"MobilityModel", "user-const"},
                                         {"AugerModel", "Cn-Cp"},
                                         {"ni0Model", "DOS-bandgap"},
                                         {"DOSModel", "user-const"},
                                         {"FCAModel", "off"},
                                         {"CradModel", "user-const"}},
      std::map<std::string, double>{{"ElectronAffinity", 4.05},
                                    {"RelativePermittivity", epsr},
                                    {"ElectronMobility", 1000},
                                    {"HoleMobility", 400},
                                    {"BandGap", 1.12},
                                    {"AugerCn", 2.8e-31},
                                    {"AugerCp", 9.9e-32},
                                    {"Nc", 2.8e19},
                                    {"Nv", 2.6e19},
                                    {"Crad", 4.7e-15}});
}

// Recombination groups as the settings tree holds them.
inline ParameterClass RecombinationGroup(const std::string& type) {
  ParameterClass group;
  group.name = "Recombination";
  group.active = true;
  ParameterClass& child = group.children["Type"];
  child.name = "Type";
  child.typeCode = ParameterTypeCode::Option;
  child.textValue = type;
  return group;
}
inline ParameterClass FixedLifetimeGroup(double tau) {
  ParameterClass group = RecombinationGroup("fixed-lifetime");
  ParameterClass& child = group.children["FixedLifetime"];
  child.typeCode = ParameterTypeCode::Double;
  child.doubleValue = tau;
  return group;
}
// 'intrinsic plus SRH' with one defect of the given kind: 'tau-Et' (taun, taup at the level)
// or 'sigma-Et-Nt-general' (cross sections 1e-14, 1e-15 cm2, vth 1e7 cm/s, Nt).
inline ParameterClass SrhGroup(const std::string& defectType, double Et, double taun, double taup, double Nt = 0.0) {
  ParameterClass group = RecombinationGroup("intrinsic plus SRH");
  ParameterClass& srh = group.children["SRH"];
  srh.name = "SRH";
  ParameterClass element;
  auto put = [&element](const std::string& key, double value) {
    element.children[key].typeCode = ParameterTypeCode::Double;
    element.children[key].doubleValue = value;
  };
  element.children["Type"].textValue = defectType;
  put("Et_Ei", Et);
  put("taun", taun);
  put("taup", taup);
  put("sigman", 1e-14);
  put("sigmap", 1e-15);
  put("vth", 1e7);
  put("Nt", Nt);
  srh.elements.push_back(element);
  return group;
}

struct StackLayerSpec {
  std::string name;
  std::string material = "Si";
  double NA = 0.0, ND = 0.0;    // cm-3
  double thickness = 1e-4;      // cm
  ParameterClass recombination = RecombinationGroup("off");
  double interfaceStep = 2e-7;  // cm, first step at both ends of the layer
};

// Widths tiling [0, t]: steps growing by g from h0 at both ends, bounded by hmax.
inline std::vector<double> GradedWidths(double t, double h0, double g, double hmax) {
  std::vector<double> lower, upper;
  double a = h0, b = h0, sum = 0.0;
  while (sum + std::min(a, b) < t) {
    if (a <= b) {
      lower.push_back(a);
      sum += a;
      a = std::min(a * g, hmax);
    } else {
      upper.push_back(b);
      sum += b;
      b = std::min(b * g, hmax);
    }
  }
  std::vector<double> widths = lower;
  widths.insert(widths.end(), upper.rbegin(), upper.rend());
  if (widths.empty()) widths.push_back(t);
  const double scale = t / std::accumulate(widths.begin(), widths.end(), 0.0);
  for (double& w : widths) w *= scale;
  return widths;
}

// A stack of layers with contacts at both ends, node 0 at the rear.
class HandStack {
 public:
  DomainClass domain;
  DetailedMeshClass mesh;
  std::vector<SemiconductorStateClass> layerStates;
  std::vector<SkinLayerSurfaceClass> surfaces;  // surfaces[0] rear, [1] front
  double growth = 1.25;
  double maxStep = 5e-4;  // cm

  // Builds nodes, states and faces; rear terminal code 0 (holes), front 1 (electrons).
  void Build(std::vector<StackLayerSpec> specs, int32_t rearCode = 0, int32_t frontCode = 1) {
    domain.dimensions = 1;
    domain.deviceType = DeviceTypeCode::DetailedOneDimensional;
    domain.temperature = 300.0;
    mesh.SetDomain(&domain);
    layerStates.clear();
    layerStates.resize(specs.size());
    std::vector<double> widths, positions;
    std::vector<int32_t> layerOf;
    double z = 0.0;
    for (size_t l = 0; l < specs.size(); ++l) {
      StackLayerSpec& spec = specs[l];
      const MessageList read = layerStates[l].ReadRecombinationSettings(spec.material, 300.0, spec.recombination, false,
                                                                        spec.NA, spec.ND, spec.NA, spec.ND);
      ASSERT_FALSE(read.hasError) << read.errors.front();
      const MessageList eq = layerStates[l].ComputeEquilibrium();
      ASSERT_FALSE(eq.hasError) << eq.errors.front();
      for (double w : GradedWidths(spec.thickness, spec.interfaceStep, growth, maxStep)) {
        widths.push_back(w);
        positions.push_back(z + w / 2.0);
        z += w;
        layerOf.push_back(static_cast<int32_t>(l));
      }
      mesh.LayerNames.push_back(spec.name);
    }
    const size_t n = widths.size();
    mesh.OwnedNodeStates.clear();
    mesh.OwnedNodeStates.resize(n);
    mesh.OwnedFaceRecords.clear();
    mesh.OwnedFaceRecords.resize(n + 1);
    mesh.NodeStates.assign(n, nullptr);
    mesh.FaceRecords.assign(n + 1, nullptr);
    for (size_t i = 0; i < n; ++i) {
      SemiconductorStateClass& state = mesh.OwnedNodeStates[i];
      state.CopyFrom(layerStates[static_cast<size_t>(layerOf[i])]);
      state.Values = layerStates[static_cast<size_t>(layerOf[i])].Values;
      state.NodeTypeCode = 1;
      state.StackLayerIndex = state.SkinLayerIndex = layerOf[i];
      state.Depth = z - positions[i];
      mesh.NodeStates[i] = &state;
    }
    for (size_t f = 0; f <= n; ++f) {
      mesh.OwnedFaceRecords[f].Kind = AnalyticBandBendingRecord::KindInterior;
      mesh.FaceRecords[f] = &mesh.OwnedFaceRecords[f];
    }
    AnalyticBandBendingRecord& rear = mesh.OwnedFaceRecords.front();
    AnalyticBandBendingRecord& front = mesh.OwnedFaceRecords.back();
    ASSERT_FALSE(rear.Init(nullptr, mesh.NodeStates.front(), AnalyticBandBendingRecord::SideContact,
                           AnalyticBandBendingRecord::SideSemiconductor, nullptr)
                     .hasError);
    ASSERT_FALSE(front.Init(mesh.NodeStates.back(), nullptr, AnalyticBandBendingRecord::SideSemiconductor,
                            AnalyticBandBendingRecord::SideContact, nullptr)
                     .hasError);
    rear.TerminalCode = rearCode;
    front.TerminalCode = frontCode;
    mesh.RearTerminalCode = rearCode;
    mesh.FrontTerminalCode = frontCode;
    mesh.Contacted = rearCode != 2 && frontCode != 2;
    MeshAxisRecord& axis = mesh.ZAxis;
    axis.Widths = widths;
    axis.Positions = positions;
    axis.InteriorPositions = positions;
    axis.Boundaries.clear();
    for (size_t i = 0; i < n; ++i) axis.Boundaries.push_back(positions[i] - widths[i] / 2.0);
    axis.Boundaries.push_back(z);
    axis.Origin = 0.0;
    axis.Length = axis.TotalLength = axis.InteriorLength = z;
    axis.NodeCount = axis.InteriorNodeCount = static_cast<int32_t>(n);
    mesh.NodeCountZ = mesh.ElementCount = static_cast<int32_t>(n);
    mesh.NodeCountX = mesh.NodeCountY = 1;
    domain.size = {z, 1.0, 1.0};
  }

  int32_t Nodes() const { return static_cast<int32_t>(mesh.NodeStates.size()); }
  SemiconductorStateClass& State(int32_t i) { return *mesh.NodeStates[static_cast<size_t>(i)]; }
  // The node nearest to z (cm).
  int32_t NodeAt(double z) const {
    const auto& p = mesh.ZAxis.Positions;
    return static_cast<int32_t>(std::min_element(p.begin(), p.end(), [z](double a, double b) {
                                  return std::abs(a - z) < std::abs(b - z);
                                }) -
                                p.begin());
  }
  // Generation current per node from a rate per volume g(z) (cm-3 s-1).
  template <typename Rate>
  void SetGeneration(Rate rate) {
    double* values = mesh.GetNodeValueRow();
    for (int32_t i = 0; i < Nodes(); ++i) {
      const auto k = static_cast<size_t>(i);
      values[i] = 1.602176e-19 * rate(mesh.ZAxis.Positions[k]) * mesh.ZAxis.Widths[k];
    }
  }
  // Puts a surface with the SRH model on the end node (0 rear, 1 front).
  void SetSurface(int32_t end, double Sn, double Sp) {
    surfaces.resize(2);
    SkinLayerSurfaceClass& s = surfaces[static_cast<size_t>(end)];
    s.model = "S";
    s.Sn = Sn;
    s.Sp = Sp;
    State(end == 0 ? 0 : Nodes() - 1).SurfaceRef = &s;
  }
};
