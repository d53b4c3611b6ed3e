// Declaration builders of ParameterClass: typing, bounds, conditions, copied and indexed
// groups and curve (XY) groups.
#include <algorithm>
#include <charconv>

#include "foundation/TextHelpers.h"
#include "settings/ParameterClass.h"

namespace {

// The "%f" text of a number: fixed notation with six decimals, independent of the locale.
std::string FixedSixDecimals(double x) {
  // 400 characters hold any double in this form: the largest has 309 digits before the point,
  // which with a sign, the point and six decimals makes 317.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "nan";
  return std::string(buffer, result.ptr);
}

// Limits of one axis in the axis's declared unit; SetBounds does the conversion. The fields follow
// SetBounds' argument order.
struct AxisBounds {
  double lower;
  bool lowerError;
  double upper;
  bool upperError;
  bool positive;
};

// The six children of a curve group, created in their listing order so that Finalize lists
// them so; the bounds, when given, are set right after each child's unit.
void BuildCurveGroup(ParameterClass& group, const std::string& xUnit, const std::string& yUnit,
                     const AxisBounds* xBounds, const AxisBounds* yBounds) {
  // A null pointer leaves the child without bounds. The unit has to be bound to the child
  // beforehand, because SetBounds multiplies by the unit's factor at the moment of the call.
  const auto bound = [](ParameterClass& node, const AxisBounds* b) {
    if (b) node.SetBounds(b->lower, b->lowerError, b->upper, b->upperError, b->positive);
  };
  group.typeCode = ParameterTypeCode::Curve;
  // The map sorts its keys alphabetically, so the listing order survives only in the node ids,
  // which grow with each child created here. References such as this one stay valid while siblings
  // are added, as a std::map never moves its entries. A child that already exists is reused, keeps
  // its id and has its conditions appended to.
  ParameterClass& type = group.children["Type"];
  type.SetOptions({"const", "XY", "file"})
      .SetDescription(
          "'const': strictly constant value; 'XY': definition of X vector (first column) and Y "
          "vector (second column); 'file' read from a 2-column ASCII file or from a hdf5 file");
  ParameterClass& constant = group.children["Const"];
  // The constant is a value on the Y axis, so it takes the Y unit and the Y bounds.
  constant.SetDouble(yUnit);
  bound(constant, yBounds);
  // The empty base path splits into no parts, which makes "Type" a sibling lookup. The same holds
  // for the conditions of the other children, so the group works wherever it is placed or copied.
  constant.AddCondition("", "Type", {"const"}).SetDescription("constant value");
  ParameterClass& x = group.children["X"];
  x.SetDoubleVector(xUnit);
  bound(x, xBounds);
  x.AddCondition("", "Type", {"XY"}).SetDescription("vector of X values (first column)");
  ParameterClass& y = group.children["Y"];
  y.SetDoubleVector(yUnit);
  bound(y, yBounds);
  y.AddCondition("", "Type", {"XY"}).SetDescription("vector of Y values (second column)");
  // Kind 0 makes the import treat the file as a curve table.
  group.children["File"]
      .SetFile(0)
      .AddCondition("", "Type", {"file"})
      .SetDescription(
          "name of file to be imported; must be either .csv or .txt for ASCII file, or .h5 for "
          "hdf5 file");
  // Optional: without a data group an .h5 file holds its data at /X and /Y.
  group.children["DataGroup"]
      .SetStringDefault("")
      .AddCondition("", "File", {"h5"})
      .SetDescription(
          "name of group where data is located; expects datasets at /groupname/X and "
          "/groupname/Y");
}

// Makes the value both current and default for the Type child and marks the whole group as having
// a default. It sets neither type code nor options, so the curve group must be built first; on a
// bare group the lookup would create Type as a plain group. The value is not compared with the
// options.
void SetTypeDefault(ParameterClass& group, const std::string& value) {
  ParameterClass& type = group.children["Type"];
  type.textValue = value;
  type.textDefault = value;
  type.valueSet = true;
  type.hasDefault = true;
  group.hasDefault = true;
}

// Builds a plain condition, one that is combined by AND; the callers set the negated or
// alternative flag afterwards. A base path "A.B" gives the parts A and B and is followed from the
// root, while one with a leading '.' starts with an empty part and climbs to the parent.
ParameterConditionRecord MakeCondition(std::string basePath, std::string controlling,
                                       std::vector<std::string> values) {
  ParameterConditionRecord condition;
  condition.controllingName = std::move(controlling);
  condition.basePath.Split(basePath);
  // Has to be read before the next line moves the list away.
  condition.hasValues = !values.empty();
  condition.values = std::move(values);
  return condition;
}

}  // namespace

