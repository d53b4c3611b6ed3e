/*
 * The tests drive the cloud websocket, which carries the log of a running simulation to a
 * callback, against a LoopbackService. A test first posts a script over REST that lists the frames
 * the service will send and how it ends the run, then starts the websocket and compares callbacks,
 * messages and the service's records. One group goes through hvrestClass, which starts the
 * websocket and frees it on join or stop and holds its request lock during the run. The other
 * group builds hvwebsocketClass directly and runs the I/O context itself. Callbacks can arrive on
 * the I/O thread, so the shared LogProbe locks its list.
 */
#include "cloud/hvwebsocketClass.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cloud/hvrestClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"
#include "tests/cloud/CloudLoginFixture.h"
#include "tests/cloud/LoopbackService.h"

namespace {
using nlohmann::json;
using namespace std::chrono_literals;

std::string FirstError(const MessageList& messages) { return messages.errors.empty() ? "" : messages.errors[0]; }
// Gives a braced list the type that GoogleTest's comparison macros need, as they can't take a bare
// list.
std::vector<std::string> Errors(std::initializer_list<std::string> texts) { return texts; }

// With the start position 0, rfind can only match at the beginning, so the rest of the text is not
// searched.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Waits for a condition another thread brings about; gives up after 20 s.
bool WaitFor(const std::function<bool()>& condition) {
  // The pauses add up to 2000 times 10 ms. The condition is checked once more after the last
  // pause, so a change during that pause still counts. It runs on the calling thread and has to do
  // its own locking, as LogProbe::Count does.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

std::string LogMessage(bool hasError, bool finished, const std::string& text) {
  return json{{"hasError", hasError}, {"finished", finished}, {"logText", text}}.dump();
}

// The double braces make a JSON object with one member; the service reads "text" as a text frame
// and "binary_b64" as a binary one.
json TextFrame(const std::string& text) { return {{"text", text}}; }

std::string Base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  // The number of bits not yet written is bits + 6, so -6 means none. For the single byte "M" (77)
  // the count rises to 2, the digit 77 >> 2 = 19 gives "T", and two bits remain. The line after
  // the loop fills those up with zeros to 16, which is "Q", and the padding completes "TQ==".
  // Three input bytes come out even, and bits is -6 again.
  int bits = -6;
  for (unsigned char c : bytes) {
    value = (value << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out += alphabet[(value >> bits) & 0x3F];
      bits -= 6;
    }
  }
  if (bits > -6) out += alphabet[((value << 8) >> (bits + 8)) & 0x3F];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

json BinaryFrame(const std::string& bytes) { return {{"binary_b64", Base64(bytes)}}; }

// One call of a status or log callback.
struct Call {
  std::wstring text;
  bool hasError;
  bool finished;
};

// What the callbacks saw; errorAtCall makes that call (1, 2, ...) return an error.
struct LogProbe {
  std::mutex mutex;
  std::vector<Call> calls;
  // The calls are counted from 1, so 0 matches no call and the callback reports no error.
  int errorAtCall = 0;
  hvrestClass* client = nullptr;
  // A weak pointer lets a test see whether the websocket has been freed without keeping it alive.
  std::weak_ptr<hvwebsocketClass> websocket;

  MessageList Record(const std::wstring& text, bool hasError, bool finished) {
    // The callback can run on the websocket's I/O thread while the test's thread polls Count, so
    // both take the mutex. Tests that read the calls directly do so once the run has ended.
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back({text, hasError, finished});
    // The websocket field is set before the I/O thread starts and freed after it ends.
    if (client != nullptr && client->websocket) websocket = client->websocket;
    MessageList messages;
    if (static_cast<int>(calls.size()) == errorAtCall) messages.AddError("the owner stops following the log");
    return messages;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
  }
};

MessageList RecordStatus(void* owner, std::wstring text, bool hasError, bool finished) {
  return static_cast<LogProbe*>(owner)->Record(text, hasError, finished);
}

MessageList RecordLog(void* user, CloudLogRecord record) {
  // Failures of the connection reach the callback as log text with hasError set, not through the
  // record's messages, so these are expected to be free of errors.
  EXPECT_FALSE(record.messages.hasError);
  return static_cast<LogProbe*>(user)->Record(record.logText, record.hasError, record.finished);
}

std::vector<json> RecordsOfKind(const LoopbackService& service, const std::string& kind) {
  std::vector<json> selected;
  for (const json& record : service.Records())
    if (record.value("kind", "") == kind) selected.push_back(record);
  return selected;
}

// The websocket run of a cell engineer's simulation: a running message, an empty one, the
// same JSON with one more member as a binary frame, then the end.
const std::string runningText = "Jsc = 40.1 mA/cm\xc2\xb2\nµ-test";
// The superscript two and the micro sign are two bytes each in UTF-8 and one wide character here.
// A conversion that went byte by byte would give a longer text and fail the comparison.
const std::wstring runningWide = L"Jsc = 40.1 mA/cm\u00b2\n\u00b5-test";

// Four frames lead to three callbacks: the empty one makes none, and the unknown member "progress"
// is ignored. The last message has finished set, which ends the run from the client's side; the
// service then answers the closing handshake.
json FullRunScript() {
  json extra = json::parse(LogMessage(false, false, runningText));
  extra["progress"] = 0.5;
  return {{"frames",
           {TextFrame(LogMessage(false, false, runningText)), TextFrame(""), BinaryFrame(extra.dump()),
            TextFrame(LogMessage(false, true, "finished"))}},
          {"end", "answer-close"}};
}

void ExpectFullRunCalls(LogProbe& probe) {
  std::lock_guard<std::mutex> lock(probe.mutex);
  ASSERT_EQ(probe.calls.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(probe.calls[i].text, runningWide) << i;
    EXPECT_FALSE(probe.calls[i].hasError);
    EXPECT_FALSE(probe.calls[i].finished);
  }
  EXPECT_EQ(probe.calls[2].text, L"finished");
  EXPECT_FALSE(probe.calls[2].hasError);
  EXPECT_TRUE(probe.calls[2].finished);
}

std::vector<std::string> FieldNames(const json& record) {
  std::vector<std::string> names;
  // The service records header fields as a list of name and value pairs, which keeps the order in
  // which they were sent.
  for (const json& field : record.at("fields")) names.push_back(field.at(0).get<std::string>());
  return names;
}

std::string Field(const json& record, const std::string& name) {
  for (const json& field : record.at("fields"))
    if (field.at(0) == name) return field.at(1).get<std::string>();
  // The marker separates a field that was not sent from one sent with an empty value.
  return "<absent>";
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  // A file that doesn't exist can't be opened and gives no lines, so an empty result also covers a
  // log that was not written.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A REST client logged in to the loopback service over TLS, its token set directly, the
// status callback recording, and the program log going to a file of the test.
class WebsocketAgainstService : public ::testing::Test {
 protected:
  // The CA comes before the connection, which already needs it for the probe. The token and the
  // authenticated flag are set by hand, so StartWebsocket goes ahead without a login. Logging to
  // the file is switched on last, so nothing logged while connecting ends up in it.
  void SetUp() override {
    ASSERT_EQ(service.Start(), "");
    ASSERT_FALSE(client.SetTrustedCertificates(service.caFile).hasError);
    Connect("localhost", service.httpsPort, true);
    client.token = "tok-3f9a.Zq_1";
    client.authenticated = true;
    client.websocketStepLimit = 5s;
    probe.client = &client;
    client.SetStatusCallback(RecordStatus, &probe);
    logFile = service.folder / "program.log";
    GlobalLogger.logFilePath = logFile;
    GlobalLogger.logToFile = true;
  }
  // The logger is a global that outlives the test, while its file lies in the service's folder.
  // Without this the next test would go on writing to a path that belongs to this one.
  void TearDown() override {
    GlobalLogger.logToFile = false;
    GlobalLogger.logFilePath.clear();
  }

  // A failed ASSERT leaves only this helper and not the function that called it; GoogleTest still
  // marks the test as failed.
  void Connect(const std::string& host, int port, bool https) {
    const MessageList messages = client.SetServer(host, port, https);
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
  }
  void Script(const json& script) {
    std::string reply;
    const MessageList messages = client.PostRequest("test/websocket/script", script.dump(), "", reply);
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
  }
  // True when a request of the client runs without waiting for the lock.
  bool RequestRunsAtOnce() {
    // A lock still held gives false at once, and no request is tried.
    if (client.requestBusy.load()) return false;
    std::string reply;
    return !client.GetRequest("test/status/200?body=next", "", reply).hasError && reply == "next";
  }

  // Members are destroyed in reverse order, so the client goes before the probe and the service. A
  // client destroyed with a run still open thus finds both its callback's probe and the server
  // alive.
  LoopbackService service;
  LogProbe probe;
  hvrestClass client;
  std::filesystem::path logFile;
};
}  // namespace

TEST(hvwebsocketClass, FirstMessageHasTheFixedFormWithTheTokenAsJsonString) {
  // The service gets the first message in this exact form, spaces included, so the texts are
  // compared and not the parsed JSON. The token a"b\c needs a backslash before both the quote and
  // the backslash, and the smallest 64-bit number checks that the id keeps its sign and full
  // range.
  const std::vector<std::tuple<std::string, int64_t, std::string>> cases = {
      {"tok-3f9a.Zq_1", 42, R"({"authToken": "tok-3f9a.Zq_1", "LogClient": 42})"},
      {"ab", -1, R"({"authToken": "ab", "LogClient": -1})"},
      {"a\"b\\c", 7, R"({"authToken": "a\"b\\c", "LogClient": 7})"},
      {"", INT64_MIN, R"({"authToken": "", "LogClient": -9223372036854775808})"},
  };
  for (const auto& [token, id, expected] : cases) EXPECT_EQ(BuildWebsocketFirstMessage(token, id), expected);
}

TEST_F(WebsocketAgainstService, FullRunDeliversEveryLogMessageAndClosesCleanly) {
  for (const bool https : {true, false}) {
    SCOPED_TRACE(https ? "TLS" : "plain TCP");
    if (!https) Connect("127.0.0.1", service.httpPort, false);
    probe.calls.clear();
    Script(FullRunScript());
    const MessageList started = client.StartWebsocket(42);
    ASSERT_FALSE(started.hasError) << FirstError(started);
    EXPECT_TRUE(client.websocketRunning);
    // The weak pointer has to be taken while the run is open, because the join frees the client's
    // websocket. If it has not expired afterwards, some handler or thread still owns the object.
    std::weak_ptr<hvwebsocketClass> websocket = client.websocket;
    EXPECT_TRUE(client.JoinWebsocket().errors.empty());
    EXPECT_FALSE(client.websocketRunning);
    EXPECT_TRUE(websocket.expired());
    ExpectFullRunCalls(probe);

    const std::vector<json> handshakes = RecordsOfKind(service, "websocket");
    ASSERT_FALSE(handshakes.empty());
    // The service keeps the records of both passes, so the latest handshake is the one of this
    // pass.
    const json& handshake = handshakes.back();
    EXPECT_EQ(handshake["site"], https ? "https" : "http");
    EXPECT_EQ(handshake["method"], "GET");
    EXPECT_EQ(handshake["target"], "/HelvarRest/Websocket");
    EXPECT_EQ(handshake["version"], "HTTP/1.1");
    EXPECT_EQ(FieldNames(handshake), (std::vector<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                                               "Sec-WebSocket-Version"}));
    // Without a proxy the Host field holds the address the client reached, with no port, even
    // where the server was given as localhost.
    EXPECT_EQ(Field(handshake, "Host"), "127.0.0.1");
    EXPECT_EQ(Field(handshake, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(handshake["first_type"], "text");
    EXPECT_EQ(DecodeBase64(handshake["first_message_b64"]), R"({"authToken": "tok-3f9a.Zq_1", "LogClient": 42})");
    const std::vector<json> closes = RecordsOfKind(service, "websocket-close");
    ASSERT_FALSE(closes.empty());
    // 1000 is the websocket standard's code for a normal closure; a connection that was just
    // dropped would leave no such code.
    EXPECT_EQ(closes.back()["close_code"], 1000);
    EXPECT_EQ(closes.back()["close_reason"], "");
    EXPECT_TRUE(RequestRunsAtOnce());
  }
  std::vector<std::string> websocketLines;
  for (const std::string& line : ReadLines(logFile))
    if (line.find("websocket") != std::string::npos) websocketLines.push_back(line);
  const std::vector<std::string> oneRun = {"starting websocket connection", "websocket running", "joining websocket",
                                           "websocket stopped"};
  // The log file is not emptied between the TLS and the plain run, so the four lines are expected
  // twice and in this order.
  std::vector<std::string> twoRuns = oneRun;
  twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
  EXPECT_EQ(websocketLines, twoRuns);
}

TEST_F(WebsocketAgainstService, TokenIsEscapedAndTheIdWrittenSigned) {
  // In memory the token is to"ken\1. Put into the JSON without escapes, its quote would end the
  // string early and the service could not read the message.
  client.token = "to\"ken\\1";
  Script({{"frames", {TextFrame(LogMessage(false, true, "done"))}}, {"end", "answer-close"}});
  ASSERT_FALSE(client.StartWebsocket(-1).hasError);
  EXPECT_TRUE(client.JoinWebsocket().errors.empty());
  EXPECT_EQ(DecodeBase64(RecordsOfKind(service, "websocket").at(0)["first_message_b64"]),
            R"({"authToken": "to\"ken\\1", "LogClient": -1})");
}

TEST_F(CloudLoginTest, WebsocketCarriesTheTokenTheLoginHandedBack) {
  // A token with '"' and '\' would break the first message if it went in unescaped.
  StartService({{"login_token", "tok\"en\\9"}});
  hvrestClass rest;
  PasswordPrompt prompt;
  prompt.password = kAnnaPassword;
  ConfigureOn(service, rest, prompt);
  ASSERT_FALSE(rest.SetUser(kAnna).hasError);
  LogProbe probe;
  rest.SetStatusCallback(RecordStatus, &probe);
  std::string reply;
  ASSERT_FALSE(rest.PostRequest("test/websocket/script",
                                json{{"frames", {TextFrame(LogMessage(false, true, "done"))}}, {"end", "answer-close"}}
                                    .dump(),
                                "", reply)
                   .hasError);
  const MessageList started = rest.StartWebsocket(-1);
  ASSERT_FALSE(started.hasError) << FirstError(started);
  EXPECT_TRUE(rest.authenticated);
  // The password is asked for once on the whole way from SetUser to the running websocket, so the
  // login that delivers the token is not repeated.
  EXPECT_EQ(prompt.calls, 1);
  // The join has to happen inside the test: the probe is declared after the client and is
  // destroyed first, so a run left open could call into a probe that is gone.
  EXPECT_TRUE(rest.JoinWebsocket().errors.empty());
  EXPECT_EQ(probe.Count(), 1u);
  EXPECT_EQ(DecodeBase64(RecordsOfKind(service, "websocket").at(0)["first_message_b64"]),
            R"({"authToken": "tok\"en\\9", "LogClient": -1})");
}

