#pragma once
// Colours as the tests compare them, and one pixel of the X11 screen.
#include <cstdlib>
#include <ostream>

#include <wx/glcanvas.h>

struct Rgb {
  int r = -1, g = -1, b = -1;
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
inline bool Near(const Rgb& c, int r, int g, int b, int tolerance) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// The pixel at the window's client point (x, y) as the X server shows it on the screen;
// (-1, -1, -1) when the window has no X11 window.
Rgb ScreenPixel(const wxGLCanvas& window, int x, int y);
