// The topics about sync, pull requests and the Codex copies. Their questions and
// sections are still to be written; until then the pages leave them out.
import { Bot, GitPullRequest, RefreshCw } from "lucide-react";
import type { GuideTopic, Topic } from "../topic-record";

const sync: GuideTopic = {
  kind: "sync",
  group: "workflows",
  order: 0,
  icon: RefreshCw,
  title: { en: "Sync", es: "Sync" },
  gloss: { en: "Distribution from VelData to the Claude Code, Codex and Google Antigravity copies.", es: "Distribución desde VelData hacia las copias de Claude Code, Codex y Google Antigravity." },
  diagram: "sync-flow",
  relatedTopics: ["integration", "codex"],
  qa: [],
  sections: [],
};

const prs: GuideTopic = {
  kind: "prs",
  group: "workflows",
  order: 1,
  icon: GitPullRequest,
  title: { en: "PRs", es: "PRs" },
  gloss: { en: "Publish your changes to the data repo as Pull Requests.", es: "Publicar tus cambios al repo de datos como Pull Requests." },
  diagram: "pr-cycle",
  qa: [],
  sections: [],
};

const codex: GuideTopic = {
  kind: "codex",
  group: "workflows",
  order: 2,
  icon: Bot,
  title: { en: "Codex provider", es: "Proveedor Codex" },
  gloss: { en: "The output-only mirror into OpenAI Codex's layout, always on.", es: "El espejo solo-salida hacia el layout de OpenAI Codex, siempre activo." },
  diagram: "codex-flow",
  relatedTopics: ["integration", "sync", "agent"],
  qa: [],
  sections: [],
};

export const workflowTopics: readonly Topic[] = [sync, prs, codex];
