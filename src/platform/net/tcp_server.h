// SPDX-License-Identifier: MIT
// A TCP server for one client at a time, and the signals that end it.
// Clients' connections have TCP keep-alive on: a peer that vanished (a
// machine switched off, a cable pulled) is found out after about two minutes
// of silence instead of holding the server for ever.
// Every wait here also wakes on those signals, so a server that waits for a
// client or for its next packet always answers Ctrl-C.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace memkite {

// Parses "[HOST:]PORT": PORT 0..65535 in decimal (0: any free port); HOST a
// name, an IPv4 address or a bracketed IPv6 address ("[::1]:2345"); without
// it 127.0.0.1. On success returns true with *host and *port set. On failure
// returns false with a message naming the bad value in *error.
bool ParseListenAddress(const std::string& text, std::string* host, uint16_t* port,
                        std::string* error);

// SIGINT, SIGTERM, SIGHUP and SIGQUIT, caught while a StopSignals lives
// (SIGPIPE ignored): each sets the pending signal and wakes every wait of
// TcpServer. One at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that arrived first, or 0. Cheap: a read of a flag.
  static int pending();
  // Gives the handlers back and ends the process by the pending signal, as
  // the shell expects; returns when none is pending.
  void RaisePending();
  // Readable once a signal arrived (for poll).
  int wake_fd() const { return pipe_[0]; }

 private:
  int pipe_[2] = {-1, -1};
};

class TcpServer {
 public:
  // `wake_fd` (-1: none) ends every wait once it is readable.
  explicit TcpServer(int wake_fd = -1) : wake_fd_(wake_fd) {}
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Listens on `host` at `port`. On success returns true; address() then
  // names the bound address with its real port ("127.0.0.1:41234"). On
  // failure returns false with a message in *error.
  bool Listen(const std::string& host, uint16_t port, std::string* error);
  const std::string& address() const { return address_; }
  // True when the bound address is a loopback address.
  bool loopback() const { return loopback_; }

  // Waits for a client. Returns true with its address in *peer once one is
  // connected; false when woken (a signal) or on an error, and false with
  // *timed_out set when `timeout_ms` (>= 0) passed with none.
  bool Accept(std::string* peer, int timeout_ms = -1, bool* timed_out = nullptr);
  bool has_client() const { return client_ >= 0; }

  // Waits for bytes from the client. Returns how many were read into `buf`
  // (1..size); 0 when the client closed the connection or it failed (the
  // client is dropped); -1 when woken; -2 when `timeout_ms` (>= 0) passed
  // with nothing. A second client that connects meanwhile is told nothing
  // and closed at once (*refused counts it).
  long Receive(char* buf, size_t size, int* refused, int timeout_ms = -1);

  // Another client that connected while one is served: its socket (the
  // caller sends it a word, closes it or takes it with Adopt) and address.
  struct Newcomer {
    int fd = -1;
    std::string peer;
  };
  static constexpr long kTimedOut = -2, kNewcomer = -3;
  // As Receive, but hands a client that connects meanwhile to the caller
  // (kNewcomer, *newcomer set) instead of closing it. A client that has
  // gone is let go before a newcomer is seen.
  long ReceiveOrNewcomer(char* buf, size_t size, int timeout_ms, Newcomer* newcomer);
  // Sends what fits at once to a newcomer and closes it.
  static void TellAndClose(const Newcomer& newcomer, const std::string& data);
  // Drops the client and serves the newcomer in its place.
  void Adopt(const Newcomer& newcomer);
  // Sends all bytes to the client, waiting at most `timeout_ms` in all. On
  // failure (the client gone or not reading) returns false and drops it.
  bool Send(const std::string& data, int timeout_ms);
  // Without waiting: true when the client has closed its side or the
  // connection failed.
  bool ClientHungUp();
  void DropClient();

 private:
  int wake_fd_;
  int listen_fd_ = -1;
  int client_ = -1;
  std::string address_;
  bool loopback_ = false;
};

}  // namespace memkite
