// The topics about composing prompts: flows, contexts and how artifacts reference each other.
import { Share2 } from "lucide-react";
import { KIND_ICONS } from "../../../artifacts/kind-icons";
import type { GuideTopic, Topic, TypeTopic } from "../topic-record";

const flow: TypeTopic = {
  kind: "flow",
  group: "compose",
  order: 0,
  icon: KIND_ICONS.flow,
  gloss: { en: "Flows with declared inputs that generate a final prompt.", es: "Flujos con entradas declaradas que generan un prompt final." },
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "A flow is a composition with declared inputs and a body of blocks that uses them.",
        es: "Un flujo es una composición con entradas declaradas (inputs) y un cuerpo de bloques que las usa.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To generate a final prompt from parameters the user fills in. The body combines prose, inputs and contents through {{input.X}} and {{context.Y}} placeholders.",
        es: "Para generar un prompt final a partir de parámetros que el usuario rellena. El cuerpo combina prosa, entradas y contenidos mediante marcadores {{input.X}} y {{context.Y}}.",
      },
    },
  ],
  example: {
    en: [
      "slug: review-brennick",
      "title: Review Brennick",
      "description: Generates the review prompt for a PR",
      "context_ref: brennick",
      "inputs:",
      "  - name: target_branch",
      "    type: select",
      "    options: \"{{context.branches}}\"",
      "    default: \"{{context.default_branch}}\"",
      "    required: true",
      "  - name: pr_detail",
      "    type: file",
      "    accept:",
      "      - .md",
      "    required: true",
      "body:",
      "  - type: rich_text",
      "    content: |",
      "      You are an expert reviewer. Branch: {{input.target_branch}}.",
      "  - type: input_ref",
      "    input: pr_detail",
      "  - type: content_ref",
      "    slug: review-rules",
      "featured: true",
      "tags: [review, brennick]",
    ].join("\n"),
    es: [
      "slug: revision-brennick",
      "title: Revisión Brennick",
      "description: Genera el prompt de revisión para un PR",
      "context_ref: brennick",
      "inputs:",
      "  - name: rama_destino",
      "    type: select",
      "    options: \"{{context.branches}}\"",
      "    default: \"{{context.default_branch}}\"",
      "    required: true",
      "  - name: detalle_pr",
      "    type: file",
      "    accept:",
      "      - .md",
      "    required: true",
      "body:",
      "  - type: rich_text",
      "    content: |",
      "      Eres un revisor experto. Rama: {{input.rama_destino}}.",
      "  - type: input_ref",
      "    input: detalle_pr",
      "  - type: content_ref",
      "    slug: reglas-de-revision",
      "featured: true",
      "tags: [revision, brennick]",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [1, 4],
      label: { en: "Header", es: "Encabezado" },
      body: {
        en: "slug, title, description and context_ref, which binds the flow to a context (required if the body uses {{context.X}}).",
        es: "slug, title, description y context_ref, que enlaza el flujo a un contexto (obligatorio si el cuerpo usa {{context.X}}).",
      },
    },
    {
      badge: 2,
      lines: [5, 15],
      label: { en: "Inputs", es: "Entradas (inputs)" },
      body: {
        en: "The flow's parameters. Each input has a name, a type (text, long_text, select, file, xml_filter, simple_content, boolean), required, and its own config.",
        es: "Los parámetros del flujo. Cada entrada tiene name, type (text, long_text, select, file, xml_filter, simple_content, boolean), required y su propia configuración.",
      },
    },
    {
      badge: 3,
      lines: [16, 19],
      label: { en: "Body", es: "Cuerpo (body)" },
      body: {
        en: "The blocks assembled into the final prompt. Prose uses {{input.X}} and {{context.Y}} placeholders.",
        es: "Los bloques que se ensamblan en el prompt final. La prosa usa marcadores {{input.X}} y {{context.Y}}.",
      },
    },
    {
      badge: 4,
      lines: [20, 23],
      label: { en: "References", es: "Referencias" },
      body: {
        en: "input_ref inserts an input's value; content_ref inserts a content by its slug.",
        es: "input_ref inserta el valor de una entrada; content_ref inserta un contenido por su slug.",
      },
    },
    {
      badge: 5,
      lines: [24, 25],
      label: { en: "featured and tags", es: "featured y tags" },
      body: {
        en: "Optional Veltrix metadata: featured marks it as featured; tags allows up to 2 kebab-case tags and always goes last in the file.",
        es: "Metadatos de Veltrix, opcionales: featured lo marca como destacado; tags admite hasta 2 etiquetas kebab-case y siempre va al final del archivo.",
      },
    },
  ],
  whenToUse: {
    en: [
      "When the prompt depends on data that changes each run (a branch, a file, some notes).",
      "When you want a form with fields instead of editing text by hand.",
      "Bind a context with context_ref to reuse its values across inputs and body.",
    ],
    es: [
      "Cuando el prompt depende de datos que cambian en cada uso (una rama, un archivo, unas observaciones).",
      "Cuando querés una interfaz con campos en lugar de editar texto a mano.",
      "Enlazá un contexto con context_ref para reutilizar sus valores en las entradas y el cuerpo.",
    ],
  },
};

