/*
 * Runs a real main frame against a real service on localhost, with the user's part played by a
 * script. StartCloud comes first: it starts the service, writes its ports into the configuration,
 * builds the frame and then hands the panel's client the certificate, keys and password store.
 * From there a test sets the answer members, triggers an action such as GoOnline, pumps events and
 * reads what the handlers and dialog seams recorded. The seams write into the fixture's members,
 * so the frame has to be closed while these are still alive.
 */
#pragma once
// A main frame whose control panel talks to the loopback cloud service: config.ini names the
// service, the client trusts its CA and knows its keys, passwords live in memory, and the
// password dialog, the update offer and the cloud panel's popup menu answer as the test says.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/menu.h>

#include "common/GuiText.h"
#include "common/MywxEvent.h"
#include "control/hvCloudPanel.h"
#include "control/hvPasswordDialog.h"
#include "control/hvUpdateDialog.h"
#include "hvGUI/frame/GuiFixtures.h"
#include "tests/cloud/CloudLoginFixture.h"
#include "tests/cloud/LoopbackService.h"
#include "tests/cloud/MemoryPasswordStore.h"

// The flags are tried in the order closeBox, cancel, then OK: with closeBox set, cancel is not
// looked at, and user, password and remember count just for OK.
struct PasswordAnswer {
  std::string user = kAnna;
  std::string password = kAnnaPassword;
  bool remember = false;
  bool cancel = false;
  bool closeBox = false;
};

// One record for each popup menu opened; an item reads "1 Reconnect", its id and then its label.
struct PopupRecord {
  std::string title;
  std::vector<std::string> items;
};

class CloudFrameTest : public FrameFixture {
 protected:
  // The frame goes first, while the service, the password store and the lists its handlers write
  // to still exist; members are destroyed only after TearDown.
  void TearDown() override {
    CloseFrame();
    FrameFixture::TearDown();
  }

  // Starts the service (anna unless the options name users), writes config.ini for it and
  // builds the frame. extraConfig: further "Cloud Settings" lines.
  void StartCloud(nlohmann::json options, const std::string& extraConfig = "") {
    if (!options.contains("users")) options["users"] = {{kAnna, kAnnaPassword}};
    service = std::make_unique<LoopbackService>();
    // An empty string means the service started. A failed ASSERT leaves StartCloud alone, so no
    // frame is built but the calling test goes on.
    ASSERT_EQ(service->Start(options), "");
    std::string webHost = "web host=localhost:" + std::to_string(service->webHttpsPort) + "\n";
    // A test that brings its own web host line replaces the default one, so the key stands in the
    // section once.
    if (extraConfig.find("web host=") != std::string::npos) webHost.clear();
    // Written after Start, because the ports are known only then. extraConfig has to stay ahead of
    // "[GUI Settings]", or its lines would fall into that section.
    WriteConfig("[Cloud Settings]\nremember password=false\nserver address=localhost\nserver port=" +
                std::to_string(service->httpsPort) + "\nuse https=true\nuse proxy=false\nusername=" + kAnna + "\n" +
                webHost + extraConfig + "\n[GUI Settings]\nnotify simulation end=false\n");
    MakeFrame();
    SimulationRunnerClass& runner = Panel().runner;
    ASSERT_FALSE(runner.rest.SetTrustedCertificates(service->caFile).hasError);
    ASSERT_FALSE(runner.rest.SetServiceKeys(service->publicKey, service->nameKey, service->ivSource).hasError);
    // The client gets a plain pointer to a fixture member, so passwords outlast a closed frame but
    // not the test.
    runner.rest.passwordStore = &store;
    runner.rest.timeoutSeconds = 3;
    // Keeps the period the panel came with before it is shortened to 60 ms, so that a test can
    // still check the default.
    defaultRefreshPeriod = Panel().cloudPanel->refreshPeriod;
    Panel().cloudPanel->refreshPeriod = std::chrono::milliseconds(60);
    Panel().cloudPanel->waitStep = std::chrono::milliseconds(10);
    // Notes the text of events with id 6 and skips the event, so that the handlers bound before
    // this one still see it; without Skip the frame would not react.
    frame->Bind(MYWX_EVENT, [this](MywxEvent& event) {
      std::lock_guard lock(mutex);
      statusTexts.push_back(ToUtf8(event.text));
      event.Skip();
    }, 6);
    Panel().cloudPanel->Bind(MYWX_EVENT, [this](MywxEvent& event) {
      ++connectionLostEvents;
      event.Skip();
    }, 11);
    AnswerInteractions();
  }

