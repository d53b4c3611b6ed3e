#pragma once
// One node of a settings tree: a setting, a plain group or an indexed group. The same node
// carries the declaration (type, unit, default, bounds, options, activity conditions, help)
// and the current value, so a declared tree is both the catalogue and the evaluated
// settings. Model objects read their values from it by dotted name through Lookup.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/MessageList.h"
#include "settings/SettingsRegistry.h"
#include "settings/SharedList.h"

class ImageDataClass;
class SettingsLineList;

// Values of ParameterClass::typeCode.
struct ParameterTypeCode {
  static constexpr int32_t Bool = 0;
  static constexpr int32_t Double = 1;
  static constexpr int32_t Int = 2;
  static constexpr int32_t Text = 3;
  static constexpr int32_t File = 4;  // input file name; the file is imported
  static constexpr int32_t Option = 5;
  static constexpr int32_t Curve = 6;  // XY group with Type, Const, X, Y, File, DataGroup
  static constexpr int32_t IntVector = 7;
  static constexpr int32_t DoubleVector = 8;
  static constexpr int32_t BoolVector = 9;
  static constexpr int32_t FileVector = 10;
  static constexpr int32_t OptionVector = 11;
  static constexpr int32_t TextVector = 12;
  static constexpr int32_t SweepValues = 13;  // retyped by the setting its Parameter names
  static constexpr int32_t Group = 14;        // the type of a new node
  static constexpr int32_t Indexed = 15;
  static constexpr int32_t OptimValue = 16;  // becomes Double once its Parameter is resolved
};

// A dotted name kept both as its parts and as the joined text.
struct TextListRecord {
  std::vector<std::string> parts;
  std::string text;

  // Pieces between '.': a leading '.' gives an empty first part, a trailing '.' no empty
  // last part, an empty text no part at all.
  void Split(const std::string& dotted);
  // This record becomes the other one followed by the name (whose own dots split too).
  void Join(const TextListRecord& other, const std::string& name);
  std::string GetText() const { return text; }
  std::vector<std::string> GetParts() const { return parts; }
};

// The dotted name of the group that holds a node, kept as its text alone, as every node of a
// tree holds one and reads it as text; the parts are split from the text when asked for, as
// TextListRecord::Split splits it.
struct NodePathRecord {
  std::string text;

  NodePathRecord& operator=(const TextListRecord& record) {
    text = record.text;
    return *this;
  }
  void Split(const std::string& dotted) { text = dotted; }
  // The other path followed by the name, joined as TextListRecord::Join joins them.
  void Join(const NodePathRecord& other, const std::string& name);
  std::string GetText() const { return text; }
  std::vector<std::string> GetParts() const;
};

// One activity condition of a node. Conditions are combined left to right from true: a
// plain or negated one by AND, an alternative one by OR.
struct ParameterConditionRecord {
  bool hasValues = false;    // the value list is not empty
  bool special = false;      // a built-in rule chosen by the node's name; conditionText explains it
  bool negated = false;      // holds when the controlling setting has none of the values
  bool alternative = false;  // combined with the conditions before it by OR
  std::string controllingName;
  std::string conditionText;
  std::vector<std::string> values;
  TextListRecord basePath;  // where the controlling setting is looked up from (LookupRelative)
};

// The unit of a node: its declared and given unit and the whole unit kind it belongs to.
struct UnitRecord {
  std::string declaredUnit;    // unit of the declaration, shown in bounds messages
  std::string givenUnit;       // unit of the current value; the declared one until a line names another
  std::string kindName;        // for example "length"; empty for a unit in no kind
  double declaredFactor = 1.0; // internal units per declared unit
  double activeFactor = 1.0;   // factor of the unit applied last
  // The kind's unit names and factors, shared with every node of the kind.
  SharedList<double> kindFactors;
  SharedList<std::string> kindUnits;
};

