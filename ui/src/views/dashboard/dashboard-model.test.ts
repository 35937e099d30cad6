import { describe, expect, it } from "vitest";
import { artifactKey, NO_CONTEXT } from "../../artifacts/artifact-key";
import type { ArtifactKindDto, ArtifactSummary, CategoryEntryDto } from "../../bindings";
import {
  cardDelayMs,
  contextRows,
  cutDescription,
  kindDashboard,
  matchingContexts,
  NO_CATEGORY,
  relativeTime,
  type DashboardFilters,
} from "./dashboard-model";

type Extra = Partial<Omit<ArtifactSummary, "id" | "kind" | "slug">> & { scope?: string };

function artifact(kind: ArtifactKindDto, slug: string, extra: Extra = {}): ArtifactSummary {
  const { scope, ...rest } = extra;
  const context = scope === undefined || scope === "global" ? { kind: "global" } : { kind: "named", slug: scope };
  const id = kind === "content" || kind === "prompt" || kind === "flow" || kind === "context" ? { kind, slug } : { kind, context, slug };
  return {
    id, kind, slug, title: "", description: "", context_tag: null, tags: [], featured: false, draft: false, category: null,
    deletable: true, value_count: 0, target_count: 0, ...rest,
  } as unknown as ArtifactSummary;
}

const entry = (key: string, label: string, extra: Partial<CategoryEntryDto> = {}): CategoryEntryDto =>
  ({ kind: "prompt", key, label, description: "", draft: false, ...extra });

const NONE: DashboardFilters = { context: [], tag: [], query: "" };

function view(list: ArtifactSummary[], registry: CategoryEntryDto[] = [], filters = NONE, showDrafts = false, texts = new Map<string, string>()) {
  return kindDashboard({ list, kind: "prompt", registry, showDrafts, filters, texts, uncategorizedLabel: "Uncategorized" });
}

const slugs = (rows: ArtifactSummary[]) => rows.map((row) => row.slug);

describe("a kind's dashboard", () => {
  it("sorts featured first, then by slug ignoring case, and leaves other kinds out", () => {
    const list = [artifact("prompt", "b"), artifact("prompt", "A"), artifact("prompt", "z", { featured: true }), artifact("flow", "a")];
    expect(slugs(view(list).rows)).toEqual(["z", "A", "b"]);
  });

  it("hides drafts and the members of draft categories while drafts are hidden", () => {
    const list = [artifact("prompt", "a", { draft: true }), artifact("prompt", "b", { category: "wip" }), artifact("prompt", "c")];
    const registry = [entry("wip", "Work in progress", { draft: true })];
    expect(slugs(view(list, registry).rows)).toEqual(["c"]);
    expect(view(list, registry).sections).toBeNull();
    expect(slugs(view(list, registry, NONE, true).rows)).toEqual(["a", "b", "c"]);
  });

  it("builds sections by label ignoring case, registry entries first, unknown keys as labels, uncategorized last", () => {
    const list = [
      artifact("prompt", "a", { category: "quality" }),
      artifact("prompt", "b"),
      artifact("prompt", "c", { category: "alpha" }),
      artifact("prompt", "d", { category: "ops" }),
    ];
    const registry = [entry("quality", "quality checks", { description: "Reviews" }), entry("ops", "Operations"), entry("empty", "Empty")];
    const sections = view(list, registry).sections!;
    expect(sections.map((section) => [section.key, section.label, slugs(section.rows)])).toEqual([
      ["alpha", "alpha", ["c"]],
      ["ops", "Operations", ["d"]],
      ["quality", "quality checks", ["a"]],
      [NO_CATEGORY, "Uncategorized", ["b"]],
    ]);
    expect(sections[2].description).toBe("Reviews");
  });

  it("is one flat grid without registry entries or categories", () => {
    expect(view([artifact("prompt", "a"), artifact("prompt", "b")]).sections).toBeNull();
    expect(view([artifact("prompt", "a")], [entry("x", "X")]).sections!.map((section) => section.key)).toEqual([NO_CATEGORY]);
  });

  it("filters by the query over slug, title, description and the body", () => {
    const list = [artifact("prompt", "greet", { title: "Greeting" }), artifact("prompt", "other")];
    const texts = new Map([[artifactKey(list[1].id), "says hello"]]);
    expect(slugs(view(list, [], { ...NONE, query: "  grt " }).rows)).toEqual(["greet"]);
    expect(slugs(view(list, [], { ...NONE, query: "hello" }, false, texts).rows)).toEqual(["other"]);
  });

  it("shows a chip row only with two values or more, no context first, with faceted counts", () => {
    const one = view([artifact("prompt", "a", { context_tag: "shop" })]);
    expect(one.contextChips).toEqual([]);
    const list = [
      artifact("prompt", "a", { context_tag: "shop", tags: ["x"] }),
      artifact("prompt", "b", { context_tag: "acme", tags: ["y"] }),
      artifact("prompt", "c", { tags: ["x", "y"] }),
      artifact("prompt", "d", { context_tag: "shop", tags: ["y"] }),
    ];
    const plain = view(list);
    expect(plain.contextChips).toEqual([
      { value: NO_CONTEXT, count: 1 },
      { value: "acme", count: 1 },
      { value: "shop", count: 2 },
    ]);
    const filtered = view(list, [], { context: ["shop"], tag: ["x"], query: "" });
    expect(slugs(filtered.rows)).toEqual(["a"]);
    // A context's count passes the tag filter, a tag's count the context filter.
    // A chip that would find nothing is left out while filtering, unless it is selected.
    expect(filtered.contextChips).toEqual([
      { value: NO_CONTEXT, count: 1 },
      { value: "shop", count: 1 },
    ]);
    expect(filtered.tagChips).toEqual([
      { value: "x", count: 1 },
      { value: "y", count: 1 },
    ]);
    expect(view(list, [], { context: ["acme"], tag: ["x"], query: "" }).contextChips).toContainEqual({ value: "acme", count: 0 });
  });

  it("while a query is active orders the hits by score, and the sections by their best hit", () => {
    const list = [
      artifact("prompt", "a-threat-model", { description: "Uses stride to find threats", category: "security" }),
      artifact("prompt", "b-shared-tree", { description: "s t r i d e", category: "misc" }),
      artifact("prompt", "stride-analysis-patterns", { category: "security" }),
      artifact("prompt", "z-stride", { category: "zeta" }),
    ];
    const searched = view(list, [], { ...NONE, query: "stride" });
    expect(slugs(searched.rows)).toEqual(["stride-analysis-patterns", "z-stride", "a-threat-model", "b-shared-tree"]);
    expect(searched.sections!.map((section) => [section.key, slugs(section.rows)])).toEqual([
      ["security", ["stride-analysis-patterns", "a-threat-model"]],
      ["zeta", ["z-stride"]],
      ["misc", ["b-shared-tree"]],
    ]);
    expect(view(list).sections!.map((section) => section.key)).toEqual(["misc", "security", "zeta"]);
  });
});

