#pragma once
// Results files for the plot builders: a two-group sweep of Voc, sweep curves, a current
// field over a device cross section, a map, an optimisation with two curve goals, two
// detailed layers with their band diagram, and power and current loss breakdowns.
#include <tuple>

#include "hvGUI/plots/SelectionFixtures.h"

// "/Scalars/Voc" of a 3 x 2 sweep over Wz (cm) and a group B given by the case.
inline void VocSweep(ResultsFixture& f, const SweepValues& groupB) {
  f.Sweep({{"Wz", "double", "cm", {0.01, 0.015, 0.02}, {}}}, {groupB}, 3, 2, {1, 1, 1, 1, 1, 1});
  f.Matrix("/Scalars/Voc", 3, 2, {0.60, 0.61, 0.62, 0.58, 0.59, 0.60});
  f.Text("/Scalars/Voc", "Unit", "V");
  f.Text("/Scalars/Voc", "Description", "open-circuit voltage");
  f.Text("/Scalars/Voc", "Group", "");
  f.Int("/Scalars/Voc", "Index", 1);
}

// Curves of the sweep points (1,1) and (2,1) of a one-group sweep.
inline void SweepCurves(ResultsFixture& f) {
  f.Sweep({{"Wz", "double", "cm", {0.01, 0.015}, {}}}, {}, 2, 1, {1, 1});
  f.Int("/", "isCurves", 1);
  for (const std::string point : {"Sweep(1,1)", "Sweep(2,1)"}) {
    const std::string g = "/Curves/" + point;
    const double shift = point == "Sweep(1,1)" ? 0 : 1;
    f.Listed(g + "/V", {0, 0.3, 0.6}, "V", "voltage", "JV", 1);
    f.Listed(g + "/J", {30 + shift, 29, 0}, "mA/cm2", "current density", "JV", 2);
    f.Listed(g + "/Jterm", {31 + shift, 29, 0}, "mA/cm2", "terminal current density", "JV", 3);
    f.Listed(g + "/Jintern", {32 + shift, 30, 1}, "mA/cm2", "internal current density", "JV", 4);
  }
}

// A device cross section of nx by ny by nz nodes over 0.1 x 0.05 x 0.018 cm, with the
// current density components JelX = 3, JelY = 12 and JelZ = 4 everywhere and a density n
// that counts the nodes along Z.
// shortZ gives the field one node fewer along Z than its mesh; surfaces writes the Z axis
// as the core does, the surface positions 0 and Wz around the nz cell centres.
inline void CurrentField(ResultsFixture& f, int32_t nx, int32_t ny, int32_t nz, bool shortZ = false,
                         bool surfaces = false) {
  f.Int("/", "isSpatial", 1);
  const auto axis = [](int32_t n, double width) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = n == 1 ? 0 : width * i / (n - 1);
    return v;
  };
  f.Vector("/Spatial/X", axis(nx, 0.1));
  f.Vector("/Spatial/Y", axis(ny, 0.05));
  if (surfaces) {
    std::vector<double> z = {0};
    for (int32_t i = 0; i < nz; ++i) z.push_back(0.018 * (i + 0.5) / nz);
    z.push_back(0.018);
    f.Vector("/Spatial/Z", z);
  } else {
    f.Vector("/Spatial/Z", axis(nz, 0.018));
  }
  f.Double("/Spatial", "Wx", 0.1), f.Double("/Spatial", "Wy", 0.05), f.Double("/Spatial", "Wz", 0.018);
  f.Int("/Spatial", "Nx", nx), f.Int("/Spatial", "Ny", ny);
  const int32_t nzField = shortZ ? nz - 1 : nz;
  // Boxes are stored (y, x, z), as the core writes them.
  const auto field = [&](const std::string& name, double value, const char* description) {
    const std::string path = "/Spatial/" + name;
    f.Check(f.file.Create3DDataset(path, nzField, nx, ny));
    f.Check(f.file.WriteHyperslab3D(path, 0, 0, 0, nzField, nx, ny,
                                    std::vector<double>(static_cast<size_t>(nx * ny * nzField), value)));
    f.Text(path, "Unit", "mA/cm2"), f.Text(path, "Description", description), f.Text(path, "Group", "currents");
    f.Int(path, "Index", 1);
  };
  // A density that counts the nodes along Z: 0, 1, 2, ...
  {
    std::vector<double> counted(static_cast<size_t>(nx * ny * nzField));
    for (size_t i = 0; i < counted.size(); ++i) counted[i] = static_cast<double>(i % static_cast<size_t>(nzField));
    f.Check(f.file.Create3DDataset("/Spatial/n", nzField, nx, ny));
    f.Check(f.file.WriteHyperslab3D("/Spatial/n", 0, 0, 0, nzField, nx, ny, counted));
    f.Text("/Spatial/n", "Unit", "cm-3"), f.Text("/Spatial/n", "Description", "electron density");
    f.Text("/Spatial/n", "Group", "carriers"), f.Int("/Spatial/n", "Index", 2);
  }
  field("JelX", 3, "electron current density X");
  field("JelY", 12, "electron current density Y");
  field("JelZ", 4, "electron current density Z");
}

