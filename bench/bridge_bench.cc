// SPDX-License-Identifier: MIT
// A dump of the whole 2 MiB of RAM through each bridge against the same work
// done by the emulator's own simplest client, in the same run, rounds
// alternated: pcsxr's debug socket asked for all of RAM in one request; a
// plain GDB client that reads in the pieces the stub's packet size allows,
// and gdb-multiarch's own `dump binary memory`, from the same GDB stub
// (QEMU's).
// The emulators run in a network namespace of this process's own (loopback
// only). Figures only: nothing here passes or fails on a time.
//
//   bridge_bench EXE ELF [ROUNDS]     (the test console program, as the
//                                      bridge tests build it)
//
// The bridge's dump is the program's own: the range reader's read commands
// of 320 bytes over the whole range and one resume, through the Link into
// the bridge's card, as the dump command makes them, without the file.
// Prints key=value lines for bench/run.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/bridge/bridge.h"
#include "memory/range_reader.h"
#include "tests/bridge/peers.h"

using namespace memkite;

namespace {

constexpr uint32_t kRam = 0x80000000u, kRamSize = 2u << 20;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The bridge's dump: seconds, the bytes into *out, the emulator's requests.
struct DumpRun {
  double seconds = 0;
  uint64_t fetches = 0;
  uint64_t round_trips = 0;
  bool ok = false;
};

DumpRun BridgeDump(const std::string& where, std::vector<uint8_t>* out) {
  DumpRun r;
  std::string error;
  std::unique_ptr<BridgeLink> bridge = OpenBridge(where, 0x0310, &error);
  if (!bridge) {
    std::fprintf(stderr, "bridge_bench: %s\n", error.c_str());
    return r;
  }
  out->assign(kRamSize, 0);
  Link link(*bridge, 0x0310);
  uint64_t trips = bridge->console().round_trips();
  double t0 = Now();
  const ReadOutcome read = ReadRangeInto(link, kRam, kRamSize, out->data());
  r.seconds = Now() - t0;
  if (read != ReadOutcome::kFinished) {
    std::fprintf(stderr, "bridge_bench: the dump did not finish\n");
    return r;
  }
  r.fetches = bridge->console().fetches();
  r.round_trips = bridge->console().round_trips() - trips;
  r.ok = !bridge->console().lost() && !bridge->console().TakeError();
  return r;
}

// pcsxr's debug socket by hand: connect, pause, all of RAM in one request,
// resume. Returns the seconds of pause, request and resume; *request_only
// those of the request alone.
class RawPcsxr {
 public:
  bool Connect() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(12345);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && Line().rfind("000", 0) == 0;
  }
  ~RawPcsxr() {
    if (fd_ >= 0) close(fd_);
  }
  bool Command(const std::string& line, const std::string& expect) {
    std::string text = line + "\r\n";
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
      return false;
    for (;;) {
      std::string reply = Line();
      if (reply.empty()) return false;
      if (reply.rfind("0", 0) == 0) continue;  // a notice
      return reply.rfind(expect, 0) == 0;
    }
  }
  bool Bytes(uint8_t* out, size_t n) {
    size_t have = std::min(n, buf_.size());
    std::memcpy(out, buf_.data(), have);
    buf_.erase(0, have);
    while (have < n) {
      ssize_t got = recv(fd_, out + have, n - have, 0);
      if (got <= 0) return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  std::string Line() {
    for (;;) {
      size_t eol = buf_.find("\r\n");
      if (eol != std::string::npos) {
        std::string line = buf_.substr(0, eol);
        buf_.erase(0, eol + 2);
        return line;
      }
      char chunk[4096];
      ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(got));
    }
  }
  int fd_ = -1;
  std::string buf_;
};

bool RawPcsxrDump(std::vector<uint8_t>* out, double* whole, double* request_only) {
  RawPcsxr raw;
  if (!raw.Connect()) return false;
  out->assign(kRamSize, 0);
  char line[64];
  std::snprintf(line, sizeof line, "130 %08X@%08X", kRamSize, kRam);
  double t0 = Now();
  if (!raw.Command("390", "490")) return false;
  double t1 = Now();
  if (!raw.Command(line, "230") || !raw.Bytes(out->data(), kRamSize)) return false;
  double t2 = Now();
  if (!raw.Command("391", "491")) return false;
  *whole = Now() - t0;
  *request_only = t2 - t1;
  return true;
}

// A plain GDB client by hand: asks the stub's packet size (qSupported) and
// reads all of RAM in m requests of the largest piece it allows (half the
// packet: the reply is hex), then lets the console run on ('c'), as the
// bridge's dump does; the stub halted the console when the client came.
class RawGdb {
 public:
  bool Connect(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string stop;
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && Send("?") && Reply(&stop);
  }
  ~RawGdb() {
    if (fd_ >= 0) close(fd_);
  }
  // Sends a packet and waits for its ack.
  bool Send(const std::string& payload) {
    ++packets_;
    unsigned sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    const std::string frame = "$" + payload + tail;
    if (send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return false;
    for (;;) {
      const int c = Byte();
      if (c < 0 || c == '-') return false;
      if (c == '+') return true;
    }
  }
  // The next packet's payload; acks it.
  bool Reply(std::string* payload) {
    int c;
    while ((c = Byte()) != '$')
      if (c < 0) return false;
    payload->clear();
    while ((c = Byte()) != '#') {
      if (c < 0) return false;
      payload->push_back(static_cast<char>(c));
    }
    if (Byte() < 0 || Byte() < 0) return false;
    return send(fd_, "+", 1, MSG_NOSIGNAL) == 1;
  }
  uint64_t packets() const { return packets_; }

 private:
  int Byte() {
    if (at_ == buf_.size()) {
      buf_.resize(65536);
      const ssize_t got = recv(fd_, buf_.data(), buf_.size(), 0);
      if (got <= 0) return -1;
      buf_.resize(static_cast<size_t>(got));
      at_ = 0;
    }
    return buf_[at_++];
  }
  int fd_ = -1;
  std::vector<uint8_t> buf_;
  size_t at_ = 0;
  uint64_t packets_ = 0;
};

bool RawGdbDump(uint16_t port, std::vector<uint8_t>* out, double* seconds, uint64_t* packets,
                uint32_t* piece_out) {
  RawGdb raw;
  if (!raw.Connect(port)) return false;
  out->assign(kRamSize, 0);
  const uint64_t before = raw.packets();
  const double t0 = Now();
  std::string reply;
  if (!raw.Send("qSupported") || !raw.Reply(&reply)) return false;
  uint32_t piece = 1024;  // when the stub names no packet size, as the bridge reads
  const size_t at = reply.find("PacketSize=");
  if (at != std::string::npos) piece = static_cast<uint32_t>(std::strtoul(reply.c_str() + at + 11, nullptr, 16) / 2);
  for (uint32_t done = 0; done < kRamSize;) {
    const uint32_t n = std::min(piece, kRamSize - done);
    char what[32];
    std::snprintf(what, sizeof what, "m%x,%x", kRam + done, n);
    if (!raw.Send(what) || !raw.Reply(&reply) || reply.size() != 2 * size_t{n}) return false;
    auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    for (uint32_t k = 0; k < n; ++k)
      (*out)[done + k] = static_cast<uint8_t>(nibble(reply[2 * k]) << 4 | nibble(reply[2 * k + 1]));
    done += n;
  }
  if (!raw.Send("c")) return false;
  *seconds = Now() - t0;
  *packets = raw.packets() - before;
  *piece_out = piece;
  return true;
}

// gdb-multiarch against the stub at `port`: the seconds of a session with
// the given commands between connect and detach.
double GdbSession(const std::string& gdb, uint16_t port, const std::string& commands,
                  const std::string& log) {
  std::vector<std::string> argv = {gdb, "-nx", "-batch", "-ex", "set architecture mips",
                                   "-ex", "target remote 127.0.0.1:" + std::to_string(port)};
  if (!commands.empty()) {
    argv.push_back("-ex");
    argv.push_back(commands);
  }
  argv.push_back("-ex");
  argv.push_back("detach");
  peers::Child child;
  double t0 = Now();
  if (!child.Start(argv, {}, log)) return -1;
  while (child.Running()) usleep(1000);
  return Now() - t0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bridge_bench EXE ELF [ROUNDS]\n");
    return 2;
  }
  const std::string exe = argv[1], elf = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::string why;
  if (!peers::EnterPrivateNetwork(&why)) {
    std::fprintf(stderr, "bridge_bench: %s\n", why.c_str());
    return 1;
  }

