/*
 * Runs one websocket connection, over plain TCP or TLS and directly or through an HTTP proxy, and
 * hands the log records it receives to a callback. Run or RunViaProxy starts a chain of
 * asynchronous steps in which each completion handler starts the next: resolve, connect, proxy
 * tunnel, TLS handshake, websocket handshake, first message, then one read after another. The
 * handlers hold a shared pointer to the object, so it must be owned by a std::shared_ptr and lives
 * while a step is pending. A failing step ends in Fail, which records the error and tells the
 * callback. The chain advances only while someone runs the io_context.
 */
#include "cloud/hvwebsocketClass.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/TextHelpers.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// dump supplies the quotes and escapes for the token: the token ab"c with id 7 gives {"authToken":
// "ab\"c", "LogClient": 7}. A token that is not UTF-8 makes dump throw.
std::string BuildWebsocketFirstMessage(const std::string& token, int64_t simulationId) {
  // Only the token is escaped; the object itself keeps its fixed key order and blanks.
  return "{\"authToken\": " + nlohmann::json(token).dump() + ", \"LogClient\": " + std::to_string(simulationId) +
         "}";
}

namespace {
// Error texts of the libraries may in principle hold bytes that are not UTF-8.
std::wstring WideText(const std::string& text) {
  // The fallback matters to Fail: an exception from the conversion would leave it before the
  // callback is told and the failure flag is set.
  try {
    return Utf8ToWide(text);
  } catch (const std::exception&) {
    return WideFromNarrow(text);
  }
}

// Gives a timed-out lookup the same text that a timeout on the TCP stream has.
std::string TimeoutText() { return beast::error_code(beast::error::timeout).message(); }

// A dead peer ends the silent log read as a "read" failure after about two minutes: idle 60 s,
// then 6 probes 10 s apart.
void SwitchOnKeepAlive(tcp::socket& socket) {
  // The log read has no time limit of its own, so these probes are what notices a peer that
  // vanished. Errors are ignored because the connection also works without them.
  boost::system::error_code ignored;
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  const int idle = 60;
  const int interval = 10;
  const int probes = 6;
  setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

bool IsAddressLiteral(const std::string& host) {
  boost::system::error_code error;
  asio::ip::make_address(host, error);
  return !error;
}
}  // namespace

// Holds the Boost objects that pending steps refer to, so they have to live as long as the
// connection object. Both websocket streams are constructed, but the TLS flag passed to Tcp and
// WithStream decides which one is used; the same flag has to be given throughout a run.
struct hvwebsocketClass::Streams {
  Streams(asio::io_context& io, ssl::context& tls)
      : ioContext(io), resolver(io), tlsStream(io, tls), plainStream(io), stepTimer(io) {}

  // The lowest layer is the tcp_stream, whose expires_after bounds the connect and the handshakes
  // and writes layered above it.
  beast::tcp_stream& Tcp(bool useTls) {
    return useTls ? beast::get_lowest_layer(tlsStream) : beast::get_lowest_layer(plainStream);
  }
  // Runs the operation on the websocket stream the TLS flag selects.
  template <typename Operation>
  void WithStream(bool useTls, Operation&& operation) {
    // Both branches are compiled, so the operation has to be a generic callable that fits either
    // stream type.
    if (useTls)
      operation(tlsStream);
    else
      operation(plainStream);
  }