TEST_F(WebsocketAgainstService, CorruptMessageMakesNoCallbackAndClosesNormally) {
  // The three known members must be present with their exact types; 0 or "false" doesn't pass for
  // a boolean. The invalid UTF-8 goes out as a binary frame, since a text frame has to hold valid
  // UTF-8 and the script is itself JSON, where the Base64 form carries such bytes unharmed.
  const std::vector<std::pair<std::string, json>> cases = {
      {"no finished", TextFrame(R"({"hasError": false, "logText": "x"})")},
      {"hasError 0", TextFrame(R"({"hasError": 0, "finished": false, "logText": "x"})")},
      {"hasError text", TextFrame(R"({"hasError": "false", "finished": false, "logText": "x"})")},
      {"logText null", TextFrame(R"({"hasError": false, "finished": false, "logText": null})")},
      {"logText number", TextFrame(R"({"hasError": false, "finished": false, "logText": 5})")},
      {"array", TextFrame(R"([false, false, "x"])")},
      {"not JSON", TextFrame("Jsc = 40.1")},
      {"invalid UTF-8", BinaryFrame("{\"hasError\": false, \"finished\": false, \"logText\": \"a\xff\xfe\"}")},
  };
  size_t runs = 0;
  for (const auto& [name, frame] : cases) {
    SCOPED_TRACE(name);
    probe.calls.clear();
    Script({{"frames", {frame}}, {"end", "answer-close"}});
    ASSERT_FALSE(client.StartWebsocket(42).hasError);
    const std::weak_ptr<hvwebsocketClass> websocket = client.websocket;
    // The unusual spelling is the text the websocket returns, so it can only be changed here and
    // there together.
    EXPECT_EQ(client.JoinWebsocket().errors, Errors({"revieced log-data is corrupt"}));
    EXPECT_TRUE(websocket.expired()) << "the join frees the websocket";
    EXPECT_EQ(probe.Count(), 0u);
    const std::vector<json> closes = RecordsOfKind(service, "websocket-close");
    // Closes of earlier cases stay in the records, so the expected number grows by one with each
    // case.
    ASSERT_EQ(closes.size(), ++runs);
    EXPECT_EQ(closes.back()["close_code"], 1000);
  }
}

