import { describe, expect, it } from "vitest";
import { sideFilePending } from "../../query/side-files";
import { duplicateOrigins, originsDirty, originsToSave } from "./origins-model";
import { denylistSlugProblem, draftDirty, draftOf, draftProblem, editOf, withOrigin, type WorkflowTypeDraft } from "./workflow-type-model";

describe("the origins list", () => {
  it("saves the trimmed values without blanks, in order", () => {
    expect(originsToSave([" a ", "", "  ", "b"])).toEqual(["a", "b"]);
  });

  it("counts a value differing only by surrounding spaces as a duplicate", () => {
    expect([...duplicateOrigins(["a", " a ", "b", ""," "])]).toEqual(["a"]);
    expect(duplicateOrigins(["a", "b"]).size).toBe(0);
  });

  it.each([
    ["the same list", ["a", "b"], ["a", "b"], null, false],
    ["a longer list", ["a", "b", "c"], ["a", "b"], null, true],
    ["a shorter list", ["a"], ["a", "b"], null, true],
    ["another order", ["b", "a"], ["a", "b"], null, true],
    ["a broken file, unchanged", ["a"], ["a"], "bad indentation", true],
    ["a broken empty file", [], [], "bad", true],
  ])("is dirty for %s: %s", (_name, list, file, parseError, dirty) => {
    expect(originsDirty(list, { origin_urls: file, parse_error: parseError })).toBe(dirty);
  });
});

const draft = (extra: Partial<WorkflowTypeDraft> = {}): WorkflowTypeDraft => ({
  name: "Tools",
  description: "",
  repos: [{ name: "tools", originUrl: "https://h/tools.git", required: false, defaultBase: "" }],
  ...extra,
});
const repo = (name: string, originUrl: string) => ({ name, originUrl, required: false, defaultBase: "" });

describe("the workflow-type edit", () => {
  it.each([
    ["an empty name wins over empty repos", draft({ name: "  ", repos: [repo("", "")] }), "canvas.wfTypeEditNameRequired"],
    ["the first row's missing name", draft({ repos: [repo("", ""), repo("b", "")] }), "canvas.wfTypeEditRepoNameRequired"],
    ["a row's name before its URL, row by row", draft({ repos: [repo("a", " "), repo("", "u")] }), "canvas.wfTypeEditRepoOriginRequired"],
    ["a stored URL git would run as a helper", draft({ repos: [repo("a", "ext::sh -c x")] }), "canvas.wfTypeEditRepoOriginInvalid"],
    ["a file URL", draft({ repos: [repo("a", "file:///etc/passwd")] }), "canvas.wfTypeEditRepoOriginInvalid"],
    ["an option", draft({ repos: [repo("a", "--upload-pack=x")] }), "canvas.wfTypeEditRepoOriginInvalid"],
    ["the scp form", draft({ repos: [repo("a", "git@h:o/r.git")] }), null],
    ["nothing missing", draft(), null],
  ])("%s", (_name, value, key) => {
    expect(draftProblem(value)?.key ?? null).toBe(key);
  });

  it("sends trimmed texts and a null default base when empty", () => {
    const edit = editOf(draft({ name: " T ", description: " d ", repos: [{ name: " a ", originUrl: " u ", required: true, defaultBase: "  " }, { name: "b", originUrl: "v", required: false, defaultBase: " origin/x " }] }));
    expect(edit).toEqual({
      name: "T",
      description: "d",
      suggested_repos: [
        { name: "a", origin_url: "u", required: true, default_base: null },
        { name: "b", origin_url: "v", required: false, default_base: "origin/x" },
      ],
    });
  });

  it("compares normalised edits for dirty", () => {
    const loaded = draftOf({ name: "Tools", description: "", suggested_repos: [{ name: "tools", origin_url: "https://h/tools.git", required: false, default_base: null }] });
    expect(draftDirty(draft({ name: " Tools " }), loaded)).toBe(false);
    expect(draftDirty(draft({ repos: [{ ...draft().repos[0], defaultBase: " " }] }), loaded)).toBe(false);
    expect(draftDirty(draft({ repos: [{ ...draft().repos[0], required: true }] }), loaded)).toBe(true);
    expect(draftDirty(draft({ repos: [] }), loaded)).toBe(true);
  });

  it("names a nameless row after a known origin's context, and leaves a named row's name", () => {
    const known = [{ origin_url: "https://h/web.git", label: "web", context_slug: "web" }, { origin_url: "https://h/x.git", label: "x", context_slug: null }];
    expect(withOrigin(repo(" ", ""), "https://h/web.git", known).name).toBe("web");
    expect(withOrigin(repo("mine", ""), "https://h/web.git", known)).toEqual(repo("mine", "https://h/web.git"));
    expect(withOrigin(repo("", ""), "https://h/web.git ", known).name).toBe("");
    expect(withOrigin(repo("", ""), "https://h/x.git", known).name).toBe("");
  });
});

describe("the denylist's slug rule", () => {
  it.each([
    ["", "workflowDenylist.errorEmpty"],
    ["   ", "workflowDenylist.errorEmpty"],
    ["Ctx", "workflowDenylist.errorInvalid"],
    ["a_b", "workflowDenylist.errorInvalid"],
    ["-rf", "workflowDenylist.errorLeadingDash"],
    ["global", "workflowDenylist.errorReserved"],
    ["tools", "workflowDenylist.errorDuplicate"],
    [" new-ctx-2 ", null],
  ])("%j gives %s", (text, key) => {
    expect(denylistSlugProblem(text, ["tools"])).toBe(key);
  });
});

const status = (extra: Partial<{ divergent_from_main: boolean; operation: "create" | "update" | "delete" | null; blocked_invalid: boolean; in_pr: number | null }> = {}) => ({
  divergent_from_main: true,
  operation: null,
  blocked_invalid: false,
  in_pr: null,
  ...extra,
});

describe("the side files' publish state", () => {
  it("counts divergent files that are neither blocked nor in a pull request, `update` when no operation", () => {
    const result = sideFilePending({
      registry: status(),
      memoryMeta: status({ in_pr: 4 }),
      workflowDenylist: status({ blocked_invalid: true }),
      workflowTypes: [
        { context: "a", relative_path: "contexts/a/workflow-type.json", ...status({ operation: "delete" }) },
        { context: "b", relative_path: "contexts/b/workflow-type.json", ...status({ divergent_from_main: false }) },
      ],
      origins: [{ context: "c", relative_path: "contexts/c/origins.yaml", ...status({ operation: "create" }) }],
    });
    expect(result).toEqual({
      registry: { op: "update" },
      memoryMeta: null,
      workflowDenylist: null,
      workflowTypes: [{ context: "a", op: "delete", relativePath: "contexts/a/workflow-type.json" }],
      origins: [{ context: "c", op: "create", relativePath: "contexts/c/origins.yaml" }],
      count: 3,
    });
  });

  it("is empty before the answers come", () => {
    expect(sideFilePending({}).count).toBe(0);
  });
});
