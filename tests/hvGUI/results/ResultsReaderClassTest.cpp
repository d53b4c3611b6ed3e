/*
 * Builds small HDF5 results files in a temporary folder, reads them with ResultsReaderClass and
 * compares its public fields, return values and error texts with expected ones. A fill function
 * receives a ResultsFixture and writes flags, groups, attributes and datasets; the fixture is gone
 * before the path reaches the reader. Read stores the file name and fills the fields, while the
 * dataset, loss and band diagram queries work on the file that fileName names, so some tests set
 * that member directly and never call Read. Several tests read a second file with the same reader,
 * because what a read leaves untouched is part of the tested behaviour. Later cases use the HDF5
 * library directly to make shapes and layouts that the fixture does not write.
 */
#include "results/ResultsReaderClass.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "ResultsFixtures.h"
#include "support/TempFolder.h"

namespace {

// NaN serves here as ordinary stored data: in the hasResults flags it must count as a result, and
// in a goal's x values it must stay in the fit range.
const double NaN = std::nan("");

// Returns an empty string when there is no error, so comparing with an empty expected text also
// asserts success. Later errors in the list are not seen through this helper.
std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

using Fill = std::function<void(ResultsFixture&)>;

// GoogleTest builds a new fixture object for each TEST_F, so every test starts with its own folder
// and an unused reader. Within one test the reader keeps its state from one Read to the next, and
// several tests depend on that.
class ResultsReader : public ::testing::Test {
 protected:
  // Writes a results file named after the case and returns its path.
  std::filesystem::path Write(const std::string& name, const Fill& fill) {
    // All files of one test share the folder, so names have to differ wherever two files must
    // exist side by side.
    const std::filesystem::path path = folder / (name + ".h5");
    {
      // The inner block ends the fixture's life before the path is returned, so its destructor has
      // run by the time a reader opens the file.
      ResultsFixture fixture(path);
      fill(fixture);
    }
    return path;
  }
  // Writes the file and reads it; the read must succeed.
  void WriteAndRead(const std::string& name, const Fill& fill) {
    const MessageList messages = reader.Read(Write(name, fill));
    // A failing ASSERT returns from this helper only; the calling test still goes on to its own
    // checks, which then see whatever the failed read left.
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
  }

  // Members are destroyed in reverse order, so the reader goes before the folder that holds its
  // files. Keep the folder declared first.
  TempFolder folder;
  ResultsReaderClass reader;
};

// Two optimised variables and two goals, the first a curve goal with the range [0.2, 0.6].
void NlsqOptimisation(ResultsFixture& f, bool withRange) {
  f.Int("/", "isOptim", 1);
  // The groups come before the attributes because the attributes are attached to them. Variables
  // and goals are numbered from 1, and NVariable and NGoals below have to agree with the groups
  // made here.
  f.Group("/Optim/Variable(1)");
  f.Group("/Optim/Variable(2)");
  f.Group("/Optim/Goal(1)");
  f.Group("/Optim/Goal(2)");
  f.Int("/Optim", "NVariable", 2);
  f.Int("/Optim", "NGoals", 2);
  f.Text("/Optim/Variable(1)", "Parameter", "Wz");
  f.Text("/Optim/Variable(2)", "Parameter", "tau");
  // The fitted value lies in a dataset named after the parameter, and the one with the suffix
  // "_0.95CI" ends up in confidence95. For tau that gives the value 1e-3 with the interval 2e-5.
  f.Vector("/Scalars/Optim/Wz", {180});
  f.Vector("/Scalars/Optim/Wz_0.95CI", {4});
  f.Vector("/Scalars/Optim/tau", {1e-3});
  f.Vector("/Scalars/Optim/tau_0.95CI", {2e-5});
  f.Text("/Optim/Goal(1)", "Type", "curve");
  f.Text("/Optim/Goal(1)", "XResultName", "Voltage");
  f.Text("/Optim/Goal(1)", "YResultName", "Current density");
  // Xmin and Xmax are written in both variants, so the case with the flag at 0 shows that the
  // limits are then ignored although they are present.
  f.Int("/Optim/Goal(1)", "hasRange", withRange ? 1 : 0);
  f.Double("/Optim/Goal(1)", "Xmin", 0.2);
  f.Double("/Optim/Goal(1)", "Xmax", 0.6);
  f.Text("/Optim/Goal(2)", "Type", "Voc");
  // Five points chosen around the limits 0.2 and 0.6: 0.1 and 0.7 lie outside, 0.2 and 0.6 sit
  // exactly on the ends, and NaN compares with neither. The y values 2, 3, 4 therefore belong in
  // the range and 1, 5 outside it. The last argument is the place in the listing.
  f.Listed("/Curves/Optim/XGoal(1)", {0.1, 0.2, NaN, 0.6, 0.7}, "V", "goal voltage", "", 1);
  f.Listed("/Curves/Optim/YGoal(1)", {1, 2, 3, 4, 5}, "mA/cm2", "goal current", "", 2);
  f.Listed("/Curves/Optim/XFit(1)", {0.1, 0.7}, "V", "fit voltage", "", 3);
  f.Listed("/Curves/Optim/YFit(1)", {1.1, 4.9}, "mA/cm2", "fit current", "", 4);
  // The second goal is a single number, so it has y datasets but no x datasets; the reader must
  // accept that for a goal that is no curve.
  f.Listed("/Curves/Optim/YGoal(2)", {0.7}, "V", "goal Voc", "", 5);
  f.Listed("/Curves/Optim/YFit(2)", {0.69}, "V", "fitted Voc", "", 6);
}

// The smallest optimisation used here: one variable without an interval and one goal without goal
// or fit data. Other cases start from it and then spoil a single entry.
void SingleOptimisation(ResultsFixture& f) {
  f.Int("/", "isOptim", 1);
  f.Group("/Optim/Variable(1)");
  f.Group("/Optim/Goal(1)");
  f.Int("/Optim", "NVariable", 1);
  f.Int("/Optim", "NGoals", 1);
  f.Text("/Optim/Variable(1)", "Parameter", "Wz");
  f.Text("/Optim/Goal(1)", "Type", "Voc");
  f.Vector("/Scalars/Optim/Wz", {170});
}

// A 3 x 2 sweep: thickness in group A, the doping in group B.
void TwoGroupSweep(ResultsFixture& f) {
  // The arguments are group A, group B, their point counts and the flags, with A running fastest.
  // The flags 1, 0, NaN belong to the first doping value and 0, 1, 1 to the second.
  f.Sweep({{"Wz", "double", "um", {100, 150, 200}, {}}}, {{"Nd", "double", "cm-3", {1e15, 1e16}, {}}},
          3, 2, {1, 0, NaN, 0, 1, 1});
}

void OneGroupSweep(ResultsFixture& f) {
  // Without a group B the second point count is 1, not 0, so the flags still form a 2 x 1 table.
  f.Sweep({{"Wz", "double", "um", {120, 160}, {}}}, {}, 2, 1, {1, 1});
}

}  // namespace

TEST_F(ResultsReader, RequiredFlagsAloneReadWithoutMessage) {
  // Only two flags are set here, yet a missing flag is a read error, so this case relies on the
  // fixture writing the remaining ones itself.
  const MessageList messages = reader.Read(Write("plain", [](ResultsFixture& f) {
    f.Int("/", "isCurves", 1);
    // The value 7 instead of 1 shows that a flag is taken as true when it is not zero. No
    // "/Spatial" group is written either, and that must not give a message.
    f.Int("/", "isSpatial", 7);
  }));
  EXPECT_TRUE(messages.errors.empty() && messages.warnings.empty()) << FirstError(messages);
  EXPECT_FALSE(reader.isSweep);
  EXPECT_FALSE(reader.isOptim);
  EXPECT_TRUE(reader.isCurves);
  EXPECT_FALSE(reader.isMaps);
  EXPECT_TRUE(reader.isSpatial);
  EXPECT_FALSE(reader.isTransient);
  EXPECT_FALSE(reader.isSnapshot);
  EXPECT_FALSE(reader.isDetailed);
  // hasLosses is not among the flags set above; it is expected true as long as the file is neither
  // detailed nor a snapshot file.
  EXPECT_TRUE(reader.hasLosses);
  // Without a sweep the point counts are 1, so the single result is addressed as point (0, 0).
  EXPECT_EQ(reader.nPointsA, 1);
  EXPECT_EQ(reader.nPointsB, 1);
}

TEST_F(ResultsReader, DetailedOrSnapshotFilesHaveNoLosses) {
  WriteAndRead("detailed", [](ResultsFixture& f) { f.Int("/", "isDetailed", 1); });
  EXPECT_TRUE(reader.isDetailed);
  EXPECT_FALSE(reader.hasLosses);

  // The same reader is used again on purpose: isDetailed was true after the first file and has to
  // be false after this one.
  WriteAndRead("snapshots", [](ResultsFixture& f) {
    f.Int("/", "isSnapshot", 1);
    f.Int("/", "isTransient", 1);
    // The names are deliberately out of time order, so sorting them while reading would make the
    // comparison below fail.
    f.Texts("/SnapshotNames", {"t = 2 s", "t = 1 s", "t = 3 s"});
  });
  EXPECT_TRUE(reader.isSnapshot);
  EXPECT_TRUE(reader.isTransient);
  EXPECT_FALSE(reader.isDetailed);
  EXPECT_FALSE(reader.hasLosses);
  EXPECT_EQ(reader.snapshotNames, (std::vector<std::string>{"t = 2 s", "t = 1 s", "t = 3 s"}));
}

