#!/usr/bin/python3
"""Reads tevtest-client's JUnit files with junitparser, a JUnit reader of the kind CI systems
use, and checks that what a reader makes of each file agrees with the client's exit status:
a run that passes has no failed or erroneous test case, one that fails or ends early has one,
known failures and flakes are skipped cases that carry their reason, and the counts that the
file declares are those of its cases.

Usage: check_junit_reader.py CLIENT FAKE_PROGRAM
Exit status 77 (skipped) only when junitparser is not installed.
"""
import datetime
import os
import subprocess
import sys
import tempfile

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
]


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
    stamp = datetime.datetime.fromisoformat(suite.timestamp)
    check(stamp.tzinfo is not None, f"{name}: timestamp {suite.timestamp} has no zone")
    return len(skipped)


def main():
    client, fake = sys.argv[1], sys.argv[2]
    for name, stream, extra, files, status in SCENARIOS:
        with tempfile.TemporaryDirectory() as directory:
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
    print(f"JUnit reader: all {len(SCENARIOS)} scenarios agree with the exit status")


if __name__ == "__main__":
    main()
