/*
 * Checks how the cloud records fill themselves from JSON replies: which units are converted, which
 * JSON types and ranges a field accepts, and what a record holds after a failed read. Contingents
 * and User each build a complete, valid reply; the quota and user tests read it as it is or change
 * a copy, so a failure points to the changed key. The simulation tests cover the name shown for a
 * results path and the handling of the version in an entry.
 */
#include "cloud/CloudRecords.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
using nlohmann::json;

// The amounts divide evenly, so the converted values are exact: 32000000 / 1000000 = 32 for the
// memory and 7200 / 3600 = 2 for the CPU hours.
json Contingents() {
  return json::parse(R"({"cpuMax": 8, "ramMax": 32000000, "cpuHoursMax": -1, "cpuCurrent": 2,
                         "ramCurrent": 1500000, "cpuHoursCurrent": 7200, "startTimeContingent": 1700000000,
                         "groupId": 4, "expireDate": 1800000000})");
}

json User() {
  return json::parse(R"({"groupId": 3, "u_id": 17, "deleted": false, "username": "anna@example.com",
                         "nickname": "Anna", "superAdmin": false, "groupAdmin": true})");
}
}  // namespace

TEST(CloudQuotaRecord, ConvertsKilobytesAndCpuSecondsAndKeepsMinusOneAsNoLimit) {
  CloudQuotaRecord quota;
  quota.FromJson(Contingents());
  EXPECT_EQ(quota.cpuMax, 8);
  EXPECT_DOUBLE_EQ(quota.ramMax, 32);
  EXPECT_DOUBLE_EQ(quota.cpuHoursMax, -1);
  EXPECT_EQ(quota.cpuCurrent, 2);
  EXPECT_DOUBLE_EQ(quota.ramCurrent, 1.5);
  EXPECT_DOUBLE_EQ(quota.cpuHoursCurrent, 2);
  EXPECT_EQ(quota.startTimeContingent, 1700000000);
  EXPECT_EQ(quota.groupId, 4);
  EXPECT_EQ(quota.expireDate, 1800000000);
}

// Only a raw -1 in cpuHoursMax is kept as it is. -3600 is divided to -1 and then looks the same as
// no limit, while cpuHoursCurrent has no such exception and turns -1 into -1/3600.
TEST(CloudQuotaRecord, MinusOneHourOfCpuSecondsIsDividedLikeAnyOther) {
  json reply = Contingents();
  reply["cpuHoursMax"] = -3600;
  reply["cpuHoursCurrent"] = -1;
  CloudQuotaRecord quota;
  quota.FromJson(reply);
  EXPECT_DOUBLE_EQ(quota.cpuHoursMax, -1);
  EXPECT_DOUBLE_EQ(quota.cpuHoursCurrent, -1.0 / 3600);
}

TEST(CloudQuotaRecord, EqualityComparesEveryField) {
  CloudQuotaRecord a;
  a.FromJson(Contingents());
  CloudQuotaRecord b = a;
  EXPECT_TRUE(a == b);
  b.expireDate += 1;
  EXPECT_FALSE(a == b);
  // Restores expireDate, so that ramCurrent alone makes the next comparison fail.
  b = a;
  b.ramCurrent *= 2;
  EXPECT_FALSE(a == b);
}

// One value of one key of the contingents, and what the record holds or that it throws.
struct FieldCase {
  const char* key;
  json value;
  bool throws;
  // Not looked at when throws is set; a double, so that one table serves integer and floating
  // fields.
  double expected;
};

TEST(CloudQuotaRecord, ReadsEachValueByTheFieldRules) {
  // Integer fields cut fractions toward zero and take booleans as 0 or 1, but ramMax and
  // expireDate refuse booleans. Out of range throws instead of wrapping: 4294967296 is 2^32, which
  // would become 0 in 32 bits. 1.5e18 fits a signed 64-bit integer, 1e19 does not.
  const std::vector<FieldCase> cases = {
      {"cpuMax", 2.9, false, 2},
      {"cpuMax", -2.9, false, -2},
      {"cpuMax", true, false, 1},
      {"cpuMax", false, false, 0},
      {"cpuMax", 1e12, true, 0},
      {"cpuMax", 4294967296LL, true, 0},
      {"cpuMax", std::numeric_limits<uint64_t>::max(), true, 0},
      {"cpuMax", std::numeric_limits<double>::quiet_NaN(), true, 0},
      {"cpuMax", "8", true, 0},
      {"cpuMax", nullptr, true, 0},
      {"groupId", true, false, 1},
      {"ramMax", true, true, 0},
      {"ramMax", std::numeric_limits<double>::infinity(), true, 0},
      {"ramMax", 2500000.5, false, 2.5000005},
      {"expireDate", 1.5e18, false, 1.5e18},
      {"expireDate", 1e19, true, 0},
      {"expireDate", false, true, 0},
      {"expireDate", json::array(), true, 0},
  };
  for (const FieldCase& c : cases) {
    // dump() writes NaN and infinity as null, so the trace of the NaN row reads like that of the
    // nullptr row.
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
    json reply = Contingents();
    reply[c.key] = c.value;
    CloudQuotaRecord quota;
    if (c.throws) {
      EXPECT_THROW(quota.FromJson(reply), json::type_error);
      continue;
    }
    quota.FromJson(reply);
    const std::string key = c.key;
    // The last branch takes every remaining key as expireDate, so a row for another field needs a
    // branch of its own here.
    const double held = key == "cpuMax"    ? quota.cpuMax
                        : key == "groupId" ? quota.groupId
                        : key == "ramMax"  ? quota.ramMax
                                           : static_cast<double>(quota.expireDate);
    EXPECT_DOUBLE_EQ(held, c.expected);
  }
}

