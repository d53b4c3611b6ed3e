#!/usr/bin/python3
"""Dumps an .xlsx workbook as JSON for the Excel export tests: the sheets in order and, per
sheet, every cell that holds a value (number or text, by its A1 name), the comments, the
merged ranges, the solid fill colours, the bold cells and the column widths."""
import json
import sys

import openpyxl


def dump(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        cells, comments, fills, bold = {}, {}, {}, []
        for row in sheet.iter_rows():
            for cell in row:
                coordinate = cell.coordinate
                if cell.value is not None:
                    kind = "s" if isinstance(cell.value, str) else "n"
                    cells[coordinate] = {"type": kind, "value": cell.value}
                if getattr(cell, "comment", None) is not None:
                    comments[coordinate] = cell.comment.text
                if cell.fill is not None and cell.fill.fill_type == "solid":
                    fills[coordinate] = cell.fill.fgColor.rgb
                if cell.font is not None and cell.font.b:
                    bold.append(coordinate)
        widths = {letter: dimension.width for letter, dimension in sheet.column_dimensions.items()
                  if dimension.customWidth}
        sheets.append({"name": sheet.title, "cells": cells, "comments": comments,
                       "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
                       "fills": fills, "bold": sorted(bold), "widths": widths})
    return {"sheets": sheets}


if __name__ == "__main__":
    json.dump(dump(sys.argv[1]), sys.stdout)
