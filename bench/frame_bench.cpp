// SPDX-License-Identifier: MIT
// The cost of one frame's parts: the game step, the keys, the drawing, and all three together.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>

#include "draw.h"
#include "game.h"
#include "input.h"
#include "main.h"

// Headless library, a back buffer and a memory screen at the given depth; effects stay unloaded.
// A 1 x 1 screen leaves the copy to the screen out: the blit clips to a single pixel.
static void Setup(int depth, int screen_size = 640)
{
   static bool started = [] {
      bool ok = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
      set_palette(default_palette);
      return ok;
   }();
   (void)started;
   set_color_depth(depth);
   buffer = create_bitmap(640, 480);
   screen = create_bitmap(screen_size, screen_size * 3 / 4);
   SetStartingValues();
   gamedata.state = STATE_PLAY;
}

static void Teardown()
{
   destroy_bitmap(screen);
   destroy_bitmap(buffer);
   screen = buffer = nullptr;
   for (int k = 0; k < KEY_MAX; k++)
      key[k] = 0;
}

// A ball in flight between the wall and the paddle, over a full wall.
static void StepInFlight(benchmark::State &state)
{
   Setup(8);
   for (auto _ : state) {
      ball = {1, 300, 300, 2, -4};
      HandleGame();
      benchmark::DoNotOptimize(ball);
   }
   Teardown();
}
BENCHMARK(StepInFlight);

static void StepResting(benchmark::State &state)
{
   Setup(8);
   for (auto _ : state) {
      HandleGame();
      benchmark::DoNotOptimize(ball);
   }
   Teardown();
}
BENCHMARK(StepResting);

// The last brick knocked out and the whole wall rebuilt, in one step.
static void StepClearsAndRebuilds(benchmark::State &state)
{
   Setup(8);
   for (auto _ : state) {
      for (auto &row : brick)
         for (Brick &b : row)
            b.alive = 0;
      brick[4][15].alive = 1;
      ball = {1, 620, 100, 0, -5};
      HandleGame();
      benchmark::DoNotOptimize(brick);
   }
   Teardown();
}
BENCHMARK(StepClearsAndRebuilds);

static void InputKeysHeld(benchmark::State &state)
{
   Setup(8);
   key[KEY_LEFT] = key[KEY_RIGHT] = key[KEY_SPACE] = 1;
   for (auto _ : state) {
      HandleInput();
      benchmark::DoNotOptimize(player);
   }
   Teardown();
}
BENCHMARK(InputKeysHeld);

enum Scene { FULL_WALL, EMPTY_WALL, TITLE, GAME_OVER };

// DrawGame into a memory screen at the depth and with the scene given.
static void Draw(benchmark::State &state)
{
   Setup(int(state.range(0)));
   switch (Scene(state.range(1))) {
   case FULL_WALL:
      break;
   case EMPTY_WALL:
      for (auto &row : brick)
         for (Brick &b : row)
            b.alive = 0;
      break;
   case TITLE:
      gamedata.state = STATE_TITLE;
      break;
   case GAME_OVER:
      gamedata.state = STATE_GAMEOVER;
      break;
   }
   ball.x = 300;
   ball.y = 435;
   for (auto _ : state) {
      DrawGame();
      benchmark::ClobberMemory();
   }
   Teardown();
}
BENCHMARK(Draw)
   ->ArgNames({"depth", "scene"})
   ->ArgsProduct({{8, 32}, {FULL_WALL, EMPTY_WALL, TITLE, GAME_OVER}});

// The game's own work of one frame in play, ball in flight over a full wall: input, step and
// drawing into the back buffer, without the pause and without the copy to the screen.
static void FrameWork(benchmark::State &state)
{
   Setup(int(state.range(0)), 1);
   key[KEY_LEFT] = 1;
   for (auto _ : state) {
      ball = {1, 300, 300, 2, -4};
      player.x1 = 280;
      HandleInput();
      if (gamedata.state == STATE_PLAY)
         HandleGame();
      DrawGame();
      benchmark::ClobberMemory();
   }
   Teardown();
}
BENCHMARK(FrameWork)->ArgName("depth")->Arg(8)->Arg(32);

BENCHMARK_MAIN();
