/*
 * Feeds the value text of a settings line to a declared node and checks the stored value or the
 * exact message. Each call of Apply builds a new tree with the single setting Optics.Value, and
 * the declaration passed in decides which syntax is legal for it. The text is then parsed,
 * converted into the internal unit and tested against bounds. Since the tree is replaced on each
 * call, value() shows the result of the latest Apply only, and a test has to read it before the
 * next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "FreshSettings.h"
#include "settings/ParameterClass.h"

namespace {

using Numbers = std::vector<double>;
using Names = std::vector<std::string>;

const std::string kKey = "Optics.Value";

class ValueSyntax : public FreshSettings {
 protected:
  // Declares Optics.Value in a fresh tree, applies one line for it with the value text and
  // returns what the application reported; the node is value(). The line is made directly,
  // since the statement parser would cut a value at ';' or '%'.
  MessageList Apply(const std::function<void(ParameterClass&)>& declare, const std::string& valueText) {
    // Assigning a new root destroys the previous tree, so a reference obtained from value() must
    // not be kept across calls.
    root = std::make_unique<ParameterClass>();
    // The node's type, unit and bounds have to be in place before Finalize, and the line is
    // applied only after that.
    declare(*root->Lookup(kKey));
    root->Finalize();
    SettingsFileEntry line;
    line.name = kKey;
    line.value = valueText;
    // No parser has run on this entry, so the flag is set by hand to have the line count as a
    // well-formed one.
    line.valid = true;
    lines.assign(1, line);
    return root->ApplySettingsLines(lines);
  }
  ParameterClass& value() { return *root->Lookup(kKey); }

  std::unique_ptr<ParameterClass> root;
  SettingsLineList lines;
};

std::string Errors(const MessageList& messages) {
  std::string text;
  for (const std::string& error : messages.errors) text += error + "\n";
  return text;
}

void ExpectValues(const Numbers& actual, const Numbers& expected, const std::string& what) {
  // This assertion leaves only the helper, not the calling test. That is enough to keep the loop
  // below from reading past the end of a shorter vector.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-12 * std::fabs(expected[i])) << what << " element " << i;
}

const auto kNanometreVector = [](ParameterClass& node) { node.SetDoubleVector("nm"); };
const auto kPlainVector = [](ParameterClass& node) { node.SetDoubleVector(""); };

}  // namespace

TEST_F(ValueSyntax, DoubleVectorNotationsInADeclaredUnit) {
  // Values are held in cm: 1 nm = 1e-7 cm.
  const Numbers threeFourFive = {3e-5, 4e-5, 5e-5};
  // The scaling factor is applied to the written numbers and the unit after that: [1,2]*2 um is 2
  // um and 4 um, held as 2e-4 and 4e-4 cm. Without a unit the declared nm counts, so [3,4,5] * 100
  // is 300, 400 and 500 nm.
  const struct {
    const char* text;
    Numbers values;
  } cases[] = {
      {"[300, 400, 500]", threeFourFive},
      {"[300;400;500]", threeFourFive},
      {"[300 400 500]", threeFourFive},
      {"[300\t400\t500]", threeFourFive},
      {"[3,4,5]*100 nm", threeFourFive},
      {"[3,4,5] * 100", threeFourFive},
      {"[0.3, 1.2] um", {3e-5, 1.2e-4}},
      {"[1,2]*2 um", {2e-4, 4e-4}},
      {"[1,2;3]", {1e-7, 3e-7}},
  };
  for (const auto& c : cases) {
    const MessageList messages = Apply(kNanometreVector, c.text);
    ASSERT_FALSE(messages.hasError) << c.text << ": " << Errors(messages);
    ExpectValues(value().doubleVector, c.values, c.text);
    // The count is stored beside the vector and has to follow its size, as other code may read
    // either one.
    EXPECT_EQ(value().valueCount, static_cast<int32_t>(c.values.size())) << c.text;
  }
}

TEST_F(ValueSyntax, LinearAndLogarithmicGrids) {
  // N counts the points with both ends included, so the step is (1200 - 300) / 9 = 100 nm.
  ASSERT_FALSE(Apply(kNanometreVector, "lin[300,1200,10]").hasError);
  Numbers linear;
  for (int i = 0; i < 10; ++i) linear.push_back((300 + 100 * i) * 1e-7);
  ExpectValues(value().doubleVector, linear, "lin");
  // Seven points span six decades, which makes one per decade, from 1e-3 nm = 1e-10 cm up to 1e3
  // nm = 1e-4 cm.
  ASSERT_FALSE(Apply(kNanometreVector, "log[1e-3,1e3,7]").hasError);
  ExpectValues(value().doubleVector, {1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4}, "log");
  EXPECT_EQ(value().valueCount, 7);
  // The step is (10 - 1) / 3 = 3. The plain vector has no unit, so the numbers are stored as
  // written.
  ASSERT_FALSE(Apply(kPlainVector, "lin[1,10,4]").hasError);
  ExpectValues(value().doubleVector, {1, 4, 7, 10}, "lin[1,10,4]");
  ASSERT_FALSE(Apply(kPlainVector, "log[1,100,3,99]").hasError) << "elements after N are ignored";
  ExpectValues(value().doubleVector, {1, 10, 100}, "log[1,100,3]");
}

TEST_F(ValueSyntax, ColonListsEndAtTheirLastValue) {
  // Both texts describe the same grid: (1200 - 300) / 10 = 90 steps and hence 91 values. In the
  // second one the list is built first and each value is then multiplied by 1000.
  for (const char* text : {"[300:10:1200]", "[0.3:0.01:1.2]*1000"}) {
    ASSERT_FALSE(Apply(kNanometreVector, text).hasError) << text;
    Numbers expected;
    for (int i = 0; i <= 90; ++i) expected.push_back((300 + 10 * i) * 1e-7);
    ExpectValues(value().doubleVector, expected, text);
    EXPECT_EQ(value().valueCount, 91) << text;
  }
  // The count is the number of steps plus one: [0.7:-0.05:-0.5] covers 1.2 in steps of 0.05, which
  // is 24 steps and 25 values. If the first step already leads away from vn, as in [5:1:2], only
  // the start value remains.
  const struct {
    const char* text;
    size_t count;
    double last;
  } cases[] = {
      {"[1:-0.25:0]", 5, 0.0},
      // Lists ending at 0 keep that point although the running sum misses 0 by rounding.
      {"[0.7:-0.05:0]", 15, 0.0},
      {"[0.3:-0.1:0]", 4, 0.0},
      {"[-0.3:0.1:0]", 4, 0.0},
      {"[0:0.1:1]", 11, 1.0},
      {"[0.7:-0.05:-0.5]", 25, -0.5},
      {"[5:1:2]", 1, 5.0},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(Apply(kPlainVector, c.text).hasError) << c.text;
    ASSERT_EQ(value().doubleVector.size(), c.count) << c.text;
    // The comparison is exact on purpose. Adding up steps such as 0.05, which has no exact binary
    // form, would end slightly beside vn.
    EXPECT_EQ(value().doubleVector.back(), c.last) << c.text << " ends exactly at vn";
  }
  ASSERT_FALSE(Apply(kPlainVector, "[1:-0.25:0]").hasError);
  // Quarters are exact in binary, so here the whole list can be compared without a tolerance.
  EXPECT_EQ(value().doubleVector, (Numbers{1, 0.75, 0.5, 0.25, 0}));
}

TEST_F(ValueSyntax, VectorErrorsNameTheKey) {
  // Syntax errors share this beginning; a detail may follow after a colon. A wrong number of
  // elements, as in lin[1,10] or [1:2:3:4], gives the bare text.
  const std::string problem = "vector syntax problem for parameter '" + kKey + "'";
  // Each text has one defect and must give exactly one error. A prefix demands commas, so both ;
  // and : are refused behind lin. The limit of 1000000 values holds for a given N and for a count
  // that follows from the step: [0:1e-12:1] would need about 1e12 values. N = 5e9 does not even
  // fit into 32 bits and still has to end in the same message.
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"[]", "value for parameter '" + kKey + "' is empty"},
      {"[ ]", "value for parameter '" + kKey + "' is empty"},
      {"300, 400", "value for parameter '" + kKey + "' must be a vector defined by [sqare brackets]"},
      {"]1, 2[", "value for parameter '" + kKey + "' is empty"},
      {"lin[1,10,4.5]", problem + ": when using the [v1,vn,N] syntax, N must be an integer number"},
      {"lin[1;10;4]", problem + ": a prefix can only be used for the [v1,vn,N] syntax"},
      {"lin[1:1:4]", problem + ": a prefix can only be used for the [v1,vn,N] syntax"},
      {"abc[1,10,4]", problem + ": invalid prefix 'abc'"},
      {"lin[1,10]", problem},
      {"lin[1,10,0]", "value for parameter '" + kKey + "' is empty"},
      {"lin[1,10,2e6]", problem + ": more than 1000000 values"},
      {"lin[1,10,5e9]", problem + ": more than 1000000 values"},
      {"[1:0:2]", problem + ": when using the [v1:dv:vn] syntax, dv can not be zero"},
      {"[1:2]", problem},
      {"[1:2:3:4]", problem},
      {"[0:1e-12:1]", problem + ": more than 1000000 values"},
      {"[1, x]", "vector values for parameter '" + kKey + "' must be numbers"},
      {"[1,2]*x", problem + ": invalid scaling factor"},
      {"[1,2] parsec",
       "unit 'parsec' not valid for '" + kKey + "' (valid units are: 'km', 'm', 'dm', 'cm', 'mm', 'um', 'nm', )"},
  };
  for (const auto& c : cases) {
    const MessageList messages = Apply(kNanometreVector, c.text);
    ASSERT_EQ(messages.errors.size(), 1u) << c.text << ": " << Errors(messages);
    EXPECT_EQ(messages.errors[0], c.error) << c.text;
  }
}

TEST_F(ValueSyntax, IntBoolTextAndOptionVectors) {
  // The vector types in this test are declared by writing typeCode directly, without a unit,
  // because units belong to double vectors.
  const auto intVector = [](ParameterClass& node) { node.typeCode = ParameterTypeCode::IntVector; };
  ASSERT_FALSE(Apply(intVector, "[1, -2, 3]").hasError);
  EXPECT_EQ(value().intVector, (std::vector<int32_t>{1, -2, 3}));
  const std::string problem = "vector syntax problem for parameter '" + kKey + "'";
  // Elements must be written as plain integers, so 1e3 is refused although its value is whole.
  // 3000000000 lies above the 32-bit maximum of 2147483647 and must not wrap around. Ranges,
  // scaling factors and units are left to double vectors, and the last two have a message of their
  // own.
  const struct {
    const char* text;
    std::string error;
  } intErrors[] = {
      {"[1.5]", "vector values for parameter '" + kKey + "' must be integer numbers"},
      {"[1e3]", "vector values for parameter '" + kKey + "' must be integer numbers"},
      {"[3000000000]", "vector values for parameter '" + kKey + "' must be integer numbers"},
      {"[x]", "vector values for parameter '" + kKey + "' must be integer numbers"},
      {"[1:1:3]", problem},
      {"[1,2]*2", problem + ": a scaling factor can only be applied to a double vector"},
      {"[1,2] um", problem + ": a unit can only be applied to a double vector"},
  };
  for (const auto& c : intErrors) {
    const MessageList messages = Apply(intVector, c.text);
    ASSERT_EQ(messages.errors.size(), 1u) << c.text << ": " << Errors(messages);
    EXPECT_EQ(messages.errors[0], c.error) << c.text;
  }

  const auto boolVector = [](ParameterClass& node) { node.typeCode = ParameterTypeCode::BoolVector; };
  ASSERT_FALSE(Apply(boolVector, "[1,0,true,false]").hasError);
  EXPECT_EQ(value().boolVector, (std::vector<bool>{true, false, true, false}));
  // An integer list takes a blank after the comma, while a boolean list with one is refused.
  EXPECT_EQ(Apply(boolVector, "[1, 0]").errors,
            Names{"vector values for parameter '" + kKey + "' must be either 1, 0, true or false"});

  const auto textVector = [](ParameterClass& node) { node.typeCode = ParameterTypeCode::TextVector; };
  // Comma, blank and semicolon all separate strings. The quotes are dropped from the stored text
  // but required in the input, as the next check shows.
  for (const char* text : {"['a', 'b']", "['a' 'b']", "['a';'b']"}) {
    ASSERT_FALSE(Apply(textVector, text).hasError) << text;
    EXPECT_EQ(value().textVector, (Names{"a", "b"})) << text;
  }
  EXPECT_EQ(Apply(textVector, "[a, b]").errors,
            Names{"vector values for parameter '" + kKey + "' must be 'strings' using single quotes"});

  // Options are stored in textVector like plain strings; the difference is that each element must
  // occur in the node's option list.
  const auto optionVector = [](ParameterClass& node) {
    node.typeCode = ParameterTypeCode::OptionVector;
    node.options = {"a", "b"};
  };
  ASSERT_FALSE(Apply(optionVector, "['b', 'a']").hasError);
  EXPECT_EQ(value().textVector, (Names{"b", "a"}));
  EXPECT_EQ(Apply(optionVector, "['a', 'c']").errors,
            Names{"invalid option 'c' for parameter '" + kKey + "' (valid options: 'a', 'b')"});
}

TEST_F(ValueSyntax, NumbersCarryTheirUnit) {
  // The offset counts as well as the factor: 26.85 + 273.15 = 300 K. The unit the value was
  // written in is remembered on the node.
  ASSERT_FALSE(Apply([](ParameterClass& node) { node.SetDouble("K"); }, "26.85 degC").hasError);
  EXPECT_NEAR(value().doubleValue, 300, 1e-9);
  EXPECT_EQ(value().unit.givenUnit, "degC");
  ASSERT_FALSE(Apply([](ParameterClass& node) { node.SetDouble("um"); }, "2 mm").hasError);
  EXPECT_DOUBLE_EQ(value().doubleValue, 0.2) << "held in cm";
  ASSERT_FALSE(Apply([](ParameterClass& node) { node.SetDouble("um"); }, "2").hasError);
  EXPECT_DOUBLE_EQ(value().doubleValue, 2e-4);
  EXPECT_EQ(value().unit.givenUnit, "um") << "a value without unit is in the declared unit";
  // A unit may follow the number without a blank. Reading has to take the exponent up to 16 and
  // leave cm-3 as the unit, whose factor is 1.
  ASSERT_FALSE(Apply([](ParameterClass& node) { node.SetDouble("cm-3"); }, "1e16cm-3").hasError);
  EXPECT_EQ(value().doubleValue, 1e16);
  ASSERT_FALSE(Apply([](ParameterClass& node) { node.SetDouble(" "); }, "5 %").hasError);
  EXPECT_DOUBLE_EQ(value().doubleValue, 0.05);
  const MessageList wrongKind = Apply([](ParameterClass& node) { node.SetDouble("um"); }, "5 s");
  ASSERT_EQ(wrongKind.errors.size(), 1u);
  // A search that may only match at position 0 tests how the message begins, which leaves the list
  // of valid time or length units open.
  EXPECT_EQ(wrongKind.errors[0].rfind("unit 's' not valid for '" + kKey + "'", 0), 0u) << wrongKind.errors[0];
}

TEST_F(ValueSyntax, ScalarFormsAndTheirErrors) {
  const auto boolean = [](ParameterClass& node) { node.SetBool(); };
  const auto integer = [](ParameterClass& node) { node.SetInt(); };
  const auto number = [](ParameterClass& node) { node.SetDouble(""); };
  const auto text = [](ParameterClass& node) { node.SetString(); };
  const std::string notString = "value for parameter '" + kKey + "' must be a 'string' (i.e. enclosed in single quotes)";
  const std::string notInteger = "parameter '" + kKey + "' must be an integer number";
  const std::string notNumber = "parameter '" + kKey + "' must be a single number";
  // Integers have two messages: abc is no number at all, while 2.5, 3e9 and nan are read as
  // numbers but fit no 32-bit integer. For doubles, 1e999 overflows and is refused as a number,
  // whereas nan is read and then refused for its value. Booleans are case-sensitive, so True
  // fails.
  const struct {
    std::function<void(ParameterClass&)> declare;
    const char* text;
    std::string error;
  } errors[] = {
      {boolean, "yes", "parameter '" + kKey + "' must be either 1, 0, 'true' or 'false'"},
      {boolean, "True", "parameter '" + kKey + "' must be either 1, 0, 'true' or 'false'"},
      {integer, "2.5", notInteger},
      {integer, "3e9", notInteger},
      {integer, "nan", notInteger},
      {integer, "abc", notNumber},
      {number, "abc", notNumber},
      {number, "1e999", notNumber},
      {number, "nan", "value of '" + kKey + "' must not be NaN or Inf"},
      {text, "abc", notString},
      {text, "'abc", notString},
      {text, "'''", notString},
  };
  for (const auto& c : errors) {
    const MessageList messages = Apply(c.declare, c.text);
    ASSERT_EQ(messages.errors.size(), 1u) << c.text << ": " << Errors(messages);
    EXPECT_EQ(messages.errors[0], c.error) << c.text;
  }

  ASSERT_FALSE(Apply(integer, "2.0").hasError);
  EXPECT_EQ(value().intValue, 2);
  // The stored text is rewritten from the integer, so the input 2.0 ends up as 2.
  EXPECT_EQ(value().textValue, "2");
  ASSERT_FALSE(Apply(integer, "-7 apples").hasError) << "a rest behind an integer is ignored";
  EXPECT_EQ(value().intValue, -7);
  ASSERT_FALSE(Apply(boolean, "true").hasError);
  EXPECT_TRUE(value().boolValue);
  ASSERT_FALSE(Apply(boolean, "0").hasError);
  EXPECT_FALSE(value().boolValue);
  // A doubled quote inside a string is kept as two characters and not reduced to one. A lone quote
  // between the outer ones, as in the error table above, makes the string invalid.
  const struct {
    const char* text;
    const char* value;
  } texts[] = {{"'abc'", "abc"}, {"''", ""}, {"'it''s'", "it''s"}};
  for (const auto& c : texts) {
    ASSERT_FALSE(Apply(text, c.text).hasError) << c.text;
    EXPECT_EQ(value().textValue, c.value) << c.text;
  }
}

TEST_F(ValueSyntax, OptionsAreComparedExactly) {
  const auto option = [](ParameterClass& node) { node.SetOptions({"a", "b", "c"}); };
  ASSERT_FALSE(Apply(option, "'b'").hasError);
  EXPECT_EQ(value().textValue, "b");
  EXPECT_EQ(Apply(option, "'d'").errors,
            Names{"invalid option 'd' for parameter '" + kKey + "' (valid options: 'a', 'b', 'c')"});
  // The options are lower case, so a capital letter is enough to have the value refused.
  EXPECT_EQ(Apply(option, "'B'").errors.size(), 1u);
}

TEST_F(ValueSyntax, BoundsWarnOrRefuseInTheDeclaredUnit) {
  // In SetBounds the flag behind each bound turns its warning into an error, and the last flag
  // demands a value greater than zero. The bounds are given in the declared unit, here um.
  const auto warnings = [](ParameterClass& node) { node.SetDouble("um").SetBounds(1, false, 100, false, false); };
  MessageList messages = Apply(warnings, "500");
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(messages.warnings, Names{"value of '" + kKey + "' out of bounds (1 to 100 um)"});
  // 500 um is above the limit of 100 um and is stored as 0.05 cm.
  EXPECT_DOUBLE_EQ(value().doubleValue, 0.05) << "a value outside warning bounds is kept";
  EXPECT_FALSE(Apply(warnings, "100").hasWarning) << "a value on a bound passes";

  const auto errors = [](ParameterClass& node) { node.SetDouble("um").SetBounds(0.1, true, 1e4, true, true); };
  // The value is brought to the declared unit for the comparison: 2 cm is 2e4 um, above 1e4 um.
  EXPECT_EQ(Apply(errors, "2 cm").errors, Names{"value of '" + kKey + "' out of bounds (0.1 to 1e+4 um)"});

  const auto positive = [](ParameterClass& node) { node.SetDouble("V").SetBounds(0, false, 2, false, true); };
  // Zero lies on the lower bound and so passes it without a warning; only the stricter test for a
  // positive value stops it.
  messages = Apply(positive, "0");
  EXPECT_EQ(messages.errors, Names{"value of '" + kKey + "' must be greater than zero"});
  EXPECT_TRUE(messages.warnings.empty());
  messages = Apply(positive, "-1");
  EXPECT_EQ(messages.warnings, Names{"value of '" + kKey + "' out of bounds (0 to 2 V)"});
  EXPECT_EQ(messages.errors, Names{"value of '" + kKey + "' must be greater than zero"})
      << "must-be-positive is tested after a bounds warning";

  const auto fraction = [](ParameterClass& node) { node.SetDouble(" ").SetBounds(0, false, 1, false, false); };
  // 150 % is 1.5 and exceeds 1. The declared unit is a single blank, so the message has two blanks
  // before its closing bracket.
  EXPECT_EQ(Apply(fraction, "150 %").warnings, Names{"value of '" + kKey + "' out of bounds (0 to 1  )"});

  const auto vectorBounds = [](ParameterClass& node) {
    node.SetDoubleVector("V").SetBounds(-0.2, false, 2.5, false, false);
  };
  // One element outside the bounds gives one warning for the whole vector, and no element is
  // dropped or clipped.
  messages = Apply(vectorBounds, "[-0.3, 0.7]");
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(messages.warnings, Names{"value of '" + kKey + "' out of bounds (-0.2 to 2.5 V)"});
  ExpectValues(value().doubleVector, {-0.3, 0.7}, "kept with a warning");
  const auto positiveVector = [](ParameterClass& node) {
    node.SetDoubleVector(" ").SetBounds(1e-6, false, 10, false, true);
  };
  // The test for a positive value covers every element: the 1 passes and the 0 behind it still
  // causes the error.
  EXPECT_EQ(Apply(positiveVector, "[1, 0]").errors, Names{"value of '" + kKey + "' must be greater than zero"});
}
