// Local runs through the job runner, with the project's fake core (scripted by "%fake" lines
// of its settings file) and once with the real hvcore.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RunnerEnvironment.h"
#include "cmd/SimulationRunnerClass.h"
#include "foundation/TextHelpers.h"
#include "support/ChildProcess.h"
#include "support/InstallProgram.h"
#include "syntax/hvSettingsClass.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts with the quote that closes the path; the test puts the opening words and the path in
// front.
const std::string kPathError =
    "' cannot be handed to the core as a settings line (';', '%', a line end, or blanks or quotes at its ends); "
    "please rename the folder or file";
const std::string kBusy = "a local simulation is already running; wait for its end or cancel it";
// Folder names that a shell would split, expand or run.
const std::string kHostileCoreFolder = "core \"q\" 'a' & ; $(touch pwned) x";
// A shell that ran the touch part would leave a file named pwned behind, which the test searches
// for.
const std::string kHostileSettingsFolder = "cells \"q\" 'a' & ; $(touch pwned) y";

// Collects what the runner hands its owner, for waiting on the worker thread.
class LineSink {
 public:
  // A static function with an untyped user pointer fits the runner's plain callback. It is called
  // from the worker thread, so the lines are appended under the lock before waiting tests are
  // woken.
  static void Receive(std::wstring line, void* user) {
    auto* sink = static_cast<LineSink*>(user);
    std::lock_guard<std::mutex> lock(sink->mutex_);
    sink->lines_.push_back(std::move(line));
    sink->changed_.notify_all();
  }
  // Returns a copy made under the lock, so a test can compare it while the worker goes on
  // appending.
  std::vector<std::wstring> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Needed between two runs on the same sink: an end marker left from the first run would satisfy
  // WaitForMarker at once.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  bool HasMarker() {
    std::lock_guard<std::mutex> lock(mutex_);
    return Marked();
  }
  // Waits until a line containing the text arrived; false after the time limit.
  bool WaitForLine(const std::wstring& text, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first wait, so a line that arrived earlier is found
    // without a new notification.
    return changed_.wait_for(lock, limit, [&] {
      for (const std::wstring& line : lines_)
        if (line.find(text) != std::wstring::npos) return true;
      return false;
    });
  }
  bool WaitForMarker(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return Marked(); });
  }

 private:
  // The caller must hold the mutex; locking it here again would deadlock. The marker has to be the
  // last line and stand at its start, so a core line that merely mentions PROZESSEND does not
  // count.
  bool Marked() const { return !lines_.empty() && lines_.back().rfind(L"PROZESSEND_", 0) == 0; }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::wstring> lines_;
};

std::map<std::string, std::vector<std::string>> ReadRecord(const std::filesystem::path& path) {
  std::map<std::string, std::vector<std::string>> record;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    // Splits at the first blank only: "arg Optics.Sun = 1;" becomes the key arg with the value
    // "Optics.Sun = 1;". Repeated keys collect their values in file order, and a line without a
    // blank gets an empty value.
    const size_t blank = line.find(' ');
    record[line.substr(0, blank)].push_back(blank == std::string::npos ? "" : line.substr(blank + 1));
  }
  return record;
}

// Gone, or a zombie that nobody reaps yet.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  if (!std::getline(stat, content)) return true;
  // The state letter follows the program name in parentheses. That name may itself hold blanks or
  // parentheses, so the last closing one is searched: in "42 (a) b) Z 1" the letter two places
  // after it is Z.
  const size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

bool WaitUntilGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  // The process is checked before the clock, so even a limit of zero gets one look at it.
  while (!ProcessGone(pid)) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

