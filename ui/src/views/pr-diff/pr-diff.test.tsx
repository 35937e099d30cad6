// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { en } from "../../catalogue/en";
import { useLanguageStore } from "../../catalogue/language-store";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { formatSize } from "../../components/binary-placeholder";
import { diffLanguage } from "./diff-parts";
import { FileRow, MaximizeDiffProvider, PrRowContent, skillRelativeLabel, useMaximizeDiff } from "./file-rows";
import { PrFileDiff } from "./pr-file-diff";

let core: FakeCore;
beforeEach(() => {
  core = fakeCore();
  useLanguageStore.setState({ language: "en" });
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const text = (value: string) => ({ text: value, is_binary: false, size_bytes: value.length });
const working = (value: string | null, exists = true) => ({ ...text(value ?? ""), exists });

function show(node: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <MaximizeDiffProvider>{node}</MaximizeDiffProvider>
    </QueryClientProvider>,
  );
}
const sides = () => [...document.querySelectorAll(".vlx-diff-sides pre")].map((side) => side.textContent);
// The answers land and every diff has left its loading state (a loaded machine takes longer).
const settle = async () => {
  await act(async () => void (await new Promise((resolve) => setTimeout(resolve, 20))));
  await waitFor(() => expect(screen.queryAllByText(en["pr.loadingDiff"])).toEqual([]));
};

describe("a file's diff", () => {
  it("shows main against an empty side for a file absent locally without a fallback branch", async () => {
    core.answer("load_upstream_file_by_path", () => text("on main"));
    core.answer("read_working_file_by_path", () => working(null, false));
    show(<PrFileDiff path="prompts/a.md" />);
    expect(screen.getByText(en["pr.loadingDiff"])).toBeTruthy();
    await settle();
    expect(sides()).toEqual(["on main", ""]);
    expect(core.calls("load_branch_file_by_path")).toHaveLength(0);
  });

  it("shows only the notice for a locally deleted file that neither main nor the branch carries", async () => {
    core.answer("load_upstream_file_by_path", () => text(""));
    core.answer("read_working_file_by_path", () => working(null, false));
    core.answer("load_branch_file_by_path", () => text(""));
    show(<PrFileDiff path="prompts/a.md" fallbackBranch="veltrix/ann/1" />);
    await settle();
    expect(screen.getByText(en["pr.deletedLocallyNoContent"])).toBeTruthy();
    expect(sides()).toEqual([]);
  });

  it("shows main against the pull request's branch for a locally deleted file it carries", async () => {
    core.answer("load_upstream_file_by_path", () => text("main"));
    core.answer("read_working_file_by_path", () => working(null, false));
    core.answer("load_branch_file_by_path", () => text("branch"));
    show(<PrFileDiff path="prompts/a.md" fallbackBranch="veltrix/ann/1" />);
    await settle();
    expect(screen.getByText(en["pr.deletedLocallyShowingPr"])).toBeTruthy();
    expect(sides()).toEqual(["main", "branch"]);
    expect(core.calls("load_branch_file_by_path")[0].args).toEqual({ branch: "veltrix/ann/1", path: "prompts/a.md" });
  });

  // The canvas's diff view, as high as its taller side within 140 px and half the
  // window inline; the maximized one fills its dialog.
  it.each<[string, boolean, string | undefined]>([
    ["three lines", false, "clamp(140px, 57px, 50vh)"],
    ["forty lines", false, "clamp(140px, 760px, 50vh)"],
    ["a maximized diff", true, ""],
  ])("sizes %s", async (name, fill, height) => {
    const lines = name === "forty lines" ? 40 : 3;
    core.answer("load_upstream_file_by_path", () => text("x\n".repeat(lines - 1)));
    core.answer("read_working_file_by_path", () => working("y\n"));
    show(<PrFileDiff path="prompts/a.md" fill={fill} />);
    await settle();
    expect(document.querySelector<HTMLElement>(".vlx-diff-view")?.style.height).toBe(height);
  });

  it.each([
    [1023, "· 1023 B"],
    [2048, "· 2.0 KB"],
    [1_048_576, "· 1.0 MB"],
  ])("shows a binary side of %d bytes as %s with the operation", async (size, shown) => {
    core.answer("load_upstream_file_by_path", () => ({ text: null, is_binary: true, size_bytes: 10 }));
    core.answer("read_working_file_by_path", () => ({ text: null, is_binary: true, size_bytes: size, exists: true }));
    show(<PrFileDiff path="contexts/global/skills/s/logo.png" op="update" />);
    await settle();
    expect(screen.getByText(en["pr.binaryFileNotShown"])).toBeTruthy();
    expect(screen.getByText("MODIFIED")).toBeTruthy();
    expect(screen.getByText(shown)).toBeTruthy();
  });

  it("shows the first failed side's error with a retry that asks that side again", async () => {
    core.answer("load_upstream_file_by_path", () => Promise.reject({ kind: "network" }));
    core.answer("read_working_file_by_path", () => Promise.reject("unreadable"));
    show(<PrFileDiff path="prompts/a.md" />);
    await settle();
    expect(screen.getByRole("alert").textContent).toContain(en["upstream.failure.network"]);
    core.answer("load_upstream_file_by_path", () => text("main"));
    core.answer("read_working_file_by_path", () => working("mine"));
    fireEvent.click(screen.getByRole("button", { name: en["pr.retry"] }));
    await settle();
    expect(core.calls("load_upstream_file_by_path")).toHaveLength(2);
    expect(screen.getByRole("alert").textContent).toContain(en["upstream.failure.unavailable"]);
  });
});

describe("file rows", () => {
  it("a closed row asks nothing; opening it loads its diff", async () => {
    core.answer("load_upstream_file_by_path", () => text("a"));
    core.answer("read_working_file_by_path", () => working("b"));
    show(
      <FileRow label="a.md" badge="create">
        <PrFileDiff path="prompts/a.md" />
      </FileRow>,
    );
    await settle();
    expect(core.calls("load_upstream_file_by_path")).toHaveLength(0);
    expect(screen.getByText("NEW")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "a.md" }));
    await settle();
    expect(sides()).toEqual(["a", "b"]);
  });

  it("a renamed skill shows the rename diff of the two SKILL.md files and both folders' lists", async () => {
    core.answer("load_upstream_file_by_path", (args) => text(`main ${String(args.path)}`));
    core.answer("read_working_file_by_path", (args) => working(`disk ${String(args.path)}`));
    core.answer("skill_pr_files", (args) => {
      const slug = (args.artifactId as { slug: string }).slug;
      return [{ relative_path: `contexts/global/skills/${slug}/scripts/run.sh`, operation: slug === "old" ? "delete" : "create" }];
    });
    const skill = (slug: string) => ({ kind: "skill", context: { kind: "global" }, slug }) as const;
    show(<PrRowContent kind="rename" oldId={skill("old")} newId={skill("new")} />);
    // Four answers in two rounds: more than one short pause on a busy machine.
    await waitFor(() =>
      expect(sides()).toEqual(["main contexts/global/skills/old/SKILL.md", "disk contexts/global/skills/new/SKILL.md"]),
    );
    await waitFor(() => expect(screen.getAllByRole("button", { name: "scripts/run.sh" })).toHaveLength(2));
    expect(screen.getByText("Old folder: old")).toBeTruthy();
    expect(screen.getByText("New folder: new")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "scripts/run.sh" })).toHaveLength(2);
    expect(screen.getByText("DELETED")).toBeTruthy();
  });

  it("a skill folder that cannot be listed shows why with Retry, never an empty list", async () => {
    let unreadable = true;
    core.answer("skill_pr_files", () =>
      unreadable
        ? Promise.reject("read /data/contexts/global/skills/s/refs: Permission denied")
        : [{ relative_path: "contexts/global/skills/s/a.md", operation: "update" }],
    );
    show(<PrRowContent kind="single" id={{ kind: "skill", context: { kind: "global" }, slug: "s" }} op="update" />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(en["pr.skillFilesUnread"]);
    expect(alert.textContent).toContain("read /data/contexts/global/skills/s/refs: Permission denied");
    expect(screen.queryByText(en["pr.noFilesToShow"])).toBeNull();
    unreadable = false;
    fireEvent.click(screen.getByRole("button", { name: en["pr.retry"] }));
    expect(await screen.findByRole("button", { name: "a.md" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the maximize button opens the dialog without toggling the row", async () => {
    core.answer("skill_pr_files", () => [{ relative_path: "contexts/global/skills/s/a.md", operation: "update" }]);
    core.answer("load_upstream_file_by_path", () => text("main"));
    core.answer("read_working_file_by_path", () => working("disk"));
    show(<PrRowContent kind="single" id={{ kind: "skill", context: { kind: "global" }, slug: "s" }} op="update" />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: en["common.maximize"] }));
    await settle();
    expect(screen.getByRole("dialog").querySelector(".vlx-dialog-title")!.textContent).toBe("contexts/global/skills/s/a.md");
    expect(screen.getByRole("button", { name: "a.md", hidden: true }).getAttribute("aria-expanded")).toBe("false");
  });

  it("useMaximizeDiff outside a provider throws", () => {
    expect(() => renderHook(() => useMaximizeDiff())).toThrow("useMaximizeDiff must be used within a MaximizeDiffProvider");
  });

  it("labels paths inside the skill folder relative to it, and others whole", () => {
    expect(skillRelativeLabel("contexts/x/skills/s/SKILL.md", "contexts/x/skills/s/a/b.md")).toBe("a/b.md");
    expect(skillRelativeLabel("contexts/x/skills/s/SKILL.md", "contexts/x/skills/other/b.md")).toBe("contexts/x/skills/other/b.md");
  });
});

describe("the diff's language and sizes", () => {
  it.each([
    ["a/B.MD", "markdown"],
    ["x.yml", "yaml"],
    ["x.tsx", "typescript"],
    ["x.rs", "rust"],
    ["Makefile", "plaintext"],
    ["dir.v2/file", "plaintext"],
  ])("%s is %s", (path, language) => expect(diffLanguage(path)).toBe(language));

  it("formats the binary sizes", () => {
    expect([formatSize(0), formatSize(1024), formatSize(1_048_575), formatSize(5_347_738)]).toEqual(["0 B", "1.0 KB", "1024.0 KB", "5.1 MB"]);
  });
});
