// The topics about the kinds that extend Claude Code: skills, commands, agents and
// AGENTS.md memories.
import { KIND_ICONS } from "../../../artifacts/kind-icons";
import { claudeUserPath } from "../target-paths";
import { featuredAndTagsPart } from "./featured-and-tags";
import type { Topic, TypeTopic } from "../topic-record";

const skill: TypeTopic = {
  kind: "skill",
  group: "integrate",
  order: 1,
  icon: KIND_ICONS.skill,
  gloss: { en: "Reusable Claude Code capabilities, defined in a SKILL.md.", es: "Capacidades reutilizables de Claude Code, definidas en un SKILL.md." },
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "A skill is a reusable Claude Code capability, defined in a SKILL.md file under skills/<slug>/.",
        es: "Una skill es una capacidad reutilizable de Claude Code, definida en un archivo SKILL.md dentro de skills/<slug>/.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To teach Claude a procedure or set of conventions that it activates when the description matches the task.",
        es: "Para enseñar a Claude un procedimiento o unas convenciones que activa cuando la descripción encaja con la tarea.",
      },
    },
  ],
  example: {
    en: [
      "---",
      "name: write-a-skill",
      "description: How to author a Claude Code skill",
      "allowed-tools: Read, Grep, Glob",
      "featured: true",
      "tags: [skills, claude-code]",
      "---",
      "",
      "# Write a skill",
      "",
      "When the user asks you to create a skill, follow these steps:",
      "",
      "1. Define the name and the description.",
      "2. Write the instructions in the body.",
    ].join("\n"),
    es: [
      "---",
      "name: write-a-skill",
      "description: Cómo redactar una skill de Claude Code",
      "allowed-tools: Read, Grep, Glob",
      "featured: true",
      "tags: [skills, claude-code]",
      "---",
      "",
      "# Escribir una skill",
      "",
      "Cuando el usuario te pida crear una skill, sigue estos pasos:",
      "",
      "1. Define el nombre y la descripción.",
      "2. Escribe las instrucciones en el cuerpo.",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [2, 2],
      label: { en: "name", es: "name" },
      body: {
        en: "The skill's human-readable name.",
        es: "Nombre legible de la skill.",
      },
    },
    {
      badge: 2,
      lines: [3, 3],
      label: { en: "description", es: "description" },
      body: {
        en: "Summary Claude uses to decide when to activate the skill. The most important field.",
        es: "Resumen que Claude usa para decidir cuándo activar la skill. Es el campo más importante.",
      },
    },
    {
      badge: 3,
      lines: [4, 4],
      label: { en: "allowed-tools", es: "allowed-tools" },
      body: {
        en: "Optional: limits the available tools (Claude Code format). There are also `model` and `disable-model-invocation`.",
        es: "Opcional: limita las herramientas disponibles (formato de Claude Code). También existen `model` y `disable-model-invocation`.",
      },
    },
    featuredAndTagsPart(4, [5, 7]),
    {
      badge: 5,
      lines: [9, 14],
      label: { en: "Body", es: "Cuerpo" },
      body: {
        en: "The markdown instructions Claude follows when it activates the skill.",
        es: "Las instrucciones en markdown que Claude sigue cuando activa la skill.",
      },
    },
  ],
  whenToUse: {
    en: [
      "When you want Claude to follow a repeatable procedure or set of conventions.",
      "When the task is specific enough to describe when to activate it.",
      "The description is what triggers the skill. Write it carefully.",
    ],
    es: [
      "Cuando querés que Claude siga un procedimiento o unas convenciones repetibles.",
      "Cuando la tarea es lo bastante específica como para describir cuándo activarla.",
      "La description es lo que dispara la skill. Escribila con cuidado.",
    ],
  },
  syncPath: claudeUserPath("skill"),
};

