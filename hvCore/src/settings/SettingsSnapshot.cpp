#include "settings/SettingsSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/TextHelpers.h"
#include "settings/ParameterClass.h"

namespace {

// The first byte of a node's record.
enum NodeState : char {
  kEmpty = 0,     // inactive: equal to every other inactive node
  kNoValue = 1,   // active without value: its type follows
  kWithValue = 2  // active with a value: its type and value follow
};

// Ends the list of child records of a group; no setting has this name.
const std::string kEndOfChildren(1, '\0');

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  bool comparable = true;

  void Node(const ParameterClass& node) {
    if (!node.active) {
      out_.push_back(kEmpty);
      return;
    }
    out_.push_back(node.valueSet ? kWithValue : kNoValue);
    Put(node.typeCode);
    if (node.valueSet) Value(node);
  }

 private:
  template <typename T>
  void Put(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out_.append(bytes, sizeof(T));
  }
  void Put(const std::string& text) {
    Put(static_cast<uint32_t>(text.size()));
    out_.append(text);
  }
  // Equal numbers give equal bytes: -0 is written as 0; a NaN, equal to nothing, makes the
  // snapshot differ from every other.
  void PutNumber(double x) {
    if (std::isnan(x)) comparable = false;
    Put(x == 0.0 ? 0.0 : x);
  }
  template <typename List, typename Each>
  void PutList(const List& list, Each each) {
    Put(static_cast<uint64_t>(list.size()));
    for (const auto& item : list) each(item);
  }
  // A child record: its name, the length of its record, the record.
  template <typename Record>
  void Child(const std::string& name, Record record) {
    Put(name);
    const size_t lengthAt = out_.size();
    Put(uint32_t{0});
    record();
    const auto length = static_cast<uint32_t>(out_.size() - lengthAt - sizeof(uint32_t));
    std::memcpy(&out_[lengthAt], &length, sizeof(length));
  }
  // The active children of a group, in the order of their names; an inactive child is left
  // out, since it compares as equal to a missing one.
  void Children(const ParameterClass& group) {
    for (const auto& [name, child] : group.children)
      if (child.active) Child(name, [&] { Node(child); });
    Put(kEndOfChildren);
  }

  void Value(const ParameterClass& node) {
    switch (node.typeCode) {
      case ParameterTypeCode::Bool:
        return Put(node.boolValue);
      case ParameterTypeCode::Double:
        return PutNumber(node.doubleValue);
      case ParameterTypeCode::Int:
        return Put(node.intValue);
      case ParameterTypeCode::Text:
      case ParameterTypeCode::File:
      case ParameterTypeCode::Option:
        return Put(node.textValue);
      case ParameterTypeCode::IntVector:
        return PutList(node.intVector, [&](int32_t v) { Put(v); });
      case ParameterTypeCode::DoubleVector:
        return PutList(node.doubleVector, [&](double v) { PutNumber(v); });
      case ParameterTypeCode::BoolVector:
        return PutList(node.boolVector, [&](bool v) { Put(v); });
      case ParameterTypeCode::FileVector:
      case ParameterTypeCode::OptionVector:
      case ParameterTypeCode::TextVector:
        return PutList(node.textVector, [&](const std::string& v) { Put(v); });
      case ParameterTypeCode::Curve:
      case ParameterTypeCode::Group:
        return Children(node);
      case ParameterTypeCode::Indexed: {
        Put(node.elementCount);
        Put(static_cast<uint64_t>(node.elements.size()));
        const size_t count = std::min(static_cast<size_t>(std::max(node.elementCount, 0)), node.elements.size());
        for (size_t k = 0; k < count; ++k) {
          const int32_t number = k < node.elementIndices.size() ? node.elementIndices[k] : static_cast<int32_t>(k + 1);
          Child(std::to_string(number), [&] {
            // An element is recorded as a group of its children.
            out_.push_back(kWithValue);
            Put(ParameterTypeCode::Group);
            Children(node.elements[k]);
          });
        }
        return Put(kEndOfChildren);
      }
      default:
        // A type Equals does not compare is never equal.
        comparable = false;
    }
  }

