/*
 * These tests run hvrestClass, the cloud REST client, against a LoopbackService on this computer
 * that answers scripted targets and records what arrives. A typical test connects the client,
 * sends a request to a target such as test/status/500, then compares the returned MessageList and
 * the reply with the service's records. The records show what the client alone can't: how many
 * attempts were made, when they arrived and which headers they carried. SetServer itself sends a
 * probe request, so counts of records include it, and a certificate authority must be set before
 * an https server. Tests that need a dead server connect first and have the port closed
 * afterwards, since a failed probe would leave them without a server.
 */
#include "cloud/hvrestClass.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/cloud/LoopbackService.h"

namespace {
using nlohmann::json;

// Gives an empty text when there is no error, so it can be streamed into a failure message without
// checking the list first.
std::string FirstError(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors[0]; }

// The text is asked from libcurl and not written out, so the expectations follow the wording of
// the libcurl the tests are linked with.
std::string PeerVerificationFailed() {
  return curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
}

// The file was written through the same stream, so the flush and the rewind must come before the
// first read: C requires one of them between writing and reading, and the rewind makes the result
// start at the first byte. Afterwards the position is at the end of the file, so a caller that
// writes again has to rewind by itself.
std::string ReadFile(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char buffer[65536];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, count);
  return bytes;
}

// Binary mode keeps "\r\n" and zero bytes as they are given. The temporary stream is closed at the
// end of the statement, so the file is complete before a request reads it.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A client that trusts the service's test CA and is connected to its https port.
class RestAgainstService : public ::testing::Test {
 protected:
  // The test CA has to be set before SetServer, because SetServer already makes a TLS connection
  // for its probe. A failed ASSERT here makes GoogleTest skip the test's body, so the bodies can
  // rely on a connected client.
  void SetUp() override {
    ASSERT_EQ(service.Start(), "");
    ASSERT_FALSE(client.SetTrustedCertificates(service.caFile).hasError);
    const MessageList messages = client.SetServer("localhost", service.httpsPort, true);
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
  }

  LoopbackService service;
  hvrestClass client;
  std::string reply;
};

// What a progress callback saw, and after how many downloaded megabytes it stops.
struct ProgressProbe {
  int calls = 0;
  // A negative value means the callback lets the transfer run to its end; with 1, the first report
  // above 1 MB returns stopText as an error.
  double stopAfterMegabytes = -1;
  std::string stopText;
};

// The client hands back the integer given to SetProgressCallback, and here that integer is the
// address of a ProgressProbe. The probe must therefore outlive the requests that report progress.
// Returning a message with an error is how a callback asks for the transfer to be aborted; an
// empty list lets it go on.
MessageList CountProgress(uint64_t userValue, double, double downloadDone, double, double) {
  auto* probe = reinterpret_cast<ProgressProbe*>(userValue);
  ++probe->calls;
  MessageList messages;
  if (probe->stopAfterMegabytes >= 0 && downloadDone > probe->stopAfterMegabytes) messages.AddError(probe->stopText);
  return messages;
}
}  // namespace

TEST(hvrestClass, StartsWithThePlainDefaults) {
  hvrestClass client;
  EXPECT_NE(client.curlHandle, nullptr);
  EXPECT_EQ(client.timeoutSeconds, 10);
  EXPECT_EQ(client.retries, 2);
  EXPECT_EQ(client.baseUrl, "");
  EXPECT_EQ(client.publicKeyText, "") << "no key is built in";
  // The wait doubles with each repetition and stops growing at 4 s: 0.25, 0.5, 1, 2, 4. For the
  // ninth repetition plain doubling would give 64 s, but the result is still 4.
  EXPECT_EQ(RetryWaitSeconds(1), 0.25);
  EXPECT_EQ(RetryWaitSeconds(2), 0.5);
  EXPECT_EQ(RetryWaitSeconds(3), 1);
  EXPECT_EQ(RetryWaitSeconds(4), 2);
  EXPECT_EQ(RetryWaitSeconds(5), 4);
  EXPECT_EQ(RetryWaitSeconds(9), 4);
}

