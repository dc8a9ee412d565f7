/*
 * Runs a loopback HTTP and HTTPS server. Start opens one listener per enabled scheme, each with an
 * accept thread that also reaps finished connections, and every accepted connection gets its own
 * thread running ServeConnection. That thread completes any TLS handshake, then loops: it reads a
 * request, records it, picks a handler through Dispatch and sends the ScriptedReply with Answer,
 * until either side ends the connection. Routes, the request record, connection spans and the
 * stopping_ flag are all guarded by mutex_. The changed_ condition wakes waiters when a request
 * arrives or Stop begins.
 */
#include "test-server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "http-wire.h"
#include "test-certificates.h"

namespace tessaly::sim {

namespace {

// A request head longer than this makes ReadRequest return false, which ends the connection.
constexpr std::size_t kMaxHeadBytes = 1 << 20;
// Every waiting loop polls in slices this long and then re-checks stopping_, which bounds how long
// Stop waits for a thread.
constexpr int kPollSliceMs = 50;

// Returns nullptr when the shared certificate PEM is empty or any step fails. After
// SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey the context holds its own references, so the
// parsed copies and BIOs are freed on both paths.
SSL_CTX* MakeServerContext() {
  const TestCertificates& certificates = SharedTestCertificates();
  if (certificates.leafCertPem.empty()) return nullptr;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) return nullptr;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  BIO* certBio = BIO_new_mem_buf(certificates.leafCertPem.data(),
                                 static_cast<int>(certificates.leafCertPem.size()));
  BIO* keyBio = BIO_new_mem_buf(certificates.leafKeyPem.data(),
                                static_cast<int>(certificates.leafKeyPem.size()));
  X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
  const bool ok = cert && key && SSL_CTX_use_certificate(context, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  if (!ok) {
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

// Binding port 0 lets the kernel pick a free port, which getsockname reads back into `port`.
// Returns the listening fd, or -1 with the socket already closed.
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// Owned by listeners_. Its thread runs AcceptLoop with a raw pointer, so Stop joins that thread
// before the Listener is destroyed.
struct TestServer::Listener {
  int fd = -1;
  int port = 0;
  bool tls = false;
  std::thread thread;
};

// Owned by connections_. Its own thread sets `finished` as its last step, after which AcceptLoop
// or Stop joins it and frees `ssl` and `fd`. `buffer` keeps bytes read but not yet consumed, so
// pipelined requests wait there.
struct TestServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  bool tls = false;
  int localPort = 0;
  std::size_t number = 0;
  std::atomic<bool> finished{false};
  std::thread thread;
  std::string buffer;

  // Bytes read into `buffer`; false at end of stream or error.
  bool ReadMore() {
    char chunk[16384];
    long got = 0;
    if (ssl) {
      got = SSL_read(ssl, chunk, sizeof chunk);
    } else {
      got = ::recv(fd, chunk, sizeof chunk, 0);
    }
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  // Loops until every byte is sent. Each SSL_write is capped at 1 MiB because it takes an int
  // length.
  bool Write(std::string_view data) {
    while (!data.empty()) {
      long sent = 0;
      if (ssl) {
        sent = SSL_write(ssl, data.data(),
                         static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
      } else {
        sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      }
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
};

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : options_(options) {
  // OpenSSL's exit handler must run after this server's destructor.
  OPENSSL_init_ssl(0, nullptr);
  fallback_ = [](const RecordedRequest&) { return ScriptedReply::Status(404, "not found"); };
}

TestServer::~TestServer() { Stop(); }

std::string TestServer::HttpBase() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }
std::string TestServer::HttpsBase() const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_);
}
std::string TestServer::CaBundlePath() const { return SharedTestCaBundlePath(); }

// Runs at most once per object: a later call returns false, even after Stop, since started_ is
// never reset.
bool TestServer::Start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return false;
    started_ = true;
  }
  // A peer that hangs up mid-reply must not kill the test process; SSL_write
  // has no MSG_NOSIGNAL.
  static std::once_flag ignorePipe;
  std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });

