// The topics about sync, pull requests and the Codex copies.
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
  qa: [
    {
      q: { en: "What is sync?", es: "¿Qué es el sync?" },
      a: {
        en: "VelData is the only editable source of managed artifacts. Veltrix distributes valid sources to each context's targets. You can edit the source in Veltrix or directly in VelData.",
        es: "VelData es la única fuente editable de los artefactos administrados. Veltrix distribuye sus fuentes válidas a los destinos de cada contexto. Podés editar la fuente desde Veltrix o directamente en VelData.",
      },
    },
    {
      q: { en: "What happens if I edit a copy?", es: "¿Qué pasa si edito una copia?" },
      a: {
        en: "Veltrix restores copies that are changed or deleted. Those changes never flow back to VelData. To keep a change, edit its source in VelData, or commit it in the target's repository if that file is the repository's to publish.",
        es: "Veltrix restaura las copias que se modifican o borran. Esos cambios nunca vuelven a VelData. Para conservar un cambio, editá la fuente en VelData, o commitealo en el repositorio del destino si ese archivo lo tiene que publicar el repositorio.",
      },
    },
  ],
  sections: [
    {
      heading: { en: "What syncs", es: "Qué se sincroniza" },
      body: {
        en: "Only deployables (skills, commands, agents and AGENTS.md memories) reach Claude Code. Contents, prompts, flows and context values do not sync. The same deployables are also copied into the Codex and Google Antigravity layouts, except commands. New targets are added automatically by default (\"Auto-sync new targets\" in the titlebar menu).",
        es: "Solo los deployables (skills, comandos, agentes y memorias AGENTS.md) llegan a Claude Code. Los contenidos, prompts, flujos y valores de contexto no se sincronizan. Los mismos deployables se copian además en los layouts de Codex y de Google Antigravity, salvo los comandos. Los destinos nuevos se agregan solos por defecto (\"Auto-sincronizar destinos nuevos\" en el menú de la titlebar).",
      },
    },
    {
      heading: { en: "Replacements, withdrawals and invalid sources", es: "Reemplazos, retiros y fuentes inválidas" },
      body: {
        en: [
          "Veltrix replaces whatever is at each path it distributes. In your home folder (`~/.claude`, `~/.codex`, `~/.agents` and `~/.gemini`) it always does. The same goes for the clones Veltrix detects and the folders Corvane registers: their first pass replaces what they have unversioned at those paths. A file Veltrix did not write, with other content, or a copy changed since Veltrix wrote it, is first kept beside it as `<name>.veltrix-backup` (or `<name>.veltrix-backup-1`, `-2` … when that name is taken).",
          "When a source disappears from VelData, its copies are withdrawn after a few waiting cycles. A copy someone changed stays: in a skill folder the target's repository publishes, the target row lists it until you delete it; anywhere else it is no longer synced, and Activity says so.",
          "An invalid source is neither written nor withdrawn: it keeps its last valid installation and reports the problem.",
          "Veltrix does not write through hard links, or through symbolic links below the target root, such as in `.codex`, `.agents`, `.gemini` or a memory folder; only an alias of the root, of the folders above it or of `.claude` works. If an alias starts pointing at another folder, or a copy's folder is replaced, that write and that withdrawal fail, the row stays and the file in the new folder is left alone. Removing the target and adding it again clears it.",
          "Nothing is imported from the targets.",
          "Until you accept the notice Veltrix shows the first time a profile opens, nothing is distributed.",
        ],
        es: [
          "Veltrix reemplaza lo que haya en cada ruta que distribuye. En tu carpeta personal (`~/.claude`, `~/.codex`, `~/.agents` y `~/.gemini`) lo hace siempre. Vale también para los clones que Veltrix detecta y las carpetas que registra Corvane: su primera pasada reemplaza lo que tengan sin versionar en esas rutas. Un archivo que Veltrix no escribió, con otro contenido, o una copia modificada después de que Veltrix la escribió, se guarda primero a su lado como `<nombre>.veltrix-backup` (o `<nombre>.veltrix-backup-1`, `-2` … si ese nombre ya existe).",
          "Cuando una fuente desaparece de VelData, sus copias se retiran después de unos ciclos de espera. Una copia que alguien modificó queda: en una carpeta de skill que publica el repositorio del destino, la fila del destino la lista hasta que la borres; en cualquier otro lugar deja de sincronizarse, y Actividad lo avisa.",
          "Una fuente inválida no se escribe ni se retira: conserva su última instalación válida y muestra el problema.",
          "Veltrix no escribe a través de hard links ni de enlaces simbólicos debajo de la raíz del destino, como en `.codex`, `.agents`, `.gemini` o una carpeta de memoria; solo sirve un alias de la raíz, de sus carpetas superiores o de `.claude`. Si un alias pasa a apuntar a otra carpeta, o la carpeta de una copia se reemplaza, esa escritura y ese retiro fallan, la fila queda y el archivo de la carpeta nueva no se toca. Se destraba quitando el destino y volviéndolo a agregar.",
          "Nada se importa desde los destinos.",
          "Hasta que aceptás el aviso que Veltrix muestra la primera vez que se abre un perfil, no se distribuye nada.",
        ],
      },
    },
    {
      heading: { en: "What the target's repository versions", es: "Lo que versiona el repositorio del destino" },
      body: {
        en: [
          "What the git of the repository a target sits in versions belongs to the repository. Veltrix neither writes, withdraws nor compares it. The target row says how many outputs the repository publishes and lists them.",
          "The `.git/info/exclude` block: Veltrix writes into that file of the repository, between a start marker and an end marker, the exact path of each copy it writes there, file by file. That keeps those copies out of `git status`, and lets git `pull` or `checkout` a branch that versions one of those paths. The rest of the file is left alone. An entry goes once no target of that repository receives that path any more.",
          "To publish in the repository a file at a path Veltrix distributes: pause the target, write the file, add it with `git add -f` (the path is in the block, which is why `-f` is needed), commit it and resume the target. From that commit on the path is the repository's, and Veltrix neither writes nor withdraws it.",
          "When the repository starts versioning a skill, even a single file of it, that skill's folder belongs to the repository for that provider (`.claude/skills/<slug>/` or `.agents/skills/<slug>/`) and Veltrix stops writing there. The copies Veltrix had written that are still intact are withdrawn after the wait. The ones someone changed stay, and the target row lists them until you delete them. The other provider's folder still receives the whole skill. If the branch stops versioning it, the skill is distributed whole again.",
          "If the repository versions a memory's `AGENTS.md` and not its `CLAUDE.md`, Veltrix writes the CLAUDE.md link, which imports the repository's text. If it versions the `CLAUDE.md` and not the `AGENTS.md`, Veltrix writes the `AGENTS.md` with VelData's body: Claude Code reads the repository's text, and Codex and Antigravity read VelData's. The target row says who publishes each file.",
          "If git fails in a target that sits inside a repository, Veltrix skips that target and the row shows the error with the path of the `.git` it found.",
        ],
        es: [
          "Lo que versiona el git del repositorio donde está un destino es del repositorio. Veltrix no lo escribe, no lo retira y no lo compara. La fila del destino dice cuántas salidas publica el repositorio y las lista.",
          "El bloque de `.git/info/exclude`: Veltrix anota en ese archivo del repositorio, entre una marca de inicio y otra de fin, la ruta exacta de cada copia que escribe ahí, archivo por archivo. Así esas copias no aparecen en `git status`, y git puede traer con `pull` o `checkout` una rama que versiona una de esas rutas. El resto del archivo no se toca. Una entrada sale cuando ningún destino de ese repositorio recibe ya esa ruta.",
          "Para publicar en el repositorio un archivo de una ruta que Veltrix distribuye: pausá el destino, escribí el archivo, agregalo con `git add -f` (la ruta está en el bloque, por eso hace falta `-f`), commitealo y reanudá el destino. Desde ese commit la ruta es del repositorio y Veltrix no la escribe ni la retira.",
          "Cuando el repositorio empieza a versionar una skill, aunque sea un solo archivo, la carpeta de esa skill es del repositorio para ese proveedor (`.claude/skills/<slug>/` o `.agents/skills/<slug>/`) y Veltrix deja de escribir ahí. Las copias que Veltrix había escrito y siguen intactas se retiran después de la espera. Las que alguien modificó quedan, y la fila del destino las lista hasta que las borres. La carpeta del otro proveedor sigue recibiendo la skill completa. Si la rama deja de versionarla, la skill vuelve a distribuirse entera.",
          "Si el repositorio versiona el `AGENTS.md` de una memoria y no su `CLAUDE.md`, Veltrix escribe el enlace CLAUDE.md, que importa el texto del repositorio. Si versiona el `CLAUDE.md` y no el `AGENTS.md`, Veltrix escribe el `AGENTS.md` con el cuerpo de VelData: Claude Code lee el texto del repositorio, y Codex y Antigravity el de VelData. La fila del destino dice quién publica cada archivo.",
          "Si git falla en un destino que está dentro de un repositorio, Veltrix saltea ese destino y la fila muestra el error con la ruta del `.git` que encontró.",
        ],
      },
    },
    {
      heading: { en: "Google Antigravity", es: "Google Antigravity" },
      body: {
        en: [
          "Every pass also prepares what Antigravity reads, even before the client is installed. In your home folder: skills at `<home>/.gemini/config/skills/<slug>/`, the global memory at `<home>/.gemini/AGENTS.md` and agents at `<home>/.gemini/config/agents/<slug>.md`.",
          "In a repository, Antigravity reads the skills at `.agents/skills/<slug>/` and the `AGENTS.md` memories Codex receives: Veltrix writes them once. Agents go to `.agents/agents/<slug>.md`.",
          "An agent arrives as Markdown with its `name`, its `description` and, when it lists them, its tool permissions under Antigravity's names: `Read` becomes `view_file`, `Glob` `find_by_name`, `Grep` `grep_search`, `Write` `write_to_file`, `Edit` `replace_file_content`, `Bash` `run_command`, `WebFetch` `read_url_content` and `WebSearch` `search_web`. Any other name, such as `Bash(git diff)`, is copied as is, and Antigravity may stop responding on a name it does not know. The agent uses the session's model.",
          "When two agents of a context share a name, Antigravity gets the one with the smaller Slug and Activity shows the other as skipped, with the reason; if the skipped one was installed, its copy is withdrawn unless someone changed it.",
          "Commands never reach Antigravity, and Veltrix leaves your personal manifests, such as `~/.gemini/config/skills.json`, alone. Activity confirms that a copy was written, not that Antigravity used it.",
        ],
        es: [
          "Cada pasada prepara también lo que lee Antigravity, aunque el cliente todavía no esté instalado. En tu carpeta personal: las skills en `<home>/.gemini/config/skills/<slug>/`, la memoria global en `<home>/.gemini/AGENTS.md` y los agentes en `<home>/.gemini/config/agents/<slug>.md`.",
          "En un repositorio, Antigravity lee las skills de `.agents/skills/<slug>/` y las memorias `AGENTS.md` que recibe Codex: Veltrix las escribe una sola vez. Los agentes van a `.agents/agents/<slug>.md`.",
          "Un agente llega como Markdown con su `name`, su `description` y, si los lista, sus permisos de herramientas con el nombre de Antigravity: `Read` pasa a `view_file`, `Glob` a `find_by_name`, `Grep` a `grep_search`, `Write` a `write_to_file`, `Edit` a `replace_file_content`, `Bash` a `run_command`, `WebFetch` a `read_url_content` y `WebSearch` a `search_web`. Cualquier otro nombre, como `Bash(git diff)`, se copia tal cual, y Antigravity puede no responder con un nombre que no conoce. El agente usa el modelo de la sesión.",
          "Si dos agentes de un contexto tienen el mismo nombre, Antigravity recibe el del Slug menor y Actividad muestra el otro como omitido, con el motivo; si el omitido ya estaba instalado, su copia se retira, salvo que alguien la haya modificado.",
          "Los comandos no llegan a Antigravity, y Veltrix no toca tus manifiestos personales, como `~/.gemini/config/skills.json`. Actividad confirma que se escribió una copia, no que Antigravity la haya usado.",
        ],
      },
    },
    {
      heading: { en: "Changing the data repository", es: "Cambiar de repositorio de datos" },
      body: {
        en: "When you pick another VelData clone, Veltrix mounts it and runs the usual pass on every target: the paths both repositories distribute end up with the new one's content, and the ones only the previous one distributed are withdrawn after the wait, except copies someone changed. What each target's repository versions is still left alone.",
        es: "Al elegir otro clon de VelData, Veltrix lo monta y hace la pasada de siempre en cada destino: las rutas que los dos repositorios distribuyen quedan con el contenido del nuevo, y las que solo distribuía el anterior se retiran después de la espera, salvo las copias que alguien modificó. Lo que versiona el repositorio de cada destino sigue sin tocarse.",
      },
    },
  ],
};