// Data read from the file that an input-file node names.
struct ImportedDataRecord {
  std::filesystem::path widePath;
  std::string extension;
  int32_t fileKind = 0;  // 0 curve table, 1 image, 2 JSON document
  std::vector<double> xData;
  std::vector<double> yData;
};

class ParameterClass;

// Where a dotted setting name given by a sweep or optimisation definition leads: the node,
// or none when the name reaches no declared node; elementMissing when a part names an
// element that does not exist (also a bad index text) or stops on an indexed group itself.
struct SettingResolution {
  ParameterClass* node = nullptr;
  bool elementMissing = false;
};

// The elements of an indexed group. Each element has its own allocation, so adding an
// element never moves the existing ones and links into them stay valid; copying the list
// copies every element.
class ParameterElementList {
  using Store = std::vector<std::unique_ptr<ParameterClass>>;

  template <typename Base, typename Value>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ParameterClass;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;
    Iterator() = default;
    explicit Iterator(Base base) : base_(base) {}
    reference operator*() const { return **base_; }
    pointer operator->() const { return base_->get(); }
    Iterator& operator++() {
      ++base_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++base_;
      return old;
    }
    bool operator==(const Iterator& other) const { return base_ == other.base_; }
    bool operator!=(const Iterator& other) const { return base_ != other.base_; }

   private:
    Base base_{};
  };

 public:
  using iterator = Iterator<Store::iterator, ParameterClass>;
  using const_iterator = Iterator<Store::const_iterator, const ParameterClass>;

  ParameterElementList();
  ParameterElementList(const ParameterElementList& other);
  ParameterElementList(ParameterElementList&& other) noexcept;
  ParameterElementList& operator=(const ParameterElementList& other);
  ParameterElementList& operator=(ParameterElementList&& other) noexcept;
  ~ParameterElementList();

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  ParameterClass& operator[](size_t i) { return *items_[i]; }
  const ParameterClass& operator[](size_t i) const { return *items_[i]; }
  ParameterClass& back() { return *items_.back(); }
  // Appends a freshly constructed node (a new id, links to itself) and returns it.
  ParameterClass& emplace_back();
  void push_back(const ParameterClass& node);
  // Keeps the first count elements, or appends fresh ones up to count.
  void resize(size_t count);
  void clear();
  iterator begin() { return iterator(items_.begin()); }
  iterator end() { return iterator(items_.end()); }
  const_iterator begin() const { return const_iterator(items_.cbegin()); }
  const_iterator end() const { return const_iterator(items_.cend()); }

 private:
  Store items_;
};

class ParameterClass {
 public:
  std::string syntaxName;  // on a top node: "generic" or the simplified syntax's name
  ParameterClass* rootNode;
  ParameterClass* parentNode;
  ParameterClass* referenceTree;  // where names given by sweep and optimisation settings resolve
  int32_t typeCode = ParameterTypeCode::Group;
  std::string valueText;  // on a top node: the tree's device type
  bool boolValue = false;
  bool boolDefault = false;
  int32_t intValue = 0;
  int32_t intDefault = 0;
  int32_t nodeId;  // creation number, so declaration order
  int32_t elementCount = 0;
  int32_t valueCount = 0;
  int32_t elementPosition = 0;
  double doubleValue = 0.0;  // internal unit of the node's unit kind
  double doubleDefault = 0.0;
  double scaleFactor = 1.0;
  std::string name;
  std::string fullName;
  NodePathRecord parentPath;
  std::string textValue;
  std::string textDefault;
  std::vector<int32_t> childIdOrder;
  std::vector<int32_t> intVector;
  std::vector<double> doubleVector;
  std::vector<double> doubleVectorDefault;  // the list declared by SetDoubleVectorDefault
  std::vector<double> curveX;
  std::vector<double> curveY;
  std::vector<bool> boolVector;
  std::vector<std::string> options;
  std::vector<std::string> childOrder;  // declared children in declaration order
  std::vector<std::string> textVector;
  std::map<std::string, ParameterClass> children;
  ParameterElementList elements;
  std::vector<int32_t> elementIndices;  // index numbers as written in names, per element
  std::string description;
  std::string indexName;
  bool valueSet = false;
  bool hasDefault = false;
  bool active = false;
  bool lineMissing = false;
  bool valueImposed = false;
  bool disabled = false;
  bool hasMaterialRequirement = false;
  bool namedInstances = false;
  bool hasSameAsText = false;
  std::string sameAsText;
  std::string materialRequirementValue;
  std::vector<std::string> requiredMaterialSettings;
  SharedList<ParameterConditionRecord> conditions;  // shared by the copies of the node
  UnitRecord unit;
  bool hasBounds = false;
  bool mustBePositive = false;
  double upperBound = 0.0;
  double lowerBound = 0.0;
  bool upperIsError = false;
  bool lowerIsError = false;
  ImportedDataRecord importedData;
  std::shared_ptr<ImageDataClass> imageData;  // shared with the thread's image cache
  nlohmann::json jsonDocument;
  int32_t marker = 0;

