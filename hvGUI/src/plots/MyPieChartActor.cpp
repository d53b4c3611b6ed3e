#include "plots/MyPieChartActor.h"

#include <algorithm>
#include <cmath>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCoordinate.h>
#include <vtkDataArray.h>
#include <vtkDataObject.h>
#include <vtkFieldData.h>
#include <vtkObjectFactory.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty2D.h>
#include <vtkTextMapper.h>
#include <vtkTextProperty.h>
#include <vtkUnsignedCharArray.h>
#include <vtkViewport.h>

vtkStandardNewMacro(MyPieChartActor);

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGap = 6;  // pixels between the pie, its labels and the box
// Slice labels outside the pie are wrapped to lines of this many characters, so that long
// loss names leave room for the pie; labels on the slices put every word on a line.
constexpr size_t kLineLimit = 18;

// The label boxes of one side of the pie, sorted from top to bottom, pushed apart so that
// none overlaps the one above it, and then, when the lowest leaves the box, pushed up again.
void Separate(std::vector<std::array<double, 4>*>& boxes, double bottom, double top) {
  std::sort(boxes.begin(), boxes.end(), [](auto* a, auto* b) { return (*a)[3] > (*b)[3]; });
  for (size_t k = 0; k < boxes.size(); ++k) {
    std::array<double, 4>& box = *boxes[k];
    const double ceiling = k == 0 ? top : (*boxes[k - 1])[1] - 1;
    if (box[3] > ceiling) {
      const double shift = box[3] - ceiling;
      box[1] -= shift;
      box[3] -= shift;
    }
  }
  for (size_t k = boxes.size(); k-- > 0;) {
    std::array<double, 4>& box = *boxes[k];
    const double floor = k + 1 == boxes.size() ? bottom : (*boxes[k + 1])[3] + 1;
    if (box[1] < floor) {
      const double shift = floor - box[1];
      box[1] += shift;
      box[3] += shift;
    }
  }
}

// The text broken at spaces into lines of at most `limit` characters where it can be (a
// longer word keeps a line of its own).
std::string Wrapped(const std::string& text, size_t limit) {
  std::string out, line;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      out += line + "\n";
      line = word;
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
    start = end + 1;
  }
  return out + line;
}

}  // namespace

MyPieChartActor::MyPieChartActor() {
  sliceMapper_->SetInputData(slices_);
  sliceMapper_->SetScalarModeToUseCellData();
  sliceMapper_->SetColorModeToDirectScalars();
  sliceActor_->SetMapper(sliceMapper_);
  edgeMapper_->SetInputData(edges_);
  edgeMapper_->ScalarVisibilityOff();
  edgeActor_->SetMapper(edgeMapper_);
}

MyPieChartActor::~MyPieChartActor() = default;

void MyPieChartActor::SetInsideOf(MyPieChartActor* outer, double fraction) {
  if (outer_ != nullptr && outer_->inner_ == this) outer_->inner_ = nullptr;
  outer_ = outer;
  fraction_ = fraction;
  if (outer != nullptr) outer->inner_ = this;
  Modified();
}

std::vector<double> MyPieChartActor::Fractions() const {
  std::vector<double> values;
  vtkDataObject* input = const_cast<MyPieChartActor*>(this)->GetInput();
  vtkFieldData* fields = input != nullptr ? input->GetFieldData() : nullptr;
  vtkDataArray* array = fields != nullptr && fields->GetNumberOfArrays() > 0 ? fields->GetArray(0) : nullptr;
  if (array == nullptr) return values;
  double total = 0;
  for (vtkIdType i = 0; i < array->GetNumberOfTuples(); ++i) {
    const double value = array->GetComponent(i, 0);
    values.push_back(value > 0 && std::isfinite(value) ? value : 0.0);
    total += values.back();
  }
  for (double& value : values) value = total > 0 ? value / total : 0.0;
  return values;
}

void MyPieChartActor::PrepareText(size_t index, const std::string& text, size_t lineLimit,
                                  vtkTextProperty* property, vtkViewport* viewport) {
  while (textMappers_.size() <= index) {
    textMappers_.push_back(vtkSmartPointer<vtkTextMapper>::New());
    textActors_.push_back(vtkSmartPointer<vtkActor2D>::New());
    textActors_.back()->SetMapper(textMappers_.back());
  }
  while (copiedAt_.size() <= index) copiedAt_.emplace_back(nullptr, 0);
  vtkTextMapper* mapper = textMappers_[index];
  // The copy is made only when the source changed, so that the text is not drawn anew at
  // every render.
  if (property != nullptr && (copiedAt_[index].first != property || copiedAt_[index].second != property->GetMTime())) {
    vtkTextProperty* own = mapper->GetTextProperty();
    own->ShallowCopy(property);
    own->SetJustificationToLeft();
    own->SetVerticalJustificationToBottom();
    copiedAt_[index] = {property, property->GetMTime()};
  }
  const std::string lines = Wrapped(text, lineLimit);
  if (mapper->GetInput() == nullptr || lines != mapper->GetInput()) mapper->SetInput(lines.c_str());
  int size[2] = {0, 0};
  mapper->GetSize(viewport, size);
  ShownText shown;
  shown.text = text;
  shown.box = {0, 0, static_cast<double>(size[0]), static_cast<double>(size[1])};
  shown.mapper = mapper;
  layout_.texts.push_back(shown);
}

