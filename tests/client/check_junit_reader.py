#!/usr/bin/python3
"""Reads tevtest-client's JUnit files with junitparser, a JUnit reader of the kind CI systems
use, and checks that what a reader makes of each file agrees with the client's exit status:
a run that passes has no failed or erroneous test case, one that fails or ends early has one,
known failures and flakes are skipped cases (one per test and kind) that carry their reason,
a failure shows the first failures only, a program that ends before it accepts a connection
is named with its reason, and the counts that the
file declares are those of its cases.

Usage: check_junit_reader.py CLIENT FAKE_PROGRAM
Exit status 77 (skipped) only when junitparser is not installed.
"""
import datetime
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from all_failing_stream import all_failing_stream  # noqa: E402

try:
    import junitparser
except ImportError:
    print("SKIPPED: python3-junitparser is not installed (scripts/test installs it)")
    sys.exit(77)

RANDOM = ("Mismatch on a={}, b=7, c=1, d=0, shift=1 (0), bias=+0.5 (1), op=Subtract (1), "
          "clamp=false: expected 4, got 3")


def run_stream(failures, closing=True):
    """The text of a run: failures are (test, subtest, message)."""
    def lines(test):
        return "".join(f"Subtest {s} failed in gxtest/tev.cpp on line 120: {m}\n"
                       for t, s, m in failures if t == test)

    def summary(test, subtests):
        count = sum(1 for t, _, _ in failures if t == test)
        if count == 0:
            return f"Test {test} passed ({subtests} subtests)\n"
        return f"Test {test} failed ({subtests} subtests, {count} failures)\n"

    text = "Hello world!\n" + lines(1)
    text += "".join(f"progress: {i:x}\n" for i in range(0, 61440, 256))
    text += summary(1, 63489) + lines(2) + summary(2, 65)
    return text + ("Shutting down...\n" if closing else "")


FAILURES = [(1, 3, "Got 5, expected 6"), (1, 2050, RANDOM.format(-3)),
            (2, 6, "konst test failed; actual 95, expected 96")]

SCENARIOS = [
    # name, stream, extra arguments, files to write ({name: text}), exit status
    ("passing", run_stream([]), [], {}, 0),
    ("failing", run_stream(FAILURES), [], {}, 1),
    ("all known", run_stream(FAILURES), ["--expectations", "{dir}/known.txt"],
     {"known.txt": "fail 1 3 # rounding\nfail 1 /op=Subtract/\nflake 2 6\n"}, 0),
    ("one unknown", run_stream(FAILURES), ["--expectations", "{dir}/known.txt"],
     {"known.txt": "fail 1 3\n"}, 1),
    ("known failure passed", run_stream(FAILURES), ["--expectations", "{dir}/known.txt"],
     {"known.txt": "fail 1 3,2050,4\nfail 2 6\n"}, 1),
    # The baseline is the --json file of the same run made first: nothing new fails.
    ("baseline gate", run_stream(FAILURES), ["--baseline", "{dir}/known.json"], {}, 0),
    ("cut short", run_stream(FAILURES[:2], closing=False), [], {}, 2),
    ("cut in test 1", "Hello world!\nprogress: 0\nprogress: 100\n", [], {}, 2),
    # Every check fails (63,554 failures): a failure per test with the first ones; then the
    # same run against the expectations file it wrote, whose failures are a skipped case per
    # test.
    ("every check fails", "{all failing}", ["--write-expectations", "{dir}/all.txt"], {}, 1),
    ("every check fails, expected", "{all failing}", ["--expectations", "{dir}/all.txt"], {}, 0),
]

