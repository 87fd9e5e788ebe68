// SPDX-License-Identifier: MIT
#include "view/message_area.h"

#include <gtest/gtest.h>

#include <string>

namespace memkite {
namespace {

// Runs texts of several lengths through the message area on a blue screen with a neighbouring mark
// already in place. Each round uses a new screen, shows the text, checks it along with its
// surroundings, cursor and colours, then clears it and checks again.
TEST(MessageAreaTest, PadsClipsAndLeavesCursorAndColours) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"short text is padded", "wrote 2 bytes", "wrote 2 bytes" + std::string(21, ' ')},
      {"exactly 34", std::string(34, 'x'), std::string(34, 'x')},
      {"longer text is cut", std::string(40, 'y'), std::string(34, 'y')},
      {"empty", "", std::string(34, ' ')},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.textbackground(kBlue);
    screen.clrscr();
    // The mark takes columns 33 to 44 and the blank 45, so a message starting one column early
    // would show up.
    screen.gotoxy(33, 2);
    screen.cputs("(cont. diff)");
    screen.putch(' ');
    screen.gotoxy(7, 12);
    // Yellow on black differs from the message's white on blue, so colours left unrestored would
    // fail the checks below.
    screen.textcolor(kYellow);
    screen.textbackground(kBlack);
    ShowMessage(screen, c.text);
    EXPECT_EQ(screen.Text(46, 2, 34), c.shown) << c.name;
    EXPECT_EQ(screen.at(80, 2).ch, ' ') << c.name;  // column 80 stays as it was
    EXPECT_EQ(screen.Text(33, 2, 12), "(cont. diff)") << c.name;
    for (int x = 46; x <= 79; ++x) {
      EXPECT_EQ(screen.at(x, 2).fg, kWhite) << c.name << " column " << x;
      EXPECT_EQ(screen.at(x, 2).bg, kBlue) << c.name << " column " << x;
    }
    EXPECT_EQ(screen.wherex(), 7) << c.name;
    EXPECT_EQ(screen.wherey(), 12) << c.name;
    EXPECT_EQ(screen.textcolor(), kYellow) << c.name;
    EXPECT_EQ(screen.textbackground(), kBlack) << c.name;
    ClearMessage(screen);
    EXPECT_EQ(screen.Text(46, 2, 34), std::string(34, ' ')) << c.name;
    EXPECT_EQ(screen.at(46, 2).bg, kBlue) << c.name;
    EXPECT_EQ(screen.wherex(), 7) << c.name;
  }
}

}  // namespace
}  // namespace memkite
