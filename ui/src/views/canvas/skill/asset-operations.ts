// The skill editor's file operations: opening a file, creating, renaming, moving and
// deleting files and folders, and revealing the active file. Each failure tells the user
// and leaves the state as it was; folder runs stop at the first failure with the part
// done applied.
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { artifactRelativePath, type ArtifactKey } from "../../../artifacts/artifact-key";
import { commands, type ArtifactIdDto } from "../../../bindings";
import { currentLanguage } from "../../../catalogue/language-store";
import { translatorFor } from "../../../catalogue/translate";
import { errorText, unwrapResult } from "../../../ipc/results";
import { queryKeys } from "../../../query/keys";
import { afterArtifactSaved } from "../../../stores/pr-save-steps";
import { assetDraftKey, useDraftStore } from "../../../stores/drafts";
import { assetPathProblem, assetsUnder, baseName, dataRelativePath, joinPath, parentFolder, pathsWithout, SKILL_MD } from "./asset-paths";
import type { AssetStore } from "./asset-state";

export interface SkillContext {
  id: ArtifactIdDto;
  key: ArtifactKey;
  store: AssetStore;
  client: QueryClient;
}

const tr = () => translatorFor(currentLanguage());
const failure = (error: unknown) => errorText(error) ?? String(error);

// After every change of the folder: the listing is stale and, unless a save of SKILL.md
// already refreshed it, so is the publication state.
export function afterAssetsChanged(ctx: SkillContext, refreshPublication = true): void {
  void ctx.client.invalidateQueries({ queryKey: queryKeys.skillAssets(ctx.key) });
  if (!refreshPublication) return;
  void afterArtifactSaved(ctx.key, ctx.client).catch((error: unknown) => console.warn("the pull-request re-checks after an asset change failed", error));
}

// Reads a file not yet open into a buffer (its draft as text when one exists) or a binary
// entry. Answers false, having told the user, when it cannot be read.
export async function loadAsset(ctx: SkillContext, rel: string): Promise<boolean> {
  const t = tr();
  let file;
  try {
    file = await unwrapResult(commands.readWorkingFileByPath(dataRelativePath(artifactRelativePath(ctx.id), rel)));
    if (!file.exists) throw new Error(t("canvas.assetMissing"));
  } catch (error) {
    toast.error(t("canvas.couldNotOpen", { file: rel, error: failure(error) }));
    return false;
  }
  const state = ctx.store.getState();
  if (state.buffers.has(rel) || state.binaries.has(rel)) return true;
  const draft = useDraftStore.getState().get(assetDraftKey(ctx.key, rel));
  const text = file.is_binary ? null : file.text;
  // Unsaved text stays in sight even when the file on disk is no longer text.
  if (text === null && draft === null) state.openBinary(rel, file.size_bytes);
  else state.openBuffer(rel, { baseline: text ?? "", text: draft ?? text ?? "" });
  return true;
}

export async function openFile(ctx: SkillContext, rel: string): Promise<void> {
  const state = ctx.store.getState();
  if (rel !== SKILL_MD && !state.buffers.has(rel) && !state.binaries.has(rel) && !(await loadAsset(ctx, rel))) return;
  ctx.store.getState().showTab(rel, true);
}

export async function createAsset(ctx: SkillContext, rel: string): Promise<void> {
  try {
    await unwrapResult(commands.createSkillAsset(ctx.id, rel));
  } catch (error) {
    toast.error(tr()("canvas.couldNotCreate", { file: rel, error: failure(error) }));
    return;
  }
  const state = ctx.store.getState();
  state.openBuffer(rel, { text: "", baseline: "" });
  state.showTab(rel, true);
  afterAssetsChanged(ctx);
}

async function renameOne(ctx: SkillContext, from: string, to: string): Promise<unknown> {
  try {
    await unwrapResult(commands.renameSkillAsset(ctx.id, from, to));
  } catch (error) {
    return error;
  }
  ctx.store.getState().moveAsset(from, to);
  return null;
}

export async function renameAsset(ctx: SkillContext, from: string, to: string): Promise<void> {
  if (from === to) return;
  const error = await renameOne(ctx, from, to);
  if (error !== null) toast.error(tr()("canvas.couldNotRename", { file: from, error: failure(error) }));
  else afterAssetsChanged(ctx);
}

export async function deleteAsset(ctx: SkillContext, rel: string): Promise<void> {
  try {
    await unwrapResult(commands.deleteSkillAsset(ctx.id, rel));
  } catch (error) {
    toast.error(tr()("canvas.couldNotDelete", { file: rel, error: failure(error) }));
    return;
  }
  ctx.store.getState().dropAsset(rel);
  afterAssetsChanged(ctx);
}

export async function renameFolder(ctx: SkillContext, paths: readonly string[], from: string, to: string): Promise<void> {
  if (from === to) return;
  let done = 0;
  for (const path of assetsUnder(paths, from)) {
    const error = await renameOne(ctx, path, to + path.slice(from.length));
    if (error !== null) {
      toast.error(tr()("canvas.couldNotRenameFolder", { folder: from, error: failure(error) }));
      break;
    }
    done += 1;
  }
  if (done > 0) afterAssetsChanged(ctx);
}

export async function deleteFolder(ctx: SkillContext, paths: readonly string[], folder: string): Promise<void> {
  let done = 0;
  for (const path of assetsUnder(paths, folder)) {
    try {
      await unwrapResult(commands.deleteSkillAsset(ctx.id, path));
    } catch (error) {
      toast.error(tr()("canvas.couldNotDeleteFolder", { folder, error: failure(error) }));
      break;
    }
    ctx.store.getState().dropAsset(path);
    done += 1;
  }
  if (done > 0) afterAssetsChanged(ctx);
}

// A dragged file keeps its name and goes into `folder` ("" for the skill's root).
export async function moveAsset(ctx: SkillContext, paths: ReadonlySet<string>, rel: string, folder: string): Promise<void> {
  if (parentFolder(rel) === folder) return;
  const name = baseName(rel);
  const destination = joinPath(folder, name);
  if (assetPathProblem(destination, pathsWithout(paths, rel)) !== null) {
    toast.error(tr()("canvas.moveCollision", { file: name }));
    return;
  }
  await renameAsset(ctx, rel, destination);
}

export async function revealActiveFile(ctx: SkillContext): Promise<void> {
  const result = await commands.revealSkillFile(ctx.id, ctx.store.getState().active);
  if (result.status === "error") toast.error(tr()("canvas.openInExplorerFailed", { error: failure(result.error) }));
}
