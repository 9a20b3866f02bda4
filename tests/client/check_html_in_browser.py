#!/usr/bin/python3
"""Opens tevtest-client's --html page in a real headless Chromium (through chromedriver and
Selenium) and checks that it loads without a single error or request, and that it shows the
numbers of the run: the verdict and exit status, every test's subtests and failures, the triage
text, one table row per failure, one plotted point per comparable failure; and that the
failures table sorts and filters.

Usage: check_html_in_browser.py CLIENT FAKE_PROGRAM
Chromium and chromedriver are found on PATH, or named by TEVTEST_CHROMIUM and
TEVTEST_CHROMEDRIVER. Exit status 77 (skipped) only when one of them or Selenium is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("SKIPPED: python3-selenium is not installed (scripts/test installs it)")
    sys.exit(77)


def find_tool(variable, names):
    named = os.environ.get(variable)
    if named:
        return named if os.access(named, os.X_OK) else None
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


CHROMIUM = find_tool("TEVTEST_CHROMIUM", ["chromium", "chromium-browser"])
CHROMEDRIVER = find_tool("TEVTEST_CHROMEDRIVER", ["chromedriver"])
if not CHROMIUM or not CHROMEDRIVER:
    print("SKIPPED: chromium and chromedriver are needed (Debian's chromium and chromium-driver, "
          "which scripts/test installs; or set TEVTEST_CHROMIUM and TEVTEST_CHROMEDRIVER)")
    sys.exit(77)


def random_message(index):
    ops = ["Add (0)", "Subtract (1)"]
    biases = ["0 (0)", "+0.5 (1)", "-0.5 (2)"]
    return (f"Mismatch on a={index * 37 % 2048 - 1024}, b={index * 91 % 2048 - 1024}, "
            f"c={index * 13 % 2048 - 1024}, d=0, shift=2 (1), bias={biases[index % 3]}, "
            f"op={ops[index % 4 == 0]}, clamp=false: expected {index}, got {index - 1}")


def run_stream():
    """A run with 120 random-phase failures, one sweep failure and two konst failures."""
    test1 = [(2047 + 40 * i, random_message(i)) for i in range(120)]
    test1.insert(0, (17, "Got -1006, expected -1007"))
    test2 = [(6, "konst test failed; actual 95, expected 96"),
             (38, "konst test failed; actual 95, expected 96 <&>")]
    text = "Hello world!\n"
    text += "".join(f"Subtest {s} failed in gxtest/tev.cpp on line 120: {m}\n" for s, m in test1)
    text += "".join(f"progress: {i:x}\n" for i in range(0, 61440, 256))
    text += f"Test 1 failed (63489 subtests, {len(test1)} failures)\n"
    text += "".join(f"Subtest {s} failed in gxtest/tev.cpp on line 258: {m}\n" for s, m in test2)
    text += f"Test 2 failed (65 subtests, {len(test2)} failures)\nShutting down...\n"
    return text


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def page_problems(driver):
    """Errors and warnings of the page (the browser's own pages may log their own)."""
    return [e for e in driver.get_log("browser")
            if e["level"] in ("SEVERE", "WARNING") and not e["message"].startswith("chrome://")]


def cells(driver, selector):
    """The shown text of every element `selector` finds, read in one call to the page (one
    call per element takes seconds for a table of failures)."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0]), e => e.innerText.trim())",
        selector)


def shown_count(driver, selector):
    """How many of the elements `selector` finds are laid out (not hidden)."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0]))"
        ".filter(e => e.getClientRects().length > 0).length", selector)


