// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { Toaster } from "sonner";
import type { ArtifactIdDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import { TooltipProvider } from "../ui/tooltip";
import { copyToClipboard } from "./copy";
import { CopyLocationButtons } from "./copy-location-buttons";
import { CorvaneSwitch } from "./settings-panel";

let core: FakeCore;
let clipboard: string[];

beforeEach(() => {
  core = fakeCore();
  clipboard = [];
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/home/me/veldata/", lastError: null, recovery: null });
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: async (text: string) => void clipboard.push(text) },
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(children: ReactNode) {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <TooltipProvider>
        {children}
        <Toaster />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}

describe("the Corvane switch", () => {
  it("stays as the flags say when the change is refused, and tells why", async () => {
    core.answer("integration_flags", () => ({ corvane_integration: false }));
    core.answer("set_corvane_integration", () => Promise.reject("flags file is read-only"));
    mount(<CorvaneSwitch />);
    const toggle = await screen.findByRole("switch", { name: "Corvane integration" });
    await vi.waitFor(() => expect(toggle.hasAttribute("disabled")).toBe(false));
    toggle.click();
    await screen.findByText("Could not change the integration: Check the current state and try again.");
    await vi.waitFor(() => expect(toggle.hasAttribute("disabled")).toBe(false));
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(core.calls("set_corvane_integration")[0].args).toEqual({ enabled: true });
    expect(core.calls("integration_flags")).toHaveLength(2);
  });
});

describe("copyToClipboard", () => {
  it("answers false and shows the failure when the clipboard refuses", async () => {
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: () => Promise.reject(new Error("denied")) },
    });
    mount(null);
    expect(await copyToClipboard("x")).toBe(false);
    await screen.findByText("Could not copy: denied");
  });

  it("counts the characters it copied", async () => {
    mount(null);
    expect(await copyToClipboard("añ😀")).toBe(true);
    await screen.findByText("Copied 3 chars.");
    expect(clipboard).toEqual(["añ😀"]);
  });
});

describe("CopyLocationButtons", () => {
  const prompt: ArtifactIdDto = { kind: "prompt", slug: "review" };
  const skill: ArtifactIdDto = { kind: "skill", context: { kind: "named", slug: "shop" }, slug: "lint" };

  it("show nothing until the data folder's path is known", () => {
    useDataFolderStatusStore.setState({ path: null });
    mount(<CopyLocationButtons id={prompt} />);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("copy a prompt's location, and with it those of its dependency closure", async () => {
    core.answer("dependency_closure", () => [{ kind: "content", slug: "tone" }, { kind: "flow", slug: "ship" }]);
    mount(<CopyLocationButtons id={prompt} />);
    screen.getByRole("button", { name: "Copy file location" }).click();
    await screen.findByText("Location copied");
    (await screen.findByRole("button", { name: "Copy location of this file and all related files" })).click();
    await screen.findByText("Copied 3 locations");
    expect(clipboard).toEqual([
      "/home/me/veldata/prompts/review.md",
      "/home/me/veldata/prompts/review.md\n/home/me/veldata/contents/tone.md\n/home/me/veldata/flows/ship.yaml",
    ]);
  });

  it("copy a skill's location with its asset files", async () => {
    core.answer("list_skill_assets", () => ["docs/guide.md", "scripts/run.sh"]);
    mount(<CopyLocationButtons id={skill} />);
    (await screen.findByRole("button", { name: "Copy location of this file and all related files" })).click();
    await screen.findByText("Copied 3 locations");
    expect(clipboard).toEqual([
      [
        "/home/me/veldata/contexts/shop/skills/lint/SKILL.md",
        "/home/me/veldata/contexts/shop/skills/lint/docs/guide.md",
        "/home/me/veldata/contexts/shop/skills/lint/scripts/run.sh",
      ].join("\n"),
    ]);
  });

  it.each([
    ["a skill without assets", { kind: "skill", context: { kind: "global" }, slug: "bare" }, () => []],
    ["a skill whose assets cannot be listed", { kind: "skill", context: { kind: "global" }, slug: "gone" }, () => Promise.reject("no folder")],
    ["an agent", { kind: "agent", context: { kind: "global" }, slug: "researcher" }, () => []],
  ] as const)("offer no related button for %s", async (_, id, assets) => {
    core.answer("list_skill_assets", assets);
    mount(<CopyLocationButtons id={id as ArtifactIdDto} />);
    await screen.findByRole("button", { name: "Copy file location" });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole("button", { name: "Copy location of this file and all related files" })).toBeNull();
  });
});