pid_t ReadPid(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::ifstream file(path);
    pid_t pid = 0;
    // The file may still be missing or empty while the child starts, so it is opened afresh on
    // each round. A result of 0 means the time ran out, and callers must check for it.
    if (file >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

class LocalRun : public RunnerEnvironment {
 protected:
  void SetUp() override {
    // The base has to prepare the environment first, because the runner picks its config folder
    // during construction.
    RunnerEnvironment::SetUp();
    runner = std::make_unique<SimulationRunnerClass>();
    runner->lineCallback = &LineSink::Receive;
    runner->lineCallbackUser = &sink;
    // Replaces the core path that the constructor found; without this the tests would run the real
    // program.
    runner->coreExecutable = InstallFakeCore(temp / "bin");
    cells = temp / "cells";
    std::filesystem::create_directories(cells);
  }
  void TearDown() override {
    // Destroying the runner ends a running core and still delivers lines to the sink, so it must
    // happen while the sink and the temporary folder exist.
    runner.reset();
    RunnerEnvironment::TearDown();
  }

  static std::filesystem::path InstallFakeCore(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path core = folder / "hvcore";
    InstallProgram(HV_FAKE_CORE, core);
    return core;
  }

  // A settings file of fake-core script lines, read into the settings object.
  std::filesystem::path WriteSettings(const std::filesystem::path& path, const std::vector<std::string>& script) {
    // To the settings reader a percent sign begins a comment, so the script lines pass it
    // unnoticed while the fake core acts on them. The one assignment makes the text a genuine
    // settings file.
    std::string text = "% settings for the fake core\nDomain.Wz = 180 um;\n";
    for (const std::string& line : script) text += "%fake " + line + "\n";
    WriteFile(path, text);
    // A fresh object for each file keeps values of an earlier script from leaking into the next
    // run.
    settings = std::make_unique<hvSettingsClass>();
    const MessageList read = settings->ReadSettingsFromFile(path);
    // An ASSERT cannot be used here, since it returns without a value and this function has to
    // return a path.
    EXPECT_FALSE(read.hasError) << (read.errors.empty() ? "" : read.errors.front());
    return path;
  }

  // Needs a preceding WriteSettings or another filled settings object. With empty results the
  // runner uses the name held by the settings: cell.txt leads to cell_results.h5 beside it.
  MessageList Start(const std::vector<std::string>& overrides, const std::filesystem::path& results, bool wait) {
    return runner->StartSimulation(*settings, overrides, results, "2.5.2", wait);
  }

  std::vector<std::wstring> Lines() { return sink.Lines(); }

  // Declared before the runner, so it is destroyed after it and the callback pointer stays valid.
  LineSink sink;
  std::unique_ptr<SimulationRunnerClass> runner;
  std::unique_ptr<hvSettingsClass> settings;
  std::filesystem::path cells;
};

std::vector<std::wstring> Wide(const std::vector<std::string>& lines) {
  std::vector<std::wstring> wide;
  for (const std::string& line : lines) wide.push_back(Utf8ToWide(line));
  return wide;
}

}  // namespace

TEST_F(LocalRun, ArgumentsReachTheCoreUnchangedThroughNoShell) {
  runner->coreExecutable = InstallFakeCore(temp / kHostileCoreFolder);
  const std::filesystem::path folder = temp / kHostileSettingsFolder;
  const std::filesystem::path results = temp / "results" / "out_results.h5";
  std::filesystem::create_directories(results.parent_path());
  WriteSettings(folder / "cell.txt", {"record record.txt", "print done"});
  // The override is passed inside double quotes and must arrive without them, as the recorded
  // arguments show.
  const MessageList started = Start({"\"Optics.Sun = 1;\""}, results, true);
  ASSERT_FALSE(started.hasError) << started.errors.front();
  EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"done\n", L"PROZESSEND_SUCCESS"}));

  auto record = ReadRecord(folder / "record.txt");
  // The order matters: program, settings file, overrides, results file. The settings file goes by
  // its bare name because the core is started inside that file's folder.
  EXPECT_EQ(record["arg"], (std::vector<std::string>{runner->coreExecutable.string(), "settingsfile=cell.txt",
                                                     "Optics.Sun = 1;", "resultsfile=" + results.string() + ";"}));
  ASSERT_EQ(record["cwd"].size(), 1u);
  EXPECT_EQ(std::filesystem::path(record["cwd"][0]), folder);
  ASSERT_EQ(record["pgid"].size(), 1u);
  EXPECT_NE(record["pgid"][0], std::to_string(getpgrp())) << "the core runs in a process group of its own";
  // Equal numbers mean that the core leads its group, so a signal to the group also reaches the
  // children it starts.
  EXPECT_EQ(record["pgid"], record["pid"]);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path))
    EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

