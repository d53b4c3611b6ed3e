/*
 * Checks an HDF5 file wrapper by driving it against real files in a temporary folder and comparing
 * what comes back, including the exact error texts. Most tests share a fixture that gives each one
 * a closed wrapper, a path for its file and a check that the working directory has not moved.
 * Where the wrapper's own reading is not proof enough, the file is dumped with the h5dump tool,
 * and files in the style of other programs are built through a raw helper. Tests that shrink
 * process limits or end the HDF5 library run in a child process, which reports through its exit
 * code and standard error.
 */
#include "foundation/HDF5FileClass.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <tuple>
#include <vector>

#include "CaptureStdout.h"
#include "HDF5TestFiles.h"
#include "support/TempFolder.h"

// POSIX leaves this declaration to the program; it is passed on so that the spawned tool sees the
// same environment as the test.
extern char** environ;

namespace {

// Gives an empty string when there is no error, so a comparison with an expected text fails
// normally instead of calling front() on an empty vector.
std::string FirstError(const MessageList& messages) {
  return messages.errors.empty() ? std::string() : messages.errors.front();
}

// Runs a program found on PATH with an argument vector (no shell); its standard output.
std::string RunProgram(const std::vector<std::string>& arguments) {
  int ends[2];
  if (pipe(ends) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added: the pipe's write end becomes
  // standard output first, and only then are both original descriptors closed.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::vector<char*> argv;
  // The pointers borrow the strings in arguments, which outlive the spawn call. The cast is needed
  // only because the argument vector is declared with non-const char pointers.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading. While it stays open the pipe never
  // reports end of file, and the loop below would block for good.
  close(ends[1]);
  std::string output;
  char buffer[4096];
  ssize_t got = 0;
  // Reading ends at end of file (0) or on an error (-1). If the program could not be started
  // nothing is read, so the caller gets an empty string and its search for expected text fails.
  while (spawned == 0 && (got = read(ends[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, got);
  close(ends[0]);
  // Waits only after the output is drained: a child with more output than the pipe can hold would
  // block on writing while the parent waited for it. The exit status is ignored, so callers judge
  // by the text alone.
  if (spawned == 0) waitpid(child, nullptr, 0);
  return output;
}

// Members are destroyed in reverse order of declaration, so the wrapper goes before the temporary
// folder that holds its files. Keep folder declared ahead of file.
class HDF5File : public ::testing::Test {
 protected:
  void SetUp() override {
    workingDirectory = std::filesystem::current_path();
    path = folder / "results.h5";
  }
  // No operation may move the process's working directory.
  void TearDown() override { EXPECT_EQ(std::filesystem::current_path(), workingDirectory); }

  TempFolder folder;
  std::filesystem::path path;
  std::filesystem::path workingDirectory;
  HDF5FileClass file;
};

}  // namespace

TEST_F(HDF5File, CreatedFileCarriesTheVersionAttributeForH5dump) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  EXPECT_TRUE(file.isOpen);
  EXPECT_FALSE(file.readOnly);
  EXPECT_EQ(file.folder, folder.path);
  EXPECT_EQ(file.fileName, "results.h5");
  ASSERT_FALSE(file.Close().hasError);

  // The file was closed above, so a separate process can read the finished result. Needs h5dump on
  // PATH; without it the dump is empty and the three searches below fail.
  const std::string dump = RunProgram({"h5dump", "-a", "/h5Version", path.string()});
  EXPECT_NE(dump.find("ATTRIBUTE \"h5Version\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("STRPAD H5T_STR_NULLTERM"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(0): \"1.0\""), std::string::npos) << dump;
}

TEST_F(HDF5File, CreatingAnExistingFileTruncatesIt) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  ASSERT_FALSE(file.WriteVector("/old", std::vector<double>{1, 2}).hasError);
  // The second create comes while the wrapper still has the same file open. It has to succeed, and
  // the new file must have lost "/old" but carry the version attribute again.
  ASSERT_FALSE(file.CreateFile(path).hasError);
  EXPECT_FALSE(file.PathExists("/old"));
  std::string version;
  ASSERT_FALSE(file.ReadStringAttribute("/", "h5Version", version).hasError);
  EXPECT_EQ(version, "1.0");
}

TEST_F(HDF5File, OpenModesAndReopen) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  ASSERT_FALSE(file.Close().hasError);

  ASSERT_FALSE(file.OpenReadOnly(path).hasError);
  EXPECT_TRUE(file.readOnly);
  ASSERT_FALSE(file.Close().hasError);
  // Reopen takes no arguments: it goes back to the last path in the last mode. After a read-only
  // open the file is read-only again, so the write below is refused; after the read-write open
  // further down the same write succeeds.
  ASSERT_FALSE(file.Reopen().hasError);
  EXPECT_TRUE(file.readOnly);
  EXPECT_EQ(FirstError(file.WriteVector("/v", std::vector<double>{1})),
            "problem writing dataset '/v' to h5 file");

  // Switches mode without a Close in between, since the read-only file from Reopen is still open
  // here.
  ASSERT_FALSE(file.OpenReadWrite(path).hasError);
  EXPECT_FALSE(file.readOnly);
  ASSERT_FALSE(file.Close().hasError);
  ASSERT_FALSE(file.Reopen().hasError);
  EXPECT_FALSE(file.WriteVector("/v", std::vector<double>{1}).hasError);

  // With no earlier open there is no path to return to, so the error text quotes an empty name.
  HDF5FileClass neverOpened;
  EXPECT_EQ(FirstError(neverOpened.Reopen()), "problem opening h5 file ''");
}

TEST_F(HDF5File, FailedOpenLeavesTheWrapperClosed) {
  const auto missing = folder / "missing.h5";
  EXPECT_EQ(FirstError(file.OpenReadOnly(missing)),
            "problem opening h5 file '" + missing.string() + "'");
  EXPECT_FALSE(file.isOpen);
  // Closing a wrapper that holds no file is a quiet no-op, with neither an error nor a warning, so
  // callers may close after a failed open.
  const MessageList closed = file.Close();
  EXPECT_FALSE(closed.hasError);
  EXPECT_EQ(closed.errorCount + closed.warningCount, 0);
  EXPECT_EQ(FirstError(file.OpenReadWrite(missing)),
            "problem opening h5 file '" + missing.string() + "'");
}

TEST_F(HDF5File, PathsThatCannotBeOpenedReportTheOpeningText) {
  const std::filesystem::path cases[] = {
      folder / "no such folder" / "x.h5",
      folder.path / "",  // no file-name part
      "",
  };
  for (const auto& bad : cases) {
    EXPECT_EQ(FirstError(file.CreateFile(bad)), "problem opening h5 file '" + bad.string() + "'")
        << bad;
    EXPECT_FALSE(file.isOpen);
    EXPECT_EQ(FirstError(file.OpenReadOnly(bad)), "problem opening h5 file '" + bad.string() + "'");
  }
  // A failed create must not leave the missing parent folder behind as a side effect.
  EXPECT_FALSE(std::filesystem::exists(folder / "no such folder"));
}

TEST_F(HDF5File, LibraryPrintsNothingOnAnyThread) {
  // Mixes calls that fail for different reasons with ones that succeed: a missing file, a missing
  // attribute, a dataset name already taken, and a path leading through a dataset as if it were a
  // group. It can run twice because creating "w.h5" again empties it, so "/a/b" is free once more.
  const auto failingCalls = [&] {
    HDF5FileClass other;
    EXPECT_TRUE(other.OpenReadOnly(folder / "missing.h5").hasError);
    ASSERT_FALSE(other.CreateFile(folder / "w.h5").hasError);
    std::string text;
    EXPECT_TRUE(other.ReadStringAttribute("/", "none", text).hasError);
    EXPECT_FALSE(other.WriteVector("/a/b", std::vector<double>{1}).hasError);
    EXPECT_TRUE(other.Create2DDataset("/a/b", 2, 2).hasError);
    std::vector<double> values;
    EXPECT_TRUE(other.ReadVector("/a/b/c", values).hasError);
  };
  const std::string mainThread = CaptureStderr(failingCalls);
  EXPECT_TRUE(mainThread.empty()) << mainThread.substr(0, 300);
  // Repeated on a fresh thread because thread-safe HDF5 builds keep the automatic error printing
  // setting per thread; silencing it on the main thread alone would not be enough. The join sits
  // inside the captured call so that the worker has finished before the capture ends.
  const std::string worker = CaptureStderr([&] { std::thread(failingCalls).join(); });
  EXPECT_TRUE(worker.empty()) << worker.substr(0, 300);
}

TEST_F(HDF5File, RelativePathsResolveAgainstTheWorkingDirectory) {
  std::filesystem::current_path(folder.path);
  std::filesystem::create_directory("sub");
  // The results are kept and asserted only after the working directory is restored. An ASSERT here
  // would return from the test early and leave the whole process in the temporary folder.
  const MessageList created = file.CreateFile("sub/relative.h5");
  file.Close();
  const MessageList bare = file.CreateFile("bare.h5");
  std::filesystem::current_path(workingDirectory);
  ASSERT_FALSE(created.hasError);
  ASSERT_FALSE(bare.hasError);
  // "bare.h5" has no parent part, so the folder must come from the working directory at the time
  // of the call, not from the one restored since.
  EXPECT_EQ(file.folder, folder.path);
  EXPECT_TRUE(std::filesystem::exists(folder / "sub" / "relative.h5"));
  EXPECT_TRUE(std::filesystem::exists(folder / "bare.h5"));
}

TEST_F(HDF5File, NonAsciiFolderNamesWork) {
  // The name mixes two-byte and three-byte UTF-8 sequences, so a path converted through a narrower
  // character set would miss the folder created here.
  const auto unicodeFolder = folder / "Lebensdauer_\xC3\xBC_\xE6\x97\xA5\xE6\x9C\xAC";
  std::filesystem::create_directory(unicodeFolder);
  const auto unicodePath = unicodeFolder / "map.h5";
  ASSERT_FALSE(file.CreateFile(unicodePath).hasError);
  ASSERT_FALSE(file.WriteVector("/v", std::vector<double>{4, 5}).hasError);
  ASSERT_FALSE(file.Close().hasError);
  ASSERT_FALSE(file.OpenReadOnly(unicodePath).hasError);
  std::vector<double> values;
  ASSERT_FALSE(file.ReadVector("/v", values).hasError);
  EXPECT_EQ(values, (std::vector<double>{4, 5}));
  EXPECT_TRUE(std::filesystem::exists(unicodePath));
}

TEST_F(HDF5File, GroupsAreCreatedOnDemand) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  // Both levels are created in one call, and the trailing slash adds no further group.
  EXPECT_FALSE(file.CreateGroups("/a/b/").hasError);
  EXPECT_TRUE(file.PathExists("/a"));
  EXPECT_TRUE(file.PathExists("/a/b"));
  EXPECT_FALSE(file.PathExists("/a/b/dummy"));

