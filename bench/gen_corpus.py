#!/usr/bin/env python3
"""The benchmarks' corpus: N skills, N commands, N agents and one memory, written twice from
one seed, as a Veltrix data clone and as a rulesync project, each a git repository with one
commit. Standard library only.

Usage: gen_corpus.py N OUTDIR [CONTEXT]
  OUTDIR/vel  the data clone, its artifacts under contexts/CONTEXT (default "global"; another
              context also gets its values.yaml), with empty contents/ and prompts/ folders
  OUTDIR/rs   the rulesync project (.rulesync/skills, commands, subagents and one root rule)
Prints OUTDIR. The same N and CONTEXT give the same files on every run.
"""
import os
import random
import subprocess
import sys

WORDS = "review refactor test deploy audit explain migrate profile document secure".split()
BODY_LINES = 30
WORDS_PER_LINE = 8
RULES = "# Team rules\n\nBe kind.\n"


def body(rng, number, kind):
    lines = [f"# {kind.title()} {number}", ""]
    lines += [" ".join(rng.choice(WORDS) for _ in range(WORDS_PER_LINE)) + "." for _ in range(BODY_LINES)]
    return "\n".join(lines) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def commit(folder):
    subprocess.run(["git", "init", "-q", "-b", "main", folder], check=True)
    subprocess.run(["git", "-C", folder, "add", "-A"], check=True)
    subprocess.run(["git", "-C", folder, "-c", "user.name=bench", "-c", "user.email=bench@example.test",
                    "-c", "commit.gpgsign=false", "commit", "-qm", "corpus"], check=True)


def generate(n, out, context):
    rng = random.Random(7)
    vel, rs = os.path.join(out, "vel"), os.path.join(out, "rs")
    own = os.path.join(vel, "contexts", context)
    peer = os.path.join(rs, ".rulesync")
    # Both layouts take the same texts: the bodies are drawn once per artifact.
    for i in range(n):
        description = f"Does {rng.choice(WORDS)} work number {i}"
        skill, command, agent = body(rng, i, "skill"), body(rng, i, "command"), body(rng, i, "agent")
        write(f"{own}/skills/s-{i}/SKILL.md", f"---\nname: s-{i}\ndescription: {description}\n---\n\n{skill}")
        write(f"{own}/commands/c-{i}.md", f"---\ndescription: {description}\n---\n\n{command}")
        write(f"{own}/agents/a-{i}.md", f"---\nname: a-{i}\ndescription: {description}\n---\n\n{agent}")
        targets = 'targets: ["*"]'
        write(f"{peer}/skills/s-{i}/SKILL.md", f'---\nname: s-{i}\ndescription: "{description}"\n{targets}\n---\n\n{skill}')
        write(f"{peer}/commands/c-{i}.md", f'---\ndescription: "{description}"\n{targets}\n---\n\n{command}')
        write(f"{peer}/subagents/a-{i}.md", f'---\nname: a-{i}\ndescription: "{description}"\n{targets}\n---\n\n{agent}')
    write(f"{own}/memories/AGENTS.md", RULES)
    if context != "global":
        write(f"{own}/values.yaml", f"slug: {context}\ntitle: {context.title()}\ndescription: Benchmark context\nvalues: []\n")
    write(f"{peer}/rules/overview.md",
          f'---\nroot: true\ntargets: ["*"]\ndescription: "Team rules"\nglobs: ["**/*"]\n---\n\n{RULES}')
    commit(vel)
    commit(rs)
    # Git keeps no empty folder: the clone's other kinds are made after the commit.
    for kind in ("contents", "prompts"):
        os.makedirs(os.path.join(vel, kind), exist_ok=True)


def main(argv):
    if len(argv) not in (3, 4) or not argv[1].isdigit():
        print("usage: gen_corpus.py N OUTDIR [CONTEXT]", file=sys.stderr)
        return 2
    out = argv[2]
    generate(int(argv[1]), out, argv[3] if len(argv) == 4 else "global")
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