TEST(hvrestClass, ServerTextBecomesOneCleanLineOfAtMost300Characters) {
  const std::string micro = "\xc2\xb5";
  // Each pair is the raw server text and the line shown to the user. A run such as "\r\n\t"
  // becomes one space and a trailing line break disappears. Of an escape sequence only the control
  // byte goes, so "[31m" stays. Bytes that form no valid UTF-8 are dropped one sequence at a time:
  // in "\xc3(" the lead byte goes and the bracket survives. In the last case 299 letters and two
  // micro signs are 301 characters in 303 bytes, so one micro sign is kept before " ...".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"\r\n", ""},
      {"results not available\n", "results not available"},
      {"line one\r\n\tline two", "line one line two"},
      {"bell\x07, escape\x1b[31m, delete\x7f, next line\xc2\x85 gone", "bell, escape[31m, delete, next line gone"},
      {"not UTF-8: \xff\xfe\xc3(\xed\xa0\x80 end", "not UTF-8: ( end"},
      {std::string(300, 'a'), std::string(300, 'a')},
      {std::string(301, 'a'), std::string(300, 'a') + " ..."},
      // Characters are counted, not bytes, and a character is never split.
      {std::string(299, 'a') + micro + micro, std::string(299, 'a') + micro + " ..."},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(ServerTextForMessage(text), shown) << text;
}

TEST(hvrestClass, TrustedCertificatesFileMustExist) {
  hvrestClass client;
  EXPECT_EQ(client.SetTrustedCertificates("/nonexistent/ca.pem").errors,
            std::vector<std::string>{"trusted certificates file '/nonexistent/ca.pem' not found"});
  // The path that was refused must not be stored, otherwise a later connection would try to use
  // it. An empty path is accepted without an error.
  EXPECT_EQ(client.trustedCertificates, "");
  EXPECT_FALSE(client.SetTrustedCertificates("").hasError);
}

TEST(hvrestClass, RequestWithoutServerIsNotSent) {
  hvrestClass client;
  std::string reply;
  EXPECT_EQ(FirstError(client.GetRequest("HelvarRest/api/Commands/list", "", reply)),
            "hvrest: no cloud server set; connect to a server first");
}

TEST(hvrestClass, PlainHttpOnlyToThisComputerAndNeverThroughAProxy) {
  hvrestClass client;
  const std::string refused =
      "non-secure (http) connections are only allowed to this computer; switch on 'use https'";
  for (const std::string host : {"cloud.example.com", "10.0.0.1", "128.0.0.1", "localhost.example.com"}) {
    EXPECT_EQ(client.SetServer(host, 80, false).errors, std::vector<std::string>{refused}) << host;
    // A zero code tells that the refusal comes before libcurl is used, so not even a name lookup
    // tells the network about the host.
    EXPECT_EQ(client.lastCurlCode, 0) << "nothing was looked up or sent for " << host;
  }
  EXPECT_EQ(client.baseUrl, "");

  // Once a proxy is set, http is refused even for localhost, which is accepted without one.
  client.SetProxy("127.0.0.1:3128");
  const MessageList messages = client.SetServer("localhost", 8081, false);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"the combination of non-secure (i.e. http not https) "
                                                      "connection through a proxy is currently not supported"});
  EXPECT_EQ(client.serverPort, 8081);
  EXPECT_FALSE(client.useHttps);
}

TEST(hvrestClass, ServiceKeysAreCheckedAndKeptOnlyWhenValid) {
  LoopbackService service;
  ASSERT_EQ(service.Start(), "");
  hvrestClass client;
  ASSERT_FALSE(client.SetServiceKeys(service.publicKey, service.nameKey, service.ivSource).hasError);
  EXPECT_EQ(client.publicKeyText, service.publicKey);
  EXPECT_EQ(client.nameKeyText, service.nameKey);
  EXPECT_EQ(client.ivSourceText, service.ivSource);

  // Each of the three calls from here on has one or more bad values and must be refused as a
  // whole. The comparisons at the end run after all three, so a call that stored the good values
  // before finding the bad one would show up there.
  EXPECT_TRUE(client.SetServiceKeys(service.publicKey, "short", service.ivSource).hasError);
  EXPECT_TRUE(client.SetServiceKeys(service.publicKey, service.nameKey, service.ivSource + "x").hasError);
  const MessageList badKey = client.SetServiceKeys("bm90IGEga2V5", "0123456789abcdef", "0123456789abc");
  EXPECT_EQ(FirstError(badKey), "the cloud service's 'public key' is not a valid RSA public key");
  EXPECT_EQ(client.publicKeyText, service.publicKey);
  EXPECT_EQ(client.nameKeyText, service.nameKey);
  EXPECT_EQ(client.ivSourceText, service.ivSource);
}