void MyPieChartActor::Build(vtkViewport* viewport) {
  layout_ = Layout();
  const int* low = GetPositionCoordinate()->GetComputedViewportValue(viewport);
  const std::array<double, 2> p1 = {static_cast<double>(low[0]), static_cast<double>(low[1])};
  const int* high = GetPosition2Coordinate()->GetComputedViewportValue(viewport);
  const std::array<double, 2> p2 = {static_cast<double>(high[0]), static_cast<double>(high[1])};

  // The title over the middle of the box, at its top.
  double titleSpace = 0;
  if (GetTitleVisibility() && GetTitle() != nullptr && *GetTitle() != '\0') {
    PrepareText(0, GetTitle(), std::string::npos, GetTitleTextProperty(), viewport);
    std::array<double, 4>& box = layout_.texts[0].box;
    const double width = box[2], height = box[3];
    box = {(p1[0] + p2[0] - width) / 2, p2[1] - height, (p1[0] + p2[0] + width) / 2, p2[1]};
    titleSpace = height + kGap;
  }
  const size_t firstLabel = layout_.texts.size();
  const std::vector<double> fractions = Fractions();
  double widest = 0, tallest = 0;
  if (GetLabelVisibility())
    for (size_t i = 0; i < fractions.size(); ++i) {
      const char* label = fractions[i] > 0 ? GetPieceLabel(static_cast<int>(i)) : nullptr;
      PrepareText(layout_.texts.size(), label != nullptr ? label : "", kLineLimit, GetLabelTextProperty(), viewport);
      widest = std::max(widest, layout_.texts.back().box[2]);
      tallest = std::max(tallest, layout_.texts.back().box[3]);
    }
  // The pie as large as the box allows with a label column on each side and a label row
  // above and below it.
  const double width = p2[0] - p1[0], height = p2[1] - p1[1] - titleSpace;
  const double radius =
      std::max(8.0, std::min(width / 2 - widest - 2 * kGap, height / 2 - tallest - 2 * kGap));
  const std::array<double, 2> center = {p1[0] + width / 2, p1[1] + height / 2};
  BuildAt(viewport, center, radius, false);
  if (inner_ != nullptr) {
    inner_->BuildAt(viewport, center, radius * inner_->fraction_, true);
    // On a crowded inner pie a label that would lie over an earlier one is left out: the
    // slices' own labels still name every entry.
    std::vector<ShownText>& texts = inner_->layout_.texts;
    for (size_t k = 0; k < texts.size(); ++k)
      for (size_t j = 0; j < k && !texts[k].text.empty(); ++j) {
        const std::array<double, 4>& a = texts[k].box;
        const std::array<double, 4>& b = texts[j].box;
        if (!texts[j].text.empty() && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]) texts[k].text.clear();
      }
  }

  // Labels that would overlap are moved apart along their side of the pie.
  std::vector<std::array<double, 4>*> left, right;
  for (size_t k = firstLabel; k < layout_.texts.size(); ++k) {
    std::array<double, 4>& box = layout_.texts[k].box;
    ((box[0] + box[2]) / 2 < center[0] ? left : right).push_back(&box);
  }
  Separate(left, p1[1], p2[1] - titleSpace);
  Separate(right, p1[1], p2[1] - titleSpace);
  // A label moved along its side keeps clear of the pie: its edge nearest the pie stands
  // at least the gap outside the circle at the label's height.
  const double reach = radius + kGap;
  for (auto* boxes : {&left, &right})
    for (std::array<double, 4>* box : *boxes) {
      const double dy = (*box)[1] > center[1] ? (*box)[1] - center[1] : (*box)[3] < center[1] ? center[1] - (*box)[3] : 0;
      if (dy >= reach) continue;
      const double clear = std::sqrt(reach * reach - dy * dy);
      const double w = (*box)[2] - (*box)[0];
      if (boxes == &right && (*box)[0] < center[0] + clear) {
        (*box)[0] = center[0] + clear;
        (*box)[2] = (*box)[0] + w;
      } else if (boxes == &left && (*box)[2] > center[0] - clear) {
        (*box)[2] = center[0] - clear;
        (*box)[0] = (*box)[2] - w;
      }
    }
}

