// The rules of the origins dialog: what it saves, what it refuses, when it is dirty.
import type { ContextOriginsFileDto } from "../../bindings";

export function originsToSave(values: readonly string[]): string[] {
  return values.map((value) => value.trim()).filter((value) => value !== "");
}

// The trimmed values listed more than once.
export function duplicateOrigins(values: readonly string[]): Set<string> {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const value of originsToSave(values)) {
    if (seen.has(value)) twice.add(value);
    seen.add(value);
  }
  return twice;
}

// A broken file is always dirty, so it can be rewritten as it stands.
export function originsDirty(list: readonly string[], file: Pick<ContextOriginsFileDto, "origin_urls" | "parse_error">): boolean {
  if (file.parse_error !== null) return true;
  return list.length !== file.origin_urls.length || list.some((url, index) => url !== file.origin_urls[index]);
}
