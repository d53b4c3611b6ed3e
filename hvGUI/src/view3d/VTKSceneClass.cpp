/*
 * Joins a renderer to a window and interactor supplied from outside, prepares it for 3-D, charts
 * or images, aims the camera and writes the view to a file. Setup comes first: the other set-up
 * calls do nothing when the renderer or interactor they need is absent. Camera fitting measures
 * how much of the view the projected bounding box fills and zooms until it fits. Export picks a
 * writer by extension, counts VTK's error events and checks the results on disk; an SVG with
 * visible 3-D props is rewritten here as projected shapes.
 */
#include "view3d/VTKSceneClass.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkBalloonWidget.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCameraOrientationWidget.h>
#include <vtkCellArray.h>
#include <vtkCommand.h>
#include <vtkContextView.h>
#include <vtkCubeAxesActor2D.h>
#include <vtkGL2PSExporter.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageWriter.h>
#include <vtkInteractorStyleImage.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkJPEGWriter.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkNamedColors.h>
#include <vtkOBJExporter.h>
#include <vtkPNGWriter.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProp3D.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowToImageFilter.h>

namespace {

// Counts the error events of the VTK objects it watches; a watched object reports its
// errors here instead of on VTK's error output.
class ErrorWatch {
 public:
  // The callback holds the address of errors_, so a watch must not be copied or moved and has to
  // outlive the objects it watches.
  ErrorWatch() {
    command_ = vtkSmartPointer<vtkCallbackCommand>::New();
    command_->SetClientData(&errors_);
    // A lambda without captures converts to the plain function pointer VTK expects; the counter
    // travels as client data instead.
    command_->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
  }
  void Watch(vtkObject* object) { object->AddObserver(vtkCommand::ErrorEvent, command_); }
  bool Failed() const { return errors_ > 0; }

 private:
  vtkSmartPointer<vtkCallbackCommand> command_;
  int errors_ = 0;
};

// The error_code overloads do not throw. On failure file_size returns the largest unsigned value,
// which would pass as non-empty, so error is tested last.
bool NonEmptyFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) > 0 && !error;
}

// The callers pass a temporary smart pointer that lives until this call returns, so writer must
// not be kept.
void WriteImage(vtkRenderWindow* window, vtkImageWriter* writer, const std::string& file, ErrorWatch& watch) {
  auto grabber = vtkSmartPointer<vtkWindowToImageFilter>::New();
  watch.Watch(grabber);
  watch.Watch(writer);
  grabber->SetInput(window);
  if (!file.empty()) writer->SetFileName(file.c_str());
  writer->SetInputConnection(grabber->GetOutputPort(0));
  // Runs the pipeline: the writer asks the grabber for its image, and the grabber reads the
  // window.
  writer->Write();
}

// Charts and 2-D axes are not vtkProp3D, so a view made of those alone gives false. The iterators
// are held outside the collections, which keeps the nested traversals independent.
bool HasVisible3DProps(vtkRenderWindow* window) {
  vtkRendererCollection* renderers = window->GetRenderers();
  vtkCollectionSimpleIterator rendererAt;
  renderers->InitTraversal(rendererAt);
  while (vtkRenderer* renderer = renderers->GetNextRenderer(rendererAt)) {
    vtkPropCollection* props = renderer->GetViewProps();
    vtkCollectionSimpleIterator propAt;
    props->InitTraversal(propAt);
    while (vtkProp* prop = props->GetNextProp(propAt))
      if (prop->GetVisibility() && vtkProp3D::SafeDownCast(prop) != nullptr) return true;
  }
  return false;
}