  void AnswerInteractions() {
    // Swapping in an empty set is the way to get hold of the current one. Three of its seams are
    // replaced and the set is put back, so the message box seam already installed stays in use.
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    seams.runModalDialog = [this](wxDialog& dialog) {
      // The dialog is never shown: its type picks the script, its own handlers are called
      // directly, and the returned id stands for the result of the modal run.
      if (auto* password = dynamic_cast<hvPasswordDialog*>(&dialog)) {
        ++passwordDialogs;
        // Taken before the answer is filled in, so the user name here is the one the program
        // proposed.
        passwordDialogLook = ToUtf8(password->GetTitle()) + " | " + ToUtf8(password->userField->GetValue()) + " | " +
                             (password->passwordField->HasFlag(wxTE_PASSWORD) ? "masked" : "plain") + " | " +
                             (password->rememberCheck != nullptr ? ToUtf8(password->rememberCheck->GetToolTipText())
                                                                 : std::string("no remember"));
        wxCommandEvent none;
        if (passwordAnswer.closeBox) {
          password->Close();
          return static_cast<int>(wxID_CANCEL);
        }
        if (passwordAnswer.cancel) {
          password->OnCancel(none);
          return static_cast<int>(wxID_CANCEL);
        }
        // ChangeValue sends no text event, unlike SetValue, so filling in the fields sets off no
        // handler.
        password->userField->ChangeValue(ToWx(passwordAnswer.user));
        password->passwordField->ChangeValue(ToWx(passwordAnswer.password));
        if (password->rememberCheck != nullptr) password->rememberCheck->SetValue(passwordAnswer.remember);
        password->OnOK(none);
        return static_cast<int>(wxID_OK);
      }
      if (auto* update = dynamic_cast<hvUpdateDialog*>(&dialog)) {
        updateDialogLook = ToUtf8(update->GetName()) + " " + ToUtf8(update->text->GetName()) + " " +
                           (update->text->IsMultiLine() && !update->text->IsEditable() ? "read-only" : "editable") +
                           " " + std::to_string(update->text->GetMinSize().GetWidth()) + "x" +
                           std::to_string(update->text->GetMinSize().GetHeight());
        updateTitles.push_back(ToUtf8(update->GetTitle()));
        updateTexts.push_back(ToUtf8(update->text->GetValue()));
        return updateAnswer;
      }
      ADD_FAILURE() << "unexpected dialog";
      return static_cast<int>(wxID_CANCEL);
    };
    seams.chooseFile = [this](wxWindow*, const FileChoice&) { return chosenFile; };
    seams.showPopupMenu = [this](wxWindow&, wxMenu& menu, const wxPoint&) {
      PopupRecord record;
      record.title = ToUtf8(menu.GetTitle());
      // Separators and items without a positive id are left out, since they can't be chosen.
      for (const wxMenuItem* item : menu.GetMenuItems())
        if (!item->IsSeparator() && item->GetId() > 0)
          record.items.push_back(std::to_string(item->GetId()) + " " + ToUtf8(item->GetItemLabelText()));
      popups.push_back(record);
      return popupAnswer;
    };
    ReplaceGuiSeams(seams);
  }

  void GoOnline() {
    wxCommandEvent none;
    Panel().OnGoOnline(none);
  }

  // Changes service options while it runs.
  void SetServiceOptions(const nlohmann::json& options) {
    // A client of its own sends the change, so the panel's client and its login state are left
    // alone. StartCloud must have run, as the service pointer is null before it.
    hvrestClass scripter;
    ASSERT_FALSE(scripter.SetTrustedCertificates(service->caFile).hasError);
    ASSERT_FALSE(scripter.SetServer("localhost", service->httpsPort, true).hasError);
    std::string reply;
    ASSERT_FALSE(scripter.PostRequest("test/options", options.dump(), "", reply).hasError);
  }

  // "caption: text" of every box from the first'th on.
  std::vector<std::string> BoxTexts(size_t first = 0) {
    // Works on a copy of the recorded boxes; a first at or beyond their number gives an empty
    // list.
    std::vector<std::string> texts;
    const std::vector<RecordedBox> boxes = recorder.Boxes();
    for (size_t i = first; i < boxes.size(); ++i) texts.push_back(boxes[i].caption + ": " + boxes[i].text);
    return texts;
  }

  std::vector<std::string> StatusTexts() {
    std::lock_guard lock(mutex);
    return statusTexts;
  }
  static std::vector<std::string> Entries(const wxChoice* choice) {
    std::vector<std::string> entries;
    for (unsigned i = 0; i < choice->GetCount(); ++i) entries.push_back(ToUtf8(choice->GetString(i)));
    return entries;
  }

  // A new one for every StartCloud.
  std::unique_ptr<LoopbackService> service;
  MemoryPasswordStore store;
  PasswordAnswer passwordAnswer;
  std::chrono::milliseconds defaultRefreshPeriod{0};
  int passwordDialogs = 0;
  std::string passwordDialogLook;
  std::string updateDialogLook;
  // Unless a test says otherwise, the update offer is declined and, further down, a popup menu
  // closes without a choice.
  int updateAnswer = wxID_CANCEL;
  std::vector<std::string> updateTitles;
  std::vector<std::string> updateTexts;
  int popupAnswer = wxID_NONE;
  std::filesystem::path chosenFile;
  std::vector<PopupRecord> popups;
  std::atomic<int> connectionLostEvents{0};
  // Guards statusTexts; connectionLostEvents is atomic and needs no lock.
  std::mutex mutex;
  std::vector<std::string> statusTexts;
};

// One list entry of the service, named by its results path.
inline nlohmann::json CloudEntry(int64_t id, const std::string& status, const std::string& resultsPath) {
  // Id, status and path come from the caller and the rest is fixed, so two entries differ in
  // nothing else.
  return {{"id", id},           {"status", status},   {"version", "2.5.2"},
          {"simNamePlain", resultsPath},                  {"cpu", 1},
          {"ram", 1000000},     {"fileSize", 1.5},    {"deleted", false},
          {"usageTime", 1000},  {"user", {{"u_id", 42}, {"groupId", 3}}}};
}