TEST_F(LocalRun, PathsThatTheCoreWouldReadDifferentlyStopTheStart) {
  struct Case {
    std::string settingsName;
    std::filesystem::path results;  // relative to the temporary folder; empty: none given
    std::string shown;              // the path named by the error, relative to the temporary folder
  };
  // The first four cases spoil the results path, the others the settings path. Blanks and quotes
  // matter just at the ends, which is why the folder names of the previous test, with both in the
  // middle, are accepted.
  const std::vector<Case> cases = {
      {"cell.txt", "a;b/x_results.h5", "a;b/x_results.h5"},
      {"cell.txt", "a%b/x_results.h5", "a%b/x_results.h5"},
      {"cell.txt", "x_results.h5 ", "x_results.h5 "},
      {"cell.txt", "x_results.h5'", "x_results.h5'"},
      {" cell.txt", "", "cells/ cell.txt"},
      {"cell;v2.txt", "", "cells/cell;v2.txt"},
      {"cell.txt\"", "", "cells/cell.txt\""},
      {"cell\nv2.txt", "", "cells/cell\nv2.txt"},
  };
  for (const Case& c : cases) {
    WriteSettings(cells / c.settingsName, {"record record.txt"});
    const std::filesystem::path results = c.results.empty() ? std::filesystem::path() : temp.path / c.results;
    const MessageList started = Start({}, results, true);
    EXPECT_EQ(started.errors, std::vector<std::string>{"the path '" + (temp.path / c.shown).string() + kPathError})
        << c.settingsName << " " << c.results;
    EXPECT_TRUE(Lines().empty());
    // The script would write this record as soon as the core ran, so its absence shows that the
    // start was refused beforehand.
    EXPECT_FALSE(std::filesystem::exists(cells / "record.txt"));
    std::filesystem::remove(cells / c.settingsName);
  }
  EXPECT_FALSE(std::filesystem::exists(cells / "cell.log")) << "no run log is made for a refused start";
}

TEST_F(LocalRun, EachEndingGivesItsMarkerAndTheRunLogHoldsTheOutput) {
  struct Case {
    std::string ending;
    std::string marker;
  };
  // Status 0 means success and 1 an abort. Another status, or death by a signal that nobody asked
  // for through the runner, counts as an error.
  const std::vector<Case> cases = {{"exit 0", "PROZESSEND_SUCCESS"},
                                   {"exit 1", "PROZESSEND_ABORT"},
                                   {"exit 255", "PROZESSEND_ERROR"},
                                   {"raise KILL", "PROZESSEND_ERROR"}};
  const std::vector<std::string> output = {"TIMESTAMP1700000000: started\n", "Warning: a warning\n",
                                           "Error: echo of a line naming PROZESSEND\n", "\xC3\xA9t\xC3\xA9 \xFF\n",
                                           "last line\n"};
  for (const Case& c : cases) {
    sink.Clear();
    const std::filesystem::path results = cells / "cell_results.h5";
    // Planted so that appending to an old run log instead of replacing it would be noticed.
    WriteFile(cells / "cell_results.log", "an older log\n");
    // The write line ends with a carriage return and a line feed, yet the expected text has the
    // line feed alone: the runner drops the carriage return for both the owner and the log.
    WriteSettings(cells / "cell.txt", {"print TIMESTAMP1700000000: started", "write Warning: a warning\\r\\n",
                                       "print Error: echo of a line naming PROZESSEND", "print \xC3\xA9t\xC3\xA9 \\xFF",
                                       "print last line", c.ending});
    const MessageList started = Start({}, {}, true);
    ASSERT_FALSE(started.hasError) << c.ending;
    EXPECT_EQ(runner->resultsPath, results);

    std::vector<std::string> converted;
    std::string log;
    for (std::string line : output) {
      // The expectation goes through the same helper as the program, so the test need not spell
      // out the converted time. Both the owner's lines and the run log carry the converted form.
      ReplaceTimestamps(line);
      converted.push_back(line);
      log += line;
    }
    std::vector<std::wstring> expected = Wide({converted[0], converted[1], converted[2]});
    // The byte FF cannot occur in UTF-8, so the whole line falls back to the other decoding,
    // including its accented letters. The run log keeps the bytes as they came.
    expected.push_back(WideFromNarrow(converted[3]));  // not UTF-8: decoded byte for byte
    expected.push_back(L"last line\n");
    expected.push_back(Utf8ToWide(c.marker));
    EXPECT_EQ(Lines(), expected) << c.ending;
    EXPECT_EQ(ReadFile(cells / "cell_results.log"), log) << c.ending;
    EXPECT_FALSE(runner->runLog.is_open());
  }
}