  // OpenGroupOf treats the last path component as an object name and opens its parent. A bare "c"
  // belongs to the root, for which the file handle itself stands in; "/x/y/c" creates and opens
  // "/x/y" but leaves "c" alone.
  file.OpenGroupOf("c");
  EXPECT_EQ(file.currentGroup, file.fileHandle);
  file.OpenGroupOf("/x/y/c");
  EXPECT_NE(file.currentGroup, file.fileHandle);
  EXPECT_TRUE(file.PathExists("/x/y"));
  EXPECT_FALSE(file.PathExists("/x/y/c"));
  file.CreateGroups("/");  // closes the group left current above

  ASSERT_FALSE(file.WriteVector("/deep/er/v", std::vector<double>{1}).hasError);
  EXPECT_TRUE(file.PathExists("/deep/er/v"));
}

TEST_F(HDF5File, PathAndAttributeTests) {
  EXPECT_TRUE(file.PathExists("/anything"));  // a closed wrapper answers true
  ASSERT_FALSE(file.CreateFile(path).hasError);
  EXPECT_FALSE(file.PathExists("/v"));
  ASSERT_FALSE(file.WriteVector("/v", std::vector<double>{1}).hasError);
  EXPECT_TRUE(file.PathExists("/v"));
  EXPECT_TRUE(file.HasAttribute("/", "h5Version"));
  EXPECT_FALSE(file.HasAttribute("/v", "Unit"));
  // A missing object counts as not having the attribute, so callers need no PathExists check
  // first.
  EXPECT_FALSE(file.HasAttribute("/missing", "Unit"));
}

