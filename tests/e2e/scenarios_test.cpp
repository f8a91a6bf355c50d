// SPDX-License-Identifier: MIT
// The game as a player meets it: real key presses, the screen read back, the sound recorded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "checks.h"
#include "expected.h"
#include "rig.h"
#include "wav_files.h"

// The game-over screen with this final score, every pixel.
static bool ShowsGameOver(const Shot &s, int score)
{
   return Picture::GameOver(score).Differences(s) == 0;
}

// Whether the lives line reads this number, whatever the score.
static bool ShowsLives(const Shot &s, int lives)
{
   return Picture::Play(0, lives).Differences(s, 0, 0, 10, 17, 0, 100) == 0;
}

// The centre of the ball between the wall and the paddle, or x -1 when it is not there.
static std::pair<double, double> BallCentre(const Shot &s)
{
   double sx = 0, sy = 0;
   int n = 0;
   for (int y = 102; y < 438; y++)
      for (int x = 0; x < 640; x++)
         if (s.At(x, y) == WHITE) {
            sx += x;
            sy += y;
            n++;
         }
   return n ? std::make_pair(sx / n, sy / n) : std::make_pair(-1.0, -1.0);
}

// The ball has left the paddle: it is seen above its resting place.
static bool BallRising(const Shot &s)
{
   std::pair<double, double> centre = BallCentre(s);
   return centre.first >= 0 && centre.second < 425;
}

constexpr double HANG = 20;  // s: a screen not shown by then is a hang, however busy the machine

// Loses every ball: each time the paddle runs to the right wall, launches the ball up column 15
// and is pulled away, until the screen shows the ball lost (`shows(shot, lives left)`). Each key
// is held until the screen shows its effect, so that slow frames on a busy machine only take
// longer.
template <class Shows>
static void LoseEveryBall(Rig &rig, double slowness, Shows shows)
{
   for (int lives = 10; lives > 0; lives--) {
      bool shown = false;
      rig.HoldUntil("Right", [](const Shot &s) { return PaddleLeft(s) == 600; }, HANG * slowness,
                    &shown);
      ASSERT_TRUE(shown) << "the paddle at the right wall, life " << 11 - lives;
      rig.HoldUntil("space", BallRising, HANG * slowness, &shown);
      ASSERT_TRUE(shown) << "the ball launched, life " << 11 - lives;
      rig.HoldUntil(
         "Left", [](const Shot &s) { return PaddleLeft(s) >= 0 && PaddleLeft(s) <= 560; },
         HANG * slowness, &shown);
      ASSERT_TRUE(shown) << "the paddle pulled away, life " << 11 - lives;
      rig.WaitScreen([&](const Shot &s) { return shows(s, lives - 1); }, HANG * slowness, &shown);
      ASSERT_TRUE(shown) << "after losing life " << 11 - lives;
   }
}

// Launches the resting ball and runs the paddle away from it, so that the ball is lost.
static void LaunchAndMiss(Rig &rig, double slowness)
{
   bool shown = false;
   rig.HoldUntil("space", BallRising, HANG * slowness, &shown);
   ASSERT_TRUE(shown) << "the ball launched";
   rig.HoldUntil("Right", [](const Shot &s) { return PaddleLeft(s) >= 400; }, HANG * slowness,
                 &shown);
   ASSERT_TRUE(shown) << "the paddle away from the ball's way down";
}

class Player : public ::testing::Test {
protected:
   Rig rig;

   // Starts the game and waits for its title screen.
   void StartAtTitle(const GameSetup &setup = {})
   {
      rig.StartGame(setup);
      bool shown = false;
      rig.WaitScreen(ShowsTitle, HANG, &shown);
      ASSERT_TRUE(shown) << rig.GameOutput();
   }

   // Enter on the title: the full wall, the paddle at 280..320 and the ball resting on it.
   void StartMatch()
   {
      bool shown = false;
      rig.HoldUntil(
         "Return",
         [](const Shot &s) { return Picture::Play(0, 10).Differences(s) == 0; },
         HANG, &shown);
      ASSERT_TRUE(shown);
   }

   // Escape ends the program with status 0; a game still there after 10 s hangs. (How soon it
   // ends is a speed, measured by tools/measure-ends.sh EscapeToExit.)
   void EscapeEnds()
   {
      double pressed = Rig::Now();
      int status = QuitWithEscape(rig, 10);
      double took = Rig::Now() - pressed;
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
      RecordProperty("escape_to_exit_ms", std::to_string(int(took * 1000)));
   }

   // Loses every life, the score growing by column 15's bricks from the bottom up.
   void LoseTheMatch()
   {
      LoseEveryBall(rig, 1, [](const Shot &s, int left) {
         return left > 0 ? ShowsStatus(s, Score(10 - left), left) : ShowsGameOver(s, Score(10));
      });
   }

   // The score once this many balls have gone up column 15: its bricks from the bottom up.
   static int Score(int balls)
   {
      int score = 0;
      for (int b = 0; b < balls && b < 5; b++)
         score += 10 * (b + 1);
      return score;
   }
};

TEST_F(Player, TheTitleShowsItsTwoTextsAndNothingElse)
{
   StartAtTitle();
   EXPECT_TRUE(rig.GameRunning());
   // The title and class a desktop ties to the game's entry (StartupWMClass).
   EXPECT_TRUE(rig.HasWindow("--class", "^Rudevadud$"));
   EXPECT_TRUE(rig.HasWindow("--classname", "^rudevadud$"));
   EXPECT_EQ(rig.WindowInfo("--class", "^Rudevadud$"), "Rudevadud\n");
   // The desktop entry's StartupWMClass is the window's class exactly, case and all.
   std::string entry = ReadFile(RUDEVADUD_SOURCE_DIR "/data/org.example.rudevadud.desktop.in");
   size_t at = entry.find("\nStartupWMClass=");
   ASSERT_NE(at, std::string::npos);
   at += std::string("\nStartupWMClass=").size();
   std::string startup_class = entry.substr(at, entry.find('\n', at) - at);
   std::string command = "export DISPLAY=" + rig.DisplayName() + "; xprop WM_CLASS -id " +
                         "\"$(xdotool search --class '^Rudevadud$' | head -n 1)\"";
   std::string classes;
   FILE *pipe = popen(command.c_str(), "r");
   char line[256];
   while (pipe && std::fgets(line, sizeof line, pipe))
      classes += line;
   if (pipe)
      pclose(pipe);
   EXPECT_EQ(classes, "WM_CLASS(STRING) = \"rudevadud\", \"" + startup_class + "\"\n");
}

TEST_F(Player, EnterShowsTheFullWallThePaddleAndTheRestingBall)
{
   StartAtTitle();
   StartMatch();
   Shot s = rig.Screen();
   EXPECT_EQ(s.At(320, 50) & 0xffff00, 0u) << "the middle band is blue";
   EXPECT_GT(s.At(320, 50), 0u);
   EXPECT_EQ(PaddleLeft(s), 280);
}

