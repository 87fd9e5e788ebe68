// SPDX-License-Identifier: MIT
#include "app/link_choice.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bridge/bridge.h"
#include "platform/card/card_port.h"
#include "platform/sim/simulator.h"

namespace memkite {

namespace {

// Opens the trace file for writing, truncated, without waiting: a FIFO with
// no reader is refused at once rather than holding up the start. A regular
// file, a character device (/dev/null, a terminal) or a FIFO someone reads
// will do. On failure returns null with the message in *error.
std::FILE* OpenTrace(const char* path, std::string* error) {
  // The message is built before the open, so that nothing runs between a failing call and the
  // reading of its errno.
  const std::string what = std::string("MEMKITE_TRACE: cannot write ") + path + ": ";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = what + (errno == ENXIO ? "it is a FIFO that nothing reads" : std::strerror(errno));
    return nullptr;
  }
  // The descriptor is examined, not the path, so what is checked is what will be written even if
  // the name is replaced meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    *error = what + "not a file, a character device or a FIFO";
    return nullptr;
  }
  // From here on the writes may wait, as they would on any file.
  const int flags = ::fcntl(fd, F_GETFL);
  // When the flags cannot be read, the descriptor stays non-blocking and the trace is still used.
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Once this succeeds the stream owns fd and fclose closes it. On failure fd is still ours to
  // close, after errno has been read, because close may change it.
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    *error = what + std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace

bool ParseTraceMax(const char* text, uint64_t* bytes) {
  // Asking for a digit first refuses null, "", "-1" and " 1", and gives the loop at least one
  // digit.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  uint64_t v = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. With v =
    // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes; a digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  int shift = 0;
  switch (*p) {
    case '\0': break;
    case 'k': case 'K': shift = 10; ++p; break;
    case 'm': case 'M': shift = 20; ++p; break;
    case 'g': case 'G': shift = 30; ++p; break;
    default: return false;
  }
  // One suffix letter at most: "1KB" stops here at the B.
  if (*p != '\0') return false;
  // Keeps v << shift within 2^63. For G the bound is 2^33, so 8589934592G passes as exactly 2^63
  // and 8589934593G fails. *bytes is written only after this, so a refused value leaves the
  // caller's number alone.
  if (v > (uint64_t{1} << (63 - shift))) return false;
  *bytes = v << shift;
  return true;
}

LinkChoice::LinkChoice() = default;

std::string LinkChoice::TraceReport() const {
  if (!trace_) return "";
  // A write error is reported ahead of the limit when both hold.
  if (const int err = trace_->write_error(); err != 0) {
    return "MEMKITE_TRACE: writing " + trace_path_ + " failed (" + std::strerror(err) +
           "); the trace is incomplete.";
  }
  if (trace_->limit_reached()) {
    return "MEMKITE_TRACE: " + trace_path_ + " reached MEMKITE_TRACE_MAX (" +
           std::to_string(trace_->limit()) + " bytes); the trace stopped there.";
  }
  return "";
}

LinkChoice::~LinkChoice() {
  if (trace_file_ != nullptr) std::fclose(trace_file_);
}

void LinkChoice::FlushTrace() {
  if (trace_) trace_->Flush();
}

void LinkChoice::SetWaitHook(WaitHook hook) {
  // bridge_ is set only for a bridge link; on the card or the simulator the hook is simply
  // discarded.
  if (bridge_ != nullptr) bridge_->SetWaitHook(std::move(hook));
}

Privilege CardAccess::Who() { return CurrentPrivilege(); }

std::unique_ptr<Port> CardAccess::Open(int io_base, std::string* error) {
  return CardPort::Open(io_base, error);
}

bool CardAccess::Drop(std::string* error) { return DropExtraPrivileges(error); }

std::unique_ptr<LinkChoice> LinkChoice::Make(const LinkSettings& settings, int io_base,
                                             std::string* error, int* status) {
  // The constructor is private, so make_unique cannot be used. Each early return below destroys
  // whatever the choice holds by then.
  std::unique_ptr<LinkChoice> c(new LinkChoice());
  const std::string link = settings.link != nullptr ? settings.link : "card";
  *status = 2;
  // Only the card needs extra rights, and only to be opened; everything
  // after that (RAM files, the trace, emulator sockets) runs as the user.
  CardAccess real_access;
  CardAccess& access = settings.card_access != nullptr ? *settings.card_access : real_access;
  const bool real_process = settings.privilege == nullptr;
  const Privilege who = real_process ? access.Who() : *settings.privilege;
  // Privileges handed in through settings describe a pretended user, so nothing is dropped for
  // them. Root, sudo included, keeps its rights.
  const bool drop = real_process && who.elevated && !who.real_root;
  if (drop && link != "card" && !access.Drop(error)) {
    *status = 1;
    return nullptr;
  }
  if (link == "sim" || link.rfind("sim:", 0) == 0) {
    if (link == "sim:") {
      *error = "MEMKITE_LINK=sim: names no RAM image. Use sim for the simulated console's "
               "demo, or sim:FILE for its RAM from FILE.";
      return nullptr;
    }
    // clock_ is declared before sim_, so it is destroyed after the simulator that was given it.
    c->sim_ = std::make_unique<Simulator>(c->clock_, io_base);
    // "sim" has three characters and "sim:" was refused above, so a longer value has a file name
    // from index 4.
    if (link.size() > 4) {
      if (!c->sim_->console.LoadRamImage(link.substr(4), error)) {
        *error += ". MEMKITE_LINK=sim:FILE takes a dump of the console's main RAM, "
                  "at most 2 MiB (2097152 bytes).";
        return nullptr;
      }
    }
    if (settings.faults != nullptr &&
        !ParseSimFaults(settings.faults, &c->sim_->card.faults(), error)) {
      *error = "MEMKITE_SIM_FAULTS: " + *error;
      return nullptr;
    }
    c->top_ = &c->sim_->card;
  } else if (link == "card") {
    PortsFile ports;
    if (settings.ports_file != nullptr) {
      ports = *settings.ports_file;
    } else if (who.elevated && !who.real_root) {
      ports = ReadPortsFile(kPortsFile);
    }
    const CardBaseVerdict verdict = CheckCardBase(io_base, who, ports);
    // Kept on the choice for the caller to show. A refusal destroys the choice, so there the
    // warning is put into *error instead.
    c->warning_ = verdict.warning;
    if (!verdict.allowed) {
      *error = verdict.warning.empty() ? verdict.refusal
                                       : verdict.warning + "\nmemkite: " + verdict.refusal;
      *status = 1;
      return nullptr;
    }
    std::unique_ptr<Port> card = access.Open(io_base, error);
    if (!card) {
      *status = 1;
      return nullptr;
    }
    // The ports are granted: the rights that got them go for good.
    if (drop && !access.Drop(error)) {
      *status = 1;
      return nullptr;
    }
    c->owned_port_ = std::move(card);
    c->top_ = c->owned_port_.get();
  } else if (IsBridgeLink(link)) {
    std::unique_ptr<BridgeLink> bridge = OpenBridge(link, io_base, error);
    if (!bridge) {
      // A value that parses names an emulator that is not there (1); one
      // that does not is a bad setting (2).
      BridgeTarget target;
      // Takes the parser's message, so that the one OpenBridge left in *error survives.
      std::string unused;
      *status = ParseBridgeLink(link, &target, &unused) ? 1 : 2;
      return nullptr;
    }
    // Taken before the move, which leaves `bridge` null.
    c->bridge_ = bridge.get();
    c->owned_port_ = std::move(bridge);
    c->top_ = c->owned_port_.get();
  } else {
    *error = "MEMKITE_LINK=" + link +
             " is not a link MEMKITE knows. Use card (the Comms-link card, the default), "
             "sim (the simulated console), sim:FILE (the simulated console with RAM from FILE), "
             "pcsxr[:HOST:PORT] (pcsxr's debug socket) or gdb:HOST:PORT (a GDB server).";
    return nullptr;
  }
  uint64_t trace_max = kDefaultTraceMax;
  // Checked even when no trace is asked for, so a bad size ends the run either way.
  if (settings.trace_max != nullptr && !ParseTraceMax(settings.trace_max, &trace_max)) {
    *error = std::string("MEMKITE_TRACE_MAX=") + settings.trace_max +
             " is not a size. Give the most bytes the trace may take, as a number with an "
             "optional K, M or G (KiB, MiB, GiB), e.g. 512M.";
    return nullptr;
  }
  if (settings.trace != nullptr && settings.trace[0] != '\0') {
    // Opened last because opening truncates: a link or setting that fails leaves an earlier trace
    // file as it was. *status is still 2 here.
    c->trace_file_ = OpenTrace(settings.trace, error);
    if (c->trace_file_ == nullptr) return nullptr;
    c->trace_path_ = settings.trace;
    // The trace wraps the port chosen above, so it must be built before top_ is turned to it. From
    // then on port() returns the trace.
    c->trace_ = std::make_unique<TracePort>(*c->top_);
    c->trace_->SetFile(c->trace_file_);
    c->trace_->SetLimit(trace_max);
    c->top_ = c->trace_.get();
  }
  *status = 0;
  return c;
}

}  // namespace memkite