TEST_F(HDF5File, AttributesRoundTripAndAreReplaced) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  ASSERT_FALSE(file.WriteVector("/v", std::vector<double>{1}).hasError);
  ASSERT_FALSE(file.WriteStringAttribute("/v", "Unit", "V").hasError);
  ASSERT_FALSE(file.WriteStringAttribute("/v", "Unit", "mV").hasError);
  ASSERT_FALSE(file.WriteIntAttribute("/v", "Index", 3).hasError);
  ASSERT_FALSE(file.WriteIntAttribute("/v", "Index", -7).hasError);
  ASSERT_FALSE(file.WriteDoubleAttribute("/", "Thickness", 1.8e-2).hasError);
  // Long enough to show up a fixed-size read buffer: all 1000 characters must come back.
  const std::string longText(1000, 'x');
  ASSERT_FALSE(file.WriteStringAttribute("/v", "Description", longText).hasError);
  ASSERT_FALSE(file.Close().hasError);

  // Reading starts after a close and a read-only open, so the values come from the stored file and
  // not from state left over from writing.
  ASSERT_FALSE(file.OpenReadOnly(path).hasError);
  std::string unit, description;
  int32_t index = 0;
  double thickness = 0;
  EXPECT_FALSE(file.ReadStringAttribute("/v", "Unit", unit).hasError);
  EXPECT_FALSE(file.ReadStringAttribute("/v", "Description", description).hasError);
  EXPECT_FALSE(file.ReadNumericAttribute("/v", "Index", index).hasError);
  EXPECT_FALSE(file.ReadDoubleAttribute("/", "Thickness", thickness).hasError);
  EXPECT_EQ(unit, "mV");
  EXPECT_EQ(description, longText);
  EXPECT_EQ(index, -7);
  EXPECT_EQ(thickness, 1.8e-2);
  int32_t orZero = 5;
  file.ReadIntAttributeOrZero("/v", "Index", orZero);
  EXPECT_EQ(orZero, -7);
}