TEST_F(Player, SpaceSendsTheBallIntoColumnSevenWithABumpAndTheTitleIsSilent)
{
   rig.StartRecording();
   StartAtTitle();
   Rig::Sleep(0.5);
   double enter = Rig::Now();
   StartMatch();
   double launch = Rig::Now();
   bool shown = false;
   rig.HoldUntil("space", BallRising, HANG, &shown);
   ASSERT_TRUE(shown) << "the ball launched";
   rig.WaitScreen(
      [](const Shot &s) {
         return Picture::Play(10, 10, {{4, 7}}).Differences(s, 0, 0, 0, 100) == 0;
      },
      HANG, &shown);
   double seen = Rig::Now();
   ASSERT_TRUE(shown) << "the bottom brick of column 7 gone and the score at 10";
   Rig::Sleep(0.3);
   Recording rec = rig.StopRecording();

   double floor = rec.Loudest(rec.start, enter);
   EXPECT_LT(floor, SILENCE) << "no effect on the title screen";
   double onset = rec.FirstLoud(launch, SILENCE);
   ASSERT_GT(onset, 0) << "no bump recorded";
   double hit = rec.Loudest(onset, onset + 0.1);
   // The brick is 68 frames above the resting ball; the bump sounds by the time it is seen gone.
   EXPECT_GT(onset - launch, 0.45);
   EXPECT_LT(onset, seen + 0.1);
   RecordProperty("silence_floor_rms", std::to_string(floor));
   RecordProperty("hit_rms", std::to_string(hit));
   RecordProperty("launch_to_bump_ms", std::to_string(int((onset - launch) * 1000)));
   std::printf("silence floor %.1f, hit %.1f RMS, bump %.0f ms after the launch key\n", floor,
               hit, (onset - launch) * 1000);
}

TEST_F(Player, ALostBallCostsALifeToTheSoundOfBreakingGlass)
{
   rig.StartRecording();
   StartAtTitle();
   StartMatch();
   double launch = Rig::Now();
   ASSERT_NO_FATAL_FAILURE(LaunchAndMiss(rig, 1));
   bool shown = false;
   rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 10, 9); }, HANG, &shown);
   ASSERT_TRUE(shown) << "Lives: 9";
   Rig::Sleep(1.0);
   Recording rec = rig.StopRecording();
   double bump = rec.FirstLoud(launch, SILENCE);
   ASSERT_GT(bump, 0);
   double crash = rec.FirstLoud(bump + 0.3, SILENCE);
   ASSERT_GT(crash, 0) << "no sound for the lost ball";
   EXPECT_GT(rec.LoudSpan(crash, crash + 1.5, SILENCE), 0.4)
      << "breaking glass rings on, unlike a bump";
   EXPECT_LT(rec.LoudFor(bump, SILENCE), 0.15) << "a bump is a short blip";
   EXPECT_TRUE(rig.GameRunning());
}

TEST_F(Player, AWholeMatchLostShowsTheFinalScoreAndEnterReturnsToTheTitle)
{
   StartAtTitle();
   StartMatch();
   LoseTheMatch();
   // Held long enough for a slow frame to see it, and let go within Reset's 2 s pause, so that
   // the title after it does not start a match at once.
   rig.Down("Return");
   double pressed = Rig::Now();
   Rig::Sleep(1.5);
   rig.Up("Return");
   bool shown = false;
   rig.WaitScreen(ShowsTitle, HANG, &shown);
   double took = Rig::Now() - pressed;
   ASSERT_TRUE(shown) << "the title";
   EXPECT_GT(took, 1.95) << "Reset pauses two seconds";
   RecordProperty("enter_to_title_ms", std::to_string(int(took * 1000)));
   EscapeEnds();
}

TEST_F(Player, ThePaddlesLeftQuarterSendsTheBallOffFlatToTheLeft)
{
   StartAtTitle();
   StartMatch();
   bool shown = false;
   rig.HoldUntil("space", BallRising, HANG, &shown);
   ASSERT_TRUE(shown) << "the ball launched";
   double launched = Rig::Now();
   // The ball comes back down at x 300; with the paddle at 290 or 295 it lands in the left zone.
   // Short taps move the paddle a frame or two at a time until it is there, while the ball is
   // still on its way up or high on its way down (however slowly the screenshots come).
   // There means seen there twice, 0.1 s apart: a busy game may see a tap's release late. Each
   // tap is read back only after three frames, once the game has drawn every frame that saw it.
   Shot s = rig.Screen();
   int x1 = PaddleLeft(s);
   auto coming = [](const Shot &s) { return ShowsStatus(s, 10, 10) && BallCentre(s).second > 360; };
   while (!coming(s) && Rig::Now() < launched + HANG) {
      if (x1 == 290 || x1 == 295) {
         Rig::Sleep(0.1);
         s = rig.Screen();
         if (PaddleLeft(s) == x1)
            break;
         x1 = PaddleLeft(s);
         continue;
      }
      const char *towards = x1 < 290 ? "Right" : "Left";
      rig.Hold(towards, 0.012);
      Rig::Sleep(0.03);
      s = rig.Screen();
      x1 = PaddleLeft(s);
   }
   ASSERT_TRUE(x1 == 290 || x1 == 295) << "paddle at " << x1 << " in time for the ball";
   // Follow the ball from its way down through its bounce off the paddle.
   bool falling = false;
   rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 10, 10); }, HANG, &falling);
   ASSERT_TRUE(falling) << "the ball knocks out a brick and turns";
   rig.WaitScreen([](const Shot &s) { return BallCentre(s).second > 300; }, HANG, &falling);
   ASSERT_TRUE(falling) << "the ball comes down to the paddle";
   // Until it is seen well on its way back up, 30 px above the lowest place it was seen at.
   std::vector<std::pair<double, double>> path;
   double lowest = 0;
   for (double until = Rig::Now() + HANG; Rig::Now() < until;) {
      auto centre = BallCentre(rig.Screen());
      if (centre.first < 0)
         continue;
      path.push_back(centre);
      lowest = std::max(lowest, centre.second);
      if (lowest > 400 && centre.second < lowest - 30)
         break;
   }
   size_t bottom = 0;
   for (size_t i = 0; i < path.size(); i++)
      if (path[i].second > path[bottom].second)
         bottom = i;
   ASSERT_LT(bottom + 2, path.size()) << "the ball was seen leaving the paddle";
   auto from = path[bottom + 1], to = path.back();
   ASSERT_GT(to.first, 0);
   double dx = to.first - from.first, dy = to.second - from.second;
   EXPECT_LT(dx, 0) << "to the left";
   EXPECT_LT(dy, 0) << "upwards";
   EXPECT_GT(-dx, 2 * -dy) << "flat: 5 across for 2 up";
}

TEST_F(Player, EscapeOnTheGameOverScreenEndsTheProgram)
{
   StartAtTitle();
   StartMatch();
   LoseTheMatch();
   EscapeEnds();
}

