// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { createQueryClient } from "../../query/client";
import { fakeCore, type FakeCore } from "../../testing/fake-core";
import type { Card } from "./composer-model";
import { ReviewCards } from "./review-cards";

let core: FakeCore;

beforeEach(() => {
  core = fakeCore();
  useLanguageStore.setState({ language: "en" });
  core.answer("load_upstream_file_by_path", (args) => ({ text: `main of ${String(args.path)}`, sha: "s" }));
  core.answer("read_working_file_by_path", (args) => ({ text: `mine of ${String(args.path)}`, is_binary: false }));
  core.answer("skill_pr_files", () => []);
});
afterEach(() => cleanup());

const prompt: ArtifactIdDto = { kind: "prompt", slug: "checklist" };
const before: ArtifactIdDto = { kind: "content", slug: "old" };
const after: ArtifactIdDto = { kind: "content", slug: "new" };
const skill: ArtifactIdDto = { kind: "skill", context: { kind: "named", slug: "docs" }, slug: "alpha" };
const card: Card = {
  title: "T",
  description: "",
  sides: [{ itemId: "side:registry", kind: "registry", context: null, file: "categories.yaml", op: "update" }],
  rows: [
    { kind: "single", rowKey: artifactKey(prompt), key: artifactKey(prompt), id: prompt, op: "update" },
    { kind: "rename", rowKey: "r", oldKey: artifactKey(before), newKey: artifactKey(after), oldId: before, newId: after },
    { kind: "single", rowKey: artifactKey(skill), key: artifactKey(skill), id: skill, op: "update" },
  ],
};

it("maximizes every row but a skill's, whose files carry their own buttons", async () => {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <ReviewCards cards={[card]} />
    </QueryClientProvider>,
  );
  const heads = [...document.querySelectorAll<HTMLElement>(".vlx-file-row-head")];
  const maximizable = heads.map((head) => within(head).queryByRole("button", { name: "Maximize" }) !== null);
  expect(maximizable).toEqual([true, true, true, false]);

  fireEvent.click(within(heads[2]).getByRole("button", { name: "Maximize" }));
  const dialog = await screen.findByRole("dialog", { name: "content: old → new" });
  expect(dialog.classList.contains("vlx-maximized-diff")).toBe(true);
  await within(dialog).findByText("mine of contents/new.md");
  fireEvent.click(within(dialog).getAllByRole("button", { name: "Close" }).at(-1)!);
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

  fireEvent.click(within(heads[1]).getByRole("button", { name: "Maximize" }));
  const single = await screen.findByRole("dialog", { name: "prompt: checklist" });
  await within(single).findByText("mine of prompts/checklist.md");
});
