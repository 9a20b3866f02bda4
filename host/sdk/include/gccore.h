// The console SDK's umbrella header, host edition: the parts of it the program uses.
#pragma once

#include "gctypes.h"
#include "ogc/cache.h"
#include "ogc/gu.h"
#include "ogc/gx.h"
#include "ogc/irq.h"
#include "ogc/lwp.h"
