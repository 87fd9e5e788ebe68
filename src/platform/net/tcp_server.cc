// SPDX-License-Identifier: MIT
#include "platform/net/tcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace memkite {

namespace {

// Runs a TCP endpoint that serves one client at a time, with stop signals that end its waits. A
// caught signal is recorded in g_pending and a byte goes into a pipe; Accept and ReceiveOrNewcomer
// poll the wake descriptor they were given beside their sockets, and test for a pending signal as
// soon as poll returns. Listen has to succeed before Accept can give a client, and Receive and
// Send then work on that one connection. A connection that fails is closed through DropClient,
// after which the caller can accept again.
volatile sig_atomic_t g_pending = 0;
int g_wake_write = -1;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};

extern "C" void OnStopSignal(int signo) {
  // The flag is set before the byte is written, so a poll woken by the byte already finds the
  // signal pending. errno is put back because the interrupted code may be about to read it.
  if (g_pending == 0) g_pending = signo;
  if (g_wake_write >= 0) {
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(g_wake_write, &b, 1);
    errno = saved;
  }
}

// No delay for small packets, and keep-alive probes after 60 s of silence,
// every 10 s, 6 unanswered ending the connection.
void SetClientOptions(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  int idle = 60, interval = 10, count = 6;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string AddressText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return host;
}

bool IsLoopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string* host, uint16_t* port,
                        std::string* error) {
  std::string h = "127.0.0.1";
  std::string p = text;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    // For "[::1]:2345" close is 4, so the host is the 3 characters from index 1 and the port
    // starts at index 6. "[::1]" alone ends at the bracket and is refused.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "--gdb-server " + text + ": write an IPv6 address as [ADDRESS]:PORT";
      return false;
    }
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
    // The split is at the last colon, so a colon left in the host means a bare IPv6 address: in
    // "::1:80" the 80 could be a port or a part of the address.
    if (h.find(':') != std::string::npos) {
      *error = "--gdb-server " + text + ": write an IPv6 address as [ADDRESS]:PORT";
      return false;
    }
  }
  unsigned long v = 0;
  // Five digits at most keep an accepted v to 99999, and the range check below then refuses what
  // is over 65535. ":80" has an empty host and is refused.
  bool ok = !p.empty() && p.size() <= 5 && !h.empty();
  for (char c : p) {
    if (c < '0' || c > '9') ok = false;
    else v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (!ok || v > 65535) {
    *error = "--gdb-server " + text +
             ": give [HOST:]PORT, PORT a number from 0 to 65535 (0: any free port)";
    return false;
  }
  *host = h;
  *port = static_cast<uint16_t>(v);
  return true;
}

