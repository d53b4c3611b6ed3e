/*
 * Turns JSON objects into user, quota and simulation records, converting units on the way. The
 * FromJson methods fetch each member through typed readers, which share one lookup and report a
 * missing member, a wrong type or an unfit number as a json::type_error. Such an exception passes
 * through FromJson to its caller, and fields assigned before it keep their new values. Only a
 * failure to decode a simulation's name is absorbed, and a marker path then takes its place.
 */
#include "cloud/CloudRecords.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>

#include "cloud/hvcryptoClass.h"
#include "foundation/TextHelpers.h"

namespace {
using nlohmann::json;

// A missing key and a non-object both yield the shared null, so the readers reject them as type
// "null". Otherwise the reference points into the object and is valid only as long as that is.
const json& ValueOf(const json& object, const char* key) {
  static const json null;
  if (!object.is_object()) return null;
  const auto found = object.find(key);
  return found == object.end() ? null : *found;
}

[[noreturn]] void ThrowTypeError(const char* key, const std::string& expected, const json& value) {
  throw json::type_error::create(
      302, "type must be " + expected + " for '" + key + "', but is " + std::string(value.type_name()),
      &value);
}

// Prints the value itself where ThrowTypeError prints its type, since here the type is right and
// the number does not fit.
[[noreturn]] void ThrowRangeError(const char* key, const std::string& expected, const json& value) {
  throw json::type_error::create(
      302, "type must be " + expected + " for '" + key + "', but is " + value.dump(), &value);
}

// A JSON number as an integer of the range [low, high], a fraction cut toward zero.
template <typename Integer>
Integer ReadInteger(const json& value, const char* key, const std::string& expected) {
  // Tested first because is_number_integer also holds for unsigned numbers, and reading one above
  // the int64_t maximum as signed would change its value.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<Integer>::max()))
      ThrowRangeError(key, expected, value);
    return static_cast<Integer>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number < std::numeric_limits<Integer>::min() || number > std::numeric_limits<Integer>::max())
      ThrowRangeError(key, expected, value);
    return static_cast<Integer>(number);
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // The bounds as doubles: -2^(bits-1) is exact, the upper bound 2^(bits-1) is excluded.
    const double low = static_cast<double>(std::numeric_limits<Integer>::min());
    const double high = -low;
    // The check follows the truncation: for int32_t, 2147483647.9 becomes 2147483647 and passes,
    // while 2147483648.0 is refused.
    if (!std::isfinite(number) || number < low || number >= high) ThrowRangeError(key, expected, value);
    return static_cast<Integer>(number);
  }
  ThrowTypeError(key, "number", value);
}
}  // namespace

// Accepts true and false as 1 and 0, unlike the 64-bit reader, which throws on a boolean.
int32_t ReadJsonInt32(const json& object, const char* key) {
  const json& value = ValueOf(object, key);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return ReadInteger<int32_t>(value, key, "a number within 32-bit integers");
}

int64_t ReadJsonInt64(const json& object, const char* key) {
  return ReadInteger<int64_t>(ValueOf(object, key), key, "a number within 64-bit integers");
}

// Integers are accepted as well as fractions, since is_number covers both.
double ReadJsonDouble(const json& object, const char* key) {
  const json& value = ValueOf(object, key);
  if (!value.is_number()) ThrowTypeError(key, "number", value);
  const double number = value.get<double>();
  if (!std::isfinite(number)) ThrowRangeError(key, "a finite number", value);
  return number;
}

bool ReadJsonBool(const json& object, const char* key) {
  const json& value = ValueOf(object, key);
  if (!value.is_boolean()) ThrowTypeError(key, "boolean", value);
  return value.get<bool>();
}

std::string ReadJsonString(const json& object, const char* key) {
  const json& value = ValueOf(object, key);
  if (!value.is_string()) ThrowTypeError(key, "string", value);
  return value.get<std::string>();
}

void CloudUserRecord::FromJson(const json& object) {
  groupId = ReadJsonInt32(object, "groupId");
  u_id = ReadJsonInt32(object, "u_id");
  deleted = ReadJsonBool(object, "deleted");
  username = ReadJsonString(object, "username");
  nickname = ReadJsonString(object, "nickname");
  superAdmin = ReadJsonBool(object, "superAdmin");
  groupAdmin = ReadJsonBool(object, "groupAdmin");
}