// Attributes written together on one object are stored exactly as the single writes store
// them (types, spaces, values, order), an existing one is replaced, and a failing attribute
// is named in the error after those before it were written.
TEST_F(HDF5File, AttributesWrittenTogetherEqualTheSingleWrites) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  const std::string unit = "mA/cm2", group = "JV", description = "terminal current", empty;
  // Both datasets are called "d" and differ only in their group, so their dumps can be compared as
  // text. Each starts with a longer Unit, which makes the later write a replacement on both sides.
  for (const char* name : {"/one/d", "/all/d"}) {
    ASSERT_FALSE(file.WriteVector(name, std::vector<double>{1, 2}).hasError);
    ASSERT_FALSE(file.WriteStringAttribute(name, "Unit", "an older and longer unit").hasError);
  }
  ASSERT_FALSE(file.WriteStringAttribute("/one/d", "Unit", unit).hasError);
  ASSERT_FALSE(file.WriteIntAttribute("/one/d", "Index", 12).hasError);
  ASSERT_FALSE(file.WriteStringAttribute("/one/d", "Group", group).hasError);
  ASSERT_FALSE(file.WriteStringAttribute("/one/d", "Description", empty).hasError);
  // An entry with a text pointer is stored as text; one with a null pointer is stored as the
  // integer after it, here Index 12. The texts are passed by address, so they must stay alive
  // during the call.
  ASSERT_FALSE(file.WriteAttributes("/all/d", {{"Unit", &unit}, {"Index", nullptr, 12}, {"Group", &group},
                                               {"Description", &empty}})
                   .hasError);
  EXPECT_EQ(FirstError(file.WriteAttributes("/x", {{"Unit", &unit}})), "dataset '/x' not present in h5 file");
  ASSERT_FALSE(file.WriteVector("/part", std::vector<double>{1}).hasError);
  // The attributes are written in order without rollback: the empty name fails, yet the Unit
  // before it stays in the file, as the read below confirms.
  EXPECT_EQ(FirstError(file.WriteAttributes("/part", {{"Unit", &unit}, {"", &group}})),
            "problem writing attribute '' to dataset '/part' to h5 file");
  std::string read;
  EXPECT_FALSE(file.ReadStringAttribute("/part", "Unit", read).hasError);
  EXPECT_EQ(read, unit);
  ASSERT_FALSE(file.Close().hasError);
  EXPECT_EQ(FirstError(file.WriteAttributes("/all/d", {{"Unit", &unit}})),
            "problem writing data to h5 file: no h5 file open");

  // Dumps attributes only and cuts away everything before the first "DATASET", because the header
  // names the group and would differ between the two. Without a match it returns an empty string,
  // which the searches on the first dump catch before two empty dumps could compare equal.
  const auto dumped = [&](const std::string& group) {
    std::string text = RunProgram({"h5dump", "-A", "-g", group, path.string()});
    const size_t start = text.find("DATASET");
    return start == std::string::npos ? std::string() : text.substr(start);
  };
  const std::string single = dumped("/one");
  EXPECT_NE(single.find("\"mA/cm2\""), std::string::npos) << single;
  // "mA/cm2" has 6 characters plus the terminator, so 7. The replaced text had 24, so a size kept
  // from the old attribute would show here.
  EXPECT_NE(single.find("STRSIZE 7"), std::string::npos) << single;
  EXPECT_EQ(dumped("/all"), single);
}

