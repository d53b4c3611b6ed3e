#pragma once
// VTK panels in a shown main frame: a counting panel, a red cone, pixels read back from the
// X11 screen and from exported images, and counters of the interactor's VTK events.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkConeSource.h>
#include <vtkImageData.h>
#include <vtkImageReader2.h>
#include <vtkJPEGReader.h>
#include <vtkPNGReader.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <wx/app.h>

#include "frame/hvViewPanels.h"
#include "hvGUI/frame/GuiFixtures.h"
#include "hvGUI/view3d/ScreenPixel.h"
#include "support/TempFolder.h"
#include "view3d/hvVTKPanel.h"
#include "view3d/wxVTKRenderWindowInteractor.h"

// Counts the resize and full-screen calls the panel gets, and keeps the window's and the
// panel's sizes at the first resize call.
class CountingPanel : public hvVTKPanel {
 public:
  using hvVTKPanel::hvVTKPanel;
  void OnPanelResize() override {
    if (resizes++ == 0) {
      windowSizeAtFirstResize = interactorWindow->GetSize();
      panelSizeAtFirstResize = GetSize();
    }
  }
  void OnViewToggled() override { ++toggles; }
  int resizes = 0;
  int toggles = 0;
  wxSize windowSizeAtFirstResize;
  wxSize panelSizeAtFirstResize;
};

// An image file read back by VTK; pixels addressed with y counted from the top row.
struct ImageFile {
  int width = 0, height = 0;
  vtkSmartPointer<vtkImageData> data;
  Rgb At(int x, int yFromTop) const {
    const int y = height - 1 - yFromTop;
    return {static_cast<int>(data->GetScalarComponentAsDouble(x, y, 0, 0)),
            static_cast<int>(data->GetScalarComponentAsDouble(x, y, 0, 1)),
            static_cast<int>(data->GetScalarComponentAsDouble(x, y, 0, 2))};
  }
  Rgb Centre() const { return At(width / 2, height / 2); }
};
inline ImageFile ReadImage(const std::filesystem::path& path) {
  vtkSmartPointer<vtkImageReader2> reader;
  if (path.extension() == ".png") {
    reader = vtkSmartPointer<vtkPNGReader>::New();
  } else {
    reader = vtkSmartPointer<vtkJPEGReader>::New();
  }
  ImageFile image;
  if (!reader->CanReadFile(path.c_str())) return image;
  reader->SetFileName(path.c_str());
  reader->Update();
  image.data = reader->GetOutput();
  int dimensions[3];
  image.data->GetDimensions(dimensions);
  image.width = dimensions[0];
  image.height = dimensions[1];
  return image;
}

