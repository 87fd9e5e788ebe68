// SPDX-License-Identifier: MIT
// Command framing and the control commands.
#include "link/link.h"

#include <cstring>

namespace memkite {
namespace {

// 00, 69, 69 -> 64, 6E -> 6F, then the command code answered 00.
void OpenCommand(Link& link, uchar code) {
  link.Send(0x00);
  link.Send(0x69);
  link.SendAndGet(0x69, 0x64);
  link.SendAndGet(0x6E, 0x6F);
  link.SendAndGet(code, 0x00);
}

void CloseCommand(Link& link) { link.Send(0x00); }

}  // namespace

void SendLong(Link& link, int32_t lData) {
  const auto v = static_cast<uint32_t>(lData);
  link.SendAndGet(static_cast<uchar>(v >> 24), 0x01);
  link.SendAndGet(static_cast<uchar>(v >> 16), 0x02);
  link.SendAndGet(static_cast<uchar>(v >> 8), 0x03);
  link.SendAndGet(static_cast<uchar>(v), 0x04);
}

int32_t GetLong(Link& link) {
  uint32_t v = 0;
  for (uchar k = 1; k <= 4; ++k) {
    link.SendCheck(k);
    v = (v << 8) | link.Get();
  }
  return static_cast<int32_t>(v);
}

int32_t GetStatus(Link& link) {
  OpenCommand(link, kCmdStatus);
  const int32_t status = GetLong(link);
  CloseCommand(link);
  return status;
}

void ResumePSX(Link& link) {
  static constexpr uchar kOut[3] = {0x69, 0x6E, kCmdResume};
  static constexpr uchar kAnswers[3] = {0x64, 0x6F, 0x00};
  link.Send(0x00);
  link.Send(0x69);
  link.SendAndGetRun(kOut, kAnswers, sizeof kOut);
  CloseCommand(link);
}

void ResetPSX(Link& link) {
  OpenCommand(link, kCmdReset);
  SendLong(link, static_cast<int32_t>(0xBFC00000));
  CloseCommand(link);
}

// Memory transfers.

// The read command runs its fixed exchanges in two runs, on the port's fast
// path: the opening with the sync check, the address and the length, and the
// closing trailer.
void GetRamArea(Link& link, int32_t Adress, int16_t Size, uchar* buf_out) {
  uchar* const buf = buf_out;
  const auto a = static_cast<uint32_t>(Adress);
  const auto n = static_cast<uint32_t>(static_cast<int32_t>(Size));  // widened with its sign
  static constexpr uchar kHeadAnswers[15] = {0x64, 0x6F, 0x00, 0x12, 0x34, 0x56, 0x78, 0x01,
                                             0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04};
  static constexpr uchar kTrailer[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  static constexpr uchar kTrailerAnswers[10] = {0x01, 0x02, 0x03, 0x04, 0x01,
                                                0x02, 0x03, 0x04, 0x4F, 0x4B};
  // The opening, the sync check, the address, the length and the first data
  // requests make one run; the answers of the requests are the data.
  constexpr size_t kHead = sizeof kHeadAnswers;
  // The run's bytes: the opening, then up to kRunData data requests (FF).
  constexpr size_t kRunData = 64;
  uchar out[kHead + kRunData];
  const uchar head[kHead] = {0x69, 0x6E, kCmdRead, 0x01, 0x02, 0x03, 0x04,
                             static_cast<uchar>(a >> 24), static_cast<uchar>(a >> 16),
                             static_cast<uchar>(a >> 8), static_cast<uchar>(a),
                             static_cast<uchar>(n >> 24), static_cast<uchar>(n >> 16),
                             static_cast<uchar>(n >> 8), static_cast<uchar>(n)};
  std::memcpy(out, head, kHead);
  const size_t size = Size > 0 ? static_cast<size_t>(Size) : 0;
  const size_t first = size < kRunData ? size : kRunData;
  if (first == 1) {
    out[kHead] = 0xFF;  // the search's single byte: no call for it
  } else {
    std::memset(out + kHead, 0xFF, first);
  }
  uchar answers[kHead + kRunData];
  link.Send(0x00);  // command preamble
  link.Send(0x69);
  link.ExchangeRun(out, kHeadAnswers, kHead, kHead + first, answers);
  if (first == 1) {
    buf[0] = answers[kHead];  // a single byte (the search's): no copy loop
  } else {
    std::memcpy(buf, answers + kHead, first);
  }
  if (size > first) link.RequestRun(size - first, buf + first);
  // The checksum byte: read at once, with no wait. The console's sum and ours
  // are not compared: the card's answer here is not waited for, so the byte
  // may not be the console's yet.
  link.Send(0x00);
  const uchar idata = link.Get();
  (void)idata;
  link.ExchangeRun(kTrailer, kTrailerAnswers, sizeof kTrailer, sizeof kTrailer, answers);
  CloseCommand(link);
}

void ReadPage(Link& link, int32_t adr, uchar* page_out) {
  GetRamArea(link, adr, kPageSize, page_out);
  if (link.resume() != 0) ResumePSX(link);
}

uchar GetByte(Link& link, int32_t Adress) {
  uchar b = 0;
  GetRamArea(link, Adress, 1, &b);
  return b;
}

void SendRamArea(Link& link, int32_t Adress, int16_t Size, const uchar* buf) {
  OpenCommand(link, kCmdWrite);
  SendLong(link, Adress);
  SendLong(link, Size);
  link.SendAndGet(0x00, 0x00);
  // The data, answered by the count of bytes sent so far (mod 256), in runs.
  uchar chk[256];
  for (int k = 0; k < 256; ++k) chk[k] = static_cast<uchar>(k);
  for (int k = 0; k < Size; k += 256) {
    const int run = Size - k < 256 ? Size - k : 256;
    link.SendAndGetRun(buf + k, chk, static_cast<size_t>(run));
  }
  CloseCommand(link);
  if (link.resume() != 0) ResumePSX(link);
}

}  // namespace memkite
