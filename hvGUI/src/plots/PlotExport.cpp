/*
 * Builds the whole export in one string, then writes it to disk in a separate step. PlotExportText
 * picks the series or the matrix layout by the two chart flags, the 2-D flag first, and both
 * layouts send their numbers through ExportNumber. The functions share no state, and only
 * WriteExportText touches the file system, reporting failure through the returned messages.
 */
#include "plots/PlotExport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <system_error>

namespace {

std::string AxisHeader(const std::string& title, const std::string& unit) {
  return unit.empty() ? title : title + " [" + unit + "]";
}

// Each series owns two cells in every row, so a missing name, value or pair must still emit its
// tab, or the later series would slide left. With no series nothing is appended.
void AppendSeries(const PlotExportData& data, std::string& text) {
  const size_t series = data.seriesNames.size();
  auto separator = [&](size_t s) { return s + 1 == series ? "\n" : "\t"; };
  for (size_t s = 0; s < series; ++s) text += data.seriesNames[s] + "\t" + separator(s);
  const std::string xHeader = AxisHeader(data.xTitle, data.xUnit);
  const std::string yHeader = AxisHeader(data.yTitle, data.yUnit);
  for (size_t s = 0; s < series; ++s) text += xHeader + "\t" + yHeader + separator(s);
  size_t longest = 0;
  for (size_t s = 0; s < series; ++s) {
    const size_t nx = s < data.xData.size() ? data.xData[s].size() : 0;
    const size_t ny = s < data.yData.size() ? data.yData[s].size() : 0;
    // A point counts only when both coordinates exist: 5 x values with 3 y values give 3 rows.
    longest = std::max(longest, std::min(nx, ny));
  }
  for (size_t j = 0; j < longest; ++j) {
    for (size_t s = 0; s < series; ++s) {
      const bool has = s < data.xData.size() && s < data.yData.size() && j < data.xData[s].size() &&
                       j < data.yData[s].size();
      text += has ? ExportNumber(data.xData[s][j]) + "\t" + ExportNumber(data.yData[s][j]) : std::string("\t");
      text += separator(s);
    }
  }
}

// Column 0 carries the Y heading, column 1 the x values, and the y grid starts at column 2, which
// is why the Y heading is followed by an extra tab.
void AppendMatrix(const PlotExportData& data, std::string& text) {
  if (data.xData.empty() || data.yData.empty()) return;
  const std::vector<double>& x = data.xData[0];
  const std::vector<double>& y = data.yData[0];
  text += AxisHeader(data.zTitle, data.zUnit) + "\n";
  text += "\t" + AxisHeader(data.xTitle, data.xUnit) + "\n";
  text += AxisHeader(data.yTitle, data.yUnit) + "\t";
  for (double value : y) text += "\t" + ExportNumber(value);
  text += "\n";
  for (size_t j = 0; j < x.size(); ++j) {
    text += "\t" + ExportNumber(x[j]);
    for (size_t k = 0; k < y.size(); ++k) {
      // The first index of zData follows y and the second follows x; a short or absent row leaves
      // an empty cell, so the grid stays aligned.
      const bool has = k < data.zData.size() && j < data.zData[k].size();
      text += "\t" + (has ? ExportNumber(data.zData[k][j]) : std::string());
    }
    text += "\n";
  }
}

}  // namespace

std::string ExportNumber(double value) {
  std::array<char, 64> buffer{};
  // to_chars ignores the locale, so the decimal sign is always a point. It writes no terminating
  // null, hence the string ends at result.ptr; six digits fit easily in 64 characters.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 6);
  return std::string(buffer.data(), result.ptr);
}

std::string PlotExportText(const PlotExportData& data) {
  std::string text;
  if (!data.plotTitle.empty()) text += data.plotTitle + "\n";
  if (data.has2DChart) {
    AppendSeries(data, text);
  } else if (data.has3DChart) {
    AppendMatrix(data, text);
  }
  return text;
}

bool IsTextExportExtension(const std::string& extension) { return extension == ".csv" || extension == ".xlsx"; }

bool IsPictureExportExtension(const std::string& extension) {
  for (const char* known : {".png", ".jpg", ".eps", ".svg", ".pdf", ".obj"})
    if (extension == known) return true;
  return false;
}

std::string UnknownExportTypeText(const std::string& extension) {
  return "unknown plot export file type '" + extension + "', use .csv, .png, .jpg, .eps, .svg or .pdf";
}

MessageList WriteExportText(const std::filesystem::path& file, const std::string& text) {
  MessageList messages;
  bool written = false;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      // Closing flushes the buffered text, so a full disk may show up only here; the stream state
      // is therefore read after the close.
      out.close();
      written = !out.fail();
    }
  }
  if (!written) {
    // Only a regular file of ours is removed, never a device or folder of that name.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(file, ignored)) std::filesystem::remove(file, ignored);
    messages.AddError("cannot write the plot export file '" + file.filename().string() + "'");
  }
  return messages;
}