TEST_F(WebsocketAgainstService, ServiceErrorIsHandedOnAndEndsTheRun) {
  Script({{"frames", {TextFrame(LogMessage(true, false, "out of memory")), TextFrame(LogMessage(false, false, "x"))}},
          {"end", "answer-close"}});
  ASSERT_FALSE(client.StartWebsocket(42).hasError);
  // An error sent by the service is part of the log and reaches the user through the callback. The
  // connection itself worked, so the join reports nothing, and the second frame is no longer
  // delivered.
  EXPECT_TRUE(client.JoinWebsocket().errors.empty());
  ASSERT_EQ(probe.calls.size(), 1u);
  EXPECT_EQ(probe.calls[0].text, L"out of memory");
  EXPECT_TRUE(probe.calls[0].hasError);
  EXPECT_FALSE(probe.calls[0].finished);
  EXPECT_EQ(RecordsOfKind(service, "websocket-close").at(0)["close_code"], 1000);
}

TEST_F(WebsocketAgainstService, ErrorOfTheStatusCallbackClosesAndIsReturnedByJoin) {
  // The script has more messages to offer, but after the first call returns an error no further
  // callback may follow. The error comes back from the join because the run has no other place to
  // report it.
  probe.errorAtCall = 1;
  Script(FullRunScript());
  ASSERT_FALSE(client.StartWebsocket(42).hasError);
  EXPECT_EQ(client.JoinWebsocket().errors, Errors({"the owner stops following the log"}));
  EXPECT_EQ(probe.calls.size(), 1u);
  EXPECT_EQ(RecordsOfKind(service, "websocket-close").at(0)["close_code"], 1000);
}

