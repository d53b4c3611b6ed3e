// Reads one pixel of the screen through the toolkit's own X11 connection, so that the
// server has handled every request sent before, the GL frames included. Kept apart from
// the VTK headers, which clash with Xlib's macros.
#include <wx/glcanvas.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "hvGUI/view3d/ScreenPixel.h"

Rgb ScreenPixel(const wxGLCanvas& window, int x, int y) {
  Display* display = wxGetX11Display();
  const Window xid = window.GetXWindow();
  if (display == nullptr || xid == 0) return {};
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  int rootX = 0, rootY = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, xid, root, x, y, &rootX, &rootY, &child)) return {};
  XImage* image = XGetImage(display, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  auto channel = [pixel](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return mask == 0 ? 0 : static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
  };
  const Rgb colour{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
  XDestroyImage(image);
  return colour;
}