TEST_F(RestAgainstService, ProbeAcceptsAnyAnswerAndPinsTheNameToTheAddressReached) {
  EXPECT_EQ(client.baseUrl, "https://localhost/");
  EXPECT_EQ(client.serverHost, "localhost");
  EXPECT_EQ(client.serverAddress, "127.0.0.1");
  // The records are taken before any other request, so the single entry is the probe that
  // SetServer sent in SetUp.
  const auto probes = service.Records();
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0]["method"], "HEAD");
  EXPECT_EQ(probes[0]["target"], "/");

  ASSERT_FALSE(client.GetRequest("test/status/200?body=hello", "", reply).hasError);
  EXPECT_EQ(reply, "hello");
  const auto requests = service.RecordsOf("test/status/200");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["Host"], "localhost:" + std::to_string(service.httpsPort));
  EXPECT_EQ(requests[0]["site"], "https");
}

TEST_F(RestAgainstService, CertificateForAnotherNameOrFromAnUntrustedCaFailsTheProbe) {
  // The service is reached at this address, but its certificate is issued for localhost, so the
  // name check fails although the CA is trusted. The next call has it the other way round: the
  // name fits and the CA is unknown.
  const std::string expected = "problem connecting to https://127.0.0.1: " + PeerVerificationFailed();
  EXPECT_EQ(client.SetServer("127.0.0.1", service.httpsPort, true).errors, std::vector<std::string>{expected});
  EXPECT_EQ(client.SetServer("localhost", service.untrustedHttpsPort, true).errors,
            std::vector<std::string>{"problem connecting to https://localhost: " + PeerVerificationFailed()});

  // This client never gets the test CA and so falls back on the certificates it trusts by default,
  // which don't include it.
  hvrestClass platformStore;
  EXPECT_EQ(platformStore.SetServer("localhost", service.httpsPort, true).errors,
            std::vector<std::string>{"problem connecting to https://localhost: " + PeerVerificationFailed()});
  EXPECT_EQ(platformStore.baseUrl, "");
  EXPECT_EQ(service.RecordsOf("").size(), 1u) << "only the first probe of the fixture got through";
}

TEST_F(RestAgainstService, FailedProbeKeepsTheEarlierServerPortAndPin) {
  // A port where nothing listens; the next request must still reach the service.
  int freePort = service.closableHttpPort;
  // The request travels over the https port and makes the service stop listening on the closable
  // one. It has to come before the loop, which needs a port that refuses.
  ASSERT_FALSE(client.GetRequest("test/refuse-port?site=closable", "", reply).hasError);
  // The two probes fail in different ways: the first reaches the service but the certificate
  // doesn't fit the address, the second finds no listener. After either one the client must still
  // hold the name, port and address of the last good connection, which the GET in each pass
  // proves.
  for (const auto& [host, port] :
       std::vector<std::pair<std::string, int>>{{"127.0.0.1", service.httpsPort}, {"localhost", freePort}}) {
    SCOPED_TRACE(host + ":" + std::to_string(port));
    EXPECT_TRUE(client.SetServer(host, port, true).hasError);
    EXPECT_EQ(client.baseUrl, "https://localhost/");
    EXPECT_EQ(client.serverAddress, "127.0.0.1");
    const MessageList messages = client.GetRequest("test/status/200?body=after", "", reply);
    EXPECT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_EQ(reply, "after");
  }
  const auto after = service.RecordsOf("test/status/200?body=after");
  ASSERT_EQ(after.size(), 2u);
  for (const json& record : after) {
    EXPECT_EQ(record["method"], "GET");
    EXPECT_EQ(record["site"], "https");
  }
}

