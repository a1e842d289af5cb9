// Roof tiles: building tiles whose normals turn smoothly over the slopes
// and across the ridges, so the forward pass lights them per pixel.
#define SMOOTH_NORMALS 1
#include "shaders/instBuilding.sh"
