// hvcore given files it must not read whole: a device, a named pipe without writer, a
// folder, a file above its limit and a file that grows while it is read, as the settings
// file and as the input file of a setting; and a results file on a file system that fills
// up. Each run ends at once with its one error and exit code 255, never reading without end,
// waiting for ever or dying of a signal.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/AddressSanitizer.h"
#include "support/ChildProcess.h"
#include "support/ResultsFileReader.h"
#include "support/SettingsFileStatements.h"
#include "support/TempFolder.h"

namespace {

using Lines = std::vector<std::string>;

const std::filesystem::path kHvcore = HV_HVCORE;
const std::filesystem::path kExamples = HV_EXAMPLES;
constexpr uint64_t kMiB = uint64_t{1} << 20;
// Far above what a run that stops at once needs, far below reading a limit's worth of
// numbers (hvcore held gigabytes before it stopped at /dev/zero).
constexpr long kResidentLimitKiB = 100 * 1024;
// A guard against a run that waits for ever, not a speed figure.
constexpr std::chrono::seconds kHangGuard(60);

Lines ErrorLines(const ChildResult& result) {
  Lines errors;
  for (const std::string& line : result.Lines())
    if (line.rfind("Error: ", 0) == 0) errors.push_back(line);
  return errors;
}

std::string NotRegular(const std::filesystem::path& path) {
  return "Error: input file '" + path.string() + "' is not a regular file";
}
std::string Larger(const std::filesystem::path& path, int limitMiB) {
  return "Error: input file '" + path.string() + "' is larger than " + std::to_string(limitMiB) + " MiB";
}

// A valid two-column table of about 16 MiB (the further text of a line is ignored), that
// grows past 300 MiB once it is first read: a second thread appends lines behind holes.
class GrowingTable {
 public:
  explicit GrowingTable(const std::filesystem::path& path) : path_(path) {
    std::ofstream out(path, std::ios::binary);
    const std::string line = "0.5 1e17 " + std::string(90, '-') + "\n";
    for (uint64_t written = 0; written < 16 * kMiB; written += line.size()) out << line;
    out.close();
    watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, path.c_str(), IN_ACCESS);
    appender = std::thread([this] { AppendWhenRead(); });
  }
  ~GrowingTable() {
    appender.join();
    close(watch);
  }

 private:
  void AppendWhenRead() {
    pollfd event = {watch, POLLIN, 0};
    if (poll(&event, 1, static_cast<int>(kHangGuard.count() * 1000)) <= 0) return;
    const int file = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string line = "0.5 1e17\n";
    for (uint64_t end = 16 * kMiB; end < 300 * kMiB; end += 32 * kMiB)
      if (pwrite(file, line.data(), line.size(), static_cast<off_t>(end)) < 0) break;
    close(file);
  }
  std::filesystem::path path_;
  int watch = -1;
  std::thread appender;
};

class CoreProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(sparse, std::ios::binary).close();
    std::filesystem::resize_file(sparse, 300 * kMiB);
  }

  // Runs hvcore and checks the common part of every case: it ended by itself with exit
  // code 255, no signal, within the memory bound, and printed exactly the one error.
  ChildResult RunExpecting(const Lines& arguments, const std::string& error, const std::string& what) {
    const ChildResult result = RunChild(kHvcore, arguments, folder.path, {}, kHangGuard);
    EXPECT_TRUE(result.started) << what;
    EXPECT_FALSE(result.timedOut) << what;
    EXPECT_EQ(result.signal, 0) << what;
    EXPECT_EQ(result.exitCode, 255) << what << "\n" << result.output;
    EXPECT_EQ(ErrorLines(result), Lines{error}) << what << "\n" << result.output;
    // AddressSanitizer's shadow memory and quarantine make the resident size meaningless.
    if (!kUnderAddressSanitizer) {
      EXPECT_LT(result.maxResidentKiB, kResidentLimitKiB) << what;
    }
    return result;
  }

  TempFolder folder;
  const std::filesystem::path fifo = folder / "pipe";
  const std::filesystem::path sparse = folder / "sparse.txt";
};

}  // namespace

TEST_F(CoreProgramFiles, ASettingsFileThatIsNoRegularFileOrTooLargeIsRefused) {
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {"/dev/zero", NotRegular("/dev/zero")},
      {fifo, NotRegular(fifo)},
      {folder.path, NotRegular(folder.path)},
      {sparse, Larger(sparse, 16)},
  };
  for (const auto& [path, error] : cases) RunExpecting({"settingsfile=" + path.string()}, error, path.string());
}

