// SPDX-License-Identifier: MIT
// The command mode's commands for the console's code: disasm, xrefs, patch,
// unpatch, patches, symbols.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "code/assembler.h"
#include "code/disasm_lines.h"
#include "code/instruction.h"
#include "code/xrefs.h"
#include "memory/ram_source.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/number_text.h"
#include "session/patch_run.h"

namespace memkite {
namespace {

// The most words one disasm prints.
constexpr uint64_t kMaxDisasmCount = 65536;
// Used when COUNT is left out; 16 words make a 64-byte read.
constexpr uint64_t kDefaultDisasmCount = 16;

// Reads [adr, adr + len) from the source, or throws.
std::vector<uchar> ReadFrom(Batch& b, RamSource& source, bool file, uint32_t adr, uint64_t len) {
  std::string error;
  // The range is checked before the buffer is allocated, and by different rules: a dump answers
  // for the bytes it holds, the console for the addresses that may be read.
  if (file && !source.Covers(adr, len, &error)) throw BatchError{kBatchBadInput, error};
  if (!file) b.CheckAddress(adr, len, MemoryAccess::kRead);
  std::vector<uchar> bytes(len);
  const ReadOutcome r = source.ReadRange(adr, len, bytes.data(), b.Progress());
  // CheckLink and CheckInterrupted go first so that a failed link or an interruption is reported
  // as such. The general message below is left for an unfinished read that neither of them
  // explains.
  if (r != ReadOutcome::kFinished) b.CheckLink();
  b.CheckInterrupted();
  if (r != ReadOutcome::kFinished) throw BatchError{kBatchLinkError, "the read did not finish"};
  return bytes;
}

// An address as typed, or a name of the loaded symbols.
uint32_t AddressOrName(const Batch& b, const std::string& text, const char* what) {
  if (IsCandidateWord(text)) return b.AddressArg(text, what);  // @N, as every address slot takes
  uint32_t a = 0;
  // Loaded names are tried before hex, so a name made of hex digits wins over the number it
  // spells: with a symbol called "add" loaded, "add" means that symbol and not 0xadd.
  if (b.session().symbols().Find(text, &a)) return a;
  uint64_t v = 0;
  // The limit of 0xFFFFFFFF makes the narrowing cast below lossless.
  if (ParseBatchHex(text, 0xFFFFFFFF, &v)) return static_cast<uint32_t>(v);
  throw BatchError{
      kBatchBadInput,
      std::string(what) + ": " + Quoted(text) + " is neither a hex address" +
          (b.session().symbols().size() ? " nor a loaded name" : " nor a name (symbols FILE loads names)")};
}

// Returns " <name>" with its leading space, or an empty string when no symbol describes the
// address, so callers can append the result without a test.
std::string Named(const Batch& b, uint32_t a) {
  const std::string name = b.session().symbols().Describe(a);
  return name.empty() ? "" : " <" + name + ">";
}

// disasm ADDR|NAME [COUNT] [--raw] [--file DUMP [--at ADDR]]
void CmdDisasm(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] = "disasm ADDR|NAME [COUNT] [--raw] [--file DUMP [--at ADDR]]";
  BatchArgs args = given;
  // The options are taken out of a copy of the arguments before CheckArgs counts them, so wherever
  // they were typed only the address and the count remain as args[0] and args[1].
  const bool raw = TakeSwitch(&args, "--raw");
  ReadSource read_source = TakeSource(b, &args);
  const bool file = read_source.file;
  std::unique_ptr<RamSource> source = std::move(read_source.source);
  Batch::CheckArgs(args, 1, 2, kUsage);
  const uint32_t adr = AddressOrName(b, args[0], "the address");
  if (adr & 3) throw BatchError{kBatchBadInput, "the address " + DollarHex8(adr) + " is not a multiple of 4"};
  const uint64_t count = args.size() > 1 ? Batch::LengthArg(args[1], "the count", kMaxDisasmCount) : kDefaultDisasmCount;
  // A count of 0 succeeds with no output and no read, though the address has already been checked.
  if (count == 0) return;
  // The sum is made in 64 bits because 32 bits would wrap. One word at $fffffffc ends exactly at
  // 0x100000000 and is allowed; two words reach 0x100000004 and are refused.
  if (uint64_t{adr} + count * 4 > 0x100000000ull) throw BatchError{kBatchBadInput, "the words run past $ffffffff"};
  const std::vector<uchar> bytes = ReadFrom(b, *source, file, adr, count * 4);
  const std::vector<DisasmLine> lines = ListDisasm(adr, bytes, &b.session().symbols(), raw);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].label.empty()) b.out() << Hex8(lines[i].address) << " <" << lines[i].label << ">:\n";
    // The note on a line depends on the word before it, as with a delay slot after a jump. The
    // first line has no predecessor because only the words shown are read, so a listing that
    // starts in a delay slot can't tell that from the jump.
    std::optional<uint32_t> before;
    if (i > 0) before = lines[i - 1].word;
    b.out() << DisasmLinePrinted(lines[i], DisasmNote(lines[i], before)) << "\n";
  }
}

