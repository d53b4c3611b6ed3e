// Export of a results file to an .xlsx workbook: a sheet per scalar group, the
// optimisation sheet and the curve sheets. Each sheet is collected in an ExcelCellGrid and
// written row by row, as the library's constant-memory mode requires; only the merged
// headers of row 0 go straight to the sheet, before any other row.
#include <xlsxwriter.h>

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "cmd/ExcelCellGrid.h"
#include "cmd/SimulationRunnerClass.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/LoggerClass.h"

namespace {

// Turns a results file into a workbook through libxlsxwriter. ExportResultsToExcel checks the
// paths, opens both files and drives an ExcelExport, which must read the sweep size first because
// the column and row layout of the later sheets depends on it. A sheet is built in two streams:
// headers go directly to row 0, while names (row 1), units (row 2) and values (from row 3) gather
// in a grid that is written last. Errors travel up as MessageList, and the first one discards the
// workbook, except that a curve group that is missing or cannot be listed merely loses its sheet.
// The workbook reaches the disk when it is closed.
constexpr double kDefaultColumnWidth = 8.43;
// The largest sheet the workbook format allows.
constexpr int64_t kMaxSheetRows = 1048576;
// The test in ReadSweepSize is a strict 'less than', which leaves room for the '#' column beside
// the sweep columns.
constexpr int64_t kMaxSheetColumns = 16384;
const std::string kUnknownProblem = "unkown problem while creating Excel file";
const std::string kCannotDelete =
    "cannot delete existing Excel file; file is likely opened in another application, please close it";

// The defaults describe a file without a sweep as a single point, 1 by 1, so CurveSheets can run
// the same loops for both kinds of file. nSweepB also stays 1 for a sweep with one group.
struct SweepSize {
  bool isSweep = false;
  int32_t nGroupA = 0;
  int32_t nSweepA = 1;
  int32_t nGroupB = 0;
  int32_t nSweepB = 1;
};

// The formats belong to the workbook and are freed with it, so these pointers must not be used
// after it is closed or discarded.
struct ExcelFormats {
  lxw_format* bold = nullptr;
  lxw_format* grey = nullptr;
  lxw_format* silver = nullptr;
};

// The row-0 headers of one sheet, alternating silver, grey, silver, ... from the left.
class HeaderAlternation {
 public:
  // Keeps a reference, so the formats have to outlive it. Using one object for a whole sheet lets
  // the colours go on from the sweep header to the result headers.
  explicit HeaderAlternation(const ExcelFormats& formats) : formats_(formats) {}
  lxw_format* Next() { return (count_++ % 2 == 0) ? formats_.silver : formats_.grey; }

 private:
  const ExcelFormats& formats_;
  int count_ = 0;
};

// A header over the columns first..last of row 0; the library merges no single cell.
void WriteHeader(lxw_worksheet* sheet, int32_t first, int32_t last, const std::string& text, lxw_format* format) {
  if (last > first)
    worksheet_merge_range(sheet, 0, static_cast<lxw_col_t>(first), 0, static_cast<lxw_col_t>(last), text.c_str(),
                          format);
  else
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(first), text.c_str(), format);
}

void SetColumnWidth(lxw_worksheet* sheet, int32_t col, const std::string& name) {
  const double width = std::max(kDefaultColumnWidth, static_cast<double>(name.size()));
  worksheet_set_column(sheet, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width, nullptr);
}

// Looks into the lists because a group can be listed without holding a dataset; a map of empty
// lists counts as having none.
bool HasDatasets(const ResultMetadataMap& datasets) {
  return std::any_of(datasets.begin(), datasets.end(), [](const auto& entry) { return !entry.second.empty(); });
}

// Both indices count from 1, as they do in the group names of the results file.
std::string PointLabel(int32_t ia, int32_t ib) { return "(" + std::to_string(ia) + ", " + std::to_string(ib) + ")"; }

