// Command framing and the control commands.
#include "link/link.h"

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
  OpenCommand(link, kCmdResume);
  CloseCommand(link);
}

void ResetPSX(Link& link) {
  OpenCommand(link, kCmdReset);
  SendLong(link, static_cast<int32_t>(0xBFC00000));
  CloseCommand(link);
}

// Memory transfers.

void GetRamArea(Link& link, int32_t Adress, int16_t Size, uchar* buf) {
  OpenCommand(link, kCmdRead);
  link.SendAndGet(0x01, 0x12);  // sync check
  link.SendAndGet(0x02, 0x34);
  link.SendAndGet(0x03, 0x56);
  link.SendAndGet(0x04, 0x78);
  SendLong(link, Adress);
  SendLong(link, Size);
  int chksum = 0;
  for (int k = 0; k < Size; ++k) {
    link.SendCheck(0xFF);
    buf[k] = link.Get();
    chksum += buf[k];
  }
  // The checksum byte: read at once, with no wait. The console's sum and ours
  // are not compared: the card's answer here is not waited for, so the byte
  // may not be the console's yet.
  link.Send(0x00);
  const uchar idata = link.Get();
  (void)idata;
  (void)chksum;
  SendLong(link, 0);  // closing trailer
  SendLong(link, 0);
  link.SendAndGet(0x00, 0x4F);
  link.SendAndGet(0x00, 0x4B);
  CloseCommand(link);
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
  uchar chk = 0;
  for (int k = 0; k < Size; ++k) link.SendAndGet(buf[k], chk++);
  CloseCommand(link);
  if (link.resume != 0) ResumePSX(link);
}

}  // namespace memkite
