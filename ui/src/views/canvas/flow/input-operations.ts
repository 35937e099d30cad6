// The input operations of the flow editor and their undo records. Undo and redo change
// only the fields their operation changed, so a later rename survives an undone type
// change; a row they remove comes back as it was.
import { toast } from "sonner";
import type { BodyBlock } from "../../../blocks/body-block";
import type { Translator } from "../../../catalogue/translate";
import { emptyConfig, type InputRow } from "../../../flow-inputs/input-row";
import { renameInput } from "../../../flow-inputs/input-plans";
import type { UndoEntry } from "../../../stores/undo";

export interface InputOperationsHost {
  rows(): readonly InputRow[];
  blocks(): readonly BodyBlock[];
  commit(rows: InputRow[], blocks?: BodyBlock[]): void;
  nextId(): number;
  t(): Translator;
  record(entry: Omit<UndoEntry, "at">): void;
  added(row: InputRow): void;
}

export const rowSelector = (id: number) => `[data-input-row-id="${id}"]`;

export function newInput(id: number, name = "", required = false): InputRow {
  return { id, name, type: "long_text", required, config: emptyConfig("long_text") };
}

function insertAt(rows: readonly InputRow[], index: number, row: InputRow): InputRow[] {
  const at = Math.min(Math.max(index, 0), rows.length);
  return [...rows.slice(0, at), row, ...rows.slice(at)];
}

export function createInputOperations(host: InputOperationsHost) {
  const without = (id: number) => host.rows().filter((row) => row.id !== id);
  const patch = (id: number, fields: Partial<InputRow>) => host.commit(host.rows().map((row) => (row.id === id ? { ...row, ...fields } : row)));
  const shown = (name: string) => (name === "" ? "input" : name);

  const add = (index: number, row: InputRow) => {
    host.commit(insertAt(host.rows(), index, row));
    host.record({
      label: host.t()("undo.label.inputAdded"),
      undo: () => host.commit(without(row.id)),
      redo: () => host.commit(insertAt(without(row.id), index, row)),
      zone: "inputs",
      reveal: [rowSelector(row.id)],
    });
    host.added(row);
  };

  return {
    add(at: "start" | "end") {
      add(at === "start" ? 0 : host.rows().length, newInput(host.nextId()));
    },
    // The quick fix of a placeholder or input block naming no input.
    declare(name: string) {
      add(host.rows().length, newInput(host.nextId(), name, true));
      toast.success(host.t()("problems.inputDeclared", { name }));
    },
    rename(index: number, name: string) {
      const next = renameInput(host.rows(), host.blocks(), index, name);
      host.commit(next.rows, next.blocks);
    },
    // The row is taken out and put in at the other row's index.
    reorder(from: number, to: number) {
      const rows = host.rows();
      const row = rows[from];
      if (!row || from === to || to < 0 || to >= rows.length) return;
      host.commit(insertAt(without(row.id), to, row));
    },
    replace(index: number, row: InputRow) {
      host.commit(host.rows().map((each, position) => (position === index ? row : each)));
    },
    changeType(index: number, next: InputRow) {
      const before = host.rows()[index];
      if (!before) return;
      patch(before.id, { type: next.type, config: next.config });
      host.record({
        label: host.t()("undo.label.inputTypeChanged", { name: shown(before.name) }),
        undo: () => patch(before.id, { type: before.type, config: before.config }),
        redo: () => patch(before.id, { type: next.type, config: next.config }),
        zone: "inputs",
        reveal: [rowSelector(before.id)],
      });
    },
    remove(index: number) {
      const row = host.rows()[index];
      if (!row) return;
      host.commit(without(row.id));
      host.record({
        label: host.t()("undo.label.inputDeleted", { name: shown(row.name) }),
        undo: () => host.commit(insertAt(without(row.id), index, row)),
        redo: () => host.commit(without(row.id)),
        zone: "inputs",
        reveal: [rowSelector(row.id)],
      });
    },
  };
}
