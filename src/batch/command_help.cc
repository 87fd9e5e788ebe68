// SPDX-License-Identifier: MIT
#include "batch/command_help.h"

namespace memkite {

namespace {

// Keeps the longer help of the command mode in one constant table and finds an entry by command
// name. For `help COMMAND`, CmdHelp prints the usage from the command's own table and then what
// CommandHelp returns from here; for plain `help` it prints the usage lines and then kHelpNumbers.
// The two tables are joined only by the spelling of the name, so a command with no entry here
// still runs, and its help simply ends after the usage. Nothing here changes during a run, so
// calls may come in any order.
struct Help {
  // The command's name, spelled exactly as in its BatchCommand entry, because CmdHelp passes that
  // entry's name to the lookup. It must not be null: comparing it with a string_view measures it
  // up to its terminating zero. A command renamed in its own table but not here loses its
  // explanation without any error at build time or in the run.
  const char* name;
  // Printed as it stands, with nothing added before or after. It therefore brings its own two
  // blanks of indentation, which set it off from the usage line above, and its own line break at
  // the end. Without that last break, whatever is printed next would go on in the same line.
  const char* text;
};

// Adjacent string literals are joined by the compiler, so an entry of several lines is one string
// and a comma between two of its lines would break the initializer. Defaults and limits are plain
// words here, not taken from the code: the 20 of `list` is also a literal in CmdList, and the 16
// of `triage` stands for Triage::kMaxSlots, so a change there has to be repeated here. A command
// with two uses, such as `delete` for candidates and for breakpoints, explains both in its one
// entry, since the lookup stops at the first.
constexpr Help kHelp[] = {
    {"help", "  The usage of every command, or of one with what it does and an example.\n"
             "  example: help lock\n"},
    {"status", "  The console's status word (it halts the console, which then runs on unless frozen).\n"
               "  example: status                -> status 80010008\n"},
    {"freeze", "  Halts the console and keeps it halted between the commands.\n"
               "  example: freeze\n"},
    {"resume", "  Lets a frozen console run again.\n"
               "  example: resume\n"},
    {"reset", "  Restarts the console.\n"
              "  example: reset\n"},
    {"sleep", "  Waits MS milliseconds, writing the locks meanwhile (Ctrl-C stops it in the shell).\n"
              "  example: sleep 500\n"},
    {"timeout", "  The longest one wait for the console may last (default 5000 ms).\n"
                "  example: timeout 20000\n"},
    {"read", "  LEN bytes from ADDR in the style of hexdump -C; LEN is decimal (0x10 is hex).\n"
             "  example: read 80040000 16\n"},
    {"write", "  Raw bytes in one write command, or a value of a type at an address, @N or @all.\n"
              "  example: write 80100014 0a00\n"
              "  example: write @2 u16 0\n"},
    {"set", "  A value at an address, @N or @all; candidates take the hunt's type unless one is given.\n"
            "  example: set @all 0\n"},
    {"search", "  Every match of a byte pattern (?? any byte) or of text:WORDS in a range.\n"
               "  example: search \"text:HELLO WORLD\"\n"},
    {"quit", "  Ends the run (Ctrl-D does too in the shell).\n"
             "  example: quit\n"},
    {"first", "  Starts a hunt: every aligned value of TYPE in the range that passes OP. TYPE is\n"
              "  u8..s32, fixed point fx[s]I.F (fxs4.12), bytes HEX, text CHARS (? any) or\n"
              "  group TYPE:V|* [+OFF TYPE:V|*]...; --file reads a dump instead of the console.\n"
              "  example: first u16 = 300\n"
              "  example: first fxs4.12 between 1.4 1.6\n"
              "  example: first group u16:3 +4 u16:100 +8 u8:*\n"},
    {"next", "  Keeps the candidates whose value passes OP against the scan before (or, with\n"
             "  --than, the first scan or a snapshot); --file reads a dump instead. A scanner's\n"
             "  words work too: + or inc (+ N: increased-by N), - or dec, a bare value (300 is\n"
             "  next = 300), and a line that starts with =, !=, < or >.\n"
             "  example: next decreased-by 1\n"
             "  example: next increased --than first\n"},
    {"snap", "  Keeps a picture of the hunt's range under NAME, for next --than NAME.\n"
             "  example: snap level1\n"},
    {"pointers", "  The chains of words in RAM that lead to ADDR (read the word, add the offset, ...),\n"
                 "  each word at most --offset (1000) before the next step, up to --depth (2) words;\n"
                 "  --keep keeps the last chains that still lead to ADDR after the game moved it.\n"
                 "  example: pointers @1\n"
                 "  example: pointers --keep 80160004\n"},
    {"triage", "  Writes BASE, BASE+1, ... into the first 16 candidates (or those given), so the\n"
               "  game shows which one is real; triage undo puts their bytes back.\n"
               "  example: triage 100\n"
               "  example: triage undo\n"},
    {"disasm", "  COUNT words (16) from ADDR or a loaded name as instructions; delay slots and uses of\n"
               "  a register a load has not yet written are marked; --raw leaves out nop, move, li...\n"
               "  example: disasm 80010000 32\n"
               "  example: disasm main --file ram.bin\n"},
    {"xrefs", "  The code and data that point at ADDR (or candidate @N): lui + addiu/ori/load/store\n"
              "  pairs, gp-relative accesses (--gp, or the gp symbols gave), j/jal and data words;\n"
              "  one read of the range (the 2 MiB of RAM unless --range).\n"
              "  example: xrefs @1\n"
              "  example: xrefs 80100010 --gp 80108000\n"},
    {"patch", "  Replaces the instruction at ADDR with nop, a hex word or a typed instruction, keeping\n"
              "  the original; on and off write the patch or the original back.\n"
              "  example: patch 80012344 nop\n"
              "  example: patch 80012344 \"addiu v0,v0,0\"\n"},
    {"unpatch", "  Puts the original back and drops the patch; refused when the console no longer\n"
                "  holds the word the patch wrote.\n"
                "  example: unpatch all\n"},
    {"patches", "  The patch list; save and load it (load writes nothing), or export the patches\n"
                "  that are on as cheat codes.\n"
                "  example: patches export codes.txt\n"},
    {"stub", "  Where the breakpoints' resident stub goes in RAM (6216 bytes of zeros, a multiple\n"
             "  of 32 below 80008000; default 80005000) and how long a stop waits with no command\n"
             "  before the game goes on by itself (default 30000 ms). The place moves only while\n"
             "  no breakpoint is set.\n"
             "  example: stub 80006000 --timeout 600000\n"},
    {"hook", "  The word in RAM through which the game calls a function every frame: MEMKITE\n"
             "  points it at the stub, which flushes the instruction cache after each patch,\n"
             "  stops there on request and calls on what the word held. off puts it back.\n"
             "  example: hook 80100020\n"},
    {"break", "  An execute breakpoint: a jump to the stub over the two instructions at ADDR (or a\n"
              "  loaded name). Refused on a branch, a delay slot, the instruction before a branch's\n"
              "  target and code outside RAM; on the simulated console nothing is changed.\n"
              "  example: break 80010118\n"},
    {"breaks", "  The breakpoints and the two words each displaced, and the stop, if any.\n"
               "  example: breaks\n"},
    {"wait", "  Waits for a stop at a breakpoint (or the hook) and prints stopped at ADDR; status 1\n"
             "  when none comes within MS milliseconds.\n"
             "  example: wait --timeout 5000\n"},
    {"regs", "  The registers of the stop, by name, four a line.\n"
             "  example: regs\n"},
    {"set-reg", "  Writes a register of the stop (not zero or pc); it takes effect on continue.\n"
                "  example: set-reg v0 1\n"},
    {"continue", "  Lets the stopped game go on, through the instructions the breakpoint displaced.\n"
                 "  example: continue\n"},
    {"step", "  Runs the stop's one instruction (a branch with its delay slot) and stops after it.\n"
             "  example: step\n"},
    {"symbols", "  Names for addresses from an ELF file or a text map of NAME ADDR lines (a PS-X EXE\n"
                "  gives its gp), for disasm, xrefs and patch to show and take.\n"
                "  example: symbols game.elf\n"},
    {"session", "  Saves or loads the whole hunt (candidates, pictures, undo steps, snapshots) and\n"
                "  the watch entries in one file (FILE relative to the current folder).\n"
                "  example: session save level1.hunt\n"
                "  example: session load level1.hunt\n"},
    {"undo", "  Goes back one scan (or one delete).\n"
             "  example: undo\n"},
    {"range", "  The range, end included, of the next first scan (hex).\n"
              "  example: range 80100000 801fffff\n"},
    {"align", "  The alignment of the next first scan, in bytes (0: the type's size).\n"
              "  example: align 1\n"},
    {"list", "  The first N candidates (default 20): address, type, value now, value at the last scan\n"
             "  (and with --first at the first scan).\n"
             "  The N-th line is @N for the other commands.\n"
             "  example: list 5\n"},
    {"delete", "  Drops a candidate from the hunt; undo brings it back. With an address (or a\n"
               "  loaded name) or all: removes a breakpoint, its words put back; with the last,\n"
               "  the stub too.\n"
               "  example: delete @3\n"
               "  example: delete all\n"},
    {"dump", "  LEN bytes from ADDR to FILE (default: dump-ADDR-LEN.bin in the data folder);\n"
             "  an existing file is replaced only with --force.\n"
             "  example: dump 80000000 0x200000 ram.bin\n"},
    {"load", "  A file's bytes into RAM at ADDR.\n"
             "  example: load ram.bin 80000000\n"},
    {"watch", "  Adds an address (or @N, @all) to the watch list and prints its value; with --every\n"
              "  prints a line \"time_ms<TAB>address<TAB>value\" at each change, for S seconds\n"
              "  or until Ctrl-C; without an address, of every entry of the watch list.\n"
              "  example: watch @1 timer\n"
              "  example: watch 80100010 u32 --every 20 --for 10\n"},
    {"until", "  Waits until the value passes OP (changed, increased... against its first reading),\n"
              "  reading it every 10 ms or --every MS; prints its value and the ms waited.\n"
              "  Past --timeout MS the run ends with status 1.\n"
              "  example: until 80100028 u16 < 290 --timeout 20000\n"},
    {"lock", "  Writes the value at once and again at the locks' rate; candidates take the hunt's type.\n"
             "  example: lock @1 300\n"},
    {"unlock", "  Stops writing the locks at an address, @N or @all.\n"
               "  example: unlock 80100028\n"},
    {"locks", "  How often a second the locks are written, 1 to 1000 (default 20).\n"
              "  example: locks 60\n"},
    {"codes", "  The locks as cheat codes, one a line.\n"
              "  example: codes > mygame.txt\n"},
    {"import", "  Locks every code of a cheat code file.\n"
               "  example: import mygame.txt\n"},
    {"cheats", "  Loads a cheat list (plain, sectioned or key-value, told from its content).\n"
               "  example: cheats mygame.cht\n"},
    {"cheat", "  Switches a cheat of the list on or off; OPTION fills its '?' digits.\n"
              "  example: cheat \"Infinite lives\" on\n"},
    {"cheat-list", "  Every cheat of the list, its state and its code lines.\n"
                   "  example: cheat-list\n"},
    {"cheat-export", "  Writes the cheat list as plain, sectioned or key-value; a line\n"
                     "  that was not understood is not written, and is named, as is\n"
                     "  what the format cannot keep (only sectioned keeps all).\n"
                     "  example: cheat-export sectioned mygame.txt\n"},
};

}  // namespace

// A const array at namespace scope is private to its source file unless it was declared extern
// before. The declaration in command_help.h, included at the top, gives this one external linkage,
// so that CmdHelp in another file can print it; without that include the link would fail. The text
// ends with a line break, as CmdHelp adds none.
const char kHelpNumbers[] =
    "Addresses are hex (80100000, $80100000 or 0x80100000); @N is the N-th candidate that `list`\n"
    "shows, @N..M the N-th to the M-th and @all every one. Lengths, counts, times and values are\n"
    "decimal unless written with 0x or $; lengths are printed with 0x. `help COMMAND` shows an\n"
    "example.\n"
    "A file name you type is relative to the current folder; the program's own files (each\n"
    "link's watch and cheat lists, dumps made without a name, the shell's history) live in the\n"
    "data folder, $XDG_DATA_HOME/memkite or ~/.local/share/memkite.\n";

// Returns a pointer to a string literal, which lives as long as the program, so callers neither
// free it nor copy it to keep it. For `help lock` the caller prints the usage of lock, then the
// string from here: the indented explanation and the line with `lock @1 300`. The name itself is
// not checked here; CmdHelp has refused unknown commands before it asks.
const char* CommandHelp(std::string_view name) {
  // A plain walk from the top is enough for a table this short that is read once per `help
  // COMMAND`. It also leaves the order of the entries free, so they can stay grouped by subject
  // instead of sorted. If a name stood in the table twice, the upper entry would be shown and the
  // lower one could not be reached.
  for (const Help& h : kHelp) {
    // The comparison covers the whole name and minds upper and lower case, because string_view
    // compares characters and not pointers. That matters for names that begin alike: `set` does
    // not stop at set-reg, `break` does not stop at breaks, and `cheat` passes over cheats and
    // cheat-list until its own entry. A prefix test would make the result depend on the table's
    // order.
    if (name == h.name) return h.text;
  }
  // The empty string instead of a null pointer lets CmdHelp stream the result without a test,
  // since streaming a null char pointer is undefined. An empty name ends up here too, as no entry
  // has one.
  return "";
}

}  // namespace memkite
