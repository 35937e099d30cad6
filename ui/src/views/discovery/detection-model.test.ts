import { describe, expect, it } from "vitest";
import type { TargetPathValidationDto } from "../../bindings";
import { translatorFor } from "../../catalogue/translate";
import { maskOriginUrl } from "./origin-url";
import { samePath, scanRows, toggleAll, toggleRow, validationText, type DetectionRow } from "./detection-model";

const candidate = (context_slug: string, path: string) => ({ context_slug, path, matched_url: `https://git.example.test/${context_slug}.git` });
const rows = (...checked: boolean[]): DetectionRow[] =>
  checked.map((value, index) => ({ contextSlug: "tools", path: `/w/${index}`, matchedUrl: "u", source: "scan", checked: value }));
const states = (list: DetectionRow[]) => list.map((row) => row.checked);

describe("detection rows", () => {
  it("keeps only this context's candidates away from its targets, and compares paths by their bytes", () => {
    const found = [candidate("tools", "/w/Repo"), candidate("tools", "/w/repo"), candidate("web", "/w/web"), candidate("tools", "/w/taken")];
    const result = scanRows(found, "tools", [" /w/taken "]);
    expect(result.map((row) => row.path)).toEqual(["/w/Repo", "/w/repo"]);
    expect(result.every((row) => !row.checked && row.source === "scan")).toBe(true);
    expect(samePath(" /w/Repo", "/w/Repo ")).toBe(true);
    expect(samePath("/w/Repo", "/w/repo")).toBe(false);
  });

  it("checks the one find of the context, even beside other contexts' finds", () => {
    expect(states(scanRows([candidate("tools", "/w/a"), candidate("web", "/w/b")], "tools", []))).toEqual([true]);
  });

  it("leaves the single find unchecked when it was already a target and nothing is left", () => {
    expect(scanRows([candidate("tools", "/w/a")], "tools", ["/w/a"])).toEqual([]);
  });

  it.each([
    ["a plain click toggles the row and anchors it", rows(false, false, false), 1, false, null, [false, true, false], 1],
    ["Shift without an anchor checks from the first row", rows(false, false, false), 2, true, null, [true, true, true], null],
    ["Shift copies the anchor's state over the range", rows(false, true, false, true), 3, true, 0, [false, false, false, false], 0],
    ["Shift upwards from a checked anchor", rows(false, false, true), 0, true, 2, [true, true, true], 2],
    ["an anchor out of range unchecks the range", rows(true, true, true), 1, true, 5, [true, false, false], 5],
    ["one row: Shift is a plain toggle", rows(false), 0, true, null, [true], 0],
  ])("%s", (_name, start, index, shift, anchor, expected, nextAnchor) => {
    const result = toggleRow(start, index, shift, anchor);
    expect(states(result.rows)).toEqual(expected);
    expect(result.anchor).toBe(nextAnchor);
  });

  it("selects all unless every row is checked", () => {
    expect(states(toggleAll(rows(true, false)))).toEqual([true, true]);
    expect(states(toggleAll(rows(true, true)))).toEqual([false, false]);
  });

  const t = translatorFor("en");
  it.each<[Exclude<TargetPathValidationDto, { status: "ok" }>, string]>([
    [{ status: "not_a_directory" }, "The selected folder does not exist."],
    [{ status: "not_a_git_clone" }, "The folder is not a git clone (no `.git/`)."],
    [{ status: "no_origin_url" }, "The clone has no `origin` URL configured."],
    [{ status: "no_origins_registered", context: "docs" }, "The context docs has no origins registered yet. Register the repo's origin URL first."],
    [
      { status: "no_match", origin_raw: "git@h:x.git", origin_normalized: "h/x", registered: ["h/y"] },
      "The clone's origin (git@h:x.git) matches none of the context's registered origins.",
    ],
    [{ status: "matches_other_context", matched: "web" }, "This clone matches the context web, not the one you're configuring."],
  ])("refuses %j with its text", (outcome, text) => {
    expect(validationText(outcome, t)).toBe(text);
  });
});

describe("origin URLs on screen", () => {
  it.each([
    ["https://u:secret@git.example.test/acme/docs.git", false, "https://***@git.example.test/acme/docs.git"],
    ["https://u:secret@git.example.test/acme/docs.git", true, "https://u:***@git.example.test/acme/docs.git"],
    ["https://u@git.example.test/a.git", true, "https://u@git.example.test/a.git"],
    ["https://u@git.example.test/a.git", false, "https://***@git.example.test/a.git"],
    ["ssh://git:pw@host:22/a.git", true, "ssh://git:***@host:22/a.git"],
    ["https://git.example.test/a@b.git", false, "https://git.example.test/a@b.git"],
    ["git@host:org/repo.git", false, "git@host:org/repo.git"],
    ["https://a:b@c@host/x", false, "https://***@host/x"],
  ])("%s (keep user %s) shows %s", (url, keepUser, shown) => {
    expect(maskOriginUrl(url, keepUser)).toBe(shown);
  });
});