TEST_F(ResultsReader, OneSweepGroupGivesItsParametersAndLeavesGroupBUnread) {
  WriteAndRead("one-group", [](ResultsFixture& f) {
    // One parameter for each of the types double, int and string, and one of a further type. The
    // latter has three values against two points, which would be a count mismatch if its values
    // were looked at.
    f.Sweep({{"Wz", "double", "um", {100, 200}, {}},
             {"NFingers", "int", "", {1.9, -1.9}, {}},
             {"Material", "string", "", {}, {"Si", "GaAs"}},
             {"Textured", "bool", "", {1, 0, 1}, {}}},
            {}, 2, 1, {1, 0});
  });
  EXPECT_EQ(reader.nGroups, 1);
  EXPECT_EQ(reader.nGroupA, 4);
  EXPECT_EQ(reader.nPointsA, 2);
  EXPECT_EQ(reader.nPointsB, 1);
  EXPECT_TRUE(reader.sweepGroupB.empty());
  ASSERT_EQ(reader.sweepGroupA.size(), 4u);

  const SweepGroupRecord& thickness = reader.sweepGroupA[0];
  EXPECT_EQ(thickness.parameter, "Wz");
  EXPECT_EQ(thickness.type, "double");
  EXPECT_EQ(thickness.unit, "um");
  EXPECT_EQ(thickness.values, (std::vector<double>{100, 200}));
  EXPECT_TRUE(thickness.intValues.empty());
  EXPECT_TRUE(thickness.stringValues.empty());

  const SweepGroupRecord& fingers = reader.sweepGroupA[1];
  EXPECT_EQ(fingers.parameter, "NFingers");
  EXPECT_EQ(fingers.type, "int");
  // The values 1.9 and -1.9 become 1 and -1: the fraction is cut off towards zero. Rounding to
  // nearest would give 2 and -2.
  EXPECT_EQ(fingers.intValues, (std::vector<int32_t>{1, -1}));
  EXPECT_TRUE(fingers.values.empty());
  EXPECT_TRUE(fingers.unit.empty());

  const SweepGroupRecord& material = reader.sweepGroupA[2];
  EXPECT_EQ(material.type, "string");
  EXPECT_EQ(material.stringValues, (std::vector<std::string>{"Si", "GaAs"}));
  EXPECT_TRUE(material.values.empty());

  // Another type: its name and type only, and its three values count for nothing.
  const SweepGroupRecord& textured = reader.sweepGroupA[3];
  EXPECT_EQ(textured.parameter, "Textured");
  EXPECT_EQ(textured.type, "bool");
  EXPECT_TRUE(textured.values.empty() && textured.intValues.empty() &&
              textured.stringValues.empty() && textured.unit.empty());

  // The outer index of hasResults is the group B point and the inner one the group A point, so a
  // sweep with one group has a single row.
  ASSERT_EQ(reader.hasResults.size(), 1u);
  EXPECT_EQ(reader.hasResults[0], (std::vector<bool>{true, false}));
}

TEST_F(ResultsReader, TwoGroupsGiveHasResultsPerPointWithNaNCountingAsResults) {
  WriteAndRead("two-groups", TwoGroupSweep);
  EXPECT_EQ(reader.nGroups, 2);
  EXPECT_EQ(reader.nGroupB, 1);
  EXPECT_EQ(reader.nPointsA, 3);
  EXPECT_EQ(reader.nPointsB, 2);
  ASSERT_EQ(reader.sweepGroupB.size(), 1u);
  EXPECT_EQ(reader.sweepGroupB[0].parameter, "Nd");
  EXPECT_EQ(reader.sweepGroupB[0].unit, "cm-3");
  ASSERT_EQ(reader.hasResults.size(), 2u);
  // The six flags 1, 0, NaN, 0, 1, 1 are cut into rows of three, one row per doping value. The NaN
  // at the third place is not zero and so reads as true.
  EXPECT_EQ(reader.hasResults[0], (std::vector<bool>{true, false, true}));
  EXPECT_EQ(reader.hasResults[1], (std::vector<bool>{false, true, true}));
}

TEST_F(ResultsReader, SingleOptimisationReadsValuesWithoutIntervalsOrCurves) {
  WriteAndRead("single", SingleOptimisation);
  EXPECT_EQ(reader.optimKind, "single");
  EXPECT_EQ(reader.nVariable, 1);
  EXPECT_EQ(reader.nGoals, 1);
  ASSERT_EQ(reader.optimVariables.size(), 1u);
  EXPECT_EQ(reader.optimVariables[0].parameter, "Wz");
  EXPECT_EQ(reader.optimVariables[0].value, 170);
  // An interval that the file does not hold is no error and shows as 0.
  EXPECT_EQ(reader.optimVariables[0].confidence95, 0);
  ASSERT_EQ(reader.optimGoals.size(), 1u);
  EXPECT_EQ(reader.optimGoals[0].type, "Voc");
  EXPECT_TRUE(reader.optimGoals[0].yGoal.empty() && reader.optimGoals[0].yFit.empty());
  EXPECT_TRUE(reader.fitCurveNames.empty());
}