TEST_F(LocalRun, ALongLineReachesTheOwnerInPiecesAndTheRunLogWhole) {
  // The repeat command ends no line; the empty print does. The owner gets 8191 + 8191 + 3618 =
  // 20000 characters, and just the last piece ends with a line feed, so the pieces can be joined
  // again.
  WriteSettings(cells / "cell.txt", {"repeat 20000 x", "print "});
  ASSERT_FALSE(Start({}, {}, true).hasError);
  const std::vector<std::wstring> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::wstring(8191, L'x'));
  EXPECT_EQ(lines[1], std::wstring(8191, L'x'));
  EXPECT_EQ(lines[2], std::wstring(3618, L'x') + L"\n");
  EXPECT_EQ(lines[3], L"PROZESSEND_SUCCESS");
  EXPECT_EQ(ReadFile(cells / "cell_results.log"), std::string(20000, 'x') + "\n");
}

TEST_F(LocalRun, ACoreThatCannotStartGivesOnlyTheNotStartedMarker) {
  WriteSettings(cells / "cell.txt", {"print never"});
  const std::filesystem::path notExecutable = temp / "plain" / "hvcore";
  WriteFile(notExecutable, "#!/bin/sh\necho started\n");
  // The file exists, so the check for a missing core passes and the failure comes at the spawn.
  // With no execute bit set, root cannot run it either.
  chmod(notExecutable.c_str(), 0644);
  runner->coreExecutable = notExecutable;
  // A failed spawn is not an error of the start call; the owner learns of it through the marker
  // alone, and the run log stays empty.
  ASSERT_FALSE(Start({}, {}, true).hasError);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{L"PROZESSEND_NOTSTARTED"});
  EXPECT_EQ(ReadFile(cells / "cell_results.log"), "");

  // A settings folder that is gone by the start: the spawn cannot enter it.
  sink.Clear();
  runner->coreExecutable = InstallFakeCore(temp / "bin");
  WriteSettings(temp / "gone" / "cell.txt", {"print never"});
  std::filesystem::remove_all(temp / "gone");
  // The results go to another folder because the default place vanished with the settings folder.
  // The settings are already in memory, so nothing but entering the folder can fail.
  ASSERT_FALSE(Start({}, cells / "elsewhere_results.h5", true).hasError);
  EXPECT_EQ(Lines(), std::vector<std::wstring>{L"PROZESSEND_NOTSTARTED"});
}

TEST_F(LocalRun, AMissingCoreIsAnErrorWithoutMarkerOrCallback) {
  WriteSettings(cells / "cell.txt", {"print never"});
  runner->coreExecutable = temp / "nowhere" / "hvcore";
  const MessageList started = Start({}, {}, true);
  EXPECT_EQ(started.errors, std::vector<std::string>{"the helvar3 core executable '" +
                                                     runner->coreExecutable.string() +
                                                     "' was not found, cannot run local simulation"});
  EXPECT_TRUE(Lines().empty());
  // The next start closes the run log the failed start left open.
  runner->coreExecutable = InstallFakeCore(temp / "bin");
  ASSERT_FALSE(Start({}, {}, true).hasError);
  EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"never\n", L"PROZESSEND_SUCCESS"}));
  EXPECT_EQ(ReadFile(cells / "cell_results.log"), "never\n");
}