  // An empty plain group whose links point to itself; takes the thread's next node id.
  ParameterClass();
  // Copies keep the source's links and node ids. To make a copied tree navigate itself,
  // point its top node's three links at itself and run Finalize.
  ParameterClass(const ParameterClass&) = default;
  ParameterClass(ParameterClass&&) = default;
  ParameterClass& operator=(const ParameterClass&) = default;
  ParameterClass& operator=(ParameterClass&&) = default;
  ~ParameterClass() = default;

  // --- Tree structure and lookup ---

  // The node at the dotted path below this one; missing nodes are created on the way. A
  // part "G(n)" on an indexed group G selects the element with index number n; when no
  // element has that number (or n is no number) the walk stays where it is. On any other
  // G the whole part is a literal child name. Never null, never throws.
  ParameterClass* Lookup(std::string path);
  // The controlling setting of a condition: no parts names a sibling; a non-empty first
  // part starts at the root; an empty part climbs to the parent.
  ParameterClass* LookupRelative(std::vector<std::string> parts, std::string settingName);
  // Whether a child exists at the dotted name. A missing first part of a dotted name is
  // created as an empty group before the rest is tested.
  bool HasChild(std::string childName);
  // The node at the dotted name by exact child names, or null; creates nothing.
  ParameterClass* FindNode(const std::string& dottedName);
  // Element i (from 0) of an indexed group when i is below elementCount, else this node.
  ParameterClass* GetElement(int32_t i);
  std::string GetSyntaxName() const;
  // Names, full names, parent paths, links and declaration order of all descendants.
  void Finalize();
  // Change test: two inactive nodes are equal, two nodes without value are equal, else the
  // values are compared by type and groups child by child. The other node's missing
  // children are fetched through index access and so created.
  bool Equals(ParameterClass& other) const;

  // The setting a sweep or optimisation definition names, resolved below this node part by
  // part; "G(n)" selects the element with index number n of the indexed group G. Creates
  // nothing.
  SettingResolution ResolveSettingName(const std::string& dottedName);

  // --- Applying settings lines ---

  // Gives this node and everything below it its value from the lines, in declaration
  // order: activity, the value by type with units, scaling and bounds, elements of indexed
  // groups from the keys, XY curves, input files, sweep and optimisation targets, required
  // settings. Marks the lines it reads as used. Stops at the first error.
  MessageList ApplySettingsLines(SettingsLineList& lines);

  // --- Value syntax (textValue is the value text of the node's line) ---

