// The caches each wizard refreshes after its change, and the background steps after them.
import type { QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import { queryKeys } from "../../query/keys";
import { dropContextFromCandidates } from "../../query/sync-targets";
import { useDirtyStore } from "../../stores/dirty";
import { clearArtifact } from "../../stores/drafts";
import { revalidateForcedResolution } from "../../stores/forced-resolution";
import { withGitRetry } from "../../stores/git-unavailable";
import { deriveAndSetPublishable } from "../../stores/pr-runtime";

const invalidateAll = (client: QueryClient, keys: readonly (readonly unknown[])[]) =>
  Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));

const republish = () => void withGitRetry(() => deriveAndSetPublishable());

export async function refreshAfterCreate(client: QueryClient): Promise<void> {
  await client.invalidateQueries({ queryKey: queryKeys.artifacts() });
  void invalidateAll(client, [queryKeys.memoryMeta(), queryKeys.memoryMetaStatus()]);
  republish();
}

export async function refreshAfterRename(client: QueryClient): Promise<void> {
  await invalidateAll(client, [
    queryKeys.artifacts(),
    ["artifact"],
    ["referrers"],
    queryKeys.pr(),
    queryKeys.memoryMeta(),
    ["skill-assets"],
  ]);
  republish();
}

// The unsaved state of an artifact that is gone from its old key.
export function forgetArtifact(id: ArtifactIdDto): void {
  const key = artifactKey(id);
  useDirtyStore.getState().markClean(key);
  clearArtifact(key);
}

// The deleted artifact's own text is not read again: its editor, still open until the
// move to "/", would only meet a missing file.
export async function refreshAfterDelete(client: QueryClient, id: ArtifactIdDto): Promise<void> {
  const gone = artifactKey(id);
  await Promise.all([
    invalidateAll(client, [queryKeys.artifacts(), ["referrers"], queryKeys.memoryMeta(), queryKeys.memoryMetaStatus()]),
    client.invalidateQueries({ queryKey: ["artifact"], predicate: (query) => query.queryKey[1] !== gone }),
  ]);
  forgetArtifact(id);
  if (id.kind === "context") await dropContextFromCandidates(client, id.slug);
  republish();
  revalidateForcedResolution();
}
