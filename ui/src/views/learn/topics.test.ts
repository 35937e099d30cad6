import { describe, expect, it } from "vitest";
import { en } from "../../catalogue/en";
import { es } from "../../catalogue/es";
import type { Language } from "../../catalogue/translate";
import { codeRuns } from "./code-runs";
import { claudeRepositoryPath, DEPLOYABLE_KINDS, targetPaths } from "./target-paths";
import { groupTopics, relatedTopics, stepNeighbours, topicById, topicName, TOPICS } from "./topics";
import { GROUPS, isGuideTopic, type Topic } from "./topic-record";

const LANGUAGES: Language[] = ["en", "es"];
const topic = (id: string) => topicById(id)!;

// Every text a topic shows in one language.
function texts(topic: Topic, language: Language): string[] {
  const found = [topic.gloss[language], ...topic.qa.flatMap((entry) => [entry.q[language], entry.a[language]])];
  if (isGuideTopic(topic)) {
    found.push(topic.title[language]);
    for (const section of topic.sections) found.push(section.heading[language], ...[section.body[language]].flat());
  } else {
    found.push(topic.example[language], ...topic.whenToUse[language]);
    for (const part of topic.parts) found.push(part.label[language], part.body[language]);
  }
  return found;
}

const learnKeys = (dictionary: Record<string, string>) => Object.entries(dictionary).filter(([key]) => key.startsWith("learn."));

describe("the topic list", () => {
  it("holds the fifteen topics in order, each in its group", () => {
    expect(TOPICS.map((entry) => `${entry.kind}:${entry.group}:${entry.order}`)).toEqual([
      "overview:start:0", "firststeps:start:1", "content:start:3", "prompt:start:4", "flow:compose:0", "context:compose:1",
      "references:compose:2", "integration:start:2", "skill:integrate:1", "command:integrate:2", "agent:integrate:3",
      "memory:integrate:4", "sync:workflows:0", "prs:workflows:1", "codex:workflows:2",
    ]);
    expect(GROUPS.map((group) => groupTopics(group).map((entry) => entry.kind))).toEqual([
      ["overview", "firststeps", "integration", "content", "prompt"],
      ["flow", "context", "references"],
      ["skill", "command", "agent", "memory"],
      ["sync", "prs", "codex"],
    ]);
    expect(TOPICS.filter((entry) => entry.emphasis === "prominent").map((entry) => entry.kind)).toEqual(["overview", "firststeps", "content", "prompt", "integration"]);
  });

  it.each([
    ["overview", undefined, "firststeps"],
    ["firststeps", "overview", "integration"],
    ["prompt", "content", undefined],
    ["flow", undefined, "context"],
    ["references", "context", undefined],
    ["skill", undefined, "command"],
    ["memory", "agent", undefined],
    ["sync", undefined, "prs"],
    ["codex", "prs", undefined],
  ])("%s steps back to %s and on to %s, never out of its group", (id, previous, next) => {
    const steps = stepNeighbours(topic(id));
    expect([steps.previous?.kind, steps.next?.kind]).toEqual([previous, next]);
    for (const neighbour of [steps.previous, steps.next]) if (neighbour) expect(neighbour.group).toBe(topic(id).group);
  });

  it.each(["nope", "start", "constructor", "__proto__", "toString", ""])("%j names no topic", (id) => {
    expect(topicById(id)).toBeUndefined();
  });

  it("names guide topics by their title and type topics by their label, AGENTS.md for memory in both languages", () => {
    expect(topicName(topic("integration"), "es", "plural")).toBe("Llevar artefactos a tus repos");
    expect(topicName(topic("content"), "en", "plural")).toBe("Contents");
    expect(topicName(topic("content"), "es", "singular")).toBe("Contenido");
    for (const language of LANGUAGES) {
      expect([topicName(topic("memory"), language, "plural"), topicName(topic("memory"), language, "singular")]).toEqual(["AGENTS.md", "AGENTS.md"]);
    }
  });

  it("skips related ids that name no topic, so a list of only unknown ids gives none", () => {
    expect(relatedTopics(topic("integration")).map((entry) => entry.kind)).toEqual(["context", "skill", "memory", "sync", "codex"]);
    expect(relatedTopics({ ...topic("overview"), relatedTopics: ["nope", "constructor"] })).toEqual([]);
    expect(relatedTopics({ ...topic("overview"), relatedTopics: ["nope", "prs"] }).map((entry) => entry.kind)).toEqual(["prs"]);
    expect(["prs", "references", "content", "skill"].filter((id) => relatedTopics(topic(id)).length > 0)).toEqual([]);
  });
});