TEST_F(HDF5File, VariableLengthTextAttributesOfOtherToolsReadWhole) {
  {
    RawHDF5File raw(path, true);
    raw.WriteDoubles("/d", {2}, {1, 2});
    raw.WriteVariableTextAttribute("/d", "Description", "Bulk lifetime \xCF\x84 of the wafer");
    raw.WriteVariableTextAttribute("/d", "Unit", "");
  }
  ASSERT_FALSE(file.OpenReadOnly(path).hasError);
  // Starts with a non-empty text so that the empty Unit must really be assigned; an untouched
  // output would still say "old".
  std::string description = "old", unit = "old";
  EXPECT_FALSE(file.ReadStringAttribute("/d", "Description", description).hasError);
  EXPECT_FALSE(file.ReadStringAttribute("/d", "Unit", unit).hasError);
  EXPECT_EQ(description, "Bulk lifetime \xCF\x84 of the wafer");
  EXPECT_EQ(unit, "");
}

TEST_F(HDF5File, AttributeErrorsAndUnsafeShapes) {
  EXPECT_EQ(FirstError(file.WriteIntAttribute("/", "n", 1)),
            "problem writing data to h5 file: no h5 file open");
  std::string text = "kept";
  EXPECT_EQ(FirstError(file.ReadStringAttribute("/", "h5Version", text)),
            "problem reading attribute from h5 file: no h5 file open");
  {
    RawHDF5File raw(path, true);
    raw.WriteDoubles("/d", {1}, {1});
    raw.WriteIntArrayAttribute("/d", "Index", {4, 5, 6});
  }
  ASSERT_FALSE(file.OpenReadWrite(path).hasError);
  EXPECT_EQ(FirstError(file.WriteStringAttribute("/x", "Unit", "V")),
            "dataset '/x' not present in h5 file");
  EXPECT_EQ(FirstError(file.ReadStringAttribute("/x", "Unit", text)),
            "dataset '/x' not present in h5 file");

  // An attribute of three elements is refused rather than read into one int.
  int32_t index = 99;
  EXPECT_EQ(FirstError(file.ReadNumericAttribute("/d", "Index", index)),
            "problem reading attribute 'Index' from dataset '/d'");
  EXPECT_EQ(index, 99);
  double value = 1.5;
  EXPECT_TRUE(file.ReadDoubleAttribute("/d", "Index", value).hasError);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(FirstError(file.ReadStringAttribute("/d", "Index", text)),
            "problem reading attribute 'Index' from dataset '/d'");
  // Failed reads leave the caller's variable as it was, here through three refused reads in a row.
  // The OrZero variant below does the opposite and overwrites it with 0 on failure.
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(FirstError(file.ReadStringAttribute("/d", "None", text)),
            "problem reading attribute 'None' from dataset '/d'");

  int32_t orZero = 5;
  file.ReadIntAttributeOrZero("/d", "Index", orZero);
  EXPECT_EQ(orZero, 0);
  orZero = 5;
  file.ReadIntAttributeOrZero("/missing", "Index", orZero);
  EXPECT_EQ(orZero, 0);
  file.Close();
  orZero = 5;
  file.ReadIntAttributeOrZero("/d", "Index", orZero);
  EXPECT_EQ(orZero, 0);
}

TEST_F(HDF5File, VersionChecks) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  EXPECT_TRUE(file.IsVersionNewerThan("0.0"));
  EXPECT_FALSE(file.IsVersionNewerThan("1.0"));
  EXPECT_TRUE(file.IsVersionAtLeast("1.0"));
  EXPECT_TRUE(file.IsVersionAtLeast("0.9"));
  EXPECT_FALSE(file.IsVersionAtLeast("1.1"));

  // Parts compare as whole numbers, so "1.10" is newer than "1.9" because 10 > 9. A missing minor
  // part counts as 0, which makes "2" equal to "2.0" and not newer. If either side cannot be read,
  // as with "x.1", "1.", "a" or an empty text, the answer is false.
  const struct {
    const char* fileVersion;
    const char* given;
    bool newer;
  } cases[] = {
      {"2.0", "1.5", true}, {"1.5", "2.0", false}, {"1.5", "1.4", true},   {"1.5", "1.5", false},
      {"2", "1.9", true},   {"2", "2.0", false},   {"1.10", "1.9", true},  {"x.1", "0.0", false},
      {"1.0", "a", false},  {"1.", "0.0", false},  {" +3.1", "3.0", true}, {"", "0.0", false},
  };
  for (const auto& c : cases) {
    // The attribute is replaced while the file stays open, so each check has to see the current
    // value and not one remembered from opening.
    ASSERT_FALSE(file.WriteStringAttribute("/", "h5Version", c.fileVersion).hasError);
    EXPECT_EQ(file.IsVersionNewerThan(c.given), c.newer) << c.fileVersion << " vs " << c.given;
  }

  file.Close();
  { RawHDF5File raw(path, true); }
  ASSERT_FALSE(file.OpenReadOnly(path).hasError);
  // A file made outside the wrapper, with nothing written to it here, passes neither check, not
  // even "at least 0.0".
  EXPECT_FALSE(file.IsVersionNewerThan("0.0"));
  EXPECT_FALSE(file.IsVersionAtLeast("0.0"));
}

