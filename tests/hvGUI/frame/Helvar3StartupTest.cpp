// The built program on the test's X display: it shows its main window with title and size,
// found through X11, and is then ended by its pid.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

// Runs the built program as a child process and judges it from outside. The first test gives the
// child a private home through its environment and polls the X window tree until a viewable window
// with the expected title appears, the child ends or 60 seconds pass; it then stops the child and
// checks what was found. The second test passes empty display variables and compares the first
// line of output.
extern char** environ;

namespace {

struct FoundWindow {
  int width = 0;
  int height = 0;
  bool viewable = false;
};

// Searches depth first: the window itself is tried before its children, and the first exact title
// match ends the walk. A window without a name, or a match whose attributes cannot be read, does
// not stop the descent.
std::optional<FoundWindow> FindWindow(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool match = title == name;
    XFree(name);
    XWindowAttributes attributes;
    if (match && XGetWindowAttributes(display, window, &attributes) != 0)
      return FoundWindow{attributes.width, attributes.height, attributes.map_state == IsViewable};
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<FoundWindow> found;
  for (unsigned i = 0; i < count && !found; ++i) found = FindWindow(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

TEST(Helvar3Startup, ShowsTheMainWindowWithTitleAndSize) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display";
  TempFolder home;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The inherited values are dropped, not just followed by new ones: with a name listed twice it
    // would be open which value the child reads.
    if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(text);
  }
  environment.push_back("HOME=" + home.path.string());
  environment.push_back("XDG_CONFIG_HOME=" + (home.path / "config").string());
  std::vector<char*> envp;
  // These pointers refer to the strings' own buffers, so the vector of strings must stay unchanged
  // until the spawn; the null pushed last ends the list.
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string program = HV_HELVAR3;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  std::optional<FoundWindow> window;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    window = FindWindow(display, DefaultRootWindow(display), "Helvar3 v2.5.2");
    if (window && window->viewable) break;
    // With WNOHANG the call returns 0 while the child runs. A returned pid means the child has
    // ended and is already reaped, so it must not be signalled or waited for again.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Stopping the child comes before the assertions, because a failing ASSERT leaves the test at
  // once and would leave the program running.
  if (!exited) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  XCloseDisplay(display);
  ASSERT_FALSE(exited) << "Helvar3 ended by itself with status " << status;
  ASSERT_TRUE(window.has_value()) << "no window titled 'Helvar3 v2.5.2'";
  EXPECT_TRUE(window->viewable);
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 738);
  // Found only if the child used the redirected configuration folder.
  EXPECT_TRUE(std::filesystem::exists(home.path / "config" / "Helvar3" / "config.ini"));
}

}  // namespace

// '--help' and '--version' answer on the console and open no window: they work without any
// display at all.
TEST(Helvar3Startup, HelpAndVersionAnswerWithoutADisplay) {
  TempFolder folder;
  const struct {
    std::vector<std::string> arguments;
    std::string firstLine;
  } cases[] = {{{"--help"}, "Usage: Helvar3 [--help | --version]"},
               {{"-h"}, "Usage: Helvar3 [--help | --version]"},
               {{"--version"}, std::string("Helvar3 version ") + HV_PROGRAM_VERSION}};
  for (const auto& c : cases) {
    const ChildResult result = RunChild(HV_HELVAR3, c.arguments, folder.path, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << c.arguments[0] << "\n" << result.output;
    // Without a line break find gives npos, and the whole output is compared.
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), c.firstLine) << c.arguments[0];
  }
}