// xrefs ADDR|@N|NAME [--range A B] [--gp VALUE] [--file DUMP [--at ADDR]]
void CmdXrefs(Batch& b, const BatchArgs& given) {
  static constexpr char kUsage[] = "xrefs ADDR|@N|NAME [--range START END] [--gp VALUE] [--file DUMP [--at ADDR]]";
  BatchArgs args = given;
  std::string range_start, range_end, gp_text;
  // As in disasm, options leave the list first, so that CheckArgs sees the target alone.
  const bool has_range = TakeOption(&args, "--range", &range_start, &range_end);
  const bool has_gp = TakeOption(&args, "--gp", &gp_text);
  ReadSource read_source = TakeSource(b, &args);
  const bool file = read_source.file;
  std::unique_ptr<RamSource> source = std::move(read_source.source);
  Batch::CheckArgs(args, 1, 1, kUsage);
  uint32_t target = 0;
  // An argument starting with @ goes through TargetArgs, which can yield a list; only its first
  // address is searched for.
  if (!args[0].empty() && args[0][0] == '@') {
    const BatchTargets t = b.TargetArgs(args, 0, 1, MemoryAccess::kRead, kUsage);
    target = t.addresses.at(0);
  } else {
    target = AddressOrName(b, args[0], "the address");
  }
  // The range includes its end, as every range of the commands does.
  uint32_t start = 0x80000000, end = 0x801FFFFF;
  // Without --range a dump is searched whole. The cast relies on TakeSource giving an ImageSource
  // whenever `file` is set. The end is the last byte's address: 8 bytes at 80020000 give 80020000
  // to 80020007.
  if (file && !has_range) {
    const auto& image = static_cast<const ImageSource&>(*source);
    start = image.base();
    end = image.base() + static_cast<uint32_t>(image.bytes().size() - 1);
  }
  if (has_range) {
    start = b.AddressArg(range_start, "the range's start");
    end = b.AddressArg(range_end, "the range's end");
    if (end < start) throw BatchError{kBatchBadInput, "the range's end is below its start"};
  }
  // Counted in 64 bits, since the range 0 to ffffffff is 0x100000000 bytes and would wrap to 0 in
  // 32 bits, passing the limit. The default range is 2 MiB.
  if (uint64_t{end} - start + 1 > kMaxImageBytes) {
    throw BatchError{kBatchBadInput, "xrefs searches at most 8 MiB at once (--range)"};
  }
  XrefOptions options;
  // The gp comes from --gp, else from the session, else from the symbol file. A value given with
  // --gp is stored in the session, so later xrefs can omit it; it is stored before the read and
  // stays even if that read fails.
  if (has_gp) {
    options.has_gp = true;
    options.gp = Batch::HexArg(gp_text, "gp");
    b.session().gp_known() = true;
    b.session().gp() = options.gp;
  } else if (b.session().gp_known()) {
    options.has_gp = true;
    options.gp = b.session().gp();
  } else if (b.session().symbols().has_gp()) {
    options.has_gp = true;
    options.gp = b.session().symbols().gp();
  }
  const std::vector<uchar> bytes = ReadFrom(b, *source, file, start, uint64_t{end} - start + 1);
  const std::vector<Xref> found = FindXrefs(start, bytes, target, options);
  for (const Xref& x : found) {
    std::string line = Hex8(x.address) + "  " + std::string(XrefKindName(x.kind));
    // Pads address, two spaces and kind to a fixed column: 8 + 2 + 4 for "pair" leaves two spaces,
    // and the shorter "gp" gets four.
    line.resize(16, ' ');
    const Instruction in = Decode(x.word, x.address);
    // A data reference is shown as a plain word, because its bits are a pointer and decoding them
    // would print a meaningless instruction.
    line += x.kind == XrefKind::kData ? ".word   " + Hex8(x.word) : InstructionLine(FormatInstruction(in));
    // The lui is named because it need not be the instruction just before; other instructions may
    // stand between the two halves.
    if (x.kind == XrefKind::kPair) line += "   (lui at " + Hex8(x.lui_address) + ")";
    line += Named(b, x.address);
    b.out() << line << "\n";
  }
  // Printed even when nothing is found, with the range and gp used, so that an empty result shows
  // what was searched. Finding no reference is not an error.
  b.out() << found.size() << (found.size() == 1 ? " reference to " : " references to ") << DollarHex8(target)
          << " in " << DollarHex8(start) << "-" << DollarHex8(end)
          << (options.has_gp ? ", gp " + DollarHex8(options.gp) : ", gp not known") << "\n";
}

