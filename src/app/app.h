// The application: screen frame, main loop, key commands and shutdown.
#pragma once
#include <cstdint>

#include "app/options.h"
#include "input/search.h"
#include "link/link.h"
#include "view/memory_view.h"

namespace memkite {

// Farewell written to standard output at the normal end.
inline constexpr const char kFarewell[] = "\n\nThanx for using MEMKITE !\n\n";
// The function-key bar on row 25 (79 characters; column 80 stays blank).
inline constexpr const char kKeyBar[] =
    " F1-Grab|F2-Diff|F3-Wrt|F4-Adr|F5-S/R|F6-Cdi|F7-Rst|F8-Edt|F9-Srch|F10-SrchNxt ";

// The program from the frame to the farewell, over a link whose screen and
// keyboard it paints and reads. Holds the application state for the whole
// run; every test builds a fresh one.
class App {
 public:
  // Takes port, resume, cont and adr from the options (link.port and
  // link.resume are set here).
  App(Link& link, const Options& options);

  // Paints the frame, runs the main loop until ESC, then the shutdown (clear
  // screen, farewell). Returns the exit status, 0. ESC during a link wait
  // throws ExitRequest{255} out of here.
  int Run();

  // The pieces of Run, for tests: Start paints the frame and shows the first
  // page; MainLoop runs passes until ESC; Shutdown clears and says goodbye.
  void Start();
  void PaintFrame();
  void MainLoop();
  void Shutdown();
  // One pass of the main loop with key code `key` (0: none): the command,
  // then the refresh while continuous diff is on.
  void Pass(uchar key);

  // Application state.
  int32_t adr;
  int32_t adr2 = 0;
  int running = 1;
  int cont;
  uchar ch = 0;
  SearchState search;
  uchar buffer[kBufferSize] = {};   // compare buffer: reads of F2 and the refresh
  uchar buffer2[kBufferSize] = {};  // grab buffer: the page at adr, as edited

 private:
  void Grab();
  void Diff();
  void Write();
  void AddressDialog();
  void FreezeOrResume();
  void ToggleContinuous();
  void Reset();
  void Edit();
  void Search();
  void SearchNextMatch();
  // adr moves by the step, wrapping modulo 2^32, and the page there is grabbed.
  void Move(int32_t step);
  void Up() { Move(-16); }
  void PageUp() { Move(-kPageSize); }
  void Left() { Move(-1); }
  void Right() { Move(1); }
  void Down() { Move(16); }
  void PageDown() { Move(kPageSize); }
  void RunCommand(uchar code);

  Link& link_;
  Screen& screen_;
  Keyboard& keyboard_;
};

}  // namespace memkite