  asio::io_context& ioContext;
  tcp::resolver resolver;
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> tlsStream;
  websocket::stream<beast::tcp_stream> plainStream;
  // Collects one message; ParseLogMessage must empty it before the next read, which appends.
  beast::flat_buffer receiveBuffer;
  // Bounds the steps that have no time limit of their own (resolving).
  asio::steady_timer stepTimer;
  // Tells a lookup cancelled by the timer from one that failed or was cancelled by a close.
  bool stepTimedOut = false;
  tcp::resolver::results_type endpoints;
  // A member because the asynchronous write refers to the request until it has completed.
  http::request<http::empty_body> proxyRequest;
  beast::flat_buffer proxyBuffer;
  // A parser serves a single message, so a new one is made for each proxy reply.
  std::unique_ptr<http::response_parser<http::empty_body>> proxyParser;
};

hvwebsocketClass::hvwebsocketClass(asio::io_context& ioContext, ssl::context& tlsContext, bool useTls,
                                   WebsocketLogCallback logCallback, void* callbackUser,
                                   std::chrono::milliseconds stepLimit)
    : streams(std::make_unique<Streams>(ioContext, tlsContext)),
      tlsFlag(useTls),
      userPointer(callbackUser),
      callback(logCallback),
      limit(stepLimit) {}

// Defined here, where Streams is complete; the unique_ptr cannot delete an incomplete type.
hvwebsocketClass::~hvwebsocketClass() = default;

// Stores the texts in members, since later steps need them long after this call has returned, and
// only starts the lookup. serverName is the name that the TLS certificate is checked against and
// may differ from the host that is connected to.
void hvwebsocketClass::Run(std::string host, int port, std::string target, std::string firstMessage,
                           std::string serverName) {
  hostText = std::move(host);
  targetText = std::move(target);
  firstMessageText = std::move(firstMessage);
  tlsServerName = std::move(serverName);
  proxyFlag = false;
  connected = false;
  cancelFlag = false;
  // Takes the member because host has been moved from by now.
  StartResolve(hostText, std::to_string(port));
}

void hvwebsocketClass::RunViaProxy(std::string proxy, std::string host, int port, std::string target,
                                   std::string firstMessage, std::string serverName) {
  // Here hostText carries the port, as the CONNECT request needs it; the websocket handshake later
  // sends the same text as its host.
  hostText = host + ":" + std::to_string(port);
  targetText = std::move(target);
  firstMessageText = std::move(firstMessage);
  tlsServerName = std::move(serverName);
  proxyFlag = true;
  connected = false;
  cancelFlag = false;
  // Split at the last ':' so that a bracketed IPv6 proxy host keeps its colons.
  std::string proxyHost;
  std::string proxyPort;
  // "[a:b]:80" has closing at 4 and colon at 5, which gives host "a:b" and port "80". In "[a:b]"
  // the last colon lies inside the brackets, so both parts stay empty and the address is refused
  // below. Without a leading bracket, "proxy:8080" is split at its last colon.
  const size_t closing = proxy.find(']');
  const size_t colon = proxy.rfind(':');
  if (!proxy.empty() && proxy.front() == '[') {
    if (closing != std::string::npos && closing + 1 == colon) {
      proxyHost = proxy.substr(1, closing - 1);
      proxyPort = proxy.substr(colon + 1);
    }
  } else if (colon != std::string::npos) {
    proxyHost = proxy.substr(0, colon);
    proxyPort = proxy.substr(colon + 1);
  }
  if (proxyHost.empty() || proxyPort.empty()) {
    // Reported on the I/O thread like every other failure; nothing is connected.
    const std::string text = "proxy address '" + proxy + "' needs the form host:port";
    asio::post(streams->ioContext, [self = shared_from_this(), text] { self->Fail(text, "resolve"); });
    return;
  }
  StartResolve(proxyHost, proxyPort);
}

// Lets a timer race the lookup. If the timer wins, it sets stepTimedOut and cancels the resolver,
// whose handler then runs with an error and reports a timeout instead of a cancel. If the lookup
// ends first, it cancels the timer.
void hvwebsocketClass::StartResolve(const std::string& host, const std::string& service) {
  streams->stepTimedOut = false;
  streams->stepTimer.expires_after(limit);
  streams->stepTimer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (error) return;  // the lookup ended first
    self->streams->stepTimedOut = true;
    self->streams->resolver.cancel();
  });
  streams->resolver.async_resolve(
      host, service, [self = shared_from_this()](const beast::error_code& error, tcp::resolver::results_type results) {
        // Without this the timer would stay pending and keep the I/O context running until the
        // limit had passed.
        self->streams->stepTimer.cancel();
        if (error) return self->Fail(self->streams->stepTimedOut ? TimeoutText() : error.message(), "resolve");
        self->streams->endpoints = std::move(results);
        self->OnConnect();
      });
}

void hvwebsocketClass::OnConnect() {
  beast::tcp_stream& tcpStream = streams->Tcp(tlsFlag);
  // One limit covers the whole connect, however many endpoints are tried. Later steps set it anew,
  // so each has the full time for itself.
  tcpStream.expires_after(limit);
  tcpStream.async_connect(streams->endpoints,
                          [self = shared_from_this()](const beast::error_code& error, const tcp::endpoint&) {
                            if (error) return self->Fail(error.message(), "connect");
                            // Has to wait until the connect is done: the options belong to the
                            // socket that is now open.
                            SwitchOnKeepAlive(self->streams->Tcp(self->tlsFlag).socket());
                            if (self->proxyFlag)
                              self->StartProxyTunnel();
                            else if (self->tlsFlag)
                              self->StartTlsHandshake();
                            else
                              self->StartWebsocketHandshake();
                          });
}

