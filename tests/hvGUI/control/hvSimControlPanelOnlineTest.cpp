// Going online and offline from the control panel against the loopback service: the login
// with the password dialog or the remembered password, the offered versions and CPUs, the
// update offer with its changelog, the list-size warning, and going offline again.
#include <gtest/gtest.h>

#include <unistd.h>
#include <wx/colour.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstdlib>

#include "control/CloudRules.h"
#include "hvGUI/control/CloudFrameFixture.h"
#include "support/TempFolder.h"
#include "tests/cmd/UpdateArchives.h"

using nlohmann::json;

namespace {

// The program under test counts as 2.5.2, so this reply holds one newer core version, 2.6.0, and a
// newer program version. The first leaves something to filter out of the version choice, the
// second triggers the update offer.
const json kVersions = {{"coreVersions", {"2.4.0", "2.5.0", "2.5.2", "2.6.0"}}, {"programVersion", "2.6.0"}};

// Builds the account's limits and usage, with only the CPU limit open to the caller. The fixed
// usage gives the texts checked later: 2 CPUs in use, and 4000000 of 32000000 shown as "4(32) GB",
// a division by a million.
json Contingents(int32_t cpuMax) {
  return {{"cpuMax", cpuMax}, {"cpuCurrent", 2},   {"groupId", 3},          {"ramMax", 32000000},
          {"cpuHoursMax", -1}, {"ramCurrent", 4000000}, {"cpuHoursCurrent", 0}, {"expireDate", 0},
          {"startTimeContingent", 0}};
}

using OnlineTest = CloudFrameTest;

// Walks one session through both directions: the first GoOnline() connects and the second, pressed
// while online, disconnects. The checks after each call therefore depend on the state the call
// before it left behind.
TEST_F(OnlineTest, GoingOnlineOffersTheUpdateFillsTheChoicesAndWarnsOfALongList) {
  // Each option steers one later check: 12 CPUs exceed what the choice offers, and a list size of
  // 25 raises the warning box, which a size of 20 does not do in the next test.
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", kVersions},
                                      {"changelog", "#S1\n#S2\n#S3\n"},
                                      {"contingents", Contingents(12)},
                                      {"list_size_reply", "25"}}));
  hvSimControlPanel& panel = Panel();
  EXPECT_EQ(defaultRefreshPeriod, std::chrono::milliseconds(3000));
  GoOnline();

  // The port belongs to the running service, so the expected links have to be put together at run
  // time.
  const std::string host = "localhost:" + std::to_string(service->webHttpsPort);
  ASSERT_EQ(updateTexts.size(), 1u);
  EXPECT_EQ(updateTitles[0], "Update Now?");
  // Of the three served headings only #S1 and #S2 appear; the dialog stops before #S3 and points
  // to the full changelog instead. The first heading is shown with a blank after its '#', the
  // second as it was served.
  EXPECT_EQ(updateTexts[0], "new version 2.6.0 available!\n\nperform update now or download the latest installer from "
                            "https://" + host + "/\n\n\nChangelog:\n========\n\n# S1\n#S2\n\nfull changelog: https://" +
                                host + "/purchase/changelog.html");
  // Newest first, the reverse of the served order, and without 2.6.0, which is newer than the
  // running program. Index 0 is thus the newest core version that this program may use.
  EXPECT_EQ(Entries(panel.coreVersionChoice), (std::vector<std::string>{"2.5.2", "2.5.0", "2.4.0"}));
  EXPECT_EQ(panel.coreVersionChoice->GetSelection(), 0);
  EXPECT_TRUE(panel.coreVersionChoice->IsEnabled());
  // The account allows 12 CPUs, yet the list ends at 8: the choice holds the smaller of the
  // account's limit and 8.
  EXPECT_EQ(Entries(panel.cpuChoice), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(panel.cpuChoice->GetSelection(), 0);
  EXPECT_TRUE(panel.cpuChoice->IsEnabled());
  EXPECT_EQ(panel.statusText->GetLabel(), "Online");
  EXPECT_EQ(panel.statusText->GetForegroundColour(), wxColour(47, 79, 47));
  EXPECT_EQ(panel.goOnlineButton->GetLabel(), "Go Offline");
  EXPECT_TRUE(panel.online);
  EXPECT_TRUE(panel.runner.connected);
  EXPECT_TRUE(panel.cloudPanel->IsEnabled());
  EXPECT_TRUE(panel.cloudPanel->RefreshRunning());
  // Exactly one box may appear: the list-size warning. A second one would mean that some step of
  // going online reported an error.
  const std::vector<RecordedBox> boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "too many cloud simulations");
  EXPECT_NE(boxes[0].style & wxICON_WARNING, 0);
  EXPECT_EQ(passwordDialogs, 1);
  // The fixture writes down the look of the dialog as one text, so this checks the title, the
  // preset user name, the masked input and the tooltip together.
  EXPECT_EQ(passwordDialogLook,
            "enter username and password | anna@example.com | masked | stores this user's password in the desktop "
            "keyring so you don't have to enter it each time you connect");
  EXPECT_EQ(updateDialogLook, "dialog text read-only 650x400");

  // The refresh shows the account's usage.
  ASSERT_TRUE(PumpUntil([&] { return panel.cloudPanel->cpuText->GetLabel() == "2(12) CPUs"; }));
  // The wait before this line is needed because the usage arrives with a refresh, some time after
  // GoOnline() has returned.
  EXPECT_EQ(panel.cloudPanel->ramText->GetLabel(), "4(32) GB");

  // The same button now reads "Go Offline", so this second press disconnects. Connection, login
  // state and refresh all have to end with it, not just the label.
  GoOnline();
  EXPECT_FALSE(panel.online);
  EXPECT_FALSE(panel.runner.connected);
  EXPECT_FALSE(panel.runner.rest.authenticated);
  EXPECT_FALSE(panel.cloudPanel->RefreshRunning());
  EXPECT_FALSE(panel.cloudPanel->IsEnabled());
  EXPECT_EQ(panel.statusText->GetLabel(), "Offline");
  EXPECT_EQ(panel.statusText->GetForegroundColour(), wxColour(255, 0, 0));
  EXPECT_EQ(panel.goOnlineButton->GetLabel(), "Go Online");
  // Offline, both choices shrink to a single entry: one CPU, and the program's own core version in
  // place of the list from the service.
  EXPECT_EQ(Entries(panel.cpuChoice), std::vector<std::string>{"1"});
  EXPECT_FALSE(panel.cpuChoice->IsEnabled());
  EXPECT_EQ(Entries(panel.coreVersionChoice), std::vector<std::string>{"2.5.2"});
  EXPECT_TRUE(panel.coreVersionChoice->IsEnabled()) << "going offline keeps its enabled state";
  EXPECT_EQ(panel.cloudPanel->cpuText->GetLabel(), "-(-) CPUs");
  EXPECT_EQ(panel.cloudPanel->ramText->GetLabel(), "-(-) GB");
}

