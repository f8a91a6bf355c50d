// SPDX-License-Identifier: MIT
// The game records, the three game states, Reset, inside and the game step.
#pragma once

constexpr int STATE_TITLE = 1;     // title screen; waiting for Enter
constexpr int STATE_PLAY = 2;      // a match is being played
constexpr int STATE_GAMEOVER = 3;  // the last ball was lost; final score shown

constexpr int BRICK_ROWS = 5;      // rows of the wall, row 0 at the top
constexpr int BRICK_COLUMNS = 16;  // bricks in one row
constexpr int PLAY_W = 640;        // px, width of the play area
constexpr int PLAY_H = 480;        // px, height of the play area
constexpr int PADDLE_W = 40;       // px, paddle width

// The match.
struct GameData {
   int state;       // one of the three game states
   int running;     // the main loop runs while this is non-zero
   int score;       // points scored in the current match
   int lives;       // balls left; the match ends at 0 or less
   int checkscore;  // copy of score taken each game step for the extra-life test
   int lastbonus;   // checkscore at which the last extra life was given
};

// The paddle, a rectangle: both x edges come before both y edges.
struct Player {
   int x1;  // left edge
   int x2;  // right edge, always x1 + 40
   int y1;  // top edge, always 440
   int y2;  // bottom edge, always 450
};

// The ball: a point for every collision, drawn as a circle.
struct Ball {
   int moving;  // 0 = resting on the paddle, 1 = in flight
   int x;       // centre x
   int y;       // centre y
   int dx;      // pixels added to x per game step
   int dy;      // pixels added to y per game step (negative = upwards)
};

// One brick of the wall.
struct Brick {
   int alive;  // 1 = standing, 0 = knocked out
   int x1;     // left edge
   int y1;     // top edge
   int x2;     // right edge
   int y2;     // bottom edge
   int color;  // fill colour from makecol
};

extern GameData gamedata;
extern Player player;
extern Ball ball;
extern Brick brick[BRICK_ROWS][BRICK_COLUMNS];

// Sets every record to its value at program start: title screen, full wall, paddle centred.
void SetStartingValues();

// Puts a finished match back to its starting values, returns to the title, then pauses 2 s.
void Reset();

// 1 if (px, py) lies strictly inside the rectangle, 0 otherwise (a point on an edge is outside).
int inside(int px, int py, int left, int right, int top, int bottom);

// Advances a match by one frame: moves the ball, resolves hits, keeps score and lives.
void HandleGame();