// Asks the proxy for a tunnel to hostText and goes on only when it answers 200. After that the
// same TCP stream leads to the server, so the TLS or websocket handshake runs on it as on a direct
// connection.
void hvwebsocketClass::StartProxyTunnel() {
  // HTTP/1.1 needs a Host field on CONNECT too; strict proxies refuse the request without it.
  streams->proxyRequest = http::request<http::empty_body>(http::verb::connect, hostText, 11);
  streams->proxyRequest.set(http::field::host, hostText);
  beast::tcp_stream& tcpStream = streams->Tcp(tlsFlag);
  tcpStream.expires_after(limit);
  http::async_write(tcpStream, streams->proxyRequest, [self = shared_from_this()](const beast::error_code& error,
                                                                                  size_t) {
    if (error) return self->Fail(error.message(), "proxywrite");
    Streams& streams = *self->streams;
    streams.proxyParser = std::make_unique<http::response_parser<http::empty_body>>();
    // A reply to CONNECT has no body to wait for; bytes behind the header are dropped.
    streams.proxyParser->skip(true);
    // The write's limit must not eat into the wait for the reply, so the clock starts again.
    streams.Tcp(self->tlsFlag).expires_after(self->limit);
    http::async_read_header(streams.Tcp(self->tlsFlag), streams.proxyBuffer, *streams.proxyParser,
                            [self](const beast::error_code& readError, size_t) {
                              if (readError) return self->Fail(readError.message(), "proxyread");
                              const auto& reply = self->streams->proxyParser->get();
                              // Other codes end the run with the proxy's own words, for example
                              // "proxy answered 403 Forbidden".
                              if (reply.result_int() != 200)
                                return self->Fail("proxy answered " + std::to_string(reply.result_int()) + " " +
                                                      std::string(reply.reason()),
                                                  "proxyreadresult");
                              self->streams->proxyBuffer.clear();
                              if (self->tlsFlag)
                                self->StartTlsHandshake();
                              else
                                self->StartWebsocketHandshake();
                            });
  });
}

void hvwebsocketClass::StartTlsHandshake() {
  auto& tlsLayer = streams->tlsStream.next_layer();
  // Server name indication carries host names only, never an address.
  if (!IsAddressLiteral(tlsServerName) &&
      SSL_set_tlsext_host_name(tlsLayer.native_handle(), tlsServerName.c_str()) != 1) {
    // OpenSSL keeps the reason in its error queue; it is taken from there to give a readable text.
    return Fail(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()).message(),
                "ssl_handshake");
  }
  boost::system::error_code error;
  // Must be set before the handshake starts. verify_peer checks the certificate chain, and the
  // callback checks that the certificate was issued for tlsServerName; without it a valid
  // certificate for another host would pass.
  tlsLayer.set_verify_mode(ssl::verify_peer, error);
  if (!error) tlsLayer.set_verify_callback(ssl::host_name_verification(tlsServerName), error);
  if (error) return Fail(error.message(), "ssl_handshake");
  streams->Tcp(true).expires_after(limit);
  tlsLayer.async_handshake(ssl::stream_base::client, [self = shared_from_this()](const beast::error_code& failure) {
    if (failure) return self->Fail(failure.message(), "ssl_handshake");
    self->StartWebsocketHandshake();
  });
}

void hvwebsocketClass::StartWebsocketHandshake() {
  // From here the websocket's own limits apply to the opening and closing handshakes; the
  // log read has none.
  streams->Tcp(tlsFlag).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = limit;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  // The lambda may capture locals by reference because WithStream runs it before returning; only
  // the handler inside it runs later and therefore holds self.
  streams->WithStream(tlsFlag, [&](auto& stream) {
    stream.set_option(timeouts);
    // Only Host, Upgrade, Connection, Sec-WebSocket-Key and Sec-WebSocket-Version go out.
    stream.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.erase(http::field::user_agent); }));
    websocket::permessage_deflate noCompression;
    // The client then does not offer compression, so messages arrive uncompressed.
    noCompression.client_enable = false;
    stream.set_option(noCompression);
    stream.async_handshake(hostText, targetText, [self = shared_from_this()](const beast::error_code& error) {
      if (error) return self->Fail(error.message(), "handshake");
      self->OnHandshake();
    });
  });
}

void hvwebsocketClass::OnHandshake() {
  // The first write is bounded on the TCP layer; the bound is lifted once it is done.
  streams->Tcp(tlsFlag).expires_after(limit);
  streams->WithStream(tlsFlag, [&](auto& stream) {
    stream.text(true);
    // asio::buffer only points at the text, so firstMessageText is a member and must not change
    // until OnWrite.
    stream.async_write(asio::buffer(firstMessageText), [self = shared_from_this()](const beast::error_code& error,
                                                                                 size_t) {
      if (error) return self->Fail(error.message(), "write");
      self->OnWrite();
    });
  });
  // Fail clears connected but not everConnected, so a run that connected and ended between two
  // looks of another thread can still be recognised. The write's handler cannot run inside
  // async_write; on a single I/O thread both flags are therefore set before it can fail.
  everConnected = true;
  connected = true;
}

void hvwebsocketClass::OnWrite() {
  // The log may stay silent for long; a limit left over from the write would end the read.
  streams->Tcp(tlsFlag).expires_never();
  StartRead();
}

