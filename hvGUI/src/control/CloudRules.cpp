/*
 * Turns records, quotas and transfer figures into the choices, texts, colours and menus that the
 * cloud windows show. The functions work from their arguments and return fresh values, so they can
 * be called in any order. The one exception is the transfer label at the end, program-wide state
 * behind a mutex, which reaches the progress text only when a caller passes it in. Statuses are
 * compared as exact, upper-case strings, and an unknown one falls through to a default colour and
 * an untitled menu.
 */
#include "control/CloudRules.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"

std::vector<std::string> CoreVersionChoices(const std::vector<std::string>& offered,
                                            const std::string& programVersion) {
  std::vector<std::string> choices;
  for (auto entry = offered.rbegin(); entry != offered.rend(); ++entry) {
    // The version test applies only until the first entry is accepted. Offered 1.0, 2.0, 3.0 with
    // program 2.0 skips 3.0 and gives 2.0, 1.0.
    if (choices.empty() && !VersionAtLeast(programVersion, *entry)) continue;
    choices.push_back(*entry);
  }
  return choices;
}

std::vector<std::string> CpuChoices(int32_t cpuMax) {
  constexpr int32_t kMostCpusOfOneRun = 8;
  std::vector<std::string> choices;
  // Without this return a maximum of 1 would give a list holding "1" instead of the empty one. A
  // maximum of 4 gives "1" to "4", and 16 stops at "8".
  if (cpuMax <= 1) return choices;
  for (int32_t n = 1; n <= std::min(cpuMax, kMostCpusOfOneRun); ++n) choices.push_back(std::to_string(n));
  return choices;
}

std::string WebAddress(const std::string& webHost) { return "https://" + webHost + "/"; }

std::string ChangelogPageAddress(const std::string& webHost) {
  return "https://" + webHost + "/purchase/changelog.html";
}

std::string ShortenChangelog(const std::string& markdown, const std::string& changelogPage) {
  const std::vector<std::string> sections = SplitString(markdown, "#");
  std::string text = "# " + sections.front();
  // The split takes the "#" marks out, so they are written back here. A changelog with a single
  // section is shown with that one alone.
  if (sections.size() >= 2) text += "#" + sections[1];
  return text + "\nfull changelog: " + changelogPage;
}

std::string ChangelogSubstitute(const std::string& changelogPage) {
  return "There was a problem retrieving the changelog (possibly a firewall issue)\n\nPlease check the changelog at " +
         changelogPage + "\n\nYou can still proceed with the update by clicking Ok";
}

std::string UpdateOfferText(const std::string& newestVersion, const std::string& webAddress,
                            const std::string& changelogText) {
  return "new version " + newestVersion + " available!\n\nperform update now or download the latest installer from " +
         webAddress + "\n\n\nChangelog:\n========\n\n" + changelogText;
}

CloudColour RowColourFor(const std::string& status) {
  if (status == "INITIATE" || status == "WAITING") return CloudColour::Blue;
  if (status == "FINISHED") return CloudColour::DarkGreen;
  if (status == "ERROR" || status == "ABORTED") return CloudColour::Red;
  return CloudColour::Default;
}

std::string GigabyteText(double gigabytes) {
  return FormatNumberDigits(std::round(gigabytes * 100.0) / 100.0, 2);
}

UsageTexts UsageTextsFor(const CloudQuotaRecord& usage) {
  // Less than 0.1 GB left counts as full.
  constexpr double kRamFullMarginGB = 0.1;
  UsageTexts texts;
  texts.cpu = std::to_string(usage.cpuCurrent) + "(" + std::to_string(usage.cpuMax) + ") CPUs";
  texts.cpuRed = usage.cpuCurrent == usage.cpuMax;
  texts.ram = GigabyteText(usage.ramCurrent) + "(" + GigabyteText(usage.ramMax) + ") GB";
  // Tested on the unrounded figures: 15.95 of 16 GB leaves 0.05 and turns red, though the text
  // already reads "16(16) GB". Use above the maximum gives a negative rest and is red too.
  texts.ramRed = usage.ramMax - usage.ramCurrent < kRamFullMarginGB;
  return texts;
}

