#pragma once
// What a plot tab holds, as tab-separated text: the 2-D series side by side in column pairs
// (ragged when their lengths differ), a contour plot as its data matrix with the Y grid
// across and the X grid down. PlotClass::ExportData writes it; plain C++ so that the text
// is checked byte for byte without a display.
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/MessageList.h"

struct PlotExportData {
  std::string plotTitle;
  std::vector<std::string> seriesNames;
  std::vector<std::vector<double>> xData, yData, zData;
  std::string xTitle, yTitle, zTitle;
  std::string xUnit, yUnit, zUnit;
  bool has2DChart = false;
  bool has3DChart = false;
};

// A number as printf's "%g" writes it in the C locale: 6 significant digits, trailing
// zeros dropped (0.5, 1e-05, 1.23457e+06).
std::string ExportNumber(double value);

// The title line (when there is a title), then the series or the contour matrix; a plot of
// another kind gives the title line alone. Lines end in "\n".
std::string PlotExportText(const PlotExportData& data);

// ".csv" and ".xlsx" (compared exactly) are written as text.
bool IsTextExportExtension(const std::string& extension);
// The picture types the scene writes: ".png", ".jpg", ".eps", ".svg", ".pdf", ".obj".
bool IsPictureExportExtension(const std::string& extension);
// "unknown plot export file type '<extension>', use .csv, .png, .jpg, .eps, .svg or .pdf".
std::string UnknownExportTypeText(const std::string& extension);

// Creates or truncates the file and writes the text. A file that cannot be created or
// written gives "cannot write the plot export file '<file name>'" and is removed.
MessageList WriteExportText(const std::filesystem::path& file, const std::string& text);