TEST_F(ResultsReader, NlsqOptimisationSplitsTheCurveGoalByItsRange) {
  WriteAndRead("nlsq", [](ResultsFixture& f) { NlsqOptimisation(f, true); });
  EXPECT_EQ(reader.optimKind, "nlsq");
  ASSERT_EQ(reader.optimVariables.size(), 2u);
  // Exact comparison is right for these numbers, since they are stored and read back as doubles
  // without any arithmetic.
  EXPECT_EQ(reader.optimVariables[0].value, 180);
  EXPECT_EQ(reader.optimVariables[0].confidence95, 4);
  EXPECT_EQ(reader.optimVariables[1].parameter, "tau");
  EXPECT_EQ(reader.optimVariables[1].confidence95, 2e-5);
  ASSERT_EQ(reader.optimGoals.size(), 2u);

  const OptimGoalRecord& curve = reader.optimGoals[0];
  EXPECT_EQ(curve.type, "curve");
  EXPECT_EQ(curve.xResultName, "Voltage");
  EXPECT_EQ(curve.yResultName, "Current density");
  EXPECT_EQ(curve.xUnit, "V");
  EXPECT_EQ(curve.yUnit, "mA/cm2");
  EXPECT_TRUE(curve.hasRange);
  EXPECT_EQ(curve.xMin, 0.2);
  EXPECT_EQ(curve.xMax, 0.6);
  EXPECT_EQ(curve.xFit, (std::vector<double>{0.1, 0.7}));
  EXPECT_EQ(curve.yFit, (std::vector<double>{1.1, 4.9}));
  // The ends of the range and the NaN x take part in the fit.
  ASSERT_EQ(curve.xGoalInRange.size(), 3u);
  EXPECT_EQ(curve.xGoalInRange[0], 0.2);
  // NaN is unequal to itself, so this vector has to be checked element by element, while the y
  // values can be compared as a whole.
  EXPECT_TRUE(std::isnan(curve.xGoalInRange[1]));
  EXPECT_EQ(curve.xGoalInRange[2], 0.6);
  EXPECT_EQ(curve.yGoalInRange, (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(curve.xGoalOutOfRange, (std::vector<double>{0.1, 0.7}));
  EXPECT_EQ(curve.yGoalOutOfRange, (std::vector<double>{1, 5}));

  const OptimGoalRecord& voc = reader.optimGoals[1];
  EXPECT_EQ(voc.type, "Voc");
  EXPECT_EQ(voc.yGoal, (std::vector<double>{0.7}));
  EXPECT_EQ(voc.yFit, (std::vector<double>{0.69}));
  EXPECT_EQ(voc.yUnit, "V");
  // For a goal that is no curve the x side stays empty altogether, so code that uses a goal must
  // not assume that xGoal and yGoal have equal lengths.
  EXPECT_TRUE(voc.xGoal.empty() && voc.xGoalInRange.empty() && voc.xUnit.empty());

  // The five fit-curve lists describe the same datasets entry by entry.
  ASSERT_EQ(reader.fitCurveNames.size(), 6u);
  // The loop goes over pointers so that the lists themselves are examined and not copied.
  for (const auto* list : {&reader.fitCurveUnits, &reader.fitCurvePaths,
                           &reader.fitCurveDescriptions, &reader.fitCurveGroups})
    EXPECT_EQ(list->size(), 6u);
  // The entries follow the Index attributes 1 to 6 given by the fixture. Sorted by name, "XFit(1)"
  // would come first.
  EXPECT_EQ(reader.fitCurveNames[0], "XGoal(1)");
  EXPECT_EQ(reader.fitCurvePaths[0], "/Curves/Optim/XGoal(1)");
  EXPECT_EQ(reader.fitCurveDescriptions[0], "goal voltage");
  EXPECT_EQ(reader.fitCurveNames[5], "YFit(2)");
  EXPECT_EQ(reader.fitCurveUnits[5], "V");
  EXPECT_EQ(reader.fitCurveDescriptions[5], "fitted Voc");
  EXPECT_EQ(reader.fitCurveGroups[5], "");
}

TEST_F(ResultsReader, CurveGoalWithoutRangeTakesEveryPoint) {
  WriteAndRead("no-range", [](ResultsFixture& f) { NlsqOptimisation(f, false); });
  const OptimGoalRecord& curve = reader.optimGoals[0];
  EXPECT_FALSE(curve.hasRange);
  // With the flag at 0 all five points go into the range, including 0.1 and 0.7, which the stored
  // limits would shut out.
  EXPECT_EQ(curve.yGoalInRange, curve.yGoal);
  // The x values contain a NaN, so the size and the last element are checked in place of comparing
  // the vectors.
  ASSERT_EQ(curve.xGoalInRange.size(), 5u);
  EXPECT_EQ(curve.xGoalInRange[4], 0.7);
  EXPECT_TRUE(curve.xGoalOutOfRange.empty() && curve.yGoalOutOfRange.empty());
}

TEST_F(ResultsReader, FitCurveWithoutUnitIsAnError) {
  const MessageList messages = reader.Read(Write("no-unit", [](ResultsFixture& f) {
    NlsqOptimisation(f, true);
    // This dataset is written without attributes. The fit curves that Read collects need a unit,
    // while ListGroupDatasets accepts a dataset without one, as the query test shows with
    // "/Curves/bare".
    f.Vector("/Curves/Optim/Residual", {0.1});
  }));
  EXPECT_EQ(FirstError(messages),
            "problem reading attribute 'Unit' from dataset '/Curves/Optim/Residual'");
}

TEST_F(ResultsReader, QueriesOfSingleDatasets) {
  // The name is set without a Read, so the queries below have to open the file by themselves and
  // cannot lean on any field that Read fills.
  reader.fileName = Write("queries", [](ResultsFixture& f) {
    // The 7 x 3 shape tells apart what a length could mean: 7 is expected, neither the other
    // extent 3 nor the total of 21 values.
    f.Matrix("/Curves/JV", 7, 3, std::vector<double>(21, 0.5));
    f.Text("/Curves/JV", "Unit", "mA/cm2");
    f.Text("/Curves/JV", "Description", "current density");
    f.Text("/Curves/JV", "Group", "IV");
    f.Int("/Curves/JV", "Index", 1);
    f.Vector("/Curves/bare", {1, 2});
    f.Int("/Curves/bare", "Index", 2);
    // The expected number of dimensions is 1 plus one for each count above 1: 1 x 1 gives 1, 5 x 1
    // and 1 x 4 give 2, and 5 x 4 gives 3.
    const struct {
      const char* group;
      int32_t nx, ny;
    } maps[] = {{"/Maps/point", 1, 1}, {"/Maps/row", 5, 1}, {"/Maps/column", 1, 4},
                {"/Maps/plane", 5, 4}};
    for (const auto& m : maps) {
      f.Group(m.group);
      f.Int(m.group, "Nx", m.nx);
      f.Int(m.group, "Ny", m.ny);
    }
    // Ny is left out here; a group with only one of the two counts must answer -1, like a group
    // that does not exist.
    f.Group("/Maps/partial");
    f.Int("/Maps/partial", "Nx", 5);
  });
  EXPECT_EQ(reader.GetDatasetLength("/Curves/JV"), 7);
  EXPECT_EQ(reader.GetDatasetLength("/Curves/missing"), -1);
  EXPECT_TRUE(reader.HasDataset("/Curves/JV"));
  // A group passes as well, so a true answer does not prove that the path leads to a dataset.
  EXPECT_TRUE(reader.HasDataset("/Curves"));
  EXPECT_FALSE(reader.HasDataset("/Curves/missing"));
  EXPECT_EQ(reader.GetDatasetDimensions("/Maps/point"), 1);
  EXPECT_EQ(reader.GetDatasetDimensions("/Maps/row"), 2);
  EXPECT_EQ(reader.GetDatasetDimensions("/Maps/column"), 2);
  EXPECT_EQ(reader.GetDatasetDimensions("/Maps/plane"), 3);
  EXPECT_EQ(reader.GetDatasetDimensions("/Maps/partial"), -1);
  EXPECT_EQ(reader.GetDatasetDimensions("/Maps/none"), -1);

  // The three text queries share one signature, so a pointer to the member function lets one loop
  // run them all.
  const struct {
    MessageList (ResultsReaderClass::*query)(const std::string&, std::string&);
    const char* path;
    const char* expected;
  } texts[] = {
      {&ResultsReaderClass::GetDatasetUnit, "/Curves/JV", "mA/cm2"},
      {&ResultsReaderClass::GetDatasetDescription, "/Curves/JV", "current density"},
      {&ResultsReaderClass::GetDatasetGroup, "/Curves/JV", "IV"},
      {&ResultsReaderClass::GetDatasetUnit, "/Curves/bare", ""},
      {&ResultsReaderClass::GetDatasetDescription, "/Curves/bare", ""},
      {&ResultsReaderClass::GetDatasetGroup, "/Curves/missing", ""},
  };
  for (const auto& t : texts) {
    // The text is filled beforehand to show that a missing attribute, or even a missing dataset,
    // clears it without an error. Otherwise a caller could show the unit of an earlier dataset.
    std::string text = "left over";
    // The inner parentheses are needed because a call binds more tightly than the ".*" operator.
    const MessageList messages = (reader.*t.query)(t.path, text);
    EXPECT_TRUE(messages.errors.empty()) << t.path << ": " << FirstError(messages);
    EXPECT_EQ(text, t.expected) << t.path;
  }

  std::vector<std::string> names, paths, units, descriptions, groups;
  ASSERT_FALSE(reader.ListGroupDatasets("/Curves", names, paths, units, descriptions, groups)
                   .hasError);
  ASSERT_EQ(names.size(), 2u);
  // Each path is compared with the name at the same position, which shows that the lists run in
  // step without fixing their order.
  for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(paths[k], "/Curves/" + names[k]);
  EXPECT_EQ(units.size(), 2u);
  EXPECT_EQ(descriptions.size(), 2u);
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_EQ(FirstError(reader.ListGroupDatasets("/Nothing", names, paths, units, descriptions,
                                                groups)),
            "problem getting datasets of group /Nothing");
  // The failed listing must leave the output as the successful one filled it, so callers have to
  // look at the messages and not at the list sizes.
  EXPECT_EQ(paths.size(), 2u);
}

TEST_F(ResultsReader, ANewReaderHasLossesAndCountsOfOne) {
  EXPECT_TRUE(reader.hasLosses);
  EXPECT_FALSE(reader.isMaps || reader.isSpatial);
  // These are the values before any file is read. The group counts are 1 as well, so they do not
  // say that a sweep is present; isSweep does.
  for (int32_t count :
       {reader.nGroups, reader.nGroupA, reader.nGroupB, reader.nPointsA, reader.nPointsB})
    EXPECT_EQ(count, 1);
}

TEST_F(ResultsReader, PartsTheNextFileLacksKeepWhatThePreviousFileLeft) {
  // Each case reads two files with one reader and then states which fields follow the second file
  // and which still hold data of the first. The check functions return nothing, as the ASSERT
  // macros inside them require.
  const struct {
    const char* name;
    Fill first, second;
    std::string error;  // of the second read
    std::function<void(const ResultsReaderClass&)> check;
  } cases[] = {
      {"nlsq-then-single", [](ResultsFixture& f) { NlsqOptimisation(f, true); },
       SingleOptimisation, "",
       [](const ResultsReaderClass& r) {
         EXPECT_EQ(r.optimKind, "single");
         EXPECT_TRUE(r.fitCurveNames.empty());
         // Only the names are emptied by a file without fit curves; the four companion lists keep
         // the six entries of the first file. The number of fit curves therefore has to be taken
         // from fitCurveNames.
         EXPECT_EQ(r.fitCurveUnits.size(), 6u);
         EXPECT_EQ(r.fitCurvePaths.size(), 6u);
         EXPECT_EQ(r.fitCurveDescriptions[0], "goal voltage");
         EXPECT_EQ(r.fitCurveGroups.size(), 6u);
       }},
      {"two-groups-then-one", TwoGroupSweep, OneGroupSweep, "",
       [](const ResultsReaderClass& r) {
         EXPECT_EQ(r.nGroups, 1);
         EXPECT_EQ(r.nPointsA, 2);
         EXPECT_EQ(r.nPointsB, 1);
         // The group B count and records still describe the first file. nGroups and nPointsB are
         // what tell that the current file has no second group.
         EXPECT_EQ(r.nGroupB, 1);
         ASSERT_EQ(r.sweepGroupB.size(), 1u);
         EXPECT_EQ(r.sweepGroupB[0].parameter, "Nd");
         EXPECT_EQ(r.hasResults.size(), 1u);
       }},
      {"sweep-then-none", TwoGroupSweep, [](ResultsFixture&) {}, "",
       [](const ResultsReaderClass& r) {
         // Without a sweep only the flag and the two point counts are set back. The group count,
         // the records and hasResults remain, so isSweep has to be asked before they are used.
         EXPECT_FALSE(r.isSweep);
         EXPECT_EQ(r.nPointsA, 1);
         EXPECT_EQ(r.nPointsB, 1);
         EXPECT_EQ(r.nGroups, 2);
         EXPECT_EQ(r.sweepGroupA.size(), 1u);
         EXPECT_EQ(r.sweepGroupB.size(), 1u);
         EXPECT_EQ(r.hasResults.size(), 2u);
       }},
      {"snapshots-then-none",
       [](ResultsFixture& f) {
         f.Int("/", "isSnapshot", 1);
         f.Texts("/SnapshotNames", {"a", "b"});
       },
       [](ResultsFixture&) {}, "",
       [](const ResultsReaderClass& r) {
         EXPECT_FALSE(r.isSnapshot);
         EXPECT_TRUE(r.hasLosses);
         // The names outlive the snapshot file, so they mean something only while isSnapshot is
         // true.
         EXPECT_EQ(r.snapshotNames, (std::vector<std::string>{"a", "b"}));
       }},
      {"no-isCurves",
       [](ResultsFixture& f) {
         f.Int("/", "isCurves", 1);
         f.Int("/", "isMaps", 1);
       },
       [](ResultsFixture& f) {
         // The second file differs from the first in all four flags of interest: isSweep and
         // isOptim become 1, isCurves is removed and isMaps is 0. How far the read came can thus
         // be seen from the fields.
         TwoGroupSweep(f);
         SingleOptimisation(f);
         // The fixture has written the flag already, so it is taken away through the raw file
         // handle.
         H5Adelete(f.file.fileHandle, "isCurves");
         f.Int("/", "isMaps", 0);
       },
       "problem reading attribute 'isCurves' from dataset '/'",
       [](const ResultsReaderClass& r) {
         // isSweep and isOptim already hold the new values, while isCurves and isMaps still show
         // the first file: the flags are taken over one after another until the missing one. The
         // sweep and optimisation data are not reached, although the file holds both.
         EXPECT_TRUE(r.isSweep);
         EXPECT_TRUE(r.isOptim);
         EXPECT_TRUE(r.isCurves);
         EXPECT_TRUE(r.isMaps);
         EXPECT_TRUE(r.sweepGroupA.empty());
         EXPECT_TRUE(r.optimKind.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new reader for each case makes sure that leftovers come from the first file of this pair
    // and not from an earlier row.
    ResultsReaderClass fresh;
    const MessageList first = fresh.Read(Write(std::string(c.name) + "-1", c.first));
    ASSERT_FALSE(first.hasError) << FirstError(first);
    const std::filesystem::path second = Write(std::string(c.name) + "-2", c.second);
    EXPECT_EQ(FirstError(fresh.Read(second)), c.error);
    // The name is taken over even when the read ends with an error, so later queries go to the new
    // file.
    EXPECT_EQ(fresh.fileName, second);
    c.check(fresh);
  }
}

TEST_F(ResultsReader, PathsOfMoreThan255BytesAreRefusedBeforeOpening) {
  WriteAndRead("sweep", TwoGroupSweep);
  // Works backwards from the limit: a folder path of 20 bytes, for instance, leaves 255 - 20 - 1 =
  // 234 bytes for the name. The folder path itself has to be shorter than 254 bytes, or the
  // unsigned subtraction leaves no usable name.
  const size_t room = 255 - folder.path.string().size() - 1;  // 255 bytes with the separator
  const std::filesystem::path fits = folder / std::string(room, 'x');
  const std::filesystem::path tooLong = folder / std::string(room + 1, 'x');
  {
    // Both files exist and are complete, so the refusal below can only come from the length of the
    // path and not from a failed open.
    ResultsFixture a(fits), b(tooLong);
  }
  ASSERT_EQ(fits.string().size(), 255u);

  EXPECT_EQ(FirstError(reader.Read(tooLong)),
            "the absolute path of the resultsfile is too long, please shorten folder and / or "
            "file names");
  // After the refusal the name is already the new one while the sweep fields still belong to the
  // earlier file; the two do not describe the same file until a read succeeds.
  EXPECT_EQ(reader.fileName, tooLong);
  EXPECT_TRUE(reader.isSweep);
  EXPECT_EQ(reader.nPointsA, 3);
  EXPECT_EQ(reader.nPointsB, 2);

  const MessageList messages = reader.Read(fits);
  // Exactly 255 bytes are still accepted, which pins the limit from the other side.
  EXPECT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_FALSE(reader.isSweep);
  EXPECT_EQ(reader.nPointsA, 1);
}

TEST_F(ResultsReader, MissingOrForeignFilesGiveTheOpenErrorAndSafeAnswers) {
  const std::filesystem::path missing = folder / "missing.h5";
  const std::filesystem::path text = folder / "notes.h5";
  std::FILE* notes = std::fopen(text.c_str(), "w");
  ASSERT_NE(notes, nullptr);
  // A text file under the usual ending: its contents decide, and it must give the same error as a
  // file that does not exist.
  std::fputs("Voc = 0.7 V\n", notes);
  std::fclose(notes);
  for (const std::filesystem::path& path : {missing, text}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(FirstError(reader.Read(path)), "problem opening h5 file '" + path.string() + "'");
    // Both yes-or-no queries answer true when the file cannot be opened, so true alone is no proof
    // that the data exist. The numeric queries answer -1 in the same situation.
    EXPECT_TRUE(reader.HasDataset("/Curves"));
    EXPECT_TRUE(reader.IsSpatialDetailed("/Spatial"));
    EXPECT_EQ(reader.GetDatasetLength("/Curves/JV"), -1);
    EXPECT_EQ(reader.GetDatasetDimensions("/Maps"), -1);
    std::string unit = "kept";
    EXPECT_EQ(FirstError(reader.GetDatasetUnit("/Curves/JV", unit)),
              "problem opening h5 file '" + path.string() + "'");
    // When the file does not open, the caller's text stays as it was. This differs from a missing
    // attribute in a readable file, where the text is cleared.
    EXPECT_EQ(unit, "kept");
    std::map<std::string, std::vector<LossEntry>> losses;
    EXPECT_TRUE(reader.ReadLossAnalysis("PLA", 0, 0, losses, false).hasError);
  }
  // A file of another program: valid HDF5 without the flags.
  {
    // The block ends the life of this file object before the reader opens the same file.
    HDF5FileClass other;
    ASSERT_FALSE(other.CreateFile(folder / "other.h5").hasError);
  }
  EXPECT_EQ(FirstError(reader.Read(folder / "other.h5")),
            "problem reading attribute 'isSweep' from dataset '/'");
}

// A pipe or a folder is refused at once (a pipe without writer once held the reader for
// ever), and a results file may be as large as 4 GiB, not larger.
TEST_F(ResultsReader, OnlyRegularFilesUpToTheResultsLimitAreOpened) {
  const std::filesystem::path pipe = folder / "pipe.h5";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // resize_file extends the empty file without writing data, so on file systems with sparse files
  // even the 4 GiB case takes hardly any disk space or time.
  const auto sparse = [&](const std::string& name, uintmax_t size) {
    const std::filesystem::path path = folder / name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fclose(file);
    std::filesystem::resize_file(path, size);
    return path;
  };
  // 300 MiB lies below the limit, so the file gets as far as the HDF5 library, which refuses it
  // because it holds only zeros. The different error text shows which check was reached.
  const std::filesystem::path within = sparse("within.h5", uintmax_t{300} << 20);
  // One byte above 4096 MiB, that is 4294967297 bytes. The shift is done in uintmax_t because the
  // result does not fit into 32 bits.
  const std::filesystem::path above = sparse("above.h5", (uintmax_t{4096} << 20) + 1);
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {pipe, "input file '" + pipe.string() + "' is not a regular file"},
      {folder.path, "input file '" + folder.path.string() + "' is not a regular file"},
      {within, "problem opening h5 file '" + within.string() + "'"},
      {above, "input file '" + above.string() + "' is larger than 4096 MiB"},
  };
  for (const auto& [path, error] : cases) {
    // The whole error list is compared, so a second message after the first would also fail the
    // test.
    EXPECT_EQ(reader.Read(path).errors, std::vector<std::string>{error});
    EXPECT_EQ(reader.GetDatasetLength("/Curves/JV"), -1);
  }
}

TEST_F(ResultsReader, DamagedFilesAreRefusedWithoutReadingBeyondTheirData) {
  const std::string bigParameter(300, 'p');
  // Each row is a readable HDF5 file whose parts contradict each other in one place; the expected
  // text names the dataset, parameter or attribute concerned together with the numbers found.
  const struct {
    const char* name;
    Fill fill;
    std::string error;
  } cases[] = {
      {"hasResults-too-big",
       [](ResultsFixture& f) {
         // The sweep values give 3 x 2 = 6 points, but the flags are written as a 4 x 3 table.
         // More data than needed is refused too, since the flags could no longer be assigned to
         // points.
         f.Sweep({{"Wz", "double", "um", {1, 2, 3}, {}}}, {{"Nd", "double", "cm-3", {1, 2}, {}}},
                 4, 3, std::vector<double>(12, 1));
       },
       "dataset '/Sweep/hasResults' holds 12 values, but the sweep has 3 x 2 points; the "
       "results file is damaged"},
      {"hasResults-too-small",
       [](ResultsFixture& f) {
         // Three values but two flags: a loop over the points would run one element past the flags
         // if the sizes were not compared first.
         f.Sweep({{"Wz", "double", "um", {1, 2, 3}, {}}}, {}, 2, 1, {1, 1});
       },
       "dataset '/Sweep/hasResults' holds 2 values, but the sweep has 3 x 1 points; the "
       "results file is damaged"},
      {"two-element-scalar",
       [](ResultsFixture& f) {
         SingleOptimisation(f);
         f.Check(f.file.DeleteDataset("/Scalars/Optim/Wz"));
         // Two numbers stand where one belongs. The read has to fail instead of taking the first,
         // which would hide that the file does not fit.
         f.Vector("/Scalars/Optim/Wz", {1, 2});
       },
       "problem reading dataset '/Scalars/Optim/Wz' from h5 file"},
      {"value-counts-differ",
       [](ResultsFixture& f) {
         // The flags fit the first parameter with its three values, so it is the comparison
         // between the parameters of the group that has to find the fourth value of the second
         // one.
         f.Sweep({{"Wz", "double", "um", {1, 2, 3}, {}}, {"Nd", "double", "cm-3", {1, 2, 3, 4}, {}}},
                 {}, 3, 1, {1, 1, 1});
       },
       "the swept parameters of group A in the results file have different numbers of values "
       "(3 and 4)"},
      {"value-counts-differ-in-B",
       [](ResultsFixture& f) {
         // One double and one string parameter: the counts are compared across types, here 2
         // numbers against 1 text.
         f.Sweep({{"Wz", "double", "um", {1, 2}, {}}},
                 {{"Nd", "double", "cm-3", {1, 2}, {}}, {"Mat", "string", "", {}, {"Si"}}}, 2, 2,
                 {1, 1, 1, 1});
       },
       "the swept parameters of group B in the results file have different numbers of values "
       "(2 and 1)"},
      {"int-out-of-range",
       [](ResultsFixture& f) {
         // 1e20 lies far above the largest 32-bit integer, 2147483647. Converting such a double is
         // undefined in C++, so the range has to be tested before the conversion; the same holds
         // for the NaN in the next row.
         f.Sweep({{"NFingers", "int", "", {3, 1e20}, {}}}, {}, 2, 1, {1, 1});
       },
       "sweep value '1e+20' of 'NFingers' is not a whole number in the 32-bit range"},
      {"int-nan",
       [](ResultsFixture& f) { f.Sweep({{"NFingers", "int", "", {NaN}, {}}}, {}, 1, 1, {1}); },
       "sweep value 'nan' of 'NFingers' is not a whole number in the 32-bit range"},
      {"negative-count",
       [](ResultsFixture& f) {
         SingleOptimisation(f);
         // The count decides how many numbered goals are read, so a negative one has to be refused
         // before it is used as a loop limit or a size.
         f.Int("/Optim", "NGoals", -3);
       },
       "attribute 'NGoals' of '/Optim' holds -3, which is no count; the results file is damaged"},
      {"goal-curve-lengths-differ",
       [](ResultsFixture& f) {
         NlsqOptimisation(f, true);
         // The goal keeps its five x values and gets four y values. Splitting by range walks
         // through both together, so unequal lengths have to be found first.
         f.Check(f.file.DeleteDataset("/Curves/Optim/YGoal(1)"));
         f.Listed("/Curves/Optim/YGoal(1)", {1, 2, 3, 4}, "mA/cm2", "goal current", "", 2);
       },
       "datasets '/Curves/Optim/XGoal(1)' and '/Curves/Optim/YGoal(1)' hold 5 and 4 values; the "
       "results file is damaged"},
  };
  for (const auto& c : cases) {
    ResultsReaderClass fresh;
    EXPECT_EQ(FirstError(fresh.Read(Write(c.name, c.fill))), c.error) << c.name;
    // The reader is new for each file, so an empty vector shows that no flags of the refused file
    // were stored.
    EXPECT_TRUE(fresh.hasResults.empty()) << c.name;
  }

  // A long text attribute comes back whole.
  WriteAndRead("long-parameter", [&](ResultsFixture& f) {
    // The name has 300 characters, longer than any other text attribute written here, and is
    // compared in full to show that it is not cut.
    f.Sweep({{bigParameter, "double", "um", {1, 2}, {}}}, {}, 2, 1, {1, 1});
  });
  EXPECT_EQ(reader.sweepGroupA[0].parameter, bigParameter);
}

namespace {

using Vectors = std::vector<double>;

// Returns a new vector and leaves the argument alone. A zero times a negative factor becomes -0.0,
// which still compares equal to 0, so exact comparisons of the results hold.
Vectors ScaleValues(const Vectors& v, double factor) {
  Vectors scaled;
  for (double x : v) scaled.push_back(factor * x);
  return scaled;
}

void DetailedLayer(ResultsFixture& f, const std::string& spatial, int k, const std::string& type,
                   const std::string& name, double xStart, double thickness) {
  const std::string path = spatial + "/Detailed/Layer_" + std::to_string(k);
  f.Group(path);
  f.Text(path, "Type", type);
  // An empty name means that no attribute is written at all, which makes the reader find a name of
  // its own.
  if (!name.empty()) f.Text(path, "Name", name);
  f.Double(path, "XStart", xStart);
  f.Double(path, "Thickness", thickness);
}

void BandData(ResultsFixture& f, const std::string& path, const Vectors& z, bool withValence) {
  f.Vector(path + "/Z", z);
  f.Vector(path + "/conduction band edge", ScaleValues(z, 1));
  if (withValence) f.Vector(path + "/valence band edge", ScaleValues(z, -1));
  f.Vector(path + "/electron quasi-Fermi potential", ScaleValues(z, 2));
  f.Vector(path + "/hole quasi-Fermi potential", ScaleValues(z, -2));
}

// A near-surface emitter with all four quantities, the bulk without the valence band edge
// (its data in the spatial group itself), and a rear layer without depth positions.
void ThreeLayerStack(ResultsFixture& f) {
  f.Int("/", "isSpatial", 1);
  f.Int("/", "isDetailed", 1);
  f.Group("/Spatial/Detailed");
  // The detailed flag exists twice, at the root and on the spatial group. The root one goes into
  // the reader's field, and the one on the group answers IsSpatialDetailed.
  f.Int("/Spatial", "isDetailed", 1);
  f.Int("/Spatial/Detailed", "NLayers", 3);
  DetailedLayer(f, "/Spatial", 0, "near-surface", "emitter", 0, 0.5);
  DetailedLayer(f, "/Spatial", 1, "bulk", "", 0.5, 180);
  DetailedLayer(f, "/Spatial", 2, "near-surface", "rear", 180.5, 0.2);
  // The near-surface layer keeps its data in its own group, the bulk keeps them directly in the
  // spatial group. Layer 2 gets no data at all and must not count as an error.
  BandData(f, "/Spatial/Detailed/Layer_0", {0, 0.25, 0.5}, true);
  BandData(f, "/Spatial", {0, 90}, false);
  f.Text("/Spatial/Detailed/Layer_2", "Name", "rear field");
}

}  // namespace

TEST_F(ResultsReader, BandDiagramJoinsTheLayersAsStored) {
  WriteAndRead("stack", ThreeLayerStack);
  ASSERT_TRUE(reader.IsSpatialDetailed("/Spatial"));
  Vectors z, cb, vb, en, hp;
  std::vector<BandLayerRecord> layers;
  const MessageList messages = reader.ReadBandDiagram("/Spatial", z, cb, vb, en, hp, layers);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  // Three depths of the emitter are followed by two of the bulk. The bulk starts again at 0, so a
  // caller who wants positions in the whole stack has to use the xStart of the layer records.
  EXPECT_EQ(z, (Vectors{0, 0.25, 0.5, 0, 90}));  // no XStart offset
  EXPECT_EQ(cb, z);
  EXPECT_EQ(en, ScaleValues(z, 2));
  EXPECT_EQ(hp, ScaleValues(z, -2));
  // The missing valence band edge of the bulk is filled up with NaN, so that index k means the
  // same point in all five vectors.
  ASSERT_EQ(vb.size(), 5u);
  EXPECT_EQ(vb[1], -0.25);
  EXPECT_TRUE(std::isnan(vb[3]) && std::isnan(vb[4]));
  // The layer without depth positions still gets a record, so there may be more records than
  // layers with points.
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].name, "emitter");
  EXPECT_EQ(layers[0].type, "near-surface");
  // No name was written for this layer, and it is expected to be called "bulk".
  EXPECT_EQ(layers[1].name, "bulk");
  EXPECT_EQ(layers[1].xStart, 0.5);
  EXPECT_EQ(layers[1].thickness, 180);
  EXPECT_EQ(layers[2].type, "near-surface");
  EXPECT_EQ(layers[2].xStart, 180.5);
}

TEST_F(ResultsReader, LoneNearSurfaceLayerIsReadFromTheSpatialGroupAsBulk) {
  WriteAndRead("lone", [](ResultsFixture& f) {
    f.Group("/Spatial/Detailed");
    f.Int("/Spatial", "isDetailed", 1);
    f.Int("/Spatial/Detailed", "NLayers", 1);
    DetailedLayer(f, "/Spatial", 0, "near-surface", "emitter", 0, 0.5);
    BandData(f, "/Spatial", {0, 0.5}, true);
    // Different numbers are put in the layer's own group on purpose: if it were read, the depths
    // would be 7, 8, 9 and not 0, 0.5.
    BandData(f, "/Spatial/Detailed/Layer_0", {7, 8, 9}, true);
  });
  Vectors z, cb, vb, en, hp;
  std::vector<BandLayerRecord> layers;
  ASSERT_FALSE(reader.ReadBandDiagram("/Spatial", z, cb, vb, en, hp, layers).hasError);
  EXPECT_EQ(z, (Vectors{0, 0.5}));
  EXPECT_EQ(vb, (Vectors{0, -0.5}));
  ASSERT_EQ(layers.size(), 1u);
  // With a single layer the stored name "emitter" gives way to "bulk", just as the place of the
  // data follows the rule for the bulk.
  EXPECT_EQ(layers[0].name, "bulk");
}

TEST_F(ResultsReader, BandDiagramOfAGroupThatIsNotDetailedLeavesTheOutputs) {
  WriteAndRead("plain-spatial", [](ResultsFixture& f) {
    f.Group("/Spatial");
    f.Int("/Spatial", "isDetailed", 0);
    f.Group("/Sweep(1,1)/Spatial");
  });
  // The outputs are filled beforehand so that any clearing or writing by the refused call would be
  // noticed.
  Vectors z{1}, cb{2}, vb, en, hp;
  std::vector<BandLayerRecord> layers(2);
  EXPECT_EQ(FirstError(reader.ReadBandDiagram("/Spatial", z, cb, vb, en, hp, layers)),
            "no band diagram data available");
  EXPECT_EQ(z, (Vectors{1}));
  EXPECT_EQ(cb, (Vectors{2}));
  EXPECT_EQ(layers.size(), 2u);
  // Without a sweep "/Spatial" decides, whatever group is given.
  EXPECT_FALSE(reader.IsSpatialDetailed("/Sweep(1,1)/Spatial"));
}

TEST_F(ResultsReader, SpatialGroupWithoutTheFlagIsNotDetailed) {
  // A missing flag counts as false here and does not stop the read, unlike a missing flag at the
  // root of the file.
  WriteAndRead("no-flag", [](ResultsFixture& f) { f.Group("/Spatial"); });
  EXPECT_FALSE(reader.IsSpatialDetailed("/Spatial"));
}

TEST_F(ResultsReader, SnapshotFileConsultsSpatialButReadsTheGivenGroup) {
  WriteAndRead("snapshot-stack", [](ResultsFixture& f) {
    f.Int("/", "isSnapshot", 1);
    f.Texts("/SnapshotNames", {"t1"});
    // "/Spatial" has the flag but no layers, and "/t1" has the layers but no flag. The diagram can
    // only be read if the reader asks the first group and takes its data from the second.
    f.Group("/Spatial");
    f.Int("/Spatial", "isDetailed", 1);
    f.Group("/t1/Detailed");
    f.Int("/t1/Detailed", "NLayers", 1);
    DetailedLayer(f, "/t1", 0, "bulk", "", 0, 100);
    BandData(f, "/t1", {0, 50, 100}, true);
  });
  EXPECT_TRUE(reader.IsSpatialDetailed("/t1"));
  Vectors z, cb, vb, en, hp;
  std::vector<BandLayerRecord> layers;
  const MessageList messages = reader.ReadBandDiagram("/t1", z, cb, vb, en, hp, layers);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_EQ(z, (Vectors{0, 50, 100}));
}

TEST_F(ResultsReader, BandQuantityOfAnotherLengthIsRefused) {
  WriteAndRead("ragged", [](ResultsFixture& f) {
    f.Group("/Spatial/Detailed");
    f.Int("/Spatial", "isDetailed", 1);
    f.Int("/Spatial/Detailed", "NLayers", 1);
    DetailedLayer(f, "/Spatial", 0, "bulk", "", 0, 100);
    // Three depths but two potential values. The other three quantities are absent, which is
    // allowed, so the length is the only thing to complain about.
    f.Vector("/Spatial/Z", {0, 1, 2});
    f.Vector("/Spatial/hole quasi-Fermi potential", {0, 1});
  });
  Vectors z, cb, vb, en, hp;
  std::vector<BandLayerRecord> layers;
  EXPECT_EQ(FirstError(reader.ReadBandDiagram("/Spatial", z, cb, vb, en, hp, layers)),
            "dataset '/Spatial/hole quasi-Fermi potential' holds 2 values for 3 depth positions; "
            "the results file is damaged");
  // The depths were already readable when the mismatch was found, yet they must not reach the
  // caller without their quantities.
  EXPECT_TRUE(z.empty() && hp.empty());
}

namespace {

using Losses = std::map<std::string, std::vector<LossEntry>>;

// The texts are held as plain pointers, so terms have to be built from string literals or other
// text that lives until the file is written.
struct LossTerm {
  const char* name;
  const char* label;  // "Group" attribute
  double value;
};

// "/PLA" with one single-value dataset per term, indexed in the order given.
Fill LossFile(const std::vector<LossTerm>& terms) {
  // The terms are captured by copy because the returned function is run after the argument may be
  // gone. The index starts at 1 and fixes the order in which the reader lists the terms.
  return [terms](ResultsFixture& f) {
    int32_t index = 0;
    for (const LossTerm& t : terms)
      f.Listed(std::string("/PLA/") + t.name, {t.value}, "mW/cm2",
               std::string("loss by ") + t.name, t.label, ++index);
  };
}

// label: value pairs of one group, in order.
std::vector<std::pair<std::string, double>> Entries(const Losses& losses, const std::string& group) {
  std::vector<std::pair<std::string, double>> entries;
  // find is used because operator[] would add the group to the map; here a group that is not there
  // simply gives an empty list.
  const auto found = losses.find(group);
  if (found != losses.end())
    for (const LossEntry& e : found->second) entries.emplace_back(e.label, e.value);
  return entries;
}

}  // namespace

TEST_F(ResultsReader, ExternalTransmissionFollowsTheReflectionAndAbsorptionOfItsSide) {
  using Pairs = std::vector<std::pair<std::string, double>>;
  // Text itself is dropped as soon as Aext is known for the same side. With Aext alone, Rext is
  // worked out as 0.5 - 0.2 and takes its place; with both known nothing is added; with neither,
  // Text stays. "front" and "rear" are treated apart, so the rear Text remains. The expected
  // values are written as differences because they are compared exactly, and 0.5 - 0.2 need not
  // equal the literal 0.3.
  const struct {
    const char* name;
    std::vector<LossTerm> terms;
    Pairs optics;
  } cases[] = {
      {"aext-only", {{"Aext", "optics", 0.2}, {"Text", "optics", 0.5}},
       {{"Aext", 0.2}, {"Rext", 0.5 - 0.2}}},
      {"both", {{"Rext", "optics", 0.1}, {"Text", "optics", 0.5}, {"Aext", "optics", 0.2}},
       {{"Rext", 0.1}, {"Aext", 0.2}}},
      {"neither", {{"Text", "optics", 0.5}}, {{"Text", 0.5}}},
      {"front-only",
       {{"front: Aext", "optics", 0.2}, {"front: Text", "optics", 0.7}, {"rear: Text", "optics", 0.4}},
       {{"front: Aext", 0.2}, {"front: Rext", 0.7 - 0.2}, {"rear: Text", 0.4}}},
      {"no-optics", {{"Resc", "electrical", 1.5}}, {}},
  };
  for (const auto& c : cases) {
    reader.fileName = Write(c.name, LossFile(c.terms));
    Losses losses;
    const MessageList messages = reader.ReadLossAnalysis("PLA", 0, 0, losses, false);
    ASSERT_FALSE(messages.hasError) << c.name << ": " << FirstError(messages);
    EXPECT_EQ(Entries(losses, "optics"), c.optics) << c.name;
    // The "optics" group has to be in the map even if the file has no optical term, so that a
    // caller finds an empty list and not a missing key.
    EXPECT_EQ(losses.count("optics"), 1u) << c.name;
  }
}

TEST_F(ResultsReader, LossBreakdownLeavesOutTotalsAndUnavoidableTerms) {
  // Eight terms of which the plain breakdown keeps three: Rext, Resc and Auger. The numbers differ
  // from each other, so a wrong choice shows in the value as well as in the label.
  reader.fileName = Write("skip", LossFile({{"terminal power", "output", 20},
                                            {"usable illumination", "input", 100},
                                            {"front: R", "optics", 3},
                                            {"Rtot", "optics", 4},
                                            {"Rext", "optics", 2},
                                            {"Resc", "optics", 1},
                                            {"light-trapping (avoidable)", "optics", 0.5},
                                            {"Auger", "recombination", 1.2}}));
  Losses losses;
  ASSERT_FALSE(reader.ReadLossAnalysis("PLA", 0, 0, losses, false).hasError);
  EXPECT_EQ(Entries(losses, "optics"),
            (std::vector<std::pair<std::string, double>>{{"Rext", 2}, {"Resc", 1}}));
  ASSERT_EQ(losses["recombination"].size(), 1u);
  EXPECT_EQ(losses["recombination"][0].description, "loss by Auger");
  // Groups whose terms are all left out do not appear in the map; only "optics" is expected
  // without entries.
  EXPECT_EQ(losses.count("output") + losses.count("input"), 0u);

  // Avoidable losses only: the light-trapping term stays, the escape goes.
  ASSERT_FALSE(reader.ReadLossAnalysis("PLA", 0, 0, losses, true).hasError);
  // The same map is passed again and ends with two optical entries, not four: a call replaces the
  // earlier contents and does not add to them.
  EXPECT_EQ(Entries(losses, "optics"),
            (std::vector<std::pair<std::string, double>>{{"Rext", 2},
                                                         {"light-trapping (avoidable)", 0.5}}));
}

TEST_F(ResultsReader, LossValuesOfASweepPointAreTheSameInOwnAndForeignFiles) {
  // Point (ia, ib) of a 3 x 2 sweep holds 10 ib + ia.
  const Vectors values = {0, 1, 2, 10, 11, 12};
  // The value for (ia, ib) lies at position 3 ib + ia of the buffer, for example (2, 1) at
  // position 5 with the value 12.
  const std::filesystem::path own = Write("own", [&](ResultsFixture& f) {
    TwoGroupSweep(f);
    f.Matrix("/PLA/Rext", 3, 2, values);
    f.Text("/PLA/Rext", "Group", "optics");
    f.Text("/PLA/Rext", "Description", "external reflection");
    f.Int("/PLA/Rext", "Index", 1);
  });
  // A foreign writer: no "h5Version", the extents the other way round.
  const std::filesystem::path foreign = folder / "foreign.h5";
  {
    const hid_t id = H5Fcreate(foreign.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t group = H5Gcreate2(id, "/PLA", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // The buffer is the same but its extents are declared as 3 by 2. Taken as a C array, element
    // [0][1] would be 1, while point (0, 1) has to give 10, so the reader must not index this file
    // by its extents in the usual C order.
    const hsize_t extents[2] = {3, 2};
    const hid_t space = H5Screate_simple(2, extents, nullptr);
    const hid_t dataset = H5Dcreate2(id, "/PLA/Rext", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT,
                                     H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    // HDF5 keeps a file open until its last object is closed, so the dataset, space and group are
    // released before the file is opened again below.
    H5Dclose(dataset);
    H5Sclose(space);
    H5Gclose(group);
    H5Fclose(id);
    HDF5FileClass file;
    ASSERT_FALSE(file.OpenReadWrite(foreign).hasError);
    // The file must still lack this attribute after being opened for writing, otherwise it would
    // no longer stand for a foreign writer.
    ASSERT_FALSE(file.HasAttribute("/", "h5Version"));
    EXPECT_FALSE(file.WriteStringAttribute("/PLA/Rext", "Group", "optics").hasError);
    EXPECT_FALSE(file.WriteStringAttribute("/PLA/Rext", "Description", "external reflection")
                     .hasError);
    EXPECT_FALSE(file.WriteIntAttribute("/PLA/Rext", "Index", 1).hasError);
  }
  // All six points are checked, because the first and the last have the same place in either order
  // of the extents and would not reveal a mix-up.
  for (int ib = 0; ib < 2; ++ib) {
    for (int ia = 0; ia < 3; ++ia) {
      for (const auto& path : {own, foreign}) {
        reader.fileName = path;
        Losses losses;
        const MessageList messages = reader.ReadLossAnalysis("PLA", ia, ib, losses, false);
        ASSERT_FALSE(messages.hasError) << FirstError(messages);
        ASSERT_EQ(losses["optics"].size(), 1u);
        EXPECT_EQ(losses["optics"][0].value, 10 * ib + ia) << path << " " << ia << "," << ib;
        EXPECT_EQ(losses["optics"][0].description, "external reflection");
      }
    }
  }
}

TEST_F(ResultsReader, LossPointOutsideTheDatasetIsAnError) {
  // The dataset is a plain list of three values, not a table, so with one sweep group ib can only
  // be 0.
  WriteAndRead("three-points", [](ResultsFixture& f) {
    f.Sweep({{"Wz", "double", "um", {100, 150, 200}, {}}}, {}, 3, 1, {1, 1, 1});
    f.Listed("/PLA/Rext", {0.1, 0.2, 0.3}, "mW/cm2", "external reflection", "optics", 1);
  });
  Losses losses;
  ASSERT_FALSE(reader.ReadLossAnalysis("PLA", 2, 0, losses, false).hasError);
  EXPECT_EQ(losses["optics"][0].value, 0.3);
  // The arguments count from 0 and the message from 1: (3, 0) is reported as (4, 1) and (-1, 0) as
  // (0, 1). One index past the end in A, one in B and a negative one are tried.
  for (const auto& [ia, ib] : {std::pair{3, 0}, {0, 1}, {-1, 0}}) {
    EXPECT_EQ(FirstError(reader.ReadLossAnalysis("PLA", ia, ib, losses, false)),
              "dataset '/PLA/Rext' has no value for sweep point (" + std::to_string(ia + 1) +
                  ", " + std::to_string(ib + 1) + ")");
    EXPECT_EQ(losses.count("optics"), 1u);
  }
}

namespace {

// Replaces a dataset of a closed results file by one of the given extents (rank 0 for none)
// holding numbers or texts, written with the HDF5 library itself, so that shapes and types
// the program never writes can be made.
void ReplaceDataset(const std::filesystem::path& file, const std::string& path,
                    const std::vector<hsize_t>& extents, bool texts) {
  // The file is opened for writing through the library itself, so no other object may hold it open
  // at this time.
  const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  // A dataset cannot be created under a name that is taken, so an old one is unlinked first. Its
  // attributes go with it, and the caller has to write them again.
  if (H5Lexists(f, path.c_str(), H5P_DEFAULT) > 0) ASSERT_GE(H5Ldelete(f, path.c_str(), H5P_DEFAULT), 0);
  const hid_t space =
      extents.empty() ? H5Screate(H5S_SCALAR)
                      : H5Screate_simple(static_cast<int>(extents.size()), extents.data(), nullptr);
  // Starting from 1 gives the right number for rank 0 too, where a scalar holds one value. An
  // extent of 0 makes the product 0, and the write below is then skipped.
  hsize_t count = 1;
  for (hsize_t extent : extents) count *= extent;
  // Both types are copies, because the predefined HDF5 types may not be closed and the H5Tclose
  // below has to fit either case.
  const hid_t type = texts ? H5Tcopy(H5T_C_S1) : H5Tcopy(H5T_NATIVE_DOUBLE);
  // Texts of variable length are written from an array of char pointers, which is why the words
  // are kept as pointers.
  if (texts) H5Tset_size(type, H5T_VARIABLE);
  const hid_t links = H5Pcreate(H5P_LINK_CREATE);
  // Lets the library make parent groups that do not exist yet; without it the creation would fail
  // for such a path.
  H5Pset_create_intermediate_group(links, 1);
  const hid_t dataset = H5Dcreate2(f, path.c_str(), type, space, links, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(dataset, 0) << path;
  std::vector<double> numbers(count, 1.0);
  std::vector<const char*> words(count, "x");
  if (count > 0)
    EXPECT_GE(H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                       texts ? static_cast<const void*>(words.data()) : numbers.data()),
              0);
  H5Dclose(dataset);
  H5Pclose(links);
  H5Tclose(type);
  H5Sclose(space);
  H5Fclose(f);
}

// Tells which call has to meet the replaced dataset. Read runs first for every row, and the other
// two follow it where they are chosen.
enum class Call { read, bandDiagram, losses };

}  // namespace

// Every dataset the reader uses, each made with a wrong rank, a wrong extent and the wrong
// type of values: the reader refuses it with an error naming the dataset, before it is read
// into the reader's fields.
TEST_F(ResultsReader, EveryDatasetOfAWrongRankExtentOrTypeIsRefusedByName) {
  using Dims = std::vector<hsize_t>;
  using Texts = std::vector<std::pair<std::string, std::string>>;
  const Fill stringSweep = [](ResultsFixture& f) {
    f.Sweep({{"Mat", "string", "", {}, {"Si", "Ge"}}}, {}, 2, 1, {1, 1});
  };
  const Fill snapshots = [](ResultsFixture& f) {
    f.Int("/", "isSnapshot", 1);
    f.Texts("/SnapshotNames", {"t = 0", "t = 1"});
  };
  // A valid spatial group in which the axes match the counts: three x positions, one y and two z.
  const Fill spatial = [](ResultsFixture& f) {
    f.Int("/", "isSpatial", 1);
    f.Group("/Spatial");
    f.Int("/Spatial", "Nx", 3);
    f.Int("/Spatial", "Ny", 1);
    f.Int("/Spatial", "Nz", 2);
    f.Vector("/Spatial/X", {0, 1, 2});
    f.Vector("/Spatial/Y", {0});
    f.Vector("/Spatial/Z", {0, 1});
  };
  const Fill losses = [](ResultsFixture& f) {
    OneGroupSweep(f);
    // The sweep has 2 x 1 points; in the file the extents stand the other way round, so the
    // matching row of the table gives {1, 2} as the good shape.
    f.Matrix("/PLA/Rext", 2, 1, {0.1, 0.2});
  };
  const Fill nlsq = [](ResultsFixture& f) { NlsqOptimisation(f, true); };
  const Texts lossTexts = {{"Unit", "mW/cm2"}, {"Description", "external reflection"}, {"Group", "optics"}};
  const struct {
    const char* name;
    Fill fill;
    Call call;
    std::string path;
    bool texts;  // the dataset holds texts
    // The extents are in the order of the file, with group B before group A. An empty list means a
    // scalar dataset, as used for the wrong rank of the loss term.
    Dims good, wrongRank, wrongExtent;
    Texts attributes;  // text attributes the reader takes from the dataset
  } rows[] = {
      {"snapshot-names", snapshots, Call::read, "/SnapshotNames", true, {2}, {1, 2}, {0}, {}},
      {"sweep-values", OneGroupSweep, Call::read, "/Sweep/GroupA(1)/Values", false, {2}, {1, 2}, {0},
       {{"Parameter", "Wz"}, {"Type", "double"}, {"Unit", "um"}}},
      {"sweep-texts", stringSweep, Call::read, "/Sweep/GroupA(1)/Values", true, {2}, {2, 1}, {0},
       {{"Parameter", "Mat"}, {"Type", "string"}}},
      {"has-results", OneGroupSweep, Call::read, "/Sweep/hasResults", false, {1, 2}, {1, 1, 2}, {1, 3}, {}},
      {"optim-value", SingleOptimisation, Call::read, "/Scalars/Optim/Wz", false, {1}, {1, 1, 1}, {2}, {}},
      {"optim-interval", nlsq, Call::read, "/Scalars/Optim/Wz_0.95CI", false, {1}, {1, 1, 1}, {2}, {}},
      {"goal-y", nlsq, Call::read, "/Curves/Optim/YGoal(1)", false, {5}, {5, 1}, {4}, {{"Unit", "mA/cm2"}}},
      {"fit-y", nlsq, Call::read, "/Curves/Optim/YFit(1)", false, {2}, {2, 1}, {3}, {{"Unit", "mA/cm2"}}},
      {"goal-x", nlsq, Call::read, "/Curves/Optim/XGoal(1)", false, {5}, {5, 1}, {4}, {{"Unit", "V"}}},
      {"fit-x", nlsq, Call::read, "/Curves/Optim/XFit(1)", false, {2}, {2, 1}, {3}, {{"Unit", "V"}}},
      {"spatial-x", spatial, Call::read, "/Spatial/X", false, {3}, {3, 1}, {5}, {}},
      {"spatial-z", spatial, Call::read, "/Spatial/Z", false, {2}, {1, 2}, {3}, {}},
      {"band-depth", ThreeLayerStack, Call::bandDiagram, "/Spatial/Detailed/Layer_0/Z", false, {3}, {3, 1}, {0}, {}},
      {"band-edge", ThreeLayerStack, Call::bandDiagram, "/Spatial/Detailed/Layer_0/conduction band edge", false,
       {3}, {1, 3}, {2}, {}},
      {"loss", losses, Call::losses, "/PLA/Rext", false, {1, 2}, {}, {1, 1}, lossTexts},
  };
  for (const auto& row : rows) {
    // The "good" variant goes through the same replacement as the others. Only if it is read
    // without error do the other three show that the shape or type was the cause.
    const struct {
      const char* fault;
      Dims extents;
      bool texts;
    } faults[] = {{"good", row.good, row.texts},
                  {"rank", row.wrongRank, row.texts},
                  {"extent", row.wrongExtent, row.texts},
                  {"type", row.good, !row.texts}};
    for (const auto& fault : faults) {
      const std::string label = std::string(row.name) + "-" + fault.fault;
      // The file is written anew for each variant because the replacement changes it for good.
      const std::filesystem::path path = Write(label, row.fill);
      ReplaceDataset(path, row.path, fault.extents, fault.texts);
      {
        HDF5FileClass file;
        ASSERT_FALSE(file.OpenReadWrite(path).hasError);
        for (const auto& [name, text] : row.attributes)
          ASSERT_FALSE(file.WriteStringAttribute(row.path, name, text).hasError) << label;
        // A listed result carries its place in the listing.
        if (row.call == Call::losses) ASSERT_FALSE(file.WriteIntAttribute(row.path, "Index", 1).hasError);
        // Closed by hand so that the attributes are in the file before the reader under test opens
        // it.
        file.Close();
      }
      ResultsReaderClass fresh;
      MessageList messages = fresh.Read(path);
      if (row.call == Call::bandDiagram) {
        std::vector<double> z, q1, q2, q3, q4;
        std::vector<BandLayerRecord> layers;
        // The messages of Read and of this call are looked at together, so an error from either of
        // them counts.
        messages.Merge(fresh.ReadBandDiagram("/Spatial", z, q1, q2, q3, q4, layers));
        if (std::string(fault.fault) != "good") {
          EXPECT_TRUE(z.empty()) << label;
        }
      } else if (row.call == Call::losses) {
        std::map<std::string, std::vector<LossEntry>> breakdown;
        // Point (1, 0) is the second one of group A. It exists in the good shape {1, 2}, but {1,
        // 1} has no value for it.
        messages.Merge(fresh.ReadLossAnalysis("PLA", 1, 0, breakdown, false));
        if (std::string(fault.fault) == "good") EXPECT_EQ(breakdown["optics"].size(), 1u) << label;
      }
      if (std::string(fault.fault) == "good") {
        EXPECT_FALSE(messages.hasError) << label << ": " << FirstError(messages);
        continue;
      }
      ASSERT_TRUE(messages.hasError) << label;
      // The wording differs between the checks, so only the path is looked for. The quotes belong
      // to the search: without them '/Scalars/Optim/Wz' would also be found inside the name of its
      // interval dataset.
      EXPECT_NE(FirstError(messages).find("'" + row.path + "'"), std::string::npos)
          << label << ": " << FirstError(messages);
    }
  }
}

// A maps or spatial group whose counts the axes do not back, or that are no counts.
TEST_F(ResultsReader, GridCountsThatAreNoCountsOrThatTheAxesDoNotBackAreRefused) {
  // A negative number is no count at all, 0 is refused because a grid needs at least one position,
  // and 1000000 is a possible count that the three stored x values do not support. Each gets a
  // text of its own.
  const struct {
    const char* name;
    const char* attribute;
    int32_t value;
    std::string error;
  } cases[] = {
      {"nz-negative", "Nz", -7,
       "attribute 'Nz' of '/Spatial' holds -7, which is no count; the results file is damaged"},
      {"nx-zero", "Nx", 0,
       "attribute 'Nx' of '/Spatial' holds 0, which is no count of grid positions; the results file is damaged"},
      {"nx-million", "Nx", 1000000,
       "dataset '/Spatial/X' holds 3 values where 1000000 values belong; the results file is damaged"},
  };
  for (const auto& c : cases) {
    ResultsReaderClass fresh;
    const MessageList messages = fresh.Read(Write(c.name, [&](ResultsFixture& f) {
      f.Int("/", "isSpatial", 1);
      f.Group("/Spatial");
      f.Int("/Spatial", "Nx", 3);
      f.Int("/Spatial", "Nz", 2);
      f.Vector("/Spatial/X", {0, 1, 2});
      f.Vector("/Spatial/Z", {0, 1});
      // Written last, so that it replaces one of the valid counts above and the file has only this
      // one entry that does not fit.
      f.Int("/Spatial", c.attribute, c.value);
    }));
    EXPECT_EQ(FirstError(messages), c.error) << c.name;
  }
}