TEST(hvrestClass, PlainHttpToTheLoopbackAddressWorks) {
  LoopbackService service;
  ASSERT_EQ(service.Start(), "");
  hvrestClass client;
  ASSERT_FALSE(client.SetServer("127.0.0.1", service.httpPort, false).hasError);
  EXPECT_EQ(client.baseUrl, "http://127.0.0.1/");
  std::string reply;
  ASSERT_FALSE(client.PostRequest("test/echo", "a=1", "", reply).hasError);
  EXPECT_EQ(reply, "a=1");
  EXPECT_EQ(service.RecordsOf("test/echo").at(0)["site"], "http");
}

// One target, the error it gives and how many attempts the service sees.
struct StatusCase {
  std::string target;
  std::string error;
  size_t attempts;
  std::string reply;
};

TEST_F(RestAgainstService, StatusAndTransferOutcomesMapToTheirMessages) {
  client.userName = "anna@example.com";
  client.timeoutSeconds = 1;
  // Cleaned up, the first part reads "worker down retry later " with its closing space, which is
  // 24 characters. The limit of 300 therefore leaves room for 276 of the 400 letters, the number
  // used in the expected message. The reply itself keeps the text unshortened, control characters
  // included.
  const std::string longBody = "worker down\r\n\tretry\x07 later\n" + std::string(400, 'x');
  // An answer with an HTTP status, even 500 or 502, is final and arrives once. Only the stalled
  // transfer is repeated: the first attempt and two repetitions, each ended by the time-out of 1
  // s.
  const std::vector<StatusCase> cases = {
      {"test/status/200?body=fine", "", 1, "fine"},
      {"test/status/403?body=denied", "cloud authentication for user 'anna@example.com' failed; check username and password",
       1, "denied"},
      {"test/status/500?body=worker%20down", "cloud connection problem:\nHTTP status 500: worker down", 1,
       "worker down"},
      {"test/status/404", "cloud connection problem:\nHTTP status 404", 1, ""},
      // The server's text as one line: control characters out, cut after 300 characters.
      {"test/status/502?body=" + client.EscapePathPart(longBody),
       "cloud connection problem:\nHTTP status 502: worker down retry later " + std::string(276, 'x') + " ...", 1,
       longBody},
      {"test/stall", "cloud connection timeout", 3, ""},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.target);
    // The old content must be replaced in each case, also where the request fails and the expected
    // reply is empty.
    reply = "stale";
    const MessageList messages = client.GetRequest(c.target, "", reply);
    EXPECT_EQ(messages.errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(service.RecordsOf(c.target).size(), c.attempts);
  }
}

TEST_F(RestAgainstService, RefusedConnectionIsTriedThreeTimes) {
  hvrestClass doomed;
  // The second client has to connect while the port is still open, because SetServer fails without
  // an answer to its probe. Then the fixture's client, which uses another port, has the service
  // close it.
  ASSERT_FALSE(doomed.SetServer("127.0.0.1", service.closableHttpPort, false).hasError);
  ASSERT_FALSE(client.GetRequest("test/refuse-port?site=closable", "", reply).hasError);
  const auto start = std::chrono::steady_clock::now();
  const MessageList messages = doomed.GetRequest("test/status/200", "", reply);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(messages.errors,
            std::vector<std::string>{"cloud connection problem:\n" + std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT))});
  // Here the wording is written out, so this line also pins the text of the linked libcurl; a
  // libcurl that words the code differently fails here and not in the comparison above.
  EXPECT_EQ(FirstError(messages), "cloud connection problem:\nCouldn't connect to server");
  EXPECT_EQ(doomed.lastCurlCode, CURLE_COULDNT_CONNECT);
  EXPECT_GE(seconds, 0.75) << "two waits of 0.25 s and 0.5 s";
}

