import { describe, expect, it } from "vitest";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, ReferrerDto, SyncTargetDto } from "../../bindings";
import { summary } from "../../testing/summaries";
import { KEBAB_SLUG } from "../../validation/rules";
import { deriveSlug } from "../canvas/metadata/field-text";
import { deleteFromTargets, deployableCounts, deployableCountsText, propagateToTargets } from "./delete";
import { EMPTY_RECORD, isEdited, memorySubpath, newArtifactSpec, rederived, validateNewDocument, withField, type NewDocumentRecord } from "./new-document";
import { referrerArtifactText, referrerSiteText } from "./referrer-text";
import { fakeCore } from "../../testing/fake-core";
import { agentNameTaken, nameFollowing, renameSlugProblem, textWithName } from "./rename";
import { buildWizardIndex } from "./wizard-index";

const global = { kind: "global" } as const;
const shop = { kind: "named", slug: "shop" } as const;
const LIST: ArtifactSummary[] = [
  summary({ kind: "prompt", slug: "review" }, { tags: ["quality", "ops"] }),
  summary({ kind: "context", slug: "shop" }),
  summary({ kind: "context", slug: "global" }),
  summary({ kind: "skill", context: global, slug: "review" }, { title: "review" }),
  summary({ kind: "agent", context: global, slug: "researcher" }, { title: "researcher" }),
  summary({ kind: "agent", context: global, slug: "writer" }, { title: "scribe" }),
  summary({ kind: "memory", context: shop, subpath: "team" }),
  summary({ kind: "memory", context: global, subpath: "" }),
];
const index = buildWizardIndex(LIST, artifactKey);
const record = (fields: Partial<NewDocumentRecord>): NewDocumentRecord => ({ ...EMPTY_RECORD, ...fields });

describe("slug derivation and pattern", () => {
  it.each([
    ["My Prompt", "my-prompt"],
    ["Configuración", "configuracin"],
    ["  lots   of\tblanks ", "lots-of-blanks"],
    ["--x--", "x"],
    [`${"a".repeat(49)} tail and more`, "a".repeat(49)],
    ["a".repeat(60), "a".repeat(50)],
  ])("%j derives %j", (text, slug) => {
    expect(deriveSlug(text)).toBe(slug);
  });
  it.each(["a--b", "-a", "A", "a-", ""])("the pattern refuses %j", (slug) => {
    expect(KEBAB_SLUG.test(slug)).toBe(false);
  });
});

