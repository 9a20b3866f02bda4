#!/usr/bin/python3
"""Opens the --html page of a run in which every check fails (63,554 failures) in headless
Chromium and checks that it works at that size: it loads without errors, counts every failure,
shows one page of rows, pages through them to the last, sorts by subtest and by difference in
both directions over all the failures, filters by words to the number of failures that have
them, and shows all again when the filter is cleared. (How fast is the benchmark's business:
bench/html/html_bench.py.)

Usage: check_big_html_in_browser.py CLIENT FAKE_PROGRAM
"""
import os
import subprocess
import sys
import tempfile

from check_html_in_browser import browser, cells, check, page_problems
from all_failing_stream import all_failing_stream
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PAGE_ROWS = 200


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def column(driver, number):
    return [int(t) for t in cells(driver, f"#failures tbody tr td:nth-child({number})")]


def main():
    client, fake = sys.argv[1], sys.argv[2]
    stream_text = all_failing_stream()
    # Worked out from the stream itself: failures of the random phase with both words.
    wanted = sum(1 for line in stream_text.splitlines()
                 if "op=Subtract" in line and "bias=+0.5" in line)
    total = 63554
    with tempfile.TemporaryDirectory() as directory:
        stream = os.path.join(directory, "stream")
        with open(stream, "w") as out:
            out.write(stream_text)
        page = os.path.join(directory, "r.html")
        run = subprocess.run([client, "--plain", "--spawn", fake, "--html", page],
                             env=dict(os.environ, FAKE_TEVTEST_STREAM=stream),
                             capture_output=True, text=True, timeout=120)
        check(run.returncode == 1, f"exit status {run.returncode}\n{run.stderr[-2000:]}")
        driver = browser(os.path.join(directory, "profile"))
        try:
            driver.get("file://" + page)
            WebDriverWait(driver, 60).until(
                lambda d: d.execute_script("return document.body.dataset.ready") == "yes")
            check(not page_problems(driver), f"problems: {page_problems(driver)}")
            check(text(driver, "failure-rows") == str(total), "all failures counted")
            check(text(driver, "failures-shown") == str(total), "all failures shown")
            check(column(driver, 2)[:3] == [1, 2, 3], "the first page starts with subtest 1")
            check(len(column(driver, 2)) == PAGE_ROWS, "one page of rows")

            last_page_rows = total - (total - 1) // PAGE_ROWS * PAGE_ROWS
            driver.find_element(By.CSS_SELECTOR, ".pager button[data-page='last']").click()
            check(len(column(driver, 2)) == last_page_rows, "the last page holds the rest")
            check(column(driver, 1)[-1] == 2 and column(driver, 2)[-1] == 65, "test 2's last")

            headers = driver.find_elements(By.CSS_SELECTOR, "#failures thead th")
            headers[1].click()  # subtest, ascending: test 1's and test 2's subtest 1 first
            check(column(driver, 2)[:3] == [1, 1, 2], f"ascending: {column(driver, 2)[:3]}")
            check(text(driver, "failure-page").startswith("rows 1-200 "), "back to the first page")
            headers[1].click()
            check(column(driver, 2)[0] == 63489, "descending: the last compare run first")
            headers[7].click()  # difference: every failure is off by one, -1 first
            differences = [t for t in cells(driver, "#failures tbody tr td:nth-child(8)")]
            check(set(differences) == {"-1"}, f"ascending differences: {set(differences)}")

            box = driver.find_element(By.ID, "failure-filter")
            box.send_keys("op=Subtract bias=+0.5")
            check(text(driver, "failures-shown") == str(wanted), "filtered count")
            messages = cells(driver, "#failures tbody tr td:nth-child(10)")
            check(len(messages) == min(wanted, PAGE_ROWS), "a page of the filtered rows")
            check(all("op=Subtract" in m and "bias=+0.5" in m for m in messages), "rows match")
            box.clear()
            box.send_keys(" ")
            check(text(driver, "failures-shown") == str(total), "cleared: all shown again")
            check(not page_problems(driver), f"problems while used: {page_problems(driver)}")
        finally:
            driver.quit()
    print(f"HTML page of {total} failures: counts, pages, sorts and filters in Chromium")


if __name__ == "__main__":
    main()