describe("target paths", () => {
  it("derives both Claude Code columns from the data folder's layout", () => {
    expect(DEPLOYABLE_KINDS.map((kind) => [kind, targetPaths(kind).claudeUser, targetPaths(kind).claudeRepository])).toEqual([
      ["skill", "<home>/.claude/skills/<slug>/SKILL.md", ".claude/skills/<slug>/"],
      ["command", "<home>/.claude/commands/<slug>.md", ".claude/commands/<slug>.md"],
      ["agent", "<home>/.claude/agents/<slug>.md", ".claude/agents/<slug>.md"],
      ["memory", "<home>/.claude/CLAUDE.md", "CLAUDE.md"],
    ]);
    expect(claudeRepositoryPath("command")).not.toContain("contexts");
  });

  it("gives the type topics of the deployable kinds their user-level path, and no other", () => {
    const synced = TOPICS.flatMap((entry) => (!isGuideTopic(entry) && entry.syncPath !== undefined ? [[entry.kind, entry.syncPath]] : []));
    expect(synced).toEqual(DEPLOYABLE_KINDS.map((kind) => [kind, targetPaths(kind).claudeUser]));
  });
});

describe("code runs", () => {
  it.each([
    ["by its `model` field", [["by its ", false], ["model", true], [" field", false]]],
    ["a single ` stays", [["a single ` stays", false]]],
    ["empty `` stays", [["empty `` stays", false]]],
    ["`a` then a trailing `", [["a", true], [" then a trailing `", false]]],
    ["at `.claude/skills/<slug>/`.", [["at ", false], [".claude/skills/<slug>/", true], [".", false]]],
    ["<slug> and {{context.X}}", [["<slug> and {{context.X}}", false]]],
  ])("%j", (text, runs) => {
    expect(codeRuns(text).map((run) => [run.text, run.code])).toEqual(runs);
  });
});