  // pcsxr.
  {
    peers::PcsxrPeer pcsxr;
    if (!pcsxr.Start(exe, &why)) {
      std::fprintf(stderr, "bridge_bench: pcsxr: %s\n", why.c_str());
    } else {
      usleep(1000 * 1000);  // the program is loaded and running
      std::vector<double> dump, raw, raw_request;
      DumpRun last;
      uint32_t differing = 0;
      for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> a, b;
        double whole = 0, request = 0;
        // The order alternates, so neither side always goes first.
        for (int side = 0; side < 2; ++side) {
          if ((side ^ (round & 1)) == 0) {
            DumpRun r = BridgeDump(pcsxr.link(), &a);
            if (!r.ok) return 1;
            dump.push_back(r.seconds);
            last = r;
          } else {
            if (!RawPcsxrDump(&b, &whole, &request)) {
              std::fprintf(stderr, "bridge_bench: the raw pcsxr client failed\n");
              return 1;
            }
            raw.push_back(whole);
            raw_request.push_back(request);
          }
        }
        // The program runs between the two: only the bytes it changes differ.
        differing = 0;
        for (uint32_t k = 0; k < kRamSize; ++k) differing += a[k] != b[k];
      }
      std::printf("pcsxr_dump_s=%.4f\n", Median(dump));
      std::printf("pcsxr_dump_min_s=%.4f\npcsxr_dump_max_s=%.4f\n",
                  *std::min_element(dump.begin(), dump.end()),
                  *std::max_element(dump.begin(), dump.end()));
      std::printf("pcsxr_raw_s=%.4f\npcsxr_raw_request_s=%.4f\n", Median(raw), Median(raw_request));
      std::printf("pcsxr_dump_fetches=%llu\npcsxr_dump_round_trips=%llu\n",
                  static_cast<unsigned long long>(last.fetches),
                  static_cast<unsigned long long>(last.round_trips));
      std::printf("pcsxr_rounds=%d\npcsxr_bytes_differing=%u\n", rounds, differing);
      std::fflush(stdout);
      pcsxr.Stop();
    }
  }

