import { describe, expect, it } from "vitest";
import type { ArtifactIdDto, PrPublicationReview, PrSummaryDto, RepoOriginDto } from "../../bindings";
import { translatorFor } from "../../catalogue/translate";
import { closeConfirmed, defaultCommitMessage, detailAge, detailRows, pendingIndex, resolveCommands, updateSpec } from "./pr-detail-model";
import { prWebLink } from "./pr-web-link";

const t = translatorFor("en");
const prompt = (slug: string): ArtifactIdDto => ({ kind: "prompt", slug });
const skill = (slug: string): ArtifactIdDto => ({ kind: "skill", context: { kind: "named", slug: "docs" }, slug });
const side = (pending: boolean) => ({ last_pushed_sha: "s", has_pending_update: pending });
const file = (id: ArtifactIdDto, path: string, pending = false) => ({ artifact_id: id, relative_path: path, last_pushed_sha: "s", has_pending_update: pending });

function summary(extra: Partial<PrSummaryDto> = {}): PrSummaryDto {
  return { number: 7, title: "T", body: "", state: "open", files: [], branch: "veltrix/u1/t", created_at: "2026-01-01T00:00:00Z", html_url: "", ...extra };
}

describe("the detail's age", () => {
  const created = "2026-03-01T12:00:00Z";
  const at = (seconds: number) => Date.parse(created) + seconds * 1000;
  it.each([
    [0, "just now"],
    [59, "just now"],
    [60, "1 min ago"],
    [59 * 60 + 59, "59 min ago"],
    [3600, "1 h ago"],
    [23 * 3600 + 3599, "23 h ago"],
    [24 * 3600, "1 d ago"],
    [10 * 86400, "10 d ago"],
  ])("%i s after creation reads %s", (seconds, text) => {
    expect(detailAge(created, at(seconds), t)).toBe(text);
  });

  it.each(["", "yesterday", "2026-13-01T00:00:00Z"])("an unparsable %j shows nothing", (text) => {
    expect(detailAge(text, Date.now(), t)).toBeNull();
  });
});

describe("the detail's rows and pending update", () => {
  const full = summary({
    files: [file(skill("guide"), "contexts/docs/skills/guide/SKILL.md", true), file(skill("guide"), "contexts/docs/skills/guide/notes.md", true), file(prompt("a"), "prompts/a.md")],
    origins: [{ context: "x", ...side(true) }],
    workflow_types: [{ context: "docs", ...side(false) }],
    workflow_denylist: side(false),
    memory_meta: side(true),
    registry: side(false),
  });

  it("lists the files, then the side files as registry, memory metadata, denylist, workflow types, origins", () => {
    expect(detailRows(full).map((row) => row.path)).toEqual([
      "contexts/docs/skills/guide/SKILL.md",
      "contexts/docs/skills/guide/notes.md",
      "prompts/a.md",
      "categories.yaml",
      "memory-meta.yaml",
      "workflow-type-denylist.yaml",
      "contexts/docs/workflow-type.json",
      "contexts/x/origins.yaml",
    ]);
  });

  it("sends one update per distinct artifact and the flags and contexts of the pending side files only", () => {
    const spec = updateSpec(7, pendingIndex(detailRows(full)), " Fix typo ");
    expect(spec).toEqual({
      pr_number: 7,
      file_changes: [{ artifact_id: skill("guide"), operation: "update" }],
      commit_message: "Fix typo",
      include_registry: false,
      include_memory_meta: true,
      include_workflow_denylist: false,
      include_workflow_types: [],
      include_origins: ["x"],
    });
  });

  it("an update of only categories.yaml sends no files and the registry, and a blank message none", () => {
    const index = pendingIndex(detailRows(summary({ files: [file(prompt("a"), "prompts/a.md")], registry: side(true) })));
    const spec = updateSpec(7, index, "   ");
    expect(spec.file_changes).toEqual([]);
    expect(spec.include_registry).toBe(true);
    expect(spec.commit_message).toBeNull();
    expect(updateSpec(7, index, null).commit_message).toBeNull();
  });

  it("drafts the message of one entry from its last path segment, of several from their count", () => {
    const one = pendingIndex(detailRows(summary({ files: [file(prompt("a"), "prompts/a.md", true)] })));
    expect(defaultCommitMessage(one.entries, t)).toBe("Update a.md");
    expect(defaultCommitMessage(pendingIndex(detailRows(full)).entries, t)).toBe("Update 4 files");
  });
});

