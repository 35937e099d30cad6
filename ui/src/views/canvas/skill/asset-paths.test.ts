import { describe, expect, it } from "vitest";
import {
  assetLanguage,
  assetPathProblem,
  buildAssetTree,
  checkFileForm,
  dataRelativePath,
  fileFamily,
  isValidFolderRename,
  isValidName,
  rowIndent,
  shortenName,
  shortNames,
  treeRows,
} from "./asset-paths";

describe("asset paths", () => {
  const others = new Set(["scripts/check.sh", "notes.md"]);
  it.each([
    ["", "validation.assetPathEmpty"],
    ["a\\b.md", "validation.assetPathBackslash"],
    // The backslash rule comes before the leading slash and the segments.
    ["/a\\..\\b", "validation.assetPathBackslash"],
    ["/notes.md", "validation.assetPathLeadingSlash"],
    ["//x", "validation.assetPathLeadingSlash"],
    ["SKILL.md", "validation.assetPathSkillMd"],
    ["refs/SKILL.md", null],
    ["a//b.md", "validation.assetPathBadSegment"],
    ["a/./b.md", "validation.assetPathBadSegment"],
    ["../b.md", "validation.assetPathBadSegment"],
    ["refs/", "validation.assetPathBadSegment"],
    ["..", "validation.assetPathBadSegment"],
    ["notes.md", "validation.assetPathDuplicate"],
    ["scripts/check.sh", "validation.assetPathDuplicate"],
    // Linux names are case-sensitive.
    ["Notes.md", null],
    ["scripts/lint.sh", null],
  ])("%j gives %s", (path, problem) => {
    expect(assetPathProblem(path, others)).toBe(problem);
  });

  it.each([
    ["notes.md", true],
    ["a_b-c.9", true],
    ["a".repeat(24), true],
    ["a".repeat(25), false],
    ["a b.md", false],
    ["é.md", false],
    ["a/b", false],
    ["", false],
  ])("the typed name %j is valid: %s", (name, valid) => {
    expect(isValidName(name)).toBe(valid);
  });

  it.each([
    ["architecture-decision-record-template.md", "architecture-deci…plate.md"],
    ["exactly-twenty-six-chars.m", "exactly-twenty-six-chars.m"],
    ["a-name-with-no-extension-at-all", "a-name-with-no-exten…t-all"],
    [".a-hidden-file-with-a-long-name", ".a-hidden-file-with-…-name"],
    ["x.an-extension-longer-than-the-limit", "x.an…x.an-extension-longer-than-the-limit"],
  ])("%j shows as %j", (name, shown) => {
    expect(shortenName(name)).toBe(shown);
  });

  it("names shown side by side that would shorten alike keep more of their ends until they differ", () => {
    const names = ["deployment-checklist-v1-final.md", "deployment-checklist-v2-final.md", "architecture-decision-record-template.md", "short.md"];
    expect([...shortNames(names).values()]).toEqual([
      "deployment-checkl…1-final.md",
      "deployment-checkl…2-final.md",
      "architecture-deci…plate.md",
      "short.md",
    ]);
    expect([...shortNames(["report-quarterly-2024-summary.md", "report-quarterly-2025-summary.md"]).values()]).toEqual([
      "report-quarterly-…4-summary.md",
      "report-quarterly-…5-summary.md",
    ]);
  });

  it("a data-relative path replaces SKILL.md in the skill's path", () => {
    expect(dataRelativePath("contexts/global/skills/code-review/SKILL.md", "scripts/check.sh")).toBe("contexts/global/skills/code-review/scripts/check.sh");
  });

  it.each([
    ["a.MD", "markdown"],
    ["x.yml", "yaml"],
    ["x.yaml", "yaml"],
    ["x.json", "json"],
    ["x.mjs", "javascript"],
    ["x.cjs", "javascript"],
    ["x.ts", "typescript"],
    ["x.tsx", "plaintext"],
    ["run.sh", "shell"],
    ["run.bash", "shell"],
    ["x.py", "python"],
    ["Makefile", "plaintext"],
    [".md", "plaintext"],
  ])("the merge language of %s is %s", (path, language) => {
    expect(assetLanguage(path)).toBe(language);
  });

  it.each([
    ["data.JSON", "json"],
    ["q.sql", "sql"],
    ["run.ps1", "script"],
    [".env", "config"],
    ["a.toml", "config"],
    ["logo.avif", "image"],
    ["main.kts", "code"],
    ["notes.md", "document"],
    ["LICENSE", "document"],
  ])("%s has the %s icon", (path, family) => {
    expect(fileFamily(path)).toBe(family);
  });
});

