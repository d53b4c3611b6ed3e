#pragma once
// One log websocket that follows the log of one simulation running on the cloud service:
// connect (directly or through an HTTP CONNECT tunnel), optionally TLS, the websocket
// handshake, one first message naming the simulation, then every log message handed to a
// callback until the service reports the end. Created and run by the REST client; all of
// its steps run on an I/O context that one other thread runs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/MessageList.h"

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio

// One log message as the log callback sees it.
struct CloudLogRecord {
  MessageList messages;  // always left empty by the websocket
  bool hasError = false;
  bool finished = false;
  std::wstring logText;  // one wchar_t per code point
};

// Runs on the I/O thread; an error in the returned list closes the websocket.
using WebsocketLogCallback = MessageList (*)(void* user, CloudLogRecord record);

// The one text message the client sends after the handshake:
// {"authToken": "<token>", "LogClient": <id>}. The token is written as a JSON string, so a
// token holding '"' or '\' can not break the message; ordinary tokens appear as they are.
std::string BuildWebsocketFirstMessage(const std::string& token, int64_t simulationId);

class hvwebsocketClass : public std::enable_shared_from_this<hvwebsocketClass> {
 public:
  // The creator keeps both contexts alive for the websocket's whole life. stepLimit bounds
  // each step up to the first message and the closing handshake; reading the log has none.
  hvwebsocketClass(boost::asio::io_context& ioContext, boost::asio::ssl::context& tlsContext, bool useTls,
                   WebsocketLogCallback logCallback, void* callbackUser,
                   std::chrono::milliseconds stepLimit = std::chrono::seconds(30));
  ~hvwebsocketClass();
  hvwebsocketClass(const hvwebsocketClass&) = delete;
  hvwebsocketClass& operator=(const hvwebsocketClass&) = delete;

  // Each starts resolving and returns at once; call exactly one, once, before the I/O
  // context runs. host is the address to connect to and the handshake's Host field;
  // serverName is checked against the server certificate and sent as server name.
  void Run(std::string host, int port, std::string target, std::string firstMessage, std::string serverName);
  // proxy is "host:port" (an IPv6 host in brackets); host:port becomes the CONNECT target
  // and the Host field.
  void RunViaProxy(std::string proxy, std::string host, int port, std::string target, std::string firstMessage,
                   std::string serverName);
  // Starts the closing handshake (1000, empty reason) on the I/O thread; callable from any
  // thread. A failure after it is reported as a cancel.
  void Close();

  // Set once the handshake succeeded and the first message went to the stream; cleared by
  // every failure. Polled by another thread.
  bool IsConnected() const { return connected.load(); }
  // Set with the connected flag and never cleared: the websocket got as far as reading.
  bool HasConnected() const { return everConnected.load(); }
  // Set at the very end of the first failure's handling (messages and callback done). A
  // failed step can leave a timer of the websocket stream pending, which would keep the I/O
  // context running up to its limit; once this is set, the context may be stopped.
  bool HasFailed() const { return failed.load(); }
  // Read only after the I/O context has stopped running.
  const MessageList& GetMessages() const { return messages; }

 private:
  struct Streams;

  // The steps in their order; each handler tests its error first and ends the chain
  // through Fail with its step name.
  void StartResolve(const std::string& host, const std::string& service);
  void OnConnect();
  void StartProxyTunnel();
  void StartTlsHandshake();
  void StartWebsocketHandshake();
  void OnHandshake();
  void OnWrite();
  void StartRead();
  void OnRead();
  void ParseLogMessage();
  void CloseOnIoThread();
  // Records the failure (as a cancel once closing), clears the connected flag and tells
  // the callback; no further step starts.
  void Fail(const std::string& errorText, const char* step);
  void CallLogCallback();

  std::unique_ptr<Streams> streams;
  std::string lastMessage;
  std::string hostText;
  std::string tlsServerName;
  std::string firstMessageText;
  std::string targetText;
  MessageList messages;
  bool tlsFlag;
  bool cancelFlag = false;
  bool proxyFlag = false;
  bool closeStarted = false;
  std::atomic<bool> connected = false;
  std::atomic<bool> everConnected = false;
  std::atomic<bool> failed = false;
  CloudLogRecord record;
  void* userPointer;
  WebsocketLogCallback callback;
  std::chrono::milliseconds limit;
};
