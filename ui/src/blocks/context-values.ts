// The values of a context as its values.yaml holds them. The first entry of a key wins,
// as in the core's renderer and validator, so notes, validation and Detach use what the
// preview renders.
import { isMap, isScalar, isSeq } from "yaml";
import { parseYaml } from "../frontmatter/yaml-setup";
import type { ContextValue, ContextValues } from "./body-block";

const text = (node: unknown): string => (isScalar(node) && typeof node.value === "string" ? node.value : "");

export function contextValuesOf(source: string): ContextValues {
  const values = new Map<string, ContextValue>();
  const list = parseYaml(source).get("values", true);
  if (!isSeq(list)) return values;
  for (const item of list.items) {
    if (!isMap(item)) continue;
    const key = text(item.get("key", true));
    if (key === "" || values.has(key)) continue;
    const type = text(item.get("type", true));
    const value = item.get("value", true);
    if (type === "list" || type === "list-of-slug-ref") {
      values.set(key, { type, value: isSeq(value) ? value.items.flatMap((entry) => (isScalar(entry) && typeof entry.value === "string" ? [entry.value] : [])) : [] });
    } else values.set(key, { type: type === "slug-ref" ? "slug-ref" : "scalar", value: text(value) });
  }
  return values;
}
