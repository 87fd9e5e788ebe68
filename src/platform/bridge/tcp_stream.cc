// SPDX-License-Identifier: MIT
#include "platform/bridge/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace memkite {

// Carries requests and replies over a non-blocking TCP connection, each call bounded by an
// absolute deadline in microseconds. Connecting measures time with this steady clock; the stream
// itself uses its Clock, so a deadline for it must come from DeadlineIn. Replies collect in one
// buffer, where [begin_, end_) is received but unread: Fill appends to it and the read methods
// consume from its front. When a send or receive makes no progress, the stream runs the hook,
// checks the deadline and waits a short slice before trying again. Failures leave their reason in
// error_.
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
    // Rounds up to whole milliseconds: 1 us left gives 1 ms, where rounding down would give poll 0
    // and spin until the deadline.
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
    // close may overwrite errno, which the caller reads as the reason.
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  int r = WaitFor(fd, POLLOUT, deadline_us);
  int err = 0;
  socklen_t len = sizeof err;
  // A socket also turns writable when its connect has failed, so SO_ERROR decides which of the two
  // happened.
  if (r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
  close(fd);
  errno = r == 0 ? ETIMEDOUT : (err != 0 ? err : EIO);
  return -1;
}

// A connected, non-blocking TCP socket.
class SocketConnection : public Connection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override { close(fd_); }

  // Returns the bytes taken, which may be fewer than size, 0 when the socket can take none now, or
  // -1 on error. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
  // that would end the process.
  long Send(const uint8_t* data, size_t size) override {
    for (;;) {
      ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      error_ = std::strerror(errno);
      return -1;
    }
  }

  long Receive(uint8_t* out, size_t cap) override {
    // Servers that answer in two writes (an ack or a line, then the rest)
    // without TCP_NODELAY hold the second until we ack the first: ack at
    // once instead of the delayed ack's 40 ms. Linux clears the flag as it
    // goes, so set it before every read.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    for (;;) {
      ssize_t n = recv(fd_, out, cap, 0);
      if (n > 0) return static_cast<long>(n);
      // recv's 0 means the peer has closed. It becomes -1 here, because 0 from Receive means that
      // nothing has arrived yet.
      if (n == 0) {
        error_ = "closed by the peer";
        return -1;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      error_ = std::strerror(errno);
      return -1;
    }
  }

  // The result of poll is ignored: ready, timed out or interrupted, the caller tries its transfer
  // again and checks its own deadline.
  void Wait(bool for_send, uint64_t micros) override {
    pollfd p{fd_, static_cast<short>(for_send ? POLLOUT : POLLIN), 0};
    poll(&p, 1, static_cast<int>((micros + 999) / 1000));
  }

  std::string error() const override { return error_; }

 private:
  int fd_;
  std::string error_;
};

}  // namespace

std::unique_ptr<Connection> ConnectTcp(const std::string& host, uint16_t port, int timeout_ms,
                                       std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (gai != 0) {
    if (error) *error = gai_strerror(gai);
    return nullptr;
  }
  // One deadline covers all addresses of the host, so a slow first address leaves less time for
  // the next. It starts after the name lookup, whose time is not counted.
  int64_t deadline = SteadyMicros() + int64_t{timeout_ms} * 1000;
  int fd = -1, last_errno = 0;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = ConnectOne(ai, deadline);
    if (fd < 0) last_errno = errno;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    if (error) *error = std::strerror(last_errno);
    return nullptr;
  }
  // Every request is one small message waiting for its answer: no Nagle
  // delay on our side.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return std::make_unique<SocketConnection>(fd);
}

TcpStream::TcpStream(Clock* clock) : clock_(clock) {
  static SteadyClock steady;
  if (clock_ == nullptr) clock_ = &steady;
}

TcpStream::~TcpStream() { delete[] buf_; }

void TcpStream::Close() { connection_.reset(); }

bool TcpStream::Connect(const std::string& host, uint16_t port, int timeout_ms,
                        std::string* error) {
  Close();
  std::unique_ptr<Connection> c = ConnectTcp(host, port, timeout_ms, error);
  if (!c) return false;
  Attach(std::move(c));
  return true;
}

// Bytes left from an earlier connection are dropped, so they cannot pass for a reply on the new
// one. The buffer is allocated at the first attach and reused by later ones.
void TcpStream::Attach(std::unique_ptr<Connection> connection) {
  connection_ = std::move(connection);
  begin_ = end_ = 0;
  if (!buf_) buf_ = new uint8_t[kBufferSize];
}

// Also marks the start of the request, from which RunHook counts the elapsed time it gives the
// hook. A negative timeout counts as 0.
uint64_t TcpStream::DeadlineIn(int timeout_ms) {
  request_start_ = clock_->NowMicros();
  return request_start_ + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000;
}

bool TcpStream::Expired(uint64_t deadline) { return clock_->NowMicros() >= deadline; }

void TcpStream::RunHook() {
  if (!hook_) return;
  try {
    hook_(clock_->NowMicros() - request_start_);
  } catch (...) {
    Close();
    throw;
  }
}

// Clears both reason flags, so a caller that wants one set must do so after this call, as SendAll
// and ReadUntil do.
void TcpStream::Fail(const char* why) {
  error_ = why;
  timed_out_ = false;
  overlong_ = false;
  Close();
}