  // Removes the single quotes around textValue; exactly two must go.
  MessageList ParseString();
  // Reads textValue as a vector of the node's vector type: [a, b], [a;b], [a b], lin[v1,vn,N],
  // log[v1,vn,N] and [v1:dv:vn], optionally followed by "*factor" and a unit.
  MessageList ParseVector();
  // Scalars: bool "1", "0", "true", "false"; double a number and an optional unit; int a
  // whole number, whose text becomes the integer's.
  MessageList ParseBoolValue();
  MessageList ParseDoubleValue();
  MessageList ParseIntValue();
  // doubleValue must be finite; outside the bounds is an error or a warning; must-be-positive.
  MessageList CheckBounds();
  // textValue must be one of the options.
  MessageList CheckOption();

  // --- Input files ---

  // Imports the file named by textValue by the node's file kind (curve table, image or
  // SunSolve JSON), from disk or, in HDF5-input mode, from the HDF5 input file, and stores
  // it into the results file in store mode. lines, when given, supply the DataGroup of an
  // .h5 curve file.
  MessageList ImportInputFile(const SettingsLineList* lines = nullptr);

  // --- Value access ---

  MessageList GetCurveData(std::vector<double>& x, std::vector<double>& y) const;
  std::string GetStringValue() const { return textValue; }
  std::vector<double> GetVector() const { return doubleVector; }
  // Number of values of a vector setting of any element type (a sweep's Values).
  int32_t GetValueCount() const;
  std::vector<std::string> GetValueStrings() const { return textVector; }
  UnitRecord GetUnit() const { return unit; }
  std::string GetUnitText() const { return unit.givenUnit; }
  // Appends the evaluated tree, written back as settings lines, to the list.
  void CollectSettingsLines(std::vector<std::string>& lines);

  // --- Units ---

  // Binds the unit and its kind from the thread's unit table to this node.
  void SetUnit(std::string unitText);
  // Converts doubleValue from givenUnit into the kind's internal unit.
  MessageList ApplyUnit();

  // --- Typing builders ---

  ParameterClass& SetBool();
  ParameterClass& SetBoolDefault(bool value);
  ParameterClass& SetInt();
  ParameterClass& SetIntDefault(int32_t value);
  ParameterClass& SetDouble(std::string unitText);
  // The default is given in the unit; textValue keeps it in "%f" form ("298.150000").
  ParameterClass& SetDoubleDefault(double value, std::string unitText);
  ParameterClass& SetDoubleVector(std::string unitText);
  // The list is stored unconverted and kept as the default ResetToDefault restores.
  ParameterClass& SetDoubleVectorDefault(std::vector<double> values, std::string unitText);
  ParameterClass& SetString();
  ParameterClass& SetStringDefault(std::string value);
  ParameterClass& SetFile(int32_t fileKind);
  ParameterClass& SetOptions(std::vector<std::string> optionList);
  ParameterClass& SetOptionsDefault(std::vector<std::string> optionList, std::string value);
  ParameterClass& AddOptions(std::vector<std::string> optionList);
  ParameterClass& SetIndexed(std::string indexText);
  ParameterClass& SetNamedInstances();
  // Bounds given in the declared unit, converted with the factor current at this call.
  ParameterClass& SetBounds(double lower, bool lowerError, double upper, bool upperError,
                            bool positive);
  ParameterClass& SetDescription(std::string text);
  ParameterClass& SetMarker(int32_t value);
  ParameterClass& AddMaterialRequirement(std::vector<std::string> materialSettings,
                                         std::string triggerValue);

  // --- Activity conditions ---

  ParameterClass& AddCondition(std::string basePath, std::string controlling,
                               std::vector<std::string> values);
  ParameterClass& AddConditionNot(std::string basePath, std::string controlling,
                                  std::vector<std::string> values);
  ParameterClass& AddConditionOr(std::string basePath, std::string controlling,
                                 std::vector<std::string> values);
  ParameterClass& AddConditionText(std::string text);

  // --- Group builders ---

