// What a picked context value or source stands for, as its picker shows it.
import { contextPlaceholderKey, type ContextValues, type ContextValueType } from "../blocks/body-block";

export type BrokenReason = "invalid" | "no context" | "broken" | "wrong kind" | "missing";

export type PickStatus = { kind: "empty" } | { kind: "ok"; badge: string } | { kind: "broken"; reason: BrokenReason };

function contextStatus(value: string, values: ContextValues | undefined, types: readonly ContextValueType[], notPlaceholder: BrokenReason): PickStatus {
  const key = contextPlaceholderKey(value);
  if (key === null) return { kind: "broken", reason: notPlaceholder };
  if (!values) return { kind: "broken", reason: "no context" };
  const found = values.get(key);
  if (!found) return { kind: "broken", reason: "broken" };
  if (!types.includes(found.type)) return { kind: "broken", reason: "wrong kind" };
  return { kind: "ok", badge: found.type };
}

export function contextValueStatus(value: string, values: ContextValues | undefined, types: readonly ContextValueType[]): PickStatus {
  if (value === "") return { kind: "empty" };
  return contextStatus(value, values, types, "invalid");
}

// A content slug, or a context placeholder when it looks like one.
export function sourceStatus(
  value: string,
  values: ContextValues | undefined,
  types: readonly ContextValueType[],
  contentSlugs: ReadonlySet<string>,
  contentBadge: string,
): PickStatus {
  if (value === "") return { kind: "empty" };
  const trimmed = value.trim();
  if (trimmed.startsWith("{{") || trimmed.endsWith("}}")) return contextStatus(value, values, types, "broken");
  return contentSlugs.has(value) ? { kind: "ok", badge: contentBadge } : { kind: "broken", reason: "missing" };
}

// The content an `xml_filter` input reads: a slug as written, or the scalar a context
// placeholder names.
export function xmlSourceSlug(from: string, values: ContextValues | undefined): string | null {
  const trimmed = from.trim();
  if (trimmed === "") return null;
  const key = contextPlaceholderKey(trimmed);
  if (key === null) return trimmed;
  const value = values?.get(key);
  return value && (value.type === "scalar" || value.type === "slug-ref") ? value.value : null;
}