def main():
    client, fake = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as directory:
        stream = os.path.join(directory, "stream")
        with open(stream, "w") as out:
            out.write(run_stream())
        page = os.path.join(directory, "r.html")
        results = os.path.join(directory, "r.json")
        known = os.path.join(directory, "known.txt")
        with open(known, "w") as out:
            # Every failure of test 1 and one of test 2 are known: test 2's subtest 38, the
            # last to arrive, is the only unexpected failure; its subtest 40, listed, passes.
            out.write("fail 1 /Mismatch|Got/ # test 1 is known\nfail 2 6,40 # V3_8 rounds down here\n")
        # Recorded (the fake program records nothing): the diagnosis names no mistake with a
        # fault switch, so the replay's line says why there is none, beside the diagnosis.
        capture = os.path.join(directory, "run.tevcap")
        run = subprocess.run([client, "--spawn", fake, "--html", page, "--json", results,
                              "--expectations", known, "--overall-timeout", "30",
                              "--capture", capture],
                             env=dict(os.environ, FAKE_TEVTEST_STREAM=stream),
                             capture_output=True, text=True, timeout=60)
        check(run.returncode == 1, f"exit status {run.returncode}\n{run.stdout}{run.stderr}")
        with open(results) as data:
            expected = json.load(data)

        driver = browser(os.path.join(directory, "profile"))
        try:
            driver.get("file://" + page)
            WebDriverWait(driver, 20).until(
                lambda d: d.execute_script("return document.body.dataset.ready") == "yes")
            problems = page_problems(driver)
            check(not problems, f"the page logged problems: {problems}")
            requests = driver.execute_script(
                "return performance.getEntriesByType('resource').length")
            check(requests == 0, f"the page made {requests} requests")

            check(driver.find_element(By.ID, "verdict-word").text == "FAILED", "verdict")
            check(driver.find_element(By.ID, "exit-status").text == str(expected["exit_status"]),
                  "exit status")
            check(driver.find_element(By.ID, "outcome").text == expected["outcome"], "outcome")
            for test in expected["tests"]:
                row = cells(driver, f"#tests tr[data-test='{test['number']}'] td")
                check(row[2] == str(test["subtests"]), f"test {test['number']} subtests: {row}")
                check(row[3] == str(test["failure_count"]), f"test {test['number']} failures: {row}")
                check(row[4] == str(test["outcomes"]["unexpected_failures"]), f"unexpected: {row}")
                check(row[5] == str(test["outcomes"]["expected_failures"]), f"expected: {row}")
                triage = driver.find_element(
                    By.CSS_SELECTOR, f"section.triage[data-test='{test['number']}'] .triage-text")
                check(triage.text == test["triage"]["text"], f"triage text: {triage.text}")
                if test["diagnosis"]:
                    lines = cells(driver, f"section.diagnosis[data-test='{test['number']}'] li")
                    check(lines == test["diagnosis"]["lines"], f"diagnosis: {lines}")
                    check(len(lines) > 0, "a diagnosis says something")

            replay = expected["replay_confirmation"]
            check(replay and replay["line"].startswith("no replay: "), f"replay: {replay}")
            shown = driver.find_element(By.ID, "replay-confirmation").text
            check(shown == "Replay: " + replay["line"], f"replay line: {shown}")

            # The first screen (1280 x 1000) holds the verdict, the diagnosis with the replay's
            # line and the first unexpected failures.
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
            size = driver.execute_script("return [window.innerWidth, window.innerHeight]")
            check(size == [1280, 1000], f"a window of {size}")
            first_screen = driver.execute_script(
                "return ['#verdict', 'section.diagnosis', '#replay-confirmation', '#first-failures']"
                ".flatMap(s => "
                "Array.from(document.querySelectorAll(s), e => [s, e.getBoundingClientRect().bottom]))")
            check(len(first_screen) == 3 + len(expected["tests"]), f"first screen: {first_screen}")
            for selector, bottom in first_screen:
                check(bottom <= 1000, f"{selector} ends {bottom} pixels down, below the first screen")
            first = cells(driver, "#first-failures li")
            unexpected = [f"Test {t['number']} subtest {f['subtest']}: {f['message']}"
                          for t in expected["tests"] for f in t["failures"]
                          if f["outcome"] == "fail"][:5]
            check(first == unexpected, f"first unexpected failures: {first}")
            if os.environ.get("TEVTEST_PAGE_SCREENSHOT"):
                driver.save_screenshot(os.environ["TEVTEST_PAGE_SCREENSHOT"])

            rows = driver.find_elements(By.CSS_SELECTOR, "#failures tbody tr")
            check(len(rows) == expected["counts"]["failures"] + expected["counts"]["unexpected_passes"],
                  f"{len(rows)} rows of failures and unexpected passes")
            points = driver.find_elements(
                By.CSS_SELECTOR, "section.plots[data-test='1'] svg.scatter circle")
            check(len(points) == 121, f"{len(points)} points plotted for test 1")
            check(len(driver.find_elements(By.CSS_SELECTOR, "svg.histogram")) >= 4, "histograms")
            check(driver.find_element(By.CSS_SELECTOR, "tr.expected-fail td.outcome").text ==
                  "expected fail", "the known konst failure is marked")

            # The unexpected first, and the outcome filter isolates it.
            first = cells(driver, "#failures tbody tr:first-child td")
            check(first[:3] == ["2", "38", "fail"], f"the unexpected failure comes first: {first}")
            choose = ("const s = document.getElementById('outcome-filter'); s.value = arguments[0];"
                      "s.dispatchEvent(new Event('change'))")
            for outcome, wanted in [("fail", 2), ("expected-fail", 122), ("flake", 0), ("", 124)]:
                driver.execute_script(choose, outcome)
                shown = driver.find_element(By.ID, "failures-shown").text
                check(shown == str(wanted), f"outcome {outcome!r} shows {shown}, not {wanted}")
                check(shown_count(driver, "#failures tbody tr") == wanted, f"rows of {outcome!r}")
            driver.execute_script(choose, "fail")
            check(cells(driver, "#failures tbody tr td:nth-child(2)") == ["38", "40"], "unexpected only")
            check(cells(driver, "#failures tbody tr td:nth-child(3)") == ["fail", "unexpected pass"],
                  "the unexpected failure, then the unexpected pass")
            driver.execute_script(choose, "")

            # Sorting by subtest, then the other way round.
            header = driver.find_elements(By.CSS_SELECTOR, "#failures thead th")[1]
            header.click()
            ascending = [int(t) for t in cells(driver, "#failures tbody tr td:nth-child(2)")]
            check(ascending == sorted(ascending), "ascending by subtest")
            check(header.get_attribute("aria-sort") == "ascending", "aria-sort")
            header.click()
            descending = [int(t) for t in cells(driver, "#failures tbody tr td:nth-child(2)")]
            check(descending == sorted(ascending, reverse=True), "descending by subtest")

            # Filtering: the words must all appear in a row.
            box = driver.find_element(By.ID, "failure-filter")
            box.send_keys("op=Subtract bias=+0.5")
            wanted = sum(1 for t in expected["tests"] for f in t["failures"]
                         if "op=Subtract" in f["message"] and "bias=+0.5" in f["message"])
            shown = driver.find_element(By.ID, "failures-shown").text
            check(shown == str(wanted), f"filter shows {shown}, expected {wanted}")
            check(shown_count(driver, "#failures tbody tr") == wanted, "rows hidden by the filter")
            problems = page_problems(driver)
            check(not problems, f"the page logged problems while used: {problems}")
        finally:
            driver.quit()
        check_big_subtests(client, fake, directory)
    print("HTML page: loads without errors in Chromium and shows the run's numbers")