TEST_F(Player, EscapeInPlayEndsTheProgram)
{
   StartAtTitle();
   StartMatch();
   rig.Hold("space");
   EscapeEnds();
}

TEST_F(Player, TheCursorKeysMoveThePaddleFivePixelsAFrameAndStopAtTheWalls)
{
   StartAtTitle();
   StartMatch();
   for (auto run : {std::make_pair("Left", 0), std::make_pair("Right", 600)}) {
      SCOPED_TRACE(run.first);
      rig.Down(run.first);
      double start = Rig::Now();
      int from = PaddleLeft(rig.Screen());
      struct Seen {
         double before, after;  // s, the shot was taken between these two times
         int x1;                // px, the paddle's left edge in it
      };
      std::vector<Seen> seen;
      // Until the paddle is seen at the wall, and a little longer. Shots some 25 ms apart: the X
      // server may show two frames' pictures at once, so shots a few milliseconds apart could see
      // two steps in less than a frame's time.
      double at_wall = 0;
      while (Rig::Now() < start + HANG && (!at_wall || Rig::Now() < at_wall + 0.3)) {
         double before = Rig::Now();
         Shot s = rig.Screen();
         seen.push_back({before, Rig::Now(), PaddleLeft(s)});
         if (!at_wall && seen.back().x1 == run.second)
            at_wall = Rig::Now();
         Rig::Sleep(0.02);
      }
      rig.Up(run.first);
      Rig::Sleep(0.1);
      Shot s = rig.Screen();
      EXPECT_EQ(PaddleLeft(s), run.second) << "stopped at the wall";
      for (int x = run.second; x <= std::min(run.second + 40, 639); x++)
         EXPECT_EQ(s.At(x, 445), WHITE);
      EXPECT_NE(s.At(run.second == 0 ? 41 : 599, 445), WHITE) << "40 wide";
      int moves = 0;
      for (size_t i = 0; i < seen.size(); i++) {
         EXPECT_EQ(seen[i].x1 % 5, 0) << "steps of 5 pixels";
         if (i > 0 && seen[i].x1 != seen[i - 1].x1) {
            // A frame lasts at least its 10 ms pause, so the paddle cannot outrun 5 px per 10 ms.
            int moved = std::abs(seen[i].x1 - seen[i - 1].x1);
            double most = 5 + 5 * (seen[i].after - seen[i - 1].before) / 0.010;
            EXPECT_LE(moved, most) << "no faster than 5 pixels a frame";
            moves++;
         }
      }
      EXPECT_GT(moves, 0) << "moved from " << from;
   }
}

// The rig's players that CTest starts by themselves, with what they need made first.
class Screens : public Player {};
class Installed : public Player {};

// Writes the pictures of the three screens into the folder RUDEVADUD_PICTURES names.
TEST_F(Screens, WritesTheThreeScreens)
{
   const char *folder = std::getenv("RUDEVADUD_PICTURES");
   if (folder == nullptr)
      GTEST_SKIP() << "RUDEVADUD_PICTURES names the folder for the pictures";
   std::filesystem::create_directories(folder);
   StartAtTitle();
   EXPECT_TRUE(rig.Screen().SavePng(std::string(folder) + "/title.png"));
   StartMatch();
   rig.Hold("space");
   Rig::Sleep(2.6);
   EXPECT_TRUE(rig.Screen().SavePng(std::string(folder) + "/play.png"));
   EscapeEnds();
   StartAtTitle();
   StartMatch();
   LoseTheMatch();
   EXPECT_TRUE(rig.Screen().SavePng(std::string(folder) + "/gameover.png"));
}

TEST(Faults, WithoutADisplayTheGameSaysSoInOneLineAndExitsWithOne)
{
   Rig rig;
   GameSetup no_display;
   no_display.env = {"-DISPLAY"};
   rig.StartGame(no_display);
   int status = rig.WaitGame(5);
   EXPECT_TRUE(ExitedWith(status, 1)) << status;
   std::string out = rig.GameOutput();
   EXPECT_EQ(out.rfind("rudevadud: cannot start the Allegro library", 0), 0u) << out;
   EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
}

const char *const sound_names[4] = {"beep1.wav", "applause.wav", "glass_break.wav",
                                     "mm_1up_sfx.wav"};

// Writes the four sound files of the game's folder, each from its own case.
static void WriteSounds(Rig &rig, const std::vector<const wav::File *> &four)
{
   for (size_t i = 0; i < four.size(); i++)
      std::ofstream(rig.Folder() + "/" + sound_names[i], std::ios::binary) << four[i]->bytes;
}

// A brick knocked out and a ball lost, to the sound that the game's folder gives; Escape ends it.
static void PlayABallAndQuit(Rig &rig, const GameSetup &setup, double slowness, Recording *rec)
{
   if (rec)
      rig.StartRecording();
   rig.StartGame(setup);
   bool shown = false;
   rig.WaitScreen(ShowsTitle, HANG * slowness, &shown);
   ASSERT_TRUE(shown) << rig.GameOutput();
   rig.HoldUntil("Return", [](const Shot &s) { return ShowsStatus(s, 0, 10); }, HANG * slowness,
                 &shown);
   ASSERT_TRUE(shown);
   ASSERT_NO_FATAL_FAILURE(LaunchAndMiss(rig, slowness));
   rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 10, 9); }, HANG * slowness, &shown);
   EXPECT_TRUE(shown) << "a brick and a lost ball, played on";
   Rig::Sleep(0.5);
   if (rec)
      *rec = rig.StopRecording();
   int status = QuitWithEscape(rig, 10 * slowness);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
}

// Without a sound server, or with no card at all, the game plays silently, under an address-space
// limit too: the sound driver's watch costs no malloc arena of its own nor a big stack. (Before,
// the watch took 61 MB with no card, and refused to start under 60 MB where more was loaded.)
// The terminal stays quiet: the sound library's complaints ("ALSA lib ...", nine lines with no
// card) are not the player's business.
TEST(Faults, WithoutSoundTheGamePlaysSilentlyAlsoUnderAnAddressSpaceLimit)
{
   struct Case {
      const char *name;  // the machine's sound
      int limit_kb;      // the limit on the game's address space, or 0
   } const cases[] = {{"no audio server", 0}, {"no card, under 60 MB", 61440},
                      {"no card, under 50 MB", 51200}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
#ifdef RUDEVADUD_SANITIZED
      if (c.limit_kb)
         continue;
#endif
      Rig rig;
      GameSetup silent;
      silent.audio = false;
      if (c.limit_kb) {
         // A HOME without the rig's ALSA configuration: ALSA's default device, which finds no card.
         silent.env = {"HOME=" + rig.Folder(), "-PULSE_SERVER"};
         silent.wrapper = {"bash", "-c", "ulimit -v " + std::to_string(c.limit_kb) +
                                            " && exec \"$0\""};
      }
      Recording rec;
      PlayABallAndQuit(rig, silent, 1, &rec);
      EXPECT_LT(rec.Loudest(rec.start, 1e12), SILENCE);
      std::string output = rig.GameOutput();
      EXPECT_EQ(output.find("ALSA lib"), std::string::npos) << output;
   }
}

