// SPDX-License-Identifier: MIT
// sway, the tiling wlroots desktop, headless, for the end-to-end tests.
#include <fstream>

#include "desktop.h"

Sway::Sway()
{
   // Nothing of a user's own configuration: one output, Xwayland at once, and a line that tells
   // the session once sway is up.
   std::string config = root_ + "/config";
   std::ofstream(config) << "xwayland force\n"
                         << "output HEADLESS-1 mode " << W << "x" << H << "\n"
                         << "exec sh -c 'echo \"$DISPLAY $WAYLAND_DISPLAY\" >" << SessionFile()
                         << ".new && mv " << SessionFile() << ".new " << SessionFile() << "'\n";
   Start("sway", {"sway", "-c", config});
}
