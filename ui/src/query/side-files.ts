// The small side files of the data folder: each context's origins, its workflow type and
// the denylist, their publish states, and the last change of each artifact on main.
import { useMemo } from "react";
import { queryOptions, useMutation, useQueries, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import {
  commands,
  type CategoriesRegistryStatusDto,
  type OriginsPrStatusDto,
  type RegistryOpDto,
  type SaveContextOriginsOutcome,
} from "../bindings";
import { errorText, unwrapResult } from "../ipc/results";
import { useDataFolderStatusStore } from "../stores/data-folder-status";
import { queryKeys } from "./keys";

export function contextOriginsQuery(context: string) {
  return queryOptions({
    queryKey: queryKeys.contextOrigins(context),
    queryFn: () => unwrapResult(commands.contextOrigins(context)),
  });
}

export function originSummariesQuery() {
  return queryOptions({
    queryKey: queryKeys.contextOriginsAll(),
    queryFn: () => unwrapResult(commands.listContextOrigins(null)),
  });
}

export function folderOriginQuery(path: string, context: string) {
  return queryOptions({
    queryKey: queryKeys.folderOrigin(path, context),
    queryFn: () => unwrapResult(commands.readFolderOrigin(path, context)),
    staleTime: 60_000,
  });
}

// A preview never changes for one URL.
export function originPreviewQuery(url: string) {
  return queryOptions({
    queryKey: queryKeys.originPreview(url),
    queryFn: () => commands.normalizeOriginPreview(url),
    staleTime: Infinity,
    gcTime: Infinity,
  });
}

export function knownOriginsQuery() {
  return queryOptions({
    queryKey: queryKeys.knownOriginUrls(),
    queryFn: () => unwrapResult(commands.knownOriginUrls()),
  });
}

export function workflowTypeQuery(context: string) {
  return queryOptions({
    queryKey: queryKeys.workflowType(context),
    queryFn: () => unwrapResult(commands.workflowTypeStatus(context)),
  });
}

export function workflowTypeFileQuery(context: string) {
  return queryOptions({
    queryKey: queryKeys.workflowTypeFile(context),
    queryFn: () => unwrapResult(commands.readWorkflowType(context)),
  });
}

export function workflowDenylistQuery() {
  return queryOptions({
    queryKey: queryKeys.workflowDenylist(),
    queryFn: () => unwrapResult(commands.workflowDenylist()),
  });
}

// The named contexts of the mounted data folder; none while no folder is set.
export function useNamedContexts() {
  const root = useDataFolderStatusStore((state) => state.path);
  return useQuery({
    queryKey: queryKeys.namedContexts(),
    queryFn: () => (root === null ? Promise.resolve([]) : unwrapResult(commands.listNamedContexts(root))),
  });
}

// Every key that begins with ["context-origins"], the origins publish state, and the
// candidate feed: a new origin can make clones already on disk qualify.
export function useSaveContextOrigins() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: { context: string; originUrls: string[]; expectedHash: string | null }) =>
      unwrapResult(commands.saveContextOrigins(input.context, input.originUrls, input.expectedHash)),
    onSuccess: (outcome: SaveContextOriginsOutcome) => {
      if (outcome.status !== "saved") return;
      void client.invalidateQueries({ queryKey: queryKeys.contextOriginsAll() });
      void client.invalidateQueries({ queryKey: queryKeys.originsStatus() });
      void client.invalidateQueries({ queryKey: queryKeys.unconfiguredTargets() });
    },
  });
}

// Waits for the refetch of `key`, then lets the publish state be read again.
export async function refetchThenInvalidate(client: QueryClient, key: readonly unknown[], status: readonly unknown[]): Promise<void> {
  await client.refetchQueries({ queryKey: key });
  void client.invalidateQueries({ queryKey: status });
}

const STATUS_FRESH_MS = 15_000;

