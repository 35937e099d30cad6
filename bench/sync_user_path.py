#!/usr/bin/env python3
"""Sync on the path the user waits on: over the test bridge, with the sync poller running
as in the application, `add_target` of a project for a context of N skills, N commands and
N agents, then at once `sync_target` for it, as the interface sends them. Per round: the
time until `sync_target` answers and until the last write of any of the 6N+2 copies, the copies
written twice (an inode replaced after its first appearance), and the bridge's peak
resident set. Then a no-op `sync_target` of the same target, and another 5 s later, once the
poller's pass the first one woke is over. Beside it, `cp -r` of the
context's folder into an empty folder followed by `sync -f`, and the same of the folder twice,
which writes as many files as the 6N+2 copies.

First, with --targets T (0: none): a team's corpus (bench/gen_team_corpus.py: many contexts of a few
dozen files, some asset-heavy skills, --deployables in all), one project target per
context added with the poller off, then one `sync_target` per target in sequence, as
"Sync now" on each card would send them, then a no-op round of the same; against `cp -r`
of every context's folder into its own empty folder, then one `sync -f`.

Then, with --scale-deployables D (0: none), the same at a team's size (D artifacts over the
--targets contexts): the first `sync_target` of each target in turn (the first ten and the
last ten apart), a no-op `sync_target` of each, then the bridge started again on the same
profile with the poller running, and one source edited from outside: the time until its
copy holds the edit and until the cycle that wrote it completes, with the bridge's CPU time.

Beside the sizes of --sizes, rulesync's `generate` of the same corpus (laid out as its
`.rulesync/` tree) when --rulesync (or VELTRIX_BENCH_RULESYNC) names its executable; the
column says it is skipped otherwise.

Usage: sync_user_path.py [--sizes 300,1000,3000] [--runs 5] [--bridge PATH] [--scratch DIR] [--no-poller]
                         [--targets 92] [--deployables 1200] [--scale-deployables 10000] [--rulesync PATH]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
CONTEXT = "bench"
NO_GC = {"GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": "gc.auto", "GIT_CONFIG_VALUE_0": "0"}


def parse_arguments():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--sizes", default="300,1000,3000")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--bridge", help="veltrix-test-bridge (default: looked up in build folders)")
    p.add_argument("--scratch", default=tempfile.gettempdir())
    p.add_argument("--no-poller", action="store_true", help="start the bridge with --no-sync-poller")
    p.add_argument("--targets", type=int, default=92, help="the many-targets row with this many targets (0: none)")
    p.add_argument("--deployables", type=int, default=1200, help="the team corpus's deployables (with --targets)")
    p.add_argument("--scale-deployables", type=int, default=10000,
                   help="the team's-size rows with this many artifacts over --targets contexts (0: none)")
    p.add_argument("--rulesync", default=os.environ.get("VELTRIX_BENCH_RULESYNC"),
                   help="rulesync's executable, run beside each size (default: $VELTRIX_BENCH_RULESYNC; none: skipped)")
    return p.parse_args()


def find_bridge(given):
    if given:
        return given
    for folder in ("build-release", "build"):
        candidate = os.path.join(REPO, folder, "tests", "veltrix-test-bridge")
        if os.access(candidate, os.X_OK):
            return candidate
    sys.exit("sync_user_path: no veltrix-test-bridge found; pass --bridge")


class Bridge:
    def __init__(self, binary, home, poller):
        self.home = home
        for sub in ("config", "state"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME")}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_STATE_HOME=os.path.join(home, "state"))
        env.update(NO_GC)
        self.ready = os.path.join(home, "ready.json")
        if os.path.exists(self.ready):
            os.remove(self.ready)  # an earlier bridge's, on the same profile
        argv = [binary, "--port", "0", "--ready-file", self.ready] + ([] if poller else ["--no-sync-poller"])
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(home, "stderr.txt"), "wb"))
        until = time.monotonic() + 20
        while not os.path.exists(self.ready):
            if time.monotonic() > until or self.process.poll() is not None:
                raise RuntimeError("the bridge did not start: " + open(os.path.join(home, "stderr.txt")).read())
            time.sleep(0.01)
        ready = json.load(open(self.ready))
        self.port, self.token, self.context = ready["port"], ready["token"], None

    def call(self, name, body=None):
        headers = {"x-veltrix-bridge-token": self.token, "content-type": "application/json"}
        if self.context:
            headers["x-veltrix-repository-context"] = self.context
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}/ipc/{name}",
                                         data=json.dumps(body or {}).encode(), headers=headers, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=120) as reply:
                return reply.status, json.loads(reply.read() or b"null")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8", "replace")

    def peak_rss_kib(self):
        for line in open(f"/proc/{self.process.pid}/status"):
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        return 0

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def copies_of(n):
    copies = {"AGENTS.md", "CLAUDE.md"}
    for i in range(n):
        copies |= {f".claude/skills/s-{i}/SKILL.md", f".agents/skills/s-{i}/SKILL.md", f".claude/commands/c-{i}.md",
                   f".claude/agents/a-{i}.md", f".codex/agents/a-{i}.toml", f".agents/agents/a-{i}.md"}
    return sorted(copies)


class Watch:
    """Notes each copy's inodes as they appear, until stopped: a second inode is a second write.

    When the bench is held to some of the machine's cores (taskset), the sweep moves to the
    others: on the bridge's two cores its sweeps took half a core-second of a round at 3,000,
    which the `cp -r` row beside it never pays. Where it cannot move, it shares them and rests
    three times as long as a sweep took (a sweep of 18,000 paths is tens of milliseconds of a
    core). When the last copy was written is read afterwards from the copies' own change times,
    not from when a sweep saw them."""

    def __init__(self, root, copies):
        self.root, self.copies = root, copies
        self.inodes = {c: set() for c in copies}
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        others = set(range(os.cpu_count() or 1)) - os.sched_getaffinity(0)
        if others:
            try:
                os.sched_setaffinity(0, others)  # this thread alone
            except OSError:
                pass
        while not self.done.is_set():
            swept = time.perf_counter()
            for copy in self.copies:
                try:
                    inode = os.stat(os.path.join(self.root, copy)).st_ino
                except OSError:
                    continue
                self.inodes[copy].add(inode)
            self.done.wait(max(0.002, 3 * (time.perf_counter() - swept)))

    def present(self):
        return sum(1 for c in self.copies if self.inodes[c])

    def rewritten(self):
        return sum(1 for c in self.copies if len(self.inodes[c]) > 1)

    def last_written_ns(self):
        """The latest change time of any copy as it stands (its link into place, or a later write)."""
        return max(os.stat(os.path.join(self.root, copy)).st_ctime_ns for copy in self.copies)


def mount(bridge, corpus):
    """Selects and mounts `corpus` in the bridge and accepts the ownership notice."""
    bridge.context = bridge.call("repository_context")[1]
    for name, body in (("set_data_folder_path", {"path": corpus}), ("remount_workspace", {"repoRoot": corpus})):
        status, answer = bridge.call(name, body)
        if status != 200:
            raise RuntimeError(f"{name}: {answer}")
    bridge.context = bridge.call("repository_context")[1]
    assert bridge.call("accept_ownership_notice")[0] == 200


def one_round(bridge_binary, corpus, scratch, n, poller, tag):
    home = os.path.join(scratch, f"home-{tag}")
    bridge = Bridge(bridge_binary, home, poller)
    try:
        mount(bridge, corpus)
        time.sleep(1.0)  # the cycles the notice woke (global auto-target) are over
        mounted_kib = bridge.peak_rss_kib()
        project = os.path.join(scratch, f"project-{tag}")
        os.makedirs(project)
        subprocess.run(["git", "init", "-q", project], check=True)
        copies = copies_of(n)
        watch = Watch(project, copies)
        watch.thread.start()
        started, started_ns = time.perf_counter(), time.time_ns()
        cpu_before = bridge_cpu_s(bridge)
        status, added = bridge.call("add_target", {"context": CONTEXT, "path": project})
        if status != 200:
            raise RuntimeError(f"add_target: {added}")
        status, synced = bridge.call("sync_target", {"targetId": added["id"]})
        answered = time.perf_counter() - started
        cpu = bridge_cpu_s(bridge) - cpu_before
        if status != 200:
            raise RuntimeError(f"sync_target: {synced}")
        until = time.perf_counter() + 60
        while watch.present() < len(copies) and time.perf_counter() < until:
            time.sleep(0.005)
        time.sleep(1.0)  # a later rewrite would show here
        watch.done.set()
        watch.thread.join()
        if watch.present() < len(copies):
            raise RuntimeError(f"only {watch.present()} of {len(copies)} copies appeared")
        last = (watch.last_written_ns() - started_ns) / 1e9
        rewritten = watch.rewritten()
        noop_started = time.perf_counter()
        status, again = bridge.call("sync_target", {"targetId": added["id"]})
        noop = time.perf_counter() - noop_started
        # The poller's pass that each run wakes is over by then: the look it kept serves the run.
        time.sleep(5.0)
        later_started = time.perf_counter()
        status, later_answer = bridge.call("sync_target", {"targetId": added["id"]})
        later = time.perf_counter() - later_started
        if status != 200 or later_answer != again:
            raise RuntimeError(f"the later no-op sync_target answered {later_answer}, the first {again}")
        state = state_bytes(home)
        return {"answered": answered, "cpu": cpu, "last_copy": last, "rewritten": rewritten, "written": synced["written"]
                if isinstance(synced, dict) and "written" in synced else synced,
                "rss_kib": bridge.peak_rss_kib(), "mounted_kib": mounted_kib, "noop": noop, "noop_later": later, "noop_answer": again,
                "state_bytes": state}
    finally:
        bridge.stop()
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(os.path.join(scratch, f"project-{tag}"), ignore_errors=True)


def copy_and_flush(pairs, scratch, tag, flush_each=False):
    """`cp -r` of each source folder into a new folder, then one `sync -f` (or one after each
    copy, with `flush_each`): wall time."""
    out = os.path.join(scratch, f"cp-{tag}")
    os.makedirs(out)
    flush = f'sync -f "{out}"\n'
    script = "set -e\n" + "".join(f'cp -r "{src}" "{out}/{i}"\n' + (flush if flush_each else "")
                                  for i, src in enumerate(pairs)) + ("" if flush_each else flush)
    started = time.perf_counter()
    child = subprocess.Popen(["sh", "-c", script], stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - started
    shutil.rmtree(out, ignore_errors=True)
    if status != 0:
        raise RuntimeError("cp -r + sync -f failed")
    return wall


def rulesync_tree(context_dir, project):
    """The context's skills, commands, agents and memory as rulesync's source tree in `project`."""
    source = os.path.join(project, ".rulesync")

    def put(relative, text):
        path = os.path.join(source, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)

    def for_every_tool(text, extra=""):
        # rulesync's front matter names the tools a file is for.
        if text.startswith("---\n"):
            return "---\ntargets: [\"*\"]\n" + extra + text[4:]
        return "---\ntargets: [\"*\"]\n" + extra + "---\n\n" + text

    for folder, _, files in os.walk(context_dir):
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, context_dir)
            parts = relative.split(os.sep)
            text = open(path).read()
            if parts[0] == "skills":
                put(relative, for_every_tool(text) if name == "SKILL.md" else text)
            elif parts[0] == "commands":
                put(relative, for_every_tool(text))
            elif parts[0] == "agents":
                put(os.path.join("subagents", *parts[1:]), for_every_tool(text))
            elif parts[0] == "memories":
                put(os.path.join("rules", *parts[1:]), for_every_tool(text, "root: true\n"))


def rulesync_generate(rulesync, context_dir, scratch, tag):
    """rulesync's `generate` of the context for Claude Code and Codex CLI into a new project: wall time."""
    project = os.path.join(scratch, f"rulesync-{tag}")
    os.makedirs(project)
    try:
        rulesync_tree(context_dir, project)
        started = time.perf_counter()
        done = subprocess.run([rulesync, "generate", "--targets", "claudecode,codexcli", "--features",
                               "rules,commands,subagents,skills", "--silent"], cwd=project, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - started
        if done.returncode != 0:
            raise RuntimeError("rulesync generate failed: " + done.stderr.decode("utf-8", "replace")[-2000:])
        return wall
    finally:
        shutil.rmtree(project, ignore_errors=True)


class SyncEvents:
    """The bridge's event stream, read on a thread: each sync event's kind with the time it came."""

    def __init__(self, bridge):
        self.events, self.lock, self.ready = [], threading.Lock(), threading.Event()
        request = urllib.request.Request(f"http://127.0.0.1:{bridge.port}/events?token={bridge.token}")
        self.stream = urllib.request.urlopen(request, timeout=600)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()
        if not self.ready.wait(20):
            raise RuntimeError("the event stream did not open")

    def run(self):
        try:
            for raw in self.stream:
                line = raw.decode("utf-8", "replace").strip()
                if line.startswith(": ready"):
                    self.ready.set()
                if not line.startswith("data:"):
                    continue
                event = json.loads(line[5:])
                if event.get("channel") != "repository-sync-event":
                    continue
                # The repository context's envelope around the event itself.
                payload = (event.get("payload") or {}).get("payload") or {}
                kind = payload.get("kind") if isinstance(payload, dict) else None
                with self.lock:
                    self.events.append((time.perf_counter(), kind))
        except (OSError, ValueError):
            pass

    def completed_after(self, instant):
        """The first `cycle_completed` after `instant`, or None."""
        with self.lock:
            return next((at for at, kind in self.events if kind == "cycle_completed" and at > instant), None)

    def last_at(self):
        with self.lock:
            return self.events[-1][0] if self.events else None


def wait_until_quiet(bridge, events, quiet_s=1.5, limit_s=300):
    """Until the bridge sent no sync event and used no CPU for `quiet_s`."""
    until = time.perf_counter() + limit_s
    cpu, since = bridge_cpu_s(bridge), time.perf_counter()
    while time.perf_counter() < until:
        time.sleep(0.25)
        now_cpu, last = bridge_cpu_s(bridge), events.last_at()
        if now_cpu - cpu > 0.02 or (last is not None and last > since):
            cpu, since = now_cpu, time.perf_counter()
        elif time.perf_counter() - since >= quiet_s:
            return
    raise RuntimeError("the bridge did not settle")


def add_project_targets(bridge, scratch, tag, contexts, projects):
    """One new git project per context added as its target (each noted in `projects`): their ids."""
    ids = []
    for i, context in enumerate(contexts):
        project = os.path.join(scratch, f"project-{tag}-{i}")
        os.makedirs(project)
        subprocess.run(["git", "init", "-q", project], check=True)
        projects.append(project)
        status, added = bridge.call("add_target", {"context": context, "path": project})
        if status != 200:
            raise RuntimeError(f"add_target: {added}")
        ids.append(added["id"])
    return ids


def sync_each(bridge, ids):
    """`sync_target` of each target in turn: the time of each, and the copies written in all."""
    times, written = [], 0
    for target_id in ids:
        began = time.perf_counter()
        status, answer = bridge.call("sync_target", {"targetId": target_id})
        times.append(time.perf_counter() - began)
        if status != 200:
            raise RuntimeError(f"sync_target: {answer}")
        written += answer.get("copiesWritten", answer.get("copies_written", 0)) if isinstance(answer, dict) else 0
    return times, written


def first_and_noop_rounds(bridge, ids):
    """A round of first syncs, then a no-op round: their times, the copies written and each round's CPU."""
    cpu_before = bridge_cpu_s(bridge)
    first, written = sync_each(bridge, ids)
    first_cpu = bridge_cpu_s(bridge) - cpu_before
    cpu_before = bridge_cpu_s(bridge)
    noop, _ = sync_each(bridge, ids)
    return first, written, first_cpu, noop, bridge_cpu_s(bridge) - cpu_before


def scale_round(bridge_binary, corpus, scratch, contexts, tag):
    """At a team's size: one project target per context, added with the poller off, the first
    `sync_target` of each in turn and a no-op round; then the bridge started again on the same
    profile with the poller, and one agent edited in the data clone until every copy of it holds
    the edit and the cycle that wrote them completed."""
    home = os.path.join(scratch, f"home-{tag}")
    projects = []
    bridge = Bridge(bridge_binary, home, poller=False)
    try:
        mount(bridge, corpus)
        mounted_kib = bridge.peak_rss_kib()
        ids = add_project_targets(bridge, scratch, tag, contexts, projects)

        first, _, first_cpu, noop, noop_cpu = first_and_noop_rounds(bridge, ids)
        rss_kib = bridge.peak_rss_kib()
        bridge.stop()

        # The edit: the last context's first agent, whose three copies each hold its body.
        bridge = Bridge(bridge_binary, home, poller=True)
        bridge.context = bridge.call("repository_context")[1]
        events = SyncEvents(bridge)
        wait_until_quiet(bridge, events)
        agents = sorted(os.listdir(os.path.join(corpus, "contexts", contexts[-1], "agents")))
        agent = agents[0][:-len(".md")]
        marker = f"edited from outside {tag}"
        copies = [os.path.join(projects[-1], relative) for relative in
                  (f".claude/agents/{agent}.md", f".codex/agents/{agent}.toml", f".agents/agents/{agent}.md")]
        cpu_before = bridge_cpu_s(bridge)
        edited = time.perf_counter()
        with open(os.path.join(corpus, "contexts", contexts[-1], "agents", f"{agent}.md"), "a") as source:
            source.write(f"\n{marker}\n")
        until = edited + 60
        reached = None
        while time.perf_counter() < until:
            if all(marker in open(copy, errors="replace").read() for copy in copies):
                reached = time.perf_counter()
                break
            time.sleep(0.005)
        if reached is None:
            raise RuntimeError("the edit did not reach its copies within 60 s")
        while events.completed_after(reached) is None and time.perf_counter() < until:
            time.sleep(0.005)
        ended = events.completed_after(reached)
        if ended is None:
            raise RuntimeError("the cycle that wrote the edit did not complete")
        edit_cpu = bridge_cpu_s(bridge) - cpu_before
        return {"first": sum(first), "first_cpu": first_cpu, "first10": statistics.median(first[:10]),
                "last10": statistics.median(first[-10:]), "noop_median": statistics.median(noop),
                "noop_first10": statistics.median(noop[:10]), "noop_last10": statistics.median(noop[-10:]),
                "noop_cpu": noop_cpu, "edit_reached": reached - edited, "edit_cycle": ended - edited,
                "edit_cpu": edit_cpu, "rss_kib": max(rss_kib, bridge.peak_rss_kib()), "mounted_kib": mounted_kib,
                "state_bytes": state_bytes(home)}
    finally:
        bridge.stop()
        shutil.rmtree(home, ignore_errors=True)
        for project in projects:
            shutil.rmtree(project, ignore_errors=True)


def state_bytes(home):
    """The bytes of the profile's sync state files: the state file, its folder of target
    records and the journal."""
    total = 0
    for folder, _, files in os.walk(os.path.join(home, "config")):
        in_records = os.path.basename(folder) == "sync-state"
        for name in files:
            if in_records or name.startswith("sync-state") or name == "sync-pending-effects.json":
                total += os.path.getsize(os.path.join(folder, name))
    return total


def scale_rows(bridge, scratch, contexts_count, deployables, runs):
    corpus_root = os.path.join(scratch, "scale")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_team_corpus.py"), str(contexts_count), str(deployables),
                    corpus_root], env=dict(os.environ, **NO_GC), stdout=subprocess.DEVNULL, check=True)
    corpus = os.path.join(corpus_root, "vel")
    contexts = sorted(os.listdir(os.path.join(corpus, "contexts")))
    sources = [os.path.join(corpus, "contexts", c) for c in contexts]
    source_bytes = sum(os.path.getsize(os.path.join(d, f)) for src in sources for d, _, fs in os.walk(src) for f in fs)
    rounds = [scale_round(bridge, corpus, scratch, contexts, f"scale-{i}") for i in range(runs)]
    for r in rounds:
        print(json.dumps(r), file=sys.stderr)

    def med(key):
        return statistics.median(r[key] for r in rounds)

    def spread(key, scale=1e3, unit="ms", digits=0):
        values = [r[key] * scale for r in rounds]
        return f"{med(key) * scale:.{digits}f} {unit} ({min(values):.{digits}f}–{max(values):.{digits}f})"

    growth = statistics.median(r["rss_kib"] - r["mounted_kib"] for r in rounds) * 1024
    print(f"### A team's size: {deployables:,} artifacts in {len(contexts)} contexts ({source_bytes / 1e6:.2f} MB), "
          f"one target each, {runs} rounds\n")
    print("| Measure | Median (min–max) |\n|---|---|")
    print(f"| {len(contexts)} first `sync_target`s in turn | {spread('first', 1, 's', 2)}, "
          f"{med('first_cpu'):.2f} s of the bridge's CPU |")
    print(f"| a first `sync_target`, first 10 targets / last 10 | {spread('first10')} / {spread('last10')}, "
          f"{med('last10') / med('first10'):.2f} × (goal ≤ 1.2 ×) |")
    print(f"| a no-op `sync_target`, median of the {len(contexts)} (goal ≤ 10 ms) | {spread('noop_median', 1e3, 'ms', 1)} |")
    print(f"| the same, first 10 targets / last 10 | {med('noop_first10') * 1e3:.1f} ms / {med('noop_last10') * 1e3:.1f} ms |")
    print(f"| the no-op round's CPU per target | {med('noop_cpu') / len(contexts) * 1e3:.1f} ms |")
    print(f"| one outside edit, until its copies hold it (goal ≤ 2 s) | {spread('edit_reached')} |")
    print(f"| the same, until its cycle completes | {spread('edit_cycle')}, {med('edit_cpu'):.2f} s of the bridge's CPU "
          f"(goal ≤ 1 s) |")
    print(f"| bridge peak resident set | {med('rss_kib') / 1024:.1f} MiB |")
    print(f"| its growth over the mounted bridge's peak | {growth / 2**20:.1f} MiB, {growth / source_bytes:.1f} × "
          f"the corpus's {source_bytes / 2**20:.1f} MiB (goal ≤ 3 ×) |")
    print(f"| the sync state on disk | {med('state_bytes') / 1e6:.2f} MB |")
    print()