// The settings that name a file, each made active the way a user would: the goal curve of
// the fit example and the generation profile of the first example cell and of the sweep
// example. The results file still describes the run: every line it was given and its flags.
TEST_F(CoreProgramFiles, AnInputFileThatIsNoRegularFileOrTooLargeIsRefused) {
  const auto results = folder / "r.h5";
  struct Setting {
    std::string name;
    std::filesystem::path settingsFile;
    Lines arguments;  // without the settings file and the file line
    std::string fileKey;
    int32_t isSweep, isOptim;
  };
  const Lines profileFromFile = {"Optical.GenerationModelType='defined-generation'",
                                 "Optical.DefinedGeneration.Type='profile'",
                                 "Optical.DefinedGeneration.Profile.Type='file'"};
  const std::string profileKey = "Optical.DefinedGeneration.Profile.File";
  const std::vector<Setting> settings = {
      {"goal curve", kExamples / "fit-cell-1D-J0-Rseries.txt", {}, "Optim.Goal(1).Curve.File", 0, 1},
      {"generation profile", kExamples / "cell-1D.txt", profileFromFile, profileKey, 0, 0},
      {"generation profile of a sweep", kExamples / "sweep-cell-1D-thickness.txt", profileFromFile, profileKey, 1, 0},
  };
  const auto growing = folder / "growing.txt";
  const std::vector<std::pair<std::filesystem::path, std::string>> files = {
      {"/dev/zero", NotRegular("/dev/zero")},
      {fifo, NotRegular(fifo)},
      {folder.path, NotRegular(folder.path)},
      {sparse, Larger(sparse, 256)},
      {growing, Larger(growing, 256)},
  };
  for (const Setting& setting : settings)
    for (const auto& [path, error] : files) {
      const std::string what = setting.name + " " + path.string();
      Lines arguments = {"settingsfile=" + setting.settingsFile.string(), "resultsfile=" + results.string()};
      arguments.insert(arguments.end(), setting.arguments.begin(), setting.arguments.end());
      arguments.push_back(setting.fileKey + "='" + path.string() + "'");
      std::filesystem::remove(results);
      if (path == growing) {
        GrowingTable table(growing);
        RunExpecting(arguments, error, what);
      } else {
        RunExpecting(arguments, error, what);
      }
      // What was written before the error stays readable, and the run's description is there.
      ResultsFileReader reader(results);
      EXPECT_TRUE(reader.opened) << what;
      EXPECT_EQ(reader.Run(), (RunAttributes{"1.0", "2.5.2", setting.isSweep, setting.isOptim})) << what;
      Lines given = SettingsFileStatements(setting.settingsFile);
      for (const std::string& argument : arguments) given.push_back(ArgumentStatement(argument));
      EXPECT_EQ(reader.Texts("/settings"), given) << what;
    }
}

namespace {

// A file system of 40 kB for the results: a tmpfs mounted for the test where it may mount
// one; otherwise a file-size limit of 40 kB for the child, whose SIGXFSZ is ignored (both
// are inherited through the spawn), so that writing fails with EFBIG instead.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& folder) : folder(folder) {
    std::filesystem::create_directories(folder);
    mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=40k") == 0;
    if (mounted) return;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 40 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    previous = signal(SIGXFSZ, SIG_IGN);
  }
  ~SmallFileSystem() {
    if (mounted) {
      umount2(folder.c_str(), MNT_DETACH);
      return;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  std::string Reason() const { return mounted ? "No space left on device" : "File too large"; }
  void Lift() {
    if (!mounted) setrlimit(RLIMIT_FSIZE, &saved);
  }

 private:
  std::filesystem::path folder;
  bool mounted = false;
  rlimit saved{};
  sighandler_t previous = SIG_DFL;
};

}  // namespace

// The results of the first example cell do not fit: the run ends with one error that names
// the file and the system's reason, exit code 255 and no signal (the library once closed the
// half-closed file again at exit and crashed).
TEST_F(CoreProgramFiles, ResultsThatDoNotFitEndTheRunWithOneErrorAndNoSignal) {
  const auto small = folder / "small";
  const auto results = small / "r.h5";
  SmallFileSystem fileSystem(small);
  const ChildResult result = RunChild(
      kHvcore, {"settingsfile=" + (kExamples / "cell-1D.txt").string(), "resultsfile=" + results.string()},
      folder.path, {}, kHangGuard);
  fileSystem.Lift();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0) << result.output;
  EXPECT_EQ(result.exitCode, 255) << result.output;
  EXPECT_EQ(ErrorLines(result), Lines{"Error: error writing file '" + results.string() + "': " + fileSystem.Reason()})
      << result.output;
}
