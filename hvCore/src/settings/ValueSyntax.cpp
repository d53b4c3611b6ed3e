// Value syntax of settings lines: quoted texts, scalars, the vector notations with their
// units and scaling factors, and the bounds and option checks every parsed value passes.
#include "settings/ValueSyntax.h"

#include <climits>
#include <cmath>

#include "foundation/LoggerClass.h"
#include "foundation/NumericHelpers.h"
#include "foundation/TextHelpers.h"
#include "settings/ParameterClass.h"

namespace {

std::string VectorProblem(const std::string& key) { return "vector syntax problem for parameter '" + key + "'"; }

std::string EmptyValue(const std::string& key) { return "value for parameter '" + key + "' is empty"; }

std::string TooManyValues(const std::string& key) { return VectorProblem(key) + ": more than 1000000 values"; }

void Trim(std::string& text) {
  TrimLeft(text);
  TrimRight(text);
}

bool IsDoubleVector(int32_t type) { return type == ParameterTypeCode::DoubleVector; }

bool IsTextVector(int32_t type) {
  return type == ParameterTypeCode::FileVector || type == ParameterTypeCode::OptionVector ||
         type == ParameterTypeCode::TextVector;
}

// [v1:dv:vn]: v1, then the running sum while it lies within vn. The tolerance scales with
// the larger of |vn| and |dv|, so a list ending at 0 keeps its last point; a value within it
// is stored as vn exactly.
MessageList ColonList(double first, double step, double last, const std::string& key, std::vector<double>& values) {
  MessageList messages;
  // NaN has to be caught first, since it would slip through both tests below: each comparison with
  // it is false.
  if (!std::isfinite(first) || !std::isfinite(step) || !std::isfinite(last)) {
    messages.AddError(VectorProblem(key) + ": v1, dv and vn of the [v1:dv:vn] syntax must be finite numbers");
    return messages;
  }
  if (step == 0.0) {
    messages.AddError(VectorProblem(key) + ": when using the [v1:dv:vn] syntax, dv can not be zero");
    return messages;
  }
  // A list of n steps holds n + 1 values, so [0:1:999999] just fits the limit and one step more is
  // refused. A step leading away from vn gives a negative count and passes; the loop then stops at
  // once, so [5:1:1] yields only 5.
  const double steps = (last - first) / step;
  if (steps >= static_cast<double>(kMaxVectorValues)) {
    messages.AddError(TooManyValues(key));
    return messages;
  }
  // [0:0.1:0.3] adds up to 0.30000000000000004, which lies within 3e-10 of the end and is stored
  // as 0.3; the next sum, about 0.4, ends the loop. Falling lists get ten times the tolerance of
  // rising ones.
  const double scale = std::max(std::fabs(last), std::fabs(step));
  const double tolerance = step > 0 ? 1e-9 * scale : 1e-8 * scale;
  values.assign(1, first);
  double sum = first;
  while (true) {
    const double next = sum + step;
    if (next == sum) break;  // a step below the resolution of the sum
    sum = next;
    const bool within = step > 0 ? sum <= last + tolerance : sum >= last - tolerance;
    if (!within) break;
    if (values.size() >= kMaxVectorValues) {
      messages.AddError(TooManyValues(key));
      return messages;
    }
    values.push_back(std::fabs(sum - last) <= tolerance ? last : sum);
  }
  return messages;
}

}  // namespace

// Quotes are counted by the loss in length, and the text stays stripped even when the answer is
// false: 'abc without a closing quote becomes abc. Blanks outside the quotes have to be trimmed
// beforehand, because they hide the quotes.
bool RemoveEnclosingQuotes(std::string& text) {
  const size_t length = text.size();
  TrimCharLeft(text, '\'');
  TrimCharRight(text, '\'');
  return length - text.size() == 2;
}

// The two flags pass on which notation was found: FinishDoubleVector allows a lin or log prefix
// only with commaList and expands v1:dv:vn only with colonList. A single value such as 5 comes
// back as one element with both flags false.
VectorElements SplitVectorBody(const std::string& body) {
  VectorElements split;
  split.elements = SplitString(body, ";");
  if (split.elements.size() > 1) return split;
  split.elements = SplitString(body, ",");
  if (split.elements.size() > 1) {
    split.commaList = true;
    return split;
  }
  std::string rest = body;
  const std::vector<std::string> quoted = SplitString(body, "'");
  if (quoted.size() > 1) {
    std::vector<std::string> texts;
    // For 'a b' 'c' the split at the quotes gives a b, a blank and c; the blank piece is dropped
    // and the quotes are put back, because ParseString later insists on them.
    for (std::string piece : quoted) {
      Trim(piece);
      if (!piece.empty()) texts.push_back("'" + piece + "'");
    }
    if (texts.size() != 1) {
      split.elements = std::move(texts);
      return split;
    }
    rest = texts.front();
  }
  for (const char* separator : {" ", "\t"}) {
    split.elements = SplitString(rest, separator);
    if (split.elements.size() > 1) return split;
  }
  split.elements = SplitString(rest, ":");
  split.colonList = split.elements.size() > 1;
  return split;
}

