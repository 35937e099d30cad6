// A metadata dialog's session: the kind's fields when it opened, whether they changed
// since, and a discard that writes back only the fields that differ.
import { isMap, type Node } from "yaml";
import { rawFieldValue } from "./core-types";
import { readFlag, readString, readTags, setCategory, setClearable, setField, setFlag, setSwitch, setTags } from "./fields";
import type { YamlDocument } from "./yaml-setup";

export type SessionKind = "agent" | "command" | "skill" | "prompt" | "flow";

// "switch": true when on, the key removed when off; "flag" also keeps the flags' order.
type FieldWriter = "plain" | "clearable" | "category" | "tags" | "flag" | "switch";

const FLAGS: [string, FieldWriter][] = [
  ["category", "category"],
  ["tags", "tags"],
  ["featured", "flag"],
  ["draft", "flag"],
];

const SESSION_FIELDS: Record<SessionKind, [string, FieldWriter][]> = {
  agent: [["name", "plain"], ["description", "plain"], ["tools", "clearable"], ["model", "clearable"], ["color", "clearable"], ...FLAGS],
  command: [["description", "plain"], ["allowed-tools", "clearable"], ["argument-hint", "clearable"], ["model", "clearable"], ...FLAGS],
  skill: [["name", "plain"], ["description", "plain"], ["allowed-tools", "clearable"], ["model", "clearable"], ["disable-model-invocation", "switch"], ...FLAGS],
  prompt: [["title", "plain"], ["description", "plain"], ["context_ref", "clearable"], ["context", "clearable"], ...FLAGS],
  flow: [["title", "plain"], ["description", "plain"], ["context_ref", "clearable"], ["context", "clearable"], ...FLAGS],
};

// A list or a map where a text is due is kept as its node, so that a discard puts it back.
interface KeptNode {
  raw: string;
  node: Node;
}

export type SessionValue = string | boolean | string[] | KeptNode;
export type SessionSnapshot = Record<string, SessionValue>;

function readValue(document: YamlDocument, field: string, writer: FieldWriter): SessionValue {
  if (writer === "tags") return readTags(document);
  if (writer === "flag" || writer === "switch") return readFlag(document, field);
  const raw = rawFieldValue(document, field);
  if (raw !== null && isMap(document.contents)) return { raw, node: (document.contents.get(field, true) as Node).clone() as Node };
  return readString(document, field);
}

const isKept = (value: SessionValue): value is KeptNode => typeof value === "object" && !Array.isArray(value);

function same(a: SessionValue, b: SessionValue): boolean {
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, index) => item === b[index]);
  if (isKept(a) || isKept(b)) return isKept(a) && isKept(b) && a.raw === b.raw;
  return a === b;
}

export function takeSnapshot(kind: SessionKind, document: YamlDocument): SessionSnapshot {
  return Object.fromEntries(SESSION_FIELDS[kind].map(([field, writer]) => [field, readValue(document, field, writer)]));
}

function differingFields(kind: SessionKind, snapshot: SessionSnapshot, document: YamlDocument) {
  return SESSION_FIELDS[kind].filter(([field, writer]) => !same(snapshot[field], readValue(document, field, writer)));
}

export function isSessionDirty(kind: SessionKind, snapshot: SessionSnapshot, document: YamlDocument): boolean {
  return differingFields(kind, snapshot, document).length > 0;
}

export function discardSession(kind: SessionKind, snapshot: SessionSnapshot, document: YamlDocument): void {
  for (const [field, writer] of differingFields(kind, snapshot, document)) {
    const value = snapshot[field];
    if (isKept(value)) document.set(field, value.node.clone());
    else if (writer === "plain") setField(document, field, value as string);
    else if (writer === "clearable") setClearable(document, field, value as string);
    else if (writer === "category") setCategory(document, value as string);
    else if (writer === "tags") setTags(document, value as string[]);
    else if (writer === "switch") setSwitch(document, field, value as boolean);
    else setFlag(document, field as "featured" | "draft", value as boolean);
  }
}