const prs: GuideTopic = {
  kind: "prs",
  group: "workflows",
  order: 1,
  icon: GitPullRequest,
  title: { en: "PRs", es: "PRs" },
  gloss: { en: "Publish your changes to the data repo as Pull Requests.", es: "Publicar tus cambios al repo de datos como Pull Requests." },
  diagram: "pr-cycle",
  qa: [
    {
      q: { en: "What is a PR here?", es: "¿Qué es un PR acá?" },
      a: {
        en: "data/ is a git repo. A PR proposes your changes to the shared repo to review and merge them. Veltrix creates, updates and closes PRs without leaving the app.",
        es: "data/ es un repo git. Un PR propone tus cambios al repo compartido para revisarlos y mergearlos. Veltrix crea, actualiza y cierra PRs sin salir de la app.",
      },
    },
    {
      q: { en: "What is it for?", es: "¿Para qué sirve?" },
      a: {
        en: "To share your configuration with the team in a reviewable way, instead of overwriting the repo directly. The diagram shows the lifecycle of a change.",
        es: "Para compartir tu configuración con el equipo de forma revisable, en vez de pisar el repo directamente. El diagrama muestra el ciclo de un cambio.",
      },
    },
  ],
  sections: [
    {
      heading: { en: "Catching up with main", es: "Ponerse al día con main" },
      body: {
        en: "Before publishing, Veltrix asks you to pull the latest changes from main. If one of your files and main diverge, it guides you to resolve it before continuing. That way your PR never falls behind the repo.",
        es: "Antes de publicar, Veltrix te pide traer los últimos cambios de main (pull). Si un archivo tuyo y main divergen, te guía para resolverlo antes de seguir. Así tu PR nunca queda atrasado respecto del repo.",
      },
    },
  ],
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
  qa: [
    {
      q: { en: "What is the Codex provider?", es: "¿Qué es el proveedor Codex?" },
      a: {
        en: "Every sync cycle writes, besides the Claude Code layout, the Codex layout into the same configured targets: memories as AGENTS.md, skills under .agents/skills/, and agents translated to .codex/agents/<slug>.toml. Both are always on, and no setting turns them off.",
        es: "Cada ciclo de sync escribe, además del layout de Claude Code, el layout de Codex en los mismos destinos configurados: memorias como AGENTS.md, skills bajo .agents/skills/ y agents traducidos a .codex/agents/<slug>.toml. Ambos están siempre activos y no hay un ajuste para apagarlos.",
      },
    },
    {
      q: { en: "Is it two-way?", es: "¿Es bidireccional?" },
      a: {
        en: "No. VelData is the editable source. Veltrix replaces whatever is at each path it distributes, first keeping a file it did not write, with other content, as `<name>.veltrix-backup`, and restores copies that are changed (keeping the changed one the same way) or deleted. What the target's repository versions is left alone. No copy changes flow back to VelData.",
        es: "No. VelData es la fuente editable. Veltrix reemplaza lo que haya en cada ruta que distribuye, guardando primero como `<nombre>.veltrix-backup` un archivo que no escribió y que tiene otro contenido, y restaura las copias que se modifican (guardando la modificada del mismo modo) o borran. Lo que versiona el repositorio del destino no se toca. Ningún cambio de una copia vuelve a VelData.",
      },
    },
  ],
  sections: [
    {
      heading: { en: "What deploys and where", es: "Qué se despliega y dónde" },
      body: {
        en: [
          "Memories go to `AGENTS.md`, with their body. In a repository, the `CLAUDE.md` in that folder is the CLAUDE.md link, which imports that `AGENTS.md` for Claude Code. The global memory goes to `~/.codex/AGENTS.md`, and `~/.claude/CLAUDE.md` has the same body.",
          "Skills go to `.agents/skills/<slug>/` unmodified, a shared open standard (https://agentskills.io) that both tools read.",
          "Agents go to `.codex/agents/<slug>.toml`, translated from Markdown to TOML (`name`, `description`, `developer_instructions`).",
          "Commands never deploy to Codex. Codex custom prompts are deprecated and global-only.",
          "Spec limits for skills: `name` lowercase, up to 64 chars and equal to the folder; `description` up to 1024; `model` is not in the Codex spec.",
        ],
        es: [
          "Las memorias van a `AGENTS.md`, con su cuerpo. En un repositorio, el `CLAUDE.md` de esa carpeta es el enlace CLAUDE.md, que importa ese `AGENTS.md` para Claude Code. La memoria global va a `~/.codex/AGENTS.md`, y `~/.claude/CLAUDE.md` tiene el mismo cuerpo.",
          "Las skills van a `.agents/skills/<slug>/` sin modificar, un estándar compartido (https://agentskills.io) que ambas herramientas leen.",
          "Los agents van a `.codex/agents/<slug>.toml`, traducidos de Markdown a TOML (`name`, `description`, `developer_instructions`).",
          "Los commands no se despliegan a Codex. Los custom prompts de Codex están deprecados y solo existen a nivel global.",
          "Límites de la spec para skills: `name` en minúsculas, hasta 64 caracteres e igual a la carpeta; `description` hasta 1024; `model` no está en la spec de Codex.",
        ],
      },
    },
    {
      heading: { en: "The accepted `tools` risk", es: "El riesgo aceptado de `tools`" },
      body: {
        en: "Codex has no per-tool allowlist, so an agent's `tools` field is not translated. An agent scoped to `Read, Grep` in Claude inherits the parent Codex session's sandbox. Under a `--yolo` / `danger-full-access` session it runs unrestricted. Veltrix never emits `sandbox_mode` either. If an agent must not run unrestricted, mark it as a draft.",
        es: "Codex no tiene allowlist por herramienta, así que el campo `tools` de un agent no se traduce. Un agent acotado a `Read, Grep` en Claude hereda el sandbox de la sesión padre de Codex. Bajo una sesión `--yolo` / `danger-full-access` corre sin restricción. Veltrix tampoco emite `sandbox_mode`. Si un agent no debe correr sin límites, marcá el agent como borrador.",
      },
    },
    {
      heading: { en: "Hand-written files and eclipsed copies", es: "Archivos escritos a mano y eclipsados" },
      body: {
        en: "A hand-written, unversioned `AGENTS.md` at a path Veltrix distributes is first kept as `AGENTS.md.veltrix-backup`, then replaced. To have the repository publish its own file, commit it: what the target's git versions belongs to the repository, and Veltrix neither writes nor withdraws it. An `AGENTS.override.md` next to a deployed `AGENTS.md` makes it inert for Codex. It is marked as eclipsed.",
        es: "Un `AGENTS.md` escrito a mano y sin versionar, en una ruta que Veltrix distribuye, primero se guarda como `AGENTS.md.veltrix-backup` y después se reemplaza. Para que el repositorio publique su propio archivo, commitealo: lo que versiona el git del destino es del repositorio, y Veltrix no lo escribe ni lo retira. Un `AGENTS.override.md` al lado de un `AGENTS.md` desplegado lo vuelve inerte para Codex. Se marca como eclipsado.",
      },
    },
  ],
};

export const workflowTopics: readonly Topic[] = [sync, prs, codex];
