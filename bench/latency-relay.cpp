// latency-relay: a TCP relay on loopback that makes a link with a round-trip
// time out of loopback, for timing the program as a user's connection would
// see it. The kernel's traffic shaping is not always available (no netem),
// so the relay delays the bytes itself.
//
// Every chunk read in either direction is passed on `delay` later, in order;
// a new connection's first bytes wait one more round trip, as a TCP handshake
// costs one before the client may send. Bandwidth is not limited.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: latency-relay --delay-ms N [--ready-file FILE] TARGET_PORT...\n"
    "Listens on a free 127.0.0.1 port per target port and forwards each connection\n"
    "to 127.0.0.1:TARGET_PORT, every chunk delayed N ms in each direction (a round\n"
    "trip of 2N ms) and a new connection's first bytes one round trip more.\n"
    "Writes the listening ports, in the order of the targets, to FILE once ready\n"
    "(also to standard output). Stops on SIGTERM or SIGINT.\n";

std::atomic<bool> stopping{false};

void OnSignal(int) { stopping.store(true); }

// One direction of a connection: read as it comes, written when due.
class Pipe {
 public:
  Pipe(int from, int to, Clock::duration delay, Clock::time_point openAt)
      : from_(from), to_(to), delay_(delay), openAt_(openAt) {}

  void Read() {
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t got = ::recv(from_, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      const Clock::time_point due = std::max(Clock::now(), openAt_) + delay_;
      std::lock_guard lock(mutex_);
      if (got <= 0) {
        chunks_.push_back({due, {}, true});
        changed_.notify_all();
        return;
      }
      chunks_.push_back({due, std::string(buffer.data(), static_cast<std::size_t>(got)), false});
      changed_.notify_all();
    }
  }

  // False when the other side could not take the bytes.
  bool Write() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !chunks_.empty(); });
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
      }
      std::this_thread::sleep_until(chunk.due);
      if (chunk.end) {
        ::shutdown(to_, SHUT_WR);
        return true;
      }
      std::size_t sent = 0;
      while (sent < chunk.bytes.size()) {
        const ssize_t n =
            ::send(to_, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
      }
    }
  }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool end = false;
  };
  int from_;
  int to_;
  Clock::duration delay_;
  Clock::time_point openAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;
};

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void NoDelay(int fd) {
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void Relay(int client, int targetPort, Clock::duration delay) {
  const Clock::time_point accepted = Clock::now();
  const int server = ConnectTo(targetPort);
  if (server < 0) {
    ::close(client);
    return;
  }
  NoDelay(client);
  NoDelay(server);
  // The client may send only once its handshake's round trip is over.
  Pipe up(client, server, delay, accepted + 2 * delay);
  Pipe down(server, client, delay, accepted);
  auto writer = [](Pipe& pipe, int a, int b) {
    // A side that cannot take bytes ends the whole connection.
    if (!pipe.Write()) {
      ::shutdown(a, SHUT_RDWR);
      ::shutdown(b, SHUT_RDWR);
    }
  };
  std::thread upReader([&] { up.Read(); });
  std::thread downReader([&] { down.Read(); });
  std::thread upWriter([&] { writer(up, client, server); });
  writer(down, client, server);
  upWriter.join();
  upReader.join();
  downReader.join();
  ::close(client);
  ::close(server);
}

int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

void AcceptLoop(int listener, int targetPort, Clock::duration delay) {
  while (!stopping.load()) {
    pollfd watch{listener, POLLIN, 0};
    if (::poll(&watch, 1, 100) <= 0) continue;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread(Relay, client, targetPort, delay).detach();
  }
}

bool ParseNumber(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  long delayMs = -1;
  std::string readyFile;
  std::vector<int> targets;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long value = 0;
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--delay-ms" && i + 1 < argc && ParseNumber(argv[i + 1], 0, 60000, value)) {
      delayMs = value;
      ++i;
    } else if (arg == "--ready-file" && i + 1 < argc) {
      readyFile = argv[++i];
    } else if (ParseNumber(arg, 1, 65535, value)) {
      targets.push_back(static_cast<int>(value));
    } else {
      std::cerr << "latency-relay: bad argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (delayMs < 0 || targets.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  const Clock::duration delay = std::chrono::milliseconds(delayMs);
  std::string ports;
  std::vector<std::thread> loops;
  for (const int target : targets) {
    int port = 0;
    const int listener = Listen(port);
    if (listener < 0) {
      std::cerr << "latency-relay: cannot listen on 127.0.0.1\n";
      return 1;
    }
    if (!ports.empty()) ports += ' ';
    ports += std::to_string(port);
    loops.emplace_back(AcceptLoop, listener, target, delay);
  }
  if (!readyFile.empty()) {
    // Renamed into place, so a reader never sees half of it.
    const std::string partial = readyFile + ".part";
    {
      std::ofstream out(partial, std::ios::trunc);
      out << ports << "\n";
    }
    if (std::rename(partial.c_str(), readyFile.c_str()) != 0) {
      std::cerr << "latency-relay: cannot write " << readyFile << "\n";
      return 1;
    }
  }
  std::cout << ports << "\n" << std::flush;
  for (std::thread& loop : loops) loop.join();
  // Connections still open are cut off with the process.
  std::_Exit(0);
}