describe("the resolve commands", () => {
  const copied = (branch: string) => `git fetch origin main && git checkout ${branch} && git merge origin/main`;
  it.each([
    ["veltrix/u1/fix-typo", copied("veltrix/u1/fix-typo")],
    ["a;rm -rf ~", copied("'a;rm -rf ~'")],
    ["it's", copied(`'it'\\''s'`)],
    ["$(id)`x`|y&z", copied("'$(id)`x`|y&z'")],
    ["-x", null],
    ["a\nb", null],
    ["a\u0085b", null],
    ["", null],
  ])("branch %j copies %j", (branch, text) => {
    expect(resolveCommands(branch)).toBe(text);
  });
});

describe("the web link", () => {
  const github: RepoOriginDto = { owner: "ac me", repo: "v/d", default_branch: "main" };
  const azure: RepoOriginDto = { owner: "coll", repo: "repo", default_branch: "main", azure_url: "https://ado.example.test/tfs/coll/proj/_git/repo/" };

  it("builds the GitHub pull page from encoded owner and repository when html_url is empty", () => {
    expect(prWebLink(12, "", github)).toEqual({
      provider: "GitHub",
      url: "https://github.com/ac%20me/v%2Fd/pull/12",
      conflictsUrl: "https://github.com/ac%20me/v%2Fd/pull/12/conflicts",
    });
  });

  it("builds the Azure DevOps page from azure_url without its final slash; its conflicts are the page itself", () => {
    const url = "https://ado.example.test/tfs/coll/proj/_git/repo/pullrequest/12";
    expect(prWebLink(12, "", azure)).toEqual({ provider: "Azure DevOps", url, conflictsUrl: url });
  });

  it("takes html_url when set; the conflicts of a trailing slash lose it", () => {
    expect(prWebLink(3, "https://github.com/o/r/pull/3/", null)?.conflictsUrl).toBe("https://github.com/o/r/pull/3/conflicts");
  });

  it.each([
    ["a user name", 3, "https://me@github.com/o/r/pull/3"],
    ["a password", 3, "https://me:pw@github.com/o/r/pull/3"],
    ["a script", 3, "javascript:alert(1)//github.com/o/r/pull/3"],
    ["another protocol", 3, "ftp://github.com/o/r/pull/3"],
    ["another path shape", 3, "https://github.com/o/r/issues/3"],
    ["another number", 3, "https://github.com/o/r/pull/4"],
    ["another host", 3, "https://example.com/o/r/pull/3"],
    ["no url", 3, "not a url"],
    ["number 0", 0, "https://github.com/o/r/pull/0"],
    ["number -1", -1, "https://github.com/o/r/pull/-1"],
    ["number 2^53", 2 ** 53, `https://github.com/o/r/pull/${2 ** 53}`],
  ])("%s gives no link", (_, number, url) => {
    expect(prWebLink(number, url, github)).toBeNull();
  });

  it("gives none without html_url or an origin", () => {
    expect(prWebLink(3, "", null)).toBeNull();
  });
});

describe("the close's result", () => {
  const review = (extra: Partial<PrPublicationReview>): PrPublicationReview => ({
    status: "applied",
    operation: "close",
    branch: "b",
    pr_number: 7,
    url: null,
    files: [],
    ...extra,
  });
  it.each<[string, Partial<PrPublicationReview>, boolean]>([
    ["an applied close of this number", {}, true],
    ["an applied update", { operation: "update" }, false],
    ["another number", { pr_number: 8 }, false],
    ["an uncertain close", { status: "uncertain" }, false],
    ["no number", { pr_number: null }, false],
  ])("%s confirms: %s", (_, extra, confirmed) => {
    expect(closeConfirmed(review(extra), 7)).toBe(confirmed);
  });
});
