/*
 * Checks how a contact's resistivity and MIS saturation current follow from its settings, and the
 * tunnelling formula behind that current. The fixture evaluates settings lines and initializes a
 * contact from the first contact feature. The last two tests build small parameter trees by hand,
 * for an inactive model and for a missing temperature.
 */
#include "device/LumpedContactResistClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DeviceSettings.h"

namespace {

const std::string kContact = "ContactFeature(1).";

class ContactResistanceFromSettings : public DeviceTree {
 protected:
  // Each line gets the contact's prefix. The temperature is set for all cases because the current
  // computed from MIS properties depends on it.
  LumpedContactResistClass Read(const Lines& contactLines) {
    Lines lines = {"Thermal.T = 300 K"};
    for (const std::string& line : contactLines) lines.push_back(kContact + line);
    Evaluate(lines);
    LumpedContactResistClass contact;
    bool changed = false;
    ParameterClass* group = settings.genericTree.FindNode("ContactFeature")->GetElement(0);
    const MessageList messages = contact.Initialize(*group, &changed);
    // ASSERT cannot be used in a function that returns a value. The message is picked only on an
    // error, since front() on an empty list is undefined.
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
    return contact;
  }
};

}  // namespace

TEST_F(ContactResistanceFromSettings, OhmicContactHasItsResistivityAndNoMISCurrent) {
  const LumpedContactResistClass contact = Read({"CurrentTransportModel = 'ohmic'", "OhmicResistivity = 1e-3 Ohmcm2"});
  EXPECT_DOUBLE_EQ(contact.ohmicResistivity, 1e-3);
  EXPECT_EQ(contact.MISJ0, 0.0);
}

TEST_F(ContactResistanceFromSettings, MISWithGivenJ0StillReadsTheOhmicResistivity) {
  const LumpedContactResistClass contact = Read({"CurrentTransportModel = 'MIS'", "MISInputType = 'J0'",
                                                 "J0 = 1e-12", "OhmicResistivity = 0.5 Ohmcm2"});
  EXPECT_DOUBLE_EQ(contact.MISJ0, 1e-12);
  EXPECT_DOUBLE_EQ(contact.ohmicResistivity, 0.5);
}

// At 300 K, 120.173 * 300^2 * exp(-10.2463) gives 383.8. A Schottky barrier of 0.5 eV multiplies
// this by exp(-0.5 / 0.02585), about 4e-9, which gives 1.529e-6.
TEST_F(ContactResistanceFromSettings, MISPropertiesGiveRichardsonTimesTunnellingTimesBarrierFactor) {
  const struct {
    double schottky;
    double J0;
  } cases[] = {{0.0, 383.8}, {0.5, 1.529e-6}};
  for (const auto& row : cases) {
    const LumpedContactResistClass contact =
        Read({"CurrentTransportModel = 'MIS'", "MISInputType = 'MIS properties'", "TunnelBarrier = 1 eV",
              "TunnelThickness = 1 nm", "EffectiveMass = 1", "SchottkyBarrier = " + std::to_string(row.schottky),
              "OhmicResistivity = 1"});
    EXPECT_NEAR(contact.MISJ0, row.J0, 1e-3 * row.J0) << row.schottky;
  }
}

TEST(TunnellingExponent, IsMinus10Point2463ForOneEVOneNanometreAndScalesWithThickness) {
  EXPECT_NEAR(TunnellingExponent(1.0, 1e-7, 1.0), -10.2463, 5e-5);
  // Doubling the thickness squares the tunnelling factor.
  const double single = MISSaturationCurrent(300, 1.0, 1e-7, 1.0, 0.0) / (120.173 * 9e4);
  // With no Schottky barrier, dividing by 120.173 * 300^2 leaves just the tunnelling factor.
  // Thicknesses are in cm, so 2e-7 is 2 nm.
  const double twice = MISSaturationCurrent(300, 1.0, 2e-7, 1.0, 0.0) / (120.173 * 9e4);
  EXPECT_NEAR(twice, single * single, 1e-12 * single);
}

TEST_F(ContactResistanceFromSettings, InactiveModelKeepsTheValuesOfAnEarlierRead) {
  LumpedContactResistClass contact = Read({"CurrentTransportModel = 'ohmic'", "OhmicResistivity = 1e-3 Ohmcm2"});
  ParameterClass inactive;
  // An inactive transport model makes Initialize succeed without overwriting the resistivity from
  // the first read.
  inactive.Lookup("CurrentTransportModel")->active = false;
  inactive.Finalize();
  bool changed = false;
  EXPECT_FALSE(contact.Initialize(inactive, &changed).hasError);
  EXPECT_DOUBLE_EQ(contact.ohmicResistivity, 1e-3);
}

TEST(LumpedContactResist, MissingTemperatureIsAnInternalError) {
  ParameterClass root;
  root.Lookup("Contact.CurrentTransportModel")->textValue = "MIS";
  root.Lookup("Contact.CurrentTransportModel")->active = true;
  root.Lookup("Contact.MISInputType")->textValue = "MIS properties";
  // The tree has no Thermal.T, which the MIS properties path needs, so Initialize must report it
  // instead of computing a current.
  root.Finalize();
  LumpedContactResistClass contact;
  bool changed = false;
  const MessageList messages = contact.Initialize(*root.Lookup("Contact"), &changed);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "internal: required setting for Thermal.T missing");
}
