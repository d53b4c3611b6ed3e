/*
 * Keeps settings as a tree of nodes reached by dotted names, and links, compares, resets and
 * writes that tree back as settings lines. A group holds its children by name, and an indexed
 * group also holds one element node per index with its own set of those children. Finalize runs
 * from the top down once the children exist: it sets the paths, the parent and root pointers and
 * childOrder, on which Equals, CollectSettingsLines and relative lookups rely. SetTextValue stores
 * a value and marks the node and its ancestors active, and inactive nodes are left out of the
 * written lines.
 */
#include "settings/ParameterClass.h"

#include <algorithm>
#include <optional>

#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"

// --- Element list ---

ParameterElementList::ParameterElementList() = default;
// Moving hands over the owning pointers, so the element nodes keep their addresses.
ParameterElementList::ParameterElementList(ParameterElementList&& other) noexcept = default;
ParameterElementList& ParameterElementList::operator=(ParameterElementList&& other) noexcept = default;
ParameterElementList::~ParameterElementList() = default;

// Deep copy: each node is built anew, so the two lists share no nodes.
ParameterElementList::ParameterElementList(const ParameterElementList& other) {
  items_.reserve(other.items_.size());
  for (const auto& item : other.items_) items_.push_back(std::make_unique<ParameterClass>(*item));
}

ParameterElementList& ParameterElementList::operator=(const ParameterElementList& other) {
  if (this != &other) {
    // The copy is completed before items_ is replaced, so an exception while copying leaves this
    // list unchanged. The old nodes are destroyed, along with the validity of any pointer to them.
    ParameterElementList copy(other);
    items_ = std::move(copy.items_);
  }
  return *this;
}

// The reference stays valid while the list grows, because growth moves only the pointers and not
// the nodes. It ends when the node is removed.
ParameterClass& ParameterElementList::emplace_back() {
  items_.push_back(std::make_unique<ParameterClass>());
  return *items_.back();
}

void ParameterElementList::push_back(const ParameterClass& node) {
  items_.push_back(std::make_unique<ParameterClass>(node));
}

// Shrinking destroys the nodes at the end; growing appends default nodes that have no names or
// links until Finalize runs on the owning group.
void ParameterElementList::resize(size_t count) {
  if (count < items_.size()) {
    items_.resize(count);
    return;
  }
  while (items_.size() < count) emplace_back();
}

void ParameterElementList::clear() { items_.clear(); }

// --- Dotted names ---

void TextListRecord::Split(const std::string& dotted) {
  text = dotted;
  parts.clear();
  size_t start = 0;
  // Empty parts are kept except after a final dot: ".b" gives "" and "b", "a..b" gives "a", "" and
  // "b", but "a." gives just "a". LookupRelative reads such empty parts as steps upwards.
  while (start < dotted.size()) {
    const size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) {
      parts.push_back(dotted.substr(start));
      return;
    }
    parts.push_back(dotted.substr(start, dot - start));
    start = dot + 1;
  }
}

// The result is built in locals and assigned last, so other may be this same record.
void TextListRecord::Join(const TextListRecord& other, const std::string& name) {
  std::vector<std::string> joinedParts = other.parts;
  std::string joinedText = other.text;
  if (joinedParts.empty()) {
    joinedText = name;
  } else {
    joinedText += ".";
    joinedText += name;
  }
  // The name may itself be dotted: joining "a.b" with "c.d" gives the text "a.b.c.d" and four
  // parts.
  TextListRecord pieces;
  pieces.Split(name);
  AppendList(joinedParts, pieces.parts);
  parts = std::move(joinedParts);
  text = std::move(joinedText);
}

namespace {

// The text that TextListRecord::Join gives for the path followed by the name: an empty text
// has no parts, so the name stands alone.
std::string JoinedText(const std::string& path, const std::string& name) {
  if (path.empty()) return name;
  std::string text;
  text.reserve(path.size() + 1 + name.size());
  return text.append(path).append(1, '.').append(name);
}

// The types for which Finalize and ResetToDefault descend into children.
bool IsGroupType(int32_t type) {
  return type == ParameterTypeCode::Curve || type == ParameterTypeCode::Group ||
         type == ParameterTypeCode::Indexed;
}

}  // namespace

void NodePathRecord::Join(const NodePathRecord& other, const std::string& name) { text = JoinedText(other.text, name); }

