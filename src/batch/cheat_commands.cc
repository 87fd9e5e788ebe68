// SPDX-License-Identifier: MIT
// The command mode's cheat commands:
//
//   cheats FILE                  loads a cheat list (its format told from its
//                                content); prints "skip FILE line N ..." for
//                                every line not understood, "NAME: left off:
//                                reason" for a cheat marked on that cannot
//                                run, then "cheats N FORMAT"
//   cheat NAME on|off [OPTION]   switches a cheat (NAME in any case, quoted
//                                or not: the words before on|off); OPTION
//                                fills its '?' digits: the name of one of
//                                its options, or a hex value (without one,
//                                the error lists the choices); a near miss
//                                of a name is offered; prints "cheat NAME on|off"
//                                ("cheat NAME applied once" for a cheat of
//                                "Activation = Manual": it runs one round)
//   cheat-list                   every cheat: "NAME" STATE LABEL[: reason],
//                                its options and the value chosen, then its
//                                code lines, indented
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
#include "platform/shown_text.h"
#include "cheats/cheat_file.h"
#include "platform/hex_text.h"
#include "platform/number_text.h"

namespace memkite {

namespace {

// A name from a list, its control characters shown as escapes.
std::string Quoted(const std::string& name) { return "\"" + ShownText(name) + "\""; }

std::string Folded(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
  return out;
}

size_t CheatArg(Batch& b, const std::string& name) {
  const size_t i = b.session().cheats().Find(name);
  if (i != b.session().cheats().size()) return i;
  const size_t near = b.session().cheats().Nearest(name);
  throw BatchError{kBatchBadInput,
                   "no cheat named " + Quoted(name) +
                       (near == b.session().cheats().size()
                            ? ""
                            : "; did you mean " + Quoted(b.session().cheats().cheat(near).name) + "?")};
}

// "NAME on|off [OPTION]": NAME is one word, a quoted one, or every word
// before the on or off (Infinite time on).
struct CheatSwitchArgs {
  std::string name, state;
  std::optional<std::string> option;
};

CheatSwitchArgs SplitCheatArgs(const BatchArgs& args) {
  constexpr const char* kUsage = "cheat NAME on|off [OPTION]";
  Batch::CheckArgs(args, 2, 64, kUsage);
  const size_t n = args.size();
  auto is_state = [](const std::string& w) { return w == "on" || w == "off"; };
  size_t state;  // the index of on|off
  if (is_state(args[n - 1])) {
    state = n - 1;
  } else if (n >= 3 && is_state(args[n - 2])) {
    state = n - 2;
  } else {
    Batch::CheckArgs(args, 2, 3, kUsage);  // "cheat Lives maybe": neither, below
    state = 1;
  }
  CheatSwitchArgs out;
  for (size_t k = 0; k < state; ++k) out.name += (k == 0 ? "" : " ") + args[k];
  out.state = args[state];
  if (state + 1 < n) out.option = args[state + 1];
  return out;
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
  const std::string file = ShownText(args[0]);
  for (const std::string& p : r.problems) b.out() << "skip " << file << " " << ShownText(p) << "\n";
  if (r.problem_count > r.problems.size()) {
    b.out() << "skip " << file << " and " << r.problem_count - r.problems.size() << " more\n";
  }
  for (const std::string& line : left) b.out() << line << "\n";
  b.out() << "cheats " << b.session().cheats().size() << " " << CheatFormatName(r.format) << "\n";
}

void CmdCheat(Batch& b, const BatchArgs& args) {
  const CheatSwitchArgs a = SplitCheatArgs(args);
  const size_t i = CheatArg(b, a.name);
  const Cheat& c = b.session().cheats().cheat(i);
  if (a.state == "off") {
    if (a.option) throw BatchError{kBatchBadInput, "cheat NAME off takes no option"};
    b.session().cheats().SwitchOff(b.link(), i);
    b.CheckLink();
    b.out() << "cheat " << Quoted(c.name) << " off\n";
    return;
  }
  if (a.state != "on") throw BatchError{kBatchBadInput, "cheat NAME on|off: '" + a.state + "' is neither"};
  std::optional<uint32_t> option;
  if (a.option) {
    const std::string wanted = *a.option;
    for (const CheatOption& o : c.options) {
      if (o.name == wanted) option = o.value;
    }
    for (size_t k = 0; k < c.options.size() && !option; ++k) {
      if (Folded(c.options[k].name) == Folded(wanted)) option = c.options[k].value;
    }
    if (!option) {
      uint64_t v;
      if (!ParseHexDigits(StripHexPrefix(wanted), 8, 0xFFFFFFFF, &v)) {
        throw BatchError{kBatchBadInput, Quoted(wanted) + " is neither an option of " + Quoted(c.name) +
                                             " nor a hex value" +
                                             (NeedsOption(c) ? ": " + ShownText(OptionChoices(c)) : std::string())};
      }
      option = static_cast<uint32_t>(v);
    }
  }
  std::string error;
  if (!b.session().cheats().SwitchOn(i, option, &error)) {
    throw BatchError{kBatchBadInput, "cheat " + Quoted(c.name) + ": " + error};
  }
  b.session().cheats().Round(b.link(), &b.session().watch());  // at once, then at the locks' rate
  b.CheckLink();
  // A cheat applied once is off again after that round.
  b.out() << "cheat " << Quoted(c.name) << (c.on ? " on" : " applied once");
  if (c.chosen && NeedsOption(c)) b.out() << " " << HexText(*c.chosen);
  b.out() << "\n";
}

void CmdCheatList(Batch& b, const BatchArgs& args) {
  Batch::CheckArgs(args, 0, 0, "cheat-list");
  for (size_t i = 0; i < b.session().cheats().size(); ++i) {
    const Cheat& c = b.session().cheats().cheat(i);
    const SupportLabel& label = b.session().cheats().label(i);
    b.out() << Quoted(c.name) << " " << (c.on ? "on" : "off") << " " << ShownText(LabelText(label)) << "\n";
    if (NeedsOption(c)) {
      b.out() << "  options: " << ShownText(OptionChoices(c)) << "; chosen: " << (c.chosen ? HexText(*c.chosen) : "none")
              << "\n";
    }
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
  if (!SaveCheatFile(args[1], b.session().cheats().cheats(), format, &error)) {
    throw BatchError{kBatchBadInput, "cheat-export: " + error};
  }
  for (const Cheat& c : b.session().cheats().cheats()) {
    if (!c.broken.empty() && !KeptAsRead(c, format)) {
      b.out() << ShownText(c.name) << ": left out of " << ShownText(args[1]) << ": " << ShownText(c.broken) << "\n";
    }
    const std::vector<std::string> lost = LostInFormat(c, format);
    if (lost.empty()) continue;
    b.out() << ShownText(c.name) << ": a " << CheatFormatName(format) << " list cannot keep";
    for (size_t k = 0; k < lost.size(); ++k) b.out() << (k == 0 ? " " : " or ") << lost[k];
    b.out() << "\n";
  }
  b.out() << "cheat-export " << CheatFormatName(format) << " " << args[1] << " "
          << b.session().cheats().size() << "\n";
}

constexpr BatchCommand kCheatCommands[] = {
    {"cheats", "cheats FILE", CmdCheats, MonitorUse::kNamesFile},
    {"cheat", "cheat NAME on|off [OPTION]", CmdCheat, MonitorUse::kYes},
    {"cheat-list", "cheat-list", CmdCheatList, MonitorUse::kYes},
    {"cheat-export", "cheat-export FORMAT FILE", CmdCheatExport},
};

}  // namespace

std::span<const BatchCommand> CheatCommands() { return kCheatCommands; }

}  // namespace memkite