TEST(Faults, CraftedSoundFilesAreRefusedAndTheGamePlaysOnSilently)
{
   std::vector<wav::File> files = wav::Files();
   std::vector<const wav::File *> hostile;
   for (const wav::File &f : files)
      if (!f.playable)
         hostile.push_back(&f);
   for (size_t first = 0; first < hostile.size(); first += 4) {
      std::vector<const wav::File *> four;
      std::string names;
      for (size_t i = 0; i < 4; i++) {
         four.push_back(hostile[(first + i) % hostile.size()]);
         names += four.back()->name + (i < 3 ? ", " : "");
      }
      SCOPED_TRACE(names);
      Rig rig;
      WriteSounds(rig, four);
      GameSetup setup;
      setup.sounds.clear();
      Recording rec;
      PlayABallAndQuit(rig, setup, 1, &rec);
      EXPECT_LT(rec.Loudest(rec.start, 1e12), SILENCE) << "every effect refused, none heard";
   }
}

TEST(Faults, MissingSoundFilesOrAFolderInTheirPlaceOnlySilenceTheirEffects)
{
   for (bool folder : {false, true}) {
      SCOPED_TRACE(folder ? "a folder named beep1.wav" : "no sound files");
      Rig rig;
      GameSetup setup;
      setup.sounds.clear();
      if (folder) {
         ASSERT_TRUE(std::filesystem::create_directory(rig.Folder() + "/beep1.wav"));
         setup.sounds = {"applause.wav", "glass_break.wav", "mm_1up_sfx.wav"};
      }
      Recording rec;
      PlayABallAndQuit(rig, setup, 1, &rec);
      double bumps = rec.Loudest(rec.start, rec.start + 1e12);
      if (folder)
         EXPECT_GT(bumps, SILENCE) << "the other effects still play";
      else
         EXPECT_LT(bumps, SILENCE);
   }
}

TEST(Faults, AnIgnoredInterruptStaysIgnoredAndTheDefaultOneEndsTheGameAtOnce)
{
   for (bool ignored : {true, false}) {
      SCOPED_TRACE(ignored ? "started with SIGINT ignored" : "started with SIGINT at its default");
      Rig rig;
      GameSetup setup;
      setup.ignore_interrupt = ignored;
      rig.StartGame(setup);
      bool shown = false;
      rig.WaitScreen(ShowsTitle, HANG, &shown);
      ASSERT_TRUE(shown);
      rig.SignalGame(SIGINT);
      int status = rig.WaitGame(1.5);
      if (ignored) {
         EXPECT_EQ(status, -1) << "still running: " << rig.GameOutput();
         EXPECT_TRUE(ShowsTitle(rig.Screen()));
         status = QuitWithEscape(rig, 3);
         EXPECT_TRUE(ExitedWith(status, 0)) << status;
      } else {
         EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
            << "ended by the interrupt itself: " << status << "\n" << rig.GameOutput();
      }
   }
}

// Memcheck, failing the run on any error and on memory definitely lost by the game.
static GameSetup UnderValgrind(const std::string &log)
{
   GameSetup setup;
   setup.wrapper = {"valgrind", "--error-exitcode=99", "--leak-check=full",
                    "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite",
                    "--suppressions=" RUDEVADUD_SOURCE_DIR "/tests/valgrind.supp",
                    "--log-file=" + log};
   return setup;
}

TEST(Valgrind, CraftedSoundFilesCauseNoMemoryError)
{
   std::vector<wav::File> files = wav::Files();
   std::vector<const wav::File *> four;
   for (const char *name : {"data size 0xFFFFFFFF", "data size 0", "rate negative",
                            "RIFF size 0xFFFFFFFF"})
      for (const wav::File &f : files)
         if (f.name == name)
            four.push_back(&f);
   ASSERT_EQ(four.size(), 4u);
   Rig rig;
   WriteSounds(rig, four);
   GameSetup setup = UnderValgrind(rig.Folder() + "/../valgrind.log");
   setup.sounds.clear();
   PlayABallAndQuit(rig, setup, 4, nullptr);
   std::ifstream log(rig.Folder() + "/../valgrind.log");
   std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
   EXPECT_NE(text.find("ERROR SUMMARY: 0 errors"), std::string::npos) << text;
}

// A monitor that cannot switch to 640 x 480 (a bare X server here, no window manager) gets the
// picture scaled to fill it, aspect kept and centred on black, in the game's own window sized to
// the screen: keys reach it without a grab. Where the screen is 640 x 480, the library's full
// screen holds the keyboard as ever.
// Screen pixels of the scaled picture at that place that show another colour than the game's
// picture: every screen pixel of the place against the picture's pixel at its centre (either of
// two where the centre falls on a picture pixel's edge, as the X server's rounding may take it).
static int ScaledDifferences(const Picture &picture, const Shot &s, const Placement &at)
{
   auto Near = [](int screen, int size, int picture_size, int *a, int *b) {
      double at_centre = (screen + 0.5) * picture_size / size;
      *a = std::min(picture_size - 1, int(at_centre - 1e-3));
      *b = std::min(picture_size - 1, int(at_centre + 1e-3));
   };
   int differences = 0;
   for (int y = 0; y < at.h; y++) {
      int y1, y2;
      Near(y, at.h, 480, &y1, &y2);
      for (int x = 0; x < at.w; x++) {
         int x1, x2;
         Near(x, at.w, 640, &x1, &x2);
         uint32_t shown = s.At(at.x + x, at.y + y);
         differences += shown != picture.At(x1, y1) && shown != picture.At(x2, y2) &&
                        shown != picture.At(x1, y2) && shown != picture.At(x2, y1);
      }
   }
   return differences;
}