namespace {

// "/S": a (L2, Index 5), b (L1, 7), c (L1, no Index), d (L1, 2), e (L3, no Index), and a
// subgroup and a soft link that must not be listed.
void WriteLabelledGroup(HDF5FileClass& file) {
  const struct {
    const char* name;
    const char* label;
    int32_t index;  // -1000: none
  } datasets[] = {
      {"a", "L2", 5}, {"b", "L1", 7}, {"c", "L1", -1000}, {"d", "L1", 2}, {"e", "L3", -1000}};
  for (const auto& d : datasets) {
    const std::string dataset = std::string("/S/") + d.name;
    ASSERT_FALSE(file.WriteVector(dataset, std::vector<double>{1}).hasError);
    ASSERT_FALSE(file.WriteStringAttribute(dataset, "Group", d.label).hasError);
    ASSERT_FALSE(file.WriteStringAttribute(dataset, "Unit", std::string("u") + d.name).hasError);
    ASSERT_FALSE(
        file.WriteStringAttribute(dataset, "Description", std::string("D") + d.name).hasError);
    if (d.index != -1000) {
      ASSERT_FALSE(file.WriteIntAttribute(dataset, "Index", d.index).hasError);
    }
  }
  ASSERT_FALSE(file.WriteVector("/S/sub/inner", std::vector<double>{1}).hasError);
  // Made directly through the HDF5 C interface on the wrapper's handle, so the wrapper must have
  // its file open for writing when this helper is called.
  ASSERT_GE(H5Lcreate_soft("/S/a", file.fileHandle, "/S/link", H5P_DEFAULT, H5P_DEFAULT), 0);
}

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(HDF5File, ListingOrdersLabelsAndDatasetsByIndex) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  WriteLabelledGroup(file);

  ResultMetadataMap map;
  Texts groups;
  ASSERT_FALSE(file.ListDatasets("/S", map, groups).hasError);
  // Only labels with at least one indexed dataset are returned, by lowest index: L1 has 2 and L2
  // has 5. L3 has none, so it is left out here although the map still holds its dataset.
  EXPECT_EQ(groups, (Texts{"L1", "L2"}));
  ASSERT_EQ(map["L1"].size(), 3u);
  // Within a label, a dataset without an Index comes first, then the others ascending: c, d (2), b
  // (7).
  EXPECT_EQ(map["L1"][0].name, "c");
  EXPECT_EQ(map["L1"][1].name, "d");
  EXPECT_EQ(map["L1"][2].name, "b");
  EXPECT_EQ(map["L3"].size(), 1u);
  EXPECT_EQ(file.datasetNames, (Texts{"a", "b", "c", "d", "e"}));

  Texts names{"stale"};
  ASSERT_FALSE(file.ListDatasetNames("/S", names).hasError);
  // The names follow the returned labels, so "e" under L3 is dropped, and the stale entry is
  // replaced rather than kept. GetDatasetNames at the end ignores labels and gives all five in
  // name order.
  EXPECT_EQ(names, (Texts{"c", "d", "b", "a"}));

  // The outputs start with different lengths; afterwards they must be parallel lists, where one
  // position describes the same dataset in each.
  Texts units{"x"}, descriptions{"x", "y"}, labels;
  names = {"stale"};
  ASSERT_FALSE(file.ListDatasetDetails("/S", names, units, descriptions, labels).hasError);
  EXPECT_EQ(names, (Texts{"c", "d", "b", "a"}));
  EXPECT_EQ(units, (Texts{"uc", "ud", "ub", "ua"}));
  EXPECT_EQ(descriptions, (Texts{"Dc", "Dd", "Db", "Da"}));
  EXPECT_EQ(labels, (Texts{"L1", "L1", "L1", "L2"}));

  ASSERT_FALSE(file.GetDatasetNames("/S", names).hasError);
  EXPECT_EQ(names, (Texts{"a", "b", "c", "d", "e"}));
}

