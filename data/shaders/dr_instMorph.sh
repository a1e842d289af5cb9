// Morph meshes into the geometry targets.
#define DEFERRED 1
#include "shaders/instMorph.sh"