// VTK's GL2PS export draws the 3-D props only as a raster image, so the 3-D view is written
// as SVG here: every visible surface actor's polygons and lines, projected through the
// camera, filled or stroked with the actor's colour and opacity, drawn back to front over
// the background. False when the file cannot be written.
bool WriteVectorView(vtkRenderer* renderer, const int* size, const std::string& file) {
  // One SVG element with the depth it is sorted by.
  struct Shape {
    double depth;
    std::string element;
  };
  std::vector<Shape> shapes;
  const auto hex = [](const double* rgb) {
    // Seven characters and the terminator. Clamping keeps each channel to two digits: 0.5 gives
    // 127.5, rounded to 128, which is 80 in hex.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(255 * std::clamp(rgb[0], 0.0, 1.0))),
                  static_cast<int>(std::lround(255 * std::clamp(rgb[1], 0.0, 1.0))),
                  static_cast<int>(std::lround(255 * std::clamp(rgb[2], 0.0, 1.0))));
    return std::string(text);
  };
  vtkActorCollection* actors = renderer->GetActors();
  vtkCollectionSimpleIterator at;
  actors->InitTraversal(at);
  while (vtkActor* actor = actors->GetNextActor(at)) {
    auto* mapper = vtkPolyDataMapper::SafeDownCast(actor->GetMapper());
    // The cast gives null for other kinds of mapper, so actors drawn through those are left out.
    if (!actor->GetVisibility() || mapper == nullptr) continue;
    // Brings a pipeline-fed input up to date before its cells are read.
    mapper->Update();
    vtkPolyData* data = mapper->GetInput();
    if (data == nullptr) continue;
    vtkMatrix4x4* matrix = actor->GetMatrix();
    vtkProperty* property = actor->GetProperty();
    const std::string colour = hex(property->GetColor());
    const std::string opacity = std::to_string(property->GetOpacity());
    const bool wire = property->GetRepresentation() == VTK_WIREFRAME;
    const auto add = [&](vtkCellArray* cells, bool closed) {
      if (cells == nullptr) return;
      vtkIdType count = 0;
      const vtkIdType* ids = nullptr;
      for (cells->InitTraversal(); cells->GetNextCell(count, ids);) {
        std::string points;
        double depth = 0;
        for (vtkIdType k = 0; k < count; ++k) {
          double local[4] = {0, 0, 0, 1};
          data->GetPoint(ids[k], local);
          // GetPoint fills three values; the fourth must be 1 for the matrix to apply its
          // translation.
          local[3] = 1;
          double world[4];
          matrix->MultiplyPoint(local, world);
          renderer->SetWorldPoint(world[0] / world[3], world[1] / world[3], world[2] / world[3], 1.0);
          renderer->WorldToDisplay();
          const double* pixel = renderer->GetDisplayPoint();
          // Display y runs upward and SVG y downward, so 100 in a view 600 pixels high becomes
          // 500.
          points += (k > 0 ? " " : "") + std::to_string(pixel[0]) + "," + std::to_string(size[1] - pixel[1]);
          // Adds up to the mean depth of the points, one value for the whole shape.
          depth += pixel[2] / static_cast<double>(count);
        }
        // Polygons are filled without an edge unless the actor is a wireframe; lines are stroked.
        const bool filled = closed && !wire;
        shapes.push_back({depth, std::string(closed ? "<polygon" : "<polyline") + " points=\"" + points + "\" fill=\"" +
                                     (filled ? colour : "none") + "\" fill-opacity=\"" + opacity + "\" stroke=\"" +
                                     (filled ? "none" : colour) + "\" stroke-opacity=\"" + opacity + "\"/>\n"});
      }
    };
    add(data->GetPolys(), true);
    add(data->GetLines(), false);
  }
  // Farther shapes first; a display depth runs from 0 (near) to 1 (far).
  std::stable_sort(shapes.begin(), shapes.end(), [](const Shape& a, const Shape& b) { return a.depth > b.depth; });
  // Opened after the shapes are gathered, replacing whatever the file held before.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The background rectangle is written first because SVG paints in document order.
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size[0]
      << "\" height=\"" << size[1] << "\" viewBox=\"0 0 " << size[0] << " " << size[1] << "\">\n<rect width=\"" << size[0]
      << "\" height=\"" << size[1] << "\" fill=\"" << hex(renderer->GetBackground()) << "\"/>\n";
  for (const Shape& shape : shapes) out << shape.element;
  out << "</svg>\n";
  // Flushing before the test brings out write errors still hidden in the buffer.
  return static_cast<bool>(out.flush());
}

}  // namespace