TEST_F(LocalRun, WithoutAnyResultsFileNameTheStartIsRefused) {
  WriteSettings(cells / "cell.txt", {"print never"});
  // Reading the file has filled in a results name. With it cleared and none passed to the start,
  // no name remains for the results or the run log.
  settings->resultsFilePath.clear();
  const MessageList started = Start({}, {}, true);
  ASSERT_TRUE(started.hasError);
  EXPECT_NE(started.errors.front().find("'" + (cells / "cell.txt").string() + "'"), std::string::npos);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(LocalRun, ARelativeResultsPathIsMadeAbsoluteForTheCore) {
  WriteSettings(cells / "cell.txt", {"record record.txt"});
  const std::filesystem::path relative = "relative_results.h5";
  ASSERT_FALSE(Start({}, relative, true).hasError);
  // The path is resolved against the working directory of the test. Passed on as it is, it would
  // mean a file in the settings folder, where the core runs.
  const std::filesystem::path absolute = std::filesystem::current_path() / relative;
  EXPECT_EQ(runner->resultsPath, absolute);
  EXPECT_EQ(ReadRecord(cells / "record.txt")["arg"].back(), "resultsfile=" + absolute.string() + ";");
  // This run log lies in the working directory, outside the temporary folder, and would otherwise
  // stay behind.
  std::filesystem::remove(absolute.parent_path() / "relative_results.log");
}

TEST_F(LocalRun, TheResultsFixtureIsCopiedToTheResultsFile) {
  WriteFile(cells / "fixture.h5", "results bytes");
  const std::filesystem::path results = temp / "out" / "run_results.h5";
  std::filesystem::create_directories(results.parent_path());
  // The fixture is named relative to the settings folder, which is the core's working directory,
  // while the results go to a different folder.
  WriteSettings(cells / "cell.txt", {"copy-results fixture.h5"});
  ASSERT_FALSE(Start({}, results, true).hasError);
  EXPECT_EQ(ReadFile(results), "results bytes");
  EXPECT_TRUE(std::filesystem::exists(temp / "out" / "run_results.log"));
}

TEST_F(LocalRun, ADetachedRunReturnsAtOnceAndItsMarkerFollows) {
  WriteSettings(cells / "cell.txt", {"print started", "sleep 2000", "print finished"});
  const auto before = Clock::now();
  ASSERT_FALSE(Start({}, {}, false).hasError);
  // The limit lies below the 2000 ms that the fake sleeps, so a start that waited for the core
  // would miss it. The same pause makes the two checks below reliable.
  EXPECT_LT(Clock::now() - before, 1500ms) << "the start does not wait for the core";
  EXPECT_FALSE(sink.HasMarker());
  EXPECT_TRUE(runner->LocalRunActive());
  ASSERT_TRUE(sink.WaitForMarker(30s));
  EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"started\n", L"finished\n", L"PROZESSEND_SUCCESS"}));
}

TEST_F(LocalRun, CancelEndsTheCoreAndItsChildrenWithTheAbortMarker) {
  // Shortened for the second round, where the core ignores the polite signal and ends only by
  // force after this period.
  runner->cancelGracePeriod = 300ms;
  for (const bool ignoresTerm : {false, true}) {
    sink.Clear();
    // Otherwise ReadPid could pick up the number of the first round's child and the test would
    // watch the wrong process.
    std::filesystem::remove(cells / "child.pid");
    std::vector<std::string> script = {"spawn-child child.pid", "print ready", "sleep 30000", "exit 0"};
    // Placed first so that the signal is already ignored when the core reports ready and the
    // cancel arrives.
    if (ignoresTerm) script.insert(script.begin(), "ignore-term");
    WriteSettings(cells / "cell.txt", script);
    ASSERT_FALSE(Start({}, {}, false).hasError);
    ASSERT_TRUE(sink.WaitForLine(L"ready", 20s));
    const pid_t child = ReadPid(cells / "child.pid", 5s);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(runner->CancelLocalRun());
    // Far below the 30 s the fake would sleep: the grace period plus scheduling slack.
    ASSERT_TRUE(sink.WaitForMarker(10s)) << ignoresTerm;
    // In the second round the core dies by force, which without a cancel gives the error marker. A
    // requested end is reported as an abort in both rounds.
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"ready\n", L"PROZESSEND_ABORT"})) << ignoresTerm;
    EXPECT_TRUE(WaitUntilGone(child, 10s)) << "the fake's child shares its group";
    EXPECT_TRUE(runner->CancelLocalRun()) << "nothing runs any more";
  }
}

