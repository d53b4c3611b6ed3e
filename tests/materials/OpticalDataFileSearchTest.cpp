// Where the reader finds the optical-data file: the file named by HV_OPTICAL_DATA, the full
// file in the program folder, the full file in the per-user data folder, the reduced file in
// the program folder. Every test works in temporary folders with its own environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "foundation/CaptureStdout.h"
#include "materials/OpticalDataClass.h"
#include "materials/OpticalDataFixture.h"
#include "materials/ProgramDirectory.h"
#include "support/TempFolder.h"

namespace {

// A file whose only material is the given name.
void WriteMaterialFile(const std::filesystem::path& path, const std::string& material) {
  // The user-folder candidate sits below subfolders that a new temporary folder lacks. Parents
  // that exist already are left as they are.
  std::filesystem::create_directories(path.parent_path());
  // The fixture writer makes "Test" the default dataset of the material, because it is the first
  // dataset named under that material.
  WriteOpticalFixture(path, {{"/nk/" + material + "/Test",
                              {{"lambda", {400, 600, 800}}, {"n", {1.5, 1.5, 1.5}}, {"k", {0, 0, 0}}}}});
}

// Names, sizes and modification times of everything below a folder.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> Snapshot(
    const std::filesystem::path& folder) {
  std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> entries;
  // Folders are recorded with size 0, because file_size is meant for files. The folder passed in
  // is not an entry itself, only what lies below it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    entries[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                      entry.last_write_time()};
  return entries;
}

// Gives each test an empty program folder and an empty user-data folder, with HV_OPTICAL_DATA
// removed, so that files installed on the machine cannot decide the result. A test then adds just
// the candidates it needs.
class OpticalDataFileSearch : public ::testing::Test {
 protected:
  OpticalDataClass Reader() {
    OpticalDataClass data;
    data.programFolder = program.path;
    // The += appends the bare character, giving the trailing separator that GetProgramDirectory
    // also returns. A test below joins this string and a file name directly and depends on it.
    data.programFolder += "/";
    return data;
  }
  // Which of the materials the reader's file holds.
  static std::string FoundMaterial(OpticalDataClass& data) {
    // Each file holds a single material, so the one that can be selected identifies the file. An
    // empty string means that none of the four was found.
    for (const char* material : {"Named", "ProgramFull", "UserFull", "Reduced"})
      if (!data.SelectMaterial(material).hasError) return material;
    return "";
  }

  // The folders are declared before the environment objects because xdg reads dataHome.path when
  // it is built. On destruction the variables are restored first.
  TempFolder program, dataHome;
  ScopedEnvironment named{"HV_OPTICAL_DATA", nullptr};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path.c_str()};
};

}  // namespace

// The files are added from the lowest rank to the highest, so each new reader has to prefer the
// newest file while the lower ones are still present.
TEST_F(OpticalDataFileSearch, EachCandidateWinsOverTheOnesAfterIt) {
  WriteMaterialFile(program / "hv_optical_data.h5", "Reduced");
  {
    OpticalDataClass data = Reader();
    EXPECT_EQ(FoundMaterial(data), "Reduced");
  }
  WriteMaterialFile(dataHome / "Helvar3/hv_optical_data_full.h5", "UserFull");
  {
    OpticalDataClass data = Reader();
    EXPECT_EQ(FoundMaterial(data), "UserFull");
  }
  WriteMaterialFile(program / "hv_optical_data_full.h5", "ProgramFull");
  {
    OpticalDataClass data = Reader();
    EXPECT_EQ(FoundMaterial(data), "ProgramFull");
  }
  TempFolder elsewhere;
  WriteMaterialFile(elsewhere / "named.h5", "Named");
  // The path is a temporary that ends with this statement, which is enough because setenv copies
  // the text.
  ScopedEnvironment set("HV_OPTICAL_DATA", (elsewhere / "named.h5").c_str());
  OpticalDataClass data = Reader();
  EXPECT_EQ(FoundMaterial(data), "Named");
}