const command: TypeTopic = {
  kind: "command",
  group: "integrate",
  order: 2,
  icon: KIND_ICONS.command,
  gloss: { en: "Claude Code slash (/) commands, defined in markdown.", es: "Comandos de barra (/) de Claude Code, definidos en markdown." },
  relatedTopics: ["integration", "codex"],
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "A command is a Claude Code slash (/) command, defined in a markdown file.",
        es: "Un comando es un comando de barra (/) de Claude Code, definido en un archivo markdown.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To package an instruction you invoke by typing /name. The body is the instructions; $ARGUMENTS receives whatever you type after it.",
        es: "Para empaquetar una instrucción que invocás escribiendo /nombre. El cuerpo son las instrucciones; $ARGUMENTS recibe lo que escribís después.",
      },
    },
  ],
  example: {
    en: [
      "---",
      "description: Summarize the given file",
      "argument-hint: <path/to/file>",
      "allowed-tools: Read",
      "featured: true",
      "tags: [summary, utilities]",
      "---",
      "",
      "Read $ARGUMENTS and return a three-line summary.",
    ].join("\n"),
    es: [
      "---",
      "description: Resume el archivo indicado",
      "argument-hint: <ruta/al/archivo>",
      "allowed-tools: Read",
      "featured: true",
      "tags: [resumen, utilidades]",
      "---",
      "",
      "Lee $ARGUMENTS y devuelve un resumen de tres líneas.",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [2, 2],
      label: { en: "description", es: "description" },
      body: {
        en: "Required. What the command does; shown in Claude Code's / menu.",
        es: "Obligatorio. Lo que hace el comando; se muestra en el menú de / de Claude Code.",
      },
    },
    {
      badge: 2,
      lines: [3, 3],
      label: { en: "argument-hint", es: "argument-hint" },
      body: {
        en: "Optional. A hint of the arguments, shown as you type the command.",
        es: "Opcional. Pista de los argumentos que se muestra al escribir el comando.",
      },
    },
    {
      badge: 3,
      lines: [4, 4],
      label: { en: "allowed-tools", es: "allowed-tools" },
      body: {
        en: "Optional: limits the tools. There is also `model`.",
        es: "Opcional: limita las herramientas. También existe `model`.",
      },
    },
    featuredAndTagsPart(4, [5, 7]),
    {
      badge: 5,
      lines: [9, 9],
      label: { en: "Body", es: "Cuerpo" },
      body: {
        en: "The command's instructions. $ARGUMENTS receives whatever the user types after the command.",
        es: "Las instrucciones del comando. $ARGUMENTS recibe lo que el usuario escribe tras el comando.",
      },
    },
  ],
  whenToUse: {
    en: [
      "When you repeat the same instruction and want to invoke it with /name.",
      "When the action is short and self-contained.",
      "Use argument-hint to guide the expected arguments.",
      "A command reaches Claude Code only. Codex and Google Antigravity never receive it.",
    ],
    es: [
      "Cuando repetís la misma instrucción y querés invocarla con /nombre.",
      "Cuando la acción es corta y autocontenida.",
      "Usá argument-hint para guiar los argumentos esperados.",
      "Un comando llega solo a Claude Code. Codex y Google Antigravity nunca lo reciben.",
    ],
  },
  syncPath: claudeUserPath("command"),
};

const agent: TypeTopic = {
  kind: "agent",
  group: "integrate",
  order: 3,
  icon: KIND_ICONS.agent,
  gloss: { en: "Claude Code subagents with their own system prompt and tools.", es: "Subagentes de Claude Code con su propio system prompt y herramientas." },
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "An agent is a Claude Code subagent, defined in a markdown file with frontmatter.",
        es: "Un agente es un subagente de Claude Code, definido en un archivo markdown con frontmatter.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To delegate a scoped task to a subagent with its own system prompt and tools. Claude decides when to use it from its description.",
        es: "Para delegar una tarea acotada a un subagente con su propio system prompt y herramientas. Claude decide cuándo usarlo a partir de su description.",
      },
    },
  ],
  example: {
    en: [
      "---",
      "name: reviewer",
      "description: Reviews diffs and proposes PR comments",
      "tools: Read, Grep, Glob",
      "color: purple",
      "featured: true",
      "tags: [review, pr]",
      "---",
      "",
      "You are a reviewer subagent. Analyze the diff and propose",
      "clear, actionable PR comments.",
    ].join("\n"),
    es: [
      "---",
      "name: revisor",
      "description: Revisa diffs y propone comentarios de PR",
      "tools: Read, Grep, Glob",
      "color: purple",
      "featured: true",
      "tags: [revision, pr]",
      "---",
      "",
      "Eres un subagente revisor. Analiza el diff y propón",
      "comentarios de PR claros y accionables.",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [2, 2],
      label: { en: "name", es: "name" },
      body: {
        en: "The subagent's name.",
        es: "El nombre del subagente.",
      },
    },
    {
      badge: 2,
      lines: [3, 3],
      label: { en: "description", es: "description" },
      body: {
        en: "What it is for; Claude uses it to decide when to delegate work to it.",
        es: "Para qué sirve; Claude lo usa para decidir cuándo delegarle trabajo.",
      },
    },
    {
      badge: 3,
      lines: [4, 5],
      label: { en: "tools and color", es: "tools y color" },
      body: {
        en: "Optional: tools limits the tools; color (and `model`) tune its presentation and execution.",
        es: "Opcionales: tools limita las herramientas; color (y `model`) afinan su presentación y ejecución.",
      },
    },
    featuredAndTagsPart(4, [6, 8]),
    {
      badge: 5,
      lines: [10, 11],
      label: { en: "Body", es: "Cuerpo" },
      body: {
        en: "The subagent's system prompt: the instructions it follows.",
        es: "El system prompt del subagente: las instrucciones que sigue.",
      },
    },
  ],
  whenToUse: {
    en: [
      "When you want to delegate a scoped task to a specialized subagent.",
      "When that task deserves its own system prompt and a reduced tool set.",
      "Write a clear description. It is what Claude uses to decide when to delegate.",
    ],
    es: [
      "Cuando querés delegar una tarea acotada a un subagente especializado.",
      "Cuando esa tarea merece su propio system prompt y un conjunto reducido de herramientas.",
      "Escribí una description clara. Es lo que Claude usa para decidir cuándo delegar.",
    ],
  },
  syncPath: claudeUserPath("agent"),
};