// The parts are split from the text on each call, so they cannot get out of step with it.
std::vector<std::string> NodePathRecord::GetParts() const {
  TextListRecord record;
  record.Split(text);
  return record.parts;
}

// --- Construction and lookup ---

ParameterClass::ParameterClass()
    : rootNode(this), parentNode(this), referenceTree(this), nodeId(SettingsRegistry::nodeCounter++) {}

// Walks down from this node. A missing name is inserted as an empty node, so the result is never
// null but a lookup can enlarge the tree; use FindNode to ask without inserting.
ParameterClass* ParameterClass::Lookup(std::string path) {
  TextListRecord record;
  record.Split(path);
  ParameterClass* node = this;
  for (const std::string& part : record.parts) {
    if (part.find('(') == std::string::npos) {
      node = &node->children[part];
      continue;
    }
    const std::vector<std::string> pieces = SplitString(part, "(");
    ParameterClass& group = node->children[pieces.front()];
    // The parentheses count as an index just for an indexed group; otherwise the whole part,
    // brackets included, is the child's name.
    if (group.typeCode != ParameterTypeCode::Indexed) {
      node = &node->children[part];
      continue;
    }
    // For "layer(3)" the piece "3)" is trimmed to "3". With elementIndices {1, 3} the number 3 is
    // found at position 1, so elements[1] is taken: the written index is not the position.
    std::string indexText = pieces.size() > 1 ? pieces[1] : std::string();
    TrimCharRight(indexText, ')');
    const std::optional<int32_t> index = ReadLeadingInt32(indexText);
    // An index that cannot be read or is not listed adds no step, so node stays at the group's
    // parent.
    if (!index) continue;
    const auto found = std::find(group.elementIndices.begin(), group.elementIndices.end(), *index);
    if (found == group.elementIndices.end()) continue;
    const size_t k = static_cast<size_t>(found - group.elementIndices.begin());
    // A listed index whose element does not exist yields the group itself.
    node = k < group.elements.size() ? &group.elements[k] : &group;
  }
  return node;
}

// Without parts the setting is looked up among this node's siblings. A leading empty part starts
// here instead of at the root, and each empty part climbs one level: from a.b.c, the parts "" and
// "x" with setting "y" reach a.b.x.y.
ParameterClass* ParameterClass::LookupRelative(std::vector<std::string> parts, std::string settingName) {
  if (parts.empty()) return parentNode->Lookup(std::move(settingName));
  ParameterClass* node = parts.front().empty() ? this : rootNode;
  for (const std::string& part : parts) node = part.empty() ? node->parentNode : node->Lookup(part);
  return node->Lookup(std::move(settingName));
}

bool ParameterClass::HasChild(std::string childName) {
  const size_t dot = childName.find('.');
  if (dot == std::string::npos) return children.count(childName) > 0;
  // Leading parts are reached through children[], which inserts missing ones; only the last name
  // is tested without inserting.
  return children[childName.substr(0, dot)].HasChild(childName.substr(dot + 1));
}

// Returns null at the first missing part and this node for an empty name. Parts are matched
// literally, so "layer(3)" does not select an element as it does in Lookup.
ParameterClass* ParameterClass::FindNode(const std::string& dottedName) {
  TextListRecord record;
  record.Split(dottedName);
  ParameterClass* node = this;
  for (const std::string& part : record.parts) {
    const auto found = node->children.find(part);
    if (found == node->children.end()) return nullptr;
    node = &found->second;
  }
  return node;
}

// Here i is a position in elements, not a written index. Any other type or an out-of-range
// position returns this node, so the result is never null.
ParameterClass* ParameterClass::GetElement(int32_t i) {
  if (typeCode == ParameterTypeCode::Indexed && i >= 0 && i < elementCount &&
      static_cast<size_t>(i) < elements.size())
    return &elements[static_cast<size_t>(i)];
  return this;
}

std::string ParameterClass::GetSyntaxName() const { return rootNode->syntaxName; }

