// A front-matter value the core types as a list or a map, shown on one line for the user
// to read and mend; the core's own reading says how it types each key.
import { Document as YamlDocumentClass, isAlias, isMap, isSeq, visit, type Document, type Node } from "yaml";
import { readString } from "./fields";
import { printYaml, type YamlDocument } from "./yaml-setup";

// A field whose value the core cannot take as a text, written on one line in flow style so
// the user can read and mend it; null for a scalar or an absent key.
export function rawFieldValue(document: YamlDocument, key: string): string | null {
  if (document.errors.length > 0 || !isMap(document.contents)) return null;
  const value = document.contents.get(key, true);
  const node = isAlias(value) ? value.resolve(document as Document) : value;
  if (!isSeq(node) && !isMap(node)) return null;
  const copy = node.clone() as Node;
  visit(copy, {
    Collection(_key, collection) {
      collection.flow = true;
    },
  });
  const alone = new YamlDocumentClass();
  alone.contents = copy;
  return printYaml(alone).trim();
}

// A field as it is shown: its text, or a list or map as written on one line, never as empty.
export function shownValue(document: YamlDocument, key: string): string {
  return rawFieldValue(document, key) ?? readString(document, key);
}
