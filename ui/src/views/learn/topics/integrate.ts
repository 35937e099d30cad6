// The topics about the kinds that extend Claude Code. Their questions, examples and
// parts are still to be written; until then the pages leave the empty sections out.
import { KIND_ICONS } from "../../../artifacts/kind-icons";
import { claudeUserPath } from "../target-paths";
import type { Topic, TypeTopic } from "../topic-record";

const skill: TypeTopic = {
  kind: "skill",
  group: "integrate",
  order: 1,
  icon: KIND_ICONS.skill,
  gloss: { en: "Reusable Claude Code capabilities, defined in a SKILL.md.", es: "Capacidades reutilizables de Claude Code, definidas en un SKILL.md." },
  qa: [],
  example: { en: "", es: "" },
  parts: [],
  whenToUse: { en: [], es: [] },
  syncPath: claudeUserPath("skill"),
};

const command: TypeTopic = {
  kind: "command",
  group: "integrate",
  order: 2,
  icon: KIND_ICONS.command,
  gloss: { en: "Claude Code slash (/) commands, defined in markdown.", es: "Comandos de barra (/) de Claude Code, definidos en markdown." },
  relatedTopics: ["integration", "codex"],
  qa: [],
  example: { en: "", es: "" },
  parts: [],
  whenToUse: { en: [], es: [] },
  syncPath: claudeUserPath("command"),
};

const agent: TypeTopic = {
  kind: "agent",
  group: "integrate",
  order: 3,
  icon: KIND_ICONS.agent,
  gloss: { en: "Claude Code subagents with their own system prompt and tools.", es: "Subagentes de Claude Code con su propio system prompt y herramientas." },
  qa: [],
  example: { en: "", es: "" },
  parts: [],
  whenToUse: { en: [], es: [] },
  syncPath: claudeUserPath("agent"),
};

const memory: TypeTopic = {
  kind: "memory",
  group: "integrate",
  order: 4,
  icon: KIND_ICONS.memory,
  gloss: { en: "Persistent project notes in an AGENTS.md, with no frontmatter.", es: "Notas persistentes del proyecto en un AGENTS.md, sin frontmatter." },
  qa: [],
  example: { en: "", es: "" },
  parts: [],
  whenToUse: { en: [], es: [] },
  syncPath: claudeUserPath("memory"),
};

export const integrateTopics: readonly Topic[] = [skill, command, agent, memory];