VTKSceneClass::VTKSceneClass() = default;

VTKSceneClass::~VTKSceneClass() { Release(); }

// Lets go of the style and widgets before the interactor, renderer and window they work on.
// Calling it twice does no harm, as the pointers are null by then.
void VTKSceneClass::Release() {
  interactorStyle = nullptr;
  balloonWidget = nullptr;
  orientationWidget = nullptr;
  colors = nullptr;
  interactor = nullptr;
  renderer = nullptr;
  renderWindow = nullptr;
}

void VTKSceneClass::Setup(vtkRenderWindowInteractor* interactorIn) {
  colors = vtkSmartPointer<vtkNamedColors>::New();
  renderer = vtkSmartPointer<vtkRenderer>::New();
  interactor = interactorIn;
  // Without an interactor there is no window, yet the renderer exists, so props can still be added
  // and later render calls draw nothing.
  renderWindow = interactorIn != nullptr ? interactorIn->GetRenderWindow() : nullptr;
  if (renderWindow != nullptr) renderWindow->AddRenderer(renderer);
}

void VTKSceneClass::Setup3DView() {
  if (renderer == nullptr || interactor == nullptr) return;
  renderer->SetBackground(GetNamedColor("Black"));
  interactorStyle = vtkSmartPointer<vtkInteractorStyleTrackballCamera>::New();
  interactor->SetInteractorStyle(interactorStyle);
  orientationWidget = vtkSmartPointer<vtkCameraOrientationWidget>::New();
  // The widget steers this renderer's camera, so it is told of it before being switched on.
  orientationWidget->SetParentRenderer(renderer);
  orientationWidget->SetEnabled(1);
}

void VTKSceneClass::SetupChartView() {
  if (renderer != nullptr) renderer->SetBackground(1.0, 1.0, 1.0);
}

void VTKSceneClass::SetupImageView() {
  if (renderer == nullptr || interactor == nullptr) return;
  // The interactor takes its own reference, so the temporary may go.
  interactor->SetInteractorStyle(vtkSmartPointer<vtkInteractorStyleImage>::New());
  renderer->SetBackground(1.0, 1.0, 1.0);
}

void VTKSceneClass::AttachContextView(vtkSmartPointer<vtkContextView> view) {
  if (view == nullptr || renderWindow == nullptr) return;
  // The context view brings its own renderer; leaving this one in the window would have both draw
  // there. It stays alive as a member.
  renderWindow->RemoveRenderer(renderer);
  view->SetRenderWindow(renderWindow);
  view->SetInteractor(interactor);
}

void VTKSceneClass::Render() {
  if (renderWindow != nullptr) renderWindow->Render();
  // A balloon widget handed to the scene since the last render is switched on here at the latest.
  if (balloonWidget != nullptr) balloonWidget->SetEnabled(1);
}

void VTKSceneClass::ResetCamera() {
  if (renderer == nullptr) return;
  // Used for its distance and focal point; the direction of view is replaced below.
  renderer->ResetCamera();
  vtkCamera* camera = renderer->GetActiveCamera();
  double focal[3];
  double position[3];
  camera->GetFocalPoint(focal);
  camera->GetPosition(position);
  const double distance = std::sqrt((position[0] - focal[0]) * (position[0] - focal[0]) +
                                    (position[1] - focal[1]) * (position[1] - focal[1]) +
                                    (position[2] - focal[2]) * (position[2] - focal[2]));
  // Places the camera straight in front on +z at the same distance. With a distance of 10, the
  // tilt that follows moves it to about (0, -7.07, 7.07) from the focal point.
  camera->SetPosition(focal[0], focal[1], focal[2] + distance);
  // Elevation turns about an axis derived from the view-up vector, so this is set first.
  camera->SetViewUp(0.0, 1.0, 0.0);
  // Tilts the view about the focal point toward -y, keeping the distance.
  camera->Elevation(-45.0);
  FitCamera();
  Render();
}

