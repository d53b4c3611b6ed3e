/*
 * Pins down the unit table and the conversions built on it. A value arrives in a given unit, and
 * ApplyUnit turns it into the internal unit of the same kind, the one with factor 1, such as cm
 * for lengths. ValueInGivenUnit goes the opposite way, while ConvertUnit and GetUnitFactor use
 * only the factors, without temperature offsets. The last tests check the table itself, because
 * the conversions depend on each name belonging to a single kind.
 */
#include "settings/Units.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FreshSettings.h"
#include "settings/ParameterClass.h"

namespace {

class Units : public FreshSettings {};

// A node declared in one unit that receives a value written in another, as a settings line
// would give it.
ParameterClass Given(const std::string& declared, double value, const std::string& given, MessageList* messages) {
  // The unit is declared before the raw value goes in, and ApplyUnit runs last because it replaces
  // doubleValue in place with the internal value.
  ParameterClass node;
  node.SetDouble(declared);
  node.fullName = "Test.Value";
  node.doubleValue = value;
  node.unit.givenUnit = given;
  *messages = node.ApplyUnit();
  return node;
}

}  // namespace

TEST_F(Units, ApplyUnitConvertsIntoTheInternalUnit) {
  // The declared unit only fixes the kind; the result is in the internal unit. So 2 mm on a node
  // declared in um becomes 0.2, in cm. Temperatures also take an offset: 77 degF is (77 - 32) * 5
  // / 9 + 273.15 = 298.15 K. The speed 36 km/h is 10 m/s, held as 1000 cm/s.
  const struct {
    const char* declared;
    double value;
    const char* given;
    double expected;
  } cases[] = {
      {"um", 2, "mm", 0.2},
      {"um", 2, "um", 2e-4},
      {"cm", 3, "km", 3e5},
      {"K", 25, "degC", 298.15},
      {"K", 25, "Celcius", 298.15},
      {"K", 77, "degF", 298.15},
      {"K", 300, "K", 300},
      {"degC", 300, "K", 300},
      {" ", 5, "%", 0.05},
      {" ", 5, "percent", 0.05},
      {"mA/cm2", 40, "A/m2", 4e-3},
      {"rad", 90, "deg", 90 * 0.0174533},
      {"J", 1, "eV", 1},
      {"eV", 1, "J", 6.24150912549e18},
      {"kmh-1", 36, "km/h", 1000},
  };
  for (const auto& c : cases) {
    MessageList messages;
    const ParameterClass node = Given(c.declared, c.value, c.given, &messages);
    EXPECT_FALSE(messages.hasError) << c.declared << " " << c.given;
    EXPECT_NEAR(node.doubleValue, c.expected, 1e-12 * std::fabs(c.expected)) << c.declared << " " << c.given;
  }
}

TEST_F(Units, ValueInGivenUnitUndoesApplyUnitOffsetsIncluded) {
  const struct {
    const char* declared;
    double value;
    const char* given;
  } cases[] = {
      {"K", 25, "degC"}, {"K", -40, "Celcius"}, {"K", 77, "degF"}, {"K", 300, "K"},
      {"um", 120, "um"}, {"cm-3", 1.5e16, "cm-3"}, {"mA/cm2", 40, "A/m2"}, {" ", 5, "%"},
  };
  for (const auto& c : cases) {
    MessageList messages;
    const ParameterClass node = Given(c.declared, c.value, c.given, &messages);
    ASSERT_FALSE(messages.hasError) << c.given;
    // The row with -40 needs the fabs, since a negative tolerance would fail even for an exact
    // result.
    EXPECT_NEAR(ValueInGivenUnit(node.doubleValue, c.given), c.value, 1e-12 * std::fabs(c.value)) << c.given;
  }
  // A blank or unknown unit name hands the value back unchanged; the function returns a plain
  // number and has no way to report an error.
  EXPECT_EQ(ValueInGivenUnit(7.5, ""), 7.5);
  EXPECT_EQ(ValueInGivenUnit(7.5, "no such unit"), 7.5);
}

TEST_F(Units, ApplyUnitRecordsTheFactorOfTheGivenUnit) {
  MessageList messages;
  const ParameterClass node = Given("um", 2, "mm", &messages);
  // Both factors lead to cm: 1e-4 for the declared um and 0.1 for the given mm. The value is
  // scaled by the second, 2 * 0.1 = 0.2.
  EXPECT_DOUBLE_EQ(node.unit.declaredFactor, 1e-4);
  EXPECT_DOUBLE_EQ(node.unit.activeFactor, 0.1);
  EXPECT_EQ(node.unit.kindName, "length");
  EXPECT_EQ(node.GetUnitText(), "mm");
  EXPECT_EQ(node.GetUnit().declaredUnit, "um");
}

TEST_F(Units, ApplyUnitRefusesAUnitOfAnotherKind) {
  MessageList messages;
  // The node is built here without Given because the message quotes fullName, and Given would set
  // that to Test.Value.
  ParameterClass node;
  node.SetDouble("cm-3");
  node.fullName = "Doping.Concentration";
  node.doubleValue = 7;
  node.unit.givenUnit = "cm";
  messages = node.ApplyUnit();
  ASSERT_EQ(messages.errors.size(), 1u);
  // The message lists the units of the declared kind in table order, each followed by a comma and
  // a blank, the last one included.
  EXPECT_EQ(messages.errors[0],
            "unit 'cm' not valid for 'Doping.Concentration' (valid units are: 'm-3', 'cm-3', '1/m3', '1/cm3', )");
  // A refused unit leaves the raw number in place, not scaled.
  EXPECT_EQ(node.doubleValue, 7);
}

