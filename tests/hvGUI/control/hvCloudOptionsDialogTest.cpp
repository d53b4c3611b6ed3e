// The cloud options dialog and the password change of the Options menu, against the
// loopback service with passwords in memory: the fields and config.ini, the port rules, the
// remembered password, the change with escaped passwords, its refusals, and the panel going
// offline after the dialog.
#include <gtest/gtest.h>

#include <functional>

#include <wx/statusbr.h>

#include "control/CloudRules.h"
#include "control/hvCloudOptionsDialog.h"
#include "control/hvPWChangeDialog.h"
#include "hvGUI/control/CloudFrameFixture.h"

namespace {

// The two passwords hold the characters that would change the meaning of a form body if sent
// unescaped: "&" here, and "+", "=", a space, "%" and a two-byte UTF-8 letter in the new one.
const char* const kOld = "old&pw";
const char* const kNew = "n+w=1 %\xc3\xbc";

// Adds scripted answers for the options and password dialogs to the cloud fixture. A test sets
// onOptions or onChange first and then sends the menu event; the script runs inside that call and
// presses the dialog's buttons itself.
class CloudOptionsTest : public CloudFrameTest {
 protected:
  // Routes the two dialogs of this test to the scripts; the others keep the fixture's answers.
  void ScriptDialogs() {
    // Swapping in default seams is the way to get hold of the current ones. The copy is changed
    // and put back at the end of this method, so no dialog may open in between.
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    const auto previous = seams.runModalDialog;
    seams.runModalDialog = [this, previous](wxDialog& dialog) {
      if (auto* options = dynamic_cast<hvCloudOptionsDialog*>(&dialog)) {
        ++optionsDialogs;
        // An empty std::function would throw when called, so a dialog that no test expected is
        // reported as a failure and cancelled.
        if (!onOptions) {
          ADD_FAILURE() << "unexpected options dialog";
          return static_cast<int>(wxID_CANCEL);
        }
        onOptions(*options);
        // The id is Ok even when the script pressed Cancel, so what is saved depends on the button
        // handlers the script triggered and not on this value.
        return static_cast<int>(wxID_OK);
      }
      if (auto* change = dynamic_cast<hvPWChangeDialog*>(&dialog)) {
        ++changeDialogs;
        if (onChange) onChange(*change);
        return static_cast<int>(wxID_OK);
      }
      return previous(dialog);
    };
    ReplaceGuiSeams(seams);
  }
  void OpenOptions() { Menu(frame->cloudOptionsId); }
  void Menu(int id) {
    // ProcessWindowEvent handles the event before it returns, so the checks after OpenOptions
    // already see what the dialog script did.
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
  }
  static void Press(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  // SetValue changes the box without sending an event, so the event a real click would send is
  // built by hand; without it the handlers that set the port and enable the proxy field would not
  // run.
  static void Tick(wxCheckBox* box, bool value) {
    box->SetValue(value);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetInt(value ? 1 : 0);
    event.SetEventObject(box);
    box->ProcessWindowEvent(event);
  }
  std::string ConfigText() { return ReadFileText(UserConfigFolder() / "config.ini"); }
  std::string Stored(const std::string& user) {
    const auto found = store.entries.find({kCredentialServiceName, user});
    // The marker keeps a missing entry apart from an entry that holds an empty password.
    return found == store.entries.end() ? "<none>" : found->second;
  }
  // The change dialog's fields and Ok.
  static void FillChange(hvPWChangeDialog& change, const std::string& current, const std::string& next,
                         const std::string& confirm) {
    change.currentField->ChangeValue(ToWx(current));
    change.newField->ChangeValue(ToWx(next));
    change.confirmField->ChangeValue(ToWx(confirm));
    Press(change.okButton);
  }
  size_t Requests(const std::string& prefix) { return service->RecordsOf(prefix).size(); }

  std::function<void(hvCloudOptionsDialog&)> onOptions;
  std::function<void(hvPWChangeDialog&)> onChange;
  int optionsDialogs = 0;
  int changeDialogs = 0;
};

TEST_F(CloudOptionsTest, PortIsSavedAsItsLeadingIntegerAndRefusedWithoutOne) {
  // The number at the start of the text counts and the rest is dropped, so "8080abc" gives 8080. A
  // negative number is accepted as well, while 99999999999 is refused because it exceeds the
  // 32-bit maximum of 2147483647.
  const struct {
    std::string text;
    bool saved;
    int32_t port;
  } cases[] = {{"8080abc", true, 8080}, {"-1", true, -1}, {"", false, 0}, {"abc", false, 0}, {"99999999999", false, 0}};
  ASSERT_NO_FATAL_FAILURE(StartCloud({}));
  ScriptDialogs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string before = ConfigText();
    // The cases share one recorder, so the number of boxes so far serves as the index from which
    // BoxTexts reads the boxes of this case.
    const size_t boxes = recorder.Boxes().size();
    onOptions = [&](hvCloudOptionsDialog& options) {
      options.portField->ChangeValue(ToWx(c.text));
      Press(options.okButton);
      // A refused Ok saves nothing and leaves the dialog to be closed, which the script does with
      // Cancel.
      if (!c.saved) Press(options.cancelButton);
    };
    OpenOptions();
    if (c.saved) {
      EXPECT_EQ(Panel().runner.GetServerPort(), c.port);
      // The line feed in the searched text proves that the port ends there; a saved "8080abc"
      // would not match.
      EXPECT_NE(ConfigText().find("server port=" + std::to_string(c.port) + "\n"), std::string::npos);
      EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{});
    } else {
      EXPECT_EQ(ConfigText(), before);
      EXPECT_EQ(BoxTexts(boxes), std::vector<std::string>{"Error: server port must be a integer number"});
    }
  }
}