// The word `text` stands for at `adr`: nop, a hex word, or an instruction.
uint32_t PatchWord(const Batch& b, const std::string& text, uint32_t adr) {
  // On MIPS the all-zero word is the usual nop.
  if (text == "nop") return 0;
  uint64_t v = 0;
  // Only text that is plainly a number is read as one: a 0x or $ prefix, or exactly eight hex
  // digits such as 00431021. Anything else, "add" for example, goes to the assembler, as does
  // prefixed text that fails to parse, so the error is then the assembler's.
  const bool hexish = text.rfind("0x", 0) == 0 || text.rfind("$", 0) == 0 ||
                      (text.size() == 8 && HexDigitRun(text) == 8);
  if (hexish && ParseBatchHex(text, 0xFFFFFFFF, &v)) return static_cast<uint32_t>(v);
  uint32_t word = 0;
  std::string error;
  // Lets an instruction use loaded names as operands, as in "jal main".
  AddressResolver resolver = [&b](std::string_view name, uint32_t* a) {
    return b.session().symbols().Find(name, a);
  };
  // The address matters to the encoding: a branch holds a distance from the instruction after it,
  // and a jump holds only the low part of its target.
  if (!Assemble(text, adr, &word, &error, &resolver)) throw BatchError{kBatchBadInput, error};
  return word;
}

std::string Disassembled(uint32_t word, uint32_t adr) {
  return InstructionLine(FormatInstruction(Decode(word, adr)));
}

// patch ADDR nop|WORD|"INSTRUCTION"|on|off
void CmdPatch(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "patch ADDR|NAME nop|WORD|\"INSTRUCTION\"|on|off";
  Batch::CheckArgs(args, 2, 2, kUsage);
  const uint32_t adr = AddressOrName(b, args[0], "the address");
  // Done before the on/off case splits off, so switching a patch needs a writable address just as
  // a new patch does.
  b.CheckAddress(adr, 4, MemoryAccess::kWrite);
  std::string error;
  if (args[1] == "on" || args[1] == "off") {
    // When the switch fails, CheckLink runs before the throw so that a link failure is not
    // reported as bad input.
    if (!b.session().patches().Switch(b.link(), adr, args[1] == "on", &error)) {
      b.CheckLink();
      throw BatchError{kBatchBadInput, error};
    }
    b.CheckLink();
    b.out() << "patch " << Hex8(adr) << " " << args[1] << "\n";
    return;
  }
  // The word is worked out before PatchCode runs, so text that does not assemble changes neither
  // the console nor the patch list.
  const uint32_t word = PatchWord(b, args[1], adr);
  const bool patched = PatchCode(b.session().patches(), b.link(), adr, word, &error);
  b.CheckLink();  // a wrong answer is told as the link's
  if (!patched) throw BatchError{kBatchBadInput, error};
  // The list entry supplies the original word for the message. This relies on PatchCode having
  // recorded the patch when it returns true.
  const Patch* p = b.session().patches().Find(adr);
  b.out() << "patched " << Hex8(adr) << ": " << Hex8(p->original) << " " << Disassembled(p->original, adr)
          << " -> " << Hex8(word) << " " << Disassembled(word, adr) << "\n";
}

// unpatch ADDR|all
void CmdUnpatch(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "unpatch ADDR|NAME|all");
  std::vector<uint32_t> addresses;
  if (args[0] == "all") {
    // The addresses are copied first because undoing a patch removes it from the list, which would
    // upset a loop running over the list itself.
    for (const Patch& p : b.session().patches().patches()) addresses.push_back(p.address);
  } else {
    addresses.push_back(AddressOrName(b, args[0], "the address"));
  }
  // Refusals are gathered so that one changed word does not keep the other patches from being
  // undone. A link failure is different: CheckLink ends the command at once.
  std::vector<std::string> refused;
  for (uint32_t adr : addresses) {
    std::string message;
    const bool unpatched = UnpatchCode(b.session().patches(), b.link(), adr, &message);
    b.CheckLink();  // a wrong answer is told as the link's
    if (unpatched) {
      b.out() << "unpatched " << Hex8(adr) << "\n";
    } else {
      refused.push_back(message);
    }
  }
  if (refused.size() == 1) throw BatchError{kBatchBadInput, refused[0]};
  // Several refusals become one message, each followed by a semicolon; pop_back drops the last
  // one.
  if (!refused.empty()) {
    std::string all = std::to_string(refused.size()) + " patches kept:";
    for (const std::string& r : refused) all += " " + r + ";";
    all.pop_back();
    throw BatchError{kBatchBadInput, all};
  }
}