// A 0.1 x 0.05 cm map of 3 x 2 nodes.
inline void RearMap(ResultsFixture& f) {
  f.Int("/", "isMaps", 1);
  f.Matrix("/Maps/rearJ", 3, 2, {1, 2, 3, 4, 5, 6});
  f.Text("/Maps/rearJ", "Unit", "mA/cm2"), f.Text("/Maps/rearJ", "Description", "rear current");
  f.Text("/Maps/rearJ", "Group", "maps"), f.Int("/Maps/rearJ", "Index", 1);
  f.Vector("/Maps/X", {0, 0.05, 0.1});
  f.Vector("/Maps/Y", {0, 0.05});
  f.Double("/Maps", "Wx", 0.1), f.Double("/Maps", "Wy", 0.05), f.Double("/Maps", "Wz", 0.018);
  f.Int("/Maps", "Nx", 3), f.Int("/Maps", "Ny", 2);
}

// An nlsq optimisation with two curve goals; goal 2's range 0.2..0.6 excludes two points.
inline void TwoCurveGoals(ResultsFixture& f) {
  f.Int("/", "isOptim", 1);
  f.Group("/Optim/Variable(1)");
  f.Int("/Optim", "NVariable", 1);
  f.Int("/Optim", "NGoals", 2);
  f.Text("/Optim/Variable(1)", "Parameter", "Wz");
  f.Vector("/Scalars/Optim/Wz", {180});
  f.Vector("/Scalars/Optim/Wz_0.95CI", {4});
  for (int goal = 1; goal <= 2; ++goal) {
    const std::string g = "/Optim/Goal(" + std::to_string(goal) + ")", n = "(" + std::to_string(goal) + ")";
    f.Group(g);
    f.Text(g, "Type", "curve");
    f.Text(g, "XResultName", "/Curves/V");
    f.Text(g, "YResultName", goal == 1 ? "/Curves/Jterm" : "/Curves/Jdark");
    f.Int(g, "hasRange", goal == 2 ? 1 : 0);
    f.Double(g, "Xmin", 0.2), f.Double(g, "Xmax", 0.6);
    f.Listed("/Curves/Optim/XGoal" + n, {0.1, 0.3, 0.5, 0.7}, "V", "goal voltage", "", 4 * goal - 3);
    f.Listed("/Curves/Optim/YGoal" + n, {1, 2, 3, 4}, "mA/cm2", "goal current", "", 4 * goal - 2);
    f.Listed("/Curves/Optim/XFit" + n, {0.1, 0.7}, "V", "fit voltage", "", 4 * goal - 1);
    f.Listed("/Curves/Optim/YFit" + n, {1.1, 3.9}, "mA/cm2", "fit current", "", 4 * goal);
  }
}

