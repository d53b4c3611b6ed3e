// The REST client's control of the log websocket: start, stop, join and the forwarding of
// each log record to the owner's status callback.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <exception>
#include <mutex>

#include "cloud/CloudMessages.h"
#include "cloud/hvrestClass.h"
#include "foundation/LoggerClass.h"

namespace {
const char* const className = "hvrestClass";
const char* const websocketTarget = "/HelvarRest/Websocket";
}  // namespace

MessageList hvrestClass::StartWebsocket(int64_t simulationId) {
  GlobalLogger.Print("starting websocket connection");
  MessageList messages;
  if (websocketRunning) {
    messages.AddError("internal: hvwebsocket already running");
    return messages;
  }
  if (statusCallback == nullptr) {
    messages.AddError("internal: StartWebsocket called without a status callback");
    return messages;
  }
  std::string bearer;
  messages.Merge(Authenticate(bearer));
  if (messages.hasError) return messages;

  AcquireRequestLock();
  {
    std::lock_guard lock(websocketStartMutex);
    websocketStarting = true;
  }
  // Publishes the decision (websocketRunning set or not) on every way out.
  struct Decided {
    hvrestClass& client;
    ~Decided() {
      {
        std::lock_guard lock(client.websocketStartMutex);
        client.websocketStarting = false;
      }
      client.websocketStartDecided.notify_all();
    }
  } decided{*this};
  try {
    const std::string firstMessage = BuildWebsocketFirstMessage(bearer, simulationId);
    ioContext = std::make_shared<boost::asio::io_context>(1);
    tlsContext = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    tlsContext->set_options(boost::asio::ssl::context::no_compression);
    // The websocket trusts what the REST transport trusts.
    if (trustedCertificates.empty())
      tlsContext->set_default_verify_paths();
    else
      tlsContext->load_verify_file(trustedCertificates.string());
    websocket = std::make_shared<hvwebsocketClass>(*ioContext, *tlsContext, useHttps, ForwardWebsocketLog, this,
                                                   websocketStepLimit);
    if (proxyInUse)
      websocket->RunViaProxy(proxyAddress, serverAddress, serverPort, websocketTarget, firstMessage, serverHost);
    else
      websocket->Run(serverAddress, serverPort, websocketTarget, firstMessage, serverHost);
    boost::asio::io_context* context = ioContext.get();
    websocketTask = std::async(std::launch::async, [context] { return context->run(); });
    // Every step is bounded in time, so the task ends unless the websocket connects. A run
    // that connected and ended before this loop looked is a started run too: its outcome
    // goes to the join, as for any other run.
    while (!websocket->IsConnected() && !websocket->HasFailed() &&
           websocketTask.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    if (websocket->IsConnected() || websocket->HasConnected()) {
      websocketRunning = true;
      GlobalLogger.Print("websocket running");
      return messages;
    }
    // A refused upgrade leaves the handshake's timer pending; there is nothing to wait for.
    ioContext->stop();
    websocketTask.get();
    messages.Merge(websocket->GetMessages());
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "StartWebsocket");
  }
  FreeWebsocketObjects();
  ReleaseRequestLock();
  return messages;
}

void hvrestClass::WaitForWebsocketStart() {
  std::unique_lock lock(websocketStartMutex);
  websocketStartDecided.wait(lock, [this] { return !websocketStarting; });
}

void hvrestClass::StopWebsocket() {
  WaitForWebsocketStart();
  if (!websocketRunning) return;
  GlobalLogger.Print("stopping websocket");
  try {
    websocket->Close();
  } catch (const std::exception&) {
    // Nothing could be posted; stopping the I/O context below ends the run all the same.
  }
  // Pending steps are abandoned: the close frame may or may not have gone out.
  FreeWebsocketObjects();
  websocketRunning = false;
  ReleaseRequestLock();
  GlobalLogger.Print("websocket stopped");
}

MessageList hvrestClass::JoinWebsocket() {
  MessageList messages;
  WaitForWebsocketStart();
  if (!websocketRunning) return messages;
  GlobalLogger.Print("joining websocket");
  try {
    // After a failure nothing more comes; a timer of the stream may still be pending.
    while (!websocket->HasFailed() &&
           websocketTask.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    }
    if (websocket->HasFailed()) ioContext->stop();
    websocketTask.get();
    messages.Merge(websocket->GetMessages());
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, className, "JoinWebsocket");
  }
  FreeWebsocketObjects();
  websocketRunning = false;
  ReleaseRequestLock();
  GlobalLogger.Print("websocket stopped");
  return messages;
}

void hvrestClass::FreeWebsocketObjects() {
  if (websocketTask.valid()) {
    if (ioContext) ioContext->stop();
    try {
      websocketTask.get();
    } catch (const std::exception&) {
      // The run is being abandoned; what escaped it no longer matters.
    }
  }
  websocketTask = {};
  websocket.reset();
  // Destroying the context destroys abandoned steps and with them the last references to
  // the websocket, whose sockets close while the TLS context still exists.
  ioContext.reset();
  tlsContext.reset();
}

MessageList hvrestClass::ForwardWebsocketLog(void* user, CloudLogRecord record) {
  auto* client = static_cast<hvrestClass*>(user);
  if (client == nullptr || client->statusCallback == nullptr)
    return MessageListWithError("internal: websocket log without a status callback");
  return client->statusCallback(client->statusOwner, record.logText, record.hasError, record.finished);
}