TEST_F(RestAgainstService, ARefusingServerIsTriedThreeTimesAsTheServiceCounts) {
  // Through the loopback proxy each attempt is one CONNECT, which the proxy records before it
  // tries the server's port; the port refuses, and the proxy answers 502.
  hvrestClass tunnelled;
  ASSERT_FALSE(tunnelled.SetTrustedCertificates(service.caFile).hasError);
  ASSERT_FALSE(tunnelled.SetProxy("127.0.0.1:" + std::to_string(service.proxyPort)).hasError);
  ASSERT_FALSE(tunnelled.SetServer("localhost", service.httpsPort, true).hasError);
  // The request that closes the https port goes over plain http, so the port it arrives on stays
  // open.
  hvrestClass plain;
  ASSERT_FALSE(plain.SetServer("127.0.0.1", service.httpPort, false).hasError);
  ASSERT_FALSE(plain.GetRequest("test/refuse-port?site=https", "", reply).hasError);
  const auto connects = [&] {
    size_t count = 0;
    for (const auto& record : service.Records())
      if (record.value("kind", "") == "proxy" && record.at("target") == "localhost:" + std::to_string(service.httpsPort))
        ++count;
    return count;
  };
  // The probe of SetServer already went through the proxy as a CONNECT, so the count is taken here
  // and only the difference is compared.
  const size_t before = connects();
  const MessageList messages = tunnelled.GetRequest("test/status/200", "", reply);
  ASSERT_EQ(messages.errors.size(), 1u);
  // Only the start of the message is compared, as the rest depends on how libcurl describes a
  // tunnel the proxy refused.
  EXPECT_EQ(messages.errors[0].rfind("cloud connection problem:\n", 0), 0u) << messages.errors[0];
  EXPECT_EQ(connects() - before, 3u) << "the first attempt and two repetitions";
}

TEST_F(RestAgainstService, RepeatsFollowTheRetryScheduleAndUploadsAreNeverRepeated) {
  // The transfer library itself repeats a request at once when a kept-alive connection turns
  // out closed; the service closes the probe's connection, so each attempt opens its own.
  ASSERT_FALSE(client.GetRequest("test/status/200?close", "", reply).hasError);
  EXPECT_EQ(FirstError(client.GetRequest("test/close", "", reply)),
            "cloud connection problem:\n" + std::string(curl_easy_strerror(CURLE_GOT_NOTHING)));
  const auto arrivals = service.RecordsOf("test/close");
  ASSERT_EQ(arrivals.size(), 3u);
  // The gap between two arrivals must be at least the planned wait and less than twice that: 0.25
  // to 0.5 s, then 0.5 to 1 s. The upper bounds catch a schedule that starts one step too late,
  // since the first wait would then be 0.5 s.
  const double waits[] = {0.25, 0.5};
  for (size_t i = 1; i < arrivals.size(); ++i) {
    const double gap = arrivals[i]["arrival"].get<double>() - arrivals[i - 1]["arrival"].get<double>();
    EXPECT_GE(gap, waits[i - 1]);
    EXPECT_LT(gap, 2 * waits[i - 1]);
  }

  TempFolder folder;
  WriteFile(folder / "settings.txt", "Syntax='generic';\n");
  // The target closes the connection just as before, but an upload may already have been acted on
  // by the server, so a single record must be seen. The "?upload" suffix keeps its record apart
  // from the three above.
  EXPECT_TRUE(client.PostMultipart("test/close?upload", {{"cpus", "2"}}, {{"settingFile", (folder / "settings.txt").string()}},
                                   "tok", reply)
                  .hasError);
  EXPECT_EQ(service.RecordsOf("test/close?upload").size(), 1u);
}