// The status picks the title and the items of an ended run; the items of a live run and "Delete
// All" are added after that. An id means different actions for different statuses (2 is "Abort"
// for a live run, "Delete" for an ended one), so whoever handles a choice must also look at the
// status.
CloudEntryMenu CloudMenuFor(const CloudSimulationRecord& entry, int64_t followedId, size_t entryCount) {
  CloudEntryMenu menu;
  const std::string& status = entry.status;
  const bool live = status == "RUNNING" || status == "INITIATE" || status == "WAITING";
  if (status == "RUNNING") {
    // The entry's id doubles as its start time in milliseconds: id 1700000000123 becomes
    // "TIMESTAMP1700000000", which ReplaceTimestamps then rewrites in place.
    std::string since = "TIMESTAMP" + std::to_string(entry.id / 1000);
    ReplaceTimestamps(since);
    menu.title = "uses " + std::to_string(entry.cpu) + " CPU(s) and " + GigabyteText(entry.ram) +
                 " GB RAM, running since:" + since;
  } else if (status == "INITIATE") {
    menu.title = "new cloud server was initiated, starts in < 1 min";
  } else if (status == "WAITING") {
    menu.title = "queued due to exceeding currently available CPUs or RAM";
  } else if (status == "FINISHED") {
    menu.title = "results file size: " + FormatNumberDigits(entry.fileSize, 3) + " MB";
    menu.items = {{1, "Download"}, {2, "Delete"}};
  } else if (status == "ERROR") {
    menu.title = "error during simulation";
    menu.items = {{1, "Show Log"}, {2, "Delete"}};
  } else if (status == "ABORTED") {
    menu.title = "simulation was aborted";
    menu.items = {{1, "Show Log"}, {2, "Delete"}};
  }
  if (live) {
    // The run already being followed gets no "Reconnect", only "Abort".
    if (entry.id != followedId) menu.items.push_back({1, "Reconnect"});
    menu.items.push_back({2, "Abort"});
  }
  // Depends on the count alone, so it appears for live entries and unknown statuses as well.
  if (entryCount > 1) menu.items.push_back({3, "Delete All"});
  return menu;
}

bool CloudListsDiffer(const std::vector<CloudSimulationRecord>& cached,
                      const std::vector<CloudSimulationRecord>& fetched) {
  // Equal sizes are needed before the loop may index both lists with one counter. The comparison
  // goes by position, so the same entries in another order count as a change.
  if (cached.size() != fetched.size()) return true;
  for (size_t i = 0; i < cached.size(); ++i) {
    const CloudSimulationRecord& a = cached[i];
    const CloudSimulationRecord& b = fetched[i];
    if (a.deleted != b.deleted || a.status != b.status || a.id != b.id) return true;
  }
  return false;
}

std::optional<std::string> TransferProgressText(double downloadTotal, double downloadNow, double uploadTotal,
                                                double uploadNow, double downloadSize, const std::string& label) {
  // Transfers of at most 0.1 MB (requests and their replies) show nothing.
  constexpr double kShownFromMB = 0.1;
  // A known results size is enough to show the text before the server has announced a total: total
  // 0, now 3 and size 12 give "downloading results: 3 / 12 MB ...".
  if (!(downloadTotal > kShownFromMB || uploadTotal > kShownFromMB || downloadSize > 0)) return std::nullopt;
  // The larger total decides the direction, since a request can carry both: uploading 5 MB with a
  // reply of 0.01 MB is reported as an upload.
  if (uploadTotal > downloadTotal)
    return "uploading input files: " + FormatNumber(uploadNow) + " / " + FormatNumber(uploadTotal) + " MB ...";
  std::string total = "?";
  if (downloadTotal > 0)
    total = FormatNumber(downloadTotal);
  else if (downloadSize > 0)
    total = FormatNumber(downloadSize);
  const std::string what = label.empty() ? std::string("results") : label;
  return "downloading " + what + ": " + FormatNumber(downloadNow) + " / " + total + " MB ...";
}

CloudSimulationRecord StartedRunRecord(int32_t cpus, int32_t requiredRamKilobytes,
                                       const std::filesystem::path& resultsPath) {
  CloudSimulationRecord record;
  record.cpu = cpus;
  // Kilobytes to gigabytes in decimal units: 8000000 kB becomes 8 GB.
  record.ram = static_cast<double>(requiredRamKilobytes) * 1e-6;
  // The path is first read as UTF-8. If that conversion throws, the narrow conversion is used, so
  // that an unusual file name does not keep the started run from getting its record.
  try {
    record.resultsPath = Utf8ToWide(resultsPath.string());
  } catch (const std::exception&) {
    record.resultsPath = WideFromNarrow(resultsPath.string());
  }
  record.displayName = DisplayNameOf(record.resultsPath);
  return record;
}

namespace {
// Guards the label below, so that one thread can set it while another reads it. The getter returns
// a copy made under the lock, never a reference.
std::mutex transferLabelMutex;
std::string transferLabel;
}  // namespace

std::string TransferLabel() {
  std::lock_guard lock(transferLabelMutex);
  return transferLabel;
}

void SetTransferLabel(const std::string& label) {
  std::lock_guard lock(transferLabelMutex);
  transferLabel = label;
}