TEST_F(CloudOptionsTest, FieldsShowTheConfigurationAndTheSwitchesSetPortAndProxy) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({}, "proxy address=proxy.example.com:3128\n"));
  ScriptDialogs();
  std::string port, secure80, secure443, server, user;
  // Each flag starts with the opposite of its expected value, so the checks below fail if the
  // script never ran.
  bool proxyEnabled = true, proxyEnabledAfterTick = false, masked = false;
  std::string proxy, tip;
  onOptions = [&](hvCloudOptionsDialog& options) {
    server = ToUtf8(options.serverField->GetValue());
    port = ToUtf8(options.portField->GetValue());
    user = ToUtf8(options.userField->GetValue());
    proxy = ToUtf8(options.proxyField->GetValue());
    proxyEnabled = options.proxyField->IsEnabled();
    masked = options.passwordField->HasFlag(wxTE_PASSWORD);
    tip = ToUtf8(options.rememberCheck->GetToolTipText());
    // Unticking and ticking secure overwrites the port with 80 and then 443. The loopback port
    // read above is therefore lost, and Ok saves 443.
    Tick(options.secureCheck, false);
    secure80 = ToUtf8(options.portField->GetValue());
    Tick(options.secureCheck, true);
    secure443 = ToUtf8(options.portField->GetValue());
    Tick(options.proxyCheck, true);
    proxyEnabledAfterTick = options.proxyField->IsEnabled();
    Tick(options.proxyCheck, false);
    Press(options.okButton);
  };
  OpenOptions();
  EXPECT_EQ(server, "localhost");
  EXPECT_EQ(port, std::to_string(service->httpsPort));
  EXPECT_EQ(user, kAnna);
  EXPECT_EQ(proxy, "proxy.example.com:3128");
  EXPECT_FALSE(proxyEnabled);
  EXPECT_TRUE(proxyEnabledAfterTick);
  EXPECT_TRUE(masked);
  EXPECT_EQ(tip, kRememberPasswordTip);
  EXPECT_EQ(secure80, "80");
  EXPECT_EQ(secure443, "443");
  // Saved with use proxy unticked: the address stays as it was.
  EXPECT_EQ(Panel().runner.GetProxyAddress(), "proxy.example.com:3128");
  EXPECT_FALSE(Panel().runner.GetUseProxy());
  EXPECT_EQ(Panel().runner.GetServerPort(), 443);
}

