// SPDX-License-Identifier: MIT
// The byte exchange with the Comms-link card.
#include "link/link.h"

#include <cstring>

#include "platform/exit.h"

namespace memkite {

void Link::SendAndGet(uchar data, uchar isdata) {
  Send(data);
  Compare(isdata, AwaitAnswer(Busy()));
}

void LinkObserver::Cancel() { ExitProgram(255); }

uchar Link::AwaitAnswer(bool busy) {
  uint16_t to = kPollCount;
  uint64_t polls = 0;
  while (busy) {
    OnBusy(++polls);
    if (to == 0) {
      to = kPollCount;
      if (observer_ != nullptr) observer_->Timeout();
    } else {
      --to;
    }
    busy = Busy();
  }
  return Get();
}

void Link::Compare(uchar isdata, uchar temp) {
  if (temp != isdata) {
    ++mismatches_;
    if (observer_ != nullptr) observer_->Mismatch(isdata, temp);
  }
}

namespace {

// Whether a[0..n) and b[0..n) differ, a word at a time: the answers of a run
// are nearly always right, and this is the test made for every one of them.
bool Differ(const uchar* a, const uchar* b, size_t n) {
  uint64_t d = 0;
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 < n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      d |= x ^ y;
    }
    uint64_t x, y;  // the last eight, overlapping what was compared
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    d |= x ^ y;
  } else {
    for (size_t i = 0; i < n; ++i) d |= static_cast<uint64_t>(a[i] ^ b[i]);
  }
  return d != 0;
}

}  // namespace

void Link::SendAndGetRun(const uchar* out, const uchar* isdata, size_t n) {
  uchar answers[64];
  while (n > 0) {
    const size_t chunk = n < sizeof answers ? n : sizeof answers;
    const size_t done = ExchangeRun(out, isdata, chunk, chunk, answers);
    out += done;
    isdata += done;
    n -= done;
  }
}

size_t Link::ExchangeRun(const uchar* out, const uchar* isdata, size_t checked, size_t n,
                         uchar* answers_out) {
  uchar* const answers = answers_out;
  const auto data_port = static_cast<uint16_t>(port_);
  size_t i = 0;
  while (i < n) {
    const size_t done = io_.Exchanges(data_port, out + i, n - i, answers + i);
    // The checked exchanges among those done.
    const size_t end = i + done < checked ? i + done : checked;
    if (i < end && Differ(answers + i, isdata + i, end - i)) {
      for (size_t k = i; k < end; ++k) Compare(isdata[k], answers[k]);
    }
    i += done;
    if (i == n) break;
    // The card was busy at exchange i: its write and first poll are made;
    // wait for it as SendAndGet or SendCheck would.
    if (i < checked) {
      answers[i] = AwaitAnswer(true);
      Compare(isdata[i], answers[i]);
    } else {
      WaitWhileBusy();
      answers[i] = Get();
    }
    ++i;
  }
  return n;
}

namespace {
struct Requests {
  uchar bytes[64];
  constexpr Requests() : bytes() {
    for (uchar& b : bytes) b = 0xFF;
  }
};
constexpr Requests kRequests;
}  // namespace

void Link::RequestRun(size_t n, uchar* answers_out) {
  uchar* buf = answers_out;
  const uchar* const out = kRequests.bytes;
  const auto data_port = static_cast<uint16_t>(port_);
  while (n > 0) {
    const size_t chunk = n < sizeof kRequests.bytes ? n : sizeof kRequests.bytes;
    const size_t done = io_.Exchanges(data_port, out, chunk, buf);
    if (done < chunk) {
      // As SendCheck: the wait without a timeout, then the answer.
      WaitWhileBusy();
      buf[done] = Get();
      buf += done + 1;
      n -= done + 1;
    } else {
      buf += chunk;
      n -= chunk;
    }
  }
}

// The observer's hooks for one busy poll; a cancel ends the wait from here.
void Link::OnBusy(uint64_t polls) {
  if (observer_ == nullptr) return;
  observer_->Busy(polls);
  if (observer_->CancelNow(polls, hold_escape_ && polls <= kPollCount)) observer_->Cancel();
}

// Data requests have no timeout report; the busy hooks are the same as in
// SendAndGet.
void Link::WaitWhileBusy() {
  uint64_t polls = 0;
  do {
    OnBusy(++polls);
  } while (Busy());
}

}  // namespace memkite
