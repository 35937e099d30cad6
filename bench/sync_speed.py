#!/usr/bin/env python3
"""Sync speed: the engine's full sync, no-op cycle and save-time push (bench_sync_worker)
against a plain `cp -r` of the same sources, the copy followed by `sync -f`, and rulesync's
`generate` over the same corpus, in one run. Prints a Markdown table per size, then the
linearity ratios and the goals. Standard library only.

Usage: sync_speed.py [--sizes 300,1000,3000] [--runs 5] [--idle-sizes 10000] [--idle-runs 3]
                     [--withdrawal] [--no-warmup] [--no-peer] [--peer-version 17.0.0] [--scratch DIR] [--keep]
                     [--worker PATH] [--generator PATH] [--output FILE]
The corpus comes from bench/gen_corpus.py. A size whose worker or copy fails is a row
"failed: <reason>"; the sizes that finished are still printed, then it exits 1.
"""
import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
CONTEXT = "bench"
INSTALL_LIMIT_S = 300
WITHDRAWAL = False  # --withdrawal
PEER_LIMIT_S = 600


def parse_arguments():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--sizes", default="300,1000,3000", help="N per corpus (N skills, N commands, N agents)")
    p.add_argument("--runs", type=int, default=5, help="counted rounds per size")
    p.add_argument("--idle-sizes", default="10000",
                   help="N with only the no-op cycle and the push reported, no peer and no copy (empty: none)")
    p.add_argument("--idle-runs", type=int, default=3, help="counted rounds per idle size")
    p.add_argument("--withdrawal", action="store_true",
                   help="also time the cycle that withdraws every skill's copies once their sources are deleted")
    p.add_argument("--no-warmup", action="store_true", help="no warm-up round")
    p.add_argument("--no-peer", action="store_true", help="leave rulesync out")
    p.add_argument("--peer-version", default="17.0.0", help="the rulesync version to install")
    p.add_argument("--scratch", default=tempfile.gettempdir(), help="where every file of the run goes")
    p.add_argument("--keep", action="store_true", help="keep the scratch folder")
    p.add_argument("--worker", help="bench_sync_worker (default: looked up in build folders)")
    p.add_argument("--generator", default=os.path.join(HERE, "gen_corpus.py"))
    p.add_argument("--output", help="also write the table to this file")
    return p.parse_args()


def find_worker(given):
    if given:
        return given
    for folder in ("build-release", "build"):
        for sub in ("bench", "tests"):
            candidate = os.path.join(REPO, folder, sub, "bench_sync_worker")
            if os.access(candidate, os.X_OK):
                return candidate
    sys.exit("sync_speed: no bench_sync_worker found; pass --worker")


class Timed:
    """One process: wall time from start to reap, and the kernel's user, system and peak RSS."""

    def __init__(self, wall, user, system, rss_kib, code):
        self.wall, self.user, self.system, self.rss_kib, self.code = wall, user, system, rss_kib, code


def run_timed(argv, cwd, out_path, env=None, limit=None):
    with open(out_path + ".out", "wb") as out, open(out_path + ".err", "wb") as err:
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env)
        deadline = None if limit is None else start + limit
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG if deadline else 0)
            if pid == child.pid:
                break
            if time.perf_counter() > deadline:
                child.kill()
                pid, status, usage = os.wait4(child.pid, 0)
                wall = time.perf_counter() - start
                return Timed(wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss, -9)
            time.sleep(0.005)
        wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return Timed(wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss, child.returncode)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def files_below(root, skip=(".git",)):
    found = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in skip]
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def our_copies(n, with_agents_folder=True):
    copies = {"AGENTS.md", "CLAUDE.md"}
    for i in range(n):
        copies |= {f".claude/skills/s-{i}/SKILL.md", f".agents/skills/s-{i}/SKILL.md",
                   f".claude/commands/c-{i}.md", f".claude/agents/a-{i}.md", f".codex/agents/a-{i}.toml"}
        if with_agents_folder:
            copies.add(f".agents/agents/a-{i}.md")
    return copies


