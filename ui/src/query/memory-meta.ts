// The memory metadata side file: every memory's category and flags, kept out of the memories.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { commands, type ArtifactIdDto, type MemoryMetaDto, type MemoryMetaEntryDto } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "./keys";

export function memoryMetaQuery() {
  return queryOptions({ queryKey: queryKeys.memoryMeta(), queryFn: () => unwrapResult(commands.memoryMeta()) });
}

export function useMemoryMeta(): MemoryMetaDto | undefined {
  return useQuery(memoryMetaQuery()).data;
}

export interface MemoryMetaKey {
  context: string;
  subpath: string;
}

export function memoryMetaKeyOf(id: ArtifactIdDto): MemoryMetaKey {
  if (id.kind !== "memory") throw new Error(`memoryMetaKeyOf: expected a memory id, got ${id.kind}`);
  return { context: id.context.kind === "global" ? "global" : id.context.slug, subpath: id.subpath };
}

const sameKey = (entry: MemoryMetaKey, key: MemoryMetaKey) => entry.context === key.context && entry.subpath === key.subpath;

export function memoryEntryOf(entries: readonly MemoryMetaEntryDto[], key: MemoryMetaKey): MemoryMetaEntryDto | undefined {
  return entries.find((entry) => sameKey(entry, key));
}

// Every other memory's entry as it is, and this one's unless it carries nothing.
export function withMemoryEntry(
  entries: readonly MemoryMetaEntryDto[],
  key: MemoryMetaKey,
  values: { category: string; featured: boolean; draft: boolean },
): MemoryMetaEntryDto[] {
  const others = entries.filter((entry) => !sameKey(entry, key));
  if (values.category === "" && !values.featured && !values.draft) return others;
  return [...others, { ...key, category: values.category === "" ? null : values.category, featured: values.featured, draft: values.draft }];
}
