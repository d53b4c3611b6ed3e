#pragma once
// The simulation control panel's rules as plain functions, so that they are checked without
// a display: the colour of a log text, the splitting of a cloud log message with its end
// code, and which controls a running or idle panel enables.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class LogColour { Default, Red, Blue };

// By the start of the whole text, case-sensitive: "error"/"Error" red, then
// "warning"/"Warning"/"simulation disconnected" blue, else the control's own colour.
LogColour LogColourFor(const std::wstring& text);

// The non-empty pieces between line feeds, each followed by "\n".
std::vector<std::wstring> SplitCloudLog(const std::wstring& text);
// The run code of the end event a cloud log message asks for: -2 error and finished, -3 an
// error while the simulation goes on, 0 finished; none otherwise.
std::optional<int32_t> CloudLogEndCode(bool hasError, bool finished);

// The enabled state of each control after SetRunning; an empty optional leaves it as it is.
struct RunningEnables {
  bool start = false;
  bool cancel = false;
  std::optional<bool> disconnect;
  bool choices = false;  // solution type, core version, CPUs
  bool checkBoxes = false;
  bool goOnline = false;
  std::optional<bool> cloudList;  // and the cloud refresh running
};
RunningEnables EnablesForRunning(bool running, bool online, bool settingsHeld);

// The command-line overrides and the results name of a run, from the panel's solution type
// choice, its two check boxes, the settings' results path and their own solution type.
struct RunRequest {
  std::vector<std::string> overrides;
  std::filesystem::path resultsName;  // empty: the settings' own results path
};
RunRequest BuildRunRequest(const std::string& solutionType, bool storeMaps, bool appendSolutionType,
                           const std::filesystem::path& resultsPath, const std::string& settingsSolutionType);

// The run code of a line that equals one of the runner's end markers exactly; none for every
// other line, which belongs in the log.
std::optional<int32_t> CoreMarkerCode(const std::wstring& line);