TEST_F(WebsocketAgainstService, ConnectionLostDuringTheRunIsOneReadFailure) {
  for (const std::string end : {"drop", "server-close"}) {
    SCOPED_TRACE(end);
    probe.calls.clear();
    // An empty list has to be written as json::array(), since empty braces would not become a JSON
    // array.
    Script({{"frames", json::array()}, {"end", end}});
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_FALSE(client.StartWebsocket(42).hasError);
    const std::weak_ptr<hvwebsocketClass> websocket = client.websocket;
    const MessageList joined = client.JoinWebsocket();
    // The service ends the run right after the first message; the run ends within 3 s of it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 6s);
    EXPECT_TRUE(websocket.expired()) << "the join frees the websocket";
    // The failure is held once, in the messages and in the one callback.
    ASSERT_EQ(joined.errors.size(), 1u);
    // The same failure is worded in two ways: "read: " with the reason in the messages and "read :
    // " with a space before the colon in the callback's text. The reason is cut out of the first
    // and put into the second, so both must carry the same one without the test fixing the
    // system's wording.
    const std::string prefix = "in cloud websocket: read: ";
    ASSERT_TRUE(StartsWith(joined.errors[0], prefix)) << joined.errors[0];
    const std::string reason = joined.errors[0].substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    ASSERT_EQ(probe.calls.size(), 1u);
    EXPECT_EQ(probe.calls[0].text, WideFromNarrow("error retrieving log: read : " + reason));
    EXPECT_TRUE(probe.calls[0].hasError);
    EXPECT_FALSE(probe.calls[0].finished);
    EXPECT_TRUE(RequestRunsAtOnce());
  }
}