// --- Typing builders ---

ParameterClass& ParameterClass::SetBool() {
  // Only the type changes. Builders without a default leave valueSet and hasDefault alone, so a
  // fresh node stays without a value until one is applied.
  typeCode = ParameterTypeCode::Bool;
  return *this;
}

ParameterClass& ParameterClass::SetBoolDefault(bool value) {
  typeCode = ParameterTypeCode::Bool;
  // Current value and default are kept apart, so that applying a line can change the first while
  // ResetToDefault still finds the second.
  boolValue = value;
  boolDefault = value;
  valueSet = true;
  hasDefault = true;
  return *this;
}

ParameterClass& ParameterClass::SetInt() {
  typeCode = ParameterTypeCode::Int;
  return *this;
}

ParameterClass& ParameterClass::SetIntDefault(int32_t value) {
  typeCode = ParameterTypeCode::Int;
  // The text form is kept in step with the number; the default itself is held by intDefault, and
  // textDefault is not touched.
  textValue = std::to_string(value);
  intValue = value;
  intDefault = value;
  valueSet = true;
  hasDefault = true;
  return *this;
}

ParameterClass& ParameterClass::SetDouble(std::string unitText) {
  typeCode = ParameterTypeCode::Double;
  SetUnit(std::move(unitText));
  return *this;
}

ParameterClass& ParameterClass::SetDoubleDefault(double value, std::string unitText) {
  typeCode = ParameterTypeCode::Double;
  // The unit comes first because the conversion below reads its factor.
  SetUnit(std::move(unitText));
  textValue = FixedSixDecimals(value);
  textDefault = textValue;
  // The text keeps the number in the declared unit and doubleValue the internal one: 2.5 with a
  // factor of 0.001 gives the text "2.500000" and the value 0.0025. The product uses the argument,
  // not the text, so digits beyond the six decimals are kept.
  doubleValue = value * unit.declaredFactor;
  doubleDefault = doubleValue;
  valueSet = true;
  hasDefault = true;
  return *this;
}

ParameterClass& ParameterClass::SetDoubleVector(std::string unitText) {
  typeCode = ParameterTypeCode::DoubleVector;
  SetUnit(std::move(unitText));
  return *this;
}

ParameterClass& ParameterClass::SetDoubleVectorDefault(std::vector<double> values, std::string unitText) {
  typeCode = ParameterTypeCode::DoubleVector;
  // The first assignment copies and the second moves; in the other order the current list would be
  // filled from a moved-from vector.
  doubleVector = values;
  doubleVectorDefault = std::move(values);
  valueSet = true;
  hasDefault = true;
  SetUnit(std::move(unitText));
  return *this;
}

ParameterClass& ParameterClass::SetString() {
  typeCode = ParameterTypeCode::Text;
  return *this;
}

ParameterClass& ParameterClass::SetStringDefault(std::string value) {
  typeCode = ParameterTypeCode::Text;
  textValue = value;
  textDefault = std::move(value);
  valueSet = true;
  hasDefault = true;
  return *this;
}

ParameterClass& ParameterClass::SetFile(int32_t fileKind) {
  typeCode = ParameterTypeCode::File;
  // The kind selects how ImportInputFile reads the file: as curve table, image or JSON document.
  importedData.fileKind = fileKind;
  return *this;
}

ParameterClass& ParameterClass::SetOptions(std::vector<std::string> optionList) {
  typeCode = ParameterTypeCode::Option;
  // Replaces any earlier list, whereas AddOptions extends it. A default set before stays as it is.
  options = std::move(optionList);
  return *this;
}