// Each row changes one thing about the account or the service and checks what follows from it.
// Every row ends online, so neither a bad list size nor an unreachable web host may stop the
// login.
TEST_F(OnlineTest, TheAccountAndServiceDecideChoicesBoxesAndRefresh) {
  const struct {
    const char* name;
    json options;
    // Additional lines for the configuration, handed to StartCloud(); the last row uses them to
    // point the web host at a port where the changelog cannot be fetched.
    std::string extraConfig;
    std::vector<std::string> cpus;
    // False when only one CPU is allowed, since a choice with the single entry "1" leaves nothing
    // to select.
    bool cpuEnabled;
    std::vector<std::string> boxes;
    // Whether the periodic refresh runs after going online. It stays off in the row whose list
    // size cannot be read, although the program itself remains online.
    bool refresh;
    // True when the update dialog has to show the replacement text because the changelog could not
    // be retrieved. The offer itself still appears.
    bool substituteChangelog;
  } cases[] = {
      {"cpuMax 3", {{"contingents", Contingents(3)}}, "", {"1", "2", "3"}, true, {}, true, false},
      {"cpuMax 1", {{"contingents", Contingents(1)}}, "", {"1"}, false, {}, true, false},
      {"20 simulations", {{"list_size_reply", "20"}}, "", {"1", "2", "3", "4", "5", "6", "7", "8"}, true, {}, true,
       false},
      {"list size x",
       {{"list_size_reply", "x"}},
       "",
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       true,
       {"Error: hvrest: problem getting simulation list size\n"},
       false,
       false},
      {"web host down", {}, "web host=localhost:1\n", {"1", "2", "3", "4", "5", "6", "7", "8"}, true, {}, true, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    json options = row.options;
    // Every row gets the newer program version, because the changelog text can only be checked if
    // an update is offered.
    options["versions"] = kVersions;
    ASSERT_NO_FATAL_FAILURE(StartCloud(options, row.extraConfig));
    // The recorder keeps its boxes across rows, so the count taken here separates this row's boxes
    // from the earlier ones.
    const size_t boxesBefore = recorder.Boxes().size();
    updateTexts.clear();
    GoOnline();
    EXPECT_TRUE(Panel().online);
    EXPECT_EQ(Entries(Panel().cpuChoice), row.cpus);
    EXPECT_EQ(Panel().cpuChoice->IsEnabled(), row.cpuEnabled);
    EXPECT_EQ(BoxTexts(boxesBefore), row.boxes);
    EXPECT_EQ(Panel().cloudPanel->RefreshRunning(), row.refresh);
    ASSERT_EQ(updateTexts.size(), 1u);
    // The text contains port 1, which comes from the extra configuration of the last row. A match
    // thus also shows that the link follows the configured web host.
    const bool substitute = updateTexts[0].find("There was a problem retrieving the changelog (possibly a firewall "
                                                "issue)\n\nPlease check the changelog at https://localhost:1/purchase/"
                                                "changelog.html\n\nYou can still proceed") != std::string::npos;
    EXPECT_EQ(substitute, row.substituteChangelog);
    // The next row calls StartCloud() again, so this row's frame is closed first.
    CloseFrame();
  }
}

// Covers both sides of the version comparison: an equal version brings no offer, a newer one does.
// Accepting the offer gives up the connection even if the update then fails.
TEST_F(OnlineTest, AnUpToDateProgramIsOfferedNothingAndAnAcceptedUpdateEndsOffline) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", {{"coreVersions", {"2.5.2"}}, {"programVersion", "2.5.2"}}}}));
  GoOnline();
  EXPECT_TRUE(updateTexts.empty());
  EXPECT_TRUE(Panel().online);
  // Goes offline again, so that the next GoOnline() connects anew and asks for the changed
  // versions.
  GoOnline();

  SetServiceOptions({{"versions", kVersions}});
  updateAnswer = wxID_OK;
  // A build without an update signing key refuses before any request.
  Panel().runner.updatePublicKey.clear();
  GoOnline();
  // The count covers both connections, so one entry means that the equal version was not offered
  // and the newer one was offered once.
  EXPECT_EQ(updateTexts.size(), 1u);
  // The error box comes from work that goes on after GoOnline() returns, so events have to be
  // pumped before the state is checked.
  ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty(); }));
  EXPECT_FALSE(Panel().online);
  EXPECT_FALSE(Panel().runner.connected) << "offline always means disconnected";
  EXPECT_EQ(Panel().statusText->GetLabel(), "Offline");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Error: this build cannot install updates: it has no update signing key; download the "
                            "latest installer from https://localhost:" +
                            std::to_string(service->webHttpsPort) + "/"});
  EXPECT_TRUE(PumpUntil([&] { return frame->IsEnabled(); })) << "the windows are enabled again";
  // No request for the archive reached the service, which proves that the missing key is noticed
  // before the download and not after it.
  EXPECT_TRUE(service->RecordsOf("Helvar3_update_linux.zip").empty());
}