describe("the topic records", () => {
  it.each(TOPICS.map((entry) => [entry.kind, entry]))("%s has the same shape in both languages, with no list or text left empty", (_, entry) => {
    expect(entry.qa.length).toBe(entry.kind === "memory" ? 3 : 2);
    for (const language of LANGUAGES) expect(texts(entry, language).filter((text) => text.trim() === "")).toEqual([]);
    if (isGuideTopic(entry)) {
      expect(entry.sections.length).toBeGreaterThan(0);
      for (const section of entry.sections) {
        const [english, spanish] = [section.body.en, section.body.es];
        expect(typeof english).toBe(typeof spanish);
        if (!Array.isArray(english)) continue;
        expect(english.length).toBeGreaterThan(0);
        expect(english.length).toBe(spanish.length);
      }
      return;
    }
    expect(entry.parts.length).toBeGreaterThan(0);
    expect(entry.whenToUse.en.length).toBeGreaterThan(0);
    expect(entry.whenToUse.en.length).toBe(entry.whenToUse.es.length);
    const lines = entry.example.en.split("\n").length;
    expect(entry.example.es.split("\n").length).toBe(lines);
    entry.parts.forEach((part, index) => {
      expect(part.badge).toBe(index + 1);
      expect(part.lines[0]).toBeGreaterThanOrEqual(1);
      expect(part.lines[0]).toBeLessThanOrEqual(part.lines[1]);
      expect(part.lines[1]).toBeLessThanOrEqual(lines);
    });
  });

  it("keeps leading spaces, backslashes, placeholders, inner quotes and the Spanish sample names as written", () => {
    const prompt = topic("prompt");
    if (isGuideTopic(prompt)) throw new Error("prompt is a type topic");
    expect(prompt.parts[4].body.en).toContain("a single \\n instead of \\n\\n");
    expect(prompt.parts[0].body.es).toContain("{{context.X}}");
    expect(prompt.example.en.split("\n")[9]).toBe("<!-- block: rich_text -->");
    const exampleLine = (id: string, language: Language, line: number) => {
      const entry = topic(id);
      if (isGuideTopic(entry)) throw new Error(`${id} is a type topic`);
      return entry.example[language].split("\n")[line - 1];
    };
    expect([6, 8, 14, 19].map((line) => exampleLine("flow", "en", line))).toEqual([
      "  - name: target_branch",
      '    options: "{{context.branches}}"',
      "      - .md",
      "      You are an expert reviewer. Branch: {{input.target_branch}}.",
    ]);
    // Spanish keeps its own sample names on the same lines.
    expect([exampleLine("flow", "es", 6), exampleLine("flow", "es", 23), exampleLine("context", "es", 15)]).toEqual([
      "  - name: rama_destino",
      "    slug: reglas-de-revision",
      "    value: reglas-de-revision",
    ]);
    expect(exampleLine("command", "en", 9)).toBe("Read $ARGUMENTS and return a three-line summary.");
    expect(texts(topic("sync"), "en").join("\n")).toContain('("Auto-sync new targets" in the titlebar menu)');
    expect(texts(topic("sync"), "en").join("\n")).toContain("Any other name, such as `Bash(git diff)`, is copied as is");
    expect(texts(topic("memory"), "es").join("\n")).toContain("`contexts/<slug>/memories/<subruta>/AGENTS.md`");
  });

  it("say nothing this build does not do on Linux", () => {
    const banned = ["C:\\", "junction", "without a backup", "sin copia de respaldo", "even if someone changed", "aunque alguien las haya modificado", "torlane"];
    const all = [
      ...LANGUAGES.flatMap((language) => TOPICS.flatMap((entry) => texts(entry, language))),
      ...learnKeys(en).map(([, text]) => text),
      ...learnKeys(es).map(([, text]) => text),
    ];
    const found = all.flatMap((text) => banned.filter((word) => text.toLowerCase().includes(word.toLowerCase())).map((word) => `${word}: ${text}`));
    expect(found).toEqual([]);
  });
});

// The interface's labels as the guide quotes them; a key the catalogue holds must read the same.
const QUOTED_LABELS: [string, string, string][] = [
  ["canvas.addTarget", "Add target", "Agregar destino"],
  ["canvas.detectTargets", "Detect targets", "Detectar destinos"],
  ["canvas.detectAddManual", "Add folder manually", "Agregar carpeta manualmente"],
  ["canvas.originsTitle", "Origins", "Origins"],
  ["canvas.originsEdit", "Edit", "Editar"],
  ["sync.target.registerOrigin", "Register origin in the context", "Registrar origin en el contexto"],
  ["sync.target.paused", "Paused", "En pausa"],
  ["sync.target.rootMissing", "Folder deleted", "Carpeta eliminada"],
  ["sync.target.syncNow", "Sync now", "Sincronizar ahora"],
  ["sync.activity", "Activity", "Actividad"],
  ["sync.newTargets.syncSelected", "Sync selected", "Sincronizar seleccionados"],
  ["sync.newTargets.dismiss", "Dismiss", "Descartar"],
  ["settings.autoSyncNewTargets", "Auto-sync new targets", "Auto-sincronizar destinos nuevos"],
  ["settings.sync", "Sync", "Sincronización"],
  ["pr.reviewAndPush", "Review & push", "Revisar y publicar"],
  ["sidebar.newButton", "New", "Nuevo"],
  ["sync.validate.notAGitClone", "The folder is not a git clone (no `.git/`)", "La carpeta no es un clon de git (falta `.git/`)"],
];

describe("the labels the guide quotes", () => {
  it.each(QUOTED_LABELS)("%s reads as the guide quotes it", (key, english, spanish) => {
    for (const [language, label, dictionary] of [["en", english, en], ["es", spanish, es]] as const) {
      const guide = [...TOPICS.flatMap((entry) => texts(entry, language)), ...learnKeys(dictionary).map(([, text]) => text)].join("\n");
      expect(guide).toContain(label);
      const held = (dictionary as Record<string, string>)[key];
      // The catalogue's text ends with a stop where the guide quotes it inside a sentence.
      if (held !== undefined) expect(held.replace(/\.$/, "")).toBe(label);
    }
  });
});
