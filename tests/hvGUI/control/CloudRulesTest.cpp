// The rules of going online and of the cloud panel, checked without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "control/CloudRules.h"

namespace {

using Texts = std::vector<std::string>;

// The offered list runs from oldest to newest and is read from its end. With 2.5.2 as the
// program's own version, the first case drops 2.6.0 and then takes 2.5.2, 2.5.0 and 2.4.0.
TEST(CloudRules, CoreVersionChoicesOfferTheVersionsUpToTheProgramsOwnNewestFirst) {
  struct Case {
    Texts offered;
    Texts expected;
  };
  const Case cases[] = {
      {{"2.4.0", "2.5.0", "2.5.2", "2.6.0"}, {"2.5.2", "2.5.0", "2.4.0"}},
      {{"2.6.0", "3.0"}, {}},
      {{}, {}},
      // Fewer parts compare equal when they match.
      {{"2.4", "2.5"}, {"2.5", "2.4"}},
      // From the first entry not newer on, every earlier entry is taken whatever its value.
      {{"2.4.0", "2.7.0", "2.5.0", "2.9"}, {"2.5.0", "2.7.0", "2.4.0"}},
      // An entry that cannot be compared is offered as it stands.
      {{"2.4.0", "beta"}, {"beta", "2.4.0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CoreVersionChoices(c.offered, "2.5.2"), c.expected);
}

TEST(CloudRules, CpuChoicesGoUpToTheAccountsLimitButNeverBeyondEight) {
  EXPECT_EQ(CpuChoices(12), (Texts{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(CpuChoices(3), (Texts{"1", "2", "3"}));
  EXPECT_EQ(CpuChoices(2), (Texts{"1", "2"}));
  // A limit of 1 gives an empty list rather than a lone "1", the same as zero or a negative limit.
  EXPECT_TRUE(CpuChoices(1).empty());
  EXPECT_TRUE(CpuChoices(0).empty());
  EXPECT_TRUE(CpuChoices(-4).empty());
}

TEST(CloudRules, TheUpdateOfferShowsTheTwoNewestChangelogSections) {
  const std::string page = ChangelogPageAddress("web.example:8443");
  EXPECT_EQ(page, "https://web.example:8443/purchase/changelog.html");
  EXPECT_EQ(WebAddress("web.example"), "https://web.example/");
  // The third section is cut off and only the first '#' gets a space after it. One newline goes
  // before the link, so a text that ends in its own newline shows a blank line there, while "#only
  // one" does not.
  EXPECT_EQ(ShortenChangelog("#S1\n#S2\n#S3\n", page), "# S1\n#S2\n\nfull changelog: " + page);
  EXPECT_EQ(ShortenChangelog("no sections at all\n", page), "# no sections at all\n\nfull changelog: " + page);
  EXPECT_EQ(ShortenChangelog("#only one", page), "# only one\nfull changelog: " + page);

  // The offer is put together from the results of the other functions, so this also pins the blank
  // lines between its parts.
  EXPECT_EQ(UpdateOfferText("2.6.0", WebAddress("h"), ShortenChangelog("#S1\n#S2\n#S3\n", ChangelogPageAddress("h"))),
            "new version 2.6.0 available!\n\nperform update now or download the latest installer from "
            "https://h/\n\n\nChangelog:\n========\n\n# S1\n#S2\n\nfull changelog: "
            "https://h/purchase/changelog.html");
  EXPECT_EQ(ChangelogSubstitute(page),
            "There was a problem retrieving the changelog (possibly a firewall issue)\n\nPlease check the changelog "
            "at " + page + "\n\nYou can still proceed with the update by clicking Ok");
}

TEST(CloudRules, RowsAreColouredByState) {
  // RUNNING shares the default colour with CONNECTED and PAUSED; a waiting run is blue like one
  // just initiated, and an aborted one red like an error.
  const std::pair<const char*, CloudColour> table[] = {
      {"RUNNING", CloudColour::Default},  {"INITIATE", CloudColour::Blue}, {"WAITING", CloudColour::Blue},
      {"FINISHED", CloudColour::DarkGreen}, {"ERROR", CloudColour::Red},  {"ABORTED", CloudColour::Red},
      {"CONNECTED", CloudColour::Default}, {"PAUSED", CloudColour::Default},
  };
  for (const auto& [status, colour] : table) EXPECT_EQ(RowColourFor(status), colour) << status;
}

TEST(CloudRules, UsageTextsShowUseAndLimitAndTurnRedWhenFull) {
  // Two significant digits, with no trailing zeros. 12.5 and 7.25 are exact in binary and lie
  // halfway, so they pin rounding up: plain printf rounding to even would give 12 and 7.2.
  EXPECT_EQ(GigabyteText(12.5), "13");
  EXPECT_EQ(GigabyteText(7.25), "7.3");
  EXPECT_EQ(GigabyteText(0.25), "0.25");
  EXPECT_EQ(GigabyteText(8), "8");
  EXPECT_EQ(GigabyteText(0), "0");

  struct Case {
    int32_t cpuCurrent, cpuMax;
    double ramCurrent, ramMax;
    const char* cpu;
    bool cpuRed;
    const char* ram;
    bool ramRed;
  };
  // The colour follows the unrounded use: 15.95 and 15.85 of 16 GB both read "16(16) GB", yet only
  // the first, 0.05 GB short of the limit, is red. CPUs turn red when use reaches the limit, 8 of
  // 8.
  const Case cases[] = {
      {3, 8, 7.25, 16, "3(8) CPUs", false, "7.3(16) GB", false},
      {8, 8, 15.95, 16, "8(8) CPUs", true, "16(16) GB", true},
      {0, 8, 15.85, 16, "0(8) CPUs", false, "16(16) GB", false},
  };
  for (const Case& c : cases) {
    CloudQuotaRecord usage;
    usage.cpuCurrent = c.cpuCurrent;
    usage.cpuMax = c.cpuMax;
    usage.ramCurrent = c.ramCurrent;
    usage.ramMax = c.ramMax;
    const UsageTexts texts = UsageTextsFor(usage);
    EXPECT_EQ(texts.cpu, c.cpu);
    EXPECT_EQ(texts.cpuRed, c.cpuRed) << c.cpu;
    EXPECT_EQ(texts.ram, c.ram);
    EXPECT_EQ(texts.ramRed, c.ramRed) << c.ramCurrent;
  }
}

// The id doubles as the start time in milliseconds since 1970: 1700000000000 is 14 November 2023,
// 22:13:20 UTC, the time expected in the running title.
CloudSimulationRecord Entry(const std::string& status, int64_t id = 1700000000000) {
  CloudSimulationRecord entry;
  entry.status = status;
  entry.id = id;
  return entry;
}

// Joins id and label, so one comparison checks ids, wording and order together.
std::vector<std::string> Labels(const CloudEntryMenu& menu) {
  std::vector<std::string> labels;
  for (const CloudMenuItem& item : menu.items) labels.push_back(std::to_string(item.id) + " " + item.label);
  return labels;
}

TEST(CloudRules, TheEntryMenuFollowsTheState) {
  // The menu title shows local time, so the zone is fixed before the first menu is built; tzset
  // makes the C library take up the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  CloudSimulationRecord running = Entry("RUNNING");
  running.cpu = 2;
  running.ram = 1.5;
  // The second argument is the id of the run being followed, where -1 matches none here. With a
  // third argument of 1 there is no "Delete All"; from 2 on it appears.
  const CloudEntryMenu runningMenu = CloudMenuFor(running, -1, 1);
  EXPECT_EQ(runningMenu.title, "uses 2 CPU(s) and 1.5 GB RAM, running since:Tue Nov 14 22:13:20 2023\n");
  EXPECT_EQ(Labels(runningMenu), (Texts{"1 Reconnect", "2 Abort"}));
  // Following the run removes "Reconnect", but "Abort" keeps id 2: ids are not renumbered when an
  // item is missing. Id 1 alone doesn't name the action, as it is Reconnect, Download or Show Log
  // depending on the state.
  EXPECT_EQ(Labels(CloudMenuFor(running, running.id, 1)), (Texts{"2 Abort"})) << "the followed run";

  CloudSimulationRecord finished = Entry("FINISHED");
  finished.fileSize = 12.34;
  EXPECT_EQ(CloudMenuFor(finished, -1, 1).title, "results file size: 12.3 MB");
  EXPECT_EQ(Labels(CloudMenuFor(finished, -1, 1)), (Texts{"1 Download", "2 Delete"}));
  EXPECT_EQ(Labels(CloudMenuFor(finished, -1, 2)), (Texts{"1 Download", "2 Delete", "3 Delete All"}));

  struct Case {
    const char* status;
    const char* title;
    Texts items;
  };
  const Case cases[] = {
      {"INITIATE", "new cloud server was initiated, starts in < 1 min", {"1 Reconnect", "2 Abort", "3 Delete All"}},
      {"WAITING", "queued due to exceeding currently available CPUs or RAM", {"1 Reconnect", "2 Abort", "3 Delete All"}},
      {"ERROR", "error during simulation", {"1 Show Log", "2 Delete", "3 Delete All"}},
      {"ABORTED", "simulation was aborted", {"1 Show Log", "2 Delete", "3 Delete All"}},
      {"CONNECTED", "", {"3 Delete All"}},
      {"PAUSED", "", {"3 Delete All"}},
  };
  for (const Case& c : cases) {
    const CloudEntryMenu menu = CloudMenuFor(Entry(c.status), -1, 3);
    EXPECT_EQ(menu.title, c.title) << c.status;
    EXPECT_EQ(Labels(menu), c.items) << c.status;
  }
  // CONNECTED has no items of its own, so without "Delete All" the menu is empty.
  EXPECT_TRUE(CloudMenuFor(Entry("CONNECTED"), -1, 1).items.empty());
}

TEST(CloudRules, AListCountsAsChangedOnlyByCountStateIdOrDeletion) {
  std::vector<CloudSimulationRecord> cached = {Entry("RUNNING", 1), Entry("FINISHED", 2)};
  std::vector<CloudSimulationRecord> fetched = cached;
  // A new display name or file size alone must not count as a change.
  fetched[0].displayName = "another name";
  fetched[1].fileSize = 99;
  EXPECT_FALSE(CloudListsDiffer(cached, fetched));
  EXPECT_FALSE(CloudListsDiffer({}, {}));
  // Copying the cached list again undoes the previous edit, so status, id and deletion are each
  // tested alone.
  fetched = cached;
  fetched[1].status = "ERROR";
  EXPECT_TRUE(CloudListsDiffer(cached, fetched));
  fetched = cached;
  fetched[0].id = 3;
  EXPECT_TRUE(CloudListsDiffer(cached, fetched));
  fetched = cached;
  fetched[0].deleted = true;
  EXPECT_TRUE(CloudListsDiffer(cached, fetched));
  fetched.pop_back();
  EXPECT_TRUE(CloudListsDiffer(cached, fetched));
}

TEST(CloudRules, TransferProgressTextNamesDirectionDoneAndTotal) {
  struct Case {
    double dlTotal, dlNow, ulTotal, ulNow, downloadSize;
    const char* label;
    std::optional<std::string> text;
  };
  // With no download total, as in the third row, downloadSize serves as the total: 3 of 7.5 MB. A
  // label takes the place of "results", and 12.3456 is shown as 12.35. The row with both totals at
  // 0.1 and nothing moved yet gives no text at all.
  const Case cases[] = {
      {0, 0, 5, 2.5, -1, "", "uploading input files: 2.5 / 5 MB ..."},
      {12.3456, 3, 0, 0, -1, "", "downloading results: 3 / 12.35 MB ..."},
      {0, 3, 0, 0, 7.5, "", "downloading results: 3 / 7.5 MB ..."},
      {0.1, 0, 0.1, 0, -1, "", std::nullopt},
      {40, 10, 0, 0, -1, "update", "downloading update: 10 / 40 MB ..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TransferProgressText(c.dlTotal, c.dlNow, c.ulTotal, c.ulNow, c.downloadSize, c.label), c.text)
        << c.dlTotal << " " << c.ulTotal;
}

TEST(CloudRules, TheStartedRunRecordCarriesCpusRamAndTheResultsDisplayName) {
  // The memory figure is divided by a million, 1500000 to 1.5. The display name loses folder,
  // extension and the "_results" ending, while resultsPath keeps the full path; id and status stay
  // unset.
  const CloudSimulationRecord record = StartedRunRecord(2, 1500000, "/runs/cell_results.h5");
  EXPECT_EQ(record.cpu, 2);
  EXPECT_DOUBLE_EQ(record.ram, 1.5);
  EXPECT_EQ(record.displayName, "cell");
  EXPECT_EQ(record.resultsPath, L"/runs/cell_results.h5");
  EXPECT_EQ(record.id, 0);
  EXPECT_TRUE(record.status.empty());
  // A short stem keeps its whole name.
  EXPECT_EQ(StartedRunRecord(1, 0, "/runs/ab.h5").displayName, "ab");
}

}  // namespace