TEST_F(OpticalDataFileSearch, MissingOrEmptyNamedFileFallsThroughToTheNextCandidate) {
  WriteMaterialFile(program / "hv_optical_data_full.h5", "ProgramFull");
  // One value names a file that does not exist, the other is a variable that is set but empty.
  // Neither may end the search.
  for (const char* value : {"/nonexistent/hv_named.h5", ""}) {
    ScopedEnvironment set("HV_OPTICAL_DATA", value);
    OpticalDataClass data = Reader();
    EXPECT_EQ(FoundMaterial(data), "ProgramFull") << "'" << value << "'";
  }
}

TEST_F(OpticalDataFileSearch, UserDataFolderDefaultsToHomeAndIsSkippedWithoutIt) {
  TempFolder home;
  WriteMaterialFile(home / ".local/share/Helvar3/hv_optical_data_full.h5", "UserFull");
  WriteMaterialFile(program / "hv_optical_data.h5", "Reduced");
  // Hides the fixture's XDG_DATA_HOME, since otherwise the folder under HOME would not be
  // consulted.
  ScopedEnvironment noXdg("XDG_DATA_HOME", nullptr);
  {
    ScopedEnvironment setHome("HOME", home.path.c_str());
    OpticalDataClass data = Reader();
    EXPECT_EQ(FoundMaterial(data), "UserFull");
  }
  ScopedEnvironment noHome("HOME", nullptr);
  OpticalDataClass data = Reader();
  // Without a named file and a user folder, the full and the reduced file of the program folder
  // remain.
  EXPECT_EQ(data.CandidateFiles().size(), 2u);
  EXPECT_EQ(FoundMaterial(data), "Reduced");
}

TEST_F(OpticalDataFileSearch, NoFileAtAllNamesTheReducedFileOfTheProgramFolder) {
  OpticalDataClass data = Reader();
  const std::string expected = data.programFolder.string() + "hv_optical_data.h5";
  MessageList messages;
  // The path is expected twice, once on the console and once in the returned error.
  const std::string output = CaptureStdout([&] { messages = data.SelectMaterial("Si"); });
  EXPECT_EQ(output, "error opening optical data file:\n" + expected + "\n");
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors[0], "problem opening h5 file '" + expected + "'");
  EXPECT_TRUE(data.defaultTable.empty());
  // Later operations reopen the same path, without a new search or new console lines.
  std::vector<double> grid = {500}, values;
  std::string later;
  later = CaptureStdout([&] { messages = data.GetSpectrum("AM1.5g", grid, values); });
  EXPECT_TRUE(messages.hasError);
  EXPECT_EQ(later, "");
}

TEST_F(OpticalDataFileSearch, SearchingWritesAndCopiesNothing) {
  WriteMaterialFile(program / "hv_optical_data.h5", "Reduced");
  WriteMaterialFile(dataHome / "Helvar3/hv_optical_data_full.h5", "UserFull");
  const auto programBefore = Snapshot(program.path), dataBefore = Snapshot(dataHome.path);
  OpticalDataClass data = Reader();
  EXPECT_EQ(FoundMaterial(data), "UserFull");
  std::vector<double> grid = {500, 600}, values;
  // The files written here hold no spectrum, so the outcome is not checked. The call only gives
  // the reader another occasion to write.
  data.GetSpectrum("AM1.5g", grid, values);
  EXPECT_EQ(Snapshot(program.path), programBefore);
  EXPECT_EQ(Snapshot(dataHome.path), dataBefore);
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningProgramWithATrailingSeparator) {
  const std::filesystem::path folder = GetProgramDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.string().back(), '/');
  // Ties the test to the name of its own executable, which must be materials_tests.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "materials_tests"));
  EXPECT_EQ(OpticalDataClass().programFolder, folder);
}
