// The "start here" topics: the overview, the first steps, how artifacts reach the
// repositories, and the two types to begin with.
import { Compass, Footprints, Plug } from "lucide-react";
import { KIND_ICONS } from "../../../artifacts/kind-icons";
import { EXAMPLE_CLONE, EXAMPLE_ORIGIN, EXAMPLE_WORKTREE } from "../example-repository";
import { featuredAndTagsPart } from "./featured-and-tags";
import type { GuideTopic, Topic, TypeTopic } from "../topic-record";

const overview: GuideTopic = {
  kind: "overview",
  group: "start",
  order: 0,
  emphasis: "prominent",
  icon: Compass,
  title: { en: "Overview", es: "Visión general" },
  gloss: { en: "The big picture: what Veltrix is and how the 8 types relate.", es: "El panorama: qué es Veltrix y cómo se relacionan los 8 tipos." },
  diagram: "type-map",
  relatedTopics: ["firststeps", "integration", "references"],
  qa: [
    {
      q: { en: "What is Veltrix?", es: "¿Qué es Veltrix?" },
      a: {
        en: "A desktop app for curating two things: the reusable pieces you build your prompts from, and your Claude Code configuration (skills, commands, agents and AGENTS.md memories). Veltrix brings that configuration to your repos and also mirrors it for OpenAI Codex and Google Antigravity.",
        es: "Una app de escritorio para curar dos cosas: las piezas reutilizables con las que armás tus prompts, y la configuración de Claude Code (skills, comandos, agentes y memorias AGENTS.md). Veltrix lleva esa configuración a tus repos y también la espeja para OpenAI Codex y Google Antigravity.",
      },
    },
    {
      q: { en: "How does it all fit together?", es: "¿Cómo encaja todo?" },
      a: {
        en: "Everything lives as files in data/, your data folder, which is a git repo. There are eight artifact types in two families: the ones that compose prompts and the ones that extend Claude Code. The latter are copied into each clone of your repos. The \"Bring artifacts to your repos\" topic shows how.",
        es: "Todo vive como archivos en data/, tu carpeta de datos, que es un repo git. Hay ocho tipos de artefacto en dos familias: los que componen prompts y los que extienden Claude Code. Los segundos se copian a cada clon de tus repos. El tema \"Llevar artefactos a tus repos\" muestra cómo.",
      },
    },
  ],
  sections: [
    {
      heading: { en: "How they relate", es: "Cómo se relacionan" },
      body: {
        en: "The types aren't islands. A Prompt embeds a Content, a Flow reads a Context, and a Context groups the skills, commands, agents and AGENTS.md memories that go to a repo. The References topic explains the links in detail. \"Bring artifacts to your repos\" covers how they reach each clone.",
        es: "Los tipos no son islas. Un Prompt inserta un Content, un Flow lee un Context, y un Context agrupa las skills, comandos, agentes y memorias AGENTS.md que van a un repo. El tema Referencias explica los enlaces en detalle. \"Llevar artefactos a tus repos\" cuenta cómo llegan a cada clon.",
      },
    },
  ],
};

