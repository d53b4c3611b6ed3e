// The VTK panel: its window and sizer, the double-click to full screen and back with the
// rebinding of the render window to the window's new X11 window, a second panel toggled
// alone, another top window ignored, destruction exactly once (also while full screen),
// and the resize call before the layout.
#include <gtest/gtest.h>

#include <vector>

#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRendererCollection.h>
#include <vtkWeakPointer.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include "hvGUI/view3d/VtkFixtures.h"

namespace {

using hvVTKPanelTest = VtkPanelFixture;

// True when the window fills its parent's client area and a frame of that size has been
// drawn on the X11 window it has now.
bool SettledIn(wxVTKRenderWindowInteractor& window, const wxSize& area, const RenderWatch& renders) {
  const wxSize size = window.GetClientSize();
  // Equal sizes alone could come from a frame drawn on the X11 window the render window had before
  // a move, so the bound handle must match the present one. The test against 0 keeps two missing
  // handles from passing as equal.
  return size == area && renders.DrewAtSize(size) && window.GetXWindow() != 0 &&
         window.GetBoundHandle() == window.GetXWindow();
}

// The panel's sizer holds only its window, with proportion 1, all borders 0 and expanding.
void ExpectWindowAloneInSizer(hvVTKPanel& target) {
  // An ASSERT here leaves this helper and not the calling test. It guards the item lookup below,
  // which needs an item at index 0.
  ASSERT_EQ(target.sizer->GetItemCount(), 1u);
  // The typed zero selects the overload that takes an index; a plain 0 would also convert to a
  // null window or sizer pointer and make the call ambiguous.
  wxSizerItem* item = target.sizer->GetItem(size_t{0});
  EXPECT_EQ(item->GetWindow(), target.interactorWindow);
  EXPECT_EQ(item->GetProportion(), 1);
  EXPECT_EQ(item->GetFlag() & (wxALL | wxEXPAND), wxALL | wxEXPAND);
  EXPECT_EQ(item->GetBorder(), 0);
}

// Checks the state right after construction and first render, before Setup3DView: the scene
// already shares the window's interactor and render window, but has neither a style nor an
// orientation widget.
TEST_F(hvVTKPanelTest, WindowFillsThePanelThroughItsSizerAndFeedsTheScene) {
  MakeFrameWithPanel();
  EXPECT_EQ(panel->GetName(), "panel");
  EXPECT_EQ(Window().GetName(), "panel");
  EXPECT_EQ(Window().GetParent(), panel);
  EXPECT_TRUE(Window().HasFlag(wxWANTS_CHARS));
  EXPECT_EQ(panel->GetSizer(), panel->sizer);
  ExpectWindowAloneInSizer(*panel);
  EXPECT_EQ(Window().GetSize(), panel->GetClientSize());
  EXPECT_EQ(Window().GetMouseCapture(), 0);
  // The window has both a wx and a VTK base class. The cast yields the address of its VTK part,
  // which is the pointer type the scene holds.
  EXPECT_EQ(Scene().interactor.Get(), static_cast<vtkRenderWindowInteractor*>(&Window()));
  EXPECT_EQ(Scene().renderWindow.Get(), Window().GetRenderWindow());
  EXPECT_TRUE(Scene().renderWindow->GetRenderers()->IsItemPresent(Scene().renderer));
  EXPECT_EQ(Scene().orientationWidget, nullptr);
  EXPECT_EQ(Scene().interactorStyle, nullptr);
}

// Goes through one full round trip. Each half first checks the changes that are complete when the
// double-click returns (parent, sizers, toggle count), then pumps events until the render window
// has followed.
TEST_F(hvVTKPanelTest, DoubleClickShowsTheWindowAloneInFullScreenAndBringsItBack) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  const unsigned long homeHandle = Window().GetBoundHandle();
  // Created after the cone was rendered, so its frame count starts at 0 and the wait below needs a
  // frame drawn after the double-click.
  RenderWatch renders(Window().GetRenderWindow());

  // Send returns false when the handlers skipped the event, so a double-click that toggles the
  // view still goes on to further handling.
  EXPECT_FALSE(SendMouse(Window(), wxEVT_LEFT_DCLICK, 20, 20)) << "the double-click did not go on";
  EXPECT_TRUE(frame->IsFullScreen());
  EXPECT_EQ(Window().GetParent(), frame);
  EXPECT_FALSE(frame->mainSizer->IsShown(frame->contentSizer));
  EXPECT_NE(frame->mainSizer->GetItem(&Window()), nullptr);
  EXPECT_EQ(panel->sizer->GetItemCount(), 0u);
  EXPECT_EQ(panel->toggles, 1);
  // The render window follows the window onto its new X11 window by itself.
  ASSERT_TRUE(PumpUntil([&] { return SettledIn(Window(), frame->GetClientSize(), renders); }));
  EXPECT_NE(Window().GetBoundHandle(), homeHandle);
  ExpectRedOnScreenAtCentre(*panel);
  ExportRedCentredPng(*panel);