// Serves as the group name under '/Curves' and as part of the sheet name, so its spelling, without
// a space after the comma, has to match the file.
std::string SweepPointName(int32_t ia, int32_t ib) {
  return "Sweep(" + std::to_string(ia) + "," + std::to_string(ib) + ")";
}

// One export: the open results file, the workbook under construction and its shared
// formats. Every step returns its messages; the first error stops the export.
class ExcelExport {
 public:
  // The file, the workbook and the comment options are borrowed and must outlive this object. The
  // formats are made once here, as cell formats in this library are created per workbook and
  // shared by its sheets.
  ExcelExport(HDF5FileClass& file, lxw_workbook* workbook, lxw_comment_options* comments)
      : file_(file), workbook_(workbook), comments_(comments) {
    formats_.bold = workbook_add_format(workbook);
    format_set_bold(formats_.bold);
    formats_.grey = HeaderFormat(0x808080);
    formats_.silver = HeaderFormat(0xC0C0C0);
  }

  MessageList ReadSweepSize(const std::filesystem::path& resultsPath);
  MessageList ResultsSheet(const std::string& name);
  MessageList OptimSheet();
  MessageList CurveSheets(int32_t maxCurveSheets);

  // Stays at the single-point defaults until ReadSweepSize succeeds.
  SweepSize sweep;

 private:
  lxw_format* HeaderFormat(lxw_color_t colour) {
    lxw_format* format = workbook_add_format(workbook_);
    format_set_bold(format);
    format_set_align(format, LXW_ALIGN_CENTER);
    format_set_bg_color(format, colour);
    return format;
  }
  MessageList AddSheet(const std::string& name, lxw_worksheet*& sheet);
  MessageList SweepColumns(ExcelCellGrid& grid, lxw_worksheet* sheet, HeaderAlternation& headers);
  MessageList SweepGroupColumn(ExcelCellGrid& grid, lxw_worksheet* sheet, bool groupA, int32_t i);
  // The result columns of a listed group from column firstCol: header, name, unit, values.
  // Matrix values place element k of row r in row 3 + r * n + k; vectors run down from row 3.
  MessageList ResultColumns(ExcelCellGrid& grid, lxw_worksheet* sheet, const std::string& groupPath,
                            const ResultMetadataMap& datasets, const std::vector<std::string>& groups, int32_t firstCol,
                            HeaderAlternation& headers, bool matrixValues);
  // Name with its Description as comment whenever the attribute exists, then the Unit.
  MessageList OptimNameAndUnit(ExcelCellGrid& grid, const std::string& path, const std::string& name, int32_t row,
                               int32_t col, int32_t unitRow, int32_t unitCol);

  // Not closed here; ExportResultsToExcel closes or discards both the file and the workbook.
  HDF5FileClass& file_;
  lxw_workbook* workbook_;
  lxw_comment_options* comments_;
  ExcelFormats formats_;
};

