#pragma once
// The VTK scene of one panel: the render window and interactor of the panel's VTK window,
// the renderer, the colour table, the widgets and the interaction style. The 3-D device
// view, the plot pages and the main frame reach VTK through it: set up as a 3-D, chart or
// image view, render, put the camera into the standard tilted view, look up named colours
// and export what the window shows.
#include <array>
#include <string>

#include <vtkSmartPointer.h>

#include "foundation/MessageList.h"

class vtkBalloonWidget;
class vtkCameraOrientationWidget;
class vtkContextView;
class vtkCubeAxesActor2D;
class vtkInteractorStyleTrackballCamera;
class vtkNamedColors;
class vtkRenderWindow;
class vtkRenderWindowInteractor;
class vtkRenderer;

class VTKSceneClass {
 public:
  // Released in reverse order: style and widgets first, the render window last.
  vtkSmartPointer<vtkRenderWindow> renderWindow;
  vtkSmartPointer<vtkRenderer> renderer;
  vtkSmartPointer<vtkRenderWindowInteractor> interactor;
  vtkSmartPointer<vtkNamedColors> colors;
  vtkSmartPointer<vtkCameraOrientationWidget> orientationWidget;
  // The hover balloons of the 3-D view; null on plot pages.
  vtkSmartPointer<vtkBalloonWidget> balloonWidget;
  vtkSmartPointer<vtkInteractorStyleTrackballCamera> interactorStyle;
  // The colour looked up last (red, green, blue from 0 to 1).
  double color[3] = {0.0, 0.0, 0.0};

  VTKSceneClass();
  ~VTKSceneClass();
  VTKSceneClass(const VTKSceneClass&) = delete;
  VTKSceneClass& operator=(const VTKSceneClass&) = delete;

  // Takes the interactor's render window and gives it a new renderer.
  void Setup(vtkRenderWindowInteractor* interactorIn);
  // Black background, trackball camera, camera orientation widget.
  void Setup3DView();
  // White background for a chart handed to a context view.
  void SetupChartView();
  // White background and image interaction.
  void SetupImageView();
  // The context view draws into the panel's window from now on, in place of the renderer.
  void AttachContextView(vtkSmartPointer<vtkContextView> view);
  void Render();
  // The standard view: the renderer's reset distance d, 45 degrees from +z toward -y,
  // view-up (0, 1, 0) before the tilt, then zoomed by FitCamera.
  void ResetCamera();
  // The fractions of the view's width and height that the box of the visible props fills.
  std::array<double, 2> ViewFraction() const;
  // Zooms the camera until the visible props fill most of the view in one direction.
  void FitCamera();
  void AddAxesActor(vtkSmartPointer<vtkCubeAxesActor2D> axes);
  // Valid until the next look-up.
  double* GetNamedColor(std::string name);
  // Writes what the window shows to path + extension; the extension is one of ".png",
  // ".jpg", ".eps", ".pdf", ".svg", ".obj" exactly (".obj" also writes path + ".mtl").
  MessageList ExportView(std::string pathWithoutExtension, std::string extension);
  // Gives up every reference in reverse order of declaration.
  void Release();
};