describe("the files tree", () => {
  const paths = ["scripts/check.sh", "b.md", "refs/deep/z.md", "A.md", "refs/a.md", "scripts/lib/util.sh"];
  const tree = buildAssetTree(paths);
  const shown = (folded: string[] = []) => treeRows(tree, new Set(folded)).map((row) => `${"  ".repeat(row.depth - 1)}${row.kind === "folder" ? row.name + "/" : row.name}`);

  it("folders are the path prefixes, each followed by its sub-folders and files, names sorted", () => {
    expect(tree.folders).toEqual(["refs", "refs/deep", "scripts", "scripts/lib"]);
    expect(shown()).toEqual(["refs/", "  deep/", "    z.md", "  a.md", "scripts/", "  lib/", "    util.sh", "  check.sh", "A.md", "b.md"]);
  });

  it("a folded folder hides what it holds", () => {
    expect(shown(["refs", "scripts/lib"])).toEqual(["refs/", "scripts/", "  lib/", "  check.sh", "A.md", "b.md"]);
  });

  it("counts the files under a folder and indents by depth", () => {
    expect(tree.counts.get("refs")).toBe(2);
    expect(tree.counts.get("scripts/lib")).toBe(1);
    expect([0, 1, 3].map(rowIndent)).toEqual([8, 20, 44]);
  });
});

describe("the file form", () => {
  const others = new Set(["refs/notes.md", "scripts/check.sh"]);
  it.each([
    [{ name: "notes.md", folder: "", newFolder: "refs2" }, "refs2/notes.md", null, true],
    [{ name: " notes.md ", folder: "", newFolder: null }, "notes.md", null, true],
    [{ name: "a b.md", folder: "", newFolder: null }, "a b.md", "canvas.nameCharsError", false],
    [{ name: "ok.md", folder: "", newFolder: "bad folder" }, "bad folder/ok.md", "canvas.nameCharsError", false],
    [{ name: `${"x".repeat(22)}.md`, folder: "", newFolder: null }, `${"x".repeat(22)}.md`, "canvas.nameLengthError", false],
    [{ name: `${"x".repeat(22)} .md`, folder: "", newFolder: null }, `${"x".repeat(22)} .md`, "canvas.nameLengthError", false],
    [{ name: "ok.md", folder: "", newFolder: "f".repeat(25) }, `${"f".repeat(25)}/ok.md`, "canvas.nameLengthError", false],
    [{ name: "SKILL.md", folder: "", newFolder: null }, "SKILL.md", "validation.assetPathSkillMd", false],
    [{ name: "SKILL.md", folder: "refs", newFolder: null }, "refs/SKILL.md", null, true],
    [{ name: "notes.md", folder: "refs", newFolder: null }, "refs/notes.md", "validation.assetPathDuplicate", false],
    [{ name: "..", folder: "refs", newFolder: null }, "refs/..", "validation.assetPathBadSegment", false],
    [{ name: "", folder: "refs", newFolder: null }, "refs/", null, false],
    [{ name: "x.md", folder: "", newFolder: "" }, "x.md", null, false],
  ] as const)("%j → %s", (input, path, error, canSubmit) => {
    expect(checkFileForm({ ...input, others })).toEqual({ path, error, canSubmit });
  });

  it.each([
    ["refs", true],
    ["docs", false],
    ["new-name", true],
    [" spaced ", true],
    ["", false],
    ["a b", false],
    ["x".repeat(25), false],
  ])("renaming folder refs (sibling docs) to %j is valid: %s", (value, valid) => {
    expect(isValidFolderRename(value, "refs", new Set(["refs", "docs"]))).toBe(valid);
  });

  it("keeps a folder name longer than the limit as it is", () => {
    const long = "a-folder-named-by-another-tool";
    expect(isValidFolderRename(long, long, new Set([long]))).toBe(true);
    expect(isValidFolderRename(`${long}2`, long, new Set([long]))).toBe(false);
  });
});
