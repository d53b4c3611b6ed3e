#pragma once
// A workbook read back through the openpyxl reader script (started with an argument
// vector): its sheets in order with their cells by A1 name, comments, merged ranges, solid
// fill colours and bold cells. The Excel tests compare the workbook as Excel shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

struct WorkbookSheet {
  std::string name;
  nlohmann::json cells, comments, fills;
  std::vector<std::string> merged, bold;

  bool Has(const std::string& cell) const { return cells.contains(cell); }
  bool IsText(const std::string& cell) const { return Has(cell) && cells[cell]["type"] == "s"; }
  bool IsNumber(const std::string& cell) const { return Has(cell) && cells[cell]["type"] == "n"; }
  std::string Text(const std::string& cell) const {
    return IsText(cell) ? cells[cell]["value"].get<std::string>() : "";
  }
  double Number(const std::string& cell) const { return IsNumber(cell) ? cells[cell]["value"].get<double>() : -1e300; }
  bool HasComment(const std::string& cell) const { return comments.contains(cell); }
  std::string Comment(const std::string& cell) const {
    return HasComment(cell) ? comments[cell].get<std::string>() : "";
  }
  // "FFC0C0C0" style ARGB, empty without a solid fill.
  std::string Fill(const std::string& cell) const { return fills.contains(cell) ? fills[cell].get<std::string>() : ""; }
  bool IsMerged(const std::string& range) const {
    return std::find(merged.begin(), merged.end(), range) != merged.end();
  }
  bool IsBold(const std::string& cell) const { return std::find(bold.begin(), bold.end(), cell) != bold.end(); }
  // Cells holding a value whose column letter is at least the given one (single letters).
  std::vector<std::string> CellsFromColumn(char column) const {
    std::vector<std::string> found;
    for (const auto& item : cells.items())
      if (item.key()[0] >= column) found.push_back(item.key());
    return found;
  }
};

class WorkbookDump {
 public:
  explicit WorkbookDump(const std::filesystem::path& workbook) {
    const ChildResult run = RunChild(HV_DEBIAN_PYTHON, {HV_WORKBOOK_READER, workbook.string()}, workbook.parent_path(),
                                     {}, std::chrono::seconds(60));
    if (!run.started || run.exitCode != 0) {
      error = "the reader failed on '" + workbook.string() + "': " + run.output;
      return;
    }
    const nlohmann::json dump = nlohmann::json::parse(run.output, nullptr, false);
    if (dump.is_discarded()) {
      error = "the reader's output is no JSON: " + run.output;
      return;
    }
    for (const nlohmann::json& item : dump["sheets"]) {
      WorkbookSheet sheet;
      sheet.name = item["name"].get<std::string>();
      sheet.cells = item["cells"];
      sheet.comments = item["comments"];
      sheet.fills = item["fills"];
      sheet.merged = item["merged"].get<std::vector<std::string>>();
      sheet.bold = item["bold"].get<std::vector<std::string>>();
      sheets.push_back(std::move(sheet));
    }
    ok = true;
  }

  std::vector<std::string> SheetNames() const {
    std::vector<std::string> names;
    for (const WorkbookSheet& sheet : sheets) names.push_back(sheet.name);
    return names;
  }
  const WorkbookSheet& Sheet(const std::string& name) const {
    for (const WorkbookSheet& sheet : sheets)
      if (sheet.name == name) return sheet;
    static const WorkbookSheet none;
    ADD_FAILURE() << "no sheet '" << name << "'";
    return none;
  }

  bool ok = false;
  std::string error;
  std::vector<WorkbookSheet> sheets;
};

// Relative agreement of a workbook number with its HDF5 value.
inline ::testing::AssertionResult SameNumber(double read, double stored) {
  if (std::abs(read - stored) <= 1e-15 * std::abs(stored)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "read " << read << ", stored " << stored;
}
