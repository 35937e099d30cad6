// The names of the eight artifact kinds, singular and plural, in both languages: the
// rail, the dashboards, the wizards and the categories manager show them.
import type { ArtifactKindDto } from "../bindings";
import type { Language } from "./translate";

// `feminine`: the words that agree with the kind take their feminine form ("Nueva Skill").
type Forms = { singular: string; plural: string; feminine?: true };

export const typeLabels: Record<ArtifactKindDto, Record<Language, Forms>> = {
  flow: { en: { singular: "Flow", plural: "Flows" }, es: { singular: "Flujo", plural: "Flujos" } },
  prompt: { en: { singular: "Prompt", plural: "Prompts" }, es: { singular: "Prompt", plural: "Prompts" } },
  content: { en: { singular: "Content", plural: "Contents" }, es: { singular: "Contenido", plural: "Contenidos" } },
  context: { en: { singular: "Context", plural: "Contexts" }, es: { singular: "Contexto", plural: "Contextos" } },
  skill: { en: { singular: "Skill", plural: "Skills" }, es: { singular: "Skill", plural: "Skills", feminine: true } },
  command: { en: { singular: "Command", plural: "Commands" }, es: { singular: "Command", plural: "Commands" } },
  agent: { en: { singular: "Agent", plural: "Agents" }, es: { singular: "Agent", plural: "Agents" } },
  memory: { en: { singular: "AGENTS.md", plural: "AGENTS.md" }, es: { singular: "AGENTS.md", plural: "AGENTS.md" } },
};

export function typeLabel(kind: ArtifactKindDto, language: Language, form: "singular" | "plural" = "singular"): string {
  return typeLabels[kind][language][form];
}

// For a sentence that names the kind ("{type}"): the singular in lower case.
export function typeInSentence(kind: ArtifactKindDto, language: Language): string {
  return typeLabel(kind, language).toLowerCase();
}

// The key of a text that agrees with the kind: `key`, or its "Feminine" form.
export function agreeingKey(key: string, kind: ArtifactKindDto, language: Language): string {
  return typeLabels[kind][language].feminine ? `${key}Feminine` : key;
}