  std::string& out_;
};

// Reads the records written above; every read is bounds-checked, so a walk that leaves the
// buffer ends as not found.
class Reader {
 public:
  Reader(const std::string& bytes, size_t at, size_t end) : bytes_(bytes), at_(at), end_(end) {}

  template <typename T>
  std::optional<T> Get() {
    if (end_ - at_ < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::optional<std::string> GetText() {
    const std::optional<uint32_t> length = Get<uint32_t>();
    if (!length || end_ - at_ < *length) return std::nullopt;
    std::string text = bytes_.substr(at_, *length);
    at_ += *length;
    return text;
  }
  bool Skip(size_t count) {
    if (end_ - at_ < count) return false;
    at_ += count;
    return true;
  }
  size_t at() const { return at_; }

 private:
  const std::string& bytes_;
  size_t at_;
  size_t end_;
};

struct Span {
  size_t at = 0;
  size_t length = 0;
};

// The type of the node recorded in the span when it is active with a value.
std::optional<int32_t> TypeWithValue(const std::string& bytes, Span node) {
  Reader reader(bytes, node.at, node.at + node.length);
  const std::optional<char> state = reader.Get<char>();
  if (!state || *state != kWithValue) return std::nullopt;
  return reader.Get<int32_t>();
}

// The record named 'name' among the child records of the group (or, for an indexed group,
// among its elements, named by their index numbers) recorded in the span.
std::optional<Span> Child(const std::string& bytes, Span node, const std::string& name) {
  const std::optional<int32_t> type = TypeWithValue(bytes, node);
  if (!type) return std::nullopt;
  Reader reader(bytes, node.at + 1 + sizeof(int32_t), node.at + node.length);
  if (*type == ParameterTypeCode::Indexed) {
    if (!reader.Skip(sizeof(int32_t) + sizeof(uint64_t))) return std::nullopt;
  } else if (*type != ParameterTypeCode::Group && *type != ParameterTypeCode::Curve) {
    return std::nullopt;
  }
  while (true) {
    const std::optional<std::string> childName = reader.GetText();
    if (!childName || *childName == kEndOfChildren) return std::nullopt;
    const std::optional<uint32_t> length = reader.Get<uint32_t>();
    if (!length) return std::nullopt;
    if (*childName == name) return Span{reader.at(), *length};
    if (!reader.Skip(*length)) return std::nullopt;
  }
}

}  // namespace

SettingsSnapshot::SettingsSnapshot() : bytes_(1, kEmpty) {}

SettingsSnapshot::SettingsSnapshot(const ParameterClass& node) {
  Writer writer(bytes_);
  writer.Node(node);
  comparable_ = writer.comparable;
}

SettingsSnapshot SettingsSnapshot::At(const std::string& dottedName) const {
  TextListRecord record;
  record.Split(dottedName);
  Span node{0, bytes_.size()};
  for (const std::string& part : record.parts) {
    std::optional<Span> next;
    const size_t open = part.find('(');
    if (open != std::string::npos) {
      const std::optional<Span> group = Child(bytes_, node, part.substr(0, open));
      if (group && TypeWithValue(bytes_, *group) == ParameterTypeCode::Indexed) {
        // As in Lookup: an index that is no number or that no element has leaves the walk
        // where it is.
        std::string indexText = part.substr(open + 1);
        TrimCharRight(indexText, ')');
        const std::optional<int32_t> index = ReadLeadingInt32(indexText);
        if (!index) continue;
        next = Child(bytes_, *group, std::to_string(*index));
        if (!next) continue;
      }
    }
    if (!next) next = Child(bytes_, node, part);
    if (!next) return SettingsSnapshot();
    node = *next;
  }
  SettingsSnapshot found;
  found.bytes_ = bytes_.substr(node.at, node.length);
  found.comparable_ = comparable_;
  return found;
}
