// SPDX-License-Identifier: MIT
// What the Wine tests share: the run's Wine prefix and unpacked zip, Wine's tools, and a fixture
// that starts the Windows game in the end-to-end rig and plays it a little.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "checks.h"
#include "rig.h"

extern std::string prefix;    // the private Wine prefix of this run
extern std::string unpacked;  // the folder the zip unpacked to, holding the game and its sounds

// Wine's 64-bit loader and server: Debian keeps them out of PATH, in /usr/lib/wine.
std::string WineTool(const std::string &name);
// Runs a shell command with a time limit; whether it succeeded.
bool RunFor(const std::string &command, int seconds);

class UnderWine : public ::testing::Test {
protected:
   Rig rig;

   // Copies the zip's game (and its sounds, unless left out) into the rig's folder and starts it
   // under Wine at the title.
   void StartAtTitle(bool sounds = true, bool audio = true)
   {
      namespace fs = std::filesystem;
      std::error_code error;
      fs::copy(sounds ? fs::path(unpacked) : fs::path(unpacked) / "rudevadud.exe", rig.Folder(),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
      ASSERT_FALSE(error) << "cannot copy the game from " << unpacked << ": " << error.message();
      StartWith({WineTool("wine64")}, rig.Folder() + "/rudevadud.exe", audio);
   }

   // Starts a program under Wine in the rig's folder (the game, or what starts it); waits for the
   // title and moves the pointer in, without which Wine's window gets no keys.
   void StartWith(const std::vector<std::string> &wine, const std::string &exe, bool audio = true)
   {
      GameSetup setup;
      setup.audio = audio;
      setup.sounds.clear();
      setup.wrapper = wine;
      setup.exe = exe;
      setup.env = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all"};
      double started = Rig::Now();
      rig.StartGame(setup);
      bool shown = false;
      // About 2 s, more than 30 s at times on a busy machine: 60 s is a hang. A start that hung
      // here for ever, one in thirteen, was the library's window thread blocked in GetMessage;
      // our library patch mends it.
      rig.WaitScreen(ShowsTitle, 60, &shown);
      RecordProperty("wine_start_ms", std::to_string(int((Rig::Now() - started) * 1000)));
      ASSERT_TRUE(shown) << rig.GameOutput();
      rig.FocusGame();
   }

   // Enter, then Space: the ball knocks out the brick above the paddle. The recording's time of
   // the Space press.
   double KnockOutABrick()
   {
      // Each key held until the screen shows what it does, however slowly the frames come.
      bool shown = false;
      rig.HoldUntil("Return", [](const Shot &s) { return ShowsStatus(s, 0, 10); }, 30, &shown);
      EXPECT_TRUE(shown) << "the play screen";
      double space = Rig::Now();
      rig.HoldUntil("space", [](const Shot &s) { return ShowsStatus(s, 10, 10); }, 30, &shown);
      EXPECT_TRUE(shown) << "a brick knocked out";
      return space;
   }

   // Escape ends the game with status 0 (one still there after 20 s hangs: Wine on a busy
   // machine took more than 5 s); Wine's session is waited out after it.
   void EscapeEnds()
   {
      double pressed = Rig::Now();
      int status = QuitWithEscape(rig, 20);
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
      RecordProperty("escape_to_exit_ms", std::to_string(int((Rig::Now() - pressed) * 1000)));
      RunFor(WineTool("wineserver") + " -w", 60);
   }
};