describe("new-document validation", () => {
  it.each([
    ["", "shop", "wizard.nd.pathRequired"],
    ["x\\AGENTS.md", "shop", "wizard.nd.useForwardSlashes"],
    ["/x/AGENTS.md", "shop", "wizard.nd.pathRelative"],
    ["C:x/AGENTS.md", "shop", "wizard.nd.pathRelative"],
    ["notes.md", "shop", "wizard.nd.pathEndsAgentsMd"],
    ["x//AGENTS.md", "shop", "wizard.nd.pathEmptySegment"],
    ["../AGENTS.md", "shop", "wizard.nd.pathNoDotDot"],
    ["AGENTS.md/AGENTS.md", "shop", "wizard.nd.agentsMdFinalOnly"],
    ["team/AGENTS.md", "shop", "wizard.nd.memoryExists"],
    ["team/AGENTS.md", "global", undefined],
    ["AGENTS.md", "global", "wizard.nd.memoryExists"],
    ["AGENTS.md", "shop", undefined],
  ])("memory path %j in %s: %s", (memoryPath, contextScope, error) => {
    expect(validateNewDocument("memory", record({ memoryPath, contextScope }), index)).toEqual(error ? { memoryPath: error } : {});
  });

  it("asks for the title, name and description by kind; a command has neither title nor name", () => {
    expect(validateNewDocument("prompt", record({ slug: "x" }), index)).toEqual({ title: "wizard.nd.titleRequired", description: "wizard.nd.descriptionRequired" });
    expect(validateNewDocument("context", record({ slug: "x", title: " " }), index)).toEqual({ title: "wizard.nd.titleRequired", description: "wizard.nd.descriptionRequired" });
    expect(validateNewDocument("agent", record({ slug: "x" }), index)).toEqual({ name: "wizard.nd.nameRequired", description: "wizard.nd.descriptionRequired" });
    expect(validateNewDocument("command", record({ slug: "x", description: "d" }), index)).toEqual({});
  });

  it.each<[ArtifactIdDto["kind"], string, string, string | undefined]>([
    ["prompt", "", "global", "wizard.nd.slugRequired"],
    ["prompt", "a--b", "global", "wizard.nd.slugKebab"],
    ["context", "global", "global", "wizard.nd.slugReserved"],
    ["prompt", "global", "global", undefined],
    ["prompt", "review", "global", "wizard.nd.slugTaken"],
    ["content", "review", "global", undefined],
    ["skill", "review", "global", "wizard.nd.slugTakenInContext"],
    ["skill", "review", "shop", undefined],
    ["context", "shop", "global", "wizard.nd.slugTaken"],
  ])("%s slug %j in %s: %s", (kind, slug, contextScope, error) => {
    const fields = record({ slug, contextScope, title: "T", name: "N", description: "D" });
    expect(validateNewDocument(kind, fields, index).slug).toBe(error);
  });

  it("refuses three tags and an upper-case tag", () => {
    const base = { slug: "x", title: "T", description: "D" };
    expect(validateNewDocument("prompt", record({ ...base, tags: ["one", "two", "six"] }), index).tags).toBe("validation.tagsTooMany");
    expect(validateNewDocument("prompt", record({ ...base, tags: ["Ops"] }), index).tags).toBe("validation.tagInvalid");
  });

  it("the slug follows the title until it is typed, and is derived again on request", () => {
    let fields = withField(EMPTY_RECORD, "prompt", "title", "My Prompt", false);
    expect(fields.slug).toBe("my-prompt");
    fields = withField({ ...fields, slug: "mine" }, "prompt", "title", "My Prompt 2", true);
    expect(fields.slug).toBe("mine");
    expect(rederived(fields, "prompt").slug).toBe("my-prompt-2");
    expect(withField(EMPTY_RECORD, "agent", "name", "Code Helper", false).slug).toBe("code-helper");
    expect(withField(EMPTY_RECORD, "command", "description", "Deploy It", false).slug).toBe("");
  });

  it("counts as edited once any field differs", () => {
    expect(isEdited(EMPTY_RECORD)).toBe(false);
    expect(isEdited(record({ featured: true }))).toBe(true);
    expect(isEdited(record({ tags: ["ops"] }))).toBe(true);
    expect(isEdited(record({ contextScope: "shop" }))).toBe(true);
  });

  it("offers every tag any artifact uses and the context slugs", () => {
    expect(index.vocabulary).toEqual(["ops", "quality"]);
    expect(index.contexts).toEqual(["global", "shop"]);
    expect(index.namedContexts).toEqual(["shop"]);
  });
});

