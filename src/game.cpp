// SPDX-License-Identifier: MIT
// The game records, their starting values, Reset and the game step with all its rules.
#include "game.h"

#include <allegro.h>

#include <iterator>

#include "sound.h"

constexpr int START_LIVES = 10;          // balls at the start of a match
constexpr int PADDLE_START_X = 280;      // px, left edge of the paddle at the start
constexpr int PADDLE_TOP = 440;          // px, top edge of the paddle
constexpr int PADDLE_BOTTOM = 450;       // px, bottom edge of the paddle
constexpr int BALL_REST_Y = 435;         // px, centre of a ball resting on the paddle
constexpr int BRICK_W = 40;              // px, brick width
constexpr int BRICK_H = 20;              // px, brick height
constexpr int TOP_ROW_POINTS = 50;       // points for a brick of row 0
constexpr int POINTS_PER_ROW = 10;       // points fewer for each row further down
constexpr int EXTRA_LIFE_POINTS = 1000;  // points since the last extra life that earn the next
constexpr int RESET_PAUSE_MS = 2000;     // ms, pause after a match is reset

// Steps the paddle gives a ball, by zone from left to right; a zone is ZONE_W px wide.
constexpr int ZONE_W = 10;  // px
struct ZoneSteps {
   int dx;  // px per frame
   int dy;  // px per frame
};
constexpr ZoneSteps zone_steps[] = {{-5, -2}, {-2, -4}, {2, -4}, {5, -2}};

// Colour of each row as red, green, blue, from the top.
struct RowColour {
   int r, g, b;  // components 0..255
};
constexpr RowColour row_colour[BRICK_ROWS] = {
   {200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {0, 200, 0}, {200, 0, 0}};

GameData gamedata;
Player player;
Ball ball;
Brick brick[BRICK_ROWS][BRICK_COLUMNS];

// Stands every brick of the wall up again.
static void RebuildWall()
{
   for (auto &row : brick)
      for (Brick &b : row)
         b.alive = 1;
}

void SetStartingValues()
{
   gamedata.running = 1;
   gamedata.state = STATE_TITLE;
   gamedata.score = 0;
   gamedata.lives = START_LIVES;
   gamedata.lastbonus = 0;
   player = {PADDLE_START_X, PADDLE_START_X + PADDLE_W, PADDLE_TOP, PADDLE_BOTTOM};
   ball.moving = 0;
   for (int row = 0; row < BRICK_ROWS; row++) {
      for (int col = 0; col < BRICK_COLUMNS; col++) {
         Brick &b = brick[row][col];
         b.alive = 1;
         b.x1 = BRICK_W * col;
         b.y1 = BRICK_H * row;
         b.x2 = b.x1 + BRICK_W;
         b.y2 = b.y1 + BRICK_H;
      }
   }
   for (int col = 0; col < BRICK_COLUMNS; col++)
      for (int row = 0; row < BRICK_ROWS; row++)
         brick[row][col].color =
            makecol(row_colour[row].r, row_colour[row].g, row_colour[row].b);
}

void Reset()
{
   gamedata.state = STATE_TITLE;
   gamedata.lives = START_LIVES;
   gamedata.score = 0;
   gamedata.checkscore = 0;
   gamedata.lastbonus = 0;
   player.x1 = PADDLE_START_X;
   player.x2 = PADDLE_START_X + PADDLE_W;
   ball.moving = 0;
   RebuildWall();
   rest(RESET_PAUSE_MS);
}

int inside(int px, int py, int left, int right, int top, int bottom)
{
   return left < px && px < right && top < py && py < bottom;
}

// Knocks out the brick that holds the ball's point, if any, and scores it.
static void HitBricks()
{
   for (int row = 0; row < BRICK_ROWS; row++) {
      for (Brick &b : brick[row]) {
         if (b.alive && inside(ball.x, ball.y, b.x1, b.x2, b.y1, b.y2)) {
            ball.dy = -ball.dy;
            b.alive = 0;
            gamedata.score += TOP_ROW_POINTS - POINTS_PER_ROW * row;
            PlayEffect(bump);
         }
      }
   }
}

// Steers a ball inside the paddle by the zone it lies in; a boundary takes the left zone.
static void HitPaddle()
{
   if (!inside(ball.x, ball.y, player.x1, player.x2, player.y1, player.y2))
      return;
   for (int zone = 0; zone < int(std::size(zone_steps)); zone++) {
      int left = player.x1 + ZONE_W * zone;
      if (left <= ball.x && ball.x <= left + ZONE_W) {
         ball.dx = zone_steps[zone].dx;
         ball.dy = zone_steps[zone].dy;
         break;
      }
   }
   PlayEffect(bump);
}

// Bounces off the side and top edges and loses a ball below the bottom edge.
static void HitEdges()
{
   if (ball.x < 0 || ball.x > PLAY_W) {
      ball.dx = -ball.dx;
      PlayEffect(bump);
   }
   if (ball.y < 0) {
      ball.dy = -ball.dy;
      PlayEffect(bump);
   }
   if (ball.y > PLAY_H) {
      ball.moving = 0;
      gamedata.lives -= 1;
      PlayEffect(lose);
   }
}

// Moves a ball in flight by one step and resolves what it touches.
static void MoveBall()
{
   ball.x += ball.dx;
   ball.y += ball.dy;
   HitBricks();
   HitPaddle();
   HitEdges();
}

// 1 while at least one brick of the wall stands.
static int WallStands()
{
   for (auto &row : brick)
      for (Brick &b : row)
         if (b.alive)
            return 1;
   return 0;
}

void HandleGame()
{
   if (ball.moving) {
      MoveBall();
   } else {
      ball.x = player.x1 + PADDLE_W / 2;
      ball.y = BALL_REST_Y;
   }

   if (!WallStands()) {
      RebuildWall();
      ball.moving = 0;
      PlayEffect(clap);
   }
   if (gamedata.lives <= 0)
      gamedata.state = STATE_GAMEOVER;
   gamedata.checkscore = gamedata.score;
   if (gamedata.checkscore >= gamedata.lastbonus + EXTRA_LIFE_POINTS) {
      gamedata.lives += 1;
      gamedata.lastbonus = gamedata.checkscore;
      PlayEffect(OneUp);
   }
}
