#include "platform/bridge/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace memkite {

int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// Waits until `fd` is ready for `events` or the deadline passes. Returns
// 1 ready, 0 timeout, -1 error.
int WaitFor(int fd, short events, int64_t deadline_us) {
  for (;;) {
    int64_t left_us = deadline_us - SteadyMicros();
    if (left_us <= 0) return 0;
    pollfd p{fd, events, 0};
    int ms = static_cast<int>((left_us + 999) / 1000);
    int r = poll(&p, 1, ms);
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

// Connects one address without blocking past the deadline. Returns the
// socket, or -1 with errno set.
int ConnectOne(const addrinfo* ai, int64_t deadline_us) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  int r = WaitFor(fd, POLLOUT, deadline_us);
  int err = 0;
  socklen_t len = sizeof err;
  if (r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
  close(fd);
  errno = r == 0 ? ETIMEDOUT : (err != 0 ? err : EIO);
  return -1;
}

}  // namespace

TcpStream::~TcpStream() {
  Close();
  delete[] buf_;
}

void TcpStream::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool TcpStream::Connect(const std::string& host, uint16_t port, int timeout_ms,
                        std::string* error) {
  Close();
  begin_ = end_ = 0;
  if (!buf_) buf_ = new uint8_t[kBufferSize];
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (gai != 0) {
    if (error) *error = gai_strerror(gai);
    return false;
  }
  int64_t deadline = SteadyMicros() + int64_t{timeout_ms} * 1000;
  int fd = -1, last_errno = 0;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = ConnectOne(ai, deadline);
    if (fd < 0) last_errno = errno;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    if (error) *error = std::strerror(last_errno);
    return false;
  }
  // Every request is one small message waiting for its answer: no Nagle
  // delay on our side.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  return true;
}

bool TcpStream::SendAll(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int64_t deadline = SteadyMicros() + 5'000'000;
  while (size > 0) {
    if (fd_ < 0) {
      error_ = "not connected";
      return false;
    }
    ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int r = WaitFor(fd_, POLLOUT, deadline);
      if (r == 1) continue;
      error_ = r == 0 ? "timeout" : std::strerror(errno);
      timed_out_ = r == 0;
    } else {
      error_ = std::strerror(errno);
    }
    Close();
    return false;
  }
  return true;
}

bool TcpStream::Fill(int64_t deadline_us) {
  timed_out_ = false;
  if (fd_ < 0) {
    error_ = "not connected";
    return false;
  }
  if (begin_ > 0 && begin_ == end_) begin_ = end_ = 0;
  if (end_ == kBufferSize) {
    std::memmove(buf_, buf_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    // Servers that answer in two writes (an ack or a line, then the rest)
    // without TCP_NODELAY hold the second until we ack the first: ack at
    // once instead of the delayed ack's 40 ms. Linux clears the flag as it
    // goes, so set it before every read.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    ssize_t n = recv(fd_, buf_ + end_, kBufferSize - end_, 0);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      error_ = "closed by the peer";
      Close();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error_ = std::strerror(errno);
      Close();
      return false;
    }
    int r = WaitFor(fd_, POLLIN, deadline_us);
    if (r == 0) {
      error_ = "timeout";
      timed_out_ = true;
      return false;
    }
    if (r < 0) {
      error_ = std::strerror(errno);
      Close();
      return false;
    }
  }
}

bool TcpStream::ReadLine(std::string* line, int timeout_ms) {
  int64_t deadline = SteadyMicros() + int64_t{timeout_ms} * 1000;
  size_t scanned = 0;
  for (;;) {
    const uint8_t* start = buf_ + begin_;
    const void* nl = std::memchr(start + scanned, '\n', end_ - begin_ - scanned);
    if (nl) {
      size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nl) - start);
      size_t take = len;
      if (take > 0 && start[take - 1] == '\r') --take;
      line->assign(reinterpret_cast<const char*>(start), take);
      begin_ += len + 1;
      return true;
    }
    scanned = end_ - begin_;
    if (scanned == kBufferSize) {
      error_ = "line too long";
      return false;
    }
    if (!Fill(deadline)) return false;
  }
}

bool TcpStream::ReadExact(void* out, size_t size, int timeout_ms) {
  int64_t deadline = SteadyMicros() + int64_t{timeout_ms} * 1000;
  uint8_t* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    if (begin_ == end_ && !Fill(deadline)) return false;
    size_t n = end_ - begin_ < size ? end_ - begin_ : size;
    std::memcpy(p, buf_ + begin_, n);
    begin_ += n;
    p += n;
    size -= n;
  }
  return true;
}

bool TcpStream::ReadByte(uint8_t* out, int timeout_ms) { return ReadExact(out, 1, timeout_ms); }

}  // namespace memkite
