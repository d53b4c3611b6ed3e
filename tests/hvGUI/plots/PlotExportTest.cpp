// The plot export's text, byte for byte, its file types and its write errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "plots/PlotExport.h"

namespace {

// Binary mode keeps line ends as they are on disk, so the comparison is byte for byte. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The second series is one point longer than the first, and yUnit stays unset, so the Y header
// appears without brackets. The last value has seven digits and must be rounded on export.
PlotExportData TwoRaggedSeries() {
  PlotExportData data;
  data.plotTitle = "JV";
  data.seriesNames = {"s1", "s2"};
  data.xData = {{0, 0.5}, {0, 0.5, 1}};
  data.yData = {{1, 2}, {3, 4, 1234567}};
  data.xTitle = "Voltage";
  data.xUnit = "V";
  data.yTitle = "Current";
  data.has2DChart = true;
  return data;
}

TEST(PlotExport, NumbersAreWrittenLikeGeneralNotationWithSixDigits) {
  // Six significant digits decide the form: 999999 still fits and stays plain, while 1234567
  // becomes 1.23457e+06. On the small side -0.0001 stays plain and 1e-05 takes an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},           {1e-05, "1e-05"}, {1234567, "1.23457e+06"}, {0, "0"},
               {-0.0001, "-0.0001"}, {999999, "999999"}, {100, "100"},             {1.0 / 3, "0.333333"}};
  for (const auto& c : cases) EXPECT_EQ(ExportNumber(c.value), c.text);
}

TEST(PlotExport, SeriesStandSideBySideAndShorterOnesLeaveEmptyFields) {
  // A series takes two columns, so its name is followed by an empty field. In the last row s1 has
  // ended: two tabs stand for its empty x and y before 1 and 1.23457e+06.
  EXPECT_EQ(PlotExportText(TwoRaggedSeries()),
            "JV\ns1\t\ts2\t\nVoltage [V]\tCurrent\tVoltage [V]\tCurrent\n0\t1\t0\t3\n0.5\t2\t0.5\t4\n\t\t1\t1.23457e+06\n");
  PlotExportData untitled = TwoRaggedSeries();
  // An empty title drops the title line altogether instead of leaving a blank one.
  untitled.plotTitle.clear();
  untitled.seriesNames = {"only"};
  untitled.xData.resize(1);
  untitled.yData.resize(1);
  EXPECT_EQ(PlotExportText(untitled), "only\t\nVoltage [V]\tCurrent\n0\t1\n0.5\t2\n");
}

TEST(PlotExport, ContourIsWrittenAsItsDataMatrixWithXDown) {
  PlotExportData data;
  data.xData = {{0, 0.05, 0.1}};
  data.yData = {{0, 0.01}};
  // The outer index follows yData and the inner one xData, so the export transposes: the row for x
  // = 0.05 holds 2 and 5.
  data.zData = {{1, 2, 0}, {4, 5, 6}};
  data.xTitle = "X";
  data.yTitle = "Z";
  data.zTitle = "Jel";
  data.xUnit = data.yUnit = "cm";
  data.zUnit = "mA/cm2";
  data.has3DChart = true;
  EXPECT_EQ(PlotExportText(data), "Jel [mA/cm2]\n\tX [cm]\nZ [cm]\t\t0\t0.01\n\t0\t1\t4\n\t0.05\t2\t5\n\t0.1\t0\t6\n");
}

TEST(PlotExport, OtherPlotsWriteOnlyTheirTitle) {
  // Neither chart flag is set, so the names and values are passed over.
  PlotExportData pie;
  pie.plotTitle = "power losses 100";
  pie.seriesNames = {"A1", "B1"};
  pie.yData = {{5, 95}};
  EXPECT_EQ(PlotExportText(pie), "power losses 100\n");
  pie.plotTitle.clear();
  EXPECT_EQ(PlotExportText(pie), "");
}

TEST(PlotExport, OnlyExactExtensionsAreKnown) {
  // The match respects case and needs the leading dot.
  const struct {
    const char* extension;
    bool text, picture;
  } cases[] = {{".csv", true, false},  {".xlsx", true, false}, {".png", false, true},  {".jpg", false, true},
               {".eps", false, true},  {".svg", false, true},  {".pdf", false, true},  {".obj", false, true},
               {".CSV", false, false}, {".jpeg", false, false}, {"", false, false},    {"csv", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsTextExportExtension(c.extension), c.text) << c.extension;
    EXPECT_EQ(IsPictureExportExtension(c.extension), c.picture) << c.extension;
  }
  EXPECT_EQ(UnknownExportTypeText(".CSV"), "unknown plot export file type '.CSV', use .csv, .png, .jpg, .eps, .svg or .pdf");
}

TEST(PlotExport, FileIsTruncatedAndRewritten) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "hv_plot_export_test.csv";
  { std::ofstream(file) << "an older and much longer content that must disappear\n"; }
  // The old content is longer than the new, so a write without truncation would leave its tail
  // behind.
  const MessageList messages = WriteExportText(file, "JV\n");
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(ReadFile(file), "JV\n");
  std::filesystem::remove(file);
}

TEST(PlotExport, UnwritableFileIsReportedByNameAndNotLeftBehind) {
  // The parent folder does not exist, so opening fails. The message carries the bare file name,
  // not the path.
  const std::filesystem::path missing = std::filesystem::temp_directory_path() / "hv_no_such_folder" / "plot.csv";
  MessageList messages = WriteExportText(missing, "JV\n");
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "cannot write the plot export file 'plot.csv'");
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A device that takes no data: the write fails after the file opened.
  if (std::filesystem::exists("/dev/full")) {
    // 65536 bytes are more than a usual stream buffer holds, so data reach the device during the
    // write.
    messages = WriteExportText("/dev/full", std::string(1 << 16, 'x'));
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors[0], "cannot write the plot export file 'full'");
    // Whatever follows the failed write must not remove the device itself.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  }
}

}  // namespace