const memory: TypeTopic = {
  kind: "memory",
  group: "integrate",
  order: 4,
  icon: KIND_ICONS.memory,
  gloss: { en: "Persistent project notes in an AGENTS.md, with no frontmatter.", es: "Notas persistentes del proyecto en un AGENTS.md, sin frontmatter." },
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "An AGENTS.md is free markdown, with no frontmatter. In VelData it lives at `contexts/<slug>/memories/<subpath>/AGENTS.md`.",
        es: "Un AGENTS.md es markdown libre, sin frontmatter. En VelData vive en `contexts/<slug>/memories/<subruta>/AGENTS.md`.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To give Claude Code, Codex and Google Antigravity persistent notes and conventions for the project or context. It is deployed alongside its context in the matching folder.",
        es: "Para dar a Claude Code, Codex y Google Antigravity notas y convenciones persistentes del proyecto o del contexto. Se despliega junto a su contexto en la carpeta correspondiente.",
      },
    },
    {
      q: { en: "What reaches a repository?", es: "¿Qué llega a un repositorio?" },
      a: {
        en: "Two files in the same folder: the `AGENTS.md` with the memory's body, which Codex and Antigravity read, and the CLAUDE.md link, a one-line `CLAUDE.md`, `@AGENTS.md`, through which Claude Code imports that same text. The global memory has no link: its body goes to `~/.claude/CLAUDE.md`, to `~/.codex/AGENTS.md` and to `~/.gemini/AGENTS.md`.",
        es: "Dos archivos en la misma carpeta: el `AGENTS.md` con el cuerpo de la memoria, que leen Codex y Antigravity, y el enlace CLAUDE.md, un `CLAUDE.md` de una sola línea, `@AGENTS.md`, con el que Claude Code importa ese mismo texto. La memoria global no tiene enlace: su cuerpo va a `~/.claude/CLAUDE.md`, a `~/.codex/AGENTS.md` y a `~/.gemini/AGENTS.md`.",
      },
    },
  ],
  example: {
    en: [
      "# Project notes",
      "",
      "- The team works in Spanish.",
      "- Branches follow the AA.MM.NNN format.",
      "- Do not touch files under Migrations/.",
    ].join("\n"),
    es: [
      "# Notas del proyecto",
      "",
      "- El equipo trabaja en español.",
      "- Las ramas siguen el formato AA.MM.NNN.",
      "- No toques los archivos bajo Migrations/.",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [1, 1],
      label: { en: "Plain markdown", es: "Markdown puro" },
      body: {
        en: "An ordinary heading. There is no frontmatter. The whole file is free markdown.",
        es: "Un encabezado normal. No hay frontmatter. El archivo entero es markdown libre.",
      },
    },
    {
      badge: 2,
      lines: [3, 5],
      label: { en: "Conventions", es: "Convenciones" },
      body: {
        en: "Notes Claude Code and Codex read as the project's memory. There is no frontmatter schema. An empty file gives a non-blocking warning. A line that is only `@AGENTS.md` would make the memory import itself: it is an error that blocks saving and distributing it. Mentioning `@AGENTS.md` inside a sentence is not. Add whatever the team must remember.",
        es: "Notas que Claude Code y Codex leen como memoria del proyecto. No hay esquema de frontmatter. Un archivo vacío da un aviso que no bloquea. Una línea que es solo `@AGENTS.md` haría que la memoria se importe a sí misma: es un error que impide guardarla y distribuirla. Mencionar `@AGENTS.md` dentro de una oración no lo es. Añadí lo que el equipo deba recordar.",
      },
    },
  ],
  whenToUse: {
    en: [
      "When there are project conventions or facts Claude Code and Codex should always remember.",
      "When you need no structure, since it is free markdown.",
      "Keep it short and concrete; it is context read in every session.",
    ],
    es: [
      "Cuando hay convenciones o datos del proyecto que Claude Code y Codex deben recordar siempre.",
      "Cuando no necesitás estructura, porque es markdown libre.",
      "Mantenelo breve y concreto; es contexto que se lee en cada sesión.",
    ],
  },
  syncPath: claudeUserPath("memory"),
};

export const integrateTopics: readonly Topic[] = [skill, command, agent, memory];
