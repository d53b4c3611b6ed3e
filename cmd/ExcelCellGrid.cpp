/*
 * Buffers cells set in any order and writes them out row by row. The setters go through
 * EnsureCell, which grows the grid on demand, and WriteToWorksheet then walks it without changing
 * it.
 */
#include "cmd/ExcelCellGrid.h"

#include <xlsxwriter.h>

#include <cmath>

// On an empty grid, row 2 and column 3 give three rows, the last with four cells, of which only
// the requested one is filled. The pointer holds only until the grid grows again.
ExcelCell* ExcelCellGrid::EnsureCell(int32_t row, int32_t col) {
  if (row < 0 || col < 0) return nullptr;
  if (rows.size() <= static_cast<size_t>(row)) rows.resize(static_cast<size_t>(row) + 1);
  std::vector<ExcelCell>& cells = rows[static_cast<size_t>(row)];
  if (cells.size() <= static_cast<size_t>(col)) cells.resize(static_cast<size_t>(col) + 1);
  ExcelCell& cell = cells[static_cast<size_t>(col)];
  cell.filled = true;
  return &cell;
}

void ExcelCellGrid::SetText(int32_t row, int32_t col, const std::string& text) {
  if (ExcelCell* cell = EnsureCell(row, col)) {
    cell->numeric = false;
    cell->text = text;
  }
}

void ExcelCellGrid::SetNumber(int32_t row, int32_t col, double value) {
  if (ExcelCell* cell = EnsureCell(row, col)) {
    cell->numeric = true;
    cell->number = value;
  }
}

void ExcelCellGrid::SetSecondText(int32_t row, int32_t col, const std::string& text) {
  if (ExcelCell* cell = EnsureCell(row, col)) {
    cell->hasSecondText = true;
    cell->secondText = text;
  }
}

void ExcelCellGrid::WriteToWorksheet(lxw_worksheet* worksheet, int32_t firstRow,
                                     lxw_comment_options* commentOptions) const {
  // A negative firstRow starts at row 0; one past the last row writes nothing.
  for (size_t r = firstRow < 0 ? 0 : static_cast<size_t>(firstRow); r < rows.size(); ++r) {
    const auto row = static_cast<lxw_row_t>(r);
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const ExcelCell& cell = rows[r][c];
      // Skips cells that exist only as padding before a higher column.
      if (!cell.filled) continue;
      const auto col = static_cast<lxw_col_t>(c);
      if (cell.numeric) {
        if (std::isfinite(cell.number)) worksheet_write_number(worksheet, row, col, cell.number, nullptr);
      } else if (!cell.text.empty()) {
        worksheet_write_string(worksheet, row, col, cell.text.c_str(), nullptr);
      }
      // Independent of the value, so a cell with only a second text still gets its comment.
      if (cell.hasSecondText) worksheet_write_comment_opt(worksheet, row, col, cell.secondText.c_str(), commentOptions);
    }
  }
}
