// SPDX-License-Identifier: MIT
#include "session/dump_run.h"

#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/number_text.h"

namespace memkite {

namespace {

// Moves a range of RAM to a file or a file into RAM, and sorts how it ended into a fault kind and
// a message. Both verbs note the link's mismatch count before the transfer; a failure during which
// it changed is blamed on the link. Fails sets fault and message together and returns false, so a
// failing path is one return.
bool Fails(TransferFault kind, std::string text, TransferFault* fault, std::string* message) {
  *fault = kind;
  *message = std::move(text);
  return false;
}

}  // namespace

bool DumpFileThere(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link counts even when its target is missing.
  return lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool DumpToFile(Link& link, const DumpOrder& order, const TransferProgress& progress,
                DumpCheck* check, TransferFault* fault, std::string* message) {
  *fault = TransferFault::kNone;
  *check = DumpCheck{};
  std::string error;
  // The added slash keeps siblings out: with the folder "data", "data/a.bin" matches and
  // "data2/a.bin" does not. The folder is made before the transfer, which writes into it.
  if (!order.data_folder.empty() && order.file.rfind(order.data_folder + "/", 0) == 0 &&
      !MakeFolders(order.data_folder, &error)) {
    return Fails(TransferFault::kFile, error, fault, message);
  }
  // Not told to replace: a file that appears under the name meanwhile stays.
  const Replace replace = order.replace ? Replace::kAllowed : Replace::kNever;
  const uint64_t mismatches = link.mismatches();
  const TransferOutcome outcome =
      order.verify
          ? DumpRangeVerified(link, order.start, order.length, order.file, progress, check, replace)
          : DumpRange(link, order.start, order.length, order.file, progress, replace);
  switch (outcome.end) {
    case TransferOutcome::kDone: break;
    case TransferOutcome::kCancelled:
      return Fails(TransferFault::kCancelled, "dump cancelled, nothing written", fault, message);
    case TransferOutcome::kFailed: {
      // In a checked dump, reads that disagree are the link's fault too, even when the mismatch
      // count has not moved.
      const bool link_fault = link.mismatches() != mismatches || check->bytes_differing != 0;
      return Fails(link_fault ? TransferFault::kLink : TransferFault::kFile, outcome.error, fault,
                   message);
    }
  }
  const std::string bytes = LengthText(order.length) + " bytes to " + BaseName(order.file);
  if (!order.verify) {
    *message = "dumped " + bytes;
  } else {
    *message = "checked " + bytes;
    if (check->pages_read_again != 0) {
      *message += ", " + std::to_string(check->pages_read_again) + " pages read again";
    }
  }
  return true;
}

bool LoadIntoRam(Link& link, const std::string& path, uint32_t address,
                 const TransferProgress& progress, uint64_t* size, TransferFault* fault,
                 std::string* message) {
  *fault = TransferFault::kNone;
  std::string error;
  if (!CheckLoad(path, address, size, &error)) {
    return Fails(TransferFault::kFile, error, fault, message);
  }
  uint64_t written = 0;
  TransferProgress counted;
  // An empty progress must leave counted empty; wrapped, it would look callable and then call
  // nothing.
  if (progress) {
    // Keeps the latest byte count for the cancel message: address 80010000 with 0x800 bytes done
    // gives $80010800.
    counted = [&](uint64_t done, uint64_t total) {
      written = done;
      return progress(done, total);
    };
  }
  const uint64_t mismatches = link.mismatches();
  const TransferOutcome outcome = LoadFile(link, path, address, counted);
  switch (outcome.end) {
    case TransferOutcome::kDone:
      *message = "loaded " + LengthText(*size) + " bytes at " + DollarHex8(address);
      return true;
    case TransferOutcome::kCancelled:
      return Fails(TransferFault::kCancelled, "load cancelled at " + DollarHex8(address + written),
                   fault, message);
    case TransferOutcome::kFailed: break;
  }
  return Fails(link.mismatches() != mismatches ? TransferFault::kLink : TransferFault::kFile,
               outcome.error, fault, message);
}

}  // namespace memkite