// Tries three ways to fail in a row: a refused password, the Cancel button and the close box of
// the dialog. None may leave a half-open connection.
TEST_F(OnlineTest, AWrongPasswordOrACancelledDialogLeavesTheProgramOfflineAndDisconnected) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"versions", kVersions}}));
  passwordAnswer.password = "wrong";
  GoOnline();
  // Read after the first attempt, so whatever that attempt wrote is part of the comparison and
  // only the two abandoned dialogs are judged by it.
  const std::string configBefore = ReadFileText(UserConfigFolder() / "config.ini");
  // The correct password is back in place, so only the cancelling can be the reason for the next
  // failure.
  passwordAnswer.password = kAnnaPassword;
  passwordAnswer.cancel = true;
  GoOnline();
  passwordAnswer.cancel = false;
  passwordAnswer.closeBox = true;
  GoOnline();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Error: cloud authentication for user 'anna@example.com' failed; check username and "
                            "password",
                            "Error: please provide username and password to connect",
                            "Error: please provide username and password to connect"}));
  EXPECT_FALSE(Panel().online);
  EXPECT_FALSE(Panel().runner.connected);
  EXPECT_EQ(Panel().statusText->GetLabel(), "Offline");
  EXPECT_EQ(passwordDialogs, 3);
  // The cancelled and closed dialogs send no login and store nothing.
  EXPECT_EQ(service->RecordsOf("HelvarRest/api/Commands/authenticateUser").size(), 1u);
  EXPECT_EQ(ReadFileText(UserConfigFolder() / "config.ini"), configBefore);
}

