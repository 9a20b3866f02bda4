#!/usr/bin/python3
"""Benchmark of tevtest-client's cost for a run in which every check fails (63,554 failures):
a scripted server sends the stream of such a run as fast as the client takes it, and the
client writes its JSON, JUnit and HTML files. Measured over several runs: the client's peak
resident memory (from wait4's rusage) and the time from the closing line's arrival (the
server has sent it and closed) to the client's exit, the files written.

Usage: bench/client/client_cost_bench.py [BUILD_DIR] [RUNS]   (default: build, 5)
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "client"))
from all_failing_stream import all_failing_stream  # noqa: E402


def serve(listener, stream, sent_at):
    connection, _ = listener.accept()
    with connection:
        connection.sendall(stream)
        sent_at.append(time.monotonic())
        connection.shutdown(socket.SHUT_WR)
        # Wait for the client to close its end, so that nothing is cut short.
        while connection.recv(65536):
            pass


def one_run(client, stream, directory, extra):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    sent_at = []
    server = threading.Thread(target=serve, args=(listener, stream, sent_at))
    server.start()
    address = f"127.0.0.1:{listener.getsockname()[1]}"
    args = [client, "--plain", address, "--json", f"{directory}/r.json", "--junit",
            f"{directory}/r.xml", "--html", f"{directory}/r.html"] + extra
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    ended = time.monotonic()
    server.join()
    listener.close()
    process.returncode = os.waitstatus_to_exitcode(status)
    sizes = {name: os.path.getsize(f"{directory}/{name}") for name in ("r.json", "r.xml", "r.html")}
    return usage.ru_maxrss / 1024, ended - sent_at[0], process.returncode, sizes


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    client = os.path.join(build, "bin", "tevtest-client")
    stream = all_failing_stream().encode()
    with tempfile.TemporaryDirectory() as directory:
        cases = [("results files", []),
                 ("results files and --expectations of the run", None)]
        for name, extra in cases:
            if extra is None:
                subprocess.run([client, "--write-expectations", f"{directory}/known.txt",
                                "--from-json", f"{directory}/r.json"], capture_output=True,
                               check=True)
                extra = ["--expectations", f"{directory}/known.txt"]
            rss, after, statuses, sizes = [], [], set(), {}
            for _ in range(runs):
                peak, seconds, status, sizes = one_run(client, stream, directory, extra)
                rss.append(peak)
                after.append(seconds)
                statuses.add(status)
            print(f"{name}: exit status {sorted(statuses)}, peak RSS median "
                  f"{statistics.median(rss):.1f} MiB (max {max(rss):.1f}), from the closing "
                  f"line to the exit median {statistics.median(after):.3f} s "
                  f"(max {max(after):.3f}); files " +
                  ", ".join(f"{k} {v / 1e6:.2f} MB" for k, v in sizes.items()))


if __name__ == "__main__":
    main()