// The values are matched by position, so they must stay in the order of the BoundsRecord members;
// two swapped flags would still compile.
BoundsRecord BoundsOf(const ParameterClass& node) {
  return {node.hasBounds, node.mustBePositive, node.lowerBound, node.upperBound, node.lowerIsError, node.upperIsError};
}

void SetBoundsRecord(ParameterClass& node, const BoundsRecord& bounds) {
  node.hasBounds = bounds.hasBounds;
  node.mustBePositive = bounds.mustBePositive;
  node.lowerBound = bounds.lowerBound;
  node.upperBound = bounds.upperBound;
  node.lowerIsError = bounds.lowerIsError;
  node.upperIsError = bounds.upperIsError;
}

MessageList ParameterClass::ParseString() {
  MessageList messages;
  if (!RemoveEnclosingQuotes(textValue))
    messages.AddError("value for parameter '" + fullName + "' must be a 'string' (i.e. enclosed in single quotes)");
  return messages;
}

MessageList ParameterClass::ParseBoolValue() {
  MessageList messages;
  if (textValue == "1" || textValue == "true") {
    boolValue = true;
  } else if (textValue == "0" || textValue == "false") {
    boolValue = false;
  } else {
    messages.AddError("parameter '" + fullName + "' must be either 1, 0, 'true' or 'false'");
  }
  return messages;
}

// end receives the position where the number stopped. The text behind it is not judged here;
// ParseDoubleValue takes it as the unit.
MessageList ParameterClass::ReadSingleNumber(double& number, size_t& end) const {
  MessageList messages;
  if (!ReadLeadingDouble(textValue, number, end))
    messages.AddError("parameter '" + fullName + "' must be a single number");
  return messages;
}

MessageList ParameterClass::ParseDoubleValue() {
  double number = 0.0;
  size_t end = 0;
  MessageList messages = ReadSingleNumber(number, end);
  if (messages.hasError) return messages;
  std::string rest = textValue.substr(end);
  TrimLeft(rest);
  unit.givenUnit = rest.empty() ? unit.declaredUnit : rest;
  doubleValue = number * scaleFactor;
  messages.Merge(ApplyUnit());
  if (messages.hasError) return messages;
  // CheckBounds compares in the internal unit, so it has to follow the conversion.
  messages.Merge(CheckBounds());
  return messages;
}

MessageList ParameterClass::ParseIntValue() {
  double number = 0.0;
  size_t end = 0;
  MessageList messages = ReadSingleNumber(number, end);
  if (messages.hasError) return messages;
  // The range is tested before the cast, which is undefined for a double outside int32_t. NaN
  // fails the first comparison, an infinity one of the other two.
  if (std::trunc(number) != number || number < INT32_MIN || number > INT32_MAX) {
    messages.AddError("parameter '" + fullName + "' must be an integer number");
    return messages;
  }
  intValue = static_cast<int32_t>(number);
  // CheckBounds reads doubleValue, so an integer has to be stored there as well. The text is
  // rewritten in plain form, 1e3 becoming 1000.
  doubleValue = number;
  textValue = std::to_string(intValue);
  messages.Merge(CheckBounds());
  return messages;
}

// Judges doubleValue alone, in the internal unit. A value exactly on a bound passes. A breach on a
// side not marked as an error gives a warning and leaves the value unclamped, after which the
// positive test still runs.
MessageList ParameterClass::CheckBounds() {
  MessageList messages;
  if (!std::isfinite(doubleValue)) {
    messages.AddError("value of '" + fullName + "' must not be NaN or Inf");
    return messages;
  }
  if (!hasBounds) return messages;
  const bool below = doubleValue < lowerBound;
  const bool above = doubleValue > upperBound;
  if (below || above) {
    // The bounds are shown in the declared unit: an upper bound of 0.01 cm with "um" reads 0.01 /
    // 1e-4 = 100.
    const std::string text = "value of '" + fullName + "' out of bounds (" +
                             FormatNumber(lowerBound / unit.declaredFactor) + " to " +
                             FormatNumber(upperBound / unit.declaredFactor) + " " + unit.declaredUnit + ")";
    if ((below && lowerIsError) || (above && upperIsError)) {
      messages.AddError(text);
      return messages;
    }
    messages.AddWarning(text);
  }
  if (mustBePositive && doubleValue <= 0.0)
    messages.AddError("value of '" + fullName + "' must be greater than zero");
  return messages;
}