TEST_F(OnlineTest, ARememberedPasswordIsStoredInTheKeyringAndNeverWrittenInClear) {
  // The signs &, =, + and % have a meaning in URL encoding, = also separates names from values in
  // config.ini, and C3 BC is a two-byte UTF-8 letter. The login only succeeds if all of them
  // arrive unchanged.
  const std::string password = "p&ss=w+rd %\xC3\xBC";
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"users", {{kAnna, password}}}, {"versions", kVersions}}));
  passwordAnswer.password = password;
  passwordAnswer.remember = true;
  // The capture spans going online and offline, so output from either step is searched for the
  // secrets below.
  testing::internal::CaptureStdout();
  GoOnline();
  ASSERT_TRUE(Panel().online) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
  // Copied while online, so that the token of this session can still be searched for after going
  // offline.
  const std::string token = Panel().runner.rest.token;
  GoOnline();
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string config = ReadFileText(UserConfigFolder() / "config.ini");
  EXPECT_NE(config.find("username=anna@example.com\n"), std::string::npos) << config;
  EXPECT_NE(config.find("remember password=true\n"), std::string::npos) << config;
  EXPECT_EQ(store.entries.size(), 1u);
  // Stops the test here, because the next lines read the first entry and an empty store has none.
  ASSERT_FALSE(store.entries.empty());
  EXPECT_EQ(store.entries.begin()->first.second, kAnna);
  EXPECT_EQ(store.entries.begin()->second, password);
  // Searching for an empty text succeeds at position 0, so an empty token would make the checks in
  // the loop fail for the wrong reason.
  ASSERT_FALSE(token.empty());
  const std::string programLog = ReadFileText(UserConfigFolder() / "Helvar3Log.txt");
  for (const std::string& secret : {password, token}) {
    EXPECT_EQ(config.find(secret), std::string::npos);
    EXPECT_EQ(programLog.find(secret), std::string::npos);
    EXPECT_EQ(printed.find(secret), std::string::npos);
  }

  // The next going online takes the remembered password and asks nothing.
  GoOnline();
  EXPECT_TRUE(Panel().online);
  EXPECT_EQ(passwordDialogs, 1);
}

}  // namespace

namespace {

// A frame whose runner installs into work/program (holding an old "Helvar3") from the service,
// which serves the archive of the entries signed by signer; updates are checked with key.
class UpdateTest : public CloudFrameTest {
 protected:
  // Lays out the files, starts the service and only then redirects the runner, since Panel()
  // belongs to the frame that StartCloud() creates. Signer and key are separate so that a test can
  // serve an archive the runner must refuse. A fatal failure only leaves this helper, so callers
  // wrap it in ASSERT_NO_FATAL_FAILURE.
  void ServeUpdate(const TempFolder& work, const json& entries, const SigningKey& signer, const SigningKey& key) {
    const std::filesystem::path archive = work / "update.zip";
    ASSERT_TRUE(MakeZip(archive, entries));
    // The unnamed stream closes at the end of the statement, so the signature is completely on
    // disk before the service is given its path.
    std::ofstream(work / "update.sig", std::ios::binary) << signer.Sign(archive);
    ASSERT_NO_FATAL_FAILURE(StartCloud(
        {{"versions", kVersions},
         {"update", {{"archive", archive.string()}, {"signature", (work / "update.sig").string()}}}}));
    std::filesystem::create_directories(work / "program");
    std::ofstream(work / "program" / "Helvar3") << "old program";
    std::filesystem::create_directories(work / "tmp");
    Panel().runner.programDirectory = work / "program";
    Panel().runner.tempDir = work / "tmp";
    Panel().runner.updatePublicKey = key.publicPem;
    updateAnswer = wxID_OK;
  }
};

// Follows an accepted update to its end: download, signature check, exchange of the program file,
// start of the new program and closing of the frame. The new "Helvar3" is a helper that records
// how it was started.
TEST_F(UpdateTest, AnAcceptedSignedUpdateInstallsStartsTheNewProgramAndClosesTheFrame) {
  namespace fs = std::filesystem;
  TempFolder work;
  const SigningKey key;
  // Big enough that the transfer reports its progress.
  ASSERT_NO_FATAL_FAILURE(ServeUpdate(work,
                                      json::array({{{"name", "Helvar3"}, {"source", HV_RECORD_START}, {"mode", 0755}},
                                                   File("README", std::string(2000000, 'r'))}),
                                      key, key));
  const fs::path program = work / "program";
  const fs::path record = work / "started";
  // The started program inherits this variable and learns from it where to write its record.
  setenv("HV_START_RECORD", record.c_str(), 1);
  // Turns null when the window is destroyed, which lets the wait below notice the closing without
  // touching a deleted frame.
  wxWeakRef<wxWindow> alive(frame);
  GoOnline();
  const bool closed = PumpUntil([&] { return !alive; }, std::chrono::seconds(30));
  // Removed before the assertion, so that a failure does not leave the variable set for later
  // tests.
  unsetenv("HV_START_RECORD");
  ASSERT_TRUE(closed) << (BoxTexts().empty() ? std::string("no box") : BoxTexts().front());
  // The window no longer exists, so the fixture's pointer is cleared before anything can use it.
  frame = nullptr;
  EXPECT_TRUE(BoxTexts().empty());
  const std::vector<std::string> texts = StatusTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Updating ..."), texts.end());
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& text) { return text.rfind("downloading update: ", 0) == 0; }),
            texts.end());
  EXPECT_EQ(TransferLabel(), "");
  EXPECT_EQ(Slurp(program / "Helvar3"), Slurp(HV_RECORD_START));
  EXPECT_EQ(Slurp(program / "previous_Helvar3"), "old program");
  EXPECT_EQ(fs::status(program / "Helvar3").permissions(), fs::perms(0755));
  EXPECT_TRUE(fs::is_empty(work / "tmp")) << "the private folder is gone";
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(record); }));
  // Started without arguments, in a session of its own, and directly by this process, as the
  // parent id shows.
  EXPECT_EQ(Slurp(record), "argc=1\nargv=" + (program / "Helvar3").string() + "\nown session=yes\nparent=" +
                               std::to_string(getpid()) + "\n");
}