TEST_F(HDF5File, ListingWithoutIndexUsesTheEmptyLabel) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  for (const char* name : {"z", "m", "a"})
    ASSERT_FALSE(file.WriteVector(std::string("/plain/") + name, std::vector<double>{1}).hasError);
  for (const char* name : {"x", "y"}) {
    const std::string dataset = std::string("/labelled/") + name;
    ASSERT_FALSE(file.WriteVector(dataset, std::vector<double>{1}).hasError);
    ASSERT_FALSE(file.WriteStringAttribute(dataset, "Group", "Optics").hasError);
  }
  Texts names;
  ASSERT_FALSE(file.ListDatasetNames("/plain", names).hasError);
  EXPECT_EQ(names, (Texts{"a", "m", "z"}));

  ResultMetadataMap map;
  Texts groups;
  ASSERT_FALSE(file.ListDatasets("/labelled", map, groups).hasError);
  // With no Index anywhere the only label returned is the empty one. Datasets without a Group fall
  // under it and are listed, as in "/plain", but "Optics" is reachable only through the map, so
  // the name list below is empty although the call succeeds.
  EXPECT_EQ(groups, (Texts{""}));
  EXPECT_EQ(map["Optics"].size(), 2u);
  ASSERT_FALSE(file.ListDatasetNames("/labelled", names).hasError);
  EXPECT_TRUE(names.empty());
  ASSERT_FALSE(file.GetDatasetNames("/labelled", names).hasError);
  EXPECT_EQ(names, (Texts{"x", "y"}));
}