StopSignals::StopSignals() {
  // Non-blocking, so a full pipe cannot stall the handler. With no pipe both ends are -1 and the
  // handler only sets the flag.
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  // State is reset before the handlers go in, so a signal that arrives right after is not wiped
  // out.
  g_pending = 0;
  g_wake_write = pipe_[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
  for (int s : kSignals) signal(s, SIG_DFL);
  g_wake_write = -1;
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

int StopSignals::pending() { return g_pending; }

void StopSignals::RaisePending() {
  const int s = g_pending;
  if (s == 0) return;
  // The default action has to be back first: with OnStopSignal still installed, raise would run it
  // and return, and the process would go on.
  signal(s, SIG_DFL);
  raise(s);
}

TcpServer::~TcpServer() {
  DropClient();
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool TcpServer::Listen(const std::string& host, uint16_t port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (gai != 0) {
    *error = "cannot listen on " + host + ": " + gai_strerror(gai);
    return false;
  }
  std::string why = "no address";
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      why = std::strerror(errno);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    address_ = AddressText(reinterpret_cast<sockaddr*>(&bound));
    loopback_ = IsLoopback(reinterpret_cast<sockaddr*>(&bound));
    listen_fd_ = fd;
    break;
  }
  freeaddrinfo(list);
  if (listen_fd_ < 0) {
    *error = "cannot listen on " + host + ":" + service + ": " + why;
    return false;
  }
  return true;
}

bool TcpServer::Accept(std::string* peer, int timeout_ms, bool* timed_out) {
  if (timed_out != nullptr) *timed_out = false;
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = poll(p, wake_fd_ >= 0 ? 2 : 1, timeout_ms);
    // Tested before r, because a signal also makes poll fail with EINTR, which would otherwise
    // start another wait.
    if (StopSignals::pending() != 0) return false;
    if (r == 0) {
      if (timed_out != nullptr) *timed_out = true;
      return false;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((p[0].revents & POLLIN) == 0) continue;
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;  // the client went again before we took it
    SetClientOptions(fd);
    client_ = fd;
    *peer = AddressText(reinterpret_cast<sockaddr*>(&from));
    return true;
  }
}

long TcpServer::Receive(char* buf, size_t size, int* refused, int timeout_ms) {
  for (;;) {
    Newcomer other;
    const long n = ReceiveOrNewcomer(buf, size, timeout_ms, &other);
    if (n != kNewcomer) return n;
    close(other.fd);
    if (refused != nullptr) ++*refused;
  }
}

void TcpServer::TellAndClose(const Newcomer& newcomer, const std::string& data) {
  // What the socket's buffer takes at once: a newcomer that does not read
  // cannot hold the server up.
  [[maybe_unused]] const ssize_t n =
      send(newcomer.fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(newcomer.fd);
}

// The newcomer's descriptor now belongs to the server, which closes it in DropClient; the caller
// must not close it too.
void TcpServer::Adopt(const Newcomer& newcomer) {
  DropClient();
  client_ = newcomer.fd;
}

long TcpServer::ReceiveOrNewcomer(char* buf, size_t size, int timeout_ms, Newcomer* newcomer) {
  if (client_ < 0) return 0;
  for (;;) {
    pollfd p[3] = {{client_, POLLIN, 0}, {listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int r = poll(p, wake_fd_ >= 0 ? 3 : 2, timeout_ms);
    if (StopSignals::pending() != 0) return -1;
    if (r == 0) return kTimedOut;
    if (r < 0) {
      if (errno == EINTR) continue;
      DropClient();
      return 0;
    }
    // A client that has gone is let go before a newcomer is judged by it.
    const bool client_ready = (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    // A waiting newcomer goes first, and the client's bytes stay in its socket for the next call.
    // If the client has hung up, the newcomer stays in the listen queue and the recv below deals
    // with the client first.
    if ((p[1].revents & POLLIN) && !(client_ready && ClientHungUp())) {
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      const int other =
          accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
      if (other >= 0) {
        SetClientOptions(other);
        newcomer->fd = other;
        newcomer->peer = AddressText(reinterpret_cast<sockaddr*>(&from));
        return kNewcomer;
      }
    }
    if (client_ready) {
      const ssize_t n = recv(client_, buf, size, 0);
      if (n > 0) return static_cast<long>(n);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      DropClient();
      return 0;
    }
  }
}

bool TcpServer::Send(const std::string& data, int timeout_ms) {
  if (client_ < 0) return false;
  // One deadline covers the whole call, so a client that takes a few bytes at a time cannot extend
  // it. With a timeout of 0 a send is still tried before giving up.
  const int64_t deadline = NowMs() + timeout_ms;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(client_, data.data() + done, data.size() - done,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{client_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  if (done == data.size()) return true;
  // A part may already have gone out, and dropping the connection keeps later data from following
  // a message cut short.
  DropClient();
  return false;
}

bool TcpServer::ClientHungUp() {
  if (client_ < 0) return true;
  pollfd p{client_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  char c;
  // Peeking leaves the byte for the next recv. 0 means the peer closed its side; bytes still
  // unread make this 1, so such a client counts as present until they are read.
  return recv(client_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void TcpServer::DropClient() {
  if (client_ >= 0) close(client_);
  client_ = -1;
}

}  // namespace memkite
