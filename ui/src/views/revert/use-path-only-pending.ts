// The side files that differ from main and are in no pull request, as revert items: the
// page's five side-file status queries, read through the one hook that holds them.
import { useMemo } from "react";
import type { RegistryOpDto } from "../../bindings";
import { useSideFilePrStatus, type SideFilePrStatus } from "../../query/side-files";
import type { PathOnlyItem } from "./revert-to-main";

export interface PendingPathOnly extends PathOnlyItem {
  op: RegistryOpDto;
  // The context of a workflow-type or origins file.
  context: string | null;
}

export const REGISTRY_FILE = "categories.yaml";
export const MEMORY_META_FILE = "memory-meta.yaml";
export const DENYLIST_FILE = "workflow-type-denylist.yaml";
export const ROOT_FILES: ReadonlySet<string> = new Set([REGISTRY_FILE, MEMORY_META_FILE, DENYLIST_FILE]);

export function pathOnlyPending(status: SideFilePrStatus): PendingPathOnly[] {
  const items: PendingPathOnly[] = [];
  for (const file of status.workflowTypes) items.push({ path: file.relativePath, kind: "workflow-type", op: file.op, context: file.context });
  for (const file of status.origins) items.push({ path: file.relativePath, kind: "origins", op: file.op, context: file.context });
  if (status.registry) items.push({ path: REGISTRY_FILE, kind: "registry", op: status.registry.op, context: null });
  if (status.memoryMeta) items.push({ path: MEMORY_META_FILE, kind: "memory-meta", op: status.memoryMeta.op, context: null });
  if (status.workflowDenylist) items.push({ path: DENYLIST_FILE, kind: "workflow-denylist", op: status.workflowDenylist.op, context: null });
  return items;
}

export function usePathOnlyPending(): PendingPathOnly[] {
  const status = useSideFilePrStatus();
  return useMemo(() => pathOnlyPending(status), [status]);
}

// The diverging workflow-type and origins files of one context.
export function contextSideItems(items: readonly PendingPathOnly[], context: string): PathOnlyItem[] {
  return items
    .filter((item) => item.context === context && (item.kind === "workflow-type" || item.kind === "origins"))
    .map(({ path, kind }) => ({ path, kind }));
}