export const sideFileStatusQueries = {
  registry: () =>
    queryOptions({ queryKey: queryKeys.registryStatus(), queryFn: () => unwrapResult(commands.categoriesRegistryStatus()), staleTime: STATUS_FRESH_MS }),
  memoryMeta: () =>
    queryOptions({ queryKey: queryKeys.memoryMetaStatus(), queryFn: () => unwrapResult(commands.memoryMetaStatus()), staleTime: STATUS_FRESH_MS }),
  workflowDenylist: () =>
    queryOptions({
      queryKey: queryKeys.workflowDenylistStatus(),
      queryFn: () => unwrapResult(commands.workflowDenylistStatus()),
      staleTime: STATUS_FRESH_MS,
    }),
  workflowTypes: () =>
    queryOptions({ queryKey: queryKeys.workflowTypeStatus(), queryFn: () => unwrapResult(commands.workflowTypesPrStatus()), staleTime: STATUS_FRESH_MS }),
  origins: () =>
    queryOptions({ queryKey: queryKeys.originsStatus(), queryFn: () => unwrapResult(commands.originsPrStatus()), staleTime: STATUS_FRESH_MS }),
};

type FileStatus = Pick<CategoriesRegistryStatusDto, "divergent_from_main" | "operation" | "blocked_invalid" | "in_pr">;

export interface PendingSideFile {
  context: string;
  op: RegistryOpDto;
  relativePath: string;
}

export interface SideFilePrStatus {
  registry: { op: RegistryOpDto } | null;
  memoryMeta: { op: RegistryOpDto } | null;
  workflowDenylist: { op: RegistryOpDto } | null;
  workflowTypes: PendingSideFile[];
  origins: PendingSideFile[];
  count: number;
}

function isPending(status: FileStatus | null | undefined): status is FileStatus {
  return !!status && status.divergent_from_main && !status.blocked_invalid && status.in_pr === null;
}

function single(status: FileStatus | null | undefined): { op: RegistryOpDto } | null {
  return isPending(status) ? { op: status.operation ?? "update" } : null;
}

function perContext(statuses: readonly OriginsPrStatusDto[] | undefined): PendingSideFile[] {
  return (statuses ?? [])
    .filter(isPending)
    .map((status) => ({ context: status.context, op: status.operation ?? "update", relativePath: status.relative_path }));
}

export function sideFilePending(answers: {
  registry?: FileStatus | null;
  memoryMeta?: FileStatus | null;
  workflowDenylist?: FileStatus | null;
  workflowTypes?: readonly OriginsPrStatusDto[];
  origins?: readonly OriginsPrStatusDto[];
}): SideFilePrStatus {
  const registry = single(answers.registry);
  const memoryMeta = single(answers.memoryMeta);
  const workflowDenylist = single(answers.workflowDenylist);
  const workflowTypes = perContext(answers.workflowTypes);
  const origins = perContext(answers.origins);
  const count = [registry, memoryMeta, workflowDenylist].filter((entry) => entry !== null).length + workflowTypes.length + origins.length;
  return { registry, memoryMeta, workflowDenylist, workflowTypes, origins, count };
}

function sideFileStatusQueryList() {
  return [
    sideFileStatusQueries.registry(),
    sideFileStatusQueries.memoryMeta(),
    sideFileStatusQueries.workflowDenylist(),
    sideFileStatusQueries.workflowTypes(),
    sideFileStatusQueries.origins(),
  ] as const;
}

// Five queries for the whole page, never one request per context.
export function useSideFilePrStatus(): SideFilePrStatus {
  const [registry, memoryMeta, workflowDenylist, workflowTypes, origins] = useQueries({ queries: sideFileStatusQueryList() });
  return useMemo(
    () =>
      sideFilePending({
        registry: registry.data,
        memoryMeta: memoryMeta.data,
        workflowDenylist: workflowDenylist.data,
        workflowTypes: workflowTypes.data,
        origins: origins.data,
      }),
    [registry.data, memoryMeta.data, workflowDenylist.data, workflowTypes.data, origins.data],
  );
}

// The core's text of the first status query that failed (a side file whose state is
// unknown is no side file without changes), whether a retry is under way, and the retry
// of the failed ones.
export function useSideFilePrStatusFailure(): { failure: string | null; busy: boolean; retry(): void } {
  const results = useQueries({ queries: sideFileStatusQueryList() });
  const failed = results.filter((result) => result.isError);
  const failure = failed.length === 0 ? null : (errorText(failed[0].error) ?? "");
  return {
    failure,
    busy: failed.some((result) => result.isFetching),
    retry: () => {
      for (const result of failed) void result.refetch();
    },
  };
}