void ParameterClass::Finalize() {
  if (!IsGroupType(typeCode)) return;
  // The order is built once. Later calls refresh names and links but leave childOrder as it is
  // until Clear empties childIdOrder.
  const bool buildOrder = childIdOrder.empty();
  if (buildOrder) childOrder.clear();
  for (auto& [key, child] : children) {
    if (buildOrder) {
      // Sorts the children by nodeId, which rises as nodes are constructed. Keys a, b, c with ids
      // 7, 3, 5 end as b, c, a. The key goes in first because inserting into childIdOrder
      // invalidates the iterator.
      const auto at = std::lower_bound(childIdOrder.begin(), childIdOrder.end(), child.nodeId);
      childOrder.insert(childOrder.begin() + (at - childIdOrder.begin()), key);
      childIdOrder.insert(at, child.nodeId);
    }
    child.name = key;
    // An unnamed node, such as a top node, adds no step, so its children's full names have no
    // prefix. An indexed group contributes its index name in brackets as a placeholder.
    if (!name.empty()) {
      const std::string step =
          typeCode == ParameterTypeCode::Indexed ? name + "(" + indexName + ")" : name;
      child.parentPath.Join(parentPath, step);
    }
    child.fullName = JoinedText(child.parentPath.text, child.name);
    // These links must be set before the recursion, since the child passes its own rootNode and
    // referenceTree on to its children.
    child.rootNode = rootNode;
    child.referenceTree = referenceTree;
    child.parentNode = this;
    child.Finalize();
  }
  if (typeCode != ParameterTypeCode::Indexed || elementCount <= 0) return;
  // The shortest of the three bounds the loop, so neither elements nor elementIndices is read past
  // its end.
  const size_t count = std::min({static_cast<size_t>(elementCount), elements.size(), elementIndices.size()});
  for (size_t k = 0; k < count; ++k) {
    ParameterClass& element = elements[k];
    element.childOrder = childOrder;
    element.fullName = fullName;
    element.name = name;
    element.rootNode = rootNode;
    element.referenceTree = referenceTree;
    // Uses the written index, not the position: with elementIndices {1, 3} the second element of
    // "layer" has the path "layer(3)".
    const std::string elementPath = fullName + "(" + std::to_string(elementIndices[k]) + ")";
    for (const std::string& childName : childOrder) {
      // Inserts the child if the element lacks it, so each linked element has every name in
      // childOrder.
      ParameterClass& declared = element.children[childName];
      declared.name = childName;
      declared.parentPath.Split(elementPath);
      declared.fullName = JoinedText(declared.parentPath.text, declared.name);
      // The parent is the group and not the element, so climbing from an element's child skips the
      // element.
      declared.parentNode = this;
      declared.rootNode = rootNode;
      declared.referenceTree = referenceTree;
      if (namedInstances) declared.namedInstances = true;
      declared.Finalize();
    }
  }
}