TEST_F(WebsocketAgainstService, ProxyTunnelCarriesTheRunWithHostFields) {
  ASSERT_FALSE(client.SetProxy("127.0.0.1:" + std::to_string(service.proxyPort)).hasError);
  // The client is connected again after the proxy is set, so that its probe, the script and the
  // websocket go through the tunnel.
  Connect("localhost", service.httpsPort, true);
  Script(FullRunScript());
  const MessageList started = client.StartWebsocket(42);
  ASSERT_FALSE(started.hasError) << FirstError(started);
  EXPECT_TRUE(client.JoinWebsocket().errors.empty());
  ExpectFullRunCalls(probe);

  const std::string hostPort = "localhost:" + std::to_string(service.httpsPort);
  const std::vector<json> tunnels = RecordsOfKind(service, "proxy");
  ASSERT_FALSE(tunnels.empty());
  // REST requests open tunnels of their own through the same proxy; the websocket's is the last
  // one recorded.
  const json& websocketTunnel = tunnels.back();
  EXPECT_EQ(websocketTunnel["request_line"], "CONNECT " + hostPort + " HTTP/1.1");
  // The comparison covers the whole field list, so the CONNECT request carries the Host field and
  // nothing else. Inside the tunnel the websocket's own Host field has the name and port too,
  // unlike a direct run, which sends the bare address.
  EXPECT_EQ(websocketTunnel["fields"], json::parse(R"([["Host", ")" + hostPort + R"("]])"));
  EXPECT_EQ(Field(RecordsOfKind(service, "websocket").back(), "Host"), hostPort);
}

TEST_F(WebsocketAgainstService, RefusedTunnelSaysWhatTheProxyAnswered) {
  ASSERT_FALSE(client.SetProxy("127.0.0.1:" + std::to_string(service.proxyPort)).hasError);
  Connect("localhost", service.httpsPort, true);
  std::string reply;
  // The proxy is told to refuse only now, because the connection above still needs a working
  // tunnel.
  ASSERT_FALSE(client.GetRequest("test/proxy/mode/407", "", reply).hasError);
  EXPECT_EQ(client.StartWebsocket(42).errors,
            Errors({"in cloud websocket: proxyreadresult: proxy answered 407 Proxy Authentication Required"}));
  ASSERT_EQ(probe.calls.size(), 1u);
  EXPECT_EQ(probe.calls[0].text, L"error retrieving log: proxyreadresult : proxy answered 407 Proxy Authentication "
                                 L"Required");
  EXPECT_TRUE(probe.calls[0].hasError);
  EXPECT_FALSE(client.websocketRunning);
  // A start that fails has to give back the request lock by itself, since no join or stop will
  // follow to do it.
  EXPECT_FALSE(client.requestBusy.load());
  EXPECT_TRUE(probe.websocket.expired());
}

TEST_F(WebsocketAgainstService, ServerGoneAfterTheLoginFailsTheStartAndFreesTheLock) {
  Connect("127.0.0.1", service.closableHttpPort, false);
  // The order to close the port comes from a second client on another port. The first one must
  // already be connected, as it could not be set up once the port refuses.
  hvrestClass other;
  ASSERT_FALSE(other.SetServer("127.0.0.1", service.httpPort, false).hasError);
  std::string reply;
  ASSERT_FALSE(other.GetRequest("test/refuse-port?site=closable", "", reply).hasError);
  const MessageList started = client.StartWebsocket(42);
  ASSERT_EQ(started.errors.size(), 1u);
  EXPECT_TRUE(StartsWith(started.errors[0], "in cloud websocket: connect: ")) << started.errors[0];
  ASSERT_EQ(probe.calls.size(), 1u);
  EXPECT_TRUE(probe.calls[0].hasError);
  EXPECT_FALSE(probe.calls[0].finished);
  EXPECT_FALSE(client.websocketRunning);
  EXPECT_FALSE(client.requestBusy.load());
  // After a failed start the client holds neither a websocket nor an I/O context, so that a later
  // start begins from nothing.
  EXPECT_EQ(client.websocket, nullptr);
  EXPECT_EQ(client.ioContext, nullptr);
  EXPECT_TRUE(probe.websocket.expired());
  Connect("localhost", service.httpsPort, true);
  EXPECT_TRUE(RequestRunsAtOnce());
}

