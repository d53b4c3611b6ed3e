#pragma once
// Results files for the plot panel and its dialogs: a two-group sweep of 3 x 2 points with
// curves, maps, a 3-D field and scalars at each point that has results.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hvGUI/results/ResultsFixtures.h"
#include "plots/PlotSelectionRules.h"
#include "support/TempFolder.h"

using Fill = std::function<void(ResultsFixture&)>;

// Writes the file; the writer closes it before the path is returned.
inline std::filesystem::path WriteResults(const std::filesystem::path& path, const Fill& fill) {
  {
    ResultsFixture fixture(path);
    fill(fixture);
  }
  return path;
}

// Three sweep points of group A ("Wz" in cm) by two of group B ("T", int); point (2,1) has
// no results.
inline void TwoGroupSweep(ResultsFixture& f) {
  f.Sweep({{"Wz", "double", "cm", {0.01, 0.015, 0.02}, {}}}, {{"T", "int", "", {300, 350}, {}}}, 3, 2,
          {1, 0, 1, 1, 1, 1});
}

// The sweep with curves, maps, a 3-D spatial field at each point and scalars.
inline void SweepWithResults(ResultsFixture& f) {
  TwoGroupSweep(f);
  for (const char* flag : {"isCurves", "isMaps", "isSpatial"}) f.Int("/", flag, 1);
  for (const std::string point : {"Sweep(1,1)", "Sweep(3,1)", "Sweep(1,2)", "Sweep(2,2)", "Sweep(3,2)"}) {
    const std::string curves = "/Curves/" + point;
    f.Listed(curves + "/V", {0, 0.3, 0.6}, "V", "voltage", "JV", 1);
    f.Listed(curves + "/J", {30, 29, 0}, "mA/cm2", "current density", "JV", 2);
    f.Listed(curves + "/Vdark", {0, 0.3, 0.6}, "V", "dark voltage", "JV", 3);
    f.Listed(curves + "/QE", {0.9, 0.8}, "", "quantum efficiency", "QE", 4);
    if (point == "Sweep(1,1)") f.Listed(curves + "/P", {0, 8.7, 0}, "mW/cm2", "power density", "JV", 5);
    const std::string maps = "/Maps/" + point;
    f.Listed(maps + "/rearJ", {1, 2, 3, 4}, "mA/cm2", "rear current", "maps", 1);
    f.Listed(maps + "/frontJ", {1, 2, 3, 4}, "mA/cm2", "", "maps", 2);
    f.Listed(maps + "/X", {0, 0.1}, "cm", "x", "mesh", 3);
    f.Listed(maps + "/Y", {0, 0.05}, "cm", "y", "mesh", 4);
    f.Listed(maps + "/XFace", {0, 0.1}, "cm", "x faces", "mesh", 5);
    f.Listed(maps + "/YFace", {0, 0.05}, "cm", "y faces", "mesh", 6);
    f.Double(maps, "Wx", 0.1), f.Double(maps, "Wy", 0.05), f.Double(maps, "Wz", 0.018);
    f.Int(maps, "Nx", 2), f.Int(maps, "Ny", 2);
    const std::string spatial = "/Spatial/" + point;
    f.Listed(spatial + "/n", {1, 2, 3, 4}, "cm-3", "electron density", "carriers", 1);
    f.Vector(spatial + "/Z", {0, 0.006, 0.012, 0.018});
    f.Vector(spatial + "/Y", {0, 0.05});
    f.Vector(spatial + "/X", {0, 0.1});
    f.Double(spatial, "Wx", 0.1), f.Double(spatial, "Wy", 0.05), f.Double(spatial, "Wz", 0.018);
    f.Int(spatial, "Nx", 2), f.Int(spatial, "Ny", 2);
  }
  f.Listed("/Scalars/Voc", {0.6, 0.61, 0.62, 0.63, 0.64, 0.65}, "V", "open-circuit voltage", "", 1);
  f.Listed("/Scalars/Jsc", {30, 31, 32, 33, 34, 35}, "mA/cm2", "short-circuit current", "", 2);
}

// The desktop program's results reader on files written into a temporary folder, and the
// selection the plot panel starts from once a results group is chosen.
class ResultsSelectionTest : public ::testing::Test {
 protected:
  // Writes the file by the fill and reads it; the file must read without error.
  void Read(const std::string& name, const Fill& fill) {
    const MessageList messages = reader.Read(WriteResults(folder / (name + ".h5"), fill));
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  // The selection after the group was chosen, as the panel keeps it.
  PlotDataSelection Chosen(const std::string& group, const std::vector<std::string>& points = {}) {
    PlotDataSelection s;
    s.group = group;
    s.groupKind = GroupKindOf(group, reader, 0);
    s.sweepPoints = points;
    return s;
  }

  TempFolder folder;
  ResultsReaderClass reader;
};
