// Roof tiles into the geometry targets.
#define DEFERRED 1
#include "shaders/instRoof.sh"