ParameterClass& ParameterClass::SetOptionsDefault(std::vector<std::string> optionList, std::string value) {
  typeCode = ParameterTypeCode::Option;
  options = std::move(optionList);
  // Copied before the next line moves the value out. Nothing here compares the default with the
  // options.
  textDefault = value;
  textValue = std::move(value);
  valueSet = true;
  hasDefault = true;
  return *this;
}

ParameterClass& ParameterClass::AddOptions(std::vector<std::string> optionList) {
  AppendList(options, optionList);
  return *this;
}

ParameterClass& ParameterClass::SetIndexed(std::string indexText) {
  // The children declared on this node serve as the template: AppendElement copies them into each
  // new element. Declaring the group creates no element.
  typeCode = ParameterTypeCode::Indexed;
  indexName = std::move(indexText);
  return *this;
}

ParameterClass& ParameterClass::SetNamedInstances() {
  namedInstances = true;
  return *this;
}

ParameterClass& ParameterClass::SetBounds(double lower, bool lowerError, double upper, bool upperError,
                                          bool positive) {
  // Bounds are stored in internal units, like doubleValue, so the two compare directly: 0 to 100
  // with a factor of 0.01 becomes 0 to 1. Call this after the builder that sets the unit, since a
  // later unit change does not rescale them. Without a unit the factor is its initial 1.0.
  lowerBound = lower * unit.declaredFactor;
  upperBound = upper * unit.declaredFactor;
  // True makes a value beyond that side an error, false a warning.
  lowerIsError = lowerError;
  upperIsError = upperError;
  mustBePositive = positive;
  hasBounds = true;
  return *this;
}

ParameterClass& ParameterClass::SetDescription(std::string text) {
  description = std::move(text);
  return *this;
}

ParameterClass& ParameterClass::SetMarker(int32_t value) {
  marker = value;
  return *this;
}

ParameterClass& ParameterClass::AddMaterialRequirement(std::vector<std::string> materialSettings,
                                                       std::string triggerValue) {
  // A node holds a single requirement, so a second call replaces the settings and the trigger
  // value of the first.
  hasMaterialRequirement = true;
  requiredMaterialSettings = std::move(materialSettings);
  materialRequirementValue = std::move(triggerValue);
  return *this;
}

// --- Activity conditions ---

ParameterClass& ParameterClass::AddCondition(std::string basePath, std::string controlling,
                                             std::vector<std::string> values) {
  // The position in the list matters, because conditions are evaluated in the order in which they
  // were added.
  conditions.push_back(MakeCondition(std::move(basePath), std::move(controlling), std::move(values)));
  return *this;
}

ParameterClass& ParameterClass::AddConditionNot(std::string basePath, std::string controlling,
                                                std::vector<std::string> values) {
  ParameterConditionRecord condition = MakeCondition(std::move(basePath), std::move(controlling), std::move(values));
  // Negation covers the whole value list: the condition fails as soon as the controlling setting
  // has one of the values.
  condition.negated = true;
  conditions.push_back(std::move(condition));
  return *this;
}

ParameterClass& ParameterClass::AddConditionOr(std::string basePath, std::string controlling,
                                               std::vector<std::string> values) {
  ParameterConditionRecord condition = MakeCondition(std::move(basePath), std::move(controlling), std::move(values));
  // OR applies to the result of everything before it, so A, then OR B, then C means (A or B) and
  // C. As the first condition it would restrict nothing, because the evaluation starts from true.
  condition.alternative = true;
  conditions.push_back(std::move(condition));
  return *this;
}

ParameterClass& ParameterClass::AddConditionText(std::string text) {
  ParameterConditionRecord condition;
  // No controlling setting or values are stored; the text only explains the rule, which is found
  // by the node's name.
  condition.special = true;
  condition.conditionText = std::move(text);
  conditions.push_back(std::move(condition));
  return *this;
}

// --- Group builders ---