// Fills a local SweepSize and copies it to sweep only after the checks, so an unreadable or
// refused size leaves the defaults in place. Group B's attributes are read only when NGroups is 2.
MessageList ExcelExport::ReadSweepSize(const std::filesystem::path& resultsPath) {
  MessageList messages;
  int32_t isSweep = 0;
  messages.Merge(file_.ReadNumericAttribute("/", "isSweep", isSweep));
  // Without a sweep the '/Sweep' group is not looked at, and sweep keeps its defaults.
  if (messages.hasError || isSweep == 0) return messages;
  int32_t nGroups = 0;
  SweepSize size;
  size.isSweep = true;
  messages.Merge(file_.ReadNumericAttribute("/Sweep", "NGroups", nGroups));
  if (!messages.hasError) messages.Merge(file_.ReadNumericAttribute("/Sweep", "NGroupA", size.nGroupA));
  if (!messages.hasError) messages.Merge(file_.ReadNumericAttribute("/Sweep", "NSweepA", size.nSweepA));
  if (!messages.hasError && nGroups == 2) {
    messages.Merge(file_.ReadNumericAttribute("/Sweep", "NGroupB", size.nGroupB));
    if (!messages.hasError) messages.Merge(file_.ReadNumericAttribute("/Sweep", "NSweepB", size.nSweepB));
  }
  if (messages.hasError) return messages;
  // Sizes come from the file: a sweep that no sheet can hold is refused before any grid grows.
  const bool valid = (nGroups == 1 || nGroups == 2) && size.nGroupA >= 1 && size.nSweepA >= 1 && size.nSweepB >= 1 &&
                     size.nGroupB >= 0 && 3 + int64_t{size.nSweepA} * size.nSweepB <= kMaxSheetRows &&
                     int64_t{size.nGroupA} + size.nGroupB < kMaxSheetColumns;
  // The products are taken in 64 bits so that large counts cannot wrap around. For example, 1000
  // by 1000 points need 3 + 1000000 rows and fit, while 1100 by 1000 need 1100003, more than the
  // 1048576 of a sheet, and are refused.
  if (!valid) {
    messages.AddError("the sweep size in the results file '" + resultsPath.string() + "' is not valid (NGroups " +
                      std::to_string(nGroups) + ", NSweepA " + std::to_string(size.nSweepA) + ", NSweepB " +
                      std::to_string(size.nSweepB) + ")");
    return messages;
  }
  sweep = size;
  return messages;
}

MessageList ExcelExport::AddSheet(const std::string& name, lxw_worksheet*& sheet) {
  sheet = workbook_add_worksheet(workbook_, name.c_str());
  // The library returns null for a name it does not accept, such as one already used in the
  // workbook or longer than 31 characters.
  if (sheet == nullptr) return MessageListWithError("cannot add the sheet '" + name + "' to the Excel file");
  return {};
}

// Writes one swept parameter down the sheet: name, unit, then its value at each sweep point. i
// counts from 1, and column 0 is taken by the point labels.
MessageList ExcelExport::SweepGroupColumn(ExcelCellGrid& grid, lxw_worksheet* sheet, bool groupA, int32_t i) {
  MessageList messages;
  // Group B follows group A: with two members in A, the first member of B lands in column 3.
  const int32_t col = groupA ? i : sweep.nGroupA + i;
  const std::string dataset =
      std::string(groupA ? "/Sweep/GroupA(" : "/Sweep/GroupB(") + std::to_string(i) + ")/Values";
  std::string parameter, type, unit;
  messages.Merge(file_.ReadStringAttribute(dataset, "Parameter", parameter));
  if (!messages.hasError) messages.Merge(file_.ReadStringAttribute(dataset, "Type", type));
  if (messages.hasError) return messages;
  grid.SetText(1, col, parameter);
  SetColumnWidth(sheet, col, parameter);

  std::vector<double> numbers;
  std::vector<std::string> texts;
  size_t count = 0;
  // The Type attribute decides how the values are read. Only 'double' values have a Unit attribute
  // to read; integers and strings do without, and another type ends the export.
  if (type == "double" || type == "int") {
    messages.Merge(file_.ReadVector(dataset, numbers));
    if (!messages.hasError && type == "double") messages.Merge(file_.ReadStringAttribute(dataset, "Unit", unit));
    if (messages.hasError) return messages;
    grid.SetText(2, col, unit);
    count = numbers.size();
  } else if (type == "string") {
    messages.Merge(file_.ReadStringVector(dataset, texts));
    if (messages.hasError) return messages;
    count = texts.size();
  } else {
    messages.AddError("unknown type '" + type + "' of the sweep values '" + dataset + "'");
    return messages;
  }
  const int32_t points = groupA ? sweep.nSweepA : sweep.nSweepB;
  // The loops below index by sweep point, so a shorter list would be read past its end. Surplus
  // values are accepted and ignored.
  if (count < static_cast<size_t>(points)) {
    messages.AddError("the sweep values '" + dataset + "' hold " + std::to_string(count) + " values for " +
                      std::to_string(points) + " sweep points");
    return messages;
  }
  for (int32_t ib = 1; ib <= sweep.nSweepB; ++ib) {
    for (int32_t ia = 1; ia <= sweep.nSweepA; ++ia) {
      // Group A runs fastest. With nSweepA = 3, the point ia = 2, ib = 2 gets row 3 + 1 * 3 + 1 =
      // 7.
      const int32_t row = 3 + (ib - 1) * sweep.nSweepA + (ia - 1);
      // A value of group A therefore comes back once per ib, while a value of group B is repeated
      // over nSweepA neighbouring rows.
      const size_t k = static_cast<size_t>((groupA ? ia : ib) - 1);
      if (type == "string")
        grid.SetText(row, col, texts[k]);
      else
        grid.SetNumber(row, col, numbers[k]);
    }
  }
  return messages;
}