MessageList ParameterClass::CheckOption() {
  MessageList messages;
  for (const std::string& option : options)
    if (option == textValue) return messages;
  std::string list;
  for (size_t i = 0; i < options.size(); ++i) list += (i ? ", '" : "'") + options[i] + "'";
  messages.AddError("invalid option '" + textValue + "' for parameter '" + fullName + "' (valid options: " + list +
                    ")");
  return messages;
}

// Takes the text apart into prefix, body and suffix: log[1,100,3]*2 nm gives log, then 1,100,3 and
// then *2 nm. ReadVectorElements reads the body, and for double vectors FinishDoubleVector applies
// prefix, factor and unit. Other types accept neither a factor nor a unit.
MessageList ParameterClass::ParseVector() {
  MessageList messages;
  // Each reading starts from the declared unit, so a unit left by an earlier value (or by a
  // file header) never carries over to a value written without one.
  unit.givenUnit = unit.declaredUnit;
  const std::string bracketError = "value for parameter '" + fullName + "' must be a vector defined by [sqare brackets]";
  if (textValue.find('[') == std::string::npos || textValue.find(']') == std::string::npos) {
    messages.AddError(bracketError);
    return messages;
  }
  const std::vector<std::string> outer = SplitString(textValue, "[");
  // SplitString drops empty pieces, so a text starting with [ gives one piece, and the body is
  // then the first piece, not the second.
  std::string prefix = outer.size() >= 2 ? outer[0] : std::string();
  std::string body = outer.size() >= 2 ? outer[1] : outer[0];
  const std::vector<std::string> inner = SplitString(body, "]");
  body = inner[0];
  std::string suffix = inner.size() > 1 ? inner[1] : std::string();
  Trim(prefix);
  Trim(body);
  Trim(suffix);
  // A suffix is either a unit, as in [1,2] nm, or a factor that starts with * and may carry a unit
  // behind it. Only the factor form is left in suffix for later.
  if (!suffix.empty() && suffix.front() != '*') {
    unit.givenUnit = suffix;
    suffix.clear();
  }
  if (body.find_first_of("[]") != std::string::npos) {
    messages.AddError(bracketError);
    return messages;
  }
  if (body.empty()) {
    messages.AddError(EmptyValue(fullName));
    return messages;
  }
  const VectorElements split = SplitVectorBody(body);
  valueCount = static_cast<int32_t>(split.elements.size());
  intVector.clear();
  doubleVector.clear();
  boolVector.clear();
  if (IsTextVector(typeCode)) textVector.clear();
  // A colon list stands for numbers still to be computed, which is supported for double vectors
  // only. The size test also guarantees ColonList its three numbers.
  if (split.colonList && (!IsDoubleVector(typeCode) || split.elements.size() != 3)) {
    messages.AddError(VectorProblem(fullName));
    return messages;
  }
  std::vector<double> numbers;
  messages.Merge(ReadVectorElements(split.elements, numbers));
  if (messages.hasError) return messages;
  if (IsDoubleVector(typeCode)) {
    messages.Merge(FinishDoubleVector(std::move(numbers), prefix, suffix, split.commaList, split.colonList));
    return messages;
  }
  if (!suffix.empty()) {
    messages.AddError(VectorProblem(fullName) + ": a scaling factor can only be applied to a double vector");
  } else if (!unit.givenUnit.empty()) {
    messages.AddError(VectorProblem(fullName) + ": a unit can only be applied to a double vector");
  }
  return messages;
}