# A program that ends before it accepts a connection: its error names what it said.
FAILED_PROGRAM = {"FAKE_TEVTEST_NO_LISTEN": "1", "FAKE_TEVTEST_EXIT": "2",
                  "FAKE_TEVTEST_SAY": 'fake: unknown fault in "nonsense"'}


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def check_file(path, status, name):
    xml = junitparser.JUnitXml.fromfile(path)
    suites = list(xml) if isinstance(xml, junitparser.JUnitXml) else [xml]
    check(len(suites) == 1, f"{name}: one test suite, not {len(suites)}")
    suite = suites[0]
    cases = list(suite)
    failed = [c for c in cases if any(isinstance(r, junitparser.Failure) for r in c.result)]
    errors = [c for c in cases if any(isinstance(r, junitparser.Error) for r in c.result)]
    skipped = [c for c in cases if any(isinstance(r, junitparser.Skipped) for r in c.result)]
    check(suite.tests == len(cases), f"{name}: tests={suite.tests} for {len(cases)} cases")
    check(suite.failures == len(failed), f"{name}: failures={suite.failures}, {len(failed)} cases")
    check(suite.errors == len(errors), f"{name}: errors={suite.errors}, {len(errors)} cases")
    check(suite.skipped == len(skipped), f"{name}: skipped={suite.skipped}, {len(skipped)} cases")
    green = not failed and not errors
    check(green == (status == 0), f"{name}: exit status {status}, but a reader sees "
          f"{len(failed)} failed and {len(errors)} erroneous cases")
    if status == 2:
        check(errors, f"{name}: an incomplete run has an erroneous case")
    for case in skipped:
        reason = next(r.message for r in case.result if isinstance(r, junitparser.Skipped))
        check(reason and ("known failure" in reason or "flake" in reason),
              f"{name}: skipped case {case.name} without its reason: {reason!r}")
    # Known failures and flakes are grouped: at most one skipped case per test and kind.
    check(len(skipped) <= 2 * len([c for c in cases if c.name in ("Test 1", "Test 2")]),
          f"{name}: {len(skipped)} skipped cases")
    for case in failed:
        text = next(r.text for r in case.result if isinstance(r, junitparser.Failure)) or ""
        check(len(text.splitlines()) <= 25, f"{name}: {case.name}'s failure has "
              f"{len(text.splitlines())} lines")
    stamp = datetime.datetime.fromisoformat(suite.timestamp)
    check(stamp.tzinfo is not None, f"{name}: timestamp {suite.timestamp} has no zone")
    return len(skipped)


def main():
    client, fake = sys.argv[1], sys.argv[2]
    all_failing = all_failing_stream()
    for name, stream, extra, files, status in SCENARIOS:
        if stream == "{all failing}":
            stream = all_failing
        # The expectations scenario reads the file that the one before it wrote.
        shared = any("all.txt" in a for a in extra)
        with (_kept_directory() if shared else tempfile.TemporaryDirectory()) as directory:
            for file_name, text in files.items():
                with open(os.path.join(directory, file_name), "w") as out:
                    out.write(text)
            with open(os.path.join(directory, "stream"), "w") as out:
                out.write(stream)
            junit = os.path.join(directory, "r.xml")
            env = dict(os.environ, FAKE_TEVTEST_STREAM=os.path.join(directory, "stream"))
            if "--baseline" in extra:
                subprocess.run([client, "--spawn", fake, "--json",
                                os.path.join(directory, "known.json")],
                               env=env, capture_output=True, timeout=60, check=False)
            args = [client, "--spawn", fake, "--junit", junit, "--overall-timeout", "30"]
            args += [a.format(dir=directory) for a in extra]
            run = subprocess.run(args, env=env, capture_output=True, text=True, timeout=60)
            check(run.returncode == status,
                  f"{name}: exit status {run.returncode}, expected {status}\n{run.stdout}{run.stderr}")
            skipped = check_file(junit, run.returncode, name)
            print(f"{name}: exit status {run.returncode}, JUnit agrees ({skipped} skipped)")
    check_failed_program(client, fake)
    print(f"JUnit reader: all {len(SCENARIOS) + 1} scenarios agree with the exit status")


_SHARED = tempfile.TemporaryDirectory()


class _kept_directory:
    """The directory that the scenarios around the written expectations share."""
    def __enter__(self):
        return _SHARED.name

    def __exit__(self, *_):
        return False


def check_failed_program(client, fake):
    with tempfile.TemporaryDirectory() as directory:
        junit = os.path.join(directory, "r.xml")
        run = subprocess.run([client, "--spawn", fake, "--junit", junit, "--overall-timeout", "30"],
                             env=dict(os.environ, **FAILED_PROGRAM), capture_output=True,
                             text=True, timeout=60)
        check(run.returncode == 6, f"failed program: exit status {run.returncode}\n{run.stdout}")
        check_file(junit, run.returncode, "failed program")
        suite = next(iter(junitparser.JUnitXml.fromfile(junit)))
        errors = [r for c in suite for r in c.result if isinstance(r, junitparser.Error)]
        check(errors and 'unknown fault in "nonsense"' in errors[0].message,
              f"failed program: the error does not name the program's reason: "
              f"{[e.message for e in errors]}")
        print("failed program: exit status 6, JUnit names its reason")


if __name__ == "__main__":
    main()