// Fills the left block of a sweep sheet: the labels in column 0, then the members of group A and
// of group B. Both loops stop at the first error.
MessageList ExcelExport::SweepColumns(ExcelCellGrid& grid, lxw_worksheet* sheet, HeaderAlternation& headers) {
  MessageList messages;
  grid.SetText(2, 0, "#");
  for (int32_t ib = 1; ib <= sweep.nSweepB; ++ib)
    for (int32_t ia = 1; ia <= sweep.nSweepA; ++ia)
      grid.SetText(3 + (ib - 1) * sweep.nSweepA + (ia - 1), 0, PointLabel(ia, ib));
  for (int32_t i = 1; i <= sweep.nGroupA && !messages.hasError; ++i)
    messages.Merge(SweepGroupColumn(grid, sheet, true, i));
  for (int32_t j = 1; j <= sweep.nGroupB && !messages.hasError; ++j)
    messages.Merge(SweepGroupColumn(grid, sheet, false, j));
  if (messages.hasError) return messages;
  // Spans the '#' column as well, hence from 0 to the sum of both groups. Writing row 0 after the
  // columns is fine because those are still in the grid, not in the sheet.
  WriteHeader(sheet, 0, sweep.nGroupA + sweep.nGroupB, "Sweep Parameters", headers.Next());
  return messages;
}

// Goes through the groups in their listed order and gives each dataset the next free column, so a
// group's datasets stand side by side under one header.
MessageList ExcelExport::ResultColumns(ExcelCellGrid& grid, lxw_worksheet* sheet, const std::string& groupPath,
                                       const ResultMetadataMap& datasets, const std::vector<std::string>& groups,
                                       int32_t firstCol, HeaderAlternation& headers, bool matrixValues) {
  MessageList messages;
  int32_t col = firstCol;
  for (const std::string& group : groups) {
    const auto found = datasets.find(group);
    // A group without datasets takes neither a column nor a turn of the header colours.
    if (found == datasets.end() || found->second.empty()) continue;
    const int32_t count = static_cast<int32_t>(found->second.size());
    WriteHeader(sheet, col, col + count - 1, group, headers.Next());
    for (const ResultMetadata& dataset : found->second) {
      grid.SetText(1, col, dataset.name);
      if (!dataset.description.empty()) grid.SetSecondText(1, col, dataset.description);
      SetColumnWidth(sheet, col, dataset.name);
      grid.SetText(2, col, dataset.unit);
      const std::string path = groupPath + "/" + dataset.name;
      if (matrixValues) {
        std::vector<std::vector<double>> rows;
        // The rows of the matrix are laid one after another. In a matrix with three values per
        // row, element 1 of row 1 lands in row 3 + 3 + 1 = 7; if a matrix row has nSweepA values,
        // that is the sheet row labelled (2, 2), so results line up with their sweep point.
        messages.Merge(file_.Read2DDataset(path, rows));
        if (messages.hasError) return messages;
        // Values beyond the sheet's last row have no cell.
        for (size_t r = 0; r < rows.size(); ++r)
          for (size_t k = 0; k < rows[r].size(); ++k)
            if (3 + r * rows[r].size() + k < static_cast<size_t>(kMaxSheetRows))
              grid.SetNumber(static_cast<int32_t>(3 + r * rows[r].size() + k), col, rows[r][k]);
      } else {
        std::vector<double> values;
        messages.Merge(file_.ReadVector(path, values));
        if (messages.hasError) return messages;
        // Counts the three rows above the values, so at most 1048573 values of a vector are
        // exported; the rest is left out without an error.
        for (size_t k = 0; k < values.size() && 3 + k < static_cast<size_t>(kMaxSheetRows); ++k)
          grid.SetNumber(static_cast<int32_t>(3 + k), col, values[k]);
      }
      ++col;
    }
  }
  return messages;
}

