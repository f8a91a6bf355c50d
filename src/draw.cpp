// SPDX-License-Identifier: MIT
// Frame rendering: the screen of the current state, drawn off screen and shown whole.
#include "draw.h"

#include <allegro.h>

#include "game.h"
#include "main.h"

constexpr int CENTRE_X = 320;     // px, x on which the screens' texts are centred
constexpr int TITLE_Y = 100;      // px, top of the title and of "G A M E  O V E R"
constexpr int PROMPT_Y = 300;     // px, top of "Press Enter To Play"
constexpr int SCORE_Y = 240;      // px, top of the final score
constexpr int CREDIT_Y = 300;     // px, top of the credit line
constexpr int ADDRESS_Y = 400;    // px, top of the web address line
constexpr int STATUS_X = 1;       // px, left of the status lines
constexpr int STATUS_SCORE_Y = 1; // px, top of "Score:"
constexpr int STATUS_LIVES_Y = 10;// px, top of "Lives:"
constexpr int BALL_RADIUS = 5;    // px, drawn only; collisions treat the ball as a point
constexpr int TRANSPARENT = -1;   // text background that leaves what lies beneath

// White, requested anew at each use so it follows the colour depth.
static int White()
{
   return makecol(255, 255, 255);
}

// One white line of text centred on CENTRE_X.
static void Centred(const char *text, int y)
{
   textout_centre_ex(buffer, font, text, CENTRE_X, y, White(), TRANSPARENT);
}

// The title and the prompt.
static void DrawTitle()
{
   Centred("R U D E V A D U D", TITLE_Y);
   Centred("Press Enter To Play", PROMPT_Y);
}

// Paddle, wall, ball and the status lines over the wall's corner.
static void DrawPlay()
{
   rectfill(buffer, player.x1, player.y1, player.x2, player.y2, White());
   for (auto &row : brick)
      for (const Brick &b : row)
         if (b.alive)
            rectfill(buffer, b.x1, b.y1, b.x2, b.y2, b.color);
   circlefill(buffer, ball.x, ball.y, BALL_RADIUS, White());
   textprintf_ex(buffer, font, STATUS_X, STATUS_SCORE_Y, White(), TRANSPARENT, "Score: %d",
                 gamedata.score);
   textprintf_ex(buffer, font, STATUS_X, STATUS_LIVES_Y, White(), TRANSPARENT, "Lives: %d",
                 gamedata.lives);
}

// The final score, the credit and the address.
static void DrawGameOver()
{
   Centred("G A M E  O V E R", TITLE_Y);
   textprintf_centre_ex(buffer, font, CENTRE_X, SCORE_Y, White(), TRANSPARENT,
                        "Your Score: %d", gamedata.score);
   Centred("Programmed by the Rudevadud team with Allegro 4", CREDIT_Y);
   Centred("Play more games at: https://rudevadud.example.org", ADDRESS_Y);
}

void DrawGame()
{
   clear_bitmap(buffer);
   switch (gamedata.state) {
   case STATE_TITLE:
      DrawTitle();
      break;
   case STATE_PLAY:
      DrawPlay();
      break;
   case STATE_GAMEOVER:
      DrawGameOver();
      break;
   default:
      break;
   }
   acquire_screen();
   blit(buffer, screen, 0, 0, 0, 0, PLAY_W, PLAY_H);
   release_screen();
}