ParameterClass& ParameterClass::SetSameAs(const ParameterClass& source) {
  // A curve or indexed source also yields a plain group here: its type, elements and values are
  // not taken over. With this node as its own source, only the type changes.
  typeCode = ParameterTypeCode::Group;
  if (&source != this) {
    // Copied first: the source may lie inside this node's own subtree.
    std::map<std::string, ParameterClass> copiedChildren = source.children;
    SharedList<ParameterConditionRecord> copiedConditions = source.conditions;
    std::string copiedDescription = source.description;
    // The former children are dropped, not merged. The copies still carry the links and ids of the
    // source tree, and unlike AssignChildren this method does not run Finalize, so that has to
    // happen before the tree is navigated through them.
    children = std::move(copiedChildren);
    conditions = std::move(copiedConditions);
    description = std::move(copiedDescription);
  }
  marker = source.marker;
  return *this;
}

ParameterClass& ParameterClass::SetSameAsText(std::string text) {
  hasSameAsText = true;
  sameAsText = std::move(text);
  return *this;
}

void ParameterClass::AssignChildren(const ParameterClass& source) {
  // The source is read completely before any child is replaced, as it may lie below this node and
  // be overwritten by the loop.
  std::map<std::string, ParameterClass> copiedChildren = source.children;
  if (&source != this) {
    SharedList<ParameterConditionRecord> copiedConditions = source.conditions;
    conditions = std::move(copiedConditions);
  }
  // A same-named child is replaced with its whole subtree. The incoming node brings its source id
  // along, so the declaration order follows the source.
  for (auto& [key, child] : copiedChildren) children[key] = std::move(child);
  SetActive();
  // Needed because the moved children still have the links and full names of the source tree.
  Finalize();
}

ParameterClass& ParameterClass::MergeChildren(const ParameterClass& source) {
  // Only the curve type carries over; for any other source this node keeps its own type.
  if (source.typeCode == ParameterTypeCode::Curve) typeCode = ParameterTypeCode::Curve;
  // Taken even when false, and at each level the recursion reaches, so a merge can also deactivate
  // a group.
  active = source.active;
  for (const auto& [key, sourceChild] : source.children) {
    // Three cases follow: a child missing here is copied if it was declared early enough, a plain
    // group is merged, and anything else is replaced.
    const auto mine = children.find(key);
    if (mine == children.end()) {
      // Children that came into being after the catalogue was declared (for example by a
      // lookup of an undeclared name) are not carried into a group that lacks them.
      if (sourceChild.nodeId <= SettingsRegistry::declaredThreshold) children.emplace(key, sourceChild);
    } else if (sourceChild.typeCode == ParameterTypeCode::Group) {
      // Merging instead of replacing keeps the children that exist only on this side.
      mine->second.MergeChildren(sourceChild);
    } else {
      // Values, curves and indexed groups are replaced as a whole, including their elements. The
      // copy is enabled even if the source child is disabled; a child added by the first case
      // keeps the source's flag.
      ParameterClass copy = sourceChild;
      copy.disabled = false;
      mine->second = std::move(copy);
    }
  }
  return *this;
}

// Without a source the element is a plain copy of the template children.
int32_t ParameterClass::AddInstance() { return AppendElement(nullptr); }

// The source's children are laid over the template, so settings the source lacks keep their
// declared state.
int32_t ParameterClass::AddInstanceFrom(const ParameterClass& source) { return AppendElement(&source); }

int32_t ParameterClass::AppendElement(const ParameterClass* source) {
  // The source may itself be an element of this group, because appending does not move existing
  // elements.
  ParameterClass& element = elements.emplace_back();
  element.children = children;
  if (source != nullptr) element.MergeChildren(*source);
  // The new element takes the number after the count, so 1, 2, 3 ... for a fresh group. Index
  // numbers beyond the count belong to elements a reset removed.
  elementIndices.resize(static_cast<size_t>(std::max(elementCount, 0)));
  // The count is raised first, so it equals the new index number. With a count of 2 and the
  // numbers 1, 2, 5 left over, the list is cut to 1, 2, then gets 3, and the method returns
  // position 2.
  ++elementCount;
  elementIndices.push_back(elementCount);
  SetActive();
  // Gives the copied template children their names and links inside the new element; until then
  // they point to where the template points.
  Finalize();
  // Positions start at 0, as GetElement expects, while index numbers start at 1.
  return elementCount - 1;
}

// --- Curve (XY) groups ---

