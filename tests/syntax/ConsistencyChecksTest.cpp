// The consistency checks as a settings file meets them: the complete generic cell, evaluated
// with the changes of each case on the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsObjectHelpers.h"

namespace {

// Two tests expect this text, the table row for a semiconductor device and the test of the first
// failing check. The errors are compared as whole strings, so a change of wording in the check has
// to be made here too.
const std::string kRefusedSkinQE =
    "the solution type 'skin QE-curve' can not be used with the chosen device type or simplified syntax";
// Expected once per evaluation, however many layers break the rule: the row with near-surface
// layers 1, 2 and 3 has two offenders and still lists a single message.
const std::string kOnlyFirstNearSurface = "only the first layer within a detailed skin can be of 'near-surface' type";
// Uniqueness spans both material lists: 'A' in Material.User(1) clashes with 'A' in
// Material.User-Si(1), while A, B and C pass.
const std::string kUniqueNames = "all user-defined materials must have a unique name";

// The solver settings a skin QE curve needs, so that only the device type can refuse it.
const Lines kSkinQE = {"Solver.SolutionType = 'skin QE-curve'", "Solver.QECurve.Type = 'unbiased'",
                       "Solver.QECurve.JgenMonochromatic = 1", "Solver.Skin.Name = 'front emitter'",
                       "Solver.Skin.QFPsplit = 0.6"};
// Leaves the solution type to the row: with 'light JV-curve' the device is refused, with 'dark
// JV-curve' it passes without an error.
const Lines kResistive = {"Domain.DeviceType = 'resistive device'", "Bulk.BackgroundDoping.Resistivity = 1"};
// Has to be free of errors by itself, because the 1-D row expects none; the 2-D row adds the same
// lines, so its one error comes from the dimension.
const Lines kTransient = {"Solver.SolutionType = 'transient'",
                          "Solver.Illumination.Enable = 1",
                          "Solver.Transient.StartType = 'intrinsic'",
                          "Solver.Transient.TimeSpan = 1e-3",
                          "Solver.Transient.JVType = 'OC'",
                          "Solver.Transient.GenerationScale.Type = 'const'",
                          "Solver.Transient.GenerationScale.Const = 1"};
// Has to stand above kDetailedSkin, which reads it during initialisation: constants of one source
// file are initialised in the order they are written. The closing dot lets a setting name be
// appended directly.
const std::string kSkin = "SkinFeature(1).";
// Names no layer; each row appends its own with Layer(), counting from 1.
const Lines kDetailedSkin = {kSkin + "ElectricalModelType = 'detailed'",
                             kSkin + "Detailed.Multiscale.ModelType = 'single point'"};

// Layer k of the detailed front skin, of the given type.
Lines Layer(int k, const std::string& type) {
  // For k = 2 the prefix becomes "SkinFeature(1).Layer(2).".
  const std::string layer = kSkin + "Layer(" + std::to_string(k) + ").";
  Lines lines = {layer + "Name = 'layer " + std::to_string(k) + "'", layer + "Type = '" + type + "'"};
  // A near-surface layer gets only its name and type. A transport layer gets three more settings,
  // and they must not raise errors of their own, since the rows with such a layer list just the
  // error of the layer order.
  if (type == "transport")
    lines = lines + Lines{layer + "ConductionType = 'n-type'", layer + "Thickness = 20 nm",
                          layer + "Interface.BarrierHeightType = 'flat-bands'"};
  return lines;
}

// Refused only together with an enabled circuit and a series resistance above zero: 0.1 gives the
// error, while 0, or 0.1 with ExternalCircuit.Enable = 0, gives none.
const Lines kProbeVoltage = {"Solver.Electrical.JVVoltage.Type = 'Probe'", "Solver.Electrical.JVVoltage.NProbe = 'pn'",
                             "Solver.Electrical.JVVoltage.PProbe = 'pp'"};
// Rseries is left out on purpose of the rows, which add 0.1 or 0 themselves.
const Lines kExternalCircuit = {"ExternalCircuit.Enable = 1", "ExternalCircuit.Rshunt = 1e5",
                                "ExternalCircuit.DiodeJ0 = 0", "ExternalCircuit.DiodeIdeality = 2"};

// Adds nothing to its base; it gives the tests below their own suite name.
class ConsistencyChecks : public GenericCellTest {};

}  // namespace

