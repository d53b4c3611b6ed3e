#pragma once
// The cells of one worksheet, collected before they are written. The Excel export fills a
// sheet column by column (one results dataset per column), while the workbook library in
// constant-memory mode takes cells only in ascending row order; the grid bridges the two.
#include <cstdint>
#include <string>
#include <vector>

struct lxw_worksheet;
struct lxw_comment_options;

struct ExcelCell {
  bool filled = false;         // only filled cells are written
  bool hasSecondText = false;  // the cell carries a comment
  bool numeric = false;        // the number is written, otherwise the text
  double number = 0.0;
  std::string text;        // UTF-8
  std::string secondText;  // text of the comment, UTF-8
};

class ExcelCellGrid {
 public:
  // Rows indexed from 0, each as long as its highest column used so far.
  std::vector<std::vector<ExcelCell>> rows;

  // Grows the grid until the cell exists and marks it filled; nullptr for a negative index.
  ExcelCell* EnsureCell(int32_t row, int32_t col);
  void SetText(int32_t row, int32_t col, const std::string& text);
  void SetNumber(int32_t row, int32_t col, double value);
  // The comment of the cell; its own text and number stay.
  void SetSecondText(int32_t row, int32_t col, const std::string& text);
  // Writes the rows from firstRow on in ascending order, without formats: a NaN or infinite
  // number and an empty text leave the cell empty; a comment follows its cell. The
  // library's return codes are not examined.
  void WriteToWorksheet(lxw_worksheet* worksheet, int32_t firstRow, lxw_comment_options* commentOptions) const;
};