const firststeps: GuideTopic = {
  kind: "firststeps",
  group: "start",
  order: 1,
  emphasis: "prominent",
  icon: Footprints,
  title: { en: "First steps", es: "Primeros pasos" },
  gloss: { en: "From zero to your first PR: create, edit, save and publish an artifact.", es: "De cero a tu primer PR: crear, editar, guardar y publicar un artefacto." },
  diagram: "first-steps",
  relatedTopics: ["integration", "prs"],
  qa: [
    {
      q: { en: "Where do I start?", es: "¿Por dónde empiezo?" },
      a: {
        en: "data/ is a cloned git repo with your configuration. Veltrix reads and writes the artifacts there. The simplest place to start is a Content or a Prompt.",
        es: "data/ es un repo git clonado con tu configuración. Veltrix lee y escribe los artefactos ahí. Lo más simple para arrancar es un Content o un Prompt.",
      },
    },
    {
      q: { en: "What's the cycle?", es: "¿Cómo es el ciclo?" },
      a: {
        en: "You create an artifact, edit it in the canvas and save. What you save becomes a change in git, ready to publish in a PR. The diagram walks through the four steps.",
        es: "Creás un artefacto, lo editás en el canvas y guardás. Lo guardado queda como un cambio en git, listo para publicar en un PR. El diagrama recorre los cuatro pasos.",
      },
    },
  ],
  sections: [
    {
      heading: { en: "Good to know", es: "Bueno saber" },
      body: {
        en: [
          "Hard errors block saving; warnings don't.",
          "The New button in the sidebar creates any artifact type.",
          "If you already have an open PR, saving again doesn't auto-publish. The file is flagged as a pending change and a \"Review & push\" notice appears. You confirm it to update that PR instead of creating another.",
          "Clones of your repos with a registered origin are added as targets on their own, with no setup step. The \"Bring artifacts to your repos\" topic explains what reaches each clone and how to check it.",
        ],
        es: [
          "Los errores duros bloquean el guardado; las advertencias no.",
          "El botón Nuevo de la barra lateral crea cualquier tipo de artefacto.",
          "Si ya tenés un PR abierto, al guardar de nuevo no se publica solo. El archivo queda marcado como cambio pendiente y aparece un aviso \"Revisar y publicar\". Lo confirmás para actualizar ese PR en vez de crear otro.",
          "Los clones de tus repos que tengan un origin registrado se agregan solos como destinos, sin paso de configuración. El tema \"Llevar artefactos a tus repos\" explica qué llega a cada clon y cómo revisarlo.",
        ],
      },
    },
  ],
};