describe("the contexts dashboard", () => {
  it("has a row per context and per scope in use, global last, drafts of deployables not counted", () => {
    const list = [
      artifact("context", "shop", { category: "teams" }),
      artifact("context", "global"),
      artifact("skill", "s", { scope: "acme" }),
      artifact("agent", "a", { scope: "zeta", draft: true }),
      artifact("command", "c", { scope: "shop" }),
    ];
    const rows = contextRows(list, [], false);
    expect(rows.map((row) => [row.slug, row.summary !== null, row.deployables.length])).toEqual([
      ["acme", false, 1],
      ["shop", true, 1],
      ["global", true, 0],
    ]);
    const drafts = [{ kind: "context", key: "teams", label: "Teams", description: "", draft: true }] as CategoryEntryDto[];
    expect(contextRows(list, drafts, false).map((row) => row.slug)).toEqual(["acme", "global"]);
  });

  it("searches slug, title and description, best first", () => {
    const list = [artifact("context", "acme-shop", { title: "Acme shop" }), artifact("context", "shop", { title: "Storefront" })];
    const rows = contextRows(list, [], false);
    expect(matchingContexts("shop", rows, "Global").map((row) => row.slug)).toEqual(["shop", "acme-shop"]);
    expect(matchingContexts("glob", rows, "Global").map((row) => row.slug)).toEqual(["global"]);
    expect(matchingContexts(" ", rows, "Global")).toEqual(rows);
  });
});

describe("the card", () => {
  it.each([
    ["short", "a".repeat(175), "a".repeat(175)],
    ["long without a late space", "a".repeat(100) + " " + "b".repeat(100), "a".repeat(100) + " " + "b".repeat(73) + "…"],
    ["long with a space past the 135th character", "a".repeat(140) + " " + "b".repeat(60), "a".repeat(140) + "…"],
    ["a space at index 135 is not past it", "a".repeat(135) + " " + "b".repeat(60), "a".repeat(135) + " " + "b".repeat(38) + "…"],
    ["trailing blanks go", "a".repeat(140) + "    " + "b".repeat(60), "a".repeat(140) + "…"],
  ])("cuts a %s description", (_, text, cut) => {
    expect(cutDescription(text)).toBe(cut);
  });

  it.each([[0, 0], [1, 30], [7, 210], [8, 240], [50, 240]])("card %i enters after %i ms", (index, delay) => {
    expect(cardDelayMs(index)).toBe(delay);
  });

  const now = Date.parse("2026-12-16T12:00:00Z");
  it.each([
    ["2026-12-16T11:59:01Z", "59s"],
    ["2026-12-16T11:59:00Z", "1m"],
    ["2026-12-16T12:00:30Z", "0s"],
    ["2026-12-15T13:00:00Z", "23h"],
    ["2026-12-15T12:00:00Z", "1d"],
    ["2026-11-16T12:00:00Z", "30d"],
    ["yesterday", null],
  ])("%s is %s ago", (iso, text) => {
    expect(relativeTime(iso, now)).toBe(text);
  });
});