bool TcpStream::SendAll(const void* data, size_t size, uint64_t deadline) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  timed_out_ = false;
  while (size > 0) {
    if (!connection_) {
      error_ = "not connected";
      return false;
    }
    long n = connection_->Send(p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0) {
      error_ = connection_->error();
      Close();
      return false;
    }
    // The hook runs before the deadline check and may throw; RunHook then closes the connection
    // and passes the exception on.
    RunHook();
    uint64_t now = clock_->NowMicros();
    if (now >= deadline) {
      Fail("timeout");
      timed_out_ = true;
      return false;
    }
    if (connection_) connection_->Wait(true, std::min(deadline - now, kHookIntervalMicros));
  }
  return true;
}

// Returns true as soon as some bytes arrive, be it one. The deadline is checked only when none
// did, and passing it leaves the connection open, unlike in SendAll, where part of a message may
// already be out.
bool TcpStream::Fill(uint64_t deadline) {
  timed_out_ = false;
  if (begin_ > 0 && begin_ == end_) begin_ = end_ = 0;
  // Unread bytes move to the front only once the tail is used up. With begin_ at 100 and a full
  // buffer, this frees 100 bytes.
  if (end_ == kBufferSize) {
    std::memmove(buf_, buf_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    if (!connection_) {
      error_ = "not connected";
      return false;
    }
    long n = connection_->Receive(buf_ + end_, kBufferSize - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      // A server that babbles never makes us wait: look at the keyboard
      // and the signals here too.
      RunHook();
      return true;
    }
    if (n < 0) {
      error_ = connection_->error();
      Close();
      return false;
    }
    RunHook();
    uint64_t now = clock_->NowMicros();
    if (now >= deadline) {
      error_ = "timeout";
      timed_out_ = true;
      return false;
    }
    if (connection_) connection_->Wait(false, std::min(deadline - now, kHookIntervalMicros));
  }
}

bool TcpStream::ReadUntil(uint8_t stop, std::string* out, size_t max_len, uint64_t deadline) {
  overlong_ = false;
  // Keeps one byte of room: a buffer full of unread bytes exceeds max_len and ends the loop below,
  // so Fill is not asked to receive into no space.
  if (max_len > kBufferSize - 1) max_len = kBufferSize - 1;
  // Counts from begin_, so it stays right when Fill moves the bytes. After 10 bytes without a
  // stop, the next search starts at the 11th.
  size_t scanned = 0;
  for (;;) {
    const uint8_t* start = buf_ + begin_;
    const void* hit = buf_ ? std::memchr(start + scanned, stop, end_ - begin_ - scanned) : nullptr;
    if (hit) {
      size_t len = static_cast<size_t>(static_cast<const uint8_t*>(hit) - start);
      // The stop byte is not counted: a len equal to max_len still passes.
      if (len > max_len) break;
      out->assign(reinterpret_cast<const char*>(start), len);
      begin_ += len + 1;
      return true;
    }
    scanned = end_ - begin_;
    if (scanned > max_len) break;
    if (!Fill(deadline)) return false;
  }
  Fail("too long");
  overlong_ = true;
  return false;
}

bool TcpStream::ReadLine(std::string* line, size_t max_len, uint64_t deadline) {
  if (!ReadUntil('\n', line, max_len, deadline)) {
    if (overlong_) error_ = "line too long";
    return false;
  }
  // One trailing '\r' is removed, but it counts towards max_len: "abc\r\n" needs a max_len of 4
  // and gives "abc".
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool TcpStream::SkipUntil(const char* stops, uint8_t* found, uint64_t deadline) {
  for (;;) {
    if (buf_ != nullptr && begin_ < end_) {
      const uint8_t* start = buf_ + begin_;
      size_t n = end_ - begin_;
      const uint8_t* hit = nullptr;
      for (const char* c = stops; *c != '\0'; ++c) {
        const void* p = std::memchr(start, static_cast<uint8_t>(*c), n);
        if (p != nullptr) {
          hit = static_cast<const uint8_t*>(p);
          // Narrows the search to the bytes before this hit, so the earliest stop wins whatever
          // its place in stops. For "ab+$" and stops "$+", '$' is found at 3, then '+' at 2 among
          // the first 3 bytes.
          n = static_cast<size_t>(hit - start);
        }
      }
      if (hit != nullptr) {
        *found = *hit;
        begin_ += static_cast<size_t>(hit - start) + 1;
        return true;
      }
      begin_ = end_;
    }
    // Bytes that keep coming are no answer: the deadline holds for them too.
    if (Expired(deadline)) {
      error_ = "timeout";
      timed_out_ = true;
      return false;
    }
    if (!Fill(deadline)) return false;
  }
}

// Takes buffered bytes first and refills only when they run out. On failure, the bytes already
// copied to out are consumed and do not return to the buffer. A size of 0 succeeds even without a
// connection.
bool TcpStream::ReadExact(void* out, size_t size, uint64_t deadline) {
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

bool TcpStream::ReadByte(uint8_t* out, uint64_t deadline) {
  if (begin_ < end_) {
    *out = buf_[begin_++];
    return true;
  }
  return ReadExact(out, 1, deadline);
}

}  // namespace memkite
