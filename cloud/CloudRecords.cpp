#include "cloud/CloudRecords.h"

#include <cmath>
#include <limits>

namespace {
using nlohmann::json;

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

[[noreturn]] void ThrowRangeError(const char* key, const std::string& expected, const json& value) {
  throw json::type_error::create(
      302, "type must be " + expected + " for '" + key + "', but is " + value.dump(), &value);
}

// A JSON number as an integer of the range [low, high], a fraction cut toward zero.
template <typename Integer>
Integer ReadInteger(const json& value, const char* key, const std::string& expected) {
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
    if (!std::isfinite(number) || number < low || number >= high) ThrowRangeError(key, expected, value);
    return static_cast<Integer>(number);
  }
  ThrowTypeError(key, "number", value);
}
}  // namespace

int32_t ReadJsonInt32(const json& object, const char* key) {
  const json& value = ValueOf(object, key);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return ReadInteger<int32_t>(value, key, "a number within 32-bit integers");
}

int64_t ReadJsonInt64(const json& object, const char* key) {
  return ReadInteger<int64_t>(ValueOf(object, key), key, "a number within 64-bit integers");
}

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
  cpuHoursMax = cpuSecondsMax == -1 ? -1 : cpuSecondsMax / secondsPerHour;
  cpuCurrent = ReadJsonInt32(object, "cpuCurrent");
  ramCurrent = ReadJsonDouble(object, "ramCurrent") / kilobytesPerGigabyte;
  cpuHoursCurrent = ReadJsonDouble(object, "cpuHoursCurrent") / secondsPerHour;
  startTimeContingent = ReadJsonInt64(object, "startTimeContingent");
  groupId = ReadJsonInt32(object, "groupId");
  expireDate = ReadJsonInt64(object, "expireDate");
}
