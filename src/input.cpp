// SPDX-License-Identifier: MIT
// Keyboard control: the keys held this frame become changes of the game records.
#include "input.h"

#include <allegro.h>

#include "game.h"

constexpr int PADDLE_STEP = 5;     // px per frame while a cursor key is held
constexpr int LAUNCH_DY = -5;      // px per frame, straight up

// Either Enter key: the main one or the keypad's.
static bool EnterHeld()
{
   return key[KEY_ENTER] || key[KEY_ENTER_PAD];
}

// Enter starts a match.
static void TitleKeys()
{
   if (key[KEY_ESC])
      gamedata.running = 0;
   if (EnterHeld())
      gamedata.state = STATE_PLAY;
}

// The cursor keys move the paddle within the walls, Space launches a resting ball.
static void PlayKeys()
{
   if (key[KEY_ESC])
      gamedata.running = 0;
   if (key[KEY_LEFT]) {
      player.x1 -= PADDLE_STEP;
      if (player.x1 < 0)
         player.x1 = 0;
      player.x2 = player.x1 + PADDLE_W;
   }
   if (key[KEY_RIGHT]) {
      player.x1 += PADDLE_STEP;
      if (player.x1 + PADDLE_W > PLAY_W)
         player.x1 = PLAY_W - PADDLE_W;
      player.x2 = player.x1 + PADDLE_W;
   }
   if (key[KEY_SPACE] && ball.moving == 0) {
      ball.moving = 1;
      ball.dx = 0;
      ball.dy = LAUNCH_DY;
   }
}

// Enter goes back to the title, through Reset and its pause.
static void GameOverKeys()
{
   if (key[KEY_ESC])
      gamedata.running = 0;
   if (EnterHeld())
      Reset();
}

void HandleInput()
{
   switch (gamedata.state) {
   case STATE_TITLE:
      TitleKeys();
      break;
   case STATE_PLAY:
      PlayKeys();
      break;
   case STATE_GAMEOVER:
      GameOverKeys();
      break;
   default:
      break;
   }
}
