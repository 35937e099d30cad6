// Where an opened context's document comes from: the context worker for a long file (its
// parse takes hundreds of milliseconds, the page would stop as long), else the same parse
// on the page.
import { useEffect, useMemo, useRef, useState } from "react";
import type { LoadedArtifact } from "../../../bindings";
import { canonicalText } from "../../../frontmatter/front-matter";
import { outlineDocument, parseContext, type ContextDocument, type ReadContext } from "./context-document";
import { replyTo, type ContextQuestion, type ContextReply } from "./context-protocol";
import ContextWorker from "./context.worker?worker";
import { askedWorker } from "../../../workers/asked-worker";

// A text's document as often as asked: a document is edited in place, so each caller
// gets its own.
export interface PreparedContext {
  text: string;
  document(nextId: () => number): ContextDocument;
}

// A long text's reading from the worker, or made here where it cannot answer.
const worker = askedWorker<ContextQuestion, ContextReply, ReadContext>({
  make: () => new ContextWorker(),
  answerHere(question) {
    const reply = replyTo({ ...question, id: 0 });
    if (!reply.ok) throw new Error(reply.error);
    return reply.read;
  },
  answerOf: (reply) => reply.read,
});

// One parse on the page: its document serves the first caller, later ones parse again.
function preparedHere(text: string): PreparedContext {
  let first: ContextDocument | null = parseContext(text, () => 0);
  return {
    text,
    document(nextId) {
      const taken = first;
      first = null;
      if (taken === null) return parseContext(text, nextId);
      return { ...taken, rows: taken.rows.map((row) => ({ ...row, id: nextId() })) };
    },
  };
}

// The worker's reading: each document from its outline, or, for a file that does not
// parse, from the text on the page.
function preparedFrom(text: string, read: ReadContext): PreparedContext {
  return { text, document: (nextId) => outlineDocument(read, nextId) ?? parseContext(text, nextId) };
}

// Below this many characters a context is read here: in well under a frame, and drawn in
// the same render rather than a moment later.
const WORKER_TEXT = 10_000;

const readsHere = (text: string) => text.length < WORKER_TEXT || !worker.runs();

function prepare(text: string): Promise<PreparedContext> {
  return worker.ask({ text }).then((read) => preparedFrom(text, read));
}

export interface OpenedContext {
  loaded: LoadedArtifact;
  // The loaded file's, with its line breaks as the core writes them.
  forms: PreparedContext;
  // The draft's, when one was asked for.
  draft: PreparedContext | null;
}

interface Asked {
  loaded: LoadedArtifact;
  draft: string | null;
}

type Arrived = Asked & ({ value: OpenedContext } | { error: unknown });

const sameAsk = (a: Asked, b: Asked) => a.loaded === b.loaded && a.draft === b.draft;

// The documents of the loaded file (and of a draft) with the file they are of: at once
// for a short text, else once the worker answers. Meanwhile the last one given stands, so
// that a refreshed file replaces the one shown only with its documents there; null at first.
export function useOpenedContext(loaded: LoadedArtifact, draft: string | null): OpenedContext | null {
  const now = useMemo(() => {
    const texts = draft === null ? [canonicalText(loaded.text)] : [canonicalText(loaded.text), draft];
    if (!texts.every(readsHere)) return null;
    const [forms, drafted = null] = texts.map(preparedHere);
    return { loaded, forms, draft: drafted };
  }, [loaded, draft]);
  const [arrived, setArrived] = useState<Arrived | null>(null);
  const last = useRef<OpenedContext | null>(null);
  const waits = now === null;
  useEffect(() => {
    if (!waits) return;
    let live = true;
    const asked = { loaded, draft };
    Promise.all([prepare(canonicalText(loaded.text)), draft === null ? null : prepare(draft)]).then(
      ([forms, drafted]) => live && setArrived({ ...asked, value: { loaded, forms, draft: drafted } }),
      (error: unknown) => live && setArrived({ ...asked, error }),
    );
    return () => void (live = false);
  }, [waits, loaded, draft]);
  const current = arrived && sameAsk(arrived, { loaded, draft }) ? arrived : null;
  if (current && "error" in current) throw current.error;
  last.current = now ?? (current && "value" in current ? current.value : null) ?? last.current;
  return last.current;
}
