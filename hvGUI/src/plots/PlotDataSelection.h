#pragma once
// Everything the user has chosen in the plot panel so far: results group, sweep points or
// snapshots, the X, Y and Z datasets, the cross section and the common plot. The panel holds
// it by value; the sweep-point and data dialogs write into it, the plot builders read it.
#include <string>
#include <vector>

struct PlotDataSelection {
  std::string group;
  std::string xUnit;
  std::string yUnit;
  std::string zPath;
  std::string zUnit;
  std::string title;
  // The Z dataset's description, or its name when it has none; titles and the Z axis use it.
  std::string zDescription;
  std::string xFacePath, yFacePath;
  std::string plane = "XZ";
  std::vector<std::string> xPaths;
  std::vector<std::string> yPaths;
  // Group prefixes: "/" + group + "/Sweep(ia,ib)" or "/" + group + "/" + snapshot name.
  std::vector<std::string> sweepPoints;
  std::vector<std::string> xNames;
  std::vector<std::string> yNames;
  bool xIsText = false;
  // xExtent and yExtent hold the plane's ranges: set exactly when the Z dialog derived them.
  bool hasExtents = false;
  int dimensions = 0;
  int sweepIndexA = 0, sweepIndexB = 0;
  std::vector<int> sweepPointIndices;
  bool isDetailed = false;
  bool isVector = false;
  std::vector<bool> yIsText;
  bool applied = true;
  double xExtent[2] = {0, 0};
  double yExtent[2] = {0, 0};
  double sectionPosition = 0;
  // Fractional mesh index along the normal of the plane.
  double sectionIndex = 0;
  std::vector<int> sweepListSelections;
  std::vector<int> yListSelections;
  std::string xItemText, zItemText;
  std::string commonPlot;
  std::vector<std::string> sweepPointLabels;
  std::vector<std::string> yRowTexts;
  // 0 "Curves" or "Optim", 1 a two-group "Sweep" whose group B has several points, 2 any
  // other "Sweep", 3 "Maps" or "Spatial", 5 "Losses".
  int groupKind = 0;
};