// Stores integers, flags and texts straight in the node, but hands doubles back in numbers,
// because in lin[0,1,5] or [0:0.1:1] they only describe the list. Scaling, units and bounds must
// therefore wait for FinishDoubleVector.
MessageList ParameterClass::ReadVectorElements(const std::vector<std::string>& elements,
                                               std::vector<double>& numbers) {
  MessageList messages;
  for (const std::string& element : elements) {
    switch (typeCode) {
      case ParameterTypeCode::IntVector: {
        // Both readings must agree, so an element such as 2.5, whose leading integer 2 differs
        // from its number, is refused and not cut.
        const std::optional<int32_t> integer = ReadLeadingInt32(element);
        double number = 0.0;
        size_t end = 0;
        if (!integer || !ReadLeadingDouble(element, number, end) || number != static_cast<double>(*integer)) {
          messages.AddError("vector values for parameter '" + fullName + "' must be integer numbers");
          return messages;
        }
        intVector.push_back(*integer);
        break;
      }
      case ParameterTypeCode::DoubleVector: {
        double number = 0.0;
        size_t end = 0;
        if (!ReadLeadingDouble(element, number, end)) {
          messages.AddError("vector values for parameter '" + fullName + "' must be numbers");
          return messages;
        }
        numbers.push_back(number);
        break;
      }
      case ParameterTypeCode::BoolVector:
        if (element == "1" || element == "true") {
          boolVector.push_back(true);
        } else if (element == "0" || element == "false") {
          boolVector.push_back(false);
        } else {
          messages.AddError("vector values for parameter '" + fullName + "' must be either 1, 0, true or false");
          return messages;
        }
        break;
      default: {
        // ParseString and CheckOption work on textValue, so each element is placed there in turn;
        // the text of the whole vector is gone afterwards.
        textValue = element;
        Trim(textValue);
        if (ParseString().hasError) {
          messages.Clear();
          messages.AddError("vector values for parameter '" + fullName + "' must be 'strings' using single quotes");
          return messages;
        }
        textVector.push_back(textValue);
        if (typeCode == ParameterTypeCode::OptionVector) messages.Merge(CheckOption());
        if (typeCode == ParameterTypeCode::FileVector) messages.Merge(ImportInputFile());
        if (messages.hasError) return messages;
        break;
      }
    }
  }
  return messages;
}

// Expands the notation first, then applies the factor, and last converts and checks value by
// value. Without a prefix [0,1,5] is the three values 0, 1 and 5; with lin it asks for a grid of 5
// values from 0 to 1.
MessageList ParameterClass::FinishDoubleVector(std::vector<double> numbers, const std::string& prefix,
                                               const std::string& suffix, bool commaList, bool colonList) {
  MessageList messages;
  if (commaList && !prefix.empty()) {
    if (prefix != "lin" && prefix != "log") {
      messages.AddError(VectorProblem(fullName) + ": invalid prefix '" + prefix + "'");
      return messages;
    }
    if (numbers.size() < 3) {
      messages.AddError(VectorProblem(fullName));
      return messages;
    }
    const double count = numbers[2];
    // Tested on the double before the cast to int and before MakeGrid builds the list. NaN passes
    // this test and fails the next, as it is unequal to itself.
    if (count > static_cast<double>(kMaxVectorValues)) {
      messages.AddError(TooManyValues(fullName));
      return messages;
    }
    if (std::trunc(count) != count) {
      messages.AddError(VectorProblem(fullName) + ": when using the [v1,vn,N] syntax, N must be an integer number");
      return messages;
    }
    if (count < 1) {
      messages.AddError(EmptyValue(fullName));
      return messages;
    }
    numbers = MakeGrid(numbers[0], numbers[1], static_cast<int>(count), prefix);
  } else if (!commaList && !prefix.empty()) {
    messages.AddError(VectorProblem(fullName) + ": a prefix can only be used for the [v1,vn,N] syntax");
    return messages;
  } else if (colonList) {
    std::vector<double> values;
    messages.Merge(ColonList(numbers[0], numbers[1], numbers[2], fullName, values));
    if (messages.hasError) return messages;
    numbers = std::move(values);
  }
  if (!suffix.empty()) {
    std::string factorText = suffix.substr(1);
    TrimLeft(factorText);
    double factor = 0.0;
    size_t end = 0;
    if (!ReadLeadingDouble(factorText, factor, end)) {
      messages.AddError(VectorProblem(fullName) + ": invalid scaling factor");
      return messages;
    }
    std::string rest = factorText.substr(end);
    TrimLeft(rest);
    // A unit behind the factor replaces the declared one: [1,2]*5 nm becomes 5 and 10 nm, stored
    // as 5e-7 and 1e-6 cm when scaleFactor is 1.
    if (!rest.empty()) unit.givenUnit = rest;
    for (double& value : numbers) value *= factor;
  }
  doubleVector = std::move(numbers);
  valueCount = static_cast<int32_t>(doubleVector.size());
  for (double& value : doubleVector) {
    // ApplyUnit and CheckBounds work on doubleValue, so each element passes through it and is
    // written back, and the last one remains there. After an error the elements from the failing
    // one on are still unconverted in doubleVector.
    doubleValue = value * scaleFactor;
    messages.Merge(ApplyUnit());
    if (messages.hasError) return messages;
    messages.Merge(CheckBounds());
    if (messages.hasError) return messages;
    value = doubleValue;
  }
  return messages;
}