void CloudQuotaRecord::FromJson(const json& object) {
  constexpr double kilobytesPerGigabyte = 1e6;
  constexpr double secondsPerHour = 3600;
  cpuMax = ReadJsonInt32(object, "cpuMax");
  ramMax = ReadJsonDouble(object, "ramMax") / kilobytesPerGigabyte;
  const double cpuSecondsMax = ReadJsonDouble(object, "cpuHoursMax");
  // -1 is a marker and not an amount, so it is kept unscaled; 7200 seconds become 2 hours.
  cpuHoursMax = cpuSecondsMax == -1 ? -1 : cpuSecondsMax / secondsPerHour;
  cpuCurrent = ReadJsonInt32(object, "cpuCurrent");
  ramCurrent = ReadJsonDouble(object, "ramCurrent") / kilobytesPerGigabyte;
  cpuHoursCurrent = ReadJsonDouble(object, "cpuHoursCurrent") / secondsPerHour;
  startTimeContingent = ReadJsonInt64(object, "startTimeContingent");
  groupId = ReadJsonInt32(object, "groupId");
  expireDate = ReadJsonInt64(object, "expireDate");
}

std::string DisplayNameOf(const std::wstring& resultsPath) {
  const std::filesystem::path fileName = std::filesystem::path(WideToUtf8(resultsPath)).filename();
  // The stem of "." or ".." is not empty and would otherwise be returned as a name.
  if (fileName == "." || fileName == "..") return std::string();
  std::string stem = fileName.stem().string();
  constexpr size_t longestWholeStem = 10;
  constexpr size_t resultsEnding = 8;
  // Stems of up to 10 bytes stay whole; longer ones lose their last 8, so "cell_results" (12)
  // becomes "cell". The threshold also keeps the subtraction from going below zero.
  if (stem.size() > longestWholeStem) stem.resize(stem.size() - resultsEnding);
  return stem;
}

void CloudSimulationRecord::FromJson(const json& element, const std::string& nameKeyText,
                                     const std::string& ivSourceText) {
  constexpr double kilobytesPerGigabyte = 1e6;
  version = ReadJsonString(element, "version");
  // For a version not starting with '2' only the version is updated; the other fields keep what
  // they held before the call.
  if (version.empty() || version[0] != '2') return;
  deleted = ReadJsonBool(element, "deleted");
  id = ReadJsonInt64(element, "id");
  cpu = ReadJsonInt32(element, "cpu");
  ram = ReadJsonDouble(element, "ram") / kilobytesPerGigabyte;
  // A missing user becomes null, so the next read throws and names "u_id" rather than "user".
  const json& user = ValueOf(element, "user");
  u_id = ReadJsonInt32(user, "u_id");
  groupId = ReadJsonInt32(user, "groupId");
  status = ReadJsonString(element, "status");
  // Set beforehand so that a simName that is not a string also ends with the marker; no exception
  // is raised for it.
  resultsPath = kUndecodableResultsPath;
  const json& simName = ValueOf(element, "simName");
  if (simName.is_string()) {
    // Without configured name texts the decoder throws std::invalid_argument.
    try {
      hvcryptoClass crypto(nameKeyText, ivSourceText);
      resultsPath = crypto.DecodeName(simName.get<std::string>());
    } catch (const std::exception&) {
      resultsPath = kUndecodableResultsPath;
    }
  }
  displayName = DisplayNameOf(resultsPath);
  fileSize = ReadJsonDouble(element, "fileSize");
  // The id serves as the start time, in the same milliseconds as the durations added to it.
  // usageTime is required even if the block below replaces this result.
  endTime = id + ReadJsonInt64(element, "usageTime");
  // The presence of realMemory selects the detailed timing, and then waitTime, initTime and
  // duration are required too. Without it those fields are left untouched.
  if (element.is_object() && element.contains("realMemory")) {
    realMemory = ReadJsonDouble(element, "realMemory") / kilobytesPerGigabyte;
    const int64_t waitMilliseconds = ReadJsonInt64(element, "waitTime");
    const int64_t initMilliseconds = ReadJsonInt64(element, "initTime");
    const int64_t durationMilliseconds = ReadJsonInt64(element, "duration");
    // Summed in milliseconds before the division below drops the remainders: with id 1000, wait
    // 1500, init 700 and duration 2900, endTime is 6100, while the stored seconds are 1, 0 and 2.
    endTime = id + durationMilliseconds + initMilliseconds + waitMilliseconds;
    constexpr int64_t millisecondsPerSecond = 1000;
    waitTime = waitMilliseconds / millisecondsPerSecond;
    initTime = initMilliseconds / millisecondsPerSecond;
    duration = durationMilliseconds / millisecondsPerSecond;
  }
}