TEST_F(CloudOptionsTest, AbsentPortShowsZeroAndATextPortOpens) {
  // An absent port and an unreadable one are different cases: without the key the field shows 0,
  // with "abc" it shows 443.
  for (const char* line : {"", "server port=abc\n"}) {
    SCOPED_TRACE(line);
    WriteConfig(std::string("[Cloud Settings]\nusername=anna@example.com\n") + line);
    MakeFrame();
    // Repeating this for each frame does no harm: the newest hook answers both dialogs itself and
    // only hands on the others.
    ScriptDialogs();
    std::string port;
    onOptions = [&](hvCloudOptionsDialog& options) {
      port = ToUtf8(options.portField->GetValue());
      Press(options.cancelButton);
    };
    OpenOptions();
    EXPECT_EQ(port, *line == '\0' ? "0" : "443");
    CloseFrame();
  }
}

TEST_F(CloudOptionsTest, RememberStoresForTheSavedUserAndUntickingRemovesTheEntry) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({}));
  ScriptDialogs();
  const auto answer = [&](const std::string& user, const std::string& password, bool remember) {
    // The script outlives this call of answer, so user, password and remember are captured by
    // value.
    onOptions = [=](hvCloudOptionsDialog& options) {
      options.userField->ChangeValue(ToWx(user));
      options.passwordField->ChangeValue(ToWx(password));
      options.rememberCheck->SetValue(remember);
      Press(options.okButton);
    };
    OpenOptions();
  };
  // User and password change in the same dialog, so the entry must be filed under the user just
  // saved and not under the one the panel was started with.
  answer("bert@example.com", "pw", true);
  EXPECT_EQ(Stored("bert@example.com"), "pw");
  EXPECT_TRUE(Panel().runner.GetRememberPassword());
  std::string shown;
  onOptions = [&](hvCloudOptionsDialog& options) {
    shown = ToUtf8(options.passwordField->GetValue());
    Press(options.cancelButton);
  };
  OpenOptions();
  EXPECT_EQ(shown, "pw");

  // The password is still in the field here; unticking alone must remove the stored entry.
  answer("bert@example.com", "pw", false);
  EXPECT_EQ(Stored("bert@example.com"), "<none>");
  onOptions = [&](hvCloudOptionsDialog& options) {
    shown = ToUtf8(options.passwordField->GetValue());
    Press(options.cancelButton);
  };
  OpenOptions();
  EXPECT_EQ(shown, "");

  answer("bert@example.com", "", true);
  EXPECT_EQ(Stored("bert@example.com"), "<none>");
  EXPECT_EQ(ConfigText().find("pw"), std::string::npos);
}

TEST_F(CloudOptionsTest, PasswordChangeLogsInWithTheCurrentAndSetsTheNewPassword) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({{"users", {{kAnna, kOld}}}}));
  ScriptDialogs();
  std::string fieldAfter;
  onChange = [&](hvPWChangeDialog& change) { FillChange(change, kOld, kNew, kNew); };
  onOptions = [&](hvCloudOptionsDialog& options) {
    options.passwordField->ChangeValue(ToWx(kOld));
    options.rememberCheck->SetValue(true);
    // The change dialog runs inside this press, so its script has finished and the password field
    // can be read on the next line.
    Press(options.changeButton);
    fieldAfter = ToUtf8(options.passwordField->GetValue());
    Press(options.okButton);
  };
  OpenOptions();
  EXPECT_EQ(changeDialogs, 1);
  const std::vector<nlohmann::json> logins = service->RecordsOf("HelvarRest/api/Commands/authenticateUser");
  ASSERT_EQ(logins.size(), 1u);
  // "old&pw" must arrive as "old%26pw"; a bare "&" would end the password after "old" and start
  // another form field.
  EXPECT_NE(DecodeBase64(logins[0].at("body_b64")).find("password=old%26pw"), std::string::npos);
  const std::vector<nlohmann::json> resets = service->RecordsOf("HelvarRest/api/User/");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].at("target"), "/HelvarRest/api/User/anna%40example.com/resetPassword");
  // Traced by character: "+" becomes %2B, "=" %3D, the space %20, "%" %25, and the two UTF-8 bytes
  // of the last letter %C3%BC.
  EXPECT_EQ(DecodeBase64(resets[0].at("body_b64")), "newPassword=n%2Bw%3D1%20%25%C3%BC");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // reset must carry the token of the login before it.
  EXPECT_EQ(resets[0].at("headers").at("Authorization").get<std::string>().rfind("Bearer ", 0), 0u);
  EXPECT_EQ(resets[0].at("decoded").at("new_password"), kNew);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Success: password change successfull"});
  EXPECT_EQ(fieldAfter, kNew);
  // The change put the new password into the field before Ok was pressed, so Ok stores that one
  // and not the old one typed earlier.
  EXPECT_EQ(Stored(kAnna), kNew);
  // Offline before the change, offline after it.
  EXPECT_FALSE(Panel().runner.connected);
  EXPECT_EQ(ConfigText().find("n+w"), std::string::npos);
}