  if (options_.https) {
    sslContext_ = MakeServerContext();
    if (!sslContext_) return false;
  }
  // The plain listener starts before the TLS one. If either fails to listen, Stop tears down
  // whatever was started, including the TLS context.
  for (const bool tls : {false, true}) {
    if ((tls && !options_.https) || (!tls && !options_.http)) continue;
    auto listener = std::make_unique<Listener>();
    listener->tls = tls;
    listener->fd = ListenOnLoopback(listener->port);
    if (listener->fd < 0) {
      Stop();
      return false;
    }
    (tls ? httpsPort_ : httpPort_) = listener->port;
    // The pointer stays valid after the move because listeners_ keeps owning the same object.
    Listener* raw = listener.get();
    {
      std::lock_guard lock(mutex_);
      listeners_.push_back(std::move(listener));
    }
    raw->thread = std::thread([this, raw] { AcceptLoop(raw); });
  }
  return true;
}

// Order matters. Accept threads are joined before their fds close, and they see stopping_ within
// one poll slice. Connection sockets are then shut down under the lock so blocked reads and writes
// return before joining. A second call finds both vectors empty.
void TestServer::Stop() {
  std::vector<std::unique_ptr<Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    listeners.swap(listeners_);
  }
  changed_.notify_all();
  for (auto& listener : listeners) {
    if (listener->thread.joinable()) listener->thread.join();
    if (listener->fd >= 0) ::close(listener->fd);
  }
  std::vector<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
    for (auto& connection : connections) ::shutdown(connection->fd, SHUT_RDWR);
  }
  for (auto& connection : connections) {
    if (connection->thread.joinable()) connection->thread.join();
    if (connection->ssl) SSL_free(connection->ssl);
    ::close(connection->fd);
  }
  if (sslContext_) {
    SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
    sslContext_ = nullptr;
  }
}

// Reaping happens here, under the lock, and only for connections whose thread has finished its
// work, so join waits only for the thread to return.
void TestServer::AcceptLoop(Listener* listener) {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Reap connections that have ended, so a long run does not pile threads up.
      for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->finished.load()) {
          (*it)->thread.join();
          if ((*it)->ssl) SSL_free((*it)->ssl);
          ::close((*it)->fd);
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
    }
    pollfd watch{listener->fd, POLLIN, 0};
    // A poll timeout or error loops back to re-check stopping_ and to reap.
    if (::poll(&watch, 1, kPollSliceMs) <= 0) continue;
    const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->tls = listener->tls;
    connection->localPort = listener->port;
    Connection* raw = connection.get();
    // The lock is held to the end of this iteration. If Stop began after the poll, the new socket
    // is closed instead of served.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Numbers start at 1 and equal the span's index plus one, which NoteClosed relies on.
    connection->number = ++connectionCount_;
    ConnectionSpan span;
    span.number = connection->number;
    span.localPort = listener->port;
    span.opened = std::chrono::steady_clock::now();
    span.closed = span.opened;
    spans_.push_back(span);
    connections_.push_back(std::move(connection));
    // The thread starts while the lock is held; its Connection lives until reaped after `finished`
    // is set.
    raw->thread = std::thread([this, raw] { ServeConnection(raw); });
  }
}

// True when the full duration passed; false as soon as stopping_ is set.
bool TestServer::SleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

// An exact path wins; otherwise the longest matching prefix does. With "/a" and "/a/b" registered,
// "/a/b/c" picks "/a/b", and the >= lets an empty prefix match when nothing longer does. The
// handler is copied under the lock and called outside it, so it may block or call server methods
// that take mutex_.
ScriptedReply TestServer::Dispatch(const RecordedRequest& request) {
  RouteHandler handler;
  {
    std::lock_guard lock(mutex_);
    const std::string path = request.Path();
    if (auto exact = exactRoutes_.find(path); exact != exactRoutes_.end()) {
      handler = exact->second;
    } else {
      std::size_t best = 0;
      for (const auto& [prefix, candidate] : prefixRoutes_) {
        if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best) {
          best = prefix.size();
          handler = candidate;
        }
      }
    }
    if (!handler) handler = fallback_;
  }
  return handler(request);
}

