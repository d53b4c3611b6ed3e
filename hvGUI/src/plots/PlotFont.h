#pragma once
// The typeface of every plot text. The toolkit's built-in sans-serif face draws square
// brackets as round ones, so that a unit such as "[V]" would read "(V)"; the plots use the
// system's DejaVu Sans (Debian package fonts-dejavu-core) when it is installed, and keep
// the built-in face otherwise.
#include <filesystem>
#include <system_error>

#include <vtkTextProperty.h>

inline void UsePlotFont(vtkTextProperty* text, bool bold) {
  if (text == nullptr) return;
  static constexpr const char* kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  // Looked up once: the axis titles take their font at every paint.
  static const auto installed = [](const char* path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  };
  static const bool regularInstalled = installed(kRegular);
  static const bool boldInstalled = installed(kBold);
  const char* file = bold ? kBold : kRegular;
  if (!(bold ? boldInstalled : regularInstalled)) return;
  text->SetFontFamily(VTK_FONT_FILE);
  text->SetFontFile(file);
  // The weight comes from the file; the toolkit's own emboldening stays off.
  text->BoldOff();
}