// async_read completes with a whole message. The next read starts only from OnRead, so no two
// reads are pending together.
void hvwebsocketClass::StartRead() {
  streams->WithStream(tlsFlag, [&](auto& stream) {
    stream.async_read(streams->receiveBuffer, [self = shared_from_this()](const beast::error_code& error, size_t) {
      if (error) return self->Fail(error.message(), "read");
      self->OnRead();
    });
  });
}

void hvwebsocketClass::OnRead() {
  ParseLogMessage();
  // The callback's own errors are merged into messages, so the owner can end the run by returning
  // one. After the last record no further read is started.
  if (record.finished || record.hasError || messages.hasError)
    CloseOnIoThread();
  else
    StartRead();
}

void hvwebsocketClass::ParseLogMessage() {
  try {
    lastMessage = beast::buffers_to_string(streams->receiveBuffer.data());
    // An empty message is passed over: the callback is not called, and OnRead goes by the record
    // as it stood.
    if (lastMessage.empty()) return;
    const nlohmann::json message = nlohmann::json::parse(lastMessage);
    // A missing member is one of the wrong type; at() throws for both, and on a non-object.
    const nlohmann::json& hasError = message.at("hasError");
    const nlohmann::json& finished = message.at("finished");
    const nlohmann::json& logText = message.at("logText");
    // Tested before the first assignment, so a message with a wrong member type leaves record
    // unchanged.
    if (!hasError.is_boolean() || !finished.is_boolean() || !logText.is_string())
      throw std::invalid_argument("wrong member type");
    record.hasError = hasError.get<bool>();
    record.finished = finished.get<bool>();
    record.logText = Utf8ToWide(logText.get<std::string>());
    messages.Merge(callback(userPointer, record));
    streams->receiveBuffer.consume(streams->receiveBuffer.size());
  } catch (...) {
    // The bytes have to go on this path too, or they would stand in front of whatever is read
    // next. The error added here makes OnRead close the connection.
    streams->receiveBuffer.consume(streams->receiveBuffer.size());
    messages.AddError("revieced log-data is corrupt");
  }
}

// For calls from another thread: the streams are not meant for use by two threads at once, so the
// work is posted to the one that runs the I/O context.
void hvwebsocketClass::Close() {
  asio::post(streams->ioContext, [self = shared_from_this()] { self->CloseOnIoThread(); });
}

void hvwebsocketClass::CloseOnIoThread() {
  // Set before anything is closed, because the steps that end through the closing reach Fail,
  // which chooses its wording by this flag.
  cancelFlag = true;
  // The owner's Close and the end of the log can both lead here; only the first may start a
  // closing handshake.
  if (closeStarted) return;
  closeStarted = true;
  bool open = false;
  streams->WithStream(tlsFlag, [&](auto& stream) { open = stream.is_open(); });
  if (!open) {
    // Still connecting: the pending step ends at once and is reported as a cancel.
    boost::system::error_code ignored;
    streams->resolver.cancel();
    streams->Tcp(tlsFlag).socket().close(ignored);
    return;
  }
  streams->WithStream(tlsFlag, [&](auto& stream) {
    // An orderly close is not reported. A failed one, such as a peer that does not answer within
    // the handshake limit, goes to Fail as a cancel.
    stream.async_close(websocket::close_reason(websocket::close_code::normal),
                       [self = shared_from_this()](const beast::error_code& error) {
                         if (error) self->Fail(error.message(), "close");
                       });
  });
}

// Turns a failed step into a message and a last record for the callback. With step "read" and
// error "End of file" the message is "in cloud websocket: read: End of file"; once cancelFlag is
// set it is "user cancel", and the detail goes only into the record.
void hvwebsocketClass::Fail(const std::string& errorText, const char* step) {
  const std::string stepText = std::string(step);
  if (!cancelFlag) {
    messages.AddError("in cloud websocket: " + stepText + ": " + errorText);
    record.logText = WideText("error retrieving log: " + stepText + " : " + errorText);
  } else {
    messages.AddError("user cancel");
    record.logText = WideText("user cancel with error message: " + stepText + " : " + errorText);
  }
  record.hasError = true;
  record.finished = false;
  connected = false;
  // The callback comes before failed is set, so a thread that waits for the failure finds this
  // callback done and its messages merged.
  CallLogCallback();
  failed = true;
}

// Exceptions from the owner's callback must not leave here: they would skip the failure flag in
// Fail and come out of the I/O context's run. They become messages instead.
void hvwebsocketClass::CallLogCallback() {
  try {
    messages.Merge(callback(userPointer, record));
  } catch (const std::exception& exception) {
    messages.AddError(exception.what());
  } catch (...) {
    messages.AddError("internal: the websocket's log callback threw an unknown exception");
  }
}
