// SPDX-License-Identifier: MIT
// What the game needs of the system beside the library, and the order it is asked for in.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

// The order main.cpp keeps, which the functions below rely on:
// 1. QuietSoundLibrary, first thing in main(), before any thread is started; then, first thing in
//    GameInit, HandRequests, so that every thread started later holds the requests back; then
//    ReportCrashes, WatchDisplay and NameWindowClass, before the library starts (allegro_init),
//    which runs between HoldLibraryLines and TakeHeldLines.
// 2. Once the library has started: TakeBackRequests and ReportCrashes again (its start puts in
//    handlers of its own), and LetPausesEnd once its timer is installed.
// 3. LibraryFullScreenFills before any video mode is set. Where it is true, the sound driver is
//    waited for (InstallSoundWithin) before the mode, so that no full-screen grab holds the
//    desktop's keyboard meanwhile. Where it is false, the window's mode comes first and then
//    FillMonitor, and only then the sound wait: a window made and mapped only after that wait is at
//    times never shown (GNOME). GuardScreenOpening just before the mode is set, EndScreenGuard
//    right after, whether it was set or refused.
// 4. Every frame: ReadKeyEvents first, SendFrame after the frame's copy to the screen.
// 5. At the end: LeaveMonitor, then RemoveSoundWithin, then the library's shutdown
//    (allegro_exit), and that only where RemoveSoundWithin was true. Where it is false a call of
//    the sound driver may still run inside the library: it must not be shut down, and the process
//    ends without its exit handlers (_Exit).

// Opens a regular file for reading without ever waiting on it (a FIFO or a device in its
// place is refused at once); its size in bytes goes to `size`. Null for anything else. The sound
// module opens each effect's file with it.
std::FILE *OpenRegularFile(const char *path, std::size_t *size);

// Gives the game's window its class ("rudevadud", "Rudevadud" on X11), by which a desktop ties
// it to its entry. GameInit calls it before the library starts, which makes the window with it.
void NameWindowClass();

// From now on, a lost display or a window taken away by another client ends the game at once
// with one line on stderr and status 1, without the library's exit handlers. GameInit calls it
// before the library starts; it is the first call into Xlib, which it readies for threads.
void WatchDisplay();

// Whether the library's own full screen is the way to show the game's `width` x `height` picture
// on this display: the screen is of that size already, or the picture cannot be scaled (no
// XRender) and the monitor can switch to that size. Everywhere else the game opens a window and
// fills the monitor with it, the picture scaled, so that no video mode is changed and none is
// left behind by an end however sudden; and never on a Wayland compositor's Xwayland, which gives
// no focus to the library's full-screen window and does not honour its keyboard grab. GameInit
// asks it once the library has started, before any mode is set.
bool LibraryFullScreenFills(int width, int height);

// Readies the opening of the library's screen for a `width` x `height` picture; GameInit calls it
// just before the mode is set. Where the X server refuses the game's shared memory (a container or
// sandbox in an IPC namespace of its own), the library draws without it. Where the screen is a
// window (`window`), a window manager that dies holding the request to map it does not keep the
// library waiting for ever: the game maps it again itself. EndScreenGuard, called once the screen
// is open (or refused), ends both.
void GuardScreenOpening(bool window, int width, int height);
void EndScreenGuard();

// Fills the monitor with the game's open window, which shows a `width` x `height` picture: asks a
// running window manager for full screen (else sizes the window to the screen itself and gives it
// the focus, also where the window manager asked dies before it answers) and from then on draws
// the picture scaled to the window, whatever its size, aspect kept and centred on black. Without
// XRender the picture stands unscaled in the middle. GameInit calls it once the window's mode is
// set, before the sound wait; a second call changes nothing.
void FillMonitor(int width, int height);

// Gives back what FillMonitor took: the first step of main.cpp's shutdown of the library, before
// the sound driver is removed.
void LeaveMonitor();

// Takes in the key events that reached the game since the last look, so that the keys polled
// next are those held now: GameMain calls it at the start of every frame. Where the library draws
// through X11 it also waits until the X server has taken the last frame shown, which the next one
// is drawn over. Nothing elsewhere.
void ReadKeyEvents();

// Sends the frame just copied to the screen on to the display at once: GameMain calls it after
// every frame's copy. Where the library draws through X11 the copy is only queued, and would
// otherwise wait for the library's next background tick. Nothing elsewhere.
void SendFrame();

