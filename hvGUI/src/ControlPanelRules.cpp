/*
 * Settles log colours, log splitting, end codes and enabled controls from the arguments alone,
 * with no state shared between the functions.
 */
#include "ControlPanelRules.h"

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* word) { return text.find(word) == 0; }

}  // namespace

LogColour LogColourFor(const std::wstring& text) {
  // Matches only at the very start and in these spellings: "ERROR" gives Default.
  if (StartsWith(text, L"error") || StartsWith(text, L"Error")) return LogColour::Red;
  if (StartsWith(text, L"warning") || StartsWith(text, L"Warning") || StartsWith(text, L"simulation disconnected"))
    return LogColour::Blue;
  return LogColour::Default;
}

std::vector<std::wstring> SplitCloudLog(const std::wstring& text) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  // Drops blank lines and ends each piece with a newline: "a\n\nb" gives "a\n" and "b\n".
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start) + L"\n");
    start = end + 1;
  }
  return pieces;
}

std::optional<int32_t> CloudLogEndCode(bool hasError, bool finished) {
  // Must come first, or the single tests below would hide this case.
  if (hasError && finished) return -2;
  if (hasError) return -3;
  if (finished) return 0;
  return std::nullopt;
}

RunningEnables EnablesForRunning(bool running, bool online, bool settingsHeld) {
  RunningEnables enables;
  enables.cancel = running;
  enables.start = !running && settingsHeld;
  enables.choices = !running;
  enables.checkBoxes = !running;
  enables.goOnline = !running;
  // Offline, disconnect and cloudList keep the defaults of RunningEnables.
  if (online) {
    enables.disconnect = running;
    enables.cloudList = !running;
  }
  return enables;
}
