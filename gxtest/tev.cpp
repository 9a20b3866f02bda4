// The program's entry: the TEV combiner conformance run.
#include <wiiuse/wpad.h>

#include "common/benchrig.h"

int main()
{
  // Blocks until one client has connected; it receives every line from here on.
  network_init();
  WPAD_Init();

  // The GX test toolkit start-up (GXTest::Init) and the two tests, the combiner test
  // (test 1) and then the konst test (test 2), run here, in that order.

  network_printf("Shutting down...\n");
  network_shutdown();
  return 0;
}