void ParameterClass::MakeCurveGroup(std::string xUnit, std::string yUnit) {
  BuildCurveGroup(*this, xUnit, yUnit, nullptr, nullptr);
}

void ParameterClass::MakeCurveGroupWithBounds(std::string xUnit, std::string yUnit, double xLower,
                                              bool xLowerError, double xUpper, bool xUpperError,
                                              bool xPositive, double yLower, bool yLowerError,
                                              double yUpper, bool yUpperError, bool yPositive) {
  const AxisBounds xBounds{xLower, xLowerError, xUpper, xUpperError, xPositive};
  // The Y bounds serve two children, Y and Const; the X bounds serve X alone.
  const AxisBounds yBounds{yLower, yLowerError, yUpper, yUpperError, yPositive};
  BuildCurveGroup(*this, xUnit, yUnit, &xBounds, &yBounds);
}

ParameterClass& ParameterClass::DeclareCurveUnbounded(std::string xUnit, std::string yUnit) {
  MakeCurveGroup(std::move(xUnit), std::move(yUnit));
  return *this;
}

ParameterClass& ParameterClass::DeclareCurve(std::string xUnit, std::string yUnit, double xLower,
                                             bool xLowerError, double xUpper, bool xUpperError,
                                             bool xPositive, double yLower, bool yLowerError,
                                             double yUpper, bool yUpperError, bool yPositive) {
  // Type gets its options but no default, so the group is not marked as having one.
  MakeCurveGroupWithBounds(std::move(xUnit), std::move(yUnit), xLower, xLowerError, xUpper, xUpperError,
                           xPositive, yLower, yLowerError, yUpper, yUpperError, yPositive);
  return *this;
}

ParameterClass& ParameterClass::DeclareCurveWithType(std::string xUnit, std::string yUnit, double xLower,
                                                     bool xLowerError, double xUpper, bool xUpperError,
                                                     bool xPositive, double yLower, bool yLowerError,
                                                     double yUpper, bool yUpperError, bool yPositive,
                                                     std::string typeDefault) {
  MakeCurveGroupWithBounds(std::move(xUnit), std::move(yUnit), xLower, xLowerError, xUpper, xUpperError,
                           xPositive, yLower, yLowerError, yUpper, yUpperError, yPositive);
  // The default covers the choice of type only; with "XY" or "file" the data itself still has to
  // come from the settings.
  SetTypeDefault(*this, typeDefault);
  return *this;
}

ParameterClass& ParameterClass::DeclareCurveConst(std::string xUnit, std::string yUnit, double xLower,
                                                  bool xLowerError, double xUpper, bool xUpperError,
                                                  bool xPositive, double yLower, bool yLowerError,
                                                  double yUpper, bool yUpperError, bool yPositive,
                                                  double constant) {
  MakeCurveGroupWithBounds(std::move(xUnit), std::move(yUnit), xLower, xLowerError, xUpper, xUpperError,
                           xPositive, yLower, yLowerError, yUpper, yUpperError, yPositive);
  SetTypeDefault(*this, "const");
  ParameterClass& constNode = children["Const"];
  // Written directly instead of through SetDoubleDefault, which would multiply by the factor: a
  // constant of 5 with a Y factor of 0.01 stays 5 instead of becoming 0.05.
  constNode.doubleValue = constant;
  constNode.doubleDefault = constant;
  constNode.valueSet = true;
  constNode.hasDefault = true;
  // The curve has data before any settings line is applied: one point at x = 0 that carries the
  // constant. Both lists must keep the same length.
  curveX = {0.0};
  curveY = {constant};
  return *this;
}

ParameterClass& ParameterClass::AddCurveTypeOptions(std::vector<std::string> optionList) {
  // The curve must be declared before this call. Building it afterwards would set the option list
  // anew and lose the additions.
  children["Type"].AddOptions(std::move(optionList));
  return *this;
}

ParameterClass& ParameterClass::SetCurveTypeDefault(std::vector<std::string> optionList, std::string value) {
  // The list extends const, XY and file, unlike SetOptionsDefault, which replaces the options.
  // Adding comes first so that the default can be one of the new names.
  AddCurveTypeOptions(std::move(optionList));
  SetTypeDefault(*this, value);
  return *this;
}