TEST(Faults, AMonitorWithoutA640x480ModeShowsThePictureScaledToFillIt)
{
   struct Size {
      int w, h;
   } const sizes[] = {{1024, 768}, {1280, 1024}, {1920, 1080}};
   for (Size size : sizes) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
      Rig rig(size.w, size.h);
      rig.StartGame();
      Placement at = Filling(size.w, size.h);
      bool shown = false;
      rig.WaitScreen(
         [&](const Shot &s) {
            return LitOutside(s, at) == 0 && ShowsTitle(Unscaled(s, at));
         },
         5, &shown);
      ASSERT_TRUE(shown) << rig.GameOutput();
      EXPECT_TRUE(rig.KeyboardFree()) << "no grab";
      std::string geometry = rig.WindowInfo("--class", "^Rudevadud$", "getwindowgeometry --shell");
      EXPECT_NE(geometry.find("WIDTH=" + std::to_string(size.w) + "\nHEIGHT=" +
                              std::to_string(size.h) + "\n"),
                std::string::npos)
         << geometry;
      rig.Hold("Return");
      rig.WaitScreen(
         [&](const Shot &s) {
            return Picture::Play(0, 10).Differences(Unscaled(s, at)) == 0;
         },
         3, &shown);
      EXPECT_TRUE(shown) << "Enter did not start a match, scaled";
      // Frames that change a few rows (the paddle and the ball on it moving), then none: every
      // pixel of the screen shows the picture that the last one drew.
      rig.HoldUntil(
         "Right", [&](const Shot &s) { return PaddleLeft(Unscaled(s, at)) >= 320; }, 3, &shown);
      EXPECT_TRUE(shown) << "Right did not move the paddle, scaled";
      int x1 = -1;
      Shot still = rig.WaitScreen(
         [&](const Shot &s) {
            int now = PaddleLeft(Unscaled(s, at));
            bool same = now == x1;
            x1 = now;
            return same;
         },
         3, &shown);
      EXPECT_EQ(ScaledDifferences(Picture::Play(0, 10).Shifted(420, 479, x1 - 280), still, at), 0)
         << "the paddle at " << x1;
      int status = QuitWithEscape(rig, 3);
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
   }
   Rig rig;
   rig.StartGame();
   bool shown = false;
   rig.WaitScreen(ShowsTitle, 5, &shown);
   ASSERT_TRUE(shown) << rig.GameOutput();
   EXPECT_FALSE(rig.KeyboardFree()) << "the library's full screen holds the keyboard";
   int status = QuitWithEscape(rig, 3);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
}

// Another client holding the keyboard while the game starts (a screen locker, say) makes full
// screen fail: the game opens its 640 x 480 window instead, which holds no grab.
TEST(Faults, WithTheKeyboardHeldByAnotherClientTheGameOpensAWindow)
{
   Rig rig;
   rig.GrabKeyboard();
   rig.StartGame();
   bool shown = false;
   rig.WaitScreen(ShowsTitle, HANG, &shown);
   ASSERT_TRUE(shown) << rig.GameOutput();
   rig.ReleaseKeyboard();
   EXPECT_TRUE(rig.KeyboardFree()) << "a window, not full screen";
   std::string size = rig.WindowInfo("--class", "^Rudevadud$", "getwindowgeometry --shell");
   EXPECT_NE(size.find("WIDTH=640\nHEIGHT=480\n"), std::string::npos) << size;
   EXPECT_EQ(rig.WindowInfo("--class", "^Rudevadud$"), "Rudevadud\n");
   rig.FocusGame();
   int status = QuitWithEscape(rig, 3);
   EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
}

// The launcher that RUDEVADUD_LAUNCHER names, installed: it plays with its sounds from the rig's
// own folder, which holds none.
TEST_F(Installed, TheLauncherStartsTheGameWithItsSoundsFromAnyFolder)
{
   const char *launcher = std::getenv("RUDEVADUD_LAUNCHER");
   if (launcher == nullptr)
      GTEST_SKIP() << "RUDEVADUD_LAUNCHER names the installed launcher";
   GameSetup installed;
   installed.exe = launcher;
   installed.sounds.clear();
   rig.StartRecording();
   StartAtTitle(installed);
   StartMatch();
   double launch = Rig::Now();
   bool shown = false;
   rig.HoldUntil("space", BallRising, HANG, &shown);
   rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 10, 10); }, HANG, &shown);
   ASSERT_TRUE(shown);
   Rig::Sleep(0.2);
   Recording rec = rig.StopRecording();
   EXPECT_GT(rec.FirstLoud(launch, SILENCE), 0) << "the bump was found and played";
   EscapeEnds();
}

TEST(Valgrind, AWholeMatchAndBackToTheTitleLeaveNoErrorAndNothingLost)
{
   Rig rig;
   std::string log = rig.Folder() + "/../valgrind.log";
   rig.StartGame(UnderValgrind(log));
   bool shown = false;
   rig.WaitScreen(ShowsTitle, 20, &shown);
   ASSERT_TRUE(shown) << rig.GameOutput();
   rig.HoldUntil("Return", [](const Shot &s) { return ShowsStatus(s, 0, 10); }, HANG, &shown);
   ASSERT_TRUE(shown);
   LoseEveryBall(rig, 2, [](const Shot &s, int left) {
      return left > 0 ? ShowsLives(s, left)
                      : Picture::GameOver(0).Differences(s, 0, 0, 100, 107) == 0;
   });
   rig.Down("Return");
   Rig::Sleep(1.5);
   rig.Up("Return");
   rig.WaitScreen(ShowsTitle, HANG, &shown);
   ASSERT_TRUE(shown) << "back on the title";
   int status = QuitWithEscape(rig, 20);
   EXPECT_TRUE(ExitedWith(status, 0)) << status;
   std::ifstream in(log);
   std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   EXPECT_NE(text.find("ERROR SUMMARY: 0 errors"), std::string::npos) << text;
   EXPECT_NE(text.find("definitely lost: 0 bytes"), std::string::npos) << text;
   RecordProperty("valgrind_summary", text.substr(text.find("LEAK SUMMARY")));
}

// Odd things in the sound files' place.
struct OddFiles {
   std::string label;    // the case's name in the test's
   std::string prepare;  // shell commands run in the game's folder
   std::string wrapper;  // what the game is started under
   bool silent;          // whether every effect must be silent (under a limit this tight the
                         // sound driver itself may not start, so it is not checked)
};

// A valid 200 MB WAV, its data left as a hole, in applause.wav's place.
static const char HUGE_WAV[] =
   "printf 'RIFF\\044\\000\\200\\014WAVEfmt \\020\\000\\000\\000\\001\\000\\001\\000"
   "\\042\\126\\000\\000\\104\\254\\000\\000\\002\\000\\020\\000data\\000\\000\\200\\014'"
   " > applause.wav && truncate -s 209715244 applause.wav";

class OddFilesInTheSoundsPlace : public ::testing::TestWithParam<OddFiles> {};

// Each only silences its effect, and nothing holds the game up or brings it down, under an
// address-space limit too.
TEST_P(OddFilesInTheSoundsPlace, NeitherHoldUpNorBringDownTheGame)
{
   const OddFiles &c = GetParam();
#ifdef RUDEVADUD_SANITIZED
   if (c.wrapper.find("ulimit") != std::string::npos)
      GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit to try";
#endif
   Rig rig;
   GameSetup setup;
   setup.wrapper = {"bash", "-c", "cd '" + rig.Folder() + "' && " + c.prepare + " && " +
                                     c.wrapper};
   Recording rec;
   PlayABallAndQuit(rig, setup, 1, &rec);
   if (c.silent) {
      EXPECT_LT(rec.Loudest(rec.start, 1e12), SILENCE);
   }
}

