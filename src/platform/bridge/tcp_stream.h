// A TCP connection to an emulator's debug server, with a deadline on every
// wait so that a server that stops answering cannot hang the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace memkite {

class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Connects to `host` (a name or a numeric address) at `port`, waiting at
  // most `timeout_ms`. On success returns true. On failure returns false with
  // the reason (the system's text, e.g. "Connection refused") in *error.
  bool Connect(const std::string& host, uint16_t port, int timeout_ms, std::string* error);
  bool connected() const { return fd_ >= 0; }
  // Closes the connection; safe to call twice.
  void Close();

  // Sends all `size` bytes in as few send() calls as the system allows (one
  // for anything up to the socket buffer). On failure (peer gone) returns
  // false and closes the connection.
  bool SendAll(const void* data, size_t size);
  bool SendAll(const std::string& text) { return SendAll(text.data(), text.size()); }

  // Reads up to and without the next "\n" (a "\r" before it is dropped) into
  // *line, waiting at most `timeout_ms` in all. On timeout, end of stream or
  // error returns false (the connection is closed, except on timeout).
  bool ReadLine(std::string* line, int timeout_ms);
  // Reads exactly `size` bytes into `out`, like ReadLine.
  bool ReadExact(void* out, size_t size, int timeout_ms);
  // Reads one byte, like ReadLine.
  bool ReadByte(uint8_t* out, int timeout_ms);
  // Bytes already received and not yet taken.
  size_t buffered() const { return end_ - begin_; }

  // Why the last call failed: "timeout", "closed by the peer", or the
  // system's text.
  const std::string& error() const { return error_; }
  bool timed_out() const { return timed_out_; }

 private:
  // Waits for more bytes until `deadline_us` (steady clock), appending them
  // to the buffer. False on timeout, end of stream or error.
  bool Fill(int64_t deadline_us);

  int fd_ = -1;
  static constexpr size_t kBufferSize = 1u << 17;
  uint8_t* buf_ = nullptr;  // kBufferSize bytes, allocated at Connect
  size_t begin_ = 0, end_ = 0;
  std::string error_;
  bool timed_out_ = false;
};

// The steady clock in microseconds, for deadlines.
int64_t SteadyMicros();

}  // namespace memkite
