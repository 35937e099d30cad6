// A gap in the event stream: the seam lost its stream (it fell behind and was dropped,
// or broke) and has it again, so events went missing and any view may be stale. The
// page then does what a watcher event of the open artifact would make it do (reload the
// workspace, let the canvas compare its artifact with the disk), and reads every query
// again.
import type { QueryClient } from "@tanstack/react-query";
import { parseArtifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands } from "../bindings";
import type { Guard } from "../ipc/gate";
import { unwrapResult } from "../ipc/results";
import { handleWatcherEvent } from "./watcher-events";

export async function recoverFromGap(openKey: ArtifactKey | null, client: QueryClient, guard: Guard): Promise<void> {
  if (openKey !== null) {
    const change = { artifact: parseArtifactKey(openKey), kind: "modified" as const };
    await handleWatcherEvent({ kind: "single", change }, openKey, client, guard);
  } else {
    await unwrapResult(commands.reloadWorkspace());
  }
  if (!guard()) return;
  await client.invalidateQueries();
}