  // QEMU's gdbstub: the bridge against gdb-multiarch.
  {
    std::string gdb = peers::FindProgram("gdb-multiarch");
    peers::QemuPeer qemu;
    if (gdb.empty()) {
      std::fprintf(stderr, "bridge_bench: gdb-multiarch is not installed\n");
    } else if (!qemu.Start(elf, &why)) {
      std::fprintf(stderr, "bridge_bench: qemu: %s\n", why.c_str());
    } else {
      uint16_t port = static_cast<uint16_t>(std::atoi(qemu.link().substr(qemu.link().rfind(':') + 1).c_str()));
      char tmpl[] = "/tmp/memkite-bridge-bench-XXXXXX";
      std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
      std::string file = dir + "/gdb.bin", log = dir + "/gdb.log";
      char dump_cmd[256];
      std::snprintf(dump_cmd, sizeof dump_cmd, "dump binary memory %s 0x%x 0x%x", file.c_str(), kRam,
                    kRam + kRamSize);
      std::vector<double> dump, gdb_net, empty_s, gdb_whole, plain;
      DumpRun last;
      bool same = true;
      uint64_t plain_packets = 0;
      uint32_t plain_piece = 0;
      for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> a, b;
        // The bridge and the plain client in turns, each first in every
        // other round; gdb-multiarch after them.
        for (int side = 0; side < 3; ++side) {
          const int who = side == 2 ? 2 : side ^ (round & 1);
          if (who == 0) {
            DumpRun r = BridgeDump(qemu.link(), &a);
            if (!r.ok) return 1;
            dump.push_back(r.seconds);
            last = r;
          } else if (who == 1) {
            double t = 0;
            if (!RawGdbDump(port, &b, &t, &plain_packets, &plain_piece)) {
              std::fprintf(stderr, "bridge_bench: the plain GDB client failed\n");
              return 1;
            }
            plain.push_back(t);
          } else {
            double e = GdbSession(gdb, port, "", log);
            double w = GdbSession(gdb, port, dump_cmd, log);
            empty_s.push_back(e);
            gdb_whole.push_back(w);
            gdb_net.push_back(w - e);
          }
        }
        same &= ReadFile(file).size() == kRamSize;
      }
      std::printf("gdb_dump_s=%.4f\n", Median(dump));
      std::printf("gdb_dump_min_s=%.4f\ngdb_dump_max_s=%.4f\n",
                  *std::min_element(dump.begin(), dump.end()),
                  *std::max_element(dump.begin(), dump.end()));
      std::printf("gdb_plain_s=%.4f\ngdb_plain_requests=%llu\ngdb_plain_piece=%u\n", Median(plain),
                  static_cast<unsigned long long>(plain_packets), plain_piece);
      std::vector<double> pair_ratio;
      for (size_t k = 0; k < dump.size() && k < plain.size(); ++k) pair_ratio.push_back(dump[k] / plain[k]);
      std::printf("gdb_plain_ratio=%.3f\n", Median(pair_ratio));
      std::printf("gdb_multiarch_net_s=%.4f\ngdb_multiarch_session_s=%.4f\ngdb_multiarch_empty_s=%.4f\n",
                  Median(gdb_net), Median(gdb_whole), Median(empty_s));
      std::printf("gdb_dump_fetches=%llu\ngdb_dump_round_trips=%llu\n",
                  static_cast<unsigned long long>(last.fetches),
                  static_cast<unsigned long long>(last.round_trips));
      std::printf("gdb_rounds=%d\ngdb_file_whole=%d\n", rounds, same ? 1 : 0);
      qemu.Stop();
      std::remove(file.c_str());
      std::remove(log.c_str());
      rmdir(dir.c_str());
    }
  }
  return 0;
}
