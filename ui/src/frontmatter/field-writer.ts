// A metadata form's field edits, written into the text by the core in the order made. A
// field shows its edit at once (the pending document); the text takes it when the core
// answers, and a save waits for that.
import { useCallback, useRef, useState } from "react";
import type { ArtifactIdDto } from "../bindings";
import { errorText } from "../ipc/results";
import { keyEdits, writeFrontMatter } from "./core-writer";
import { openEditorDocument, withFences, type EditorDocument } from "./front-matter";
import type { YamlDocument } from "./yaml-setup";

export type FieldChange = (document: YamlDocument) => void;

export interface FieldWriter {
  edit(change: FieldChange): void;
  // The text's document with the edits still on their way applied, or null when none are.
  pending: EditorDocument | null;
  // Resolves once every edit made so far is in the text.
  settled(): Promise<void>;
  // Why the core's last answer printed the front matter whole, or null for a patch.
  rewrite: string | null;
}

function replay(text: string, changes: readonly FieldChange[]): EditorDocument {
  const fresh = openEditorDocument(text);
  withFences(fresh);
  for (const change of changes) change(fresh.document);
  return fresh;
}

// `text` is the current text (read when an edit is written), `commit` takes a written one;
// `onRefused` hears the core's refusal, after which the edits not written are dropped.
export function useFieldWriter(
  id: ArtifactIdDto,
  text: { readonly current: string },
  commit: (next: string) => void,
  onRefused?: (message: string) => void,
): FieldWriter {
  const queued = useRef<FieldChange[]>([]);
  const running = useRef<Promise<void> | null>(null);
  const [pending, setPending] = useState<EditorDocument | null>(null);
  const [rewrite, setRewrite] = useState<string | null>(null);
  const latest = useRef({ id, commit, onRefused });
  latest.current = { id, commit, onRefused };

  const run = useCallback(async () => {
    try {
      while (queued.current.length > 0) {
        const changes = queued.current.slice();
        const from = text.current;
        const edits = keyEdits(openEditorDocument(from).document, replay(from, changes).document);
        const written = await writeFrontMatter(latest.current.id, from, edits);
        // A text changed meanwhile (a body edit) is written again from the same changes.
        if (text.current !== from) continue;
        queued.current = queued.current.slice(changes.length);
        if (written.text !== from) latest.current.commit(written.text);
        setRewrite(written.rewrite);
      }
      setPending(null);
    } catch (error) {
      queued.current = [];
      setPending(null);
      latest.current.onRefused?.(errorText(error) ?? String(error));
    } finally {
      running.current = null;
    }
  }, [text]);

  const edit = useCallback(
    (change: FieldChange) => {
      queued.current.push(change);
      setPending(replay(text.current, queued.current));
      running.current ??= run();
    },
    [run, text],
  );

  const settled = useCallback(async () => {
    while (running.current) await running.current;
  }, []);

  return { edit, pending, settled, rewrite };
}