TEST_F(CloudOptionsTest, PasswordChangeRefusalsSendNothingOrStayDisconnected) {
  // The last number is the count of logins expected. Differing or empty new passwords are refused
  // before a login is tried; a wrong current password can only be found out by one.
  const struct {
    std::string name, current, next, confirm, box;
    size_t logins;
  } cases[] = {
      {"differing", kOld, kNew, "other", "Error: the new password entries are not identical", 0},
      {"empty", kOld, "", "", "Error: the new password can not be empty", 0},
      {"wrong current", "wrong", kNew, kNew, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartCloud({{"users", {{kAnna, kOld}}}}));
    ScriptDialogs();
    const size_t boxes = recorder.Boxes().size();
    onChange = [&](hvPWChangeDialog& change) {
      FillChange(change, c.current, c.next, c.confirm);
      Press(change.cancelButton);
    };
    onOptions = [&](hvCloudOptionsDialog& options) {
      Press(options.changeButton);
      Press(options.cancelButton);
    };
    OpenOptions();
    const std::vector<std::string> texts = BoxTexts(boxes);
    ASSERT_EQ(texts.size(), 1u);
    // The text for a wrong current password comes from the failed login, so only its "Error: "
    // prefix is checked.
    if (!c.box.empty())
      EXPECT_EQ(texts[0], c.box);
    else
      EXPECT_EQ(texts[0].rfind("Error: ", 0), 0u) << texts[0];
    EXPECT_EQ(Requests("HelvarRest/api/Commands/authenticateUser"), c.logins);
    EXPECT_EQ(Requests("HelvarRest/api/User/"), 0u);
    EXPECT_FALSE(Panel().runner.connected);
    CloseFrame();
  }
}

TEST_F(CloudOptionsTest, ClosingTheDialogWhileOnlineStopsTheRefreshAndGoesOffline) {
  ASSERT_NO_FATAL_FAILURE(StartCloud({}));
  ScriptDialogs();
  GoOnline();
  ASSERT_TRUE(Panel().online);
  // One list request must have been seen first, otherwise the standstill checked inside the dialog
  // would prove nothing.
  ASSERT_TRUE(PumpUntil([&] { return Requests("HelvarRest/api/Commands/list") > 0; }));
  size_t listsAtOpen = 0;
  bool refreshRunning = true;
  onOptions = [&](hvCloudOptionsDialog& options) {
    // Read while the dialog is open, this shows that the refresh is stopped before the dialog
    // appears and not only after it closes.
    refreshRunning = Panel().cloudPanel->RefreshRunning();
    listsAtOpen = Requests("HelvarRest/api/Commands/list");
    // Longer than several refresh periods.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Requests("HelvarRest/api/Commands/list"), listsAtOpen);
    // The dialog is cancelled and changes no setting, yet the panel must still be offline
    // afterwards.
    Press(options.cancelButton);
  };
  OpenOptions();
  EXPECT_FALSE(refreshRunning);
  EXPECT_FALSE(Panel().online);
  EXPECT_FALSE(Panel().runner.connected);
  EXPECT_EQ(ToUtf8(Panel().statusText->GetLabel()), "Offline");
}

}  // namespace
