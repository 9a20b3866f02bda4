// Compiled, never run: each CASE is one use of privDoTest. Case 0 is correct and must
// compile; in every other case NumFields, the {} fields of the message and the arguments
// disagree, and the compiler must reject it.
#include "common/benchrig.h"

void Check(int got, int expected)
{
#if CASE == 0
  privDoTest<2>(got == expected, __FILE__, __LINE__, "Got {}, expected {}", got, expected);
  privDoTest<0>(got == expected, __FILE__, __LINE__, "no fields {{}}");
#elif CASE == 1
  // Fewer arguments than NumFields and fields.
  privDoTest<2>(got == expected, __FILE__, __LINE__, "Got {}, expected {}", got);
#elif CASE == 2
  // Fewer fields than NumFields and arguments.
  privDoTest<2>(got == expected, __FILE__, __LINE__, "Got {}", got, expected);
#elif CASE == 3
  // NumFields smaller than the fields and the arguments.
  privDoTest<1>(got == expected, __FILE__, __LINE__, "Got {}, expected {}", got, expected);
#elif CASE == 4
  // An escaped brace is not a field.
  privDoTest<1>(got == expected, __FILE__, __LINE__, "Got {{}}", got);
#else
#error unknown CASE
#endif
}