INSTANTIATE_TEST_SUITE_P(
   Faults, OddFilesInTheSoundsPlace,
   ::testing::Values(
      OddFiles{"AFifoALinkToAPipeOnStdinALinkToDevZeroAndALinkToItself",
               "rm -f *.wav && mkfifo beep1.wav && ln -s /dev/stdin applause.wav && "
               "ln -s /dev/zero glass_break.wav && ln -s mm_1up_sfx.wav mm_1up_sfx.wav",
               "exec \"$0\" < <(exec sleep 30)", true},
      OddFiles{"AHugeWavAndALinkToDevZeroUnderA60MbLimit",
               std::string("rm -f applause.wav glass_break.wav && ln -s /dev/zero glass_break.wav && ") +
                  HUGE_WAV,
               "ulimit -v 61440 && exec \"$0\"", false},
      OddFiles{"TheSameUnderAn80MbLimit",
               std::string("rm -f applause.wav glass_break.wav && ln -s /dev/zero glass_break.wav && ") +
                  HUGE_WAV,
               "ulimit -v 81920 && exec \"$0\"", false}),
   [](const ::testing::TestParamInfo<OddFiles> &info) { return info.param.label; });

// Ended by the given signal, without a core.
static bool EndedBy(int status, int signal)
{
   return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal && !WCOREDUMP(status);
}

// The core files in a folder: those whose names begin with "core", as the kernel names them.
static std::string Cores(const std::string &folder)
{
   std::string found;
   for (const auto &entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind("core", 0) == 0)
         found += entry.path().filename().string() + " ";
   return found;
}

// Whether the kernel writes a core into the dumping process's working folder: a plain file name
// as its pattern, not a path elsewhere nor a program that is handed the core.
static bool CoresLandInTheWorkingFolder()
{
   std::string pattern = ReadFile("/proc/sys/kernel/core_pattern");
   return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
}

// Starts the game, waits for its title, then Enter and Space: a match with the ball in flight.
static void StartAndServe(Rig &rig)
{
   rig.StartGame();
   bool shown = false;
   rig.WaitScreen(ShowsTitle, HANG, &shown);
   ASSERT_TRUE(shown) << rig.GameOutput();
   rig.HoldUntil("Return", [](const Shot &s) { return ShowsStatus(s, 0, 10); }, HANG, &shown);
   rig.HoldUntil("space", BallRising, HANG, &shown);
}

// A logout's SIGTERM or SIGHUP, or a Ctrl+\\ in a terminal (SIGQUIT), at any moment of play,
// ends the game by that very signal, without a core even where cores are allowed: the frame in
// progress ends and the game shuts down as after Escape. The library's emergency-exit keys send
// SIGTERM too.
TEST(Faults, TerminationRequestsInPlayEndTheGameByTheSignalWithoutACore)
{
   struct rlimit cores = {RLIM_INFINITY, RLIM_INFINITY};
   ASSERT_EQ(setrlimit(RLIMIT_CORE, &cores), 0);
   const bool seen_here = CoresLandInTheWorkingFolder();
   if (!seen_here)
      RecordProperty("core_files", "not looked for: the kernel writes cores elsewhere");
   Rig rig;
   unsigned seed = 2026;
   for (int run = 0; run < 31; run++) {
      bool keys = run == 30;
      int signal = keys ? SIGTERM : run % 4 == 3 ? SIGHUP : run % 4 == 1 ? SIGQUIT : SIGTERM;
      SCOPED_TRACE("run " + std::to_string(run) + (keys ? ", Ctrl+Alt+End" : ""));
      ASSERT_NO_FATAL_FAILURE(StartAndServe(rig));
      seed = seed * 1103515245u + 12345u;
      Rig::Sleep((seed >> 16) % 400 / 1000.0);
      if (keys) {
         rig.FocusGame();
         rig.Hold("ctrl+alt+End");
      } else {
         rig.SignalGame(signal);
      }
      int status = rig.WaitGame(3);
      if (seen_here) {
         EXPECT_EQ(Cores(rig.Folder()), "") << "no core file in the game's folder";
      }
      ASSERT_TRUE(EndedBy(status, signal)) << status << "\n" << rig.GameOutput();
   }
}

// A termination request in the first moments, while the library starts, ends the game by that
// signal without a core (or hang); an ignored interrupt then stays ignored. Each early moment is
// a race, so a few of them are tried: tools/measure-ends.sh counts hundreds.
TEST(Faults, RequestsWhileTheGameStartsEndItByTheSignalAndAnIgnoredOneStaysIgnored)
{
   Rig rig;
   const int signals[] = {SIGTERM, SIGINT, SIGHUP};
   for (int run = 0; run < 12; run++) {
      double after = 0.0125 * run;
      SCOPED_TRACE("signal " + std::to_string(signals[run % 3]) + " after " +
                   std::to_string(int(after * 1000)) + " ms");
      rig.StartGame();
      Rig::Sleep(after);
      rig.SignalGame(signals[run % 3]);
      int status = rig.WaitGame(5);
      ASSERT_TRUE(EndedBy(status, signals[run % 3])) << status << "\n" << rig.GameOutput();
   }
   GameSetup ignoring;
   ignoring.ignore_interrupt = true;
   for (double after : {0.0, 0.03, 0.06, 0.1}) {
      SCOPED_TRACE("an ignored SIGINT after " + std::to_string(int(after * 1000)) + " ms");
      rig.StartGame(ignoring);
      Rig::Sleep(after);
      rig.SignalGame(SIGINT);
      bool shown = false;
      rig.WaitScreen(ShowsTitle, HANG, &shown);
      EXPECT_TRUE(shown) << rig.GameOutput();
      int status = QuitWithEscape(rig, 3);
      ASSERT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
   }
}

// A sound server that stops answering in play holds the library's sound driver on its way down:
// the game waits for it a little, then ends all the same, by Escape with status 0 and by a request
// with its signal; a second request ends it at once.
TEST(Faults, AServerStoppedInPlayHoldsUpTheEndOnlyBriefly)
{
   struct Case {
      const char *name;  // how the game is ended
      int first, second;  // the requests sent, 0 for Escape or for none
   } const cases[] = {
      {"Escape", 0, 0}, {"SIGHUP", SIGHUP, 0}, {"SIGHUP, then SIGTERM", SIGHUP, SIGTERM}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Rig rig;
      ASSERT_NO_FATAL_FAILURE(StartAndServe(rig));
      rig.StopAudio();
      Rig::Sleep(0.2);
      int status = -1;
      if (!c.first) {
         status = QuitWithEscape(rig, 3);
         EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
         continue;
      }
      rig.SignalGame(c.first);
      if (c.second) {
         Rig::Sleep(0.1);
         rig.SignalGame(c.second);
         status = rig.WaitGame(1.5);
      } else {
         status = rig.WaitGame(3);
      }
      int by = c.second ? c.second : c.first;
      EXPECT_TRUE(EndedBy(status, by)) << status << "\n" << rig.GameOutput();
   }
}

