// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { useLanguageStore } from "../../catalogue/language-store";
import { LearnHub } from "./learn-hub";
import { LearnTopic } from "./learn-topic";
import { codeRuns } from "./code-runs";
import { relatedTopics, TOPICS } from "./topics";
import { isGuideTopic } from "./topic-record";

beforeEach(() => {
  useLanguageStore.setState({ language: "en" });
  // The router restores the window's scroll on each move; jsdom has none to restore.
  window.scrollTo = () => {};
});
afterEach(cleanup);

function open(path: string) {
  const root = createRootRoute({ component: Outlet });
  const router = createRouter({
    routeTree: root.addChildren([
      createRoute({ getParentRoute: () => root, path: "/learn", component: LearnHub }),
      createRoute({ getParentRoute: () => root, path: "/learn/$type", component: LearnTopic }),
    ]),
    history: createMemoryHistory({ initialEntries: [path] }),
  });
  render(<RouterProvider router={router} />);
  return router;
}

const text = (selector: string) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
const heading = () => document.querySelector(".vlx-learn-topic h1")?.textContent;

async function openTopic(path: string) {
  const router = open(path);
  await screen.findByRole("heading", { level: 1 });
  return router;
}

describe("the hub", () => {
  it("lists the groups in order, the start topics as the larger cards, and a card opens its topic", async () => {
    const router = open("/learn");
    await screen.findByText("Learn Veltrix");
    expect(text(".vlx-learn-group-title")).toEqual(["Start here", "Compose prompts", "Claude Code integration", "Workflows"]);
    expect(text("[data-group=start] .vlx-learn-card-name")).toEqual(["Overview", "First steps", "Bring artifacts to your repos", "Contents", "Prompts"]);
    expect(text("[data-group=integrate] .vlx-learn-card-name")).toEqual(["Skills", "Commands", "Agents", "AGENTS.md"]);
    expect(text("[data-prominent] .vlx-learn-card-name")).toEqual(text("[data-group=start] .vlx-learn-card-name"));
    fireEvent.click(screen.getByRole("button", { name: /^First steps/ }));
    await screen.findByRole("heading", { level: 1, name: "First steps" });
    expect(router.state.location.pathname).toBe("/learn/firststeps");
  });
});