// The library's at() would report a missing key as out_of_range, which is no type_error and would
// fail this test. Callers can thus catch one type for missing and wrong values alike.
TEST(CloudQuotaRecord, MissingKeyIsATypeError) {
  json reply = Contingents();
  reply.erase("groupId");
  CloudQuotaRecord quota;
  EXPECT_THROW(quota.FromJson(reply), json::type_error);
  EXPECT_THROW(quota.FromJson(json::array()), json::type_error);
}

// FromJson writes each field as it reads it and undoes nothing, so after a throw the record is a
// mix. The preset 99, 98 and 97 differ from the reply's values, so an overwritten field would
// show.
TEST(CloudQuotaRecord, FailingKeyLeavesEarlierFieldsNewAndLaterOnesOld) {
  CloudQuotaRecord quota;
  quota.cpuCurrent = 99;
  quota.groupId = 98;
  quota.expireDate = 97;
  json reply = Contingents();
  reply["cpuCurrent"] = "two";  // read fourth, after cpuMax, ramMax and cpuHoursMax
  EXPECT_THROW(quota.FromJson(reply), json::type_error);
  EXPECT_EQ(quota.cpuMax, 8);
  EXPECT_DOUBLE_EQ(quota.ramMax, 32);
  EXPECT_DOUBLE_EQ(quota.cpuHoursMax, -1);
  EXPECT_EQ(quota.cpuCurrent, 99);
  EXPECT_EQ(quota.groupId, 98);
  EXPECT_EQ(quota.expireDate, 97);
}

TEST(CloudUserRecord, ReadsTheLoginUser) {
  CloudUserRecord user;
  json reply = User();
  reply["groupId"] = true;
  user.FromJson(reply);
  EXPECT_EQ(user.groupId, 1);
  EXPECT_EQ(user.u_id, 17);
  EXPECT_EQ(user.username, "anna@example.com");
  EXPECT_EQ(user.nickname, "Anna");
  EXPECT_FALSE(user.superAdmin);
  EXPECT_TRUE(user.groupAdmin);
  EXPECT_FALSE(user.deleted);
}

// Flags need a real JSON boolean: 0 is not taken as false, although groupId accepts true as 1.
TEST(CloudUserRecord, NumberForAFlagIsATypeErrorAndLaterFieldsKeepTheirValues) {
  CloudUserRecord user;
  user.username = "old";
  json reply = User();
  reply["deleted"] = 0;  // read third, after groupId and u_id
  EXPECT_THROW(user.FromJson(reply), json::type_error);
  EXPECT_EQ(user.groupId, 3);
  EXPECT_EQ(user.u_id, 17);
  EXPECT_EQ(user.username, "old");

  for (const char* key : {"username", "nickname"}) {
    json wrong = User();
    wrong[key] = 5;
    EXPECT_THROW(user.FromJson(wrong), json::type_error) << key;
  }
}

// A stem of more than 10 characters loses its last 8, the length of "_results", whatever they say:
// "abcdefghijk" has 11 and becomes "abc", while "abcdefghij" has 10 and stays whole.
TEST(CloudSimulationRecord, DisplayNameDropsTheResultsEndingOfLongStemsOnly) {
  const struct {
    const wchar_t* path;
    const char* displayName;
  } cases[] = {
      {L"/home/anna/runs/cellA_results.h5", "cellA"},
      {L"/home/anna/runs/abcdefghij.h5", "abcdefghij"},
      {L"/home/anna/runs/abcdefghijk.h5", "abc"},
      {L"/home/anna/runs/zelle-\u00e4_results.h5", "zelle-\xc3\xa4"},
      {L"/home/anna/runs/..", ""},
      {L".", ""},
      {L"unable to get filename from cloud simulation", "unable to get filename from cloud si"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayNameOf(c.path), c.displayName);
}

TEST(CloudSimulationRecord, OtherMajorVersionsSetOnlyTheVersionAndNoNameTextsGiveThePlaceholder) {
  const json entry = json::parse(R"({"version": "2.5.2", "deleted": false, "id": 1000, "cpu": 2, "ram": 1000000,
                                     "user": {"u_id": 5, "groupId": true}, "status": "RUNNING",
                                     "simName": "00", "fileSize": 0, "usageTime": 10})");
  CloudSimulationRecord record;
  record.FromJson(entry, "", "");
  EXPECT_EQ(record.resultsPath, kUndecodableResultsPath);
  EXPECT_EQ(record.groupId, 1);
  // The end is id plus usageTime: 1000 + 10.
  EXPECT_EQ(record.endTime, 1010);

  json old = entry;
  // The rest of the entry stays valid, so the version alone keeps id and status at their defaults.
  old["version"] = "1.9";
  CloudSimulationRecord untouched;
  untouched.FromJson(old, "", "");
  EXPECT_EQ(untouched.version, "1.9");
  EXPECT_EQ(untouched.id, 0);
  EXPECT_EQ(untouched.status, "");
}