// The program's red test object: a cone lit only by its ambient colour, so that it shows
// the colour itself.
inline vtkSmartPointer<vtkActor> AddRedCone(VTKSceneClass& scene) {
  auto cone = vtkSmartPointer<vtkConeSource>::New();
  cone->SetResolution(40);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(cone->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(scene.GetNamedColor("Red"));
  actor->GetProperty()->SetAmbient(1.0);
  actor->GetProperty()->SetDiffuse(0.0);
  scene.renderer->AddActor(actor);
  return actor;
}

// Counts every VTK event of the observed object by event id, and keeps the key code the
// interactor held at its last key event.
class EventCounter {
 public:
  explicit EventCounter(vtkObject* object) : object_(object) {
    command_ = vtkSmartPointer<vtkCallbackCommand>::New();
    command_->SetClientData(this);
    command_->SetCallback([](vtkObject* caller, unsigned long id, void* self, void*) {
      auto* counter = static_cast<EventCounter*>(self);
      ++counter->counts[id];
      if (auto* interactor = vtkRenderWindowInteractor::SafeDownCast(caller)) {
        counter->lastKeyCode = interactor->GetKeyCode();
        interactor->GetEventPosition(counter->lastPosition);
      }
    });
    tag_ = object->AddObserver(vtkCommand::AnyEvent, command_);
  }
  ~EventCounter() { object_->RemoveObserver(tag_); }
  int operator[](unsigned long id) const {
    auto found = counts.find(id);
    return found == counts.end() ? 0 : found->second;
  }
  // Every event other than the modification notices.
  int Interaction() const {
    int total = 0;
    for (const auto& [id, count] : counts)
      if (id != vtkCommand::ModifiedEvent) total += count;
    return total;
  }
  void Clear() { counts.clear(); }

  std::map<unsigned long, int> counts;
  char lastKeyCode = -1;
  int lastPosition[2] = {-1, -1};

 private:
  vtkObject* object_;
  vtkSmartPointer<vtkCallbackCommand> command_;
  unsigned long tag_ = 0;
};

// Counts the frames a render window finished and keeps the size of the last one.
class RenderWatch {
 public:
  explicit RenderWatch(vtkRenderWindow* window) : window_(window) {
    command_ = vtkSmartPointer<vtkCallbackCommand>::New();
    command_->SetClientData(this);
    command_->SetCallback([](vtkObject* caller, unsigned long, void* self, void*) {
      auto* watch = static_cast<RenderWatch*>(self);
      ++watch->frames;
      int* size = static_cast<vtkRenderWindow*>(caller)->GetSize();
      watch->lastSize = wxSize(size[0], size[1]);
    });
    tag_ = window->AddObserver(vtkCommand::EndEvent, command_);
  }
  ~RenderWatch() { window_->RemoveObserver(tag_); }
  // True once a frame of the window's current client size has been drawn.
  bool DrewAtSize(const wxSize& size) const { return frames > 0 && lastSize == size; }

  int frames = 0;
  wxSize lastSize;

 private:
  vtkRenderWindow* window_;
  vtkSmartPointer<vtkCallbackCommand> command_;
  unsigned long tag_ = 0;
};

// A shown main frame whose 3-D panel holds one VTK panel.
class VtkPanelFixture : public FrameFixture {
 protected:
  // Places a new panel as the only content of host and waits until it rendered once.
  template <class Panel = CountingPanel>
  Panel* PlacePanel(wxWindow* host, bool waitForRender = true) {
    auto* panel = new Panel(host);
    auto* hostSizer = new wxBoxSizer(wxVERTICAL);
    hostSizer->Add(panel, 1, wxEXPAND | wxALL, 0);
    host->SetSizer(hostSizer);
    host->Layout();
    if (waitForRender) {
      EXPECT_TRUE(WaitForRender(*panel));
    }
    return panel;
  }
  void MakeFrameWithPanel(bool waitForRender = true) {
    MakeFrame();
    wxTheApp->SetTopWindow(frame);
    panel = PlacePanel(frame->threeDPanel, waitForRender);
  }
  // The panel has been bound and rendered, at its laid-out size.
  static bool WaitForRender(hvVTKPanel& target) {
    wxVTKRenderWindowInteractor* window = target.interactorWindow;
    return PumpUntil([window] {
      const wxSize size = window->GetClientSize();
      int* vtkSize = window->GetRenderWindow()->GetSize();
      return window->GetInitialized() != 0 && window->GetBoundHandle() != 0 && size.x > 0 && size.y > 0 &&
             vtkSize[0] == size.x && vtkSize[1] == size.y;
    });
  }
  // Renders now and lets the server show the frame.
  static void RenderNow(hvVTKPanel& target) {
    target.interactorWindow->Render();
    PumpEvents();
  }
  // The screen shows red at the window's centre (on a loaded machine the server may show
  // the rendered frame only some events later).
  static void ExpectRedOnScreenAtCentre(hvVTKPanel& target) {
    Rgb centre{};
    const bool red = PumpUntil([&] {
      const wxSize size = target.interactorWindow->GetClientSize();
      centre = ScreenPixel(*target.interactorWindow, size.x / 2, size.y / 2);
      return Near(centre, 255, 0, 0, 2);
    });
    EXPECT_TRUE(red) << centre;
  }
  // Exports the view to PNG: it has the window's client size and a red centre; returned
  // for further checks.
  static ImageFile ExportRedCentredPng(hvVTKPanel& target) {
    TempFolder folder;
    const wxSize size = target.interactorWindow->GetClientSize();
    const MessageList messages = target.scene.ExportView((folder / "view").string(), ".png");
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors[0]);
    const ImageFile image = ReadImage(folder / "view.png");
    EXPECT_EQ(image.width, size.x);
    EXPECT_EQ(image.height, size.y);
    if (image.width > 0) {
      EXPECT_TRUE(Near(image.Centre(), 255, 0, 0, 2)) << image.Centre();
    }
    return image;
  }
  wxVTKRenderWindowInteractor& Window() { return *panel->interactorWindow; }
  VTKSceneClass& Scene() { return panel->scene; }
  void SetUp3DRedCone() {
    Scene().Setup3DView();
    cone = AddRedCone(Scene());
    Scene().ResetCamera();
    RenderNow(*panel);
  }

  CountingPanel* panel = nullptr;
  vtkSmartPointer<vtkActor> cone;
};

// Sends a synthetic wx event to the window's own handler; true when a handler kept it.
inline bool Send(wxWindow& window, wxEvent& event) {
  event.SetEventObject(&window);
  return window.GetEventHandler()->ProcessEvent(event);
}
inline bool SendMouse(wxWindow& window, wxEventType type, int x, int y, int wheelRotation = 0) {
  wxMouseEvent event(type);
  event.m_x = x;
  event.m_y = y;
  event.m_wheelRotation = wheelRotation;
  event.m_wheelDelta = 120;
  event.m_linesPerAction = 3;
  return Send(window, event);
}
inline bool SendKey(wxWindow& window, wxEventType type, int keyCode) {
  wxKeyEvent event(type);
  event.m_keyCode = keyCode;
  return Send(window, event);
}
