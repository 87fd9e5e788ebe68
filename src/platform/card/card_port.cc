// SPDX-License-Identifier: MIT
#include "platform/card/card_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define MEMKITE_HAVE_PORT_IO 1
#include <sys/io.h>
#else
#define MEMKITE_HAVE_PORT_IO 0
#endif

namespace memkite {
namespace {

constexpr int kCardPorts = 3;  // data, (unused), status

std::string PortRange(int port) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%04X-0x%04X", port, port + kCardPorts - 1);
  return text;
}

}  // namespace

std::string CardAccessError(int port, int err) {
  std::string text = "no access to the Comms-link card's I/O ports " + PortRange(port) +
                     " (" + std::strerror(err) + "). ";
  if (err == ENOSYS) {
    // Sandboxes (containers, some virtual machines) have no port access at
    // all: root would not help there.
    text += "This system gives no program port access; run on the PC that holds the card, ";
  } else {
    text += "Run as root, or with CAP_SYS_RAWIO, ";
  }
  return text + "or set MEMKITE_LINK=sim for the simulated console.";
}

std::unique_ptr<CardPort> CardPort::Open(int port, std::string* error) {
  if (port < 0 || port > 0xFFFF - (kCardPorts - 1)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the card's port base %s0x%04X leaves no room for its three ports "
                  "(the base must lie between 0x0000 and 0xFFFD)",
                  port < 0 ? "-" : "", static_cast<unsigned>(port < 0 ? -port : port));
    *error = text;
    return nullptr;
  }
#if MEMKITE_HAVE_PORT_IO
  if (::ioperm(static_cast<unsigned long>(port), kCardPorts, 1) != 0) {
    *error = CardAccessError(port, errno);
    return nullptr;
  }
  return std::unique_ptr<CardPort>(new CardPort(port));
#else
  *error = "the Comms-link card needs an x86 PC (I/O ports " + PortRange(port) +
           "); set MEMKITE_LINK=sim for the simulated console.";
  return nullptr;
#endif
}

CardPort::~CardPort() {
#if MEMKITE_HAVE_PORT_IO
  ::ioperm(static_cast<unsigned long>(base_), kCardPorts, 0);
#endif
}

void CardPort::Out(uint16_t addr, uint8_t value) {
#if MEMKITE_HAVE_PORT_IO
  ::outb(value, addr);  // glibc's order: value first, then the port
#else
  (void)addr;
  (void)value;
#endif
}

uint8_t CardPort::In(uint16_t addr) {
#if MEMKITE_HAVE_PORT_IO
  return ::inb(addr);
#else
  (void)addr;
  return 0xFF;
#endif
}

// The ports straight from the loop: the card's own pace is the limit, and
// it should not wait on three virtual calls per byte.
size_t CardPort::Exchanges(uint16_t data_port, const uint8_t* out, size_t n, uint8_t* answers) {
  const auto status_port = static_cast<uint16_t>(data_port + 2);
  for (size_t i = 0; i < n; ++i) {
    CardPort::Out(data_port, out[i]);
    if ((CardPort::In(status_port) & 1) != 0) return i;
    answers[i] = CardPort::In(data_port);
  }
  return n;
}

}  // namespace memkite
