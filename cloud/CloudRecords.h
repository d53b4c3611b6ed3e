#pragma once
// What the cloud service says about an account: the logged-in user and the account's
// contingents, read from the service's JSON replies by the REST client and copied by the
// job runner. The field readers hold the rules by which every cloud record reads a JSON
// value, so the simulation list's record reads its fields the same way.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// Each reader takes the value of the key (a missing key reads as null) and throws
// nlohmann::json::type_error for a value of the wrong type, a non-finite number or a
// number outside the field's range.
// A 32-bit integer takes a number (a fraction is cut toward zero) or a boolean (0 or 1).
int32_t ReadJsonInt32(const nlohmann::json& object, const char* key);
// A 64-bit integer takes a number, a fraction cut toward zero.
int64_t ReadJsonInt64(const nlohmann::json& object, const char* key);
double ReadJsonDouble(const nlohmann::json& object, const char* key);
bool ReadJsonBool(const nlohmann::json& object, const char* key);
std::string ReadJsonString(const nlohmann::json& object, const char* key);

// The logged-in user, from the object "user" of the login reply.
struct CloudUserRecord {
  int32_t groupId = 0;
  int32_t u_id = 0;
  std::string username;
  std::string nickname;
  bool superAdmin = false;
  bool groupAdmin = false;
  bool deleted = false;

  // Reads the keys one by one; when one fails (type_error), the fields read before it keep
  // their new values and the rest their old ones.
  void FromJson(const nlohmann::json& object);
};

// The account's contingents. The service sends memory in kilobytes and CPU time in CPU
// seconds; the record holds decimal gigabytes and CPU hours, and a cpuHoursMax of -1 means
// no limit.
struct CloudQuotaRecord {
  int32_t cpuMax = 0;
  int32_t cpuCurrent = 0;
  int32_t groupId = 0;
  double ramMax = 0;
  double cpuHoursMax = 0;
  double ramCurrent = 0;
  double cpuHoursCurrent = 0;
  int64_t expireDate = 0;
  int64_t startTimeContingent = 0;

  // As CloudUserRecord::FromJson.
  void FromJson(const nlohmann::json& object);

  bool operator==(const CloudQuotaRecord& other) const = default;
};

// The results path of a list entry whose "simName" can not be decoded.
inline constexpr wchar_t kUndecodableResultsPath[] = L"unable to get filename from cloud simulation";

// The name a list shows for a results path: the stem of its file name (none for "." and
// ".."), less its last 8 characters when longer than 10, which drops the "_results" that
// results files add to the settings file's stem.
std::string DisplayNameOf(const std::wstring& resultsPath);

// One entry of the user's simulation list. Times derived from the service's milliseconds:
// waitTime, initTime and duration in whole seconds, endTime in milliseconds since
// 1970-01-01 UTC like id. ram and realMemory in decimal gigabytes.
struct CloudSimulationRecord {
  bool deleted = false;
  int64_t id = 0;
  int64_t waitTime = 0;
  int64_t initTime = 0;
  int64_t duration = 0;
  int64_t endTime = 0;
  int32_t cpu = 0;
  int32_t u_id = 0;
  int32_t groupId = 0;
  double ram = 0;
  double realMemory = 0;
  double fileSize = 0;
  std::string status;
  std::string displayName;
  std::string version;
  std::wstring resultsPath;

  // Reads an entry of "queryList"; an entry whose version does not begin with "2" sets only
  // version. "simName" is decoded with the client's name texts; when that fails, or the
  // texts are empty, resultsPath is kUndecodableResultsPath. Throws
  // nlohmann::json::type_error as the field readers do.
  void FromJson(const nlohmann::json& element, const std::string& nameKeyText, const std::string& ivSourceText);
};
