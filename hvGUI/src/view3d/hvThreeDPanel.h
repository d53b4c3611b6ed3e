#pragma once
// The upper half of the main window's right side: the "3D View" tree of the device's sides
// and features on the left, the 3-D view of the device on the right. ShowGeometry rebuilds
// actors, mesh lines, camera, tree and hover balloons for a device; the main frame calls it
// after every settings or results load.
#include <wx/panel.h>

#include "foundation/MessageList.h"
#include "view3d/GeometryViewClass.h"

class DomainClass;
class GeomViewTree;
class hvVTKPanel;

class hvThreeDPanel : public wxPanel {
 public:
  GeometryViewClass geometryView;
  hvVTKPanel* vtkPanel = nullptr;
  GeomViewTree* tree = nullptr;

  explicit hvThreeDPanel(wxWindow* parent);
  ~hvThreeDPanel() override;

  // Errors of building the device's meshes come back unchanged; the tree is then emptied,
  // and camera and balloons stay as they were.
  MessageList ShowGeometry(DomainClass& domain);
};