// The two rows fail at different points: a bad signature stops before any file changes, while a
// failed start comes after the exchange and leaves the new file in place.
TEST_F(UpdateTest, AFailedUpdateShowsItsErrorAndTheOldProgramRunsOn) {
  namespace fs = std::filesystem;
  const SigningKey key;
  const SigningKey otherKey;
  const struct {
    const char* what;
    // Points to one of the two keys above, while the runner always checks with "key"; otherKey
    // therefore gives a signature that does not match.
    const SigningKey* signer;
    nlohmann::json mode;  // of the new program file
    const char* error;    // the box text after "Error: ", with <program> for the new program
    // Whether the files were exchanged before the error. If so, the new program is in place and
    // the old one is kept as previous_Helvar3.
    bool installed;
  } cases[] = {
      {"another key", &otherKey, 0755, "the update archive's signature is not valid; nothing was installed", false},
      {"new program not executable", &key, 0644,
       "the updated program '<program>' could not be started: Permission denied; please start it yourself", true},
  };
  for (const auto& row : cases) {
    TempFolder work;
    ASSERT_NO_FATAL_FAILURE(
        ServeUpdate(work, json::array({File("Helvar3", "new program", row.mode)}), *row.signer, key));
    const fs::path program = work / "program";
    const size_t boxesBefore = recorder.Boxes().size();
    GoOnline();
    ASSERT_TRUE(PumpUntil([&] { return BoxTexts(boxesBefore).size() == 1; }, std::chrono::seconds(30))) << row.what;
    // The box can appear while the windows are still disabled, so their release is awaited
    // separately.
    ASSERT_TRUE(PumpUntil([&] { return frame->IsEnabled(); })) << row.what;
    std::string error = row.error;
    const size_t at = error.find("<program>");
    // 9 is the length of "<program>". The real path is known only now, because each row has its
    // own temporary folder.
    if (at != std::string::npos) error.replace(at, 9, (program / "Helvar3").string());
    EXPECT_EQ(BoxTexts(boxesBefore), std::vector<std::string>{"Error: " + error}) << row.what;
    EXPECT_EQ(StatusTexts().back(), "Ready") << row.what;
    EXPECT_FALSE(Panel().runner.connected) << row.what;
    EXPECT_EQ(Panel().statusText->GetLabel(), "Offline") << row.what;
    EXPECT_EQ(Slurp(program / "Helvar3"), row.installed ? "new program" : "old program") << row.what;
    EXPECT_EQ(fs::exists(program / "previous_Helvar3"), row.installed) << row.what;
    EXPECT_TRUE(fs::is_empty(work / "tmp")) << row.what;
    CloseFrame();
  }
}

}  // namespace