const integration: GuideTopic = {
  kind: "integration",
  group: "start",
  order: 2,
  emphasis: "prominent",
  icon: Plug,
  title: { en: "Bring artifacts to your repos", es: "Llevar artefactos a tus repos" },
  gloss: { en: "How skills, commands, agents and AGENTS.md memories reach each local copy of a repo.", es: "Cómo llegan las skills, comandos, agentes y memorias AGENTS.md a cada copia local de un repo." },
  diagram: "integration",
  relatedTopics: ["context", "skill", "memory", "sync", "codex"],
  qa: [
    {
      q: { en: "What reaches my repos?", es: "¿Qué llega a mis repos?" },
      a: {
        en: "The four deployables: skills, commands, agents and AGENTS.md memories. Context values, prompts and flows stay in Veltrix. They build prompts, they don't configure Claude Code.",
        es: "Los cuatro deployables: skills, comandos, agentes y memorias AGENTS.md. Los valores del contexto, los prompts y los flows se quedan en Veltrix. Sirven para armar prompts, no para configurar Claude Code.",
      },
    },
    {
      q: { en: "How does Veltrix know where to put them?", es: "¿Cómo sabe Veltrix dónde ponerlos?" },
      a: {
        en: "Each context has targets: the local folders its deployables are copied into. If the context registers its repo URL (its origin), Veltrix finds the clones on its own, from the first launch and with no setup step. You can also add any folder with \"Add target\".",
        es: "Cada contexto tiene destinos: las carpetas locales donde se copian sus deployables. Si el contexto registra la URL de su repo (su origin), Veltrix encuentra los clones solo, desde el primer arranque y sin paso de configuración. También podés agregar cualquier carpeta con \"Agregar destino\".",
      },
    },
  ],
  sections: [
    {
      heading: { en: "What gets distributed", es: "Qué se distribuye" },
      body: {
        en: [
          "Skills: each one's whole folder, at `.claude/skills/<slug>/`.",
          "Commands: `.claude/commands/<slug>.md`.",
          "Agents: `.claude/agents/<slug>.md`.",
          "AGENTS.md memories: at the repo root, with no `.claude/`, the `AGENTS.md` with the body and beside it the CLAUDE.md link, `CLAUDE.md`, which imports it for Claude Code. A memory with a subpath goes to `<subpath>/AGENTS.md` and `<subpath>/CLAUDE.md`.",
          "Context values, prompts and flows stay in Veltrix.",
        ],
        es: [
          "Skills: la carpeta completa de cada una, en `.claude/skills/<slug>/`.",
          "Comandos: `.claude/commands/<slug>.md`.",
          "Agentes: `.claude/agents/<slug>.md`.",
          "Memorias AGENTS.md: en la raíz del repo, sin `.claude/`, el `AGENTS.md` con el cuerpo y a su lado el enlace CLAUDE.md, `CLAUDE.md`, que lo importa para Claude Code. Una memoria con subruta va a `<subruta>/AGENTS.md` y `<subruta>/CLAUDE.md`.",
          "Los valores del contexto, los prompts y los flows se quedan en Veltrix.",
        ],
      },
    },
    {
      heading: { en: "Origin and target", es: "Origen y destino" },
      body: {
        en: [
          "The origin is the repo's git URL. It lives in `contexts/<slug>/origins.yaml` and travels by PR: register it once and the whole team gets it.",
          "A target is a local folder on this machine where Veltrix copies the deployables. It never travels by PR: each person has their own.",
          "A context can have several targets at once, say the main clone and a worktree. They all receive the same files.",
        ],
        es: [
          "El origen es la URL git del repo. Vive en `contexts/<slug>/origins.yaml` y viaja por PR: la registrás una vez y todo el equipo la recibe.",
          "Un destino es una carpeta local de esta máquina donde Veltrix copia los deployables. No viaja por PR: cada persona tiene los suyos.",
          "Un contexto puede tener varios destinos a la vez, por ejemplo el clon principal y un worktree. Todos reciben lo mismo.",
        ],
      },
    },
    {
      heading: { en: "Auto-detection", es: "Detección automática" },
      body: {
        en: [
          "Register the context's origin in the context editor's \"Origins\" strip with \"Edit\". You can also do it from a target row with \"Register origin in the context\", which reads that folder's real URL.",
          "With an origin registered, the scan finds the clones and worktrees on your disk whose `origin` matches. It runs from the first launch, with no setup step, and repeats when the window regains focus and every 5 minutes.",
          "\"Auto-sync new targets\" (titlebar menu, \"Sync\" section) comes enabled. Each detected clone is added as a target, you get a toast, and it's recorded in \"Activity\".",
          "If you turn it off, a titlebar button opens the review modal, with \"Sync selected\" and \"Dismiss\". Turning it off removes no target already configured.",
        ],
        es: [
          "Registrá el origin del contexto en la tira \"Origins\" del editor de contexto, con \"Editar\". También podés hacerlo desde una fila de destino con \"Registrar origin en el contexto\", que lee la URL real de esa carpeta.",
          "Con un origin registrado, el escaneo encuentra los clones y worktrees de tu disco cuyo `origin` coincide. Corre desde el primer arranque, sin paso de configuración, y se repite al volver a la ventana y cada 5 minutos.",
          "\"Auto-sincronizar destinos nuevos\" (menú de la titlebar, sección \"Sincronización\") viene activado. Cada clon detectado se agrega como destino, te avisa con un toast y queda registrado en \"Actividad\".",
          "Si lo desactivás, aparece un botón en la titlebar que abre el modal de revisión, con \"Sincronizar seleccionados\" y \"Descartar\". Desactivarlo no quita ningún destino ya configurado.",
        ],
      },
    },
    {
      heading: { en: "Add a target by hand", es: "Agregar un destino a mano" },
      body: {
        en: [
          "\"Add target\", in the context's Targets section, accepts any existing folder. It doesn't need to be a git clone or have an origin.",
          "From \"Detect targets\", \"Add folder manually\" checks more: the folder exists, `.git/` is a folder, it has an `origin`, and that origin matches this context.",
          "A worktree has `.git` as a file, not a folder, so that check fails with \"The folder is not a git clone (no `.git/`)\". For a worktree use \"Add target\".",
        ],
        es: [
          "\"Agregar destino\", en la sección Destinos del contexto, acepta cualquier carpeta existente. No hace falta que sea un clon git ni que tenga origin.",
          "Desde \"Detectar destinos\", \"Agregar carpeta manualmente\" valida más: la carpeta existe, `.git/` es una carpeta, tiene `origin` y ese origin coincide con este contexto.",
          "Un worktree tiene `.git` como archivo, no como carpeta, así que esa validación falla con \"La carpeta no es un clon de git (falta `.git/`)\". Para un worktree usá \"Agregar destino\".",
        ],
      },
    },
    {
      heading: { en: "A complete example", es: "Ejemplo completo" },
      body: {
        en: "The Brennick context registers the origin `" + EXAMPLE_ORIGIN + "`. On your disk you have the clone `" + EXAMPLE_CLONE + "` and the worktree `" + EXAMPLE_WORKTREE + "`. The scan finds them and, with auto-sync on, adds them as targets. From then on both receive the same `.claude/skills/`, `.claude/commands/` and `.claude/agents/` folders and the same `AGENTS.md` with its CLAUDE.md link at the root. Whatever was unversioned at those paths is replaced; a file Veltrix had not written, with other content, is first kept beside it as `<name>.veltrix-backup`. If you modify or delete a copy in either target, Veltrix restores it from VelData. What the repository versions is left alone.",
        es: "El contexto Brennick registra el origin `" + EXAMPLE_ORIGIN + "`. En tu disco tenés el clon `" + EXAMPLE_CLONE + "` y el worktree `" + EXAMPLE_WORKTREE + "`. El escaneo los encuentra y, con auto-sync activado, los agrega como destinos. Desde ese momento los dos reciben las mismas carpetas `.claude/skills/`, `.claude/commands/` y `.claude/agents/`, y el mismo `AGENTS.md` con su enlace CLAUDE.md en la raíz. Lo que había sin versionar en esas rutas se reemplaza; un archivo que Veltrix no había escrito, con otro contenido, se guarda primero a su lado como `<nombre>.veltrix-backup`. Si modificás o borrás una copia en cualquiera de los dos, Veltrix la restaura desde VelData. Lo que versiona el repositorio no se toca.",
      },
    },
    {
      heading: { en: "Check it and common problems", es: "Verificar y problemas comunes" },
      body: {
        en: [
          "The context's Targets list shows each folder's state: \"Paused\", \"Folder deleted\", and the \"Sync now\" button to force a cycle. A target that keeps re-syncing pauses itself. \"Resume\" picks it back up.",
          "The \"Activity\" panel records target additions, distribution and failures. The row of a target inside a repository shows whether git failed, what the repository publishes and the changed files left in a skill the repository publishes. The \"Sync\" topic explains what is left to the repository.",
          "Missing a folder? Check that the origin in the \"Origins\" strip matches that clone's real `origin` (`git remote get-url origin`).",
          "The scan has limits. It only walks your home folder `~`, up to 6 levels deep, within 30 seconds. It skips `node_modules`, `target`, `dist`, `build` and every folder starting with a dot. Anything outside that isn't detected. Add it with \"Add target\".",
        ],
        es: [
          "La lista Destinos del contexto muestra el estado de cada carpeta: \"En pausa\", \"Carpeta eliminada\" y el botón \"Sincronizar ahora\" para forzar un ciclo. Un destino que no para de re-sincronizarse se pausa solo. \"Reanudar\" lo retoma.",
          "El panel \"Actividad\" registra las altas, las distribuciones y sus fallos. La fila de un destino que está en un repositorio muestra si git falló, qué publica el repositorio y los archivos modificados que quedaron en una skill del repositorio. El tema \"Sync\" explica qué queda para el repositorio.",
          "¿Falta una carpeta? Revisá que el origin de la tira \"Origins\" coincida con el `origin` real de ese clon (`git remote get-url origin`).",
          "El escaneo tiene límites. Recorre solo tu carpeta personal `~`, hasta 6 niveles, con un tope de 30 segundos. Saltea `node_modules`, `target`, `dist`, `build` y toda carpeta que empieza con punto. Lo que queda afuera no se detecta. Agregalo con \"Agregar destino\".",
        ],
      },
    },
  ],
};