def team_round(bridge_binary, corpus, scratch, contexts, tag):
    """One project target per context, added with the poller off; then `sync_target` on each
    in turn (their first syncs), then a no-op round of the same."""
    home = os.path.join(scratch, f"home-{tag}")
    bridge = Bridge(bridge_binary, home, poller=False)
    projects = []
    try:
        mount(bridge, corpus)
        ids = add_project_targets(bridge, scratch, tag, contexts, projects)

        first, written, first_cpu, noop, noop_cpu = first_and_noop_rounds(bridge, ids)
        state = state_bytes(home)
        return {"first": sum(first), "first_cpu": first_cpu, "written": written, "noop_median": statistics.median(noop),
                "noop_first10": statistics.median(noop[:10]), "noop_last10": statistics.median(noop[-10:]),
                "noop_cpu": noop_cpu, "rss_kib": bridge.peak_rss_kib(), "state_bytes": state}
    finally:
        bridge.stop()
        shutil.rmtree(home, ignore_errors=True)
        for project in projects:
            shutil.rmtree(project, ignore_errors=True)


def bridge_cpu_s(bridge):
    fields = open(f"/proc/{bridge.process.pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def team_rows(bridge, scratch, targets, deployables, runs):
    corpus_root = os.path.join(scratch, "team")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_team_corpus.py"), str(targets), str(deployables), corpus_root],
                   env=dict(os.environ, **NO_GC), stdout=subprocess.DEVNULL, check=True)
    corpus = os.path.join(corpus_root, "vel")
    contexts = sorted(os.listdir(os.path.join(corpus, "contexts")))
    sources = [os.path.join(corpus, "contexts", c) for c in contexts]
    source_bytes = sum(os.path.getsize(os.path.join(d, f)) for src in sources for d, _, fs in os.walk(src) for f in fs)
    source_files = sum(len(fs) for src in sources for _, _, fs in os.walk(src))
    team_round(bridge, corpus, scratch, contexts, "team-warm")
    rounds, copies, flushed = [], [], []
    for i in range(runs):
        rounds.append(team_round(bridge, corpus, scratch, contexts, f"team-{i}"))
        copies.append(copy_and_flush(sources, scratch, f"team-{i}"))
        flushed.append(copy_and_flush(sources, scratch, f"team-each-{i}", flush_each=True))
    for r in rounds:
        print(json.dumps(r), file=sys.stderr)

    def med(key):
        return statistics.median(r[key] for r in rounds)

    first = [r["first"] for r in rounds]
    ratio = statistics.median(r["first"] / c for r, c in zip(rounds, copies))
    ratio_each = statistics.median(r["first"] / c for r, c in zip(rounds, flushed))
    print(f"### A team's corpus: {len(contexts)} contexts, {deployables:,} deployables, {source_files:,} files "
          f"({source_bytes / 1e6:.2f} MB); {len(contexts)} targets, one `sync_target` each in sequence, "
          f"{runs} rounds after one warm-up\n")
    print("| Measure | Median (min–max) |\n|---|---|")
    print(f"| {len(contexts)} first `sync_target`s, in sequence | {med('first'):.2f} s ({min(first):.2f}–{max(first):.2f}), "
          f"{med('first_cpu'):.2f} s of the bridge's CPU, {med('written'):,.0f} copies |")
    print(f"| `cp -r` of each context + `sync -f` | {statistics.median(copies):.2f} s "
          f"({min(copies):.2f}–{max(copies):.2f}) |")
    # Each `sync_target` is durable when it answers, so the fair copy flushes after each context.
    print(f"| `cp -r` + `sync -f` of each context in turn | {statistics.median(flushed):.2f} s "
          f"({min(flushed):.2f}–{max(flushed):.2f}) |")
    print(f"| first syncs over `cp -r` + one `sync -f` / over a `sync -f` per context (round by round) | "
          f"{ratio:.2f} × / {ratio_each:.2f} × |")
    print(f"| a no-op `sync_target`, median of the {len(contexts)} | {med('noop_median') * 1e3:.1f} ms (goal ≤ 10 ms) |")
    print(f"| the same, first 10 targets / last 10 | {med('noop_first10') * 1e3:.1f} ms / {med('noop_last10') * 1e3:.1f} ms |")
    print(f"| the no-op round's CPU per target | {med('noop_cpu') / len(contexts) * 1e3:.1f} ms |")
    print(f"| bridge peak resident set | {med('rss_kib') / 1024:.1f} MiB |")
    print(f"| the sync state on disk | {med('state_bytes') / 1e6:.2f} MB |")
    print()