// Two detailed layers: a near-surface layer over 0..1 um and the bulk down to 180 um.
inline void TwoDetailedLayers(ResultsFixture& f) {
  f.Int("/", "isSpatial", 1);
  f.Int("/", "isDetailed", 1);
  f.Group("/Spatial/Detailed");
  f.Int("/Spatial", "isDetailed", 1);
  f.Int("/Spatial/Detailed", "NLayers", 2);
  const auto layer = [&](const std::string& group, const std::vector<double>& z, double ec) {
    f.Vector(group + "/Z", z);
    const size_t n = z.size();
    f.Vector(group + "/conduction band edge", std::vector<double>(n, ec));
    f.Vector(group + "/valence band edge", std::vector<double>(n, ec - 1.12));
    f.Vector(group + "/electron quasi-Fermi potential", std::vector<double>(n, -0.1));
    f.Vector(group + "/hole quasi-Fermi potential", std::vector<double>(n, -0.2));
  };
  f.Group("/Spatial/Detailed/Layer_0");
  f.Text("/Spatial/Detailed/Layer_0", "Name", "n+ diffusion");
  f.Text("/Spatial/Detailed/Layer_0", "Type", "near-surface");
  f.Double("/Spatial/Detailed/Layer_0", "XStart", 0), f.Double("/Spatial/Detailed/Layer_0", "Thickness", 1e-4);
  layer("/Spatial/Detailed/Layer_0", {0, 0.5e-4}, -0.3);
  f.Group("/Spatial/Detailed/Layer_1");
  f.Text("/Spatial/Detailed/Layer_1", "Type", "bulk");
  f.Double("/Spatial/Detailed/Layer_1", "XStart", 1e-4), f.Double("/Spatial/Detailed/Layer_1", "Thickness", 0.0179);
  layer("/Spatial", {1e-4, 0.009, 0.018}, 0.5);
}

// One loss dataset of an nA x nB sweep whose value at point (ia, ib) is value, 0 elsewhere.
inline void Loss(ResultsFixture& f, const std::string& group, const std::string& name, const std::string& label,
          double value, int32_t index, int32_t nA = 1, int32_t nB = 1, int32_t ia = 0, int32_t ib = 0) {
  std::vector<double> values(static_cast<size_t>(nA * nB), 0.0);
  values[static_cast<size_t>(ib * nA + ia)] = value;
  const std::string path = "/" + group + "/" + name;
  f.Matrix(path, nA, nB, values);
  f.Text(path, "Unit", group == "PLA" ? "mW/cm2" : "mA/cm2");
  f.Text(path, "Description", name);
  f.Text(path, "Group", label);
  f.Int(path, "Index", index);
}

inline void PowerLosses(ResultsFixture& f, int32_t nA, int32_t nB, int32_t ia, int32_t ib) {
  const std::tuple<const char*, const char*, double> entries[] = {
      {"grid shading", "optics", 5}, {"Rext", "optics", 3},          {"Aext", "optics", 0.5},
      {"Text", "optics", 3.5},       {"bulk SRH", "bulk", 4},         {"bulk Auger", "bulk", 2},
      {"generated power", "bulk", 40}, {"terminal power", "external circuit", 20}};
  int32_t index = 0;
  for (const auto& [name, label, value] : entries) Loss(f, "PLA", name, label, value, ++index, nA, nB, ia, ib);
}

inline void CurrentLosses(ResultsFixture& f) {
  Loss(f, "CLA", "grid shading", "optics", 2, 1);
  Loss(f, "CLA", "Resc", "optics", 1, 2);
  Loss(f, "CLA", "light-trapping (avoidable)", "optics", 0.8, 3);
  Loss(f, "CLA", "light-trapping (unavoidable)", "optics", 0.3, 4);
}

