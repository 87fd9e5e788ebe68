// SPDX-License-Identifier: MIT
// The command mode's cheat commands:
//
//   cheats FILE                  loads a cheat list (its format told from its
//                                content); prints "skip FILE line N ..." for
//                                every line not understood, "NAME: left off:
//                                reason" for a cheat marked on that cannot
//                                run, then "cheats N FORMAT"
//   cheat NAME on|off [OPTION]   switches a cheat; OPTION fills its '?'
//                                digits: the name of one of its options, or
//                                a hex value; prints "cheat NAME on|off"
//                                ("cheat NAME applied once" for a cheat of
//                                "Activation = Manual": it runs one round)
//   cheat-list                   every cheat: "NAME" STATE LABEL[: reason],
//                                then its code lines, indented
//   cheat-export FORMAT FILE     writes the list as plain, sectioned or
//                                key-value; prints "NAME: left out of FILE:
//                                line N ..." for a cheat whose line was not
//                                understood (it is not written), "NAME: a
//                                FORMAT list cannot keep ..." for what of a
//                                cheat the format cannot hold (a manual
//                                activation, its options), then
//                                "cheat-export FORMAT FILE N"
//
// Cheats that are on run on the locks' clock, with the locks, also through a
// sleep.
#include <ostream>

#include "batch/batch.h"
#include "cheats/cheat_file.h"
#include "platform/number_text.h"

namespace memkite {

namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

size_t CheatArg(Batch& b, const std::string& name) {
  const size_t i = b.cheats.Find(name);
  if (i == b.cheats.size()) throw BatchError{kBatchBadInput, "no cheat named " + Quoted(name)};
  return i;
}

void CmdCheats(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 1, 1, "cheats FILE");
  CheatFileRead r;
  std::vector<std::string> left;
  std::string error;
  // The old list's cheats are switched off (with their write-backs) before the
  // new one takes their place; one that is on then runs a round at once.
  if (!b.session().LoadCheatList(b.link(), args[0], &r, &left, &error)) {
    throw BatchError{kBatchBadInput, "cheats: " + error};
  }
  b.CheckLink();
  for (const std::string& p : r.problems) b.out() << "skip " << args[0] << " " << p << "\n";
  for (const std::string& line : left) b.out() << line << "\n";
  b.out() << "cheats " << b.cheats.size() << " " << CheatFormatName(r.format) << "\n";
}

void CmdCheat(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 3, "cheat NAME on|off [OPTION]");
  const size_t i = CheatArg(b, args[0]);
  const Cheat& c = b.cheats.cheat(i);
  if (args[1] == "off") {
    if (args.size() == 3) throw BatchError{kBatchBadInput, "cheat NAME off takes no option"};
    b.cheats.SwitchOff(b.link(), i);
    b.CheckLink();
    b.out() << "cheat " << Quoted(c.name) << " off\n";
    return;
  }
  if (args[1] != "on") throw BatchError{kBatchBadInput, "cheat NAME on|off: '" + args[1] + "' is neither"};
  std::optional<uint32_t> option;
  if (args.size() == 3) {
    for (const CheatOption& o : c.options) {
      if (o.name == args[2]) option = o.value;
    }
    if (!option) {
      uint64_t v;
      if (!ParseHexDigits(StripHexPrefix(args[2]), 8, 0xFFFFFFFF, &v)) {
        throw BatchError{kBatchBadInput, Quoted(args[2]) + " is neither an option of " + Quoted(c.name) +
                                             " nor a hex value"};
      }
      option = static_cast<uint32_t>(v);
    }
  }
  std::string error;
  if (!b.cheats.SwitchOn(i, option, &error)) {
    throw BatchError{kBatchBadInput, "cheat " + Quoted(c.name) + ": " + error};
  }
  b.cheats.Round(b.link(), &b.watch);  // at once, then at the locks' rate
  b.CheckLink();
  // A cheat applied once is off again after that round.
  b.out() << "cheat " << Quoted(c.name) << (c.on ? " on" : " applied once");
  if (c.chosen && NeedsOption(c)) b.out() << " " << std::hex << std::uppercase << *c.chosen << std::dec << std::nouppercase;
  b.out() << "\n";
}

void CmdCheatList(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "cheat-list");
  for (size_t i = 0; i < b.cheats.size(); ++i) {
    const Cheat& c = b.cheats.cheat(i);
    const SupportLabel& label = b.cheats.label(i);
    b.out() << Quoted(c.name) << " " << (c.on ? "on" : "off") << " " << LabelText(label) << "\n";
    for (const CodeLine& l : c.lines) b.out() << "  " << FormatCodeLine(l) << "\n";
  }
}

void CmdCheatExport(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 2, 2, "cheat-export FORMAT FILE");
  CheatFormat format;
  if (!ParseCheatFormat(args[0], &format)) {
    throw BatchError{kBatchBadInput, "the format '" + args[0] + "' is not plain, sectioned or key-value"};
  }
  std::string error;
  if (!SaveCheatFile(args[1], b.cheats.cheats(), format, &error)) {
    throw BatchError{kBatchBadInput, "cheat-export: " + error};
  }
  for (const Cheat& c : b.cheats.cheats()) {
    if (!c.broken.empty()) b.out() << c.name << ": left out of " << args[1] << ": " << c.broken << "\n";
    const std::vector<std::string> lost = LostInFormat(c, format);
    if (lost.empty()) continue;
    b.out() << c.name << ": a " << CheatFormatName(format) << " list cannot keep";
    for (size_t k = 0; k < lost.size(); ++k) b.out() << (k == 0 ? " " : " or ") << lost[k];
    b.out() << "\n";
  }
  b.out() << "cheat-export " << CheatFormatName(format) << " " << args[1] << " " << b.cheats.size() << "\n";
}

constexpr BatchCommand kCheatCommands[] = {
    {"cheats", "cheats FILE", CmdCheats, true},
    {"cheat", "cheat NAME on|off [OPTION]", CmdCheat, true},
    {"cheat-list", "cheat-list", CmdCheatList, true},
    {"cheat-export", "cheat-export FORMAT FILE", CmdCheatExport},
};

}  // namespace

std::span<const BatchCommand> CheatCommands() { return kCheatCommands; }

}  // namespace memkite