// Builds the sheet of one scalar group. In a sweep the parameter columns come first and the
// results stand to their right; otherwise the results start in column 0.
MessageList ExcelExport::ResultsSheet(const std::string& name) {
  MessageList messages;
  const std::string groupPath = "/" + name;
  lxw_worksheet* sheet = nullptr;
  messages.Merge(AddSheet(name, sheet));
  if (messages.hasError) return messages;
  ExcelCellGrid grid;
  // Passed to both column steps, so the first result header of a sweep sheet is grey, next to the
  // silver sweep header.
  HeaderAlternation headers(formats_);
  int32_t firstCol = 0;
  if (sweep.isSweep) {
    messages.Merge(SweepColumns(grid, sheet, headers));
    if (messages.hasError) return messages;
    // The first column after the labels and parameters: two members in A and one in B give 4.
    firstCol = sweep.nGroupA + sweep.nGroupB + 1;
  }
  ResultMetadataMap datasets;
  std::vector<std::string> groups;
  messages.Merge(file_.ListDatasets(groupPath, datasets, groups));
  if (messages.hasError) return messages;
  messages.Merge(ResultColumns(grid, sheet, groupPath, datasets, groups, firstCol, headers, true));
  if (messages.hasError) return messages;
  // Starts at row 1 because row 0 already holds the headers. It has to come last: in
  // constant-memory mode a row can no longer be changed once a later one is begun.
  grid.WriteToWorksheet(sheet, 1, comments_);
  GlobalLogger.Print("Excel file: sheet " + name + " finished");
  return messages;
}

// The unit has its own position because the two halves of the optimisation sheet differ: scalars
// have it to the right of the name, curves below it.
MessageList ExcelExport::OptimNameAndUnit(ExcelCellGrid& grid, const std::string& path, const std::string& name,
                                          int32_t row, int32_t col, int32_t unitRow, int32_t unitCol) {
  MessageList messages;
  grid.SetText(row, col, name);
  if (file_.HasAttribute(path, "Description")) {
    std::string description;
    messages.Merge(file_.ReadStringAttribute(path, "Description", description));
    if (messages.hasError) return messages;
    grid.SetSecondText(row, col, description);
  }
  std::string unit;
  // Unlike the description, the unit is required: a dataset whose Unit cannot be read ends the
  // export.
  messages.Merge(file_.ReadStringAttribute(path, "Unit", unit));
  if (messages.hasError) return messages;
  grid.SetText(unitRow, unitCol, unit);
  return messages;
}