TEST_F(LocalRun, CancelWithoutARunSucceeds) { EXPECT_TRUE(runner->CancelLocalRun()); }

TEST_F(LocalRun, DestroyingTheRunnerEndsARunningCore) {
  WriteSettings(cells / "cell.txt", {"record record.txt", "print ready", "sleep 30000"});
  ASSERT_FALSE(Start({}, {}, false).hasError);
  ASSERT_TRUE(sink.WaitForLine(L"ready", 20s));
  const std::vector<std::string> pid = ReadRecord(cells / "record.txt")["pid"];
  ASSERT_EQ(pid.size(), 1u);
  runner.reset();
  // Checked at once without polling: the destructor must not return before the core has ended and
  // its marker has reached the sink.
  EXPECT_TRUE(ProcessGone(std::stoi(pid[0])));
  EXPECT_EQ(sink.Lines().back(), L"PROZESSEND_ABORT");
}

TEST_F(LocalRun, ASecondStartDuringARunIsRefusedAndChangesNothing) {
  WriteSettings(cells / "cell.txt", {"print ready", "sleep 30000"});
  ASSERT_FALSE(Start({}, {}, false).hasError);
  ASSERT_TRUE(sink.WaitForLine(L"ready", 20s));
  const std::filesystem::path results = runner->resultsPath;
  // A different results path and a waiting start make a late check visible: it would change
  // resultsPath, create another log or block until the first run ends.
  const MessageList second = Start({}, temp / "other_results.h5", true);
  EXPECT_EQ(second.errors, std::vector<std::string>{kBusy});
  EXPECT_EQ(runner->resultsPath, results);
  EXPECT_TRUE(runner->runLog.is_open());
  EXPECT_FALSE(std::filesystem::exists(temp / "other_results.log"));
  EXPECT_TRUE(runner->CancelLocalRun());
  ASSERT_TRUE(sink.WaitForMarker(20s));
  EXPECT_EQ(ReadFile(cells / "cell_results.log"), "ready\n");
  // After the end marker the runner takes a new run.
  sink.Clear();
  WriteSettings(cells / "cell.txt", {"print again"});
  ASSERT_FALSE(Start({}, {}, true).hasError);
  EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"again\n", L"PROZESSEND_SUCCESS"}));
}

TEST_F(LocalRun, TheRealCoreRunsAndItsMarkerAgreesWithItsExitStatus) {
  runner->coreExecutable = HV_HVCORE;
  const std::filesystem::path example = std::filesystem::path(HV_EXAMPLES) / "cell-1D.txt";
  settings = std::make_unique<hvSettingsClass>();
  ASSERT_FALSE(settings->ReadSettingsFromFile(example).hasError);
  // An explicit path puts both the results and the run log into the temporary folder instead of
  // beside the example.
  const std::filesystem::path results = temp / "real" / "cell-1D_results.h5";
  std::filesystem::create_directories(results.parent_path());
  ASSERT_FALSE(Start({}, results, true).hasError);
  const std::vector<std::wstring> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(results));

  // The same command line run directly gives the status the marker must agree with.
  const std::filesystem::path direct = temp / "real" / "direct_results.h5";
  // Repeats the arguments and the working folder that the runner uses, with a results file of its
  // own so that the first run's file is not overwritten.
  const ChildResult run = RunChild(HV_HVCORE, {"settingsfile=cell-1D.txt", "resultsfile=" + direct.string() + ";"},
                                   example.parent_path());
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0) << "the example cell runs to the end";
  const std::wstring expected =
      run.exitCode == 0 ? L"PROZESSEND_SUCCESS" : (run.exitCode == 1 ? L"PROZESSEND_ABORT" : L"PROZESSEND_ERROR");
  EXPECT_EQ(lines.back(), expected);
  std::string printed;
  // Leaves out the last line, the end marker, which goes to the owner but not into the run log.
  // The others joined must equal the log.
  for (size_t i = 0; i + 1 < lines.size(); ++i) printed += WideToUtf8(lines[i]);
  EXPECT_EQ(ReadFile(temp / "real" / "cell-1D_results.log"), printed);
  EXPECT_NE(printed.find("Helvar"), std::string::npos) << printed;
}
