// SPDX-License-Identifier: MIT
// A stand-in for the X server's VidMode extension, preloaded into the game by the end-to-end
// tests (Xvfb has none): the monitor's modes are the sizes listed in RUDEVADUD_VIDMODE_MODES
// ("1024x768,640x400"), handed out as libXxf86vm hands them, in one block the caller frees.
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" Bool XF86VidModeQueryExtension(Display *, int *event_base, int *error_base)
{
   *event_base = 0;
   *error_base = 0;
   return True;
}

extern "C" Bool XF86VidModeGetAllModeLines(Display *, int, int *count,
                                           XF86VidModeModeInfo ***modes)
{
   std::vector<XF86VidModeModeInfo> sizes;
   const char *list = std::getenv("RUDEVADUD_VIDMODE_MODES");
   for (const char *at = list ? list : ""; *at;) {
      char *end = nullptr;
      XF86VidModeModeInfo mode = {};
      mode.hdisplay = (unsigned short)std::strtoul(at, &end, 10);
      if (*end != 'x')
         break;
      mode.vdisplay = (unsigned short)std::strtoul(end + 1, &end, 10);
      sizes.push_back(mode);
      at = *end == ',' ? end + 1 : end;
   }
   std::size_t pointers = sizes.size() * sizeof(XF86VidModeModeInfo *);
   auto *block = static_cast<char *>(std::calloc(1, pointers + sizes.size() * sizeof sizes[0] + 1));
   if (!block)
      return False;
   *modes = reinterpret_cast<XF86VidModeModeInfo **>(block);
   auto *infos = reinterpret_cast<XF86VidModeModeInfo *>(block + pointers);
   for (std::size_t i = 0; i < sizes.size(); i++) {
      infos[i] = sizes[i];
      (*modes)[i] = &infos[i];
   }
   *count = int(sizes.size());
   return True;
}