// Places the scalars as rows in columns 0 to 2 (name, unit, value) and the curves as columns from
// 4 on, with column 3 left free. Both halves share rows, so they are gathered in one grid and
// written together at the end.
MessageList ExcelExport::OptimSheet() {
  MessageList messages;
  lxw_worksheet* sheet = nullptr;
  messages.Merge(AddSheet("Optim", sheet));
  if (messages.hasError) return messages;
  std::vector<std::string> names;
  messages.Merge(file_.ListDatasetNames("/Scalars/Optim", names));
  if (messages.hasError) return messages;
  ExcelCellGrid grid;
  WriteHeader(sheet, 0, 2, "scalar results", formats_.bold);
  size_t longest = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const int32_t row = static_cast<int32_t>(1 + i);
    const std::string path = "/Scalars/Optim/" + names[i];
    messages.Merge(OptimNameAndUnit(grid, path, names[i], row, 0, row, 1));
    double value = 0.0;
    if (!messages.hasError) messages.Merge(file_.ReadScalar(path, value));
    if (messages.hasError) return messages;
    grid.SetNumber(row, 2, value);
    longest = std::max(longest, names[i].size());
  }
  // Names of up to 8 characters fit the default width, so the column is widened only beyond that,
  // to one unit per byte of the longest name.
  if (longest > 8) worksheet_set_column(sheet, 0, 0, static_cast<double>(longest), nullptr);

  // Curves are optional; without the group the sheet holds just the scalars.
  if (file_.PathExists("/Curves/Optim")) {
    std::vector<std::string> curves;
    messages.Merge(file_.ListDatasetNames("/Curves/Optim", curves));
    if (messages.hasError) return messages;
    for (size_t j = 0; j < curves.size(); ++j) {
      const int32_t col = static_cast<int32_t>(4 + j);
      const std::string path = "/Curves/Optim/" + curves[j];
      messages.Merge(OptimNameAndUnit(grid, path, curves[j], 1, col, 2, col));
      std::vector<double> values;
      if (!messages.hasError) messages.Merge(file_.ReadVector(path, values));
      if (messages.hasError) return messages;
      SetColumnWidth(sheet, col, curves[j]);
      for (size_t k = 0; k < values.size() && 3 + k < static_cast<size_t>(kMaxSheetRows); ++k)
        grid.SetNumber(static_cast<int32_t>(3 + k), col, values[k]);
    }
    // The last column is 4 + size - 1: two curves give the header columns 4 to 5. With no curves
    // the range would end before it starts, so no header is written.
    if (!curves.empty()) WriteHeader(sheet, 4, static_cast<int32_t>(3 + curves.size()), "curve results", formats_.bold);
  }
  grid.WriteToWorksheet(sheet, 1, comments_);
  GlobalLogger.Print("Excel file: sheet Optim finished");
  return messages;
}

// Makes one sheet per sweep point, group A running fastest, or a single sheet without a sweep.
MessageList ExcelExport::CurveSheets(int32_t maxCurveSheets) {
  MessageList messages;
  for (int32_t ib = 1; ib <= sweep.nSweepB; ++ib) {
    for (int32_t ia = 1; ia <= sweep.nSweepA; ++ia) {
      // Numbers the points from 0, in 64 bits. The limit applies to this number and not to the
      // sheets made, so skipped points use it up: with nSweepA = 3 and a limit of 3, the points up
      // to (3, 1) are considered and (1, 2), number 3, stops the loop. A limit of 0 gives no
      // sheets.
      const int64_t point = int64_t{ib - 1} * sweep.nSweepA + (ia - 1);
      if (point >= maxCurveSheets) return messages;
      // Without a sweep the loops run once and the curves lie directly in '/Curves'.
      const std::string groupPath = sweep.isSweep ? "/Curves/" + SweepPointName(ia, ib) : "/Curves";
      const std::string name = sweep.isSweep ? "Curves " + SweepPointName(ia, ib) : "Curves";
      // A point whose curves are missing loses only its own sheet.
      ResultMetadataMap datasets;
      std::vector<std::string> groups;
      // A group holding only sub-groups (the optimisation's curves) gets no empty sheet.
      if (!file_.PathExists(groupPath) || file_.ListDatasets(groupPath, datasets, groups).hasError ||
          !HasDatasets(datasets))
        continue;
      // Added only after the listing has shown datasets, because the library has no call to take a
      // sheet out again.
      lxw_worksheet* sheet = nullptr;
      messages.Merge(AddSheet(name, sheet));
      if (messages.hasError) return messages;
      ExcelCellGrid grid;
      HeaderAlternation headers(formats_);
      // Once the sheet exists, a dataset that cannot be read ends the whole export. The false asks
      // for plain vectors, in contrast to the matrices of the scalar sheets.
      messages.Merge(ResultColumns(grid, sheet, groupPath, datasets, groups, 0, headers, false));
      if (messages.hasError) return messages;
      grid.WriteToWorksheet(sheet, 1, comments_);
      GlobalLogger.Print("Excel file: sheet " + name + " finished");
    }
  }
  return messages;
}

