#!/usr/bin/python3
"""Benchmark of tevtest-client's --html page for a run in which every check fails (63,554
failures): builds the page from the stream of such a run (through the fake program), then
opens it in headless Chromium and measures its size, the first paint, a sort by every column
of the failures table, a filter and clearing it, and a full-page screenshot.

Usage: bench/html/html_bench.py [BUILD_DIR]   (default: build; needs tevtest-client and
fake_tevtest built, Debian's chromium, chromium-driver and python3-selenium)
"""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "client"))
from all_failing_stream import all_failing_stream  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

# Waits for the page to have drawn what a change asked for: two animation frames after it.
MEASURE = """
const done = arguments[arguments.length - 1];
const start = performance.now();
(new Function(arguments[0]))();
requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
"""


def browser(profile):
    options = webdriver.ChromeOptions()
    for flag in ["--headless", "--disable-gpu", "--no-first-run", f"--user-data-dir={profile}",
                 "--window-size=1400,1000"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def timed(driver, script):
    return driver.execute_async_script(MEASURE, script)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with tempfile.TemporaryDirectory() as directory:
        stream = os.path.join(directory, "stream")
        with open(stream, "w") as out:
            out.write(all_failing_stream())
        page = os.path.join(directory, "r.html")
        started = time.monotonic()
        run = subprocess.run([os.path.join(build, "bin", "tevtest-client"), "--plain", "--spawn",
                              os.path.join(build, "bin", "fake_tevtest"), "--html", page],
                             env=dict(os.environ, FAKE_TEVTEST_STREAM=stream),
                             capture_output=True, text=True, timeout=300)
        print(f"client: exit status {run.returncode}, {time.monotonic() - started:.2f} s")
        print(f"page size: {os.path.getsize(page) / 1e6:.2f} MB")
        driver = browser(os.path.join(directory, "profile"))
        driver.set_script_timeout(300)
        driver.set_page_load_timeout(300)
        try:
            started = time.monotonic()
            driver.get("file://" + page)
            while driver.execute_script("return document.body.dataset.ready") != "yes":
                time.sleep(0.01)
            load = time.monotonic() - started
            # The page's own clock, from the start of the navigation: its load event, and the
            # second frame after its script has rendered the table (an upper bound of the
            # paint that shows it, plus the driver's delay in asking).
            frame = driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())))")
            timing = driver.execute_script(
                "const n = performance.getEntriesByType('navigation')[0];"
                "const p = performance.getEntriesByName('first-contentful-paint');"
                "return [n.loadEventEnd, p.length ? p[0].startTime : -1]")
            nodes = driver.execute_script("return document.getElementsByTagName('*').length")
            print(f"load event: {timing[0]:.0f} ms; first contentful paint: {timing[1]:.0f} ms; "
                  f"a frame after the table was rendered: {frame:.0f} ms; as the driver saw it: "
                  f"{load * 1000:.0f} ms; {nodes} elements")
            headers = driver.execute_script(
                "return document.querySelectorAll('#failures thead th').length")
            sorts = []
            for column in range(headers):
                sorts.append(timed(driver, f"document.querySelectorAll('#failures thead th')"
                                           f"[{column}].click()"))
            print("sort by each column (ms): " + ", ".join(f"{t:.0f}" for t in sorts))
            again = timed(driver, "document.querySelectorAll('#failures thead th')[1].click()")
            print(f"sort again (descending): {again:.0f} ms")
            set_filter = ("const f = document.getElementById('failure-filter'); f.value = {!r};"
                          "f.dispatchEvent(new Event('input'))")
            filtered = timed(driver, set_filter.format("op=Subtract bias=+0.5"))
            shown = driver.find_element("id", "failures-shown").text
            cleared = timed(driver, set_filter.format(""))
            print(f"filter: {filtered:.0f} ms ({shown} shown); clear: {cleared:.0f} ms")
            started = time.monotonic()
            shot = driver.execute_cdp_cmd("Page.captureScreenshot",
                                          {"captureBeyondViewport": True, "format": "png"})
            print(f"full-page screenshot: {(time.monotonic() - started) * 1000:.0f} ms, "
                  f"{len(shot['data']) * 3 // 4 / 1e6:.1f} MB png")
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