// Gives the share of the view's width and height that the box around the visible props covers: a
// box projected from -0.5 to 0.5 in x gives 0.5. Zeros mean that nothing could be measured.
std::array<double, 2> VTKSceneClass::ViewFraction() const {
  std::array<double, 2> fraction = {0.0, 0.0};
  if (renderer == nullptr) return fraction;
  double bounds[6];
  renderer->ComputeVisiblePropBounds(bounds);
  if (!vtkMath::AreBoundsInitialized(bounds)) return fraction;
  vtkMatrix4x4* projection =
      renderer->GetActiveCamera()->GetCompositeProjectionTransformMatrix(renderer->GetTiledAspectRatio(), -1, 1);
  std::array<double, 2> low = {1e300, 1e300};
  std::array<double, 2> high = {-1e300, -1e300};
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner choose minimum or maximum per axis: corner 5, binary 101, takes x
    // max, y min, z max.
    const double point[4] = {bounds[corner & 1], bounds[2 + ((corner >> 1) & 1)], bounds[4 + ((corner >> 2) & 1)], 1.0};
    double projected[4];
    projection->MultiplyPoint(point, projected);
    // A corner level with or behind the camera has no meaningful projection. Written this way the
    // test also catches NaN, and fraction still holds zeros here.
    if (!(projected[3] > 0)) return fraction;
    for (int axis = 0; axis < 2; ++axis) {
      low[axis] = std::min(low[axis], projected[axis] / projected[3]);
      high[axis] = std::max(high[axis], projected[axis] / projected[3]);
    }
  }
  // Normalised device coordinates run from -1 to 1 across the view.
  for (int axis = 0; axis < 2; ++axis) fraction[axis] = (high[axis] - low[axis]) / 2.0;
  return fraction;
}

void VTKSceneClass::FitCamera() {
  // The bounding sphere that the renderer fits leaves a slender device small: the view is
  // zoomed until the device's projected box fills most of the view in its larger direction.
  constexpr double kFill = 0.85;
  // Uses the renderer without a test; ResetCamera has checked it before calling.
  vtkCamera* camera = renderer->GetActiveCamera();
  // A perspective zoom scales the projection nearly linearly; a few passes settle it.
  for (int pass = 0; pass < 4; ++pass) {
    const std::array<double, 2> fraction = ViewFraction();
    const double larger = std::max(fraction[0], fraction[1]);
    // Stops on an empty or unmeasurable view, which would make the zoom factor infinite or NaN,
    // and once within 0.01 of the target.
    if (!(larger > 0) || !std::isfinite(larger) || std::abs(larger - kFill) < 0.01) break;
    // A fraction of 0.425 gives a zoom of 2.
    camera->Zoom(kFill / larger);
  }
  // The camera has moved since the near and far planes were last set, and stale ones could cut the
  // device.
  renderer->ResetCameraClippingRange();
}

void VTKSceneClass::AddAxesActor(vtkSmartPointer<vtkCubeAxesActor2D> axes) {
  if (renderer == nullptr || axes == nullptr) return;
  renderer->AddActor(axes);
  axes->SetCamera(renderer->GetActiveCamera());
  // This is the renderer's own reset, which neither tilts the view nor renders.
  renderer->ResetCamera();
}

