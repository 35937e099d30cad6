import type { ExamplePart } from "../topic-record";

// Veltrix's own frontmatter fields, explained alike in the prompt, skill, command and
// agent examples.
export function featuredAndTagsPart(badge: number, lines: readonly [number, number]): ExamplePart {
  return {
    badge,
    lines,
    label: { en: "featured and tags", es: "featured y tags" },
    body: {
      en: "Optional Veltrix metadata: featured marks it as featured; tags allows up to 2 kebab-case tags and always goes last in the frontmatter.",
      es: "Metadatos de Veltrix, opcionales: featured lo marca como destacado; tags admite hasta 2 etiquetas kebab-case y siempre va al final del frontmatter.",
    },
  };
}