# Subtest numbers beyond 2^53, where a double holds only every second integer: the page shows
# each exactly and sorts them in order (9007199254740993 would read as ...992 in a double).
BIG_SUBTESTS = [5, 9007199254740993, 9007199254740995, 9007199254740994, 9223372036854775807, 7]


def check_big_subtests(client, fake, directory):
    stream = os.path.join(directory, "big-stream")
    with open(stream, "w") as out:
        out.write("Hello world!\n")
        out.write("".join(f"Subtest {s} failed in gxtest/tev.cpp on line 1: Got 1, expected 2\n"
                          for s in BIG_SUBTESTS))
        out.write(f"Test 1 failed (9223372036854775807 subtests, {len(BIG_SUBTESTS)} failures)\n"
                  "Shutting down...\n")
    page = os.path.join(directory, "big.html")
    run = subprocess.run([client, "--spawn", fake, "--html", page, "--overall-timeout", "30"],
                         env=dict(os.environ, FAKE_TEVTEST_STREAM=stream),
                         capture_output=True, text=True, timeout=60)
    check(run.returncode == 1, f"exit status {run.returncode}\n{run.stdout}{run.stderr}")
    driver = browser(os.path.join(directory, "big-profile"))
    try:
        driver.get("file://" + page)
        WebDriverWait(driver, 20).until(
            lambda d: d.execute_script("return document.body.dataset.ready") == "yes")
        shown = cells(driver, "#failures tbody tr td:nth-child(2)")
        check(shown == [str(s) for s in BIG_SUBTESTS], f"subtests as they arrived: {shown}")
        header = driver.find_elements(By.CSS_SELECTOR, "#failures thead th")[1]
        header.click()
        shown = cells(driver, "#failures tbody tr td:nth-child(2)")
        check(shown == [str(s) for s in sorted(BIG_SUBTESTS)], f"subtests sorted: {shown}")
        problems = page_problems(driver)
        check(not problems, f"the page with big subtests logged problems: {problems}")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