TEST_F(WebsocketAgainstService, StopLeavesARunWhoseServiceIgnoresTheClose) {
  // With an hour's step limit, a stop that waited for the closing handshake would hang here.
  client.websocketStepLimit = 1h;
  Script({{"frames", {TextFrame(LogMessage(false, false, "running"))}}, {"end", "ignore-close"}});
  ASSERT_FALSE(client.StartWebsocket(42).hasError);
  std::weak_ptr<hvwebsocketClass> websocket = client.websocket;
  // The stop is meant to hit a run in progress, so the test waits until the first log message has
  // come through.
  ASSERT_TRUE(WaitFor([&] { return probe.Count() == 1; }));
  const auto begin = std::chrono::steady_clock::now();
  client.StopWebsocket();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << "a stop returns within 1 s";
  EXPECT_FALSE(client.websocketRunning);
  EXPECT_TRUE(websocket.expired());
  EXPECT_TRUE(RequestRunsAtOnce());
  EXPECT_EQ(probe.Count(), 1u) << "no callback after the stop";
  const std::vector<std::string> lines = ReadLines(logFile);
  ASSERT_GE(lines.size(), 2u);
  // The stop is logged before it begins and after it has finished, so these are the last two lines
  // of the file.
  EXPECT_NE(lines[lines.size() - 2].find("stopping websocket"), std::string::npos);
  EXPECT_NE(lines.back().find("websocket stopped"), std::string::npos);
}

TEST_F(WebsocketAgainstService, DestroyingTheClientLeavesTheRunningWebsocket) {
  // The client is held by a pointer so that the test can destroy it while the service, the probe
  // and the timing code are still there.
  auto doomed = std::make_unique<hvrestClass>();
  ASSERT_FALSE(doomed->SetTrustedCertificates(service.caFile).hasError);
  ASSERT_FALSE(doomed->SetServer("localhost", service.httpsPort, true).hasError);
  doomed->token = "t";
  doomed->authenticated = true;
  doomed->websocketStepLimit = 1h;
  LogProbe doomedProbe;
  doomed->SetStatusCallback(RecordStatus, &doomedProbe);
  // The fixture's client posts the script, but the next websocket to reach the service runs it,
  // here the one of the client about to be destroyed.
  Script({{"frames", json::array()}, {"end", "silent"}});
  ASSERT_FALSE(doomed->StartWebsocket(42).hasError);
  std::weak_ptr<hvwebsocketClass> websocket = doomed->websocket;
  const auto begin = std::chrono::steady_clock::now();
  doomed.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << "the destruction ends within 1 s";
  EXPECT_TRUE(websocket.expired());
  EXPECT_EQ(doomedProbe.Count(), 0u) << "the callback's owner may be gone already";
}

TEST_F(WebsocketAgainstService, AnUpgradeRefusedOrNeverAnsweredFailsTheStartWithinTheStepLimit) {
  // A refusal ends the start at once, whatever the limit; silence ends it at the limit of 1 s,
  // not at the end of the service's life.
  const struct {
    const char* end;
    std::chrono::milliseconds limit;
  } cases[] = {{"refuse", 1h}, {"hang-upgrade", 1s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    probe.calls.clear();
    client.websocketStepLimit = c.limit;
    Script({{"frames", json::array()}, {"end", c.end}});
    const auto begin = std::chrono::steady_clock::now();
    const MessageList started = client.StartWebsocket(42);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    ASSERT_EQ(started.errors.size(), 1u);
    EXPECT_TRUE(StartsWith(started.errors[0], "in cloud websocket: handshake: ")) << started.errors[0];
    EXPECT_EQ(probe.Count(), 1u);
    EXPECT_FALSE(client.websocketRunning);
    EXPECT_FALSE(client.requestBusy.load());
    EXPECT_TRUE(probe.websocket.expired());
  }
}

TEST_F(WebsocketAgainstService, SecondStartIsRefusedAndTheFirstRunGoesOn) {
  Script({{"frames", json::array()}, {"end", "answer-close"}});
  ASSERT_FALSE(client.StartWebsocket(42).hasError);
  std::shared_ptr<hvwebsocketClass> first = client.websocket;
  EXPECT_EQ(client.StartWebsocket(43).errors, Errors({"internal: hvwebsocket already running"}));
  EXPECT_TRUE(client.websocketRunning);
  EXPECT_EQ(client.websocket, first);
  // The lock belongs to the first run. The refused second start must not release it, or requests
  // could run beside the open websocket.
  EXPECT_TRUE(client.requestBusy.load());
  // The service records the handshake once the first message is in.
  ASSERT_TRUE(WaitFor([&] { return !RecordsOfKind(service, "websocket").empty(); }));
  EXPECT_EQ(RecordsOfKind(service, "websocket").size(), 1u);
  // The test's own reference has to go first; otherwise the websocket would outlive the stop that
  // is meant to free it.
  first.reset();
  client.StopWebsocket();
  EXPECT_TRUE(RequestRunsAtOnce());
}

TEST_F(WebsocketAgainstService, StopAndJoinWithoutARunDoNothing) {
  client.StopWebsocket();
  EXPECT_TRUE(client.JoinWebsocket().errors.empty());
  EXPECT_TRUE(ReadLines(logFile).empty());
  EXPECT_FALSE(client.requestBusy.load());
}

TEST_F(WebsocketAgainstService, NoStartWithoutCallbackOrLogin) {
  // Both the callback and the login are missing, and the message names the callback, so that check
  // comes first.
  client.SetStatusCallback(nullptr, nullptr);
  client.authenticated = false;
  EXPECT_EQ(client.StartWebsocket(42).errors, Errors({"internal: StartWebsocket called without a status callback"}));

  client.SetStatusCallback(RecordStatus, &probe);
  std::string token;
  // The same login is tried directly to learn its errors, and StartWebsocket must hand back
  // exactly these. It must also leave nothing behind that it prepared before the login failed.
  const MessageList login = client.Authenticate(token);
  ASSERT_TRUE(login.hasError);
  EXPECT_EQ(client.StartWebsocket(42).errors, login.errors);
  EXPECT_EQ(client.websocket, nullptr);
  EXPECT_EQ(client.ioContext, nullptr);
  EXPECT_EQ(client.tlsContext, nullptr);
  EXPECT_FALSE(client.requestBusy.load());
  EXPECT_TRUE(RecordsOfKind(service, "websocket").empty());
}

// A websocket run directly on an I/O context of the test, trusting the service's CA.
class WebsocketUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(service.Start(), "");
    tls.load_verify_file(service.caFile);
    // The scripts are posted over plain http, so this client needs no certificate authority.
    ASSERT_FALSE(scripter.SetServer("127.0.0.1", service.httpPort, false).hasError);
  }
  // The websocket is made as a shared pointer, and the fixture keeps only a weak one, which lets
  // RunToEnd check that nothing else still owns it.
  std::shared_ptr<hvwebsocketClass> Make(std::chrono::milliseconds limit = 5s) {
    auto websocket = std::make_shared<hvwebsocketClass>(io, tls, true, RecordLog, &probe, limit);
    weak = websocket;
    return websocket;
  }
  void Script(const json& script) {
    std::string reply;
    ASSERT_FALSE(scripter.PostRequest("test/websocket/script", script.dump(), "", reply).hasError);
  }
  // Runs the context to its end on this thread and returns the websocket's messages.
  MessageList RunToEnd(std::shared_ptr<hvwebsocketClass>& websocket) {
    // The call returns when the context has no work left, that is, when the websocket has no
    // operation pending. The messages are copied out before the reset. The pointer is taken by
    // reference, so the reset drops the caller's own ownership and the object must be gone after
    // it.
    io.run();
    MessageList messages = websocket->GetMessages();
    EXPECT_FALSE(websocket->IsConnected());
    websocket.reset();
    EXPECT_TRUE(weak.expired());
    return messages;
  }

  LoopbackService service;
  hvrestClass scripter;
  boost::asio::io_context io{1};
  boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
  LogProbe probe;
  std::weak_ptr<hvwebsocketClass> weak;
};

