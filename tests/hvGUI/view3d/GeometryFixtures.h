#pragma once
// The 3-D panel of a shown main frame with a device read from a settings file, the popup
// seam answered by ticking a named entry, and the geometry of the view's actors as the tests
// compare it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <wx/menu.h>

#include "common/GuiThread.h"
#include "device/DomainClass.h"
#include "hvGUI/view3d/VtkFixtures.h"
#include "syntax/hvSettingsClass.h"
#include "view3d/GeomViewTree.h"
#include "view3d/hvThreeDPanel.h"

inline std::filesystem::path GeometryFile(const std::string& name) {
  return std::filesystem::path(HV_GEOMETRY_FIXTURES) / name;
}
inline std::filesystem::path ExampleFile(const std::string& name) {
  return std::filesystem::path(HV_EXAMPLES) / name;
}

// A settings object and a domain initialised from a settings file through it.
struct LoadedDevice {
  std::unique_ptr<hvSettingsClass> settings = std::make_unique<hvSettingsClass>();
  std::unique_ptr<DomainClass> domain = std::make_unique<DomainClass>();

  MessageList Load(const std::filesystem::path& file) {
    settings->Reset();
    const std::string line = "settingsfile='" + file.string() + "'";
    const char* arguments[] = {"Helvar3", line.c_str()};
    MessageList messages = settings->ReadSettings(2, arguments);
    if (messages.hasError) return messages;
    messages.Merge(settings->Evaluate());
    if (messages.hasError) return messages;
    bool changed = false;
    messages.Merge(domain->Initialize(settings->genericTree, &changed));
    return messages;
  }
};

inline std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? "" : messages.errors.front();
}

// One popup menu as the seam saw it.
struct ShownMenu {
  std::vector<std::string> labels;
  std::vector<bool> checked;
  bool Has(const std::string& label) const {
    for (const std::string& l : labels)
      if (l == label) return true;
    return false;
  }
  bool Checked(const std::string& label) const {
    for (size_t i = 0; i < labels.size(); ++i)
      if (labels[i] == label) return checked[i];
    return false;
  }
};

class GeometryPanelFixture : public VtkPanelFixture {
 protected:
  void SetUp() override {
    VtkPanelFixture::SetUp();
    MakeFrame();
    wxTheApp->SetTopWindow(frame);
    threeD = frame->threeDPanel;
    ASSERT_TRUE(WaitForRender(*threeD->vtkPanel));
    GuiSeams seams = ReplaceGuiSeams({});
    seams.showPopupMenu = [this](wxWindow&, wxMenu& menu, const wxPoint&) {
      ShownMenu shown;
      int chosen = wxID_NONE;
      for (wxMenuItem* item : menu.GetMenuItems()) {
        shown.labels.push_back(item->GetItemLabelText().utf8_string());
        shown.checked.push_back(item->IsCheckable() && item->IsChecked());
        if (shown.labels.back() == pick) chosen = item->GetId();
      }
      menus.push_back(shown);
      if (chosen != wxID_NONE) {
        wxCommandEvent event(wxEVT_MENU, chosen);
        event.SetEventObject(&menu);
        menu.SafelyProcessEvent(event);
      }
      return chosen;
    };
    ReplaceGuiSeams(seams);
  }

  // Loads the file and shows it; fails the test on an error.
  void Show(const std::filesystem::path& file) {
    const MessageList loaded = device.Load(file);
    ASSERT_FALSE(loaded.hasError) << FirstError(loaded);
    const MessageList shown = threeD->ShowGeometry(*device.domain);
    ASSERT_FALSE(shown.hasError) << FirstError(shown);
    RenderNow();
  }
  void RenderNow() {
    threeD->vtkPanel->scene.Render();
    PumpEvents();
  }

  // Opens the context menu of the item, ticking the entry labelled pickIn ("" ticks none).
  ShownMenu OpenMenu(const wxTreeItemId& item, const std::string& pickIn = "") {
    pick = pickIn;
    wxTreeEvent event(wxEVT_TREE_ITEM_MENU, Tree(), item);
    Tree()->GetEventHandler()->ProcessEvent(event);
    pick.clear();
    return menus.empty() ? ShownMenu{} : menus.back();
  }

  GeomViewTree* Tree() { return threeD->tree; }
  SideViewClass& Side(int s) { return threeD->geometryView.sides[s]; }
  vtkRenderer* Renderer() { return threeD->vtkPanel->scene.renderer; }

  // The child of parent with the label; invalid when there is none.
  wxTreeItemId Child(const wxTreeItemId& parent, const std::string& label) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = Tree()->GetFirstChild(parent, cookie); c.IsOk(); c = Tree()->GetNextChild(parent, cookie))
      if (Tree()->GetItemText(c).utf8_string() == label) return c;
    return {};
  }
  std::vector<std::string> ChildLabels(const wxTreeItemId& parent) {
    std::vector<std::string> labels;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = Tree()->GetFirstChild(parent, cookie); c.IsOk(); c = Tree()->GetNextChild(parent, cookie))
      labels.push_back(Tree()->GetItemText(c).utf8_string());
    return labels;
  }
  wxTreeItemId SideNode(const std::string& side) { return Child(Tree()->rootItem, side); }
  // An item's text shows the item hidden (light grey).
  bool Greyed(const wxTreeItemId& item) { return Tree()->GetItemTextColour(item) == wxColour(192, 192, 192); }

  hvThreeDPanel* threeD = nullptr;
  LoadedDevice device;
  std::string pick;
  std::vector<ShownMenu> menus;
};

// The z values (or x, y: axis) of the points of the actor's input.
inline std::vector<double> PointCoordinates(vtkActor* actor, int axis) {
  std::vector<double> values;
  auto* data = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput());
  if (data == nullptr) return values;
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) values.push_back(data->GetPoint(i)[axis]);
  return values;
}
