#!/usr/bin/env python3
"""A team's corpus for the many-targets benchmark: CONTEXTS named contexts of a few dozen
files each, DEPLOYABLES skills, commands and agents spread over them, every fourth context
with an asset-heavy skill (a dozen asset files), each context with one memory, written as a
Veltrix data clone with one commit. Standard library only.

Usage: gen_team_corpus.py CONTEXTS DEPLOYABLES OUTDIR
  OUTDIR/vel  the data clone, contexts/team-NN/… with their values.yaml, and empty
              contents/ and prompts/ folders
Prints OUTDIR. The same arguments give the same files on every run.
"""
import os
import random
import sys

from gen_corpus import body, commit, write, RULES, WORDS

ASSETS = 12


def generate(contexts, deployables, out):
    rng = random.Random(11)
    vel = os.path.join(out, "vel")
    for c in range(contexts):
        slug = f"team-{c:02d}"
        own = os.path.join(vel, "contexts", slug)
        # The deployables are dealt out as evenly as they go: the first contexts take one more.
        count = deployables // contexts + (1 if c < deployables % contexts else 0)
        for i in range(count):
            description = f"Does {rng.choice(WORDS)} work number {i} of {slug}"
            kind = i % 3
            if kind == 0:
                write(f"{own}/skills/s-{i}/SKILL.md",
                      f"---\nname: s-{i}\ndescription: {description}\n---\n\n{body(rng, i, 'skill')}")
                if i == 0 and c % 4 == 0:
                    for a in range(ASSETS):
                        write(f"{own}/skills/s-{i}/assets/asset-{a}.md", body(rng, a, "asset"))
            elif kind == 1:
                write(f"{own}/commands/c-{i}.md", f"---\ndescription: {description}\n---\n\n{body(rng, i, 'command')}")
            else:
                write(f"{own}/agents/a-{i}.md",
                      f"---\nname: a-{i}\ndescription: {description}\n---\n\n{body(rng, i, 'agent')}")
        write(f"{own}/memories/AGENTS.md", RULES)
        write(f"{own}/values.yaml", f"slug: {slug}\ntitle: Team {c}\ndescription: Benchmark context\nvalues: []\n")
    commit(vel)
    for kind in ("contents", "prompts"):
        os.makedirs(os.path.join(vel, kind), exist_ok=True)


def main(argv):
    if len(argv) != 4 or not argv[1].isdigit() or not argv[2].isdigit():
        print("usage: gen_team_corpus.py CONTEXTS DEPLOYABLES OUTDIR", file=sys.stderr)
        return 2
    generate(int(argv[1]), int(argv[2]), argv[3])
    print(argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
