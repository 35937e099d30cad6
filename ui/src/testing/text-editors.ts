// A canvas over a fake core for the text editors' tests: an agent, a content and a memory
// listed, files served from `files` and saved as sent, the editor's side questions answered
// empty.
import { vi } from "vitest";
import { artifactKey } from "../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../bindings";
import { createQueryClient } from "../query/client";
import { resetCanvasStores } from "./canvas-route";
import { fakeCore } from "./fake-core";

export const agent: ArtifactIdDto = { kind: "agent", context: { kind: "global" }, slug: "reviewer" };
export const content: ArtifactIdDto = { kind: "content", slug: "style" };
export const memory: ArtifactIdDto = { kind: "memory", context: { kind: "global" }, subpath: "" };
const summaryOf = (id: ArtifactIdDto, slug: string) => ({ id, kind: id.kind, slug, title: "", tags: [], category: null, parse_error: null }) as unknown as ArtifactSummary;
// What `list` answers.
export const listed = () => [summaryOf(agent, "reviewer"), summaryOf(content, "style"), summaryOf(memory, "")];

export function textEditorsCanvas() {
  const core = fakeCore();
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  const client = createQueryClient();
  resetCanvasStores();
  const files = new Map<string, string>();
  core.answer("list", listed);
  core.answer("load", (args) => ({ text: files.get(artifactKey(args.id as ArtifactIdDto)), mtimeMs: 10 }));
  core.answer("save", (args) => ({ status: "saved", mtime_ms: 11, text: args.text }));
  core.answer("git_probe", () => null);
  core.answer("sync_push_artifact", () => null);
  core.answer("pr_list_divergent_invalid_files", () => []);
  core.answer("list_publishable_ids", () => []);
  core.answer("categories_registry", () => ({ entries: [], exists: false, parse_error: null, hash: null }));
  core.answer("referrers", () => []);
  return { core, client, files };
}
