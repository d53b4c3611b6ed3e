#pragma once
// A plot tab under Xvfb: a plain top window of a chosen client size holding one VTK panel,
// and a PlotClass attached to the panel's scene; pictures of the tab read back as PNG.
#include <gtest/gtest.h>

#include <memory>

#include <wx/frame.h>

#include "hvGUI/view3d/VtkFixtures.h"
#include "plots/PlotClass.h"

class PlotTabFixture : public VtkPanelFixture {
 protected:
  void MakeTab(int width = 640, int height = 480) {
    host = new wxFrame(nullptr, wxID_ANY, "plot");
    host->SetClientSize(width, height);
    host->Show();
    PumpUntil([&] { return host->IsShownOnScreen(); });
    tab = PlacePanel(host);
    plot = std::make_unique<PlotClass>();
    plot->Attach(tab->scene);
  }
  void TearDown() override {
    plot.reset();
    if (host != nullptr) {
      host->Destroy();
      PumpEvents();
    }
    VtkPanelFixture::TearDown();
  }
  // The tab as the window shows it now.
  ImageFile Picture() {
    plot->Redraw();
    PumpEvents();
    TempFolder folder;
    const MessageList messages = tab->scene.ExportView((folder / "tab").string(), ".png");
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors[0]);
    return ReadImage(folder / "tab.png");
  }
  const int* WindowSize() { return tab->scene.renderWindow->GetSize(); }

  wxFrame* host = nullptr;
  CountingPanel* tab = nullptr;
  std::unique_ptr<PlotClass> plot;
};

inline std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? "" : messages.errors[0];
}
