#include "render/view.h"

Matrix44 cur_view_itm = Matrix44::identity();
Matrix44 cur_view_tm = Matrix44::identity();
