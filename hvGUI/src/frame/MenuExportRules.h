#pragma once
// The fixed texts and the path split of the frame's File > Export commands, shared by the
// handlers and their tests.
#include <filesystem>
#include <string>

inline constexpr const char* kViewExportWildcard =
    "PNG image (*.png)|*.png|JPG image (*.jpg)|*.jpg|EPS vector graphic (*.eps)|*.eps|SVG vector graphic "
    "(*.svg)|*.svg|PDF file (*.pdf)|*.pdf|3D OBJ file (*.obj)|*.obj";
// No OBJ entry: no plot kind is three-dimensional.
inline constexpr const char* kPlotExportWildcard =
    "CSV file (*.csv)|*.csv|PNG image (*.png)|*.png|JPG image (*.jpg)|*.jpg|EPS vector graphic (*.eps)|*.eps|SVG "
    "vector graphic (*.svg)|*.svg|PDF file (*.pdf)|*.pdf";

// The path without its extension and the extension with its dot ("" when the name has none),
// for the writers that choose the format by extension.
void SplitExportPath(const std::filesystem::path& path, std::string& base, std::string& extension);

// The error of a generic settings export that could not be written.
std::string GenericExportError(const std::filesystem::path& path);