TEST_F(RestAgainstService, BearerHeaderIsSentExactlyWhenATokenIsGiven) {
  TempFolder folder;
  WriteFile(folder / "f.txt", "x");
  const std::map<std::string, std::string> files = {{"f", (folder / "f.txt").string()}};
  for (const std::string token : {"tok", ""}) {
    SCOPED_TRACE("token '" + token + "'");
    // The token is part of the target, "test/echo?tok-" or "test/echo?-", so each pass finds
    // exactly its own three records although the service keeps those of the earlier pass.
    const std::string prefix = "test/echo?" + token + "-";
    ASSERT_FALSE(client.GetRequest(prefix + "get", token, reply).hasError);
    ASSERT_FALSE(client.PostRequest(prefix + "post", "a=1", token, reply).hasError);
    ASSERT_FALSE(client.PostMultipart(prefix + "multipart", {{"a", "1"}}, files, token, reply).hasError);
    const auto records = service.RecordsOf(prefix);
    ASSERT_EQ(records.size(), 3u);
    for (const json& record : records) {
      if (token.empty())
        EXPECT_FALSE(record["headers"].contains("Authorization")) << record["target"];
      else
        EXPECT_EQ(record["headers"]["Authorization"], "Bearer tok") << record["target"];
    }
  }
}

TEST_F(RestAgainstService, FormBodyArrivesByteForByte) {
  // The zero byte is appended by count because a C string literal would end the text there. It
  // catches a client that takes the length of the body from its first zero byte instead of from
  // the string.
  const std::string body = std::string("name=Zell%C3%A9&raw=\xc3\xa9\x01", 21) + std::string(1, '\0') + "&end=1";
  ASSERT_FALSE(client.PostRequest("test/echo", body, "", reply).hasError);
  EXPECT_EQ(reply, body);
  const auto records = service.RecordsOf("test/echo");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["method"], "POST");
  EXPECT_EQ(records[0]["headers"]["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(DecodeBase64(records[0]["body_b64"]), body);
}

TEST_F(RestAgainstService, MultipartSendsTextPartsInKeyOrderThenFilesWithBaseNames) {
  TempFolder folder;
  std::string binary;
  // The content runs through the 256 byte values three times, 768 bytes, and then adds a line that
  // looks like a multipart boundary. Any conversion of line ends or text encoding on the way would
  // change it.
  for (int i = 0; i < 3 * 256; ++i) binary += static_cast<char>(i % 256);
  binary += "\r\n--not-a-boundary\r\n";
  WriteFile(folder / "CloudInput.h5", binary);
  WriteFile(folder / "my cell settings.txt", "Syntax='generic';\r\nEnd;\n");
  const std::map<std::string, std::string> texts = {{"zeta", "last"}, {"alpha", "Zell\xc3\xa9"}, {"Mid", ""}};
  const std::map<std::string, std::string> files = {{"settingFile", (folder / "my cell settings.txt").string()},
                                                    {"additionalFiles", (folder / "CloudInput.h5").string()}};
  const MessageList messages = client.PostMultipart("test/echo", texts, files, "tok", reply);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  const auto records = service.RecordsOf("test/echo");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["headers"]["Content-Type"].get<std::string>().rfind("multipart/form-data; boundary=", 0), 0u);
  const json& parts = records[0]["parts"];
  ASSERT_EQ(parts.size(), 5u);
  // A std::map sorts its keys by byte value, so the capital letter puts "Mid" before "alpha". The
  // files form a group of their own after the texts, which is why indexes 0 to 2 have no file name
  // and 3 and 4 do.
  const std::vector<std::string> names = {"Mid", "alpha", "zeta", "additionalFiles", "settingFile"};
  const std::vector<std::string> data = {"", "Zell\xc3\xa9", "last", binary, "Syntax='generic';\r\nEnd;\n"};
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(parts[i]["name"], names[i]);
    EXPECT_EQ(DecodeBase64(parts[i]["data_b64"]), data[i]);
    if (i < 3) {
      EXPECT_TRUE(parts[i]["filename"].is_null());
    } else {
      EXPECT_EQ(parts[i]["content_type"], "text/plain");
    }
  }
  EXPECT_EQ(parts[3]["filename"], "CloudInput.h5");
  EXPECT_EQ(parts[4]["filename"], "my cell settings.txt");
}