TEST_F(WebsocketUnit, ProxyTextWithoutHostOrPortFailsToResolve) {
  // The five texts lack a port, a host, a port after an IPv6 address, the colon behind the
  // bracket, and the digits after the colon.
  for (const std::string proxy : {"localhost", ":8080", "[::1]", "[::1]8080", "localhost:"}) {
    SCOPED_TRACE(proxy);
    probe.calls.clear();
    // After a run that ended for lack of work, the context counts as stopped, and another run
    // would return at once. Each pass therefore restarts it before giving it new work.
    io.restart();
    auto websocket = Make();
    websocket->RunViaProxy(proxy, "localhost", service.httpsPort, "/HelvarRest/Websocket", "{}", "localhost");
    const std::string text = "proxy address '" + proxy + "' needs the form host:port";
    EXPECT_EQ(RunToEnd(websocket).errors, Errors({"in cloud websocket: resolve: " + text}));
    ASSERT_EQ(probe.calls.size(), 1u);
    EXPECT_EQ(probe.calls[0].text, WideFromNarrow("error retrieving log: resolve : " + text));
  }
  EXPECT_TRUE(RecordsOfKind(service, "proxy").empty());
}

TEST_F(WebsocketUnit, CertificateForAnotherNameOrFromAnUntrustedCaFailsTheTlsHandshake) {
  const std::vector<std::pair<int, std::string>> cases = {{service.httpsPort, "127.0.0.1"},
                                                          {service.untrustedHttpsPort, "localhost"}};
  for (const auto& [port, serverName] : cases) {
    SCOPED_TRACE(serverName + ":" + std::to_string(port));
    probe.calls.clear();
    io.restart();
    auto websocket = Make();
    websocket->Run("127.0.0.1", port, "/HelvarRest/Websocket", "{}", serverName);
    const MessageList messages = RunToEnd(websocket);
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_TRUE(StartsWith(messages.errors[0], "in cloud websocket: ssl_handshake: ")) << messages.errors[0];
    ASSERT_EQ(probe.calls.size(), 1u);
    EXPECT_TRUE(probe.calls[0].hasError);
    EXPECT_FALSE(probe.calls[0].finished);
  }
  EXPECT_TRUE(RecordsOfKind(service, "websocket").empty());
}