void MyPieChartActor::BuildAt(vtkViewport* viewport, std::array<double, 2> center, double radius,
                              bool labelsOnSlices) {
  if (labelsOnSlices) {
    // A pie inside another one keeps only its labels, placed by the outer pie's build.
    layout_ = Layout();
    const std::vector<double> fractions = Fractions();
    if (GetLabelVisibility())
      for (size_t i = 0; i < fractions.size(); ++i) {
        const char* label = fractions[i] > 0 ? GetPieceLabel(static_cast<int>(i)) : nullptr;
        PrepareText(layout_.texts.size(), label != nullptr ? label : "", 1, GetLabelTextProperty(), viewport);
      }
  }
  layout_.center = center;
  layout_.radius = radius;
  const std::vector<double> fractions = Fractions();
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto polygons = vtkSmartPointer<vtkCellArray>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetNumberOfComponents(3);
  const vtkIdType middle = points->InsertNextPoint(center[0], center[1], 0);
  // Slices run clockwise from the top.
  double start = 0;
  const size_t firstLabel = layout_.texts.size() - (GetLabelVisibility() ? fractions.size() : 0);
  for (size_t i = 0; i < fractions.size(); ++i) {
    const double share = fractions[i];
    if (share > 0) {
      const int steps = std::max(2, static_cast<int>(std::ceil(share * 180)));
      std::vector<vtkIdType> ids = {middle};
      for (int s = 0; s <= steps; ++s) {
        const double angle = kPi / 2 - 2 * kPi * (start + share * s / steps);
        ids.push_back(points->InsertNextPoint(center[0] + radius * std::cos(angle),
                                              center[1] + radius * std::sin(angle), 0));
      }
      polygons->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
      ids.push_back(middle);
      lines->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
      const double* rgb = GetPieceColor(static_cast<int>(i));
      const unsigned char colour[3] = {static_cast<unsigned char>(std::lround(255 * std::clamp(rgb[0], 0.0, 1.0))),
                                       static_cast<unsigned char>(std::lround(255 * std::clamp(rgb[1], 0.0, 1.0))),
                                       static_cast<unsigned char>(std::lround(255 * std::clamp(rgb[2], 0.0, 1.0)))};
      colours->InsertNextTypedTuple(colour);
    }
    if (GetLabelVisibility()) {
      // Outside: the label's corner nearest the pie stands just off the slice's middle;
      // on the slice: the label is centred at 60 % of the radius.
      std::array<double, 4>& box = layout_.texts[firstLabel + i].box;
      const double w = box[2] - box[0], h = box[3] - box[1];
      const double angle = kPi / 2 - 2 * kPi * (start + share / 2);
      const double c = std::cos(angle), s = std::sin(angle);
      double x, y;
      if (labelsOnSlices) {
        x = center[0] + 0.6 * radius * c - w / 2;
        y = center[1] + 0.6 * radius * s - h / 2;
      } else {
        const double reach = radius + kGap;
        x = center[0] + reach * c - (c < -0.2 ? w : c > 0.2 ? 0 : w / 2);
        y = center[1] + reach * s - (s < -0.2 ? h : s > 0.2 ? 0 : h / 2);
      }
      box = {x, y, x + w, y + h};
    }
    start += share;
  }
  slices_->SetPoints(points);
  slices_->SetPolys(polygons);
  slices_->GetCellData()->SetScalars(colours);
  edges_->SetPoints(points);
  edges_->SetLines(lines);
  edgeActor_->GetProperty()->SetColor(GetProperty()->GetColor());
  edgeActor_->GetProperty()->SetLineWidth(GetProperty()->GetLineWidth());
  sliceActor_->GetProperty()->SetOpacity(GetProperty()->GetOpacity());
}

void MyPieChartActor::DrawShapes(vtkViewport* viewport) {
  // The edges go before the slices they lie on.
  sliceActor_->RenderOverlay(viewport);
  edgeActor_->RenderOverlay(viewport);
}

void MyPieChartActor::DrawTexts(vtkViewport* viewport) {
  for (size_t k = 0; k < layout_.texts.size() && k < textActors_.size(); ++k) {
    if (layout_.texts[k].text.empty()) continue;
    const std::array<double, 4>& box = layout_.texts[k].box;
    textActors_[k]->SetPosition(std::round(box[0]), std::round(box[1]));
    textActors_[k]->RenderOverlay(viewport);
  }
}

int MyPieChartActor::RenderOpaqueGeometry(vtkViewport* viewport) {
  // Everything is drawn in the overlay; a pie inside another is laid out and drawn by it.
  if (outer_ == nullptr) Build(viewport);
  return 0;
}

int MyPieChartActor::RenderOverlay(vtkViewport* viewport) {
  if (outer_ != nullptr) return 0;
  if (layout_.radius <= 0) Build(viewport);
  // Of overlay items at equal depth the one drawn first keeps its pixels: the texts go
  // first, then the inner pie, then this one.
  const bool withInner = inner_ != nullptr && inner_->GetVisibility();
  if (withInner) inner_->DrawTexts(viewport);
  DrawTexts(viewport);
  if (withInner) inner_->DrawShapes(viewport);
  DrawShapes(viewport);
  return 1;
}

void MyPieChartActor::ReleaseGraphicsResources(vtkWindow* window) {
  sliceActor_->ReleaseGraphicsResources(window);
  edgeActor_->ReleaseGraphicsResources(window);
  for (vtkActor2D* actor : textActors_) actor->ReleaseGraphicsResources(window);
  vtkPieChartActor::ReleaseGraphicsResources(window);
}