// The request is recorded before it is answered, so WaitForRequests sees it even when the reply
// stalls.
void TestServer::ServeConnection(Connection* connection) {
  if (connection->tls) {
    connection->ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
    if (!connection->ssl || SSL_set_fd(connection->ssl, connection->fd) != 1 ||
        SSL_accept(connection->ssl) != 1) {
      // Clears the errors the failed handshake left in OpenSSL's per-thread error queue.
      ERR_clear_error();
      NoteClosed(connection->number);
      connection->finished.store(true);
      return;
    }
  }
  RecordedRequest request;
  while (ReadRequest(connection, request)) {
    request.arrived = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(mutex_);
      // The sequence is the request's 1-based place in the current record, so it restarts at 1
      // after ClearRequests.
      request.sequence = requests_.size() + 1;
      requests_.push_back(request);
    }
    changed_.notify_all();
    if (!Answer(connection, request, Dispatch(request))) break;
    request = RecordedRequest{};
  }
  NoteClosed(connection->number);
  connection->finished.store(true);
}

// Ignores number 0 and unknown numbers, and keeps only the first close time.
void TestServer::NoteClosed(std::size_t number) {
  std::lock_guard lock(mutex_);
  if (number == 0 || number > spans_.size()) return;
  ConnectionSpan& span = spans_[number - 1];
  if (!span.open) return;
  span.open = false;
  span.closed = std::chrono::steady_clock::now();
}

