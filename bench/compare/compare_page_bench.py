#!/usr/bin/python3
"""Benchmark of `tevtest-client compare --html` for three runs in which every check fails
(63,554 failures each, all still failing from run to run: the most rows the page can have):
makes the three results files from the stream of such a run (through the fake program),
compares them, and opens the page in headless Chromium: its size, the time until it is
ready, and each interaction (every choice of each filter, paging forwards and back).

Usage: bench/compare/compare_page_bench.py [BUILD_DIR] [A.json B.json C.json ...]
  (default: build and three all-failing runs; given files are compared instead; needs
  tevtest-client and fake_tevtest built, Debian's chromium, chromium-driver and
  python3-selenium)
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "client"))
sys.path.insert(0, os.path.join(ROOT, "bench", "html"))
from all_failing_stream import all_failing_stream  # noqa: E402
from html_bench import browser, timed  # noqa: E402


def all_failing_runs(build, directory, count):
    stream = os.path.join(directory, "stream")
    with open(stream, "w") as out:
        out.write(all_failing_stream())
    files = []
    for number in range(count):
        path = os.path.join(directory, f"run{number + 1}.json")
        subprocess.run([os.path.join(build, "bin", "tevtest-client"), "--plain", "--show-failures",
                        "0", "--spawn", os.path.join(build, "bin", "fake_tevtest"), "--json", path],
                       env=dict(os.environ, FAKE_TEVTEST_STREAM=stream), capture_output=True,
                       timeout=300)
        files.append(path)
    return files


def compare(build, files, page):
    started = time.monotonic()
    run = subprocess.run([os.path.join(build, "bin", "tevtest-client"), "compare", "--show-failures",
                          "0", "--html", page] + files, capture_output=True, text=True, timeout=300)
    seconds = time.monotonic() - started
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    print(f"compare: exit status {run.returncode}, {seconds:.2f} s, peak RSS {peak:.1f} MiB")
    print(run.stdout.splitlines()[-1])


def interactions(driver):
    select = ("const s = document.getElementById({!r}); s.value = {!r};"
              "s.dispatchEvent(new Event('change'))")
    for id in ["f-step", "f-list", "f-test"]:
        values = driver.execute_script(
            f"return [...document.getElementById('{id}').options].map(o => o.value)")
        times = []
        for value in values[1:] + [""]:
            times.append(timed(driver, select.format(id, value)))
        print(f"filter {id} by each choice and back to all (ms): " +
              ", ".join(f"{t:.0f}" for t in times))
    pages = [timed(driver, "document.getElementById('next').click()") for _ in range(5)]
    pages += [timed(driver, "document.getElementById('prev').click()") for _ in range(5)]
    print("next page five times, then back (ms): " + ", ".join(f"{t:.0f}" for t in pages))
    print("shown: " + driver.find_element("id", "pager-info").text)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with tempfile.TemporaryDirectory() as directory:
        files = sys.argv[2:] or all_failing_runs(build, directory, 3)
        page = os.path.join(directory, "compare.html")
        compare(build, files, page)
        print(f"page size: {os.path.getsize(page) / 1e6:.2f} MB")
        driver = browser(os.path.join(directory, "profile"))
        driver.set_script_timeout(300)
        driver.set_page_load_timeout(300)
        try:
            started = time.monotonic()
            driver.get("file://" + page)
            while driver.execute_script("return document.body.dataset.ready") != "1":
                time.sleep(0.01)
            print(f"ready after {(time.monotonic() - started) * 1000:.0f} ms (as the driver saw it)")
            interactions(driver)
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