// Two inactive nodes are equal whatever they hold, and two active ones without a value are equal
// without a look at their children. Numbers are compared exactly, in internal units and with no
// tolerance.
bool ParameterClass::Equals(ParameterClass& other) const {
  if (active != other.active) return false;
  if (!active) return true;
  if (typeCode != other.typeCode) return false;
  if (valueSet != other.valueSet) return false;
  if (!valueSet) return true;
  switch (typeCode) {
    case ParameterTypeCode::Bool:
      return boolValue == other.boolValue;
    case ParameterTypeCode::Double:
      return doubleValue == other.doubleValue;
    case ParameterTypeCode::Int:
      return intValue == other.intValue;
    case ParameterTypeCode::Text:
    case ParameterTypeCode::File:
    case ParameterTypeCode::Option:
      return textValue == other.textValue;
    case ParameterTypeCode::IntVector:
      return intVector == other.intVector;
    case ParameterTypeCode::DoubleVector:
      return doubleVector == other.doubleVector;
    case ParameterTypeCode::BoolVector:
      return boolVector == other.boolVector;
    case ParameterTypeCode::FileVector:
    case ParameterTypeCode::OptionVector:
    case ParameterTypeCode::TextVector:
      return textVector == other.textVector;
    case ParameterTypeCode::Curve:
    case ParameterTypeCode::Group: {
      if (children.size() != other.children.size()) return false;
      for (const std::string& childName : childOrder) {
        // The counts match but the names may not; a name missing in other is inserted there, which
        // is why other is not const.
        ParameterClass& theirs = other.children[childName];
        const auto mine = children.find(childName);
        // A child this node lacks compares as an empty, inactive node.
        if (mine == children.end()) {
          if (theirs.active) return false;
          continue;
        }
        if (!mine->second.Equals(theirs)) return false;
      }
      return true;
    }
    case ParameterTypeCode::Indexed: {
      if (elementCount != other.elementCount) return false;
      if (elements.size() != other.elements.size()) return false;
      // A negative elementCount is raised to 0 before the cast, which would otherwise turn it into
      // a huge unsigned number.
      const size_t count = std::min(static_cast<size_t>(std::max(elementCount, 0)), elements.size());
      for (size_t k = 0; k < count; ++k) {
        const ParameterClass& element = elements[k];
        ParameterClass& otherElement = other.elements[k];
        for (const std::string& childName : childOrder) {
          const auto theirs = otherElement.children.find(childName);
          const auto mine = element.children.find(childName);
          // Unlike in a plain group, a child missing on either side makes the elements differ, and
          // nothing is inserted.
          if (theirs == otherElement.children.end() || mine == element.children.end()) return false;
          if (!mine->second.Equals(theirs->second)) return false;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

// On a wrong type x and y keep their contents and an error is returned; otherwise both are
// overwritten with copies.
MessageList ParameterClass::GetCurveData(std::vector<double>& x, std::vector<double>& y) const {
  if (typeCode != ParameterTypeCode::Curve) return MessageListWithError("internal: not an XY group");
  x = curveX;
  y = curveY;
  return MessageList();
}

// --- Writing a tree back as settings lines ---

namespace {

// The texts a and b become ['a' 'b'], and an empty list becomes []. Quotes inside a text are not
// escaped.
std::string QuotedList(const std::vector<std::string>& texts) {
  std::string text = "[";
  for (size_t i = 0; i < texts.size(); ++i) text += (i ? " '" : "'") + texts[i] + "'";
  return text + "]";
}

struct WrittenUnit {
  std::string text;
  double factor;
};

// The unit a number is written back in: the unit it was given in, unless that unit holds a
// character that ends the statement in a settings line ('%' starts a comment, so "5 %" would
// read back as 5); then the declared unit, then the kind's internal unit.
WrittenUnit UnitToWrite(const UnitRecord& unit) {
  const auto safe = [](const std::string& text) { return text.find_first_of("%;") == std::string::npos; };
  if (safe(unit.givenUnit)) return {unit.givenUnit, unit.activeFactor};
  if (safe(unit.declaredUnit)) return {unit.declaredUnit, unit.declaredFactor};
  // A factor of exactly 1 marks the internal unit, so the number needs no conversion.
  for (size_t i = 0; i < unit.kindUnits.size() && i < unit.kindFactors.size(); ++i)
    if (unit.kindFactors[i] == 1.0 && safe(unit.kindUnits[i])) return {unit.kindUnits[i], 1.0};
  return {"", 1.0};
}

}  // namespace

std::string ParameterClass::SettingsLineValue() const {
  if (!valueSet) return "[NOT ASSIGNED]";
  const bool kelvin = unit.kindName == "temperature";
  // Values are held in the internal unit and written in the unit chosen above, except
  // temperatures, whose offsets make kelvin the only unit that round-trips.
  const WrittenUnit written = kelvin ? WrittenUnit{"K", 1.0} : UnitToWrite(unit);
  const auto number = [&](double x) {
    // The factor is the number of internal units in one written unit: 0.002 held with factor 0.001
    // is written as 2. A zero factor leaves the value undivided.
    if (written.factor != 0.0) x /= written.factor;
    return FormatNumberDigits(x, 15);
  };
  std::string unitSuffix;
  if (!written.text.empty() && written.text != " ") unitSuffix = " " + written.text;
  switch (typeCode) {
    case ParameterTypeCode::Bool:
      return boolValue ? "1" : "0";
    case ParameterTypeCode::Int:
      return std::to_string(intValue);
    case ParameterTypeCode::Double:
    case ParameterTypeCode::OptimValue:
      return number(doubleValue) + unitSuffix;
    case ParameterTypeCode::IntVector: {
      std::string text = "[";
      for (size_t i = 0; i < intVector.size(); ++i) text += (i ? " " : "") + std::to_string(intVector[i]);
      return text + "]";
    }
    case ParameterTypeCode::DoubleVector: {
      std::string text = "[";
      for (size_t i = 0; i < doubleVector.size(); ++i) text += (i ? " " : "") + number(doubleVector[i]);
      // The unit stands once after the bracket and applies to all the numbers.
      return text + "]" + unitSuffix;
    }
    case ParameterTypeCode::BoolVector: {
      std::string text = "[";
      for (size_t i = 0; i < boolVector.size(); ++i) text += (i ? " " : "") + std::string(boolVector[i] ? "1" : "0");
      return text + "]";
    }
    case ParameterTypeCode::FileVector:
    case ParameterTypeCode::OptionVector:
    case ParameterTypeCode::TextVector:
    case ParameterTypeCode::SweepValues:
      return QuotedList(textVector);
    default:
      return "'" + textValue + "'";
  }
}

void ParameterClass::CollectSettingsLines(std::vector<std::string>& lines) {
  // An inactive or disabled node hides its whole subtree, even if children below it are active.
  if (!active || disabled) return;
  if (typeCode == ParameterTypeCode::Curve || typeCode == ParameterTypeCode::Group) {
    for (const std::string& childName : childOrder) {
      ParameterClass& child = children[childName];
      // Puts a blank line before each top-level entry that will be written. Indexed groups are
      // excluded because their own branch adds one before each element.
      if (IsTopNode() && child.active && !child.disabled && !child.lineMissing &&
          child.typeCode != ParameterTypeCode::Indexed)
        lines.emplace_back();
      child.CollectSettingsLines(lines);
    }
    return;
  }
  if (typeCode == ParameterTypeCode::Indexed) {
    for (ParameterClass& element : elements) {
      if (parentNode->IsTopNode()) lines.emplace_back();
      // The element's own active flag is not consulted; each child decides for itself whether it
      // is written.
      for (const std::string& childName : childOrder) element.Lookup(childName)->CollectSettingsLines(lines);
    }
    return;
  }
  if (lineMissing) return;
  lines.push_back(fullName + " = " + SettingsLineValue() + ";");
}

// --- State ---

void ParameterClass::SetActive() {
  active = true;
  lineMissing = false;
  disabled = false;
  // Climbs through parentNode, so the node must already be linked by Finalize. The top node's own
  // flag is not changed, nor is that of an element, which the climb skips.
  for (ParameterClass* node = parentNode; !node->IsTopNode(); node = node->parentNode) node->active = true;
}

// Stores the text alone; active, valueSet and the typed values stay as they were.
void ParameterClass::SetValueText(std::string text) { valueText = std::move(text); }

MessageList ParameterClass::SetTextValue(std::string text) {
  textValue = std::move(text);
  SetActive();
  valueSet = true;
  return MessageList();
}

void ParameterClass::ResetToDefault() {
  active = false;
  // With a default, valueSet keeps its state; without one it is cleared and the old value merely
  // stops counting. Types not listed in the switch keep their current value.
  if (hasDefault) {
    switch (typeCode) {
      case ParameterTypeCode::Bool:
        boolValue = boolDefault;
        break;
      case ParameterTypeCode::Double:
        doubleValue = doubleDefault;
        // A single number is mirrored as a one-entry vector, so both fields agree after a reset.
        doubleVector = {doubleDefault};
        break;
      case ParameterTypeCode::DoubleVector:
        doubleValue = doubleDefault;
        doubleVector = doubleVectorDefault;
        break;
      case ParameterTypeCode::Text:
      case ParameterTypeCode::Option:
        textValue = textDefault;
        break;
      case ParameterTypeCode::Int:
        intValue = intDefault;
        break;
      default:
        break;
    }
  } else {
    valueSet = false;
  }
  if (!IsGroupType(typeCode)) return;
  for (auto& [key, child] : children) child.ResetToDefault();
  if (typeCode == ParameterTypeCode::Indexed) {
    // Destroys the element nodes, so pointers to them end here. elementIndices is kept, and Lookup
    // with an old index then returns the group.
    elements.clear();
    elementCount = 0;
  }
}

void ParameterClass::Clear() {
  children.clear();
  childOrder.clear();
  // Must be emptied together with childOrder, because Finalize rebuilds the order only when this
  // list is empty.
  childIdOrder.clear();
  conditions.clear();
  // With a count of 0, Finalize skips the elements and GetElement returns the group.
  elementCount = 0;
}

int32_t ParameterClass::GetValueCount() const {
  switch (typeCode) {
    case ParameterTypeCode::DoubleVector:
      return static_cast<int32_t>(doubleVector.size());
    case ParameterTypeCode::IntVector:
      return static_cast<int32_t>(intVector.size());
    case ParameterTypeCode::BoolVector:
      return static_cast<int32_t>(boolVector.size());
    // All remaining types report the size of textVector, so a scalar number is not counted as one
    // value.
    default:
      return static_cast<int32_t>(textVector.size());
  }
}