// Why the display cannot be had, as far as it can be checked (the value of DISPLAY where it
// is set), or empty where nothing is seen to be wrong. Asked where the library does not start.
std::string DisplayProblem();

// Installs the library's sound driver (install_sound, both drivers detected, no configuration
// file), giving up after `timeout_ms` or as soon as `*stop` is set; whether the driver was had in
// time. Where a sound server can keep the call waiting, it runs on a thread of its own, and a call
// given up on is left to end or wait on its own: the game then plays silently. GameInit calls it
// once, where the order above puts the sound wait.
bool InstallSoundWithin(int timeout_ms, const std::atomic<int> *stop);

// Readies the system's sound library before it is loaded: keeps it from writing its own complaints
// on stderr (ALSA's nine lines where there is no card, one where there is no sound server: the
// game plays silently then, as it says), and has the threads it starts share the process's one
// malloc arena (more would not fit a tight `ulimit -v`). main() calls it first thing.
void QuietSoundLibrary();

// Removes the sound driver (remove_sound), giving up after `timeout_ms`; whether it is removed.
// False at once, without a call, while an installation given up on may still be running. Where
// it is false the library must be left as it is, and the process ended without its exit handlers.
// Called at the end, after LeaveMonitor and before the library's shutdown.
bool RemoveSoundWithin(int timeout_ms);

// Holds the given signals back on the calling thread and on the threads it starts from then on
// (each one sent meanwhile waits), or lets them through again: main.cpp lets a request through
// before it raises it to end by it. Nothing where there are no masks.
void HoldSignals(const int *signals, std::size_t count, bool hold);

// From now on hands each of the given termination requests to `on_request`, called on a thread of
// its own (no signal handler: it may take locks), and does so again with the first request where
// the process is still there `bound_ms` after it. They are held back on the calling thread and on
// every thread started from then on; one that reaches a thread letting it through is sent on to
// that thread. A signal set to be ignored now stays ignored. Where there are no masks (Windows)
// `on_request` runs as the signal's handler, and nothing is handed again. GameInit calls it first
// thing, on the game's own thread.
void HandRequests(const int *signals, std::size_t count, void (*on_request)(int), int bound_ms);

// Has the thread that called HandRequests (the game's own, which starts the library) call
// `end(signal)`, interrupting whatever it does; `end` ends the process. The library's start puts
// its handlers in on that thread, so no other thread changes how the signal is handled while
// `end` makes it the default and raises it. Where that thread has not ended the process within a
// bound, `end` is called on the calling thread. Where there are no masks, `end` is called at once.
// Called from the requests' `on_request`.
[[noreturn]] void EndOnGameThread(int signal, void (*end)(int));

// Puts the requests' handling of HandRequests back in place of a handler put in meanwhile (the
// library's start puts in its own, taking an ignored one out of ignoring). GameInit calls it once
// the library has started.
void TakeBackRequests();

// Holds back what the libraries write on stderr from now until TakeHeldLines: libxcb writes an X
// server's refusal of a connection ("Maximum number of clients reached") straight on it, where
// the game falls back or says why in a line of its own. GameInit holds them around the library's
// start; the X11 files around each connection of the game's own. A crash meanwhile is still
// reported on stderr. Nothing where it cannot be done, or where lines are held already.
void HoldLibraryLines();

// Ends HoldLibraryLines: what was held is written on stderr as it came, or dropped (`drop`); its
// first line, made printable, is returned either way (empty where nothing was held).
std::string TakeHeldLines(bool drop);

// Reports a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) as what it is, in place of the
// library's handler, which shuts the library down from inside the fault: one line on stderr, then
// the signal's default action, so that the process ends by it, with a core of every thread where
// the limits allow one. GameInit calls it before the library starts, and again once it has.
void ReportCrashes();

// Gives the library's rest() a way out: from then on it returns early once EndPauses is called.
// GameInit calls it once the library's timer is installed; nothing where pauses cannot be woken
// (Windows).
void LetPausesEnd();

// Ends the pause in progress, and every later one, at once; from any thread (the requests' own).
void EndPauses();

// Why no thread can be started (as the library's timer starts one), out of memory say; empty
// where one can. Empty where it cannot be told. Asked where the library or its timer does not
// start.
std::string ThreadProblem();

// Makes no core file when the process ends by a signal whose default action leaves one: called
// just before the game ends by a termination request.
void NoCoreDump();