// A sound server that is up but does not answer (a stopped daemon): the game gives up on sound
// after a few seconds, holding nothing of the desktop meanwhile, and plays silently, also once
// the server answers again (its effects were never loaded); one termination request in that time
// ends it at once. The server, recorded from before it stopped, plays nothing of the game, and a
// game started on it once it answers again sounds its effects.
TEST(Faults, AStoppedSoundServerOnlySilencesTheGame)
{
   for (bool request : {true, false}) {
      SCOPED_TRACE(request ? "a termination request while it waits" : "played, then Escape");
      Rig rig;
      if (!request)
         rig.StartRecording();
      rig.StopAudio();
      double start = Rig::Now();
      rig.StartGame();
      Rig::Sleep(1);
      EXPECT_TRUE(rig.KeyboardFree()) << "the keyboard is not held while the game waits";
      if (request) {
         EXPECT_EQ(rig.WindowInfo("--onlyvisible --class", "^Rudevadud$"), "") << "nothing shown";
         rig.SignalGame(SIGTERM);
         // The wait's bound is 2 s away: the request ends it well before.
         int status = rig.WaitGame(1.5);
         EXPECT_TRUE(EndedBy(status, SIGTERM)) << status << "\n" << rig.GameOutput();
         EXPECT_TRUE(rig.KeyboardFree());
         continue;
      }
      bool shown = false;
      rig.WaitScreen(ShowsTitle, HANG, &shown);
      ASSERT_TRUE(shown) << "the title after the wait\n" << rig.GameOutput();
      RecordProperty("start_to_title_ms", std::to_string(int((Rig::Now() - start) * 1000)));
      rig.HoldUntil("Return", [](const Shot &s) { return ShowsStatus(s, 0, 10); }, HANG, &shown);
      rig.HoldUntil("space", BallRising, HANG, &shown);
      rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 10, 10); }, HANG, &shown);
      EXPECT_TRUE(shown) << "a brick knocked out";
      // The server answers again: the call given up on returns while the game plays. The ball
      // comes back off the paddle (a bump) and knocks out a brick of column 3 (another).
      rig.ContinueAudio();
      rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 20, 10); }, HANG, &shown);
      EXPECT_TRUE(shown) << "off the paddle into a second brick";
      Rig::Sleep(0.3);
      Recording rec = rig.StopRecording();
      EXPECT_LT(rec.Loudest(rec.start, 1e12), SILENCE)
         << "no effect while the server was stopped nor once it answered again";
      int status = QuitWithEscape(rig, 3);
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
      EXPECT_TRUE(rig.KeyboardFree()) << "the keyboard is free again";
      // The game started anew on the server that answers again sounds its effects.
      rig.StartRecording();
      rig.StartGame();
      rig.WaitScreen(ShowsTitle, HANG, &shown);
      ASSERT_TRUE(shown) << "the title of the game started anew\n" << rig.GameOutput();
      rig.HoldUntil("Return", [](const Shot &s) { return ShowsStatus(s, 0, 10); }, HANG, &shown);
      double launch = Rig::Now();
      rig.HoldUntil("space", BallRising, HANG, &shown);
      rig.WaitScreen([](const Shot &s) { return ShowsStatus(s, 10, 10); }, HANG, &shown);
      EXPECT_TRUE(shown) << "a brick knocked out in the game started anew";
      Rig::Sleep(0.3);
      rec = rig.StopRecording();
      EXPECT_GT(rec.FirstLoud(launch, SILENCE), 0) << "the bump heard once the server answers";
      status = QuitWithEscape(rig, 3);
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << rig.GameOutput();
   }
}

// What the game itself wrote: the sound library's own "ALSA lib" lines left out.
static std::string OwnOutput(const std::string &all)
{
   std::string own, line;
   std::istringstream lines(all);
   while (std::getline(lines, line))
      if (line.rfind("ALSA lib ", 0) != 0)
         own += line + "\n";
   return own;
}

// The X server dying in play, or another client destroying the game's window, ends the game
// within moments with one line and status 1.
TEST(Faults, ALostDisplayOrWindowEndsTheGameInOneLineWithStatusOne)
{
   for (int run = 0; run < 4; run++) {
      bool server = run % 2 == 0;
      SCOPED_TRACE(server ? "the X server killed" : "the window destroyed, then Escape");
      Rig rig;
      ASSERT_NO_FATAL_FAILURE(StartAndServe(rig));
      Rig::Sleep(0.2);
      if (server) {
         rig.KillDisplay();
      } else {
         rig.CloseGameWindow();
         rig.Hold("Escape");
      }
      int status = rig.WaitGame(5);
      std::string out = OwnOutput(rig.GameOutput());
      EXPECT_TRUE(ExitedWith(status, 1)) << status << "\n" << out;
      EXPECT_EQ(out.rfind("rudevadud: ", 0), 0u) << out;
      EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
      if (!server) {
         EXPECT_NE(out.find(": BadWindow"), std::string::npos) << "the X error named: " << out;
      }
   }
}

// A display that takes connections and never answers, as a wedged X server does: Xlib waits for
// ever for its greeting. A listening socket on the loopback port of a free display number, whose
// connections the kernel accepts and nobody reads.
class SilentDisplay {
public:
   SilentDisplay()
   {
      for (int number = 400; number < 900 && fd_ < 0; number++) {
         int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_in at = {};
         at.sin_family = AF_INET;
         at.sin_port = htons(uint16_t(6000 + number));
         at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
             listen(fd, 16) == 0) {
            fd_ = fd;
            name_ = "127.0.0.1:" + std::to_string(number);
         } else if (fd >= 0) {
            close(fd);
         }
      }
      if (fd_ < 0)
         throw std::runtime_error("no free display number for a silent display");
   }
   ~SilentDisplay() { close(fd_); }
   SilentDisplay(const SilentDisplay &) = delete;
   SilentDisplay &operator=(const SilentDisplay &) = delete;
   const std::string &Name() const { return name_; }  // "127.0.0.1:N"

private:
   int fd_ = -1;       // the listening socket
   std::string name_;  // its display name
};

// A start that hangs inside the library on a display that does not answer (a stopped X server, a
// grabbed one, one that never greets) shows nothing and cannot be ended by a key: one request
// ends it all the same, by its signal and without a core, also where cores are allowed.
TEST(Faults, OneRequestEndsAStartThatHangsOnTheDisplay)
{
   struct rlimit cores = {RLIM_INFINITY, RLIM_INFINITY};
   ASSERT_EQ(setrlimit(RLIMIT_CORE, &cores), 0);
   enum Hang { STOPPED, GRABBED, SILENT };
   const struct {
      const char *name;  // what holds the start
      Hang hang;         // how it is made
      int signal;        // the request sent
   } cases[] = {{"the X server stopped, SIGTERM", STOPPED, SIGTERM},
                {"the X server stopped, SIGQUIT", STOPPED, SIGQUIT},
                {"the X server grabbed, SIGHUP", GRABBED, SIGHUP},
                {"a display that never answers, SIGINT", SILENT, SIGINT}};
   Rig rig;
   SilentDisplay silent;
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      GameSetup setup;
      if (c.hang == SILENT)
         setup.env.push_back("DISPLAY=" + silent.Name());
      if (c.hang == STOPPED)
         rig.Display().Stop();
      if (c.hang == GRABBED)
         rig.Display().Grab();
      rig.StartGame(setup);
      Rig::Sleep(0.5);
      bool waiting = rig.GameRunning();
      rig.SignalGame(c.signal);
      int status = rig.WaitGame(5);
      rig.Display().Continue();
      if (c.hang == GRABBED)
         rig.Display().Ungrab();
      EXPECT_TRUE(waiting) << "the start waits on the display\n" << rig.GameOutput();
      EXPECT_TRUE(EndedBy(status, c.signal)) << status << "\n" << rig.GameOutput();
      rig.SignalGame(SIGKILL);
      rig.WaitGame(5);
   }
}

