// SPDX-License-Identifier: MIT
// The command mode's commands for the watch list, the locks, the cheat codes
// and the dumps (the rows of WatchCommands()).
#pragma once
#include "batch/batch.h"

namespace memkite {

// dump ADDR LEN FILE: prints "dump ADDR LEN FILE" when the file is written.
void CmdDump(Batch& b, const BatchArgs& args);
// load FILE ADDR: prints "load FILE ADDR LEN".
void CmdLoad(Batch& b, const BatchArgs& args);
// watch ADDR TYPE [NAME]: adds the entry and prints "watch ADDR TYPE DEC $HEX [NAME]".
void CmdWatch(Batch& b, const BatchArgs& args);
// until ADDR TYPE OP [VALUE...] [--timeout MS] [--every MS]: waits for the
// condition; prints "until ADDR TYPE VALUE MS".
void CmdUntil(Batch& b, const BatchArgs& args);
// lock ADDR TYPE VALUE: writes the value at once and keeps it written;
// prints "lock ADDR TYPE DEC".
void CmdLock(Batch& b, const BatchArgs& args);
// unlock ADDR: prints "unlock ADDR"; no lock there is an error.
void CmdUnlock(Batch& b, const BatchArgs& args);
// locks PER_SECOND: the locks' rate, 1 to 1000.
void CmdLockRate(Batch& b, const BatchArgs& args);
// codes: the cheat codes of the locks, one a line.
void CmdCodes(Batch& b, const BatchArgs& args);
// import FILE: each code a lock; prints "skip FILE line N: ..." for lines of
// other code types, then "import N".
void CmdImport(Batch& b, const BatchArgs& args);

}  // namespace memkite
