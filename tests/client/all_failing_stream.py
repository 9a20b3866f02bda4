"""The console stream of a run in which every check fails (63,554 failures): the sweep's 2047,
the 61,440 random iterations with the cases the console's unseeded rand draws, the two compare
runs and the konst test's 65. Each measured value is one more than the expected one (one less
at the top of the range), so every failure carries its numbers. Shared by the suite's check of
the page and the page's benchmark.
"""

SCALES = ["1 (0)", "2 (1)", "4 (2)", "0.5 (3)"]
BIASES = ["0 (0)", "+0.5 (1)", "-0.5 (2)"]
OPS = ["Add (0)", "Subtract (1)"]
KONST = [255, 223, 191, 159, 128, 96, 64, 32, 0, 0, 0, 0, 10, 60, 110, 160,
         10, 60, 110, 160, 20, 70, 120, 170, 30, 80, 130, 180, 40, 90, 140, 190]


def console_rand():
    state = 1
    while True:
        state = (state * 6364136223846793005 + 1) & (2**64 - 1)
        yield (state >> 32) & 0x7FFFFFFF


def combine(a, b, c, scale, bias, op, clamp):
    """The combiner's expected value (a, b and c from their low 8 bits, d 0)."""
    a, b, c = a & 255, b & 255, c & 255
    c += c >> 7
    shift = {1: 1, 2: 2}.get(scale, 0)
    round_bias = 0 if scale == 3 else (127 if op else 128)
    value = ((a * (256 - c) + b * c) << shift) + round_bias >> 8
    value = -value if op else value
    value += {1: 128, 2: -128}.get(bias, 0) << shift
    value >>= 1 if scale == 3 else 0
    return max(0, min(255, value)) if clamp else max(-1024, min(1023, value))


def wrong(expected, top):
    return expected + 1 if expected < top else expected - 1


def line(subtest, source_line, message):
    return f"Subtest {subtest} failed in gxtest/tev.cpp on line {source_line}: {message}\n"


def all_failing_stream(iterations=61440):
    out = ["Hello world!\n"]
    subtest = 0
    for value in range(-1024, 1023):
        subtest += 1
        out.append(line(subtest, 82, f"Got {wrong(value, 1023)}, expected {value}"))
    rand = console_rand()
    for i in range(iterations):
        if i % 256 == 0:
            out.append(f"progress: {i:x}\n")
        scale, bias, op, clamp = next(rand) & 3, next(rand) % 3, next(rand) & 1, next(rand) & 1
        a, b, c = (next(rand) % 2048 - 1024 for _ in range(3))
        expected = combine(a, b, c, scale, bias, op, clamp)
        subtest += 1
        out.append(line(subtest, 120,
                        f"Mismatch on a={a}, b={b}, c={c}, d=0, shift={SCALES[scale]}, "
                        f"bias={BIASES[bias]}, op={OPS[op]}, clamp={'true' if clamp else 'false'}"
                        f": expected {expected}, got {wrong(expected, 255 if clamp else 1023)}"))
    for run in (0, 1):
        subtest += 1
        out.append(line(subtest, 200, f"Mismatch on run {run}: expected {255 * run}, "
                                      f"got {wrong(255 * run, 255)}"))
    out.append(f"Test 1 failed ({subtest} subtests, {subtest} failures)\n")
    for step in range(64):
        # The whole-colour selectors K0..K3 give no alpha.
        expected = 0 if step >= 32 and 12 <= step % 32 < 16 else KONST[step % 32]
        out.append(line(step + 1, 258, f"konst test failed; actual {wrong(expected, 255)}, "
                                       f"expected {expected}"))
    out.append(line(65, 290, "TevColorArg::Half test failed; actual 127"))
    out.append("Test 2 failed (65 subtests, 65 failures)\nShutting down...\n")
    return "".join(out)


if __name__ == "__main__":
    import sys
    sys.stdout.write(all_failing_stream())