const content: TypeTopic = {
  kind: "content",
  group: "start",
  order: 3,
  emphasis: "prominent",
  icon: KIND_ICONS.content,
  gloss: { en: "Reusable markdown fragments embedded into prompts and flows.", es: "Fragmentos de markdown reutilizables que se insertan en prompts y flujos." },
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "A content is a reusable markdown fragment, identified by its `slug`.",
        es: "Un contenido es un fragmento de markdown reutilizable, identificado por su `slug`.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "A reference embeds it into prompts and flows, so you never repeat the same text. Its `type` field decides what is emitted. With `xml`, only its top-level XML blocks are emitted and the prose stays a human-only note. With `simple`, the default, the whole body is published as-is.",
        es: "Se inserta en prompts y flujos mediante una referencia, para no repetir el mismo texto. Su campo `type` decide qué se emite. Con `xml` se emiten solo sus bloques XML de primer nivel y la prosa queda como nota para humanos. Con `simple`, el valor por defecto, se publica todo el cuerpo tal cual.",
      },
    },
  ],
  example: {
    en: [
      "---",
      "slug: review-rules",
      "title: Review rules",
      "description: Rules embedded into the review prompts",
      "type: xml",
      "featured: true",
      "tags: [rules, review]",
      "---",
      "",
      "Human-only text that is NOT emitted when this content is embedded.",
      "",
      "<rules>",
      "- Always cite evidence from the repo.",
      "- Comment in Spanish and in a collaborative tone.",
      "</rules>",
    ].join("\n"),
    es: [
      "---",
      "slug: reglas-de-revision",
      "title: Reglas de revisión",
      "description: Reglas que se insertan en los prompts de revisión",
      "type: xml",
      "featured: true",
      "tags: [reglas, revision]",
      "---",
      "",
      "Texto humano que NO se emite al insertar este contenido.",
      "",
      "<reglas>",
      "- Cita siempre evidencia del repo.",
      "- Comenta en español y en tono colaborativo.",
      "</reglas>",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [1, 4],
      label: { en: "Frontmatter", es: "Frontmatter" },
      body: {
        en: "The content's metadata: the slug (its identity, derived from the filename), the title and the description.",
        es: "Metadatos del contenido: el slug (su identidad, derivada del nombre del archivo), el title y la description.",
      },
    },
    {
      badge: 2,
      lines: [5, 5],
      label: { en: "type", es: "type" },
      body: {
        en: "The emission type. With simple, the default (the line is omitted), the whole body is published as-is. With xml, only the top-level XML tags are emitted and the surrounding prose is dropped. Here it is xml.",
        es: "El tipo de emisión. Con simple, el valor por defecto (se omite la línea), se publica todo el cuerpo tal cual. Con xml se emiten solo las etiquetas XML de primer nivel y se descarta la prosa que las rodea. Acá es xml.",
      },
    },
    {
      badge: 3,
      lines: [6, 8],
      label: { en: "featured and tags", es: "featured y tags" },
      body: {
        en: "Optional Veltrix metadata: featured marks it as featured in listings; tags allows up to 2 kebab-case tags and always goes last in the frontmatter.",
        es: "Metadatos de Veltrix, opcionales: featured lo marca como destacado en los listados; tags admite hasta 2 etiquetas kebab-case y siempre va al final del frontmatter.",
      },
    },
    {
      badge: 4,
      lines: [10, 10],
      label: { en: "Human-only prose", es: "Prosa para humanos" },
      body: {
        en: "Reference text that, with type: xml, is NOT emitted when the content is embedded. Useful for notes or explanations.",
        es: "Texto de referencia que, con type: xml, NO se emite al insertar el contenido. Sirve para anotar o explicar.",
      },
    },
    {
      badge: 5,
      lines: [12, 15],
      label: { en: "Emitted block", es: "Bloque emitido" },
      body: {
        en: "Top-level XML tags ARE emitted when the content is embedded. This is what you actually want to reuse.",
        es: "Las etiquetas XML de primer nivel SÍ se emiten al insertar el contenido. Aquí va lo que de verdad querés reutilizar.",
      },
    },
  ],
  whenToUse: {
    en: [
      "When the same text (rules, output format, instructions) repeats across several prompts or flows.",
      "When you want a single source of truth for that text.",
      "Choose type: simple to publish the whole body as-is; type: xml to emit only the tags and drop the prose.",
      "With type: xml, wrap in XML tags what must be emitted and leave as prose what is only for humans.",
    ],
    es: [
      "Cuando el mismo texto (reglas, formato de salida, instrucciones) se repite en varios prompts o flujos.",
      "Cuando querés una única fuente de verdad para ese texto.",
      "Elegí type: simple para publicar todo el cuerpo tal cual; type: xml para emitir solo las etiquetas y descartar la prosa.",
      "Con type: xml, envolvé en etiquetas XML lo que deba emitirse y dejá como prosa lo que sea solo para humanos.",
    ],
  },
};