// A crash is reported as what it is: the game ends by the fault's own signal with one line of
// its own, not by SIGABRT after the library's shutdown from inside the fault. Also while the
// start waits on a stopped X server, where the library's handler, in place then, raises the fault
// and aborts, and the X libraries' lines are held back (the game once wrote "aborted" for ever).
TEST(Faults, ACrashEndsTheGameByItsOwnSignal)
{
#ifdef RUDEVADUD_SANITIZED
   GTEST_SKIP() << "AddressSanitizer keeps the fault signals' handlers for its own reports";
#endif
   // No core files: writing four of them only slows the test (a core's threads were looked at
   // with gdb by hand).
   struct rlimit cores = {0, 0};
   ASSERT_EQ(setrlimit(RLIMIT_CORE, &cores), 0);
   const struct {
      int signal;     // the fault's
      bool starting;  // sent while the start waits on a stopped X server, else in play
   } cases[] = {{SIGSEGV, false}, {SIGBUS, false}, {SIGFPE, false}, {SIGILL, false},
                {SIGSEGV, true}};
   for (const auto &c : cases) {
      int signal = c.signal;
      SCOPED_TRACE("signal " + std::to_string(signal) + (c.starting ? " in the start" : ""));
      Rig rig;
      if (c.starting) {
         rig.Display().Stop();
         rig.StartGame(GameSetup{});
         Rig::Sleep(0.5);
      } else {
         ASSERT_NO_FATAL_FAILURE(StartAndServe(rig));
      }
      rig.SignalGame(signal);
      int status = rig.WaitGame(5);
      if (c.starting)
         rig.Display().Continue();
      std::string out = OwnOutput(rig.GameOutput());
      EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal)
         << status << "\n" << out;
      EXPECT_EQ(out.rfind("rudevadud: crashed: ", 0), 0u) << out;
      EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
   }
}

// Where the picture cannot be scaled (no RENDER), the library's full screen is chosen only where
// the monitor has a mode of exactly 640 x 480: one of 640 x 400 (the same width, fewer lines)
// would show the picture cut, so the game shows it in its window in the middle. The monitor's modes are given through a stand-in for the VidMode
// extension, which Xvfb lacks; with 640 x 480 among them the library goes for its full screen,
// and so asks the real extension's version, which Xlib says is missing.
TEST(Faults, OnlyAMonitorModeOfExactly640x480IsTakenForTheLibrarysFullScreen)
{
#ifdef RUDEVADUD_SANITIZED
   GTEST_SKIP() << "AddressSanitizer must come first in the game: nothing can be preloaded";
#endif
   const std::string asked = "extension \"XFree86-VidModeExtension\" missing";
   for (const char *modes : {"1024x768,640x400", "1024x768,640x480"}) {
      bool library = std::strstr(modes, "640x480") != nullptr;
      SCOPED_TRACE(modes);
      // The library's mode switch is only for a server that cannot scale the picture.
      ServerSetup server;
      server.render = false;
      Rig rig(1024, 768, server);
      GameSetup setup;
      setup.env = {std::string("LD_PRELOAD=") + RUDEVADUD_VIDMODE_SHIM,
                   std::string("RUDEVADUD_VIDMODE_MODES=") + modes};
      rig.StartGame(setup);
      bool shown = false;
      if (library) {
         double end = Rig::Now() + HANG;
         while (!shown && Rig::Now() < end) {
            Rig::Sleep(Rig::SHOT_PAUSE);
            shown = rig.GameOutput().find(asked) != std::string::npos;
         }
         EXPECT_TRUE(shown) << "the library's full screen tried\n" << rig.GameOutput();
      } else {
         // No scaling without RENDER: the picture stands unscaled in the middle of the screen.
         Placement at{(1024 - 640) / 2, (768 - 480) / 2, 640, 480};
         rig.WaitScreen(
            [&](const Shot &s) { return LitOutside(s, at) == 0 && ShowsTitle(Unscaled(s, at)); },
            HANG, &shown);
         EXPECT_TRUE(shown) << "in the middle of the monitor, no mode switched\n"
                            << rig.GameOutput();
         EXPECT_EQ(rig.GameOutput().find(asked), std::string::npos) << rig.GameOutput();
      }
      rig.SignalGame(SIGTERM);
      int status = rig.WaitGame(5);
      EXPECT_TRUE(EndedBy(status, SIGTERM)) << status << "\n" << rig.GameOutput();
   }
}

// Under a tight address space limit with no sound server, stderr holds the game's own lines only:
// none where it plays on silently (the sound server library's, of its shared memory, go to the
// journal), and where it cannot start, one that names memory as the cause.
TEST(Faults, UnderATightAddressSpaceLimitStderrHoldsOnlyTheGamesOwnLine)
{
#ifdef RUDEVADUD_SANITIZED
   GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit to try";
#endif
   for (int limit_mb : {30, 50, 80}) {
      SCOPED_TRACE(std::to_string(limit_mb) + " MB");
      Rig rig;
      GameSetup silent;
      silent.audio = false;
      silent.wrapper = {"bash", "-c",
                        "ulimit -v " + std::to_string(limit_mb << 10) + " && exec \"$0\""};
      rig.StartGame(silent);
      std::string out;
      if (limit_mb <= 30) {
         int status = rig.WaitGame(5);
         out = OwnOutput(rig.GameOutput());
         EXPECT_TRUE(ExitedWith(status, 1)) << status << "\n" << out;
         EXPECT_EQ(out.rfind("rudevadud: ", 0), 0u) << out;
         EXPECT_NE(out.find("out of memory"), std::string::npos) << out;
         EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
         continue;
      }
      bool shown = false;
      rig.WaitScreen(ShowsTitle, HANG, &shown);
      EXPECT_TRUE(shown) << rig.GameOutput();
      int status = QuitWithEscape(rig, 5);
      out = OwnOutput(rig.GameOutput());
      EXPECT_TRUE(ExitedWith(status, 0)) << status << "\n" << out;
      EXPECT_EQ(out, "") << "nothing but the game's own lines";
   }
}
