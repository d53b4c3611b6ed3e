#pragma once
// The rules of going online, of the cloud panel and of cloud transfers as plain functions,
// so that they are checked without a display: the core-version and CPU choices, the update
// offer, the usage texts, the row colours, the per-entry menu, when a fetched list counts as
// changed, the transfer progress text and the record of a run just started.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudRecords.h"

// The offered versions (oldest first) walked from the newest: those newer than the program
// are skipped until one is not; from there on every entry is taken, so an ascending list
// gives the versions up to the program's own, newest first. Empty when all are newer.
std::vector<std::string> CoreVersionChoices(const std::vector<std::string>& offered, const std::string& programVersion);

// "1" to min(cpuMax, 8); empty when cpuMax is 1 or less (the choice keeps "1", disabled).
std::vector<std::string> CpuChoices(int32_t cpuMax);

// Addresses of the maker's web site on the host ("host" or "host:port").
std::string WebAddress(const std::string& webHost);
std::string ChangelogPageAddress(const std::string& webHost);

// The two newest "#" sections of the changelog and the line naming the full changelog.
std::string ShortenChangelog(const std::string& markdown, const std::string& changelogPage);
// The text shown when the changelog cannot be fetched.
std::string ChangelogSubstitute(const std::string& changelogPage);
// The text of the "Update Now?" dialog.
std::string UpdateOfferText(const std::string& newestVersion, const std::string& webAddress,
                            const std::string& changelogText);

// The tooltip of every "remember password" check box.
inline constexpr const char* kRememberPasswordTip =
    "stores this user's password in the desktop keyring so you don't have to enter it each time you connect";

// Colour names of the desktop's colour table; Default is the control's own.
enum class CloudColour { Default, Blue, DarkGreen, Red };
CloudColour RowColourFor(const std::string& status);

struct UsageTexts {
  std::string cpu;  // "3(8) CPUs"
  bool cpuRed = false;
  std::string ram;  // "7.3(16) GB"
  bool ramRed = false;
};
UsageTexts UsageTextsFor(const CloudQuotaRecord& usage);
// GB rounded to two decimals, then two significant digits: 12.5 -> 13, 7.25 -> 7.3.
std::string GigabyteText(double gigabytes);

// The popup menu of one list entry. Item ids: 1 Reconnect/Download/Show Log, 2 Abort/Delete,
// 3 Delete All.
struct CloudMenuItem {
  int id = 0;
  std::string label;
};
struct CloudEntryMenu {
  std::string title;
  std::vector<CloudMenuItem> items;
};
// followedId: the simulation the job runner follows (-1 none); entryCount: entries listed.
CloudEntryMenu CloudMenuFor(const CloudSimulationRecord& entry, int64_t followedId, size_t entryCount);

// Lists differ in count, or at a position in deleted, status or id; other fields are ignored.
bool CloudListsDiffer(const std::vector<CloudSimulationRecord>& cached,
                      const std::vector<CloudSimulationRecord>& fetched);

// The status text of a transfer, none when nothing is to be shown. Megabytes; downloadSize
// is the results size the runner knows (negative none), label names a download other than
// the results ("update").
std::optional<std::string> TransferProgressText(double downloadTotal, double downloadNow, double uploadTotal,
                                                double uploadNow, double downloadSize, const std::string& label);

// The list entry of a cloud run this program has just started: CPUs, RAM from the estimate in
// kB, the display name of the results path; status and all else empty.
CloudSimulationRecord StartedRunRecord(int32_t cpus, int32_t requiredRamKilobytes,
                                       const std::filesystem::path& resultsPath);

// The program-wide name of a download other than the results, shown in the progress text;
// empty except while the program update downloads.
std::string TransferLabel();
void SetTransferLabel(const std::string& label);