  // Going back is another reparenting with another X11 window, so the handle to compare with is
  // now the full-screen one.
  const unsigned long fullScreenHandle = Window().GetBoundHandle();
  EXPECT_FALSE(SendMouse(Window(), wxEVT_LEFT_DCLICK, 20, 20));
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_EQ(Window().GetParent(), panel);
  ExpectWindowAloneInSizer(*panel);
  EXPECT_EQ(frame->mainSizer->GetItem(&Window()), nullptr);
  EXPECT_TRUE(frame->mainSizer->IsShown(frame->contentSizer));
  EXPECT_EQ(panel->toggles, 2);
  // The same watch still holds the size of the last full-screen frame; the wait ends once a frame
  // of the panel's client size is the latest one and the handles agree.
  ASSERT_TRUE(PumpUntil([&] { return SettledIn(Window(), panel->GetClientSize(), renders); }));
  EXPECT_NE(Window().GetBoundHandle(), fullScreenHandle);
  ExpectRedOnScreenAtCentre(*panel);
  ExportRedCentredPng(*panel);
}

// Both panels live in the same frame, so this shows that a double-click acts on the panel whose
// window received it: the first panel keeps its window, its sizer item and a toggle count of 0.
TEST_F(hvVTKPanelTest, DoubleClickOnASecondPanelMovesOnlyItsWindow) {
  MakeFrameWithPanel();
  CountingPanel* second = PlacePanel(frame->plotPanel);
  EXPECT_FALSE(SendMouse(*second->interactorWindow, wxEVT_LEFT_DCLICK, 10, 10));
  EXPECT_TRUE(frame->IsFullScreen());
  EXPECT_EQ(second->interactorWindow->GetParent(), frame);
  EXPECT_EQ(Window().GetParent(), panel);
  EXPECT_EQ(panel->sizer->GetItemCount(), 1u);
  EXPECT_EQ(second->toggles, 1);
  EXPECT_EQ(panel->toggles, 0);

  SendMouse(*second->interactorWindow, wxEVT_LEFT_DCLICK, 10, 10);
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_EQ(second->interactorWindow->GetParent(), second);
  ExpectWindowAloneInSizer(*second);
  EXPECT_EQ(second->toggles, 2);
  EXPECT_EQ(panel->toggles, 0);
}

// The toggle depends on the application's top window. With another frame in that place the event
// is passed on and nothing moves, although the panel's own frame is on screen.
TEST_F(hvVTKPanelTest, DoubleClickWhileAnotherWindowIsTheTopWindowDoesNothing) {
  MakeFrameWithPanel();
  auto* other = new wxFrame(nullptr, wxID_ANY, "other");
  wxWeakRef<wxFrame> otherRef(other);
  wxTheApp->SetTopWindow(other);
  EXPECT_FALSE(SendMouse(Window(), wxEVT_LEFT_DCLICK, 10, 10));
  EXPECT_FALSE(frame->IsFullScreen());
  EXPECT_EQ(Window().GetParent(), panel);
  EXPECT_EQ(panel->toggles, 0);
  // The top window is set back before the other frame is destroyed, so the application does not
  // keep pointing at a dying window.
  wxTheApp->SetTopWindow(frame);
  other->Destroy();
  // Destroying a frame puts off its deletion to the event loop; the weak reference turns null when
  // it has really gone.
  PumpUntil([&] { return otherRef.get() == nullptr; });
}

// Weak pointers to a scene's main VTK objects. They add no reference, so they do not keep the
// objects alive, and each reads as null once its object is deleted. A reference leaked anywhere
// shows up as a pointer that stays set.
struct VtkReferences {
  vtkWeakPointer<vtkRenderWindowInteractor> interactor;
  vtkWeakPointer<vtkRenderWindow> renderWindow;
  vtkWeakPointer<vtkInteractorStyleTrackballCamera> style;
  vtkWeakPointer<vtkRenderer> renderer;
  void ExpectAllGone() const {
    EXPECT_EQ(interactor, nullptr);
    EXPECT_EQ(renderWindow, nullptr);
    EXPECT_EQ(style, nullptr);
    EXPECT_EQ(renderer, nullptr);
  }
};
// Must be called while the panel still exists. The order of the values has to follow the order of
// the fields in VtkReferences.
VtkReferences ReferencesOf(hvVTKPanel& target) {
  return {target.scene.interactor.Get(), target.scene.renderWindow.Get(), target.scene.interactorStyle.Get(),
          target.scene.renderer.Get()};
}