// Removes a regular file or link that a failed write left at the path; folders stay.
void RemoveLeftover(const std::filesystem::path& path) {
  std::error_code failed;
  // Does not follow links, so a link at the path is removed itself and its target stays. The
  // result of the removal is ignored, since an error is already being reported.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, failed);
  if (!failed && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    std::filesystem::remove(path, failed);
}

}  // namespace

// A link counts as existing even when its target is gone, because it still occupies the name. A
// lookup that fails counts as absent.
bool SimulationRunnerClass::FileExists(const std::filesystem::path& path) {
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, failed);
  return !failed && std::filesystem::exists(status);
}

// True as soon as one of the known result groups is present. A file that is missing, is not a
// regular file or cannot be opened as HDF5 gives false, without a message.
bool ResultsFileHoldsResults(const std::filesystem::path& resultsFile) {
  std::error_code failed;
  if (!std::filesystem::is_regular_file(resultsFile, failed)) return false;
  HDF5FileClass file;
  if (file.OpenReadOnly(resultsFile).hasError) return false;
  bool found = false;
  for (const char* group : {"/Scalars", "/Curves", "/PLA", "/CLA", "/Maps", "/Spatial"})
    found = found || file.PathExists(group);
  file.Close();
  return found;
}

// Replaces the workbook at excelPath with one made from resultsPath. workbookBlocked becomes true
// when an existing item at the path cannot be removed or when closing the workbook fails; for
// other errors it is false, so callers can tell the two cases apart.
MessageList SimulationRunnerClass::ExportResultsToExcel(bool& workbookBlocked, const std::filesystem::path& excelPath,
                                                        int32_t maxCurveSheets) {
  MessageList messages;
  GlobalLogger.Print("Excel file: opened resultsfile");
  workbookBlocked = false;
  HDF5FileClass file;
  lxw_workbook* workbook = nullptr;
  // An unfinished workbook is freed without writing anything; the results file is closed.
  const auto discard = [&] {
    if (workbook != nullptr) lxw_workbook_free(workbook);
    // Cleared so that a second call, for instance from the catch block, does not free the workbook
    // twice.
    workbook = nullptr;
    if (file.isOpen) file.Close();
  };
  try {
    std::error_code failed;
    const std::filesystem::path target = std::filesystem::absolute(excelPath, failed);
    if (failed) {
      messages.AddError(kUnknownProblem);
      return messages;
    }
    // A results file named like its workbook is never removed to make room for it.
    const std::filesystem::path source = std::filesystem::absolute(resultsPath, failed);
    // Two tests are needed: the normalised text matches 'a/../run.h5' with 'run.h5' even if
    // neither exists, and equivalent finds one file reached under two names, such as through a
    // link. This has to come before the removal below, which would otherwise delete the results.
    if (target.lexically_normal() == source.lexically_normal() || std::filesystem::equivalent(target, source, failed)) {
      messages.AddError("the Excel file '" + target.string() + "' would replace the results file it is made from");
      return messages;
    }
    // A folder at the path is never removed: it may hold the user's files.
    if (FileExists(target)) {
      // Looks at the item itself, so a link to a folder is treated as a link and removed, leaving
      // the folder alone.
      const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(target, failed));
      if (folder || !std::filesystem::remove(target, failed) || failed) {
        workbookBlocked = true;
        messages.AddError(kCannotDelete);
        return messages;
      }
    }
    // Checked early because the library creates the output file when the workbook is closed; a
    // missing folder would otherwise show up only after all the sheets had been built.
    if (!std::filesystem::is_directory(target.parent_path(), failed)) {
      messages.AddError(kUnknownProblem);
      return messages;
    }

    messages.Merge(file.OpenReadOnly(resultsPath, resultsFileLimitMiB));
    if (messages.hasError) return messages;
    // The library keeps its temporary files of constant-memory mode beside the results file.
    std::string tmpdir = std::filesystem::absolute(resultsPath, failed).parent_path().string();
    lxw_workbook_options options{};
    // Rows are flushed to a temporary file as the next one begins, which keeps memory use low but
    // requires cells in row order. This is why the sheets go through a grid.
    options.constant_memory = 1;
    options.tmpdir = tmpdir.data();
    options.use_zip64 = 0;
    workbook = workbook_new_opt(target.c_str(), &options);
    if (workbook == nullptr) {
      discard();
      messages.AddError("problem creating Excel file '" + target.string() + "'");
      return messages;
    }
    char fontName[] = "Tahoma";
    // Zeroed first, so options not set below keep the library's defaults. The structure and the
    // font name are used whenever a grid is written and must live as long as the exporter.
    lxw_comment_options comments{};
    comments.visible = LXW_COMMENT_DISPLAY_DEFAULT;
    comments.author = nullptr;
    comments.width = 384;
    comments.height = 74;
    comments.x_scale = 1.0;
    comments.y_scale = 1.0;
    comments.color = 0xFFFF00;
    comments.font_name = fontName;
    comments.font_size = 8;
    comments.font_family = 0;

    ExcelExport excel(file, workbook, &comments);
    // Must precede the sheets: without it they would be laid out as if there were no sweep.
    messages.Merge(excel.ReadSweepSize(resultsPath));
    // This order is the order of the sheets in the workbook. A group absent from the file is
    // passed over without an error.
    for (const char* name : {"Scalars", "PLA", "CLA"}) {
      if (messages.hasError) break;
      if (file.PathExists(std::string("/") + name)) messages.Merge(excel.ResultsSheet(name));
    }
    int32_t isOptim = 0;
    // Read only if the sheets so far succeeded; 0 means that the file holds no optimisation and
    // gets no 'Optim' sheet.
    if (!messages.hasError) messages.Merge(file.ReadNumericAttribute("/", "isOptim", isOptim));
    if (!messages.hasError && isOptim != 0) messages.Merge(excel.OptimSheet());
    if (!messages.hasError && file.PathExists("/Curves")) messages.Merge(excel.CurveSheets(maxCurveSheets));
    // Errors of the steps above meet here. Nothing has been written to the target yet, so freeing
    // the workbook is enough to leave no partial file.
    if (messages.hasError) {
      discard();
      return messages;
    }

    // The sheets already hold their data, so the results file can be released before the workbook
    // is assembled.
    file.Close();
    const lxw_error closed = workbook_close(workbook);
    // workbook_close frees the workbook even when it fails, so the pointer is cleared at once to
    // keep the catch block from freeing it again.
    workbook = nullptr;
    if (closed != LXW_NO_ERROR) {
      const std::string text = lxw_strerror(closed);
      messages.AddError(text);
      GlobalLogger.Print(text);
      // A write that fails at closing is reported like an undeletable file, and whatever it left
      // at the target is removed.
      workbookBlocked = true;
      RemoveLeftover(target);
    }
    GlobalLogger.Print("Excel file: finished");
  } catch (...) {
    // Runs for any exception, such as one from a failed allocation. The workbook is freed and the
    // results file closed before the path is cleaned up, and the caller gets a general message
    // instead of the exception.
    discard();
    RemoveLeftover(excelPath);
    // An exception says nothing about the target being held by another program, so an earlier true
    // is taken back.
    workbookBlocked = false;
    messages.AddError(kUnknownProblem);
  }
  return messages;
}

MessageList SimulationRunnerClass::ExportResultsFileToExcel(bool& workbookBlocked,
                                                            const std::filesystem::path& resultsFile,
                                                            const std::filesystem::path& excelPath,
                                                            int32_t maxCurveSheets) {
  // The member keeps this value after the call, so a later ExportResultsToExcel reads the same
  // file.
  resultsPath = resultsFile;
  return ExportResultsToExcel(workbookBlocked, excelPath, maxCurveSheets);
}
