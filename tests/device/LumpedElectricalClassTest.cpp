/*
 * Checks how a skin's lumped electrical settings are read and how its recombination models turn
 * into surface recombination velocities. The fixture evaluates settings lines and initializes the
 * shared electrics member from the skin's electrical group. The other tests set the model fields
 * directly, to check GetEffectiveS, GetRecombinationParameters and the maximum over contacted and
 * non-contacted areas without any settings.
 */
#include "device/LumpedElectricalClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EvaluatedCell.h"

namespace {

const std::string kElectrical = "SkinFeature(1).Lumped.Electrical";

}  // namespace

class LumpedElectricalRead : public EvaluatedCell {
 protected:
  // The front emitter's lumped electrics read from the cell evaluated with the lines.
  MessageList Read(const Lines& lines) {
    ParameterClass& group = Evaluated(lines, kElectrical);
    // Set before Initialize, which reads the sheet resistance and recombination only for a lumped
    // skin.
    electrics.lumped = true;
    bool changed = false;
    return electrics.Initialize(group, &changed);
  }
  LumpedElectricalClass electrics;
};

TEST_F(LumpedElectricalRead, SheetResistanceAndConductionTypeComeTogether) {
  ASSERT_FALSE(Read({}).hasError);
  EXPECT_DOUBLE_EQ(electrics.GetSheetResistance(), 100.0);
  EXPECT_EQ(electrics.conductionType, 1);
  EXPECT_EQ(electrics.nonContactedRecombination.modelType, LumpedSkinRecClass::J0Model);
  EXPECT_DOUBLE_EQ(electrics.nonContactedRecombination.J0, 20e-15);

  // Starts from a fresh object, so the results below cannot be left over from the first read.
  LumpedElectricalRead::electrics = LumpedElectricalClass();
  ASSERT_FALSE(Read({kElectrical + ".RsheetEnable = 0"}).hasError);
  // A disabled sheet resistance means no lateral conduction, expressed as infinity rather than
  // zero.
  EXPECT_EQ(electrics.GetSheetResistance(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(electrics.conductionType, 2);  // although ConductionType stays 'n-type'
}

TEST_F(LumpedElectricalRead, DetailedSkinReadsOnlyItsEdgesAndConnections) {
  ParameterClass& group = Evaluated({}, kElectrical);
  // The same default settings gave conduction type 1 and the J0 model when lumped was true, so
  // this flag alone makes the difference.
  electrics.lumped = false;
  bool changed = false;
  ASSERT_FALSE(electrics.Initialize(group, &changed).hasError);
  EXPECT_EQ(electrics.conductionType, 2);
  EXPECT_FALSE(electrics.RsheetEnabled);
  EXPECT_EQ(electrics.nonContactedRecombination.modelType, LumpedSkinRecClass::SeffModel);  // untouched
}

// Seff = N J0 / (q ni^2): 1e16 * 1e-14 / 1e20 / 1.602176e-19 cm/s.
TEST(LumpedSkinRec, EffectiveVelocityOfEachModel) {
  SplineClass J0V, SeffDeltan;
  ASSERT_FALSE(J0V.Build({0.5, 0.6, 0.7}, {1e-14, 3e-14, 2e-14}).hasError);
  ASSERT_FALSE(SeffDeltan.Build({1e14, 1e15}, {10.0, 40.0}).hasError);
  // The curve models use the largest value of their curve: the peak of 3e-14 gives three times the
  // velocity of 1e-14, and the Seff curve gives 40. Any J02 above zero in the J0 model gives 1e10
  // instead of a computed velocity.
  const struct {
    int32_t type;
    double J0, J02, Seff, expected;
  } cases[] = {
      {LumpedSkinRecClass::J0Model, 1e-14, 0.0, 0.0, 6.24151e0},
      {LumpedSkinRecClass::J0Model, 1e-14, 1e-20, 0.0, 1e10},
      {LumpedSkinRecClass::SeffModel, 0.0, 0.0, 25.0, 25.0},
      {LumpedSkinRecClass::J0VModel, 0.0, 0.0, 0.0, 3.0 * 6.24151e0},
      {LumpedSkinRecClass::SeffDeltanModel, 0.0, 0.0, 0.0, 40.0},
      {LumpedSkinRecClass::Off, 1e-14, 1e-9, 25.0, 0.0},
  };
  for (const auto& c : cases) {
    LumpedSkinRecClass model;
    model.modelType = c.type;
    model.J0 = c.J0;
    model.J02 = c.J02;
    model.Seff = c.Seff;
    model.J0V = J0V;
    model.SeffDeltan = SeffDeltan;
    // The tolerance scales with the expected value, so for Off it is zero and the result must be
    // exactly 0.
    EXPECT_NEAR(model.GetEffectiveS(1e16, 1e10), c.expected, 1e-5 * c.expected) << c.type;
  }
}

TEST(LumpedSkinRec, OffGivesNoRecombination) {
  LumpedSkinRecClass model;
  model.modelType = LumpedSkinRecClass::Off;
  model.J0 = 1e-13;
  model.J02 = 1e-9;
  model.Seff = 100.0;
  // Starting from -1 shows that the call writes all three outputs, even when the model is off.
  double J0 = -1.0, J02 = -1.0, Seff = -1.0;
  EXPECT_FALSE(model.GetRecombinationParameters(0.6, 1e15, J0, J02, Seff).hasError);
  EXPECT_EQ(J0, 0.0);
  EXPECT_EQ(J02, 0.0);
  EXPECT_EQ(Seff, 0.0);
  EXPECT_EQ(model.GetEffectiveS(1e16, 1e10), 0.0);

  model.modelType = LumpedSkinRecClass::J0Model;
  model.GetRecombinationParameters(0.6, 1e15, J0, J02, Seff);
  EXPECT_EQ(J0, 1e-13);
  EXPECT_EQ(J02, 1e-9);
  // Only the outputs of the chosen model are filled: Seff is 0 although the model's own field
  // still holds 100.
  EXPECT_EQ(Seff, 0.0);
}

TEST_F(LumpedElectricalRead, CurveModelsAreReadAndEvaluated) {
  const std::string rec = kElectrical + ".NonContactedRecombination";
  ASSERT_FALSE(Read({rec + ".ModelType = 'Seff(deltan)'", rec + ".Seff(deltan).Type = 'XY'",
                     rec + ".Seff(deltan).X = [1e14 1e16]", rec + ".Seff(deltan).Y = [5 50]"})
                   .hasError);
  EXPECT_EQ(electrics.nonContactedRecombination.modelType, LumpedSkinRecClass::SeffDeltanModel);
  double J0 = 0, J02 = 0, Seff = 0;
  electrics.nonContactedRecombination.GetRecombinationParameters(0.6, 1e16, J0, J02, Seff);
  // 1e16 is the last point of the curve, where Y is 50. That is also the curve's maximum, so the
  // maximum velocity below agrees.
  EXPECT_NEAR(Seff, 50.0, 1e-9);
  EXPECT_NEAR(electrics.GetMaxSurfaceRecombinationVelocity(1e16, 1e10), 50.0, 1e-9);
}

TEST(LumpedElectrical, AnyEdgeJ02MakesTheVelocityUnbounded) {
  LumpedElectricalClass electrics;
  electrics.nonContactedRecombination.modelType = LumpedSkinRecClass::SeffModel;
  electrics.nonContactedRecombination.Seff = 10.0;
  electrics.contactedRecombination.modelType = LumpedSkinRecClass::SeffModel;
  electrics.contactedRecombination.Seff = 1e3;
  // The larger of the two areas' velocities counts, here 1e3 from the contacted one.
  EXPECT_EQ(electrics.GetMaxSurfaceRecombinationVelocity(1e16, 1e10), 1e3);
  // A single edge with J02 is enough to replace the computed maximum by 1e10.
  electrics.SouthEdgeJ02 = 1e-12;
  EXPECT_EQ(electrics.GetMaxSurfaceRecombinationVelocity(1e16, 1e10), 1e10);
}