TEST_F(hvVTKPanelTest, RenderedPanelsGoWithEveryVtkObjectOfTheirScene) {
  MakeFrameWithPanel();
  // The fixture's first panel is removed so that the child count taken next covers just what the
  // frame itself put there.
  panel->Destroy();
  panel = nullptr;
  // The 3-D panel's own view and tree stay; the panels placed in it go.
  const size_t ownChildren = frame->threeDPanel->GetChildren().size();
  std::vector<VtkReferences> references;
  // Every round builds, renders and destroys a complete panel in the same host. PlacePanel gives
  // the host a new sizer each time, and SetSizer deletes the one before.
  for (int i = 0; i < 20; ++i) {
    CountingPanel* made = PlacePanel(frame->threeDPanel);
    made->scene.Setup3DView();
    AddRedCone(made->scene);
    made->scene.ResetCamera();
    RenderNow(*made);
    references.push_back(ReferencesOf(*made));
    // A style that was null from the start would make the later check for its deletion pass
    // without proving anything.
    ASSERT_NE(references.back().style, nullptr);
    wxWeakRef<wxWindow> windowRef(made->interactorWindow);
    made->Destroy();
    PumpEvents();
    EXPECT_EQ(windowRef.get(), nullptr) << "panel " << i;
    references.back().ExpectAllGone();
  }
  EXPECT_EQ(frame->threeDPanel->GetChildren().size(), ownChildren);
}

// In full screen the window is a child of the frame, so wx would not delete it along with the
// panel's children. The panel has to take it away itself, and the frame's sizer and child list
// must not keep it.
TEST_F(hvVTKPanelTest, PanelDestroyedWhileItsWindowIsFullScreenTakesItFromTheFrame) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  SendMouse(Window(), wxEVT_LEFT_DCLICK, 10, 10);
  ASSERT_EQ(Window().GetParent(), frame);
  const VtkReferences references = ReferencesOf(*panel);
  // Kept as a bare address for the two lookups at the end, which compare pointers; the window is
  // gone by then and must not be accessed through it.
  wxWindow* window = &Window();
  panel->Destroy();
  panel = nullptr;
  PumpEvents();
  references.ExpectAllGone();
  EXPECT_EQ(frame->mainSizer->GetItem(window), nullptr);
  EXPECT_EQ(frame->GetChildren().Find(window), nullptr);
}

// Here the window is a child of the dying frame while its panel, which also removes it on
// destruction, dies in the same teardown. Both paths meet, and the window must still be deleted a
// single time.
TEST_F(hvVTKPanelTest, FrameDestroyedWhileAViewIsFullScreenDestroysTheWindowOnce) {
  MakeFrameWithPanel();
  SetUp3DRedCone();
  SendMouse(Window(), wxEVT_LEFT_DCLICK, 10, 10);
  ASSERT_EQ(Window().GetParent(), frame);
  const VtkReferences references = ReferencesOf(*panel);
  wxWeakRef<wxFrame> frameRef(frame);
  frame->Destroy();
  frame = nullptr;
  panel = nullptr;
  PumpUntil([&] { return frameRef.get() == nullptr; });
  references.ExpectAllGone();
}

TEST_F(hvVTKPanelTest, ResizeCallsOnPanelResizeBeforeTheSizerLaysTheWindowOut) {
  MakeFrameWithPanel();
  const wxSize old = Window().GetSize();
  // CountingPanel records sizes when its count is 0, and placing the panel may already have used
  // that up. The reset makes it record again at the next resize.
  panel->resizes = 0;
  frame->SetSize(1600, 900);
  ASSERT_TRUE(PumpUntil([&] { return panel->resizes > 0 && Window().GetSize() == panel->GetClientSize(); }));
  // The two recorded sizes prove the order: at the call the window still had its old size while
  // the panel already had its new one.
  EXPECT_EQ(panel->windowSizeAtFirstResize, old);
  EXPECT_NE(panel->panelSizeAtFirstResize, old);
  EXPECT_GT(Window().GetSize().x, old.x);
  EXPECT_GT(Window().GetSize().y, old.y);
}

}  // namespace