describe("a topic page", () => {
  it.each(["/learn/nope", "/learn/constructor", "/learn/__proto__"])("%s is the not-found page: the guide's title, the root crumb only, the message once", async (path) => {
    await openTopic(path);
    expect(heading()).toBe("Learn Veltrix");
    expect(text(".vlx-learn-breadcrumb > *")).toEqual(["Learn"]);
    expect(text(".vlx-learn-topic-content > *")).toEqual(["That topic does not exist."]);
    expect(document.querySelector(".vlx-learn-steps, .vlx-learn-qa, .vlx-learn-card")).toBeNull();
  });

  it("a guide topic shows its crumbs, steps, questions, diagram, sections and related cards", async () => {
    await openTopic("/learn/overview");
    expect(text(".vlx-learn-breadcrumb > *")).toEqual(["Learn", "›", "Start here", "›", "Overview"]);
    expect(text(".vlx-learn-step")).toEqual(["NextFirst steps"]);
    expect(document.querySelectorAll(".vlx-learn-step-spacer")).toHaveLength(1);
    expect(text(".vlx-learn-qa h3")).toEqual(["What is Veltrix?", "How does it all fit together?"]);
    expect(text("[data-diagram=type-map] .vlx-diagram-box-label")).toEqual(["Content", "Prompt", "Flow", "Context", "Skill", "Command", "Agent", "AGENTS.md"]);
    expect(text(".vlx-learn-section h2")).toEqual(["How they relate", "Related topics"]);
    expect(text(".vlx-learn-section .vlx-learn-card-name")).toEqual(["First steps", "Bring artifacts to your repos", "References"]);
    expect(document.querySelector(".vlx-learn-section [data-prominent]")).toBeNull();
  });

  it("shows code runs as chips and everything else as plain text", async () => {
    await openTopic("/learn/integration");
    const chips = text(".vlx-learn-section .vlx-learn-code");
    expect(chips).toContain(".claude/skills/<slug>/");
    expect(chips).toContain("~/repos/handbook");
    expect(chips).toContain("https://git.example.com/acme/handbook");
    expect(document.querySelector(".vlx-learn-topic-content")?.textContent).not.toContain("`");
    expect(text("[data-diagram=integration] .vlx-diagram-card li")).toEqual([
      ".claude/skills/<slug>/", ".claude/commands/<slug>.md", ".claude/agents/<slug>.md", "AGENTS.md + the CLAUDE.md link",
      ".claude/skills/<slug>/", ".claude/commands/<slug>.md", ".claude/agents/<slug>.md", "AGENTS.md + the CLAUDE.md link",
    ]);
  });

  it.each([
    ["content", null],
    ["prompt", null],
    ["flow", null],
    ["context", null],
    ["skill", "<home>/.claude/skills/<slug>/SKILL.md"],
    ["memory", "<home>/.claude/CLAUDE.md"],
  ])("%s is synced to %s", async (id, path) => {
    await openTopic(`/learn/${id}`);
    const line = document.querySelector(".vlx-learn-syncs-to");
    expect(line && line.textContent).toBe(path && `Synced to${path}`);
  });

  it.each(TOPICS.map((entry) => [entry.kind, entry]))("%s shows every body section of its record", async (id, entry) => {
    await openTopic(`/learn/${id}`);
    expect(text(".vlx-learn-qa h3")).toEqual(entry.qa.map((question) => question.q.en));
    const related = relatedTopics(entry).length > 0 ? ["Related topics"] : [];
    if (isGuideTopic(entry)) {
      expect(document.querySelector(`.vlx-learn-diagram-card [data-diagram="${entry.diagram}"]`)).not.toBeNull();
      const headings = entry.sections.map((section) => codeRuns(section.heading.en).map((run) => run.text).join(""));
      expect(text(".vlx-learn-section h2")).toEqual([...headings, ...related]);
    } else {
      expect(text(".vlx-learn-section h2")).toEqual(["Its parts", "When to use it", ...related]);
      expect(text(".vlx-learn-part")).toHaveLength(entry.parts.length);
      expect(text(".vlx-learn-section:nth-of-type(2) li")).toHaveLength(entry.whenToUse.en.length);
    }
    expect(document.querySelector(".vlx-learn-topic-content")?.textContent).not.toContain("`");
  });

  it("a heading with a code run shows it as a chip, and the skills standard's address is text, not a link", async () => {
    await openTopic("/learn/codex");
    expect(text(".vlx-learn-section h2 .vlx-learn-code")).toEqual(["tools"]);
    expect(document.querySelector(".vlx-learn-topic-content")?.textContent).toContain("a shared open standard (https://agentskills.io) that both tools read.");
    expect(document.querySelector(".vlx-learn-topic-content a")).toBeNull();
  });

  it("the annotated example numbers lines as in the whole file and highlights one part at a time", async () => {
    await openTopic("/learn/content");
    const part = (badge: number) => document.querySelector(`.vlx-learn-part[data-badge="${badge}"]`)!;
    expect(text('.vlx-learn-part[data-badge="2"] .vlx-learn-line-number')).toEqual(["5"]);
    expect(text('.vlx-learn-part[data-badge="2"] .vlx-learn-line-text')).toEqual(["type: xml"]);
    expect(text('.vlx-learn-part[data-badge="5"] .vlx-learn-line-number')).toEqual(["12", "13", "14", "15"]);
    expect(text('.vlx-learn-part[data-badge="5"] .vlx-learn-line-text')[0]).toBe("<rules>");
    expect(text('.vlx-learn-part[data-badge="3"] .vlx-learn-line-text')).toEqual(["featured: true", "tags: [rules, review]", "---"]);
    expect(document.querySelectorAll("[data-highlighted]")).toHaveLength(0);
    fireEvent.mouseEnter(part(2).querySelector(".vlx-learn-part-note")!);
    expect([...document.querySelectorAll("[data-highlighted]")]).toEqual([part(2)]);
    fireEvent.mouseLeave(part(2).querySelector(".vlx-learn-part-note")!);
    fireEvent.mouseEnter(part(4).querySelector(".vlx-learn-part-code")!);
    expect([...document.querySelectorAll("[data-highlighted]")]).toEqual([part(4)]);
    fireEvent.mouseLeave(part(4).querySelector(".vlx-learn-part-code")!);
    expect(document.querySelectorAll("[data-highlighted]")).toHaveLength(0);
  });

  it("an empty example line keeps a space", async () => {
    await openTopic("/learn/prompt");
    expect(text('.vlx-learn-part[data-badge="5"] .vlx-learn-line-text')).toEqual(["<!-- block: rich_text linked_to_prev=true -->", "Apply the rules above as constraints.", "<!-- /block -->"]);
    expect(text('.vlx-learn-part[data-badge="1"] .vlx-learn-line-text')).toHaveLength(5);
    expect(document.querySelector('.vlx-learn-part[data-badge="5"] .vlx-learn-part-note p')?.textContent).toContain("a single \\n instead of \\n\\n");
  });

  it("a step opens its neighbour at the top of the body with the highlight cleared", async () => {
    const router = await openTopic("/learn/content");
    const body = document.querySelector<HTMLElement>(".vlx-learn-topic-body")!;
    fireEvent.mouseEnter(document.querySelector(".vlx-learn-part-note")!);
    body.scrollTop = 400;
    fireEvent.click(screen.getByRole("button", { name: /Next/ }));
    await screen.findByRole("heading", { level: 1, name: "Prompt" });
    expect(router.state.location.pathname).toBe("/learn/prompt");
    expect(body.scrollTop).toBe(0);
    expect(document.querySelectorAll("[data-highlighted]")).toHaveLength(0);
    expect(text(".vlx-learn-step")).toEqual(["PreviousContent"]);
  });

  it("redraws the page, its example and its diagram in the other language at once", async () => {
    await openTopic("/learn/firststeps");
    expect(text(".vlx-diagram-step-label")).toEqual(["Create", "Edit", "Save", "Publish"]);
    act(() => useLanguageStore.getState().setLanguage("es"));
    expect(heading()).toBe("Primeros pasos");
    expect(text(".vlx-diagram-step-label")).toEqual(["Crear", "Editar", "Guardar", "Publicar"]);
    expect(text(".vlx-learn-breadcrumb > *")).toEqual(["Aprender", "›", "Empezá acá", "›", "Primeros pasos"]);
    cleanup();
    await openTopic("/learn/content");
    expect(text('.vlx-learn-part[data-badge="5"] .vlx-learn-line-text')[0]).toBe("<reglas>");
    act(() => useLanguageStore.getState().setLanguage("en"));
    expect(text('.vlx-learn-part[data-badge="5"] .vlx-learn-line-text')[0]).toBe("<rules>");
  });
});