def main():
    args = parse_arguments()
    bridge = os.path.abspath(find_bridge(args.bridge))
    print(f"load average at start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores\n")
    scratch = tempfile.mkdtemp(prefix="veltrix-user-path-", dir=os.path.abspath(args.scratch))
    try:
        rulesync = shutil.which(args.rulesync) if args.rulesync else None
        if args.rulesync and not rulesync:
            sys.exit(f"sync_user_path: no rulesync at {args.rulesync}")
        if args.targets:
            team_rows(bridge, scratch, args.targets, args.deployables, args.runs)
            if args.scale_deployables:
                scale_rows(bridge, scratch, args.targets, args.scale_deployables, args.runs)
        for n in [int(s) for s in args.sizes.split(",") if s.strip()]:
            corpus_root = os.path.join(scratch, f"corpus-{n}")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_corpus.py"), str(n), corpus_root, CONTEXT],
                           env=dict(os.environ, **NO_GC), stdout=subprocess.DEVNULL, check=True)
            corpus = os.path.join(corpus_root, "vel")
            one_round(bridge, corpus, scratch, n, not args.no_poller, f"{n}-warm")
            rounds, copies, copies_twice, generated = [], [], [], []
            context_dir = os.path.join(corpus, "contexts", CONTEXT)
            for i in range(args.runs):
                rounds.append(one_round(bridge, corpus, scratch, n, not args.no_poller, f"{n}-{i}"))
                copies.append(copy_and_flush([context_dir], scratch, f"{n}-{i}"))
                # The sync writes each skill and agent twice: this `cp` writes as many files.
                copies_twice.append(copy_and_flush([context_dir, context_dir], scratch, f"{n}-{i}-twice"))
                if rulesync:
                    generated.append(rulesync_generate(rulesync, context_dir, scratch,
                                                       f"{n}-{i}"))
            for r in rounds:
                print(json.dumps(r), file=sys.stderr)

            def med(key):
                return statistics.median(r[key] for r in rounds)

            print(f"### N = {n:,}: add_target + sync_target over the bridge, poller "
                  f"{'off' if args.no_poller else 'on'}, {args.runs} rounds after one warm-up\n")
            print("| Measure | Median (min–max) |\n|---|---|")
            for label, key in (("until `sync_target` answers", "answered"), ("until the last write of a copy", "last_copy"),
                               ("no-op `sync_target` after", "noop"),
                               ("no-op `sync_target` 5 s later (the 10 ms goal is a target's at 10,000 × 92)", "noop_later")):
                values = [r[key] for r in rounds]
                print(f"| {label} | {med(key) * 1e3:.0f} ms ({min(values) * 1e3:.0f}–{max(values) * 1e3:.0f}) |")
            cpus = [r["cpu"] for r in rounds]
            # CPU taken out of a copy shows here even while other work holds the cores the wall time waits on.
            print(f"| the bridge's CPU until `sync_target` answers | {med('cpu') * 1e3:.0f} ms "
                  f"({min(cpus) * 1e3:.0f}–{max(cpus) * 1e3:.0f}) |")
            ratio = statistics.median(r["last_copy"] / c for r, c in zip(rounds, copies))
            print(f"| `cp -r` of the context + `sync -f` | {statistics.median(copies) * 1e3:.0f} ms "
                  f"({min(copies) * 1e3:.0f}–{max(copies) * 1e3:.0f}) |")
            print(f"| last copy over `cp -r` + `sync -f` (round by round) | {ratio:.2f} × (goal ≤ 2 ×) |")
            context_files = [os.path.join(d, f) for d, _, fs in os.walk(context_dir) for f in fs]
            per_file = statistics.median(r["last_copy"] / c for r, c in zip(rounds, copies_twice))
            print(f"| `cp -r` of the context twice ({2 * len(context_files):,} files, as many as the copies) + `sync -f` | "
                  f"{statistics.median(copies_twice) * 1e3:.0f} ms "
                  f"({min(copies_twice) * 1e3:.0f}–{max(copies_twice) * 1e3:.0f}) |")
            print(f"| last copy over that (round by round) | {per_file:.2f} × |")
            if generated:
                faster = statistics.median(g / r["last_copy"] for r, g in zip(rounds, generated))
                print(f"| rulesync `generate` of the same corpus | {statistics.median(generated) * 1e3:.0f} ms "
                      f"({min(generated) * 1e3:.0f}–{max(generated) * 1e3:.0f}) |")
                print(f"| rulesync over the last copy (round by round) | {faster:.1f} × (goal ≥ 20 ×) |")
            else:
                print("| rulesync `generate` of the same corpus | skipped: no --rulesync or VELTRIX_BENCH_RULESYNC |")
            print(f"| copies written twice | {med('rewritten'):.0f} of {6 * n + 2:,} |")
            print(f"| bridge peak resident set | {med('rss_kib') / 1024:.1f} MiB |")
            context_bytes = sum(os.path.getsize(f) for f in context_files)
            growth = statistics.median(r["rss_kib"] - r["mounted_kib"] for r in rounds) * 1024
            print(f"| its growth over the mounted bridge's peak | {growth / 2**20:.1f} MiB, "
                  f"{growth / context_bytes:.1f} × the context's {context_bytes / 2**20:.1f} MiB (goal ≤ 3 ×) |")
            print(f"| the sync state on disk | {med('state_bytes') / 1e6:.2f} MB |")
            print()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