TEST_F(WebsocketUnit, SilentPeerEndsTheStepWhenItsLimitRunsOut) {
  // Only the third case gets as far as the upgrade and uses this script. The first stops in the
  // TLS handshake with the silent port, and the second waits for that port to answer as a proxy.
  Script({{"frames", json::array()}, {"end", "hang-upgrade"}});
  const std::string timeout = "The socket was closed due to a timeout";
  struct Case {
    std::string step;
    std::function<void(hvwebsocketClass&)> run;
  };
  const std::string silent = "127.0.0.1:" + std::to_string(service.silentPort);
  const std::vector<Case> cases = {
      {"ssl_handshake",
       [&](hvwebsocketClass& w) { w.Run("127.0.0.1", service.silentPort, "/HelvarRest/Websocket", "{}", "localhost"); }},
      {"proxyread",
       [&](hvwebsocketClass& w) {
         w.RunViaProxy(silent, "localhost", service.httpsPort, "/HelvarRest/Websocket", "{}", "localhost");
       }},
      {"handshake",
       [&](hvwebsocketClass& w) { w.Run("127.0.0.1", service.httpsPort, "/HelvarRest/Websocket", "{}", "localhost"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    probe.calls.clear();
    io.restart();
    // The clock starts after the step has been launched but before the context runs, so the 2 s
    // bound covers the step's limit of 1 s and the clean-up that follows.
    auto websocket = Make(1s);
    c.run(*websocket);
    const auto begin = std::chrono::steady_clock::now();
    const MessageList messages = RunToEnd(websocket);
    // The step's own limit of 1 s ends it, not the service's life of 240 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    ASSERT_EQ(messages.errors.size(), 1u);
    // Beast words the handshake's own limit differently from the TCP layer's.
    EXPECT_TRUE(StartsWith(messages.errors[0], "in cloud websocket: " + c.step + ": ")) << messages.errors[0];
    if (c.step != "handshake") {
      EXPECT_EQ(messages.errors[0], "in cloud websocket: " + c.step + ": " + timeout);
    }
    EXPECT_EQ(probe.calls.size(), 1u);
  }
}

// An exception that left the callback would pass through io.run() and end the test, or the I/O
// thread of a real run.
MessageList ThrowingLog(void*, CloudLogRecord) { throw std::runtime_error("the owner's log window is gone"); }

TEST_F(WebsocketUnit, CallbackThatThrowsNeverEscapesTheWebsocket) {
  // While a message is handled, the message counts as corrupt and the websocket closes.
  Script({{"frames", {TextFrame(LogMessage(false, false, "running"))}}, {"end", "answer-close"}});
  auto handling = std::make_shared<hvwebsocketClass>(io, tls, true, ThrowingLog, nullptr, 5s);
  handling->Run("127.0.0.1", service.httpsPort, "/HelvarRest/Websocket", "{}", "localhost");
  io.run();
  EXPECT_EQ(handling->GetMessages().errors, Errors({"revieced log-data is corrupt"}));
  EXPECT_EQ(RecordsOfKind(service, "websocket-close").at(0)["close_code"], 1000);

  // While a failure is reported, the exception's text joins the step's error.
  io.restart();
  auto failing = std::make_shared<hvwebsocketClass>(io, tls, true, ThrowingLog, nullptr, 5s);
  failing->Run("127.0.0.1", service.untrustedHttpsPort, "/HelvarRest/Websocket", "{}", "localhost");
  io.run();
  const MessageList messages = failing->GetMessages();
  // The step's error stays first and the exception's text is added behind it, so the cause of the
  // failure is not hidden by the callback's own trouble.
  ASSERT_EQ(messages.errors.size(), 2u);
  EXPECT_TRUE(StartsWith(messages.errors[0], "in cloud websocket: ssl_handshake: ")) << messages.errors[0];
  EXPECT_EQ(messages.errors[1], "the owner's log window is gone");
}

TEST_F(WebsocketUnit, CloseFromAnotherThreadEndsThePendingReadAsUserCancel) {
  Script({{"frames", {TextFrame(LogMessage(false, false, "running"))}}, {"end", "answer-close"}});
  auto websocket = Make();
  websocket->Run("127.0.0.1", service.httpsPort, "/HelvarRest/Websocket", "{}", "localhost");
  // Here the context needs its own thread, since Close has to come from a thread other than the
  // one the websocket's handlers run on.
  std::thread ioThread([this] { io.run(); });
  // The read is issued again before the callback's handler returns, so it is pending now.
  ASSERT_TRUE(WaitFor([&] { return probe.Count() == 1; }));
  websocket->Close();
  // The join makes sure that the last handler has finished before the messages and calls are read.
  ioThread.join();
  EXPECT_EQ(websocket->GetMessages().errors, Errors({"user cancel"}));
  std::lock_guard<std::mutex> lock(probe.mutex);
  ASSERT_EQ(probe.calls.size(), 2u);
  // The callback gets the reason the read ended as well, while the messages hold just "user
  // cancel". The reason's wording is left open; it only has to be there, so the text must be
  // longer than the prefix.
  const std::wstring prefix = L"user cancel with error message: read : ";
  EXPECT_EQ(probe.calls[1].text.rfind(prefix, 0), 0u) << WideToUtf8(probe.calls[1].text);
  EXPECT_GT(probe.calls[1].text.size(), prefix.size());
  EXPECT_TRUE(probe.calls[1].hasError);
  EXPECT_FALSE(probe.calls[1].finished);
  EXPECT_EQ(RecordsOfKind(service, "websocket-close").at(0)["close_code"], 1000);
  websocket.reset();
  EXPECT_TRUE(weak.expired());
}
