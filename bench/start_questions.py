#!/usr/bin/env python3
"""The publishing questions the interface asks together once a data folder is mounted
(`origins_pr_status`, `pr_list_divergent_invalid_files`, `list_publishable_ids`,
`workflow_types_pr_status`), each answered over the test bridge right after its first
`list`: a fresh bridge per round, the four requests sent at once, the time each takes and
the time until all four answered. The clone (bench/gen_corpus.py, 3N+1 artifacts) has an
`origin/main` and 20 new prompts ahead of it. Several bridges given are run round by round,
interleaved, so the machine's load falls on each alike.

Usage: start_questions.py [--size 3334] [--runs 5] [--scratch DIR] BRIDGE [BRIDGE...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_user_path import NO_GC, Bridge, mount  # noqa: E402

QUESTIONS = ["origins_pr_status", "pr_list_divergent_invalid_files", "list_publishable_ids",
             "workflow_types_pr_status"]


def make_clone(parent, size):
    here = os.path.dirname(os.path.abspath(__file__))
    # No automatic gc: one started by the generator's commit would pack the objects the
    # clone below copies.
    subprocess.run([sys.executable, os.path.join(here, "gen_corpus.py"), str(size), parent], check=True,
                   stdout=subprocess.DEVNULL, env={**os.environ, **NO_GC})
    clone = os.path.join(parent, "vel")
    subprocess.run(["git", "clone", "-q", "--bare", clone, os.path.join(parent, "origin.git")], check=True)
    for args in (["remote", "add", "origin", os.path.join(parent, "origin.git")], ["fetch", "-q", "origin"]):
        subprocess.run(["git", "-C", clone, *args], check=True, stdout=subprocess.DEVNULL)
    for i in range(20):
        with open(os.path.join(clone, "prompts", f"new-{i}.md"), "w") as file:
            file.write(f"---\nslug: new-{i}\ntitle: New {i}\ndescription: Ahead of main\n---\n\nBody\n")
    return clone


def one_round(binary, clone, home):
    shutil.rmtree(home, ignore_errors=True)
    bridge = Bridge(binary, home, True)
    try:
        mount(bridge, clone)
        assert bridge.call("list")[0] == 200
        times = {}

        def ask(question):
            start = time.monotonic()
            status, answer = bridge.call(question)
            if status != 200:
                raise RuntimeError(f"{question}: {answer}")
            times[question] = (time.monotonic() - start) * 1000

        threads = [threading.Thread(target=ask, args=(question,)) for question in QUESTIONS]
        start = time.monotonic()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        times["all four"] = (time.monotonic() - start) * 1000
        return times
    finally:
        bridge.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, default=3334)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scratch")
    parser.add_argument("bridges", nargs="+")
    options = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="start-questions-", dir=options.scratch)
    try:
        clone = make_clone(os.path.join(scratch, "corpus"), options.size)
        rows = {binary: [] for binary in options.bridges}
        for _ in range(options.runs):
            for index, binary in enumerate(options.bridges):
                rows[binary].append(one_round(binary, clone, os.path.join(scratch, f"home-{index}")))
        print(f"{3 * options.size + 1} artifacts, {options.runs} rounds, load {os.getloadavg()[0]:.1f}")
        for binary, rounds in rows.items():
            print(binary)
            for question in QUESTIONS + ["all four"]:
                values = [row[question] for row in rounds]
                print(f"  {question}: median {statistics.median(values):.1f} ms, worst {max(values):.1f} ms")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