// Copies into a member because looked ends with the call. The returned pointer stays valid, but
// its values change with the next call.
double* VTKSceneClass::GetNamedColor(std::string name) {
  if (colors == nullptr) colors = vtkSmartPointer<vtkNamedColors>::New();
  const vtkColor3d looked = colors->GetColor3d(name);
  std::copy(looked.GetData(), looked.GetData() + 3, color);
  return color;
}

MessageList VTKSceneClass::ExportView(std::string pathWithoutExtension, std::string extension) {
  const std::string file = pathWithoutExtension + extension;
  // Compared exactly, leading dot and case included, so .PNG is refused.
  static const std::array<std::string, 6> kinds = {".png", ".jpg", ".eps", ".pdf", ".svg", ".obj"};
  if (std::find(kinds.begin(), kinds.end(), extension) == kinds.end())
    return MessageListWithError("cannot export the view to '" + file +
                                "': the extension must be one of .png, .jpg, .eps, .pdf, .svg, .obj");
  if (renderWindow == nullptr) return MessageListWithError("internal: the view to export to '" + file + "' has no window");
  // Images and vector graphics are read back from the window's pixels, which a window that
  // was never shown does not have; the geometry of an OBJ file needs no pixels.
  auto* glWindow = vtkGenericOpenGLRenderWindow::SafeDownCast(renderWindow);
  if (extension != ".obj" && glWindow != nullptr && !glWindow->GetReadyForRendering())
    return MessageListWithError("cannot export the view to '" + file + "': the view has not been shown yet");

  // Declared ahead of the exporters so that it is destroyed after them.
  ErrorWatch watch;
  // The files that must exist with content at the end; an OBJ export adds its material file.
  std::vector<std::filesystem::path> written = {file};
  if (extension == ".png") {
    WriteImage(renderWindow, vtkSmartPointer<vtkPNGWriter>::New(), file, watch);
  } else if (extension == ".jpg") {
    WriteImage(renderWindow, vtkSmartPointer<vtkJPEGWriter>::New(), file, watch);
  } else if (extension == ".obj") {
    auto exporter = vtkSmartPointer<vtkOBJExporter>::New();
    watch.Watch(exporter);
    exporter->SetRenderWindow(renderWindow);
    // The exporter appends the extensions itself, hence the path without one.
    exporter->SetFilePrefix(pathWithoutExtension.c_str());
    exporter->Write();
    written.push_back(pathWithoutExtension + ".mtl");
  } else {
    // New returns an object that already counts one reference; Take adopts it without adding
    // another, which would leak it.
    vtkSmartPointer<vtkGL2PSExporter> exporter = vtkSmartPointer<vtkGL2PSExporter>::Take(vtkGL2PSExporter::New());
    if (exporter == nullptr) return MessageListWithError("internal: no vector-graphics exporter for '" + file + "'");
    watch.Watch(exporter);
    exporter->SetCompress(0);
    exporter->SetRenderWindow(renderWindow);
    exporter->SetFileFormat(extension == ".eps"   ? vtkGL2PSExporter::EPS_FILE
                            : extension == ".pdf" ? vtkGL2PSExporter::PDF_FILE
                                                  : vtkGL2PSExporter::SVG_FILE);
    exporter->SetFilePrefix(pathWithoutExtension.c_str());
    exporter->Write();
    // Runs after the exporter has succeeded and overwrites its file. A view without visible 3-D
    // props, such as a chart, keeps the exporter's SVG.
    if (extension == ".svg" && !watch.Failed() && NonEmptyFile(file) && HasVisible3DProps(renderWindow) &&
        !WriteVectorView(renderer, renderWindow->GetSize(), file))
      return MessageListWithError("problem writing '" + file + "'");
  }
  bool failed = watch.Failed();
  // A writer may fail without an error event, so a missing or empty file counts as a failure too.
  for (const std::filesystem::path& path : written) failed = failed || !NonEmptyFile(path);
  if (failed) return MessageListWithError("problem writing '" + file + "'");
  return MessageList();
}
