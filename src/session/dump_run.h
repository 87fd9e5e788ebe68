// SPDX-License-Identifier: MIT
// A range of console RAM to a file and a file back into RAM, as the user
// asks for them: one verb each, the same for the page view's d and l and for
// the command mode's dump and load. The front end asks or parses, shows the
// progress and says the outcome; the verb does the transfer and words it.
// A name is taken as the user gave it, relative to the current folder.
#pragma once
#include <cstdint>
#include <string>

#include "link/link.h"
#include "memory/dump.h"

namespace memkite {

// Why a dump or a load stopped short; the command mode ends with a status
// for each.
enum class TransferFault {
  kNone,
  kCancelled,  // the user's cancel (ESC, Ctrl-C) between two pages
  kLink,       // the console answered wrong, or a checked dump's reads never agreed
  kFile,       // the range, the file or its folder
};

struct DumpOrder {
  uint32_t start = 0;
  uint64_t length = 0;
  std::string file;
  bool verify = false;   // read twice and compare (DumpRangeVerified)
  bool replace = false;  // a file there already may go: the user said so
  // The data folder, made first when `file` lies in it; "" for none.
  std::string data_folder;
};

// Whether a file of the user's is at `path` (a regular file, or a symbolic
// link): a dump replaces it only when told to. Anything else there (a FIFO,
// a device, a folder) the dump refuses by itself.
bool DumpFileThere(const std::string& path);

// Dumps the order's range into its file (DumpRange, or DumpRangeVerified
// with *check filled). Nothing is left under the name after a cancel or a
// failure that was not there before. Returns true with "dumped LEN bytes to
// NAME" ("checked LEN bytes to NAME", and ", N pages read again" when some
// were) in *message, NAME the file's own name and LEN as LengthText writes
// it. On failure returns false with *fault and the reason in *message:
// kCancelled with "dump cancelled, nothing written"; kLink with the read's
// fault, or with the addresses no two reads agreed on; kFile with what was
// wrong with the range, the folder or the file.
bool DumpToFile(Link& link, const DumpOrder& order, const TransferProgress& progress,
                DumpCheck* check, TransferFault* fault, std::string* message);

// Writes the file at `path` into RAM at `address` (LoadFile: CheckLoad's
// rules, one resume at the end unless frozen). Returns true with the file's
// size in *size and "loaded LEN bytes at $ADDRESS" in *message. On failure
// returns false with *fault and the reason in *message: kCancelled with
// "load cancelled at $ADDRESS", where the bytes stopped (those before it are
// in RAM); kLink when the console answered wrong (the load stopped after
// that write); kFile when the file cannot go there or be read.
bool LoadIntoRam(Link& link, const std::string& path, uint32_t address,
                 const TransferProgress& progress, uint64_t* size, TransferFault* fault,
                 std::string* message);

}  // namespace memkite