  // Makes this a plain group; unless the source is this node, its children, conditions and
  // description become copies of the source's. The marker is copied in any case.
  ParameterClass& SetSameAs(const ParameterClass& source);
  ParameterClass& SetSameAsText(std::string text);
  // Copies every child of the source over the same-named child here (others stay), takes
  // the source's conditions, then activates and finalizes this node.
  void AssignChildren(const ParameterClass& source);
  // Copies the source's declarations into this group (plain groups merged level by level);
  // a missing child declared after the catalogue's threshold is not copied.
  ParameterClass& MergeChildren(const ParameterClass& source);
  // Appends an element to an indexed group; returns its position.
  int32_t AddInstance();
  int32_t AddInstanceFrom(const ParameterClass& source);

  // --- Curve (XY) groups ---

  void MakeCurveGroup(std::string xUnit, std::string yUnit);
  void MakeCurveGroupWithBounds(std::string xUnit, std::string yUnit, double xLower,
                                bool xLowerError, double xUpper, bool xUpperError,
                                bool xPositive, double yLower, bool yLowerError, double yUpper,
                                bool yUpperError, bool yPositive);
  ParameterClass& DeclareCurveUnbounded(std::string xUnit, std::string yUnit);
  ParameterClass& DeclareCurve(std::string xUnit, std::string yUnit, double xLower,
                               bool xLowerError, double xUpper, bool xUpperError, bool xPositive,
                               double yLower, bool yLowerError, double yUpper, bool yUpperError,
                               bool yPositive);
  ParameterClass& DeclareCurveWithType(std::string xUnit, std::string yUnit, double xLower,
                                       bool xLowerError, double xUpper, bool xUpperError,
                                       bool xPositive, double yLower, bool yLowerError,
                                       double yUpper, bool yUpperError, bool yPositive,
                                       std::string typeDefault);
  // The constant is stored as given, not scaled by the Y unit.
  ParameterClass& DeclareCurveConst(std::string xUnit, std::string yUnit, double xLower,
                                    bool xLowerError, double xUpper, bool xUpperError,
                                    bool xPositive, double yLower, bool yLowerError,
                                    double yUpper, bool yUpperError, bool yPositive,
                                    double constant);
  ParameterClass& AddCurveTypeOptions(std::vector<std::string> optionList);
  ParameterClass& SetCurveTypeDefault(std::vector<std::string> optionList, std::string value);

  // --- State ---

  // Marks the node active (clearing lineMissing and disabled) and its ancestors up to, not
  // including, the top node.
  void SetActive();
  void SetValueText(std::string text);
  MessageList SetTextValue(std::string text);
  // Back to the declared state: inactive, defaults restored, indexed groups emptied.
  void ResetToDefault();
  // Empties children, declaration order and conditions; options and values stay.
  void Clear();

 private:
  bool IsTopNode() const { return parentNode == this; }
  int32_t AppendElement(const ParameterClass* source);
  // Pieces of ApplySettingsLines.
  void ClearActiveBelow();
  MessageList RetypeSweepValues();
  MessageList RetypeOptimValue();
  MessageList ApplyGroup(SettingsLineList& lines);
  MessageList ApplyIndexedGroup(SettingsLineList& lines, bool required);
  MessageList ApplyValue(SettingsLineList& lines);
  MessageList ReadValueByType(SettingsLineList& lines);
  // Pieces of the value syntax and of ImportInputFile.
  MessageList ReadSingleNumber(double& number, size_t& end) const;
  MessageList ReadVectorElements(const std::vector<std::string>& elements, std::vector<double>& numbers);
  MessageList FinishDoubleVector(std::vector<double> numbers, const std::string& prefix,
                                 const std::string& suffix, bool commaList, bool colonList);
  MessageList ImportCurve(const std::string& key, const std::string& dataGroup);
  MessageList ImportImage(const std::string& key);
  MessageList ImportJson(const std::string& key);
  MessageList ConvertImportedAxis(std::vector<double>& values, ParameterClass* axis, const std::string& unitText,
                                  bool scaled, const std::string& axisName);
  std::string SettingsLineValue() const;
};