TEST_F(Units, UnknownDeclaredUnitAcceptsNoUnitAndEmptyDeclaredUnitIgnoresAll) {
  MessageList messages;
  // The given unit equals the declared one and is still refused: a declared unit outside the table
  // has no kind, so its list of valid units is empty.
  ParameterClass unknown = Given("furlong", 3, "furlong", &messages);
  EXPECT_EQ(unknown.unit.kindName, "");
  EXPECT_EQ(unknown.unit.declaredFactor, 1.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "unit 'furlong' not valid for 'Test.Value' (valid units are: )");
  EXPECT_EQ(unknown.doubleValue, 3);

  // Given assigns the whole message list, so the error of the first node does not carry over into
  // this check.
  ParameterClass plain = Given("", 3, "cm", &messages);
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(plain.doubleValue, 3);
  EXPECT_EQ(plain.unit.kindName, "unitless");
}

TEST_F(Units, ConvertUnit) {
  const struct {
    const char* from;
    const char* to;
    double expected;  // for the value 2; NaN marks the kind error
  } cases[] = {
      {"mA/cm2", "A/m2", 20},
      {"A/m2", "mA/cm2", 0.2},
      {"um", "nm", 2000},
      {"degC", "K", 2},  // no offset here
      {"", "cm", 2},
      {"cm", "a.u.", 2},
      {"cm", "s", NAN},
      {"foo", "bar", NAN},
      {"foo", "cm", NAN},
      {"cm", "foo", NAN},
  };
  // The result is the value times the factor of the source unit divided by that of the target: 2
  // mA/cm2 gives 2 * 1e-3 / 1e-4 = 20 A/m2. A unitless name on either side leaves the number as it
  // is.
  for (const auto& c : cases) {
    double value = 2;
    const MessageList messages = ConvertUnit(c.from, c.to, value);
    // NaN is unequal even to itself, so the rows that expect an error can only be picked out with
    // isnan.
    if (std::isnan(c.expected)) {
      ASSERT_EQ(messages.errors.size(), 1u) << c.from << " " << c.to;
      EXPECT_EQ(messages.errors[0], "unit conversion not possible due to different unit types");
      EXPECT_EQ(value, 2) << c.from << " " << c.to;
    } else {
      EXPECT_FALSE(messages.hasError) << c.from << " " << c.to;
      EXPECT_NEAR(value, c.expected, 1e-12 * c.expected) << c.from << " " << c.to;
    }
  }
}

TEST_F(Units, GetUnitFactor) {
  const struct {
    const char* unit;
    double expected;
  } cases[] = {{"J", 6.24150912549e18}, {"a.u.", 1}, {"", 1}, {"um", 1e-4}, {"deg", 0.0174533}, {"Ohmm", 100},
               {"furlong", -5}};
  for (const auto& c : cases) {
    // The start value differs from the real factors in the table above, so the furlong row shows
    // that an unknown unit leaves the output untouched and reports no error.
    double factor = -5;
    EXPECT_FALSE(GetUnitFactor(c.unit, factor).hasError);
    EXPECT_EQ(factor, c.expected) << c.unit;
  }
}

TEST_F(Units, TableHasTwentyNineKindsEachWithItsInternalUnit) {
  EXPECT_EQ(SettingsRegistry::unitNames.size(), 29u);
  EXPECT_EQ(SettingsRegistry::unitFactors.size(), 29u);
  std::map<std::string, std::string> kindOfUnit;
  for (const auto& [kind, names] : SettingsRegistry::unitNames) {
    // Names and factors are parallel lists matched by index, so a missing entry in one would pair
    // the later units with wrong factors.
    EXPECT_EQ(names.size(), SettingsRegistry::unitFactors.at(kind).size()) << kind;
    bool hasInternalUnit = false;
    for (double factor : SettingsRegistry::unitFactors.at(kind)) hasInternalUnit = hasInternalUnit || factor == 1.0;
    EXPECT_TRUE(hasInternalUnit) << kind;
    // A unit name must name one kind only, or SetUnit would depend on the table order.
    for (const std::string& name : names) EXPECT_TRUE(kindOfUnit.emplace(name, kind).second) << name;
  }
  EXPECT_EQ(SettingsRegistry::unitNames.at("volumeDensity"),
            (std::vector<std::string>{"m-3", "cm-3", "1/m3", "1/cm3"}));
  // A single blank is a unit name of its own here, distinct from the empty string. Settings
  // declared with it accept percent values.
  EXPECT_EQ(SettingsRegistry::unitNames.at("fraction")[2], " ");
}

TEST_F(Units, BuildUnitTableRestartsNodeIds) {
  const auto declare = [] {
    // The table is rebuilt before the root is made, so the numbering starts again at 0 with the
    // root and two equal declarations yield equal ids.
    BuildUnitTable();
    ParameterClass root;
    root.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
    root.Lookup("Optics.Curve")->DeclareCurveUnbounded("nm", " ");
    root.Finalize();
    std::vector<int32_t> ids = {root.nodeId, root.Lookup("Thermal.T")->nodeId,
                                root.Lookup("Optics.Curve.DataGroup")->nodeId};
    return ids;
  };
  const std::vector<int32_t> first = declare();
  EXPECT_EQ(first.front(), 0);
  EXPECT_EQ(declare(), first);
}
