// SPDX-License-Identifier: MIT
// A connection to an emulator's debug server, with one deadline for each
// request's whole reply, a bound on everything it gathers, and a hook that
// runs while it waits, so that a server that stops answering, answers a
// byte at a time or babbles can neither hang the program nor grow it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace memkite {

// The byte stream underneath: a socket in the program, a scripted peer in
// tests and fuzzing. Nothing here waits except Wait.
class Connection {
 public:
  virtual ~Connection() = default;
  // Sends up to `size` bytes: the count taken (> 0), 0 when no byte can go
  // now, -1 when the connection failed (error() says why).
  virtual long Send(const uint8_t* data, size_t size) = 0;
  // Receives up to `cap` bytes: the count (> 0), 0 when none has come, -1
  // when the peer closed or the connection failed (error() says why).
  virtual long Receive(uint8_t* out, size_t cap) = 0;
  // Waits at most `micros` for bytes to receive (for_send: for room to
  // send). May return early, on a signal for instance.
  virtual void Wait(bool for_send, uint64_t micros) = 0;
  virtual std::string error() const = 0;
};

// A TCP connection to `host` (a name or a numeric address) at `port`,
// waiting at most `timeout_ms`. On success returns it. On failure returns
// null with the reason (the system's text, e.g. "Connection refused") in
// *error.
std::unique_ptr<Connection> ConnectTcp(const std::string& host, uint16_t port, int timeout_ms,
                                       std::string* error);

// What runs while a request waits for its reply; `waited_micros` is the time
// since the request began (its deadline was made).
using WaitHook = std::function<void(uint64_t waited_micros)>;

class TcpStream {
 public:
  // The longest a wait lasts before the wait hook runs again.
  static constexpr uint64_t kHookIntervalMicros = 10'000;

  // `clock` times the deadlines (the steady clock when null); it must
  // outlive the stream.
  explicit TcpStream(Clock* clock = nullptr);
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Connects to `host` at `port` (ConnectTcp). On success returns true. On
  // failure returns false with the reason in *error.
  bool Connect(const std::string& host, uint16_t port, int timeout_ms, std::string* error);
  // Talks over `connection` from now on (tests and fuzzing).
  void Attach(std::unique_ptr<Connection> connection);
  bool connected() const { return connection_ != nullptr; }
  // Closes the connection; safe to call twice.
  void Close();

  // Runs before every wait, at least every kHookIntervalMicros while a call
  // waits, and after every receive. It may throw to give up the wait (the
  // program is ending): the connection is then closed, since a reply is
  // half read, and the exception goes on.
  void SetWaitHook(WaitHook hook) { hook_ = std::move(hook); }

  // The deadline `timeout_ms` from now, for the calls below; a request
  // begins here.
  uint64_t DeadlineIn(int timeout_ms);
  // True once `deadline` has passed.
  bool Expired(uint64_t deadline);

  // Sends all `size` bytes by `deadline`. On failure (peer gone, deadline
  // passed) returns false and closes the connection.
  bool SendAll(const void* data, size_t size, uint64_t deadline);
  // Reads up to and without the next "\n" (a "\r" before it is dropped) into
  // *line, by `deadline`. A line longer than `max_len` bytes fails as "line
  // too long". On failure returns false; the connection is closed, except on
  // a timeout.
  bool ReadLine(std::string* line, size_t max_len, uint64_t deadline);
  // Reads up to and without the next `stop` byte into *out, like ReadLine
  // (a longer run fails as "too long"; overlong() tells it).
  bool ReadUntil(uint8_t stop, std::string* out, size_t max_len, uint64_t deadline);
  // Drops bytes up to and including the next one of the bytes in `stops`
  // (a string), which goes into *found, by `deadline`, however many bytes
  // come before it. On failure returns false, like ReadLine.
  bool SkipUntil(const char* stops, uint8_t* found, uint64_t deadline);
  // Reads exactly `size` bytes into `out`, like ReadLine.
  bool ReadExact(void* out, size_t size, uint64_t deadline);
  // Reads one byte, like ReadLine.
  bool ReadByte(uint8_t* out, uint64_t deadline);

  // Bytes already received and not yet taken.
  size_t buffered() const { return end_ - begin_; }
  // Drops the bytes received and not yet taken.
  void DropBuffered() { begin_ = end_ = 0; }

  // Why the last call failed: "timeout", "closed by the peer", "line too
  // long", or the system's text.
  const std::string& error() const { return error_; }
  bool timed_out() const { return timed_out_; }
  // The last failure was a line or a run longer than its bound.
  bool overlong() const { return overlong_; }

  static constexpr size_t kBufferSize = 1u << 17;

 private:
  // Waits for more bytes until `deadline`, appending them to the buffer.
  // False on timeout, end of stream or error.
  bool Fill(uint64_t deadline);
  void RunHook();
  void Fail(const char* why);

  Clock* clock_;
  std::unique_ptr<Connection> connection_;
  WaitHook hook_;
  uint64_t request_start_ = 0;
  uint8_t* buf_ = nullptr;  // kBufferSize bytes, allocated with the connection
  size_t begin_ = 0, end_ = 0;
  std::string error_;
  bool timed_out_ = false;
  bool overlong_ = false;
};

// The steady clock in microseconds, for deadlines.
int64_t SteadyMicros();

}  // namespace memkite
