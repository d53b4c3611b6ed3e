#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FreshSettings.h"
#include "settings/ParameterClass.h"
#include "settings/SettingKeyCheck.h"

namespace {

using Names = std::vector<std::string>;

class SettingKeyCheck : public FreshSettings {};

// Plain settings in groups, a curve group, nested indexed groups and an option behind a
// condition that never holds.
void DeclareTree(ParameterClass& root) {
  root.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
  root.Lookup("Thermal.Tc")->SetDoubleDefault(0, "K");
  root.Lookup("Domain.Wx")->SetDouble("um").AddCondition("", "Dimensions", {"2", "3"});
  root.Lookup("Domain.Wz")->SetDouble("um");
  root.Lookup("SkinFeature")->SetIndexed("iskin");
  root.Lookup("SkinFeature.Name")->SetString();
  root.Lookup("SkinFeature.Layer")->SetIndexed("ilayer");
  root.Lookup("SkinFeature.Layer.Type")->SetOptionsDefault({"transport", "optical"}, "transport");
  root.Lookup("Optics.Jph")->DeclareCurveConst("nm", " ", 250, false, 1800, false, true, 0, true, 10, false, false, 0);
  root.Finalize();
}

}  // namespace

// A key names a setting when each part names a declared child (an indexed group with any text
// in its parentheses) and the last one takes a line; otherwise the nearest declared key is
// offered: case first, then up to two edits in one part, the first declared among equals.
TEST_F(SettingKeyCheck, KeysThatNameNoSettingAreReportedWithTheNearestDeclaredKey) {
  ParameterClass root;
  DeclareTree(root);
  const SettingKeyCatalogue catalogue{{&root}, {"settingsfile", "resultsfile"}};
  const std::string ignored = "' is not a setting; the line is ignored";
  const struct {
    std::string key;
    std::string near;  // "-" for a declared key, "" for one with no near key
  } cases[] = {
      {"Thermal.T", "-"},
      {"Domain.Wx", "-"},  // declared, though never active here
      {"SkinFeature(7).Name", "-"},
      {"SkinFeature(1.5).Name", "-"},  // any index; applying the lines refuses it
      {"SkinFeature(1).Layer(-2).Type", "-"},
      {"Optics.Jph.Const", "-"},
      {"resultsfile", "-"},
      {"Optics.Jph", ""},  // a curve group takes no line
      {"Thermal", ""},
      {"SkinFeature.Name", ""},  // an indexed group needs its index
      {"SkinFeature(1)(2).Name", ""},
      {"Thermal.T.Value", ""},
      {"thermal.t", "Thermal.T"},
      {"Thermal.Tx", "Thermal.T"},  // as near to Thermal.Tc, declared later
      {"Thermal.tc", "Thermal.Tc"},  // a case difference before an edit
      {"Thermal.Tccc", "Thermal.Tc"},
      {"Thermal.Tcccc", ""},
      {"Domian.Wz", "Domain.Wz"},  // a swap in the first part
      {"Domian.Wq", ""},  // two parts differ
      {"SkinFeature(3).Layer(4).Tpye", "SkinFeature(3).Layer(4).Type"},
      {"SkinFeature(3).Layr(4).Type", "SkinFeature(3).Layer(4).Type"},
      {"settingsfil", "settingsfile"},
  };
  for (const auto& c : cases) {
    SettingsLineList lines = MakeLines({c.key + " = 1"});
    Names expected;
    if (c.near.empty()) expected = {"'" + c.key + ignored};
    if (c.near != "-" && !c.near.empty()) expected = {"'" + c.key + ignored + "; did you mean '" + c.near + "'?"};
    const MessageList messages = ReportUnknownSettingLines(lines, catalogue);
    EXPECT_FALSE(messages.hasError) << c.key;
    EXPECT_EQ(messages.warnings, expected) << c.key;
  }
}
