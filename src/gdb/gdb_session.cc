// SPDX-License-Identifier: MIT
#include "gdb/gdb_session.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/bridge/gdb_packet.h"
#include "platform/shown_text.h"

namespace memkite {

namespace {

// A client that gets this many checksum failures or NAKs in a row is not
// speaking the protocol (and a NAK storm would have every reply sent again).
constexpr int kMaxBadInARow = 3;

constexpr char kUnavailable[] = "xxxxxxxx";
// r0 reads as zero on every R3000: a value known without the console.
constexpr char kZeroRegister[] = "00000000";
// A p reply for a register the link cannot read. gdb reads them all with g,
// where "xxxxxxxx" says unavailable; LLDB reads them one by one with p, takes
// "xxxxxxxx" there for the bytes 0xcc (a made-up value), and shows an error
// reply as unavailable. (A p0 that failed would make LLDB stop using p.)
constexpr char kUnavailableByP[] = "E0e";

std::string TextToHex(const std::string& text) {
  return GdbToHex(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

// What LLDB asks before it trusts the target description: the triple (hex),
// the byte order and the pointer size of a PlayStation.
const std::string& HostInfo() {
  static const std::string info =
      "triple:" + TextToHex("mipsel-unknown-unknown") + ";endian:little;ptrsize:4;";
  return info;
}

constexpr char kMonitorHelp[] =
    "monitor commands (the console through the link):\n"
    "  status  the status word (the program counter) and whether the console runs\n"
    "  freeze  halt the console and keep it halted (until resume, continue or detach)\n"
    "  resume  let the console run on\n"
    "  reset   reset the console (it starts again from its ROM)\n"
    "  hook [ADDR|off]  the function pointer the game calls, for the breakpoints' cache flush\n"
    "                   and for an interrupt that stops with registers\n"
    "  stub [ADDR] [--timeout MS]  where the breakpoints' stub goes, how long a stop waits\n"
    "  help    this list\n";

constexpr char kMonitorCommandMode[] =
    "and as in the command mode (memkite --batch), the locks written while the server runs:\n"
    "  lock ADDR TYPE VALUE, unlock ADDR, locks PER_SECOND, codes\n"
    "(import FILE and cheats FILE are refused: name files on the machine running memkite,\n"
    "in its command mode or shell, not from the debugger)\n";

// Parses 1 to `max_digits` hex digits of `s` from *pos up to the first
// character that is not one; *pos moves past them.
bool ParseHexRun(const std::string& s, size_t* pos, size_t max_digits, uint64_t* out) {
  if (*pos > s.size()) return false;
  const std::string_view rest = std::string_view(s).substr(*pos);
  const size_t n = HexDigitRun(rest);
  if (!ParseHexDigits(rest.substr(0, n), max_digits, ~uint64_t{0}, out)) return false;
  *pos += n;
  return true;
}

bool ParseHex32(const std::string& s, size_t* pos, uint32_t* out) {
  uint64_t v = 0;
  if (!ParseHexRun(s, pos, 8, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A console address: 1 to 16 hex digits. gdb sends the 32-bit addresses of
// the kernel segments sign-extended to 64 bits (ffffffff80100000); any other
// value above 32 bits names nothing the console has, which *addr says by
// 0xFFFFFFFF, never served.
bool ParseAddress(const std::string& s, size_t* pos, uint32_t* addr) {
  uint64_t v = 0;
  if (!ParseHexRun(s, pos, 16, &v)) return false;
  const uint64_t high = v >> 32;
  const bool sign_extended = high == 0xFFFFFFFFu && (v & 0x80000000u) != 0;
  *addr = high == 0 || sign_extended ? static_cast<uint32_t>(v) : 0xFFFFFFFFu;
  return true;
}

// "ADDR,LEN" followed by `end` (or the end of the text when end is 0).
bool ParseAddrLen(const std::string& s, size_t* pos, char end, uint32_t* addr, uint32_t* len) {
  if (!ParseAddress(s, pos, addr) || *pos >= s.size() || s[*pos] != ',') return false;
  ++*pos;
  if (!ParseHex32(s, pos, len)) return false;
  if (end == 0) return *pos == s.size();
  if (*pos >= s.size() || s[*pos] != end) return false;
  ++*pos;
  return true;
}

std::string LittleEndianHex(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return GdbToHex(b, 4);
}

// The error reply to a request the target did not do.
std::string ErrorFor(const GdbTarget::Error& error) {
  return error.kind == GdbTarget::Error::kUnserved ? "E14"  // EFAULT
                                                   : "E05"; // EIO
}

std::string BuildTargetXml() {
  std::string x =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
      "<target version=\"1.0\">\n"
      "<architecture>mips:3000</architecture>\n"
      "<feature name=\"org.gnu.gdb.mips.cpu\">\n";
  char line[96];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(line, sizeof line, "<reg name=\"r%d\" bitsize=\"32\" regnum=\"%d\"/>\n", i, i);
    x += line;
  }
  x += "<reg name=\"lo\" bitsize=\"32\" regnum=\"33\"/>\n"
       "<reg name=\"hi\" bitsize=\"32\" regnum=\"34\"/>\n"
       "<reg name=\"pc\" bitsize=\"32\" regnum=\"37\" type=\"code_ptr\"/>\n"
       "</feature>\n"
       "<feature name=\"org.gnu.gdb.mips.cp0\">\n"
       "<reg name=\"status\" bitsize=\"32\" regnum=\"32\"/>\n"
       "<reg name=\"badvaddr\" bitsize=\"32\" regnum=\"35\"/>\n"
       "<reg name=\"cause\" bitsize=\"32\" regnum=\"36\"/>\n"
       "</feature>\n"
       // The console has no FPU, but gdb's MIPS support wants the feature.
       "<feature name=\"org.gnu.gdb.mips.fpu\">\n";
  for (int i = 0; i < 32; ++i) {
    std::snprintf(line, sizeof line,
                  "<reg name=\"f%d\" bitsize=\"32\" type=\"ieee_single\" regnum=\"%d\"/>\n", i,
                  38 + i);
    x += line;
  }
  x += "<reg name=\"fcsr\" bitsize=\"32\" group=\"float\" regnum=\"70\"/>\n"
       "<reg name=\"fir\" bitsize=\"32\" group=\"float\" regnum=\"71\"/>\n"
       "</feature>\n"
       "</target>\n";
  return x;
}

}  // namespace

const char kGdbNoBreakpoints[] =
    "memkite: this target has no breakpoints, watchpoints or stepping: the link can only "
    "halt the console and let it run. Delete breakpoints and watchpoints to continue.\n";

std::string GdbNoResumeReason(bool breakpoints, bool watchpoints) {
  if (breakpoints && watchpoints) return kGdbNoBreakpoints;
  if (!breakpoints && !watchpoints) {
    return "memkite: this target cannot step: the link can only halt the console and let it run.\n";
  }
  return std::string(
             "memkite: this target has no breakpoints, watchpoints or stepping: the link can only "
             "halt the console and let it run. Delete ") +
         (breakpoints ? "breakpoints" : "watchpoints") + " to continue.\n";
}

const std::string& GdbTargetXml() {
  static const std::string xml = BuildTargetXml();
  return xml;
}

GdbSession::State GdbSession::Receive(const char* data, size_t size, std::string* out) {
  for (size_t i = 0; i < size && state_ == State::kOpen; ++i) TakeByte(data[i], out);
  return state_;
}

void GdbSession::Break(const char* why) {
  state_ = State::kBroken;
  reason_ = why;
}

void GdbSession::TakeByte(char c, std::string* out) {
  switch (parse_) {
    case Parse::kIdle:
      if (c == '+') return;
      if (c == '-') {
        if (++bad_in_a_row_ >= kMaxBadInARow) return Break("NAK after NAK");
        *out += last_reply_;
        return;
      }
      if (c == '\x03') {
        if (running_) {
          last_reply_ = GdbFrame(Interrupt());
          *out += last_reply_;
        }
        return;
      }
      if (c != '$') return Break("a byte outside a packet");
      body_.clear();
      parse_ = Parse::kBody;
      return;
    case Parse::kBody:
      if (c == '#') {
        parse_ = Parse::kSum1;
        return;
      }
      if (c == '$') return Break("a packet inside a packet");
      if (body_.size() >= kGdbPacketSize) return Break("a packet longer than the packet size");
      body_ += c;
      return;
    case Parse::kSum1:
      sum_hi_ = HexDigitValue(c);
      if (sum_hi_ < 0) return Break("a checksum that is not hex");
      parse_ = Parse::kSum2;
      return;
    case Parse::kSum2: {
      const int lo = HexDigitValue(c);
      if (lo < 0) return Break("a checksum that is not hex");
      parse_ = Parse::kIdle;
      ++packets_;
      if ((sum_hi_ << 4 | lo) != GdbChecksum(body_)) {
        if (++bad_in_a_row_ >= kMaxBadInARow) return Break("bad checksum after bad checksum");
        *out += '-';
        return;
      }
      bad_in_a_row_ = 0;
      *out += '+';
      // Packets from the client are escaped with '}' but never run-length
      // encoded: a '*' is data.
      std::string payload;
      payload.reserve(body_.size());
      for (size_t i = 0; i < body_.size(); ++i) {
        if (body_[i] == '}') {
          if (++i == body_.size()) return Break("an escape at the end of a packet");
          payload += static_cast<char>(body_[i] ^ 0x20);
        } else {
          payload += body_[i];
        }
      }
      console_.clear();
      std::string reply = Reply(payload);
      const bool resumed = payload[0] == 'c' || payload.rfind("vCont;c", 0) == 0 ||
                           payload.rfind("vCont;C", 0) == 0;
      if (state_ == State::kKilled || (running_ && reply.empty() && resumed)) {
        return;  // k has no reply; c's reply is the stop reply to come
      }
      // Console output first, in packets that fit the packet size.
      for (size_t at = 0; at < console_.size(); at += kGdbPacketSize / 2 - 1) {
        *out += GdbFrame("O" + TextToHex(console_.substr(at, kGdbPacketSize / 2 - 1)));
      }
      last_reply_ = GdbFrame(reply);
      *out += last_reply_;
      return;
    }
  }
}

std::string GdbSession::Reply(const std::string& payload) {
  if (payload.empty()) return "";
  const std::string args = payload.substr(1);
  switch (payload[0]) {
    case '?':
      if (AtStop()) return StopReply(stop_signal_);
      return stop_signal_ == 2 ? "S02" : "S05";
    case 'g':
      return args.empty() ? ReadRegisters() : "E01";
    case 'p':
      return ReadRegister(args);
    case 'G':
      return AtStop() ? WriteRegisters(args) : "";
    case 'P':
      return AtStop() ? WriteRegister(args) : "";
    case 'v':
      return VCont(payload);
    case 'm':
      return ReadMemory(args);
    case 'M':
      return WriteMemory(args, false);
    case 'X':
      return WriteMemory(args, true);
    case 'c':
      // The console cannot be made to go on from another address.
      if (!args.empty()) return "E01";
      return Continue();
    case 's':
      // From another address: not possible.
      if (!args.empty() && options_.debugger) return "E01";
      return Step();
    case 'Z':
    case 'z':
      return Breakpoint(payload);
    case 'D': {
      std::string note, error;
      if (!FinishDebugging(&note, &error)) {
        Say("memkite: " + error + "\n");
      } else if (!note.empty()) {
        Say("memkite: " + note);
      }
      GdbTarget::Error failed;
      const bool detached = target_.Detach(&failed);
      state_ = State::kDetached;
      stopped_console_ = false;
      return detached ? "OK" : ErrorFor(failed);
    }
    case 'k': {
      std::string note, error;
      (void)FinishDebugging(&note, &error);
      state_ = State::kKilled;
      return "";
    }
    case 'q':
      return Query(payload);
    default:
      return "";
  }
}

std::string GdbSession::Interrupt() {
  running_ = false;
  pc_read_ = false;
  stop_signal_ = 2;
  Debugger* d = options_.debugger;
  if (d && d->installed() && d->hook() != 0) {
    // The hook stops the game at its next call, with its registers.
    std::string error;
    bool stopped = false;
    if (d->RequestStop(&error) &&
        d->WaitForStop(d->now_us() + 2'000'000, {}, &stopped, &error) && stopped) {
      return StopReply(2);
    }
    (void)d->CancelStopRequest(&error);
    Say("memkite: the hook was not called within 2 s: the console is halted, with no registers\n");
  }
  stopped_console_ = true;
  // The stop reply goes out even when the link failed: the client waits for
  // one, and the console is halted or lost either way.
  target_.Stop(nullptr);
  return "S02";
}

std::string GdbSession::StopRegister(int n) const {
  const auto& r = options_.debugger->registers();
  if (n < 32) return LittleEndianHex(r[static_cast<size_t>(n)]);
  if (n == 33) return LittleEndianHex(r[kRegLo]);
  if (n == 34) return LittleEndianHex(r[kRegHi]);
  if (n == kGdbPcRegister) return LittleEndianHex(r[kRegPc]);
  return kUnavailable;
}

std::string GdbSession::StopReply(int signal) {
  running_ = false;
  char head[8];
  std::snprintf(head, sizeof head, "T%02x", signal);
  std::string reply = head;
  if (lldb_) reply += "thread:1;";
  reply += "25:" + StopRegister(kGdbPcRegister) + ";1d:" + StopRegister(29) + ";";
  if (lldb_) reply += signal == 5 ? "reason:breakpoint;" : "reason:signal;";
  return reply;
}

std::string GdbSession::Continue() {
  // A debugger that was told its watchpoints are set would wait for them
  // for ever (and without the stub, steps by a breakpoint after the
  // instruction, which is told as a step).
  if (!breakpoints_.empty()) return RefuseResume(BreakpointsRefusal());
  std::string error;
  if (Debugger* d = AtStop()) {
    if (!d->Continue(&error)) {
      Say("memkite: " + error + "\n");
      return "E01";
    }
  } else {
    GdbTarget::Error failed;
    if (!target_.Go(&failed)) return ErrorFor(failed);
  }
  running_ = true;
  pc_read_ = false;
  stop_signal_ = 5;
  stopped_console_ = false;
  return "";
}

std::string GdbSession::Step() {
  Debugger* d = AtStop();
  if (!d) {
    if (!options_.debugger) return RefuseResume(GdbNoResumeReason(false, false));
    return RefuseResume(
        "memkite: a step starts from a stop at a breakpoint (or at the hook): the console is "
        "halted by the link, which runs no instruction alone. Set a breakpoint and continue.\n");
  }
  std::string error;
  if (!d->Step(&error)) {
    Say("memkite: " + error + "\n");
    return "E01";
  }
  return StopReply(5);
}

std::string GdbSession::VCont(const std::string& payload) {
  if (!options_.debugger) return "";
  if (payload == "vCont?") return "vCont;c;C;s;S";
  if (payload.rfind("vCont;", 0) != 0) return "";
  // The first action names what the one thread does.
  const char action = payload.size() > 6 ? payload[6] : 0;
  if (action == 'c' || action == 'C') return Continue();
  if (action == 's' || action == 'S') return Step();
  return "E01";
}

std::string GdbSession::WriteRegisters(const std::string& args) {
  Debugger* d = AtStop();
  if (args.size() < 38 * 8) return "E01";
  std::string error;
  for (int n = 1; n < 38; ++n) {
    const std::string hex = args.substr(static_cast<size_t>(n) * 8, 8);
    if (hex.find('x') != std::string::npos || hex.find('X') != std::string::npos) continue;
    uint8_t b[4];
    if (!GdbFromHex(hex, b, 4)) return "E01";
    const uint32_t v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    if (StopRegister(n) == hex || (n > 34 && n != kGdbPcRegister)) continue;
    const int ours = n < 32 ? n : n == 33 ? kRegLo : n == 34 ? kRegHi : n == kGdbPcRegister ? kRegPc : -1;
    if (ours < 0) continue;
    if (!d->SetRegister(ours, v, &error)) {
      Say("memkite: " + error + "\n");
      return "E01";
    }
  }
  return "OK";
}

std::string GdbSession::WriteRegister(const std::string& args) {
  Debugger* d = AtStop();
  size_t pos = 0;
  uint32_t n = 0;
  if (!ParseHex32(args, &pos, &n) || pos >= args.size() || args[pos] != '=') return "E01";
  const std::string hex = args.substr(pos + 1);
  uint8_t b[4];
  if (hex.size() != 8 || !GdbFromHex(hex, b, 4)) return "E01";
  const uint32_t v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  const int ours = n < 32 ? static_cast<int>(n) : n == 33 ? kRegLo : n == 34 ? kRegHi
                 : n == static_cast<uint32_t>(kGdbPcRegister) ? kRegPc : -1;
  if (ours < 0) return "E01";
  if (ours == kRegPc && v == d->stop_pc()) return "OK";
  std::string error;
  if (ours != 0 && !d->SetRegister(ours, v, &error)) {
    Say("memkite: " + error + "\n");
    return "E01";
  }
  return "OK";
}

bool GdbSession::watching() const {
  const Debugger* d = options_.debugger;
  return d && d->installed() && (running_ || d->stopped());
}

void GdbSession::Watch(std::string* out) {
  Debugger* d = options_.debugger;
  if (!d || !d->installed()) return;
  std::string error;
  if (!d->Poll(&error)) return;
  if (running_ && d->stopped()) {
    stop_signal_ = 5;
    last_reply_ = GdbFrame(StopReply(5));
    *out += last_reply_;
  }
}

bool GdbSession::FinishDebugging(std::string* note, std::string* error) {
  Debugger* d = options_.debugger;
  if (!d || !d->installed()) return true;
  return d->Finish(d->now_us() + 10'000'000, note, error);
}

std::string GdbSession::ReadRegisters() {
  if (AtStop()) {
    std::string out;
    for (int i = 0; i < kGdbRegisterCount; ++i) out += StopRegister(i);
    return out;
  }
  uint32_t pc = 0;
  GdbTarget::Error failed;
  if (!target_.ReadPc(&pc, &failed)) return ErrorFor(failed);
  pc_ = pc;
  pc_read_ = true;
  std::string out;
  out.reserve(kGdbRegisterCount * 8);
  for (int i = 0; i < kGdbRegisterCount; ++i) {
    out += i == kGdbPcRegister ? LittleEndianHex(pc) : i == 0 ? kZeroRegister : kUnavailable;
  }
  return out;
}

std::string GdbSession::ReadRegister(const std::string& args) {
  size_t pos = 0;
  uint32_t n = 0;
  if (!ParseHex32(args, &pos, &n) || pos != args.size()) return "E01";
  if (n >= kGdbRegisterCount) return "E01";
  if (AtStop()) {
    const std::string v = StopRegister(static_cast<int>(n));
    return v == kUnavailable ? kUnavailableByP : v;
  }
  if (n == 0) return kZeroRegister;
  if (n != kGdbPcRegister) return kUnavailableByP;
  uint32_t pc = 0;
  GdbTarget::Error failed;
  if (!target_.ReadPc(&pc, &failed)) return ErrorFor(failed);
  pc_ = pc;
  pc_read_ = true;
  return LittleEndianHex(pc);
}

std::string GdbSession::ReadMemory(const std::string& args) {
  size_t pos = 0;
  uint32_t addr = 0, len = 0;
  if (!ParseAddrLen(args, &pos, 0, &addr, &len)) return "E01";
  if (len == 0) return "";
  buffer_.resize(kGdbMaxTransfer);
  uint32_t got = 0;
  GdbTarget::Error failed;
  if (!target_.ReadMemory(addr, len, buffer_.data(), &got, &failed)) return ErrorFor(failed);
  // The code as the game has it: a breakpoint's words show as they were.
  if (options_.debugger) {
    for (const memkite::Breakpoint& b : options_.debugger->breakpoints()) {
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t at = b.addr + i;
        if (at - addr < got) buffer_[at - addr] = static_cast<uint8_t>(b.original[i / 4] >> (8 * (i % 4)));
      }
    }
  }
  return GdbToHex(buffer_.data(), got);
}

std::string GdbSession::WriteMemory(const std::string& args, bool binary) {
  size_t pos = 0;
  uint32_t addr = 0, len = 0;
  if (!ParseAddrLen(args, &pos, ':', &addr, &len)) return "E01";
  // X with no data is how a debugger asks whether X is understood.
  if (len == 0) return pos == args.size() ? "OK" : "E01";
  if (len > kGdbMaxWrite) return "E01";
  buffer_.resize(kGdbMaxWrite);
  uint8_t* const buf = buffer_.data();
  const std::string data = args.substr(pos);
  if (binary) {
    if (data.size() != len) return "E01";
    for (uint32_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(data[i]);
  } else if (!GdbFromHex(data, buf, len)) {
    return "E01";
  }
  // A debugger that was refused a breakpoint plants a BREAK instruction
  // in their place, also to single-step; nothing on the console catches
  // it, so the game would hang on it. Refusing that one word makes the
  // debugger report that it cannot insert the breakpoint and stay stopped.
  if (len == 4 && (addr & 3) == 0) {
    const uint32_t word = static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 |
                          static_cast<uint32_t>(buf[2]) << 16 | static_cast<uint32_t>(buf[3]) << 24;
    if ((word & 0xFC00003Fu) == 0x0000000Du) return "E01";
  }
  GdbTarget::Error failed;
  return target_.WriteMemory(addr, buf, len, &failed) ? "OK" : ErrorFor(failed);
}

std::string GdbSession::BreakpointsRefusal() const {
  bool breakpoints = false, watchpoints = false;
  for (const std::string& b : breakpoints_) {
    // "0,ADDR,KIND", "1,...": breakpoints; "2" to "4": watchpoints.
    if (b[0] >= '2') {
      watchpoints = true;
      continue;
    }
    size_t pos = 2;
    uint32_t at = 0;
    const bool step = b[0] == '0' && pc_read_ && ParseHex32(b, &pos, &at) &&
                      (at == pc_ + 4 || at == pc_ + 8);
    breakpoints = breakpoints || !step;
  }
  return GdbNoResumeReason(breakpoints, watchpoints);
}

std::string GdbSession::RefuseResume(const std::string& why) {
  Say(why);
  // gdb prints an error reply as "Program stopped"; LLDB takes one as the
  // connection lost, so it gets a stop that gives the reason.
  if (!lldb_) return "E01";
  std::string text = why;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return std::string(stop_signal_ == 2 ? "T02" : "T05") + "thread:1;description:" + TextToHex(text) + ";";
}

std::string GdbSession::Breakpoint(const std::string& payload) {
  // Z0/z0 software and Z1 hardware breakpoints, Z2-Z4 watchpoints.
  if (payload.size() < 2 || payload[1] < '0' || payload[1] > '4') return "";
  const std::string args = payload.substr(1);
  if (payload[1] == '0' && options_.debugger) {
    size_t pos = 2;
    uint32_t addr = 0;
    if (pos >= payload.size() || payload[pos] != ',') return "E01";
    ++pos;
    if (!ParseAddress(payload, &pos, &addr)) return "E01";
    std::string note, error;
    Debugger& d = *options_.debugger;
    const bool ok = payload[0] == 'Z' ? d.Break(addr, &note, &error)
                    : d.breakpoints().empty() && !d.installed() ? true
                                                                 : d.Delete(addr, &note, &error);
    if (!ok && payload[0] == 'z' && error.rfind("no breakpoint", 0) == 0) return "OK";
    if (!note.empty() && !noted_flush_) {
      Say("memkite: " + note);
      noted_flush_ = true;
    }
    if (!ok) {
      Say("memkite: " + error + "\n");
      return "E01";
    }
    return "OK";
  }
  const auto at = std::find(breakpoints_.begin(), breakpoints_.end(), args);
  if (payload[0] == 'Z') {
    if (at == breakpoints_.end()) breakpoints_.push_back(args);
  } else if (at != breakpoints_.end()) {
    breakpoints_.erase(at);
  }
  return "OK";
}

std::string GdbSession::Monitor(const std::string& hex) {
  std::string line(hex.size() / 2, '\0');
  if (hex.size() % 2 != 0 ||
      !GdbFromHex(hex, reinterpret_cast<uint8_t*>(line.data()), static_cast<uint32_t>(line.size()))) {
    return "E01";
  }
  std::istringstream words(line);
  std::string verb, extra;
  words >> verb;
  const bool more = static_cast<bool>(words >> extra);
  // A request the target did not do: the monitor's answer is still OK, its
  // text the reason.
  auto failed_with = [this](const GdbTarget::Error& failed) {
    Say("memkite: " + failed.reason + "\n");
    return std::string("OK");
  };
  if (verb.empty() || verb == "help") {
    Say(kMonitorHelp);
    if (options_.monitor) Say(kMonitorCommandMode);
    return "OK";
  }
  if ((verb == "hook" || verb == "stub") && options_.debugger) return DebugMonitor(line);
  const bool own = verb == "status" || verb == "freeze" || verb == "resume" || verb == "reset";
  std::string text;
  if (!own && options_.monitor && options_.monitor(line, &text)) {
    Say(text);
    return "OK";
  }
  if (more) {
    Say("memkite: monitor " + verb + " takes nothing after it\n");
    return "OK";
  }
  if (verb == "status") {
    uint32_t pc = 0;
    GdbTarget::Error failed;
    if (!target_.ReadPc(&pc, &failed)) return failed_with(failed);
    char line_out[96];
    std::snprintf(line_out, sizeof line_out, "status %08x, the console %s\n", pc,
                  target_.stopped() ? "is halted" : "runs between requests");
    Say(line_out);
    return "OK";
  }
  if (verb == "freeze") {
    GdbTarget::Error failed;
    const bool stopped = target_.Stop(&failed);
    stopped_console_ = true;
    if (!stopped) return failed_with(failed);
    Say("the console is halted until monitor resume, continue or detach\n");
    return "OK";
  }
  if (verb == "resume") {
    GdbTarget::Error failed;
    const bool resumed = target_.Go(&failed);
    stopped_console_ = false;
    if (!resumed) return failed_with(failed);
    Say("the console runs\n");
    return "OK";
  }
  if (verb == "reset") {
    GdbTarget::Error failed;
    if (!target_.Reset(&failed)) return failed_with(failed);
    Say(target_.stopped() ? "the console was reset and is halted\n" : "the console was reset and runs\n");
    return "OK";
  }
  Say("memkite: no monitor command \"" + ShownText(verb.substr(0, 40)) +
      "\"; monitor help lists them\n");
  return "OK";
}

// monitor hook [ADDR|off], monitor stub [ADDR] [--timeout MS]: the stub's
// settings, as in the command mode.
std::string GdbSession::DebugMonitor(const std::string& line) {
  std::istringstream words(line);
  std::string verb, word;
  words >> verb;
  Debugger& d = *options_.debugger;
  std::string error;
  char text[160];
  while (words >> word) {
    uint64_t v = 0;
    if (verb == "stub" && word == "--timeout") {
      std::string ms;
      if (!(words >> ms) || !ParseHexDigits(ms, 8, 0xFFFFFFFF, &v)) {
        Say("memkite: usage: monitor stub [ADDR] [--timeout MS]\n");
        return "OK";
      }
      d.SetStopTimeoutMs(std::stoull(ms));
      continue;
    }
    const bool off = verb == "hook" && word == "off";
    std::string digits = word.rfind("0x", 0) == 0 ? word.substr(2) : word;
    if (!off && !ParseHexDigits(digits, 8, 0xFFFFFFFF, &v)) {
      Say("memkite: " + word.substr(0, 40) + " is not a hex address\n");
      return "OK";
    }
    const bool ok = verb == "hook" ? d.SetHook(off ? 0 : static_cast<uint32_t>(v), &error)
                                   : d.SetPlace(static_cast<uint32_t>(v), &error);
    if (!ok) {
      Say("memkite: " + error + "\n");
      return "OK";
    }
  }
  if (verb == "hook") {
    std::snprintf(text, sizeof text, d.hook() ? "hook %08x\n" : "no hook: the instruction cache is not flushed after a patch\n", d.hook());
  } else {
    std::snprintf(text, sizeof text, "stub %08x, %s, a stop lets the game go after %llu ms with no word from MEMKITE\n",
                  d.place(), d.installed() ? "in RAM" : "not in RAM",
                  static_cast<unsigned long long>(d.stop_timeout_ms()));
  }
  Say(text);
  return "OK";
}

// "qXfer:OBJECT:read:ANNEX:OFFSET,LENGTH" for one document of one annex.
std::string GdbSession::XferRead(const std::string& annex, const std::string& doc,
                                 const std::string& rest) {
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) return "E00";
  if (rest.substr(0, colon) != annex) return "E00";
  size_t pos = colon + 1;
  uint32_t offset = 0, len = 0;
  if (!ParseAddrLen(rest, &pos, 0, &offset, &len)) return "E00";
  if (offset >= doc.size()) return "l";
  // Room for the framing and escapes in a packet of the announced size.
  const size_t take = std::min<size_t>({len, doc.size() - offset, kGdbPacketSize / 2});
  return (offset + take < doc.size() ? "m" : "l") + doc.substr(offset, take);
}

std::string GdbSession::Query(const std::string& payload) {
  // With the client's features after a colon or none at all (IDA).
  if (payload.rfind("qSupported", 0) == 0) {
    char reply[96];
    std::snprintf(reply, sizeof reply, "PacketSize=%zx;%sqXfer:memory-map:read+", kGdbPacketSize,
                  options_.target_xml ? "qXfer:features:read+;" : "");
    return reply;
  }
  if (payload == "qHostInfo" || payload == "qProcessInfo") {
    lldb_ = true;
    return (payload == "qProcessInfo" ? "pid:1;" : "") + HostInfo();
  }
  // LLDB's question for the region an address lies in.
  static const std::string kRegion = "qMemoryRegionInfo:";
  if (payload.rfind(kRegion, 0) == 0) {
    size_t pos = kRegion.size();
    uint32_t addr = 0;
    if (!ParseAddress(payload, &pos, &addr) || pos != payload.size()) return "E01";
    const GdbRegion r = GdbRegionAt(addr);
    char reply[80];
    std::snprintf(reply, sizeof reply, "start:%x;size:%llx;%s", r.start,
                  static_cast<unsigned long long>(r.size),
                  !r.mapped ? "" : r.writable ? "permissions:rw;" : "permissions:r;");
    return reply;
  }
  static const std::string kRcmd = "qRcmd,";
  if (payload.rfind(kRcmd, 0) == 0) return Monitor(payload.substr(kRcmd.size()));
  static const std::string kFeatures = "qXfer:features:read:";
  if (payload.rfind(kFeatures, 0) == 0) {
    if (!options_.target_xml) return "";
    return XferRead("target.xml", GdbTargetXml(), payload.substr(kFeatures.size()));
  }
  static const std::string kMap = "qXfer:memory-map:read:";
  if (payload.rfind(kMap, 0) == 0) return XferRead("", GdbMemoryMapXml(), payload.substr(kMap.size()));
  return "";
}

}  // namespace memkite
