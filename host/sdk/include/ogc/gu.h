// Matrix types and the matrix helper the program uses.
#pragma once

#include "gctypes.h"

typedef f32 Mtx[3][4];
typedef f32 (*MtxP)[4];
typedef f32 Mtx44[4][4];
typedef f32 (*Mtx44P)[4];

void ps_guMtxIdentity(Mtx mt);
