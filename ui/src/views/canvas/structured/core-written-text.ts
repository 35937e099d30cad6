// A whole-YAML editor's document over the session's text, the core writing the text: each
// change is sent as the key edits that turn the document last written into the new one,
// and the text takes the core's answer, every other key, comment and layout as they were.
// Typing is sent once it pauses; a text the session brings (a refreshed file, Discard
// edits) opens afresh, and an answer to an older text is dropped.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import type { ArtifactIdDto, FrontMatterEditDto } from "../../../bindings";
import { writeFrontMatter } from "../../../frontmatter/core-writer";
import { errorText } from "../../../ipc/results";
import { useUndoStore } from "../../../stores/undo";
import type { EditorSession } from "../editor-session";
import { useHeldText } from "../held-text";
import type { StructuredText } from "./structured-editor";

export interface CoreWrittenOptions<D> {
  id: ArtifactIdDto;
  session: Pick<EditorSession, "text" | "setText" | "markEdited" | "keepsEdit">;
  // The document of a text as read, and as the editor opens it (its slug aligned, say):
  // where the two differ the opened one is written at once.
  open(text: string): D;
  aligned(read: D): D;
  // The key edits from `base`, the document of a text, to `next`.
  edits(next: D, base: D): FrontMatterEditDto[];
  // The history would put a replaced document back, so it goes with it.
  clearHistory?(): void;
}

export interface CoreWrittenText<D> extends StructuredText<D> {
  // An edit on its way to the core; resolves once every edit made so far is written.
  writing: boolean;
  settled(): Promise<void>;
  // Why the core's last answer printed the YAML whole, or null for a patch.
  rewrite: string | null;
  // The core's refusal of the last edit, in its words; the next written edit clears it.
  refusal: string | null;
  // The same between renders, for a save's count of errors.
  refused(): boolean;
  // The text the document was last opened from.
  openedText: string;
}

export function useCoreWrittenText<D>(options: CoreWrittenOptions<D>): CoreWrittenText<D> {
  const { session } = options;
  const latest = useRef(options);
  latest.current = options;
  const [first] = useState(() => {
    const read = options.open(session.text);
    return { read, opened: options.aligned(read) };
  });
  const [doc, setDoc] = useState<D>(first.opened);
  const docRef = useRef(doc);
  const written = useRef(session.text);
  // The document `written` holds, and the text last opened with its document as read.
  const base = useRef<D>(first.read);
  const openedRef = useRef({ text: session.text, read: first.read });
  // Set and cleared within the writer itself, which may end before its promise is taken.
  const busy = useRef(false);
  const running = useRef<Promise<void>>(Promise.resolve());
  const [writing, setWriting] = useState(false);
  const [openedText, setOpenedText] = useState(session.text);
  const [rewrite, setRewrite] = useState<string | null>(null);
  const [refusal, setRefusalState] = useState<string | null>(null);
  const refusalRef = useRef<string | null>(null);
  const setRefusal = useCallback((next: string | null) => {
    refusalRef.current = next;
    setRefusalState(next);
  }, []);

  const run = useCallback(async () => {
    busy.current = true;
    setWriting(true);
    try {
      for (;;) {
        const target = docRef.current;
        const from = written.current;
        const planned = latest.current.edits(target, base.current);
        let text = from;
        // A document back to the one opened (an edit undone) is the opened text again.
        if (planned.length > 0 && latest.current.edits(target, openedRef.current.read).length === 0) {
          text = openedRef.current.text;
        } else if (planned.length > 0) {
          const patched = await writeFrontMatter(latest.current.id, from, planned);
          // A text the session brought meanwhile replaced the one edited.
          if (written.current !== from) return;
          text = patched.text;
          setRewrite(patched.rewrite);
        }
        base.current = target;
        setRefusal(null);
        // Set even when unchanged: the artifact counted as edited meanwhile.
        written.current = text;
        latest.current.session.setText(text);
        if (docRef.current === target) return;
      }
    } catch (error) {
      setRefusal(errorText(error) ?? String(error));
    } finally {
      busy.current = false;
      setWriting(false);
    }
  }, [setRefusal]);
  const write = useCallback(() => {
    if (!busy.current) running.current = run();
  }, [run]);
  const typing = useHeldText(write, session);
  const { cancel, hold } = typing;
  const commit = useCallback(
    (next: D) => {
      docRef.current = next;
      setDoc(next);
      cancel();
      // Dirty at once: the text follows with the core's answer.
      latest.current.session.markEdited();
      write();
    },
    [cancel, write],
  );
  const commitTyped = useCallback(
    (next: D) => {
      docRef.current = next;
      setDoc(next);
      hold();
    },
    [hold],
  );
  const reopen = useCallback(
    (text: string) => {
      const read = latest.current.open(text);
      const opened = latest.current.aligned(read);
      written.current = text;
      setOpenedText(text);
      openedRef.current = { text, read };
      base.current = read;
      docRef.current = opened;
      setDoc(opened);
      cancel();
      if (opened !== read) write();
    },
    [cancel, write],
  );
  useEffect(() => {
    if (first.opened !== first.read) write();
  }, [first, write]);
  useEffect(() => {
    if (session.text === written.current) return;
    reopen(session.text);
    const clearHistory = latest.current.clearHistory ?? (() => useUndoStore.getState().clear());
    clearHistory();
  }, [session.text, reopen]);
  const settled = useCallback(async () => {
    while (busy.current) await running.current;
  }, []);
  const refused = useCallback(() => refusalRef.current !== null, []);
  return { doc, docRef, written, commit, commitTyped, held: typing.held, flush: typing.flush, writing, settled, rewrite, refusal, refused, openedText };
}
