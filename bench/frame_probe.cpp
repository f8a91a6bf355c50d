// SPDX-License-Identifier: MIT
// A preloaded probe that counts a program's frames from outside it: every rest(10) is one frame
// pause, and the first blit to the screen is the first frame shown; the time from each pause's
// end to the next pause is the frame's own work. The counters live in a
// shared file named by FRAME_PROBE_FILE, so a script can read them while the program runs.
// Under Wine (FRAME_PROBE_COUNT=select) the Windows program's rest(10) is Sleep(10), which Wine
// serves with a select() on no files for the 10 ms left; those are counted instead, in the one
// Wine process whose command line names FRAME_PROBE_PROCESS.
#include <allegro.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

// The shared counters, in this order in the file.
struct Probe {
   uint64_t frames;         // rest(10) calls so far
   uint64_t first_copy_ns;  // CLOCK_REALTIME of the end of the first blit to the screen, 0 before
   uint64_t loaded_ns;      // CLOCK_REALTIME when the probe was loaded
   uint64_t work_ns;        // CLOCK_MONOTONIC time spent between a rest(10)'s return and the next
};

static Probe *probe = nullptr;
static bool count_selects = false;  // whether select() calls are the frame pauses (under Wine)

// Whether this process is the one to count: FRAME_PROBE_PROCESS, where set, is in its command line.
static bool ThisProcess()
{
   const char *name = std::getenv("FRAME_PROBE_PROCESS");
   if (!name)
      return true;
   std::ifstream in("/proc/self/cmdline", std::ios::binary);
   std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   return line.find(name) != std::string::npos;
}

static uint64_t RealtimeNs()
{
   timespec t;
   clock_gettime(CLOCK_REALTIME, &t);
   return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

static uint64_t MonotonicNs()
{
   timespec t;
   clock_gettime(CLOCK_MONOTONIC, &t);
   return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

__attribute__((constructor)) static void Open()
{
   const char *path = std::getenv("FRAME_PROBE_FILE");
   const char *count = std::getenv("FRAME_PROBE_COUNT");
   if (!path || !ThisProcess())
      return;
   count_selects = count && std::strcmp(count, "select") == 0;
   int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
   if (fd < 0 || ftruncate(fd, sizeof(Probe)) != 0)
      return;
   void *map = mmap(nullptr, sizeof(Probe), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
   close(fd);
   if (map == MAP_FAILED)
      return;
   probe = static_cast<Probe *>(map);
   probe->loaded_ns = RealtimeNs();
}

extern "C" void rest(unsigned int time)
{
   using Rest = void (*)(unsigned int);
   static Rest library_rest = reinterpret_cast<Rest>(dlsym(RTLD_NEXT, "rest"));
   static uint64_t woke_ns = 0;  // when the last rest(10) returned, 0 before the first
   if (probe && time == 10) {
      __atomic_add_fetch(&probe->frames, 1, __ATOMIC_RELAXED);
      if (woke_ns)
         __atomic_add_fetch(&probe->work_ns, MonotonicNs() - woke_ns, __ATOMIC_RELAXED);
   }
   library_rest(time);
   if (probe && time == 10)
      woke_ns = MonotonicNs();
}

extern "C" void blit(BITMAP *source, BITMAP *dest, int source_x, int source_y, int dest_x,
                     int dest_y, int width, int height)
{
   using Blit = void (*)(BITMAP *, BITMAP *, int, int, int, int, int, int);
   static Blit library_blit = reinterpret_cast<Blit>(dlsym(RTLD_NEXT, "blit"));
   static BITMAP **the_screen = static_cast<BITMAP **>(dlsym(RTLD_DEFAULT, "screen"));
   library_blit(source, dest, source_x, source_y, dest_x, dest_y, width, height);
   if (probe && probe->first_copy_ns == 0 && the_screen && dest == *the_screen)
      probe->first_copy_ns = RealtimeNs();
}

// A select() on no files for between 5 and 10 ms on the main thread: what remains of the game's
// Sleep(10) under Wine (Wine's sound threads pause the same way).
extern "C" int select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                      timeval *timeout)
{
   using Select = int (*)(int, fd_set *, fd_set *, fd_set *, timeval *);
   static Select library_select = reinterpret_cast<Select>(dlsym(RTLD_NEXT, "select"));
   if (probe && count_selects && nfds == 0 && timeout && timeout->tv_sec == 0 &&
       timeout->tv_usec > 5000 && timeout->tv_usec <= 10000 && gettid() == getpid())
      __atomic_add_fetch(&probe->frames, 1, __ATOMIC_RELAXED);
   return library_select(nfds, readfds, writefds, exceptfds, timeout);
}