TEST_F(RestAgainstService, MissingUploadFileAndAbsolutePathAreNotSent) {
  const MessageList missing = client.PostMultipart("test/echo", {}, {{"settingFile", "/nonexistent/s.txt"}}, "", reply);
  EXPECT_EQ(missing.errors, std::vector<std::string>{"hvrest: can not read the file '/nonexistent/s.txt' of the "
                                                     "upload part 'settingFile'"});
  // The token would be sent along to whatever host an absolute address names, so such a path has
  // to be refused before anything goes out.
  const std::string absolute = "https://elsewhere.example.com/HelvarRest/api/Commands/list";
  EXPECT_EQ(client.GetRequest(absolute, "tok", reply).errors,
            std::vector<std::string>{"hvrest: request path '" + absolute + "' is not relative"});
  EXPECT_EQ(client.PostRequest("//x://y", "a", "tok", reply).errors,
            std::vector<std::string>{"hvrest: request path '//x://y' is not relative"});
  // Paths that merely contain "http" are ordinary relative paths.
  ASSERT_FALSE(client.GetRequest("test/status/200?body=http", "", reply).hasError);
  EXPECT_EQ(reply, "http");
  EXPECT_EQ(service.Records().size(), 2u) << "the probe and the last request only";
  EXPECT_EQ(client.EscapePathPart("a b/c&d"), "a%20b%2Fc%26d");
}

// An ordinary request after a special one: the time-out is back (a slow upload times out),
// progress is off and the body goes to the reply again.
void ExpectOrdinarySettings(hvrestClass& client, const ProgressProbe& probe) {
  // The callers must have set timeoutSeconds to 1, otherwise the slow upload at the end would not
  // run into the time-out. The count of callback calls is compared with its value on entry, since
  // the requests before this one did report progress.
  const int callsBefore = probe.calls;
  std::string reply;
  ASSERT_FALSE(client.GetRequest("test/status/200?body=ordinary", "", reply).hasError);
  EXPECT_EQ(reply, "ordinary");
  EXPECT_EQ(client.responseText, "ordinary");
  EXPECT_EQ(probe.calls, callsBefore);
  TempFolder folder;
  WriteFile(folder / "s.txt", "x");
  EXPECT_EQ(client.PostMultipart("test/slow/2500?ordinary", {}, {{"s", (folder / "s.txt").string()}}, "", reply).errors,
            std::vector<std::string>{"cloud connection timeout"});
}

