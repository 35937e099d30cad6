// Moving the members of a category to another key (or to none) before the category goes:
// file by file for every kind but memory, in one write of the memory metadata for memories.
import type { QueryClient } from "@tanstack/react-query";
import { isMap } from "yaml";
import { artifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactKindDto, type ArtifactSummary } from "../../bindings";
import { removalEdit, textEdit, writeFrontMatter } from "../../frontmatter/core-writer";
import { hasFences, parseFrontMatter, splitFrontMatter } from "../../frontmatter/front-matter";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { memoryEntryOf, memoryMetaKeyOf, withMemoryEntry } from "../../query/memory-meta";
import { useDirtyStore } from "../../stores/dirty";
import { revalidateForcedResolution } from "../../stores/forced-resolution";
import { withGitRetry } from "../../stores/git-unavailable";
import { currentEditLock, deriveAndSetPublishable } from "../../stores/pr-runtime";
import { callSave } from "../canvas/save-artifact";

export type SkipReason = "dirty" | "pr_locked" | "parse_error" | "validation_failed" | "conflict";

export interface MemberUpdateResult {
  status: "completed" | "aborted_repo_missing";
  message: string | null;
  updated: number;
  skipped: { summary: ArtifactSummary; reason: SkipReason }[];
  // Set when no memory member could be written because memory-meta.yaml does not parse.
  memoryMetaBroken: boolean;
}

export type Progress = (done: number, total: number) => void;

const completed = (): MemberUpdateResult => ({ status: "completed", message: null, updated: 0, skipped: [], memoryMetaBroken: false });

// The file's text with its category set (the empty text removes it), written by the core;
// null when the file cannot be read as its kind's YAML. Flows and contexts are YAML
// documents whole.
export async function withCategory(summary: Pick<ArtifactSummary, "kind" | "id">, text: string, category: string): Promise<string | null> {
  const whole = summary.kind === "flow" || summary.kind === "context";
  const split = splitFrontMatter(text);
  if (!whole && !hasFences(split)) return null;
  const document = parseFrontMatter(whole ? text : split.frontmatterText);
  if (document.errors.length > 0 || (document.contents !== null && !isMap(document.contents))) return null;
  const edit = category === "" ? removalEdit("category") : textEdit("category", category);
  try {
    return (await writeFrontMatter(summary.id, text, [edit])).text;
  } catch {
    return null;
  }
}

const DEPLOYED = new Set(["skill", "command", "agent"]);

// One member: skipped with its reason, saved, or the data folder gone (its message).
type MemberOutcome = { kind: "saved" } | { kind: "skipped"; reason: SkipReason } | { kind: "repo_missing"; message: string };

async function updateFile(client: QueryClient, summary: ArtifactSummary, category: string): Promise<MemberOutcome> {
  const key = artifactKey(summary.id);
  if (useDirtyStore.getState().isDirty(key)) return { kind: "skipped", reason: "dirty" };
  if (currentEditLock(key).locked) return { kind: "skipped", reason: "pr_locked" };
  try {
    const loaded = await unwrapResult(commands.load(summary.id));
    const text = await withCategory(summary, loaded.text, category);
    if (text === null) return { kind: "skipped", reason: "parse_error" };
    const outcome = await callSave({ id: summary.id, text, expectedMtimeMs: loaded.mtimeMs, expectedDiskText: loaded.text });
    switch (outcome.status) {
      case "saved":
        client.setQueryData(queryKeys.artifact(key), { text, mtimeMs: outcome.mtime_ms });
        if (DEPLOYED.has(summary.kind)) {
          void commands.syncPushArtifact(summary.id).then((result) => result.status === "error" && console.warn("sync_push_artifact failed", result.error));
        }
        return { kind: "saved" };
      case "repo_missing":
        return { kind: "repo_missing", message: outcome.message };
      case "parse_error":
      case "validation_failed":
      case "conflict":
        return { kind: "skipped", reason: outcome.status };
    }
  } catch {
    return { kind: "skipped", reason: "conflict" };
  }
}

// Every member but memories, one load and one save at a time in the list's order.
export async function updateMemberFiles(client: QueryClient, members: readonly ArtifactSummary[], category: string, progress: Progress): Promise<MemberUpdateResult> {
  const result = completed();
  await withGitRetry(() => unwrapResult(commands.gitProbe()), undefined, "save");
  for (const [index, summary] of members.entries()) {
    const outcome = await updateFile(client, summary, category);
    if (outcome.kind === "saved") result.updated++;
    else if (outcome.kind === "skipped") result.skipped.push({ summary, reason: outcome.reason });
    progress(index + 1, members.length);
    if (outcome.kind === "repo_missing") {
      result.status = "aborted_repo_missing";
      result.message = outcome.message;
      break;
    }
  }
  void withGitRetry(() => deriveAndSetPublishable());
  revalidateForcedResolution();
  void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
  void client.invalidateQueries({ queryKey: queryKeys.myPrs() });
  return result;
}

// Every memory member in one write of the memory metadata, all or nothing.
export async function updateMemoryMembers(client: QueryClient, members: readonly ArtifactSummary[], category: string, progress: Progress): Promise<MemberUpdateResult> {
  const result = completed();
  if (members.length === 0) return result;
  const skipAll = (reason: SkipReason) => {
    result.skipped = members.map((summary) => ({ summary, reason }));
  };
  try {
    const meta = await unwrapResult(commands.memoryMeta());
    // A broken file reads as no entries: writing over it would drop every other memory's marks.
    if (meta.parse_error !== null) {
      skipAll("parse_error");
      result.memoryMetaBroken = true;
      return result;
    }
    let entries = meta.entries;
    for (const summary of members) {
      const key = memoryMetaKeyOf(summary.id);
      const old = memoryEntryOf(entries, key);
      entries = withMemoryEntry(entries, key, { category, featured: old?.featured ?? false, draft: old?.draft ?? false });
    }
    const outcome = await unwrapResult(commands.saveMemoryMeta(entries, meta.hash));
    if (outcome.status === "saved") {
      result.updated = members.length;
      for (const queryKey of [queryKeys.memoryMeta(), queryKeys.artifacts(), queryKeys.memoryMetaStatus()]) void client.invalidateQueries({ queryKey });
    } else if (outcome.status === "disk_conflict") skipAll("conflict");
    else {
      result.status = "aborted_repo_missing";
      result.message = outcome.message;
    }
  } catch {
    skipAll("conflict");
  }
  progress(members.length, members.length);
  return result;
}

export function updateMembers(
  client: QueryClient,
  kind: ArtifactKindDto,
  members: readonly ArtifactSummary[],
  category: string,
  progress: Progress,
): Promise<MemberUpdateResult> {
  return (kind === "memory" ? updateMemoryMembers : updateMemberFiles)(client, members, category, progress);
}