describe("the new-artifact record Create sends", () => {
  const full = record({
    slug: " s ",
    title: " T ",
    name: " N ",
    description: " D ",
    context: " shop ",
    contextScope: "shop",
    argumentHint: " ",
    color: "",
    tags: ["ops"],
    featured: true,
    category: " ",
  });
  const flags = { tags: ["ops"], featured: true, draft: false, category: null };
  it.each([
    ["content", { kind: "content", slug: "s", title: "T", description: "D", context: "shop", ...flags }],
    ["flow", { kind: "flow", slug: "s", title: "T", description: "D", context_ref: "shop", ...flags }],
    ["context", { kind: "context", slug: "s", title: "T", description: "D", category: null }],
    ["skill", { kind: "skill", context: shop, slug: "s", name: "N", description: "D", ...flags }],
    ["command", { kind: "command", context: shop, slug: "s", description: "D", argument_hint: null, ...flags }],
    ["agent", { kind: "agent", context: shop, slug: "s", name: "N", description: "D", color: null, ...flags }],
  ] as const)("%s", (kind, spec) => {
    expect(newArtifactSpec(kind, full)).toEqual(spec);
  });

  it("sends a prompt without a context as null and keeps the values it has", () => {
    expect(newArtifactSpec("prompt", record({ slug: "p", title: "T", description: "D", category: "ops" }))).toMatchObject({ context: null, category: "ops" });
    expect(newArtifactSpec("command", record({ slug: "c", description: "D", argumentHint: " [file] " }))).toMatchObject({ argument_hint: "[file]", context: global });
    expect(newArtifactSpec("agent", record({ slug: "a", name: "A", description: "D", color: "red" }))).toMatchObject({ color: "red" });
  });

  it.each([
    ["AGENTS.md", ""],
    ["team/AGENTS.md", "team"],
    ["a/b/AGENTS.md", "a/b"],
  ])("memory path %j is the sub-path %j", (memoryPath, subpath) => {
    expect(memorySubpath(memoryPath)).toBe(subpath);
    expect(newArtifactSpec("memory", record({ memoryPath, contextScope: "global" }))).toEqual({
      kind: "memory",
      context: global,
      subpath,
      featured: false,
      draft: false,
      category: null,
    });
  });
});

describe("rename", () => {
  const prompt = { kind: "prompt", slug: "review" } as const;
  it.each([
    ["", "wizard.nd.slugRequired"],
    ["Bad", "wizard.nd.slugKebab"],
    ["review", "wizard.rename.slugSameAsCurrent"],
    ["fresh", null],
  ])("prompt to %j: %s", (typed, problem) => {
    expect(renameSlugProblem(prompt, typed, index)).toBe(problem);
  });
  it("refuses the reserved context name and a slug taken in the same scope only", () => {
    expect(renameSlugProblem({ kind: "context", slug: "shop" }, "global", index)).toBe("wizard.nd.slugReserved");
    expect(renameSlugProblem({ kind: "agent", context: global, slug: "writer" }, "researcher", index)).toBe("wizard.rename.slugTaken");
    expect(renameSlugProblem({ kind: "agent", context: shop, slug: "writer" }, "researcher", index)).toBeNull();
  });

  it("the name switch starts on only when the name derives to the slug, and is off for a file that does not parse", () => {
    const agent = (slug: string) => ({ kind: "agent", context: global, slug }) as const;
    expect(nameFollowing(agent("researcher"), summary(agent("researcher"), { title: "Researcher" }))).toEqual({ available: true, initial: true });
    expect(nameFollowing(agent("writer"), summary(agent("writer"), { title: "scribe" }))).toEqual({ available: true, initial: false });
    expect(nameFollowing(agent("writer"), summary(agent("writer"), { parse_error: "bad" }))).toEqual({ available: false, initial: false });
    expect(nameFollowing(agent("writer"), undefined)).toEqual({ available: false, initial: false });
    expect(nameFollowing(prompt, summary(prompt))).toBeNull();
  });

  it("a following agent name another agent of the scope holds is taken", () => {
    const writer = { kind: "agent", context: global, slug: "writer" } as const;
    expect(agentNameTaken(writer, "scribe", index, true)).toBe(true);
    expect(agentNameTaken(writer, "scribe", index, false)).toBe(false);
    expect(agentNameTaken({ ...writer, context: shop }, "scribe", index, true)).toBe(false);
  });

  // The name's YAML is the core's to write; the page asks nothing for a file it cannot read.
  it("asks the core for the new name, and gives up without fences or on bad YAML", async () => {
    const core = fakeCore();
    core.answer("patch_front_matter", (args) => ({ text: `patched ${JSON.stringify(args.edits)}`, rewrite: null }));
    const id = { kind: "agent", context: { kind: "global" }, slug: "new-slug" } as const;
    expect(await textWithName(id, "---\nname: old\n---\n", "new-slug")).toBe(`patched [{"key":"name","text":"new-slug","items":null,"yaml":null,"json":null,"json_base":null}]`);
    expect(await textWithName(id, "# no front matter\n", "fresh")).toBeNull();
    expect(await textWithName(id, "---\nname: [unclosed\n---\n", "fresh")).toBeNull();
    expect(core.calls("patch_front_matter")).toHaveLength(1);
  });
});