def version_of(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=30).stdout.strip().splitlines()[0]
    except (OSError, subprocess.SubprocessError, IndexError):
        return "unavailable"


def filesystem_of(folder):
    try:
        line = subprocess.run(["df", "-T", folder], capture_output=True, text=True, timeout=30).stdout.splitlines()[1]
        return line.split()[1]
    except (OSError, subprocess.SubprocessError, IndexError):
        return "unknown"


def cpu_model():
    try:
        for line in read("/proc/cpuinfo").splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def install_peer(version, folder):
    """The rulesync executable, or the reason it is skipped."""
    npm = shutil.which("npm")
    if not npm or not shutil.which("node"):
        return None, "node or npm not installed"
    prefix = os.path.join(folder, "peer")
    os.makedirs(prefix, exist_ok=True)
    try:
        done = subprocess.run([npm, "install", "--prefix", prefix, "--no-audit", "--no-fund", f"rulesync@{version}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=INSTALL_LIMIT_S)
    except subprocess.TimeoutExpired:
        return None, f"npm install took over {INSTALL_LIMIT_S} s"
    except OSError as error:
        return None, f"npm install: {error}"
    if done.returncode != 0:
        last = (done.stderr.decode("utf-8", "replace").strip().splitlines() or ["failed"])[-1]
        return None, f"npm install: {last}"
    tool = os.path.join(prefix, "node_modules", ".bin", "rulesync")
    if not os.access(tool, os.X_OK):
        return None, "npm install gave no rulesync executable"
    return tool, None


def stats(values):
    return min(values), statistics.median(values), max(values)


def fmt_s(seconds):
    return f"{seconds * 1e3:.1f} ms" if seconds < 1 else f"{seconds:.2f} s"


def fmt_triple(values, unit=fmt_s):
    lo, mid, hi = stats(values)
    return f"{unit(mid)} ({unit(lo)}–{unit(hi)})"


def fmt_mib(kib):
    return f"{kib / 1024:.1f} MiB"


class Failed(Exception):
    """A size that could not be measured, with its reason."""


class Size:
    def __init__(self, n, idle=False):
        self.n = n
        self.idle = idle  # only the worker's no-op cycle and push are reported
        self.rounds = []  # dicts per counted round
        self.peer_skip = None
        self.optimized = None
        self.failed = None


# The generated clones never pack themselves: an automatic gc detached by the generator's
# commit, or by a later git, would move objects while the worker copies the clone.
NO_GC = {"GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": "gc.auto", "GIT_CONFIG_VALUE_0": "0"}


def generate(generator, size, corpus):
    env = dict(os.environ, **NO_GC)
    done = subprocess.run([sys.executable, generator, str(size.n), corpus, CONTEXT], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        last = (done.stderr.decode("utf-8", "replace").strip().splitlines() or ["no output"])[-1]
        raise Failed(f"the corpus generator exited {done.returncode}: {last[:160]}")
    for layout in ("vel", "rs"):
        subprocess.run(["git", "-C", os.path.join(corpus, layout), "config", "gc.auto", "0"], check=True)


def one_round(size, corpus, scratch, worker, peer, env):
    n = size.n
    tag = f"{n}-{len(size.rounds)}-{time.monotonic_ns()}"
    got = {}
    # Ours, inside the worker and as a whole process.
    log = os.path.join(scratch, f"worker-{tag}")
    argv = [worker, "--clone", os.path.join(corpus, "vel"), "--n", str(n), "--scratch", os.path.join(scratch, "w")]
    if WITHDRAWAL and not size.idle:
        argv += ["--withdraw", "1"]
    timed = run_timed(argv, scratch, log, env=env)
    if timed.code != 0:
        raise Failed(f"the worker exited {timed.code}: {read(log + '.err').strip()[:300]}")
    figures = json.loads(read(log + ".out").strip().splitlines()[-1])
    shutil.rmtree(os.path.join(scratch, "w"), ignore_errors=True)
    size.optimized = figures["optimized"]
    got["worker"] = timed
    got["figures"] = figures
    if size.idle:
        return got
    # cp -r, then the same with the flush.
    source = os.path.join(corpus, "vel", "contexts", CONTEXT)
    for name, command in (("cp", ["cp", "-r", source, "{dst}"]),
                          ("cp_sync", ["sh", "-c", 'cp -r "$0" "$1" && sync -f "$1"', source, "{dst}"])):
        dst = os.path.join(scratch, f"{name}-{tag}")
        argv = [a.replace("{dst}", dst) for a in command]
        timed = run_timed(argv, scratch, os.path.join(scratch, f"{name}-{tag}-log"))
        if timed.code != 0:
            raise Failed(f"{name} failed: {read(os.path.join(scratch, name + '-' + tag + '-log.err')).strip()[:200]}")
        got[name] = timed
        got[name + "_files"] = len(files_below(dst))
        shutil.rmtree(dst, ignore_errors=True)
    # rulesync in a fresh copy of its project, with a home of its own.
    if peer and not size.peer_skip:
        project = os.path.join(scratch, f"rs-{tag}")
        shutil.copytree(os.path.join(corpus, "rs"), project, symlinks=True)
        home = os.path.join(scratch, f"rs-home-{tag}")
        os.makedirs(home)
        peer_env = dict(env, HOME=home)
        timed = run_timed([peer, "generate", "--targets", "claudecode,codexcli", "--features",
                           "rules,commands,subagents,skills", "--silent"], project,
                          os.path.join(scratch, f"rs-{tag}-log"), env=peer_env, limit=PEER_LIMIT_S)
        if timed.code != 0:
            error = (read(os.path.join(scratch, f"rs-{tag}-log.err")).strip().splitlines() or ["no output"])[-1]
            size.peer_skip = f"rulesync exited {timed.code}: {error[:120]}"
        else:
            written = files_below(project, skip=(".git", ".rulesync"))
            wanted = our_copies(n, with_agents_folder=False)
            if written != wanted:
                missing = sorted(wanted - written)[:3]
                extra = sorted(written - wanted)[:3]
                size.peer_skip = (f"rulesync wrote {len(written)} files, not {len(wanted)}"
                                  f" (missing {missing}, extra {extra})")
            else:
                got["peer"] = timed
                got["peer_files"] = len(written)
        shutil.rmtree(project, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    return got


def table_for(size, peer_reason):
    n, rounds = size.n, size.rounds
    artifacts = 3 * n + 1
    if size.failed:
        return [f"### N = {n:,} ({artifacts:,} artifacts)", "", f"failed: {size.failed}", ""]
    if size.idle:
        return idle_table_for(size)
    full = [r["figures"]["full_sync"]["wall_ms"] / 1e3 for r in rounds]
    noop = [r["figures"]["noop"]["wall_ms"] / 1e3 for r in rounds]
    pushes = [statistics.median(p["wall_ms"] for p in r["figures"]["pushes"]) / 1e3 for r in rounds]
    lines = [f"### N = {n:,} ({artifacts:,} artifacts, {3 * n:,} skills, commands and agents)", "",
             "| Measure | Wall, median (min–max) | CPU or user+sys, median | Peak memory, median | Files |",
             "|---|---|---|---|---|"]

    def phase_row(label, key, files):
        walls = [r["figures"][key]["wall_ms"] / 1e3 for r in rounds]
        cpus = [r["figures"][key]["cpu_ms"] / 1e3 for r in rounds]
        rss = [r["figures"][key]["rss_growth_kib"] for r in rounds]
        lines.append(f"| {label} | {fmt_triple(walls)} | {fmt_s(statistics.median(cpus))} | "
                     f"+{fmt_mib(statistics.median(rss))} (growth) | {files} |")

    phase_row("ours: full sync (`run_cycle`)", "full_sync", f"{6 * n + 2:,}")
    phase_row("ours: no-op cycle (right after the full sync)", "noop", "0")
    if all("noop_settled" in r["figures"] for r in rounds):
        phase_row("ours: no-op cycle (steady, the next one)", "noop_settled", "0")
    if all("withdrawal" in r["figures"] for r in rounds):
        phase_row("ours: withdrawal cycle (every skill's sources deleted)", "withdrawal",
                  f"{rounds[0]['figures']['withdrawn']:,} removed")
    push_cpu = [statistics.median(p["cpu_ms"] for p in r["figures"]["pushes"]) / 1e3 for r in rounds]
    push_rss = [max(p["rss_growth_kib"] for p in r["figures"]["pushes"]) for r in rounds]
    lines.append(f"| ours: save to copy (`push_file`, median of 5) | {fmt_triple(pushes)} | "
                 f"{fmt_s(statistics.median(push_cpu))} | +{fmt_mib(statistics.median(push_rss))} (growth) | 1 each |")

    def process_row(label, key, files):
        walls = [r[key].wall for r in rounds]
        cpus = [r[key].user + r[key].system for r in rounds]
        rss = [r[key].rss_kib for r in rounds]
        lines.append(f"| {label} | {fmt_triple(walls)} | {fmt_s(statistics.median(cpus))} | "
                     f"{fmt_mib(statistics.median(rss))} | {files} |")

    process_row("worker process (set-up, all phases, checks)", "worker", f"{6 * n + 2:,}")
    process_row("`cp -r` of the context", "cp", f"{rounds[0]['cp_files']:,}")
    process_row("`cp -r` + `sync -f`", "cp_sync", f"{rounds[0]['cp_sync_files']:,}")
    if peer_reason or size.peer_skip:
        lines.append(f"| rulesync `generate` | skipped: {peer_reason or size.peer_skip} | | | |")
    else:
        process_row("rulesync `generate`", "peer", f"{rounds[0]['peer_files']:,}")
    lines.append("")
    ours_cp = [f / r["cp"].wall for f, r in zip(full, rounds)]
    lines.append(f"- ours/cp (full sync over `cp -r`, round by round): median {statistics.median(ours_cp):.2f} "
                 f"({min(ours_cp):.2f}–{max(ours_cp):.2f})")
    ours_durable = [f / r["cp_sync"].wall for f, r in zip(full, rounds)]
    lines.append(f"- ours/(cp + sync) (full sync over `cp -r` + `sync -f`, round by round): median "
                 f"{statistics.median(ours_durable):.2f} ({min(ours_durable):.2f}–{max(ours_durable):.2f})")
    if "peer" in rounds[0] and not size.peer_skip:
        peer_ours = [r["peer"].wall / f for f, r in zip(full, rounds)]
        lines.append(f"- rulesync/ours (round by round): median {statistics.median(peer_ours):.1f} "
                     f"({min(peer_ours):.1f}–{max(peer_ours):.1f})")
    lines.append(f"- per artifact: full sync {statistics.median(full) / artifacts * 1e6:.0f} µs, "
                 f"no-op {statistics.median(noop) / artifacts * 1e6:.1f} µs; "
                 f"per copy: full sync {statistics.median(full) / (6 * n + 2) * 1e6:.0f} µs")
    lines += resident_lines(rounds)
    lines.append("")
    return lines


def resident_lines(rounds):
    """The resident memory left between cycles, over the process before its first cycle."""
    if not all("rss_between_kib" in r["figures"] for r in rounds):
        return []
    kept = statistics.median(r["figures"]["rss_between_kib"] - r["figures"]["rss_start_kib"] for r in rounds)
    corpus = rounds[0]["figures"]["source_bytes"] / 1024
    return [f"- resident between cycles (after the steady no-op): +{fmt_mib(kept)} over the start, "
            f"{kept / corpus:.1f} × the sources' {fmt_mib(corpus)}"]


def idle_table_for(size):
    """The all-day figures of a large corpus: the no-op cycle and the push only."""
    n, rounds = size.n, size.rounds
    artifacts = 3 * n + 1
    lines = [f"### N = {n:,} ({artifacts:,} artifacts; no-op cycle and push only)", "",
             "| Measure | Wall, median (min–max) | CPU, median | Peak memory, median |", "|---|---|---|---|"]
    keys = [("ours: full sync (set-up of the rows below)", "full_sync"), ("ours: no-op cycle (right after)", "noop")]
    if all("noop_settled" in r["figures"] for r in rounds):
        keys.append(("ours: no-op cycle (steady, the next one)", "noop_settled"))
    for label, key in keys:
        walls = [r["figures"][key]["wall_ms"] / 1e3 for r in rounds]
        cpus = [r["figures"][key]["cpu_ms"] / 1e3 for r in rounds]
        rss = [r["figures"][key]["rss_growth_kib"] for r in rounds]
        lines.append(f"| {label} | {fmt_triple(walls)} | {fmt_s(statistics.median(cpus))} | "
                     f"+{fmt_mib(statistics.median(rss))} (growth) |")
    pushes = [statistics.median(p["wall_ms"] for p in r["figures"]["pushes"]) / 1e3 for r in rounds]
    push_cpu = [statistics.median(p["cpu_ms"] for p in r["figures"]["pushes"]) / 1e3 for r in rounds]
    push_rss = [max(p["rss_growth_kib"] for p in r["figures"]["pushes"]) for r in rounds]
    lines.append(f"| ours: save to copy (`push_file`, median of 5) | {fmt_triple(pushes)} | "
                 f"{fmt_s(statistics.median(push_cpu))} | +{fmt_mib(statistics.median(push_rss))} (growth) |")
    steady = steady_key(size)
    noop = statistics.median(r["figures"][steady]["wall_ms"] / 1e3 for r in rounds)
    noop_cpu = statistics.median(r["figures"][steady]["cpu_ms"] / 1e3 for r in rounds)
    lines += ["", f"- per artifact: no-op {noop / artifacts * 1e6:.1f} µs; a cycle every 30 s costs "
              f"{noop_cpu / 30 * 100:.2f} % of a core"]
    lines += resident_lines(rounds) + [""]
    return lines


def steady_key(size):
    """The no-op cycle that runs all day: the steady one where the worker times it."""
    return "noop_settled" if all("noop_settled" in r["figures"] for r in size.rounds) else "noop"


def measure(size, args, scratch, worker, peer, env):
    corpus = os.path.join(scratch, f"corpus-{size.n}")
    try:
        generate(args.generator, size, corpus)
        if not args.no_warmup:
            one_round(size, corpus, scratch, worker, peer, env)
        size.rounds = []
        for _ in range(args.idle_runs if size.idle else args.runs):
            size.rounds.append(one_round(size, corpus, scratch, worker, peer, env))
    except (Failed, OSError, subprocess.SubprocessError, ValueError, KeyError) as error:
        size.failed = str(error) or type(error).__name__
        print(f"sync_speed: N={size.n} failed: {size.failed}", file=sys.stderr)
    finally:
        shutil.rmtree(corpus, ignore_errors=True)
        shutil.rmtree(os.path.join(scratch, "w"), ignore_errors=True)


def main():
    args = parse_arguments()
    global WITHDRAWAL
    WITHDRAWAL = args.withdrawal
    if not os.path.isfile(args.generator):
        print(f"sync_speed: no corpus generator at {args.generator}", file=sys.stderr)
        return 1
    worker = os.path.abspath(find_worker(args.worker))
    sizes = [Size(int(s)) for s in args.sizes.split(",") if s.strip()]
    sizes += [Size(int(s), idle=True) for s in args.idle_sizes.split(",") if s.strip()]
    os.makedirs(args.scratch, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="veltrix-sync-speed-", dir=os.path.abspath(args.scratch))
    env = dict(os.environ)
    load_before = os.getloadavg()
    try:
        peer, peer_reason = (None, "--no-peer") if args.no_peer else install_peer(args.peer_version, scratch)
        peer_version = version_of([peer, "--version"]) if peer else "not run"
        for size in sizes:
            measure(size, args, scratch, worker, peer, env)
        load_after = os.getloadavg()
        lines = ["## Sync speed", "",
                 f"Machine: {os.cpu_count()} cores, {cpu_model()}; scratch filesystem {filesystem_of(scratch)}; "
                 f"build {'optimised' if all(s.optimized for s in sizes if not s.failed) else 'NOT optimised (debug figures)'}; "
                 f"{version_of(['git', '--version'])}; node {version_of(['node', '--version'])}; "
                 f"rulesync {peer_version}; load average {load_before[0]:.1f} before, {load_after[0]:.1f} after; "
                 f"{args.runs} counted round(s){'' if args.no_warmup else ' after one warm-up'}.", ""]
        for size in sizes:
            lines += table_for(size, peer_reason)
        lines += goals(sizes, peer_reason)
        text = "\n".join(lines) + "\n"
        if args.output:
            with open(args.output, "w") as out:
                out.write(text)
        sys.stdout.write(text)
        if not all(s.optimized for s in sizes if not s.failed):
            print("sync_speed: warning: the worker is not an optimised build; these are debug figures",
                  file=sys.stderr)
    finally:
        if args.keep:
            print(f"sync_speed: kept {scratch}", file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    # The sizes that finished are printed; a failed one still fails the run.
    return 1 if any(s.failed for s in sizes) else 0


def goals(sizes, peer_reason):
    def median_of(size, key):
        return statistics.median(r["figures"][key]["wall_ms"] / 1e3 for r in size.rounds)

    def push_of(size):
        return statistics.median(statistics.median(p["wall_ms"] for p in r["figures"]["pushes"]) / 1e3
                                 for r in size.rounds)

    def verdict(ok):
        return "met" if ok else "missed"

    lines = ["### Linearity and goals", ""]
    full_sizes = [s for s in sizes if not s.idle and not s.failed]
    for size in sizes:
        if size.failed:
            lines.append(f"- N={size.n:,}: failed: {size.failed}")
    if len(full_sizes) > 1:
        first, last = full_sizes[0], full_sizes[-1]
        ratio = (median_of(last, "full_sync") / last.n) / (median_of(first, "full_sync") / first.n)
        lines.append(f"- full sync per copy at N={last.n:,} over N={first.n:,}: {ratio:.2f} "
                     f"(goal at most 1.2: {verdict(ratio <= 1.2)})")
    for size in full_sizes:
        ours_cp = statistics.median(median_of_round(r) / r["cp"].wall for r in size.rounds)
        ours_durable = statistics.median(median_of_round(r) / r["cp_sync"].wall for r in size.rounds)
        lines.append(f"- N={size.n:,}: full sync at most 3 × (`cp -r` + `sync -f`): {ours_durable:.2f} × "
                     f"({verdict(ours_durable <= 3)}; over `cp -r` alone {ours_cp:.2f} ×)")
        if not peer_reason and not size.peer_skip:
            faster = statistics.median(r["peer"].wall / median_of_round(r) for r in size.rounds)
            lines.append(f"- N={size.n:,}: full sync at least 20 × faster than rulesync: {faster:.1f} × "
                         f"({verdict(faster >= 20)})")
        else:
            lines.append(f"- N={size.n:,}: full sync against rulesync: skipped ({peer_reason or size.peer_skip})")
    for size in (s for s in sizes if not s.failed):
        artifacts = 3 * size.n + 1
        key = steady_key(size)
        noop = median_of(size, key)
        per = noop / artifacts * 1e6
        lines.append(f"- N={size.n:,}: no-op cycle ({'steady' if key == 'noop_settled' else 'right after'}) at most "
                     f"20 µs per artifact: {per:.1f} µs ({verdict(per <= 20)})"
                     + (f"; at most 50 ms: {fmt_s(noop)} ({verdict(noop <= 0.05)})" if size.n == 300 else ""))
        push = push_of(size)
        lines.append(f"- N={size.n:,}: save to copy at most 20 ms: {fmt_s(push)} ({verdict(push <= 0.02)})")
    return lines + [""]


def median_of_round(r):
    return r["figures"]["full_sync"]["wall_ms"] / 1e3


if __name__ == "__main__":
    sys.exit(main())
