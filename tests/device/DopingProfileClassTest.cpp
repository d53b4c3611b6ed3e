#include "device/DopingProfileClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DeviceSettings.h"

namespace {

const std::string kProfile = "SkinFeature(1).Layer(1).DopingProfile.";

class DopingProfileFromSettings : public DeviceTree {
 protected:
  DopingProfileClass Read(const Lines& profileLines) {
    Lines lines = {"SkinFeature(1).Layer(1).Name = 'emitter'", "SkinFeature(1).Layer(1).Type = 'near-surface'"};
    for (const std::string& line : profileLines) lines.push_back(kProfile + line);
    Evaluate(lines);
    DopingProfileClass profile;
    bool changed = false;
    const MessageList messages = profile.Initialize(*Layer(0).FindNode("DopingProfile"), &changed);
    EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
    return profile;
  }
};

}  // namespace

TEST_F(DopingProfileFromSettings, GaussPeaksAtItsOffsetAndFallsToOneOverEAtOffsetPlusDepth) {
  const DopingProfileClass gauss = Read({"Type = 'gauss'", "DopingType = 'n-type'", "Npeak = 1e19",
                                         "Depth = 0.3 um", "Offset = 0.1 um"});
  EXPECT_EQ(gauss.GetType(), "gauss");
  EXPECT_EQ(gauss.nType, 1);
  EXPECT_DOUBLE_EQ(gauss.GetDoping(0.1e-4), 1e19);
  EXPECT_NEAR(gauss.GetJunctionDepth(1e19 / std::exp(1.0)), 0.4e-4, 1e-12);
  EXPECT_NEAR(gauss.GetDoping(0.4e-4), 1e19 / std::exp(1.0), 1e6);
}