TEST_F(RestAgainstService, ProgressCallbackErrorAbortsTheTransferWithOnlyItsOwnMessages) {
  ProgressProbe probe;
  client.SetProgressCallback(CountProgress, reinterpret_cast<uint64_t>(&probe));
  client.timeoutSeconds = 1;
  TransferSettings download;
  // The client's time-out is only 1 s here, so the large downloads depend on this setting to be
  // free of it.
  download.noTimeout = true;
  download.reportProgress = true;
  // A second abort with another text shows that the messages of the first one don't linger in the
  // client. The targets end in "first" and "secon", the first five letters, so that each abort is
  // counted separately.
  for (const std::string stop : {"first abort", "second abort"}) {
    probe.stopAfterMegabytes = 1;
    probe.stopText = stop;
    const MessageList messages = client.GetRequest("test/large/5000000?" + stop.substr(0, 5), "", reply, download);
    EXPECT_EQ(messages.errors, std::vector<std::string>{stop});
    EXPECT_EQ(client.lastCurlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(service.RecordsOf("test/large/5000000?" + stop.substr(0, 5)).size(), 1u) << "an abort is not repeated";
  }
  EXPECT_GT(probe.calls, 0);

  probe.stopAfterMegabytes = -1;
  const MessageList complete = client.GetRequest("test/large/3000000", "", reply, download);
  ASSERT_FALSE(complete.hasError) << FirstError(complete);
  EXPECT_EQ(reply, PatternBytes(3000000));
  ExpectOrdinarySettings(client, probe);
}

TEST_F(RestAgainstService, FileBodyHoldsTheReplyOnceAfterACutFirstAttempt) {
  ProgressProbe probe;
  client.SetProgressCallback(CountProgress, reinterpret_cast<uint64_t>(&probe));
  client.timeoutSeconds = 1;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  TransferSettings download;
  download.noTimeout = true;
  download.reportProgress = true;
  download.bodyFile = file;
  const MessageList messages = client.GetRequest("test/cut/2000000/results", "", reply, download);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  // The first attempt breaks off after part of the body and the second delivers it whole. Bytes
  // the first attempt wrote must be removed from the file before the second writes, or the size
  // would exceed 2000000.
  EXPECT_EQ(service.RecordsOf("test/cut/2000000/results").size(), 2u);
  EXPECT_EQ(reply, "");
  const std::string held = ReadFile(file);
  EXPECT_EQ(held.size(), 2000000u);
  // The comparison is wrapped in EXPECT_TRUE so that a failure doesn't print two megabytes of
  // data; the size is compared separately above.
  EXPECT_TRUE(held == PatternBytes(2000000)) << "the file holds the body once";

  // Into the reply text a repeated attempt starts afresh as well.
  ASSERT_FALSE(client.GetRequest("test/cut/300000/text", "", reply).hasError);
  EXPECT_EQ(service.RecordsOf("test/cut/300000/text").size(), 2u);
  EXPECT_TRUE(reply == PatternBytes(300000)) << "reply of " << reply.size() << " bytes";

  // A status other than 200 leaves the file empty; its body is the reply and the message's.
  std::FILE* second = std::tmpfile();
  download.bodyFile = second;
  EXPECT_EQ(client.GetRequest("test/status/500?body=worker%20down", "", reply, download).errors,
            std::vector<std::string>{"cloud connection problem:\nHTTP status 500: worker down"});
  EXPECT_EQ(ReadFile(second), "");
  EXPECT_EQ(reply, "worker down");
  std::fclose(second);
  std::fclose(file);
  ExpectOrdinarySettings(client, probe);
}

TEST_F(RestAgainstService, TwoThreadsRunTheirRequestsOneAtATime) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Each thread writes only to its own list, and only the second thread touches the file, so the
  // test needs no lock of its own. The lists are read after both threads have been joined.
  std::vector<std::string> failures[2];
  auto run = [&](int thread) {
    const std::string name = thread == 0 ? "A" : "B";
    std::string ownReply;
    for (int i = 0; i < 20; ++i) {
      const std::string body = name + std::to_string(i);
      const std::string target = "test/slow/200?body=" + body;
      TransferSettings settings;
      // The second thread sends every fourth body to the file, at i = 0, 4, 8, 12 and 16. Mixing
      // both destinations shows whether the settings of one request leak into a request of the
      // other thread.
      const bool toFile = thread == 1 && i % 4 == 0;
      if (toFile) {
        // The file is reused, so it is emptied before each request. The stream has to be rewound
        // as well, because truncating leaves its position where the last read ended and new bytes
        // would follow a gap.
        std::rewind(file);
        if (ftruncate(fileno(file), 0) != 0) failures[thread].push_back("can not empty the file");
        settings.bodyFile = file;
      }
      const MessageList messages = client.GetRequest(target, "", ownReply, settings);
      if (messages.hasError) failures[thread].push_back(body + ": " + FirstError(messages));
      const std::string got = toFile ? ReadFile(file) : ownReply;
      if (got != body) failures[thread].push_back(body + " got '" + got + "'");
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
  std::fclose(file);
  EXPECT_EQ(failures[0], std::vector<std::string>{});
  EXPECT_EQ(failures[1], std::vector<std::string>{});

  auto records = service.RecordsOf("test/slow/200");
  ASSERT_EQ(records.size(), 40u);
  // Sorted by arrival, each request must arrive no earlier than the one before it finished. One
  // overlapping pair among the 40 would show that the client's lock doesn't cover a whole request.
  std::sort(records.begin(), records.end(),
            [](const json& x, const json& y) { return x["arrival"].get<double>() < y["arrival"].get<double>(); });
  for (size_t i = 1; i < records.size(); ++i)
    EXPECT_GE(records[i]["arrival"].get<double>(), records[i - 1]["finish"].get<double>())
        << records[i]["target"] << " arrived while " << records[i - 1]["target"] << " ran";
}