// patches [save FILE|load FILE|export FILE]
void CmdPatches(Batch& b, const BatchArgs& args) {
  static constexpr char kUsage[] = "patches [save FILE|load FILE|export FILE]";
  Batch::CheckArgs(args, 0, 2, kUsage);
  std::string error;
  // The listing comes from the session's list alone, so it shows what was recorded and not what
  // the console holds now.
  if (args.empty()) {
    for (const Patch& p : b.session().patches().patches()) {
      b.out() << Hex8(p.address) << "  " << Hex8(p.original) << " -> " << Hex8(p.replacement) << "  "
              << (p.on ? "on " : "off") << "  " << Disassembled(p.replacement, p.address) << "  (was "
              << Disassembled(p.original, p.address) << ")" << Named(b, p.address) << "\n";
    }
    b.out() << b.session().patches().patches().size()
            << (b.session().patches().patches().size() == 1 ? " patch\n" : " patches\n");
    return;
  }
  // CheckArgs lets a single argument through, so "patches save" without a file is caught here.
  if (args.size() != 2) throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  const std::string& path = args[1];
  if (args[0] == "save") {
    if (!WriteFileAtomically(path, b.session().patches().Text(), &error))
      throw BatchError{kBatchBadInput, error};
    b.out() << "saved " << b.session().patches().patches().size() << " patches to " << path << "\n";
  } else if (args[0] == "load") {
    std::string text;
    if (!ReadWholeFile(path, &text, &error)) throw BatchError{kBatchBadInput, error};
    // Parsed into a separate list so that a malformed file leaves the session's patches as they
    // were. On success the new list replaces the old one and is not merged with it; words already
    // patched in the console stay as they are.
    PatchList loaded;
    if (!loaded.ParseText(text, &error)) throw BatchError{kBatchBadInput, path + ": " + error};
    b.session().patches() = loaded;
    b.out() << "loaded " << b.session().patches().patches().size() << " patches from " << path
            << " (the console is not written: patch ADDR on|off writes them)\n";
  } else if (args[0] == "export") {
    std::vector<uint32_t> left_out;
    // CheatList also hands back the addresses it could not express, which are named in the output
    // so that the export is not taken for complete.
    const std::string list = b.session().patches().CheatList(&left_out);
    if (!WriteFileAtomically(path, list, &error)) throw BatchError{kBatchBadInput, error};
    b.out() << "exported the patches that are on to " << path << " as cheat codes";
    for (uint32_t a : left_out) b.out() << "; " << Hex8(a) << " left out (not in main RAM)";
    b.out() << "\n";
  } else {
    throw BatchError{kBatchBadInput, std::string("usage: ") + kUsage};
  }
}

// symbols FILE
void CmdSymbols(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "symbols FILE");
  std::string error;
  if (!b.session().symbols().Load(args[0], &error)) throw BatchError{kBatchBadInput, error};
  b.out() << b.session().symbols().size() << " names from " << args[0];
  // This gp is the one xrefs falls back on when neither --gp nor the session supplies a value.
  if (b.session().symbols().has_gp()) b.out() << ", gp " << DollarHex8(b.session().symbols().gp());
  b.out() << "\n";
}

// Each row gives the command's name, its usage text and its handler. The handlers carry their own
// copy of the usage for errors, so a change of syntax must be made in both places.
constexpr BatchCommand kCodeCommands[] = {
    {"disasm", "disasm ADDR|NAME [COUNT] [--raw] [--file DUMP [--at ADDR]]", CmdDisasm},
    {"xrefs", "xrefs ADDR|@N|NAME [--range START END] [--gp VALUE] [--file DUMP [--at ADDR]]", CmdXrefs},
    {"patch", "patch ADDR|NAME nop|WORD|\"INSTRUCTION\"|on|off", CmdPatch},
    {"unpatch", "unpatch ADDR|NAME|all", CmdUnpatch},
    {"patches", "patches [save FILE|load FILE|export FILE]", CmdPatches},
    {"symbols", "symbols FILE", CmdSymbols},
};

}  // namespace

// The span refers to a constant table with static storage, so it stays valid for the whole run.
std::span<const BatchCommand> CodeCommands() { return kCodeCommands; }

}  // namespace memkite
