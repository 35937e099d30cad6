import { describe, expect, it } from "vitest";
import type { ArtifactIdDto } from "../bindings";
import {
  absoluteLocation,
  artifactKey,
  artifactKeyForRelativePath,
  artifactRelativePath,
  contextSlugOf,
  displayName,
  parseArtifactKey,
} from "./artifact-key";

const ops = { kind: "named", slug: "ops" } as const;
const global = { kind: "global" } as const;

// Every kind: its id (members deliberately out of order), key, path and context slug.
const KINDS: [ArtifactIdDto, string, string, string | undefined][] = [
  [{ slug: "intro", kind: "content" } as ArtifactIdDto, '{"kind":"content","slug":"intro"}', "contents/intro.md", undefined],
  [{ slug: "greet", kind: "prompt" } as ArtifactIdDto, '{"kind":"prompt","slug":"greet"}', "prompts/greet.md", undefined],
  [{ kind: "flow", slug: "review" }, '{"kind":"flow","slug":"review"}', "flows/review.yaml", undefined],
  [{ kind: "context", slug: "ops" }, '{"kind":"context","slug":"ops"}', "contexts/ops/values.yaml", undefined],
  [
    { slug: "lint", context: global, kind: "skill" } as ArtifactIdDto,
    '{"kind":"skill","context":{"kind":"global"},"slug":"lint"}',
    "contexts/global/skills/lint/SKILL.md",
    "global",
  ],
  [
    { kind: "command", slug: "ship", context: { slug: "ops", kind: "named" } as typeof ops },
    '{"kind":"command","context":{"kind":"named","slug":"ops"},"slug":"ship"}',
    "contexts/ops/commands/ship.md",
    "ops",
  ],
  [
    { kind: "agent", context: ops, slug: "helper" },
    '{"kind":"agent","context":{"kind":"named","slug":"ops"},"slug":"helper"}',
    "contexts/ops/agents/helper.md",
    "ops",
  ],
  [
    { kind: "memory", context: global, subpath: "" },
    '{"kind":"memory","context":{"kind":"global"},"subpath":""}',
    "contexts/global/memories/AGENTS.md",
    "global",
  ],
  [
    { subpath: "team/notes", context: ops, kind: "memory" } as ArtifactIdDto,
    '{"kind":"memory","context":{"kind":"named","slug":"ops"},"subpath":"team/notes"}',
    "contexts/ops/memories/team/notes/AGENTS.md",
    "ops",
  ],
];

describe("the artifact key", () => {
  it.each(KINDS)("of %o is written member by member in the fixed order", (id, key, path, context) => {
    expect(artifactKey(id)).toBe(key);
    expect(artifactKey(parseArtifactKey(key))).toBe(key);
    expect(artifactRelativePath(id)).toBe(path);
    expect(contextSlugOf(id)).toBe(context);
  });

  it("escapes texts as JSON does", () => {
    expect(artifactKey({ kind: "prompt", slug: 'a"b\\c' })).toBe('{"kind":"prompt","slug":"a\\"b\\\\c"}');
  });

  it.each([
    [{ kind: "prompt", slug: "greet", title: "Greeting" }, "Greeting"],
    [{ kind: "prompt", slug: "greet", title: "" }, "greet"],
    [{ kind: "memory", slug: "", title: "" }, "AGENTS.md"],
    [{ kind: "memory", slug: "team", title: "" }, "team"],
  ] as const)("display name of %o is %j", (summary, name) => {
    expect(displayName(summary)).toBe(name);
  });

  it.each([
    ["/home/me/data", "/home/me/data/prompts/greet.md"],
    ["/home/me/data///", "/home/me/data/prompts/greet.md"],
  ])("absolute location under %j keeps forward slashes", (folder, location) => {
    expect(absoluteLocation(folder, { kind: "prompt", slug: "greet" })).toBe(location);
  });
});

describe("a data-folder path back to its artifact", () => {
  const ids = KINDS.map(([id]) => id);
  const lint = '{"kind":"skill","context":{"kind":"global"},"slug":"lint"}';
  it.each([
    ...KINDS.map(([, key, path]) => [path, key] as [string, string | null]),
    ["contexts/global/skills/lint/scripts/run.sh", lint],
    ["contexts/global/skills/lint/README.md", lint],
    ["contexts/global/skills/lint/.cache/x", null],
    ["contexts/global/skills/lint/.env", null],
    ["contexts/global/skills/lint", null],
    ["contexts/global/skills/other/SKILL.md", null],
    ["contexts/ops/commands/ship.txt", null],
    ["prompts/missing.md", null],
  ])("%j maps to %s", (path, key) => {
    expect(artifactKeyForRelativePath(path, ids)).toBe(key);
  });
});