// Consumes the head and its blank line from the buffer. Bytes past the body stay there for the
// next request.
bool TestServer::ReadRequest(Connection* connection, RecordedRequest& request) {
  std::size_t headEnd;
  while ((headEnd = connection->buffer.find("\r\n\r\n")) == std::string::npos) {
    if (connection->buffer.size() > kMaxHeadBytes || !connection->ReadMore()) return false;
  }
  request.tls = connection->tls;
  request.tlsResumed = connection->ssl && SSL_session_reused(connection->ssl) == 1;
  request.localPort = connection->localPort;
  request.connection = connection->number;
  ParseRequestHead(std::string_view(connection->buffer).substr(0, headEnd), request);
  connection->buffer.erase(0, headEnd + 4);
  if (Lower(request.Header("Expect")) == "100-continue" &&
      !connection->Write("HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  // Chunked framing takes precedence over Content-Length. A length that is not a number parses as
  // 0, giving an empty body.
  if (Lower(request.Header("Transfer-Encoding")).find("chunked") != std::string::npos)
    return ReadChunkedBody(connection, request.body);
  if (const std::string length = request.Header("Content-Length"); !length.empty()) {
    const std::size_t size = std::strtoull(length.c_str(), nullptr, 10);
    while (connection->buffer.size() < size)
      if (!connection->ReadMore()) return false;
    request.body = connection->buffer.substr(0, size);
    connection->buffer.erase(0, size);
  }
  return true;
}

// Each size line is parsed as hex, so anything after the digits is ignored. A data chunk needs its
// size plus the 2 bytes of its CRLF. For example, "5\r\nhello\r\n0\r\n\r\n" yields "hello". After
// the zero chunk, one more line is consumed.
bool TestServer::ReadChunkedBody(Connection* connection, std::string& body) {
  while (true) {
    std::size_t lineEnd;
    while ((lineEnd = connection->buffer.find("\r\n")) == std::string::npos)
      if (!connection->ReadMore()) return false;
    const std::size_t size =
        std::strtoul(connection->buffer.substr(0, lineEnd).c_str(), nullptr, 16);
    connection->buffer.erase(0, lineEnd + 2);
    if (size == 0) {
      while ((lineEnd = connection->buffer.find("\r\n")) == std::string::npos)
        if (!connection->ReadMore()) return false;
      connection->buffer.erase(0, lineEnd + 2);
      return true;
    }
    while (connection->buffer.size() < size + 2)
      if (!connection->ReadMore()) return false;
    body.append(connection->buffer, 0, size);
    connection->buffer.erase(0, size + 2);
  }
}

// The delay comes first, and the reply is abandoned if Stop interrupts it. The connection stays
// open only without closeAfter, "Connection: close" or HTTP/1.0. A HEAD request gets the head
// without the body. A normal reply whose head lacks a Content-Length must close to mark where the
// body ends.
bool TestServer::Answer(Connection* connection, const RecordedRequest& request,
                        const ScriptedReply& reply) {
  if (reply.delay.count() > 0 && !SleepUnlessStopped(reply.delay)) return false;
  bool keepOpen = !reply.closeAfter && Lower(request.Header("Connection")) != "close" &&
                  request.version != "HTTP/1.0";
  const bool head = request.method == "HEAD";
  bool hasLength = false;
  switch (reply.kind) {
    case ScriptedReply::Kind::kClose:
      return false;
    case ScriptedReply::Kind::kStall:
      StallUntilClosed(connection);
      return false;
    case ScriptedReply::Kind::kRaw:
      if (!connection->Write(reply.raw)) return false;
      break;
    case ScriptedReply::Kind::kStream:
      if (!connection->Write(ReplyHead(reply, hasLength)) || head) return false;
      // The body is sent again after each interval until a write fails or Stop interrupts the
      // sleep.
      while (connection->Write(reply.body)) {
        if (!SleepUnlessStopped(reply.streamInterval)) break;
      }
      return false;
    case ScriptedReply::Kind::kStallAfterHeaders: {
      std::string out = ReplyHead(reply, hasLength);
      if (!head) out += reply.body.substr(0, reply.stallAfterBytes);
      if (connection->Write(out)) StallUntilClosed(connection);
      return false;
    }
    case ScriptedReply::Kind::kNormal: {
      std::string out = ReplyHead(reply, hasLength);
      if (!head) out += reply.body;
      if (!connection->Write(out)) return false;
      if (!hasLength) keepOpen = false;
      break;
    }
  }
  // Half-closing the write side lets the client see the end of the reply. Returning false ends
  // ServeConnection's loop.
  if (!keepOpen) ::shutdown(connection->fd, SHUT_WR);
  return keepOpen;
}

// Incoming data is discarded. The stall ends when the peer closes, on a read or poll error, or
// within one poll slice after Stop.
void TestServer::StallUntilClosed(Connection* connection) {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd watch{connection->fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, kPollSliceMs);
    if (ready < 0) return;
    if (ready > 0) {
      connection->buffer.clear();
      if (!connection->ReadMore()) return;
    }
  }
}

// Registering a path again replaces the earlier handler; the same holds for prefixes.
void TestServer::Route(std::string path, RouteHandler handler) {
  std::lock_guard lock(mutex_);
  exactRoutes_[std::move(path)] = std::move(handler);
}

void TestServer::RoutePrefix(std::string prefix, RouteHandler handler) {
  std::lock_guard lock(mutex_);
  prefixRoutes_[std::move(prefix)] = std::move(handler);
}

void TestServer::SetFallback(RouteHandler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::vector<RecordedRequest> TestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void TestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Counts the current record only, so after ClearRequests the count starts again from zero.
bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::size_t TestServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connectionCount_;
}

std::vector<ConnectionSpan> TestServer::Connections() const {
  std::lock_guard lock(mutex_);
  return spans_;
}

std::string ConnectToFor(const TestServer& server, const std::vector<std::string>& hosts) {
  std::string value;
  for (const std::string& host : hosts) {
    if (!value.empty()) value += ",";
    value += host + ":80:127.0.0.1:" + std::to_string(server.HttpPort());
    value += "," + host + ":443:127.0.0.1:" + std::to_string(server.HttpsPort());
  }
  return value;
}

}  // namespace tessaly::sim
