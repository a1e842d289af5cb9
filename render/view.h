// The current view: where the camera is and where it looks. The game's camera
// writes it every step and frame; the renderer draws from it and the world
// places its sounds around it.
#pragma once
#include "lib/vecmath.h"

extern Matrix44 cur_view_itm;  // the camera matrix (rows right, up, forward, position)
extern Matrix44 cur_view_tm;   // its inverse, the view matrix