TEST_F(HDF5File, ListingReadsForeignVariableLengthLabels) {
  {
    RawHDF5File raw(path, true);
    // HDF5 does not create missing parent groups by default, so "/S" is made before the dataset,
    // and its handle is closed at once.
    H5Gclose(H5Gcreate2(raw.id, "/S", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    raw.WriteDoubles("/S/jsc", {1}, {40});
    raw.WriteVariableTextAttribute("/S/jsc", "Group", "Cell");
    raw.WriteVariableTextAttribute("/S/jsc", "Unit", "mA/cm2");
  }
  ASSERT_FALSE(file.OpenReadOnly(path).hasError);
  Texts names, units, descriptions, labels;
  ResultMetadataMap map;
  Texts groups;
  ASSERT_FALSE(file.ListDatasets("/S", map, groups).hasError);
  ASSERT_EQ(map["Cell"].size(), 1u);
  EXPECT_EQ(map["Cell"][0].unit, "mA/cm2");
  EXPECT_EQ(map["Cell"][0].description, "");
}

TEST_F(HDF5File, ListingAMissingGroupFails) {
  ASSERT_FALSE(file.CreateFile(path).hasError);
  Texts names{"kept"};
  EXPECT_EQ(FirstError(file.ListDatasetNames("/nope", names)),
            "problem getting datasets of group /nope");
  EXPECT_EQ(names, (Texts{"kept"}));
  EXPECT_EQ(FirstError(file.GetDatasetNames("/nope", names)),
            "problem getting datasets of group /nope");
  EXPECT_EQ(names, (Texts{"kept"}));
}

TEST_F(HDF5File, WrappersOnSeveralThreadsKeepTheirFilesApart) {
  constexpr int threads = 4;
  std::vector<std::thread> workers;
  std::vector<std::vector<double>> read(threads);
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t) {
    // Takes t by value because the loop variable changes while the workers run. Each worker writes
    // only its own slots of read and failures, and both vectors have their full size before the
    // first thread starts, so no lock is needed.
    workers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        HDF5FileClass own;
        const auto ownPath = folder / ("thread" + std::to_string(t) + ".h5");
        // The fill value changes with every round, for example 3 for thread 1 in round 2, so data
        // left from the round before would count as a failure.
        std::vector<double> values(3000, t + round);
        failures[t] += own.CreateFile(ownPath).hasError;
        failures[t] += own.WriteVector("/g/v", values).hasError;
        failures[t] += own.WriteStringAttribute("/g/v", "Unit", "V").hasError;
        failures[t] += own.Close().hasError;
        failures[t] += own.OpenReadOnly(ownPath).hasError;
        failures[t] += own.ReadVector("/g/v", read[t]).hasError;
        failures[t] += read[t] != values;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

namespace {

// In the child of the test below: fills a file under a 40 kB file-size limit until the
// system refuses it, closes it, touches it again, ends the library and exits 0 when every
// answer was as it should be, printing the errors of the writes and the close.
[[noreturn]] void FillCloseAndExit(const std::filesystem::path& path, const std::string& expected) {
  // By default this signal kills the process when the limit is passed. Ignored, the write fails
  // with EFBIG instead, whose system text is the "File too large" expected by the test.
  signal(SIGXFSZ, SIG_IGN);
  const rlimit small = {40 * 1024, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &small);
  HDF5FileClass file;
  MessageList messages = file.CreateFile(path);
  // Metadata only: the library keeps it cached, and the close must write it.
  for (int i = 0; i < 2000 && !messages.hasError; ++i) {
    const std::string group = "/g" + std::to_string(i);
    file.CreateGroups(group);
    messages.Merge(file.WriteStringAttribute(group, "Unit", "mA/cm2 and a longer description"));
  }
  messages.Merge(file.Close());
  const MessageList again = file.Close();
  const MessageList reopened = file.Reopen();
  const MessageList created = file.CreateFile(path);
  HDF5FileClass::EndLibrary();
  // The parent matches its pattern against the child's standard error, so the messages must be
  // printed there.
  for (const std::string& error : messages.errors) std::cerr << error << "\n";
  const std::vector<std::string> once = {expected};
  const bool reportedOnce = messages.errors == once && file.systemFailure;
  const bool refused = !again.hasError && reopened.errors == once && created.errors == once;
  // exit does not unwind the stack, so the destructor of the local wrapper does not run after the
  // library has ended.
  std::exit(reportedOnce && refused ? 0 : 1);
}

}  // namespace

// A file the system stops accepting (here a file-size limit of 40 kB, so that no file
// system has to be mounted): the close fails with one text naming the file and the
// system's reason, the half-closed file is refused from then on instead of being closed or
// opened again (which crashed inside the library), and the library still ends without a
// signal. It runs in a child process, since the library keeps that file to the end.
TEST(HDF5FileClassDeathTest, AFileTheSystemStopsAcceptingIsReportedOnceAndNeverTouchedAgain) {
  // This style starts the test program anew and runs this test again up to the EXPECT_EXIT, so the
  // child builds its own folder, path and expected text, which agree with each other.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder folder;
  const std::filesystem::path path = folder / "r.h5";
  const std::string expected = "error writing file '" + path.string() + "': File too large";
  EXPECT_EXIT(FillCloseAndExit(path, expected), ::testing::ExitedWithCode(0), "File too large");
}

namespace {

// In the child of the test below: writes a vector into a file that stays open (with a second
// file opened and closed beside it), ends the library as a quick exit does and leaves without
// exit handlers or destructors.
[[noreturn]] void WriteLeaveOpenAndQuickExit(const std::filesystem::path& open, const std::filesystem::path& closed) {
  HDF5FileClass done;
  bool written = !done.CreateFile(closed).hasError && !done.WriteVector("/v", std::vector<double>{4.0}).hasError &&
                 !done.Close().hasError;
  static HDF5FileClass left;
  written = written && !left.CreateFile(open).hasError &&
            !left.WriteVector("/Curves/Vterm", std::vector<double>{0.1, 0.2, 0.3}).hasError;
  // _Exit below runs neither destructors nor exit handlers, so this call is the last chance for
  // the file still open in "left" to be completed on disk.
  HDF5FileClass::EndLibraryBeforeQuickExit();
  std::_Exit(written ? 0 : 1);
}

}  // namespace

// A process that ends without its exit handlers, as hvcore does after a run, closes a results
// file that is still open before it goes: the file is whole and holds what was written.
TEST(HDF5FileClassDeathTest, AQuickExitClosesAFileLeftOpen) {
  // Forked without a new start, so that the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempFolder folder;
  const std::filesystem::path open = folder / "open.h5", closed = folder / "closed.h5";
  EXPECT_EXIT(WriteLeaveOpenAndQuickExit(open, closed), ::testing::ExitedWithCode(0), "");
  // The parent reads both files after the child has ended, so what it finds can only come from
  // disk. The file closed normally serves as the comparison for the one left open.
  for (const auto& [path, dataset, values] :
       {std::tuple{open, "/Curves/Vterm", std::vector<double>{0.1, 0.2, 0.3}}, std::tuple{closed, "/v", std::vector<double>{4.0}}}) {
    HDF5FileClass file;
    const MessageList opened = file.OpenReadOnly(path);
    ASSERT_FALSE(opened.hasError) << path << (opened.errors.empty() ? "" : opened.errors.front());
    std::vector<double> read;
    ASSERT_FALSE(file.ReadVector(dataset, read).hasError) << path;
    EXPECT_EQ(read, values) << path;
  }
}
