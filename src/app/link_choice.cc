#include "app/link_choice.h"

#include <cerrno>
#include <cstring>

#include "platform/bridge/bridge.h"
#include "platform/card/card_port.h"
#include "platform/sim/simulator.h"

namespace memkite {

LinkChoice::LinkChoice() = default;

LinkChoice::~LinkChoice() {
  if (trace_file_ != nullptr) std::fclose(trace_file_);
}

void LinkChoice::FlushTrace() {
  if (trace_) trace_->Flush();
}

std::unique_ptr<LinkChoice> LinkChoice::Make(const LinkSettings& settings, int io_base,
                                             std::string* error, int* status) {
  std::unique_ptr<LinkChoice> c(new LinkChoice());
  const std::string link = settings.link != nullptr ? settings.link : "card";
  *status = 2;
  // Only the card needs extra rights, and only to be opened; everything
  // after that (RAM files, the trace, emulator sockets) runs as the user.
  const bool real_process = settings.privilege == nullptr;
  const Privilege who = real_process ? CurrentPrivilege() : *settings.privilege;
  const bool drop = real_process && who.elevated && !who.real_root;
  if (drop && link != "card" && !DropExtraPrivileges(error)) {
    *status = 1;
    return nullptr;
  }
  if (link == "sim" || link.rfind("sim:", 0) == 0) {
    c->sim_ = std::make_unique<Simulator>(c->clock_, io_base);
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
    c->warning_ = verdict.warning;
    if (!verdict.allowed) {
      *error = verdict.warning.empty() ? verdict.refusal
                                       : verdict.warning + "\nmemkite: " + verdict.refusal;
      *status = 1;
      return nullptr;
    }
    std::unique_ptr<CardPort> card = CardPort::Open(io_base, error);
    if (!card) {
      *status = 1;
      return nullptr;
    }
    if (drop && !DropExtraPrivileges(error)) {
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
      std::string unused;
      *status = ParseBridgeLink(link, &target, &unused) ? 1 : 2;
      return nullptr;
    }
    c->owned_port_ = std::move(bridge);
    c->top_ = c->owned_port_.get();
  } else {
    *error = "MEMKITE_LINK=" + link +
             " is not a link MEMKITE knows. Use card (the Comms-link card, the default), "
             "sim (the simulated console), sim:FILE (the simulated console with RAM from FILE), "
             "pcsxr[:HOST:PORT] (pcsxr's debug socket) or gdb:HOST:PORT (a GDB server).";
    return nullptr;
  }
  if (settings.trace != nullptr && settings.trace[0] != '\0') {
    c->trace_file_ = std::fopen(settings.trace, "w");
    if (c->trace_file_ == nullptr) {
      *error = std::string("MEMKITE_TRACE: cannot write ") + settings.trace + ": " +
               std::strerror(errno);
      return nullptr;
    }
    c->trace_ = std::make_unique<TracePort>(*c->top_);
    c->trace_->SetFile(c->trace_file_);
    c->top_ = c->trace_.get();
  }
  *status = 0;
  return c;
}

}  // namespace memkite
