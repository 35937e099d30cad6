// Where the copies of the four deployable kinds land, as the guide shows them. The two
// Claude Code columns follow the data folder's own layout, so they are derived from it;
// the other tools' paths are fixed. "<home>" and "<slug>" are shown as written.
import { artifactRelativePath } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";

export type DeployableKind = "skill" | "command" | "agent" | "memory";
export const DEPLOYABLE_KINDS: readonly DeployableKind[] = ["skill", "command", "agent", "memory"];

const SLUG = "<slug>";
// A scope no context can be named, so cutting it out never touches the artifact's slug.
const MARKER = "\u0000context";

// The body file of a memory; beside it, in a repository, lands the CLAUDE.md link.
export const MEMORY_BODY_FILE = "AGENTS.md";

function dataFolderPath(kind: DeployableKind, scope: "global" | "named"): string {
  const context = scope === "global" ? { kind: "global" as const } : { kind: "named" as const, slug: MARKER };
  const id: ArtifactIdDto = kind === "memory" ? { kind, context, subpath: "" } : { kind, context, slug: SLUG };
  return artifactRelativePath(id);
}

const dropPrefix = (path: string, prefix: string) => (path.startsWith(prefix) ? path.slice(prefix.length) : path);
const claudeFile = (path: string) => path.replace(/(^|\/)AGENTS\.md$/, "$1CLAUDE.md");

// The user-level copy: the type's path in the global context, under the home's .claude.
export function claudeUserPath(kind: DeployableKind): string {
  const inScope = dropPrefix(dropPrefix(dataFolderPath(kind, "global"), "contexts/global/"), "memories/");
  return `<home>/.claude/${claudeFile(inScope)}`;
}

// The copy in a named context's clone; for a memory the CLAUDE.md link's path (its body
// stays MEMORY_BODY_FILE), for a skill its folder.
export function claudeRepositoryPath(kind: DeployableKind): string {
  const inScope = dropPrefix(dataFolderPath(kind, "named"), `contexts/${MARKER}/`);
  if (kind === "memory") return claudeFile(dropPrefix(inScope, "memories/"));
  const path = `.claude/${inScope}`;
  return kind === "skill" ? path.replace(/SKILL\.md$/, "") : path;
}

export interface TargetPaths {
  claudeUser: string;
  claudeRepository: string;
  // null where the tool gets no copy of the kind.
  codexRepository: string | null;
  antigravityHome: string | null;
  antigravityRepository: string | null;
}

const FIXED: Record<DeployableKind, Omit<TargetPaths, "claudeUser" | "claudeRepository">> = {
  skill: { codexRepository: ".agents/skills/<slug>/", antigravityHome: "<home>/.gemini/config/skills/<slug>/", antigravityRepository: ".agents/skills/<slug>/" },
  command: { codexRepository: null, antigravityHome: null, antigravityRepository: null },
  agent: { codexRepository: ".codex/agents/<slug>.toml", antigravityHome: "<home>/.gemini/config/agents/<slug>.md", antigravityRepository: ".agents/agents/<slug>.md" },
  memory: { codexRepository: "AGENTS.md", antigravityHome: "<home>/.gemini/AGENTS.md", antigravityRepository: "AGENTS.md" },
};

export function targetPaths(kind: DeployableKind): TargetPaths {
  return { claudeUser: claudeUserPath(kind), claudeRepository: claudeRepositoryPath(kind), ...FIXED[kind] };
}