describe("referrer texts", () => {
  const at = (artifact: ArtifactIdDto, ref_kind: ReferrerDto["ref_kind"], site: ReferrerDto["site"]): ReferrerDto => ({ artifact, ref_kind, site });
  const flow = { kind: "flow", slug: "onboarding" } as const;
  it.each([
    [at({ kind: "prompt", slug: "review" }, "prompt_ref", { kind: "block", index: 0 }), "prompt review", "(prompt_ref)"],
    [at({ kind: "prompt", slug: "review" }, "content_ref", { kind: "block", index: 2 }), "prompt review", "(content_ref)"],
    [at(flow, "context_ref", { kind: "context_ref_field" }), "flow onboarding", "(context_ref)"],
    [at(flow, "context_soft_tag", { kind: "context_tag_field" }), "flow onboarding", "(context tag)"],
    [at({ kind: "context", slug: "shop" }, "context_value_ref", { kind: "context_value", key: "k", item: null }), "context shop", "(value k · slug-ref)"],
    [at({ kind: "context", slug: "shop" }, "context_value_ref", { kind: "context_value", key: "k", item: 1 }), "context shop", "(value k · list-of-slug-ref)"],
    [at(flow, "content_ref", { kind: "input_from", input_name: "x", item: null }), "flow onboarding", "(simple_content input x default)"],
    [at(flow, "content_ref", { kind: "input_from", input_name: "x", item: 0 }), "flow onboarding", "(simple_content input x, inline mode)"],
    [at({ kind: "memory", context: global, subpath: "" }, "content_ref", { kind: "block", index: 0 }), "memory AGENTS.md", "(content_ref)"],
    [at({ kind: "memory", context: global, subpath: "team" }, "content_ref", { kind: "block", index: 0 }), "memory team", "(content_ref)"],
  ])("%#: %s %s", (referrer, artifact, site) => {
    expect(referrerArtifactText(referrer.artifact)).toBe(artifact);
    expect(referrerSiteText(referrer)).toBe(site);
  });
});

describe("delete", () => {
  const target = (id: string, paused = false): SyncTargetDto => ({
    id,
    context: "shop",
    path: `/repos/${id}`,
    label: null,
    added_at: "",
    paused,
    read_only: false,
    canonical_path: null,
    is_reparse_point: false,
    root_missing: false,
    repository_error: null,
  } as SyncTargetDto);

  it("counts a context's deployables per kind, joined by a middle dot, or nothing", () => {
    const list = [
      ...LIST,
      summary({ kind: "skill", context: shop, slug: "a" }),
      summary({ kind: "skill", context: shop, slug: "b" }),
      summary({ kind: "command", context: shop, slug: "c" }),
    ];
    expect(deployableCountsText(deployableCounts(list, "shop"), "en")).toBe("2 Skills · 1 Commands · 1 AGENTS.md");
    expect(deployableCountsText(deployableCounts(list, "empty"), "en")).toBeNull();
  });

  it("keeps a context's copies while it has targets or they are not known, and cascades otherwise", () => {
    const context = { kind: "context", slug: "shop" } as const;
    expect(deleteFromTargets(context, [target("a")])).toBe(false);
    expect(deleteFromTargets(context, undefined)).toBe(false);
    expect(deleteFromTargets(context, [])).toBe(true);
    expect(deleteFromTargets({ kind: "skill", context: shop, slug: "a" }, [target("a")])).toBe(true);
  });

  it("syncs the active targets only and reports once however many fail", async () => {
    const synced: string[] = [];
    let reports = 0;
    propagateToTargets(
      [target("a"), target("b"), target("c"), target("p", true)],
      async (id) => {
        synced.push(id);
        if (id === "c") throw new Error("gone");
        return { status: "error", error: "no" };
      },
      () => (reports += 1),
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(synced).toEqual(["a", "b", "c"]);
    expect(reports).toBe(1);
  });
});
