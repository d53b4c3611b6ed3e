#pragma once
// A pie of a loss breakdown whose texts keep the font sizes of its text properties. The
// toolkit's pie actor holds the values, slice colours, labels, title and text properties;
// this one draws them itself: the slices with their edges, the title centred over the pie
// and every slice label outside its slice, the pie made small enough that the labels fit
// into the actor's box. A pie set inside another one is drawn by that outer pie, after its
// own slices, around the same centre, with its labels on its slices.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <vtkNew.h>
#include <vtkPieChartActor.h>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

class vtkPolyData;
class vtkPolyDataMapper2D;
class vtkTextMapper;

class MyPieChartActor : public vtkPieChartActor {
 public:
  static MyPieChartActor* New();
  vtkTypeMacro(MyPieChartActor, vtkPieChartActor);

  // One text as last drawn: its text (on one line), its box in viewport pixels (x0, y0, x1, y1) and its mapper.
  struct ShownText {
    std::string text;
    std::array<double, 4> box = {0, 0, 0, 0};
    vtkTextMapper* mapper = nullptr;
  };
  // Where the pie and its texts were drawn last (viewport pixels).
  struct Layout {
    std::array<double, 2> center = {0, 0};
    double radius = 0;
    std::vector<ShownText> texts;  // the title first when it is shown, then the labels
  };

  // This pie is drawn inside `outer`, at `fraction` of its radius; null draws it on its own.
  void SetInsideOf(MyPieChartActor* outer, double fraction);
  // The pie drawn inside this one, if any.
  MyPieChartActor* GetInner() const { return inner_; }
  const Layout& GetLayout() const { return layout_; }

  int RenderOpaqueGeometry(vtkViewport* viewport) override;
  int RenderOverlay(vtkViewport* viewport) override;
  vtkTypeBool HasTranslucentPolygonalGeometry() override { return 0; }
  void ReleaseGraphicsResources(vtkWindow* window) override;

 protected:
  MyPieChartActor();
  ~MyPieChartActor() override;

 private:
  MyPieChartActor(const MyPieChartActor&) = delete;
  void operator=(const MyPieChartActor&) = delete;

  // Lays the pie and its texts out in the viewport and builds its slices and edges.
  void Build(vtkViewport* viewport);
  // Places the pie at the centre with the radius and builds its geometry and label places;
  // labels go outside the slices, or onto them for a pie inside another.
  void BuildAt(vtkViewport* viewport, std::array<double, 2> center, double radius, bool labelsOnSlices);
  // Each slice's share of the whole (values that are not positive count as 0).
  std::vector<double> Fractions() const;
  // The text (broken into lines of at most lineLimit characters) in mapper `index`, its
  // size measured; appended to the layout's texts.
  void PrepareText(size_t index, const std::string& text, size_t lineLimit, vtkTextProperty* property,
                   vtkViewport* viewport);
  void DrawShapes(vtkViewport* viewport);
  void DrawTexts(vtkViewport* viewport);

  vtkWeakPointer<MyPieChartActor> outer_;
  vtkWeakPointer<MyPieChartActor> inner_;
  double fraction_ = 0.5;
  Layout layout_;
  vtkNew<vtkPolyData> slices_;
  vtkNew<vtkPolyDataMapper2D> sliceMapper_;
  vtkNew<vtkActor2D> sliceActor_;
  vtkNew<vtkPolyData> edges_;
  vtkNew<vtkPolyDataMapper2D> edgeMapper_;
  vtkNew<vtkActor2D> edgeActor_;
  std::vector<vtkSmartPointer<vtkTextMapper>> textMappers_;
  std::vector<vtkSmartPointer<vtkActor2D>> textActors_;
  // Per text: the property it copied and that property's modification time then.
  std::vector<std::pair<vtkTextProperty*, vtkMTimeType>> copiedAt_;
};
