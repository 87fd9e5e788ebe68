// SPDX-License-Identifier: MIT
// For tests of the screens: the simulated link rig with the screen's own
// observer, so that the link's messages land on the rig's screen and ESC in a
// wait ends with status 255 as in the program.
#pragma once
#include "testing/sim_link_rig.h"
#include "view/link_messages.h"

namespace memkite {

struct ScreenLinkRig : SimLinkRig {
  ScreenLinkRig() { link.SetObserver(&messages); }
  ScreenLinkObserver messages{screen, keyboard};
};

}  // namespace memkite