TEST_F(ConsistencyChecks, EachCheckReportsItsOwnError) {
  const struct {
    const char* name;
    // Added to the complete cell. Rows that join blocks with + spell out Lines{...}, because a
    // bare braced list cannot be an operand.
    Lines lines;
    // The full list in the order reported; empty means that the cell must evaluate without any
    // error.
    Lines errors;
  } cases[] = {
      {"the cell itself", {}, {}},
      {"skin QE-curve in a semiconductor device", kSkinQE, {kRefusedSkinQE}},
      {"Resistance in a semiconductor device",
       {"Solver.SolutionType = 'Resistance'"},
       {"the solution type 'Resistance' can not be used with the chosen device type or simplified syntax"}},
      {"light JV-curve in a resistive device",
       kResistive + Lines{"Solver.SolutionType = 'light JV-curve'"},
       {"the solution type 'light JV-curve' can not be used with the chosen device type or simplified syntax"}},
      {"dark JV-curve in a resistive device", kResistive + Lines{"Solver.SolutionType = 'dark JV-curve'"}, {}},
      {"RAT with neither side lit",
       {"Solver.SolutionType = 'RAT'", "Optical.FrontIllumination.Enable = 0"},
       {"for the 'RAT' solution type either front or rear illumination must be enabled"}},
      {"RAT with the front lit", {"Solver.SolutionType = 'RAT'"}, {}},
      {"RAT with both sides lit",
       Lines{"Solver.SolutionType = 'RAT'"} + kRearIllumination,
       {"for the 'RAT' solution type illumination can not be enabled on both sides"}},
      {"full bulk model in 2-D",
       TwoDimensionalCell() + Lines{"Solver.Electrical.BulkModelType = 'full'"},
       {"Solver.Electrical.BulkModelType = 'full' can only be set in 1D"}},
      {"transient in 2-D",
       TwoDimensionalCell() + kTransient,
       {"the solution type 'transient' can only be used with 1D simulations"}},
      {"transient in 1-D", kTransient, {}},
      {"lumped skin of automatic depth with a full bulk",
       {"Solver.Electrical.BulkModelType = 'full'"},
       {"when using lumped skins, the bulk must be modelled with the quasi-neutrality assumption"}},
      {"lumped skin of automatic depth collecting 0.99",
       {kSkin + "Lumped.Electrical.EtaColl = 0.99"},
       {"when setting a non-ideal skin collection efficiency a user-defined skin depth must also be set"}},
      {"lumped skin of user depth collecting 0.99",
       {kSkin + "Lumped.Electrical.EtaColl = 0.99", kSkin + "Geometry.DepthType = 'user'",
        kSkin + "Geometry.DepthUser = 1 um"},
       {}},
      {"detailed skin starting with a transport layer",
       kDetailedSkin + Layer(1, "transport"),
       {"when setting a detailed skin in a semiconductor device, the first layer of the detailed skin must be a "
        "'near-surface' type"}},
      {"detailed skin of three near-surface layers",
       kDetailedSkin + Layer(1, "near-surface") + Layer(2, "near-surface") + Layer(3, "near-surface"),
       {kOnlyFirstNearSurface}},
      {"a near-surface third layer alone",
       kDetailedSkin + Layer(1, "near-surface") + Layer(2, "transport") + Layer(3, "near-surface"),
       {kOnlyFirstNearSurface}},
      {"the layer rule goes on to the material names",
       kDetailedSkin + Layer(1, "near-surface") + Layer(2, "near-surface") +
           Lines{"Material.User(1).Name = 'A'", "Material.User-Si(1).Name = 'A'"},
       {kOnlyFirstNearSurface, kUniqueNames}},
      {"A and B in Material.User and A in Material.User-Si",
       {"Material.User(1).Name = 'A'", "Material.User(2).Name = 'B'", "Material.User-Si(1).Name = 'A'"},
       {kUniqueNames}},
      {"distinct user material names",
       {"Material.User(1).Name = 'A'", "Material.User(2).Name = 'B'", "Material.User-Si(1).Name = 'C'"},
       {}},
      {"a bulk material without settings",
       {"Bulk.Material = 'X'"},
       {"missing settings for user-defined material 'X'; set via Material.User(1).Name = 'X' etc."}},
      {"a user silicon bulk material", {"Bulk.Material = 'poly'", "Material.User-Si(1).Name = 'poly'"}, {}},
      {"probe voltage beside an external series resistance",
       kProbeVoltage + kExternalCircuit + Lines{"ExternalCircuit.Rseries = 0.1"},
       {"when using Solver.Electrical.JVVoltage.Type = 'Probe', the external series resistance must be set to "
        "zero"}},
      {"probe voltage without external series resistance",
       kProbeVoltage + kExternalCircuit + Lines{"ExternalCircuit.Rseries = 0"},
       {}},
      {"probe voltage with the external circuit off",
       kProbeVoltage + Lines{"ExternalCircuit.Enable = 0", "ExternalCircuit.Rseries = 0.1"},
       {}},
      {"default voltage beside an external series resistance",
       kExternalCircuit + Lines{"ExternalCircuit.Rseries = 0.1"},
       {}},
  };
  for (const auto& row : cases) {
    // A new object for each row keeps the settings of one case out of the next.
    hvSettingsClass object;
    const MessageList messages = EvaluateCell(object, row.lines);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(messages.errors, row.errors) << row.name;
  }
}

// The checks run on the values whatever their activity, so a refused solution type is
// reported even where the settings it makes inactive are missing; and the first failing
// check ends them.
TEST_F(ConsistencyChecks, TheFirstFailingCheckEndsTheChecks) {
  // Breaks three rules at once: the solution type, a bulk material 'X' that no user material
  // defines, and the name 'A' used twice.
  const MessageList messages =
      Evaluate(kSkinQE + Lines{"Bulk.Material = 'X'", "Material.User(1).Name = 'A'", "Material.User-Si(1).Name = 'A'"});
  // Only the first of the three is left. The layer rule behaves differently: its row in the table
  // expects the material name error after its own.
  EXPECT_EQ(messages.errors, Lines{kRefusedSkinQE});
}

TEST_F(ConsistencyChecks, TheGlobalSettingsJoinTheGenericTree) {
  const MessageList messages = Evaluate({"SaveMaps = 0", "CoordinateOutputUnit = 'mm'"});
  // Stops before the nodes are read if the evaluation failed. The streamed text is evaluated only
  // on failure, so front() is not called on the empty list of a good run.
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_FALSE(Node("SaveMaps").boolValue);
  // The value is held without the single quotes of the settings line.
  EXPECT_EQ(Node("CoordinateOutputUnit").textValue, "mm");
  EXPECT_EQ(Node("Syntax").textValue, "generic");
}