const context: TypeTopic = {
  kind: "context",
  group: "compose",
  order: 1,
  icon: KIND_ICONS.context,
  gloss: { en: "Groups what you bring to a repo (skills, commands, agents, AGENTS.md memories) plus the reusable values for prompts and flows.", es: "Agrupa lo que llevás a un repo (skills, comandos, agentes, memorias AGENTS.md) más los valores reutilizables para prompts y flujos." },
  relatedTopics: ["integration", "references", "flow"],
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "A context is a named folder, contexts/<slug>/. It groups the skills, commands, agents and AGENTS.md memories that go to a repo, plus a bag of typed values in values.yaml.",
        es: "Un contexto es una carpeta con nombre, contexts/<slug>/. Agrupa las skills, comandos, agentes y memorias AGENTS.md que van a un repo, más una bolsa de valores tipados en values.yaml.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To bring that configuration to each clone of the repo (its targets, detected through the origin it registers). Also to reuse data (branches, paths, references) across many prompts and flows through {{context.key}} placeholders.",
        es: "Para llevar esa configuración a cada clon del repo (sus destinos, detectados por el origin que registra). También para reutilizar datos (ramas, rutas, referencias) en muchos prompts y flujos a través de marcadores {{context.clave}}.",
      },
    },
  ],
  example: {
    en: [
      "slug: brennick",
      "title: Brennick",
      "description: Default values for the Brennick repos",
      "values:",
      "  - key: branches",
      "    type: list",
      "    value:",
      "      - 24.01.000",
      "      - 25.01.000",
      "  - key: default_branch",
      "    type: scalar",
      "    value: 25.01.000",
      "  - key: cs_rules",
      "    type: slug-ref",
      "    value: review-rules",
    ].join("\n"),
    es: [
      "slug: brennick",
      "title: Brennick",
      "description: Valores por defecto para los repos de Brennick",
      "values:",
      "  - key: branches",
      "    type: list",
      "    value:",
      "      - 24.01.000",
      "      - 25.01.000",
      "  - key: default_branch",
      "    type: scalar",
      "    value: 25.01.000",
      "  - key: cs_rules",
      "    type: slug-ref",
      "    value: reglas-de-revision",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [1, 3],
      label: { en: "Header", es: "Encabezado" },
      body: {
        en: "slug (the context's identity), title and description.",
        es: "slug (la identidad del contexto), title y description.",
      },
    },
    {
      badge: 2,
      lines: [4, 9],
      label: { en: "list value", es: "Valor list" },
      body: {
        en: "The values section holds the data. A list value is a list of strings.",
        es: "La sección values contiene los datos. Un valor list es una lista de cadenas.",
      },
    },
    {
      badge: 3,
      lines: [10, 12],
      label: { en: "scalar value", es: "Valor scalar" },
      body: {
        en: "A scalar value is a single string.",
        es: "Un valor scalar es una sola cadena.",
      },
    },
    {
      badge: 4,
      lines: [13, 15],
      label: { en: "slug-ref value", es: "Valor slug-ref" },
      body: {
        en: "A slug-ref references a Content by its slug. There is also list-of-slug-ref (a list of Content slugs).",
        es: "Un slug-ref referencia a un Content por su slug. También existe list-of-slug-ref (una lista de slugs de Content).",
      },
    },
  ],
  whenToUse: {
    en: [
      "To group the skills, commands, agents and AGENTS.md memories of a specific repo and bring them to each clone.",
      "When several prompts or flows share the same data (branches, paths, specs).",
      "When you want to change a value in one place and have it propagate everywhere.",
    ],
    es: [
      "Para agrupar las skills, comandos, agentes y memorias AGENTS.md de un repo concreto y llevarlos a cada clon.",
      "Cuando varios prompts o flujos comparten los mismos datos (ramas, rutas, especificaciones).",
      "Cuando querés cambiar un valor en un solo sitio y que se propague a todo.",
    ],
  },
};

const references: GuideTopic = {
  kind: "references",
  group: "compose",
  order: 2,
  icon: Share2,
  title: { en: "References", es: "Referencias" },
  gloss: { en: "How artifacts reference each other instead of copying.", es: "Cómo los artefactos se referencian entre sí en vez de copiarse." },
  diagram: "reference-graph",
  qa: [
    {
      q: { en: "What is a reference?", es: "¿Qué es una referencia?" },
      a: {
        en: "It connects one artifact to another by its `slug`, instead of copying its content. That keeps a single source of truth. You change the original and the change propagates to everything that references it.",
        es: "Conecta un artefacto con otro por su `slug`, en lugar de copiar su contenido. Así hay una sola fuente de verdad. Cambiás el original y el cambio se propaga a todo lo que lo referencia.",
      },
    },
    {
      q: { en: "Why does it matter?", es: "¿Por qué importa?" },
      a: {
        en: "References are what turn eight separate types into a system. The diagram shows who can reference whom, and with which token.",
        es: "Las referencias son lo que convierte ocho tipos sueltos en un sistema. El diagrama muestra quién puede referenciar a quién, y con qué token.",
      },
    },
  ],
  sections: [
    {
      heading: { en: "Resolution", es: "Resolución" },
      body: {
        en: "When assembling the final prompt, Veltrix resolves each reference. It pulls the Content's text, replaces placeholders with values from the Context or inputs, and follows slug-refs. A broken body reference (content_ref / prompt_ref / input_ref) is a hard error that blocks saving. So is a context slug-ref value pointing at a missing Content. A broken context_ref, by contrast, is only a warning, and an unresolved {{context.X}} is surfaced at render time.",
        es: "Al armar el prompt final, Veltrix resuelve cada referencia. Trae el texto del Content, reemplaza los marcadores por valores del Context o de las entradas, y sigue las slug-ref. Una referencia de cuerpo rota (content_ref / prompt_ref / input_ref) bloquea el guardado como error. Un slug-ref de contexto hacia un Content inexistente también. En cambio, un context_ref roto es solo una advertencia, y un {{context.X}} sin resolver se marca al renderizar.",
      },
    },
  ],
};

export const composeTopics: readonly Topic[] = [flow, context, references];
