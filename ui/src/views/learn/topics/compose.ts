// The topics about composing prompts. Their questions, examples and parts are still to
// be written; until then the pages leave the empty sections out.
import { Share2 } from "lucide-react";
import { KIND_ICONS } from "../../../artifacts/kind-icons";
import type { GuideTopic, Topic, TypeTopic } from "../topic-record";

const flow: TypeTopic = {
  kind: "flow",
  group: "compose",
  order: 0,
  icon: KIND_ICONS.flow,
  gloss: { en: "Flows with declared inputs that generate a final prompt.", es: "Flujos con entradas declaradas que generan un prompt final." },
  qa: [],
  example: { en: "", es: "" },
  parts: [],
  whenToUse: { en: [], es: [] },
};

const context: TypeTopic = {
  kind: "context",
  group: "compose",
  order: 1,
  icon: KIND_ICONS.context,
  gloss: { en: "Groups what you bring to a repo (skills, commands, agents, AGENTS.md memories) plus the reusable values for prompts and flows.", es: "Agrupa lo que llevás a un repo (skills, comandos, agentes, memorias AGENTS.md) más los valores reutilizables para prompts y flujos." },
  relatedTopics: ["integration", "references", "flow"],
  qa: [],
  example: { en: "", es: "" },
  parts: [],
  whenToUse: { en: [], es: [] },
};

const references: GuideTopic = {
  kind: "references",
  group: "compose",
  order: 2,
  icon: Share2,
  title: { en: "References", es: "Referencias" },
  gloss: { en: "How artifacts reference each other instead of copying.", es: "Cómo los artefactos se referencian entre sí en vez de copiarse." },
  diagram: "reference-graph",
  qa: [],
  sections: [],
};

export const composeTopics: readonly Topic[] = [flow, context, references];