const prompt: TypeTopic = {
  kind: "prompt",
  group: "start",
  order: 4,
  emphasis: "prominent",
  icon: KIND_ICONS.prompt,
  gloss: { en: "Prompt compositions made of ordered blocks.", es: "Composiciones de prompt hechas de bloques ordenados." },
  qa: [
    {
      q: { en: "What is it?", es: "¿Qué es?" },
      a: {
        en: "A prompt is a composition made of ordered blocks: prose and references to other artifacts.",
        es: "Un prompt es una composición hecha de bloques ordenados: prosa y referencias a otros artefactos.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To build a reusable prompt out of pieces instead of one monolithic text. Blocks can be chained and can reuse contents.",
        es: "Para construir un prompt reutilizable a partir de piezas, en lugar de un único texto monolítico. Los bloques pueden encadenarse y reutilizar contenidos.",
      },
    },
  ],
  example: {
    en: [
      "---",
      "slug: review-base",
      "title: Review base",
      "description: Reusable base prompt for reviews",
      "context: brennick",
      "featured: true",
      "tags: [review, code]",
      "---",
      "",
      "<!-- block: rich_text -->",
      "You are an expert code reviewer.",
      "<!-- /block -->",
      "",
      "<!-- block: content_ref slug=review-rules -->",
      "",
      "<!-- block: rich_text linked_to_prev=true -->",
      "Apply the rules above as constraints.",
      "<!-- /block -->",
    ].join("\n"),
    es: [
      "---",
      "slug: revision-base",
      "title: Revisión base",
      "description: Prompt base reutilizable para revisiones",
      "context: brennick",
      "featured: true",
      "tags: [revision, codigo]",
      "---",
      "",
      "<!-- block: rich_text -->",
      "Eres un revisor de código experto.",
      "<!-- /block -->",
      "",
      "<!-- block: content_ref slug=reglas-de-revision -->",
      "",
      "<!-- block: rich_text linked_to_prev=true -->",
      "Aplica las reglas anteriores como restricciones.",
      "<!-- /block -->",
    ].join("\n"),
  },
  parts: [
    {
      badge: 1,
      lines: [1, 5],
      label: { en: "Frontmatter", es: "Frontmatter" },
      body: {
        en: "slug, title and description, plus an optional context that filters the available {{context.X}} placeholders.",
        es: "slug, title y description, más un context opcional que filtra los marcadores {{context.X}} disponibles.",
      },
    },
    featuredAndTagsPart(2, [6, 8]),
    {
      badge: 3,
      lines: [10, 12],
      label: { en: "rich_text block", es: "Bloque rich_text" },
      body: {
        en: "Free prose. The text you write directly, delimited by block comments.",
        es: "Prosa libre. Es el texto que escribís directamente, delimitado por comentarios de bloque.",
      },
    },
    {
      badge: 4,
      lines: [14, 14],
      label: { en: "content_ref block", es: "Bloque content_ref" },
      body: {
        en: "Embeds a content by its slug, without copying its text. A single source of truth.",
        es: "Inserta un contenido por su slug, sin copiar su texto. Una sola fuente de verdad.",
      },
    },
    {
      badge: 5,
      lines: [16, 18],
      label: { en: "Linked block", es: "Bloque enlazado" },
      body: {
        en: "linked_to_prev=true chains this block to the previous one. In the output they're emitted together with no blank line between them (a single \\n instead of \\n\\n). In the editor they appear in an amber group.",
        es: "linked_to_prev=true encadena este bloque con el anterior. En la salida se emiten juntos, sin línea en blanco entre ellos (un solo \\n en vez de \\n\\n). En el editor se agrupan en un marco ámbar.",
      },
    },
  ],
  whenToUse: {
    en: [
      "When you want a reusable prompt assembled from pieces.",
      "When several prompts share rules or format, extract them into a content and reference it.",
      "Use the context to parameterize placeholders without touching the body.",
    ],
    es: [
      "Cuando querés un prompt reutilizable montado a partir de piezas.",
      "Cuando varios prompts comparten reglas o formato, extraelos a un contenido y referencialo.",
      "Usá el contexto para parametrizar marcadores sin tocar el cuerpo.",
    ],
  },
};

export const startTopics: readonly Topic[] = [overview, firststeps, integration, content, prompt];
