// Fills the target with ps_c[16] (the "nothing here" value of a shadow map).
#include "shaders/fullscreen.sh"
#ifdef PSH
void psh() { ps_out0 = ps_c[16]; }
#endif
