// Where an opened context's forms and document come from: the context worker for a long
// file (its parse takes hundreds of milliseconds, the page would stop as long), else the
// same steps on the page. Either way the baseline is the opened file's own print.
import { useEffect, useMemo, useRef, useState } from "react";
import type { LoadedArtifact } from "../../../bindings";
import { loadedForms, openContext, outlineDocument, type ContextDocument, type ReadContext } from "./context-document";
import { replyTo, type ContextQuestion, type ContextReply } from "./context-protocol";
import ContextWorker from "./context.worker?worker";
import { askedWorker } from "../../../workers/asked-worker";

// A text's forms, and its opened document as often as asked: a document is edited in
// place, so each caller gets its own.
export interface PreparedContext {
  text: string;
  // The baseline: the text parsed and printed again.
  form: string;
  // The text it opens as (the slug aligned).
  opened: string;
  document(nextId: () => number): ContextDocument;
}

// A long text's forms from the worker, or made here where it cannot answer.
const worker = askedWorker<ContextQuestion, ContextReply, ReadContext>({
  make: () => new ContextWorker(),
  answerHere(question) {
    const reply = replyTo({ ...question, id: 0 });
    if (!reply.ok) throw new Error(reply.error);
    return reply.read;
  },
  answerOf: (reply) => reply.read,
});

// One parse on the page: its document serves the first caller, later ones parse the
// opened text again.
function preparedHere({ text, slug, alignSlug }: ContextQuestion): PreparedContext {
  let id = 0;
  const forms = loadedForms(text, slug, () => id++, alignSlug);
  let first: ContextDocument | null = forms.document;
  return {
    text,
    form: forms.form,
    opened: forms.opened,
    document(nextId) {
      const taken = first;
      first = null;
      if (taken === null) return openContext(forms.opened, slug, nextId, alignSlug);
      return { ...taken, rows: taken.rows.map((row) => ({ ...row, id: nextId() })) };
    },
  };
}

// The worker's reading: each document from its outline, or, for a file that does not
// parse, from the opened text on the page.
function preparedFrom({ text, slug, alignSlug }: ContextQuestion, read: ReadContext): PreparedContext {
  return {
    text,
    form: read.form,
    opened: read.opened,
    document: (nextId) => outlineDocument(read, nextId) ?? openContext(read.opened, slug, nextId, alignSlug),
  };
}

// Below this many characters a context is read here: in well under a frame, and drawn in
// the same render rather than a moment later.
const WORKER_TEXT = 10_000;

const readsHere = (text: string) => text.length < WORKER_TEXT || !worker.runs();

function prepare(question: ContextQuestion): Promise<PreparedContext> {
  return worker.ask(question).then((read) => preparedFrom(question, read));
}

export interface OpenedContext {
  loaded: LoadedArtifact;
  forms: PreparedContext;
  // The draft's, when one was asked for.
  draft: PreparedContext | null;
}

interface Asked {
  loaded: LoadedArtifact;
  draft: string | null;
  slug: string;
  alignSlug: boolean;
}

type Arrived = Asked & ({ value: OpenedContext } | { error: unknown });

const sameAsk = (a: Asked, b: Asked) => a.loaded === b.loaded && a.draft === b.draft && a.slug === b.slug && a.alignSlug === b.alignSlug;

// The forms of the loaded file (and of a draft) with the file they are of: at once for a
// short text, else once the worker answers. Meanwhile the last one given stands, so that a
// refreshed file replaces the one shown only with its forms there; null at first.
export function useOpenedContext(loaded: LoadedArtifact, draft: string | null, slug: string, alignSlug: boolean): OpenedContext | null {
  const now = useMemo(() => {
    const texts = draft === null ? [loaded.text] : [loaded.text, draft];
    if (!texts.every(readsHere)) return null;
    const [forms, drafted = null] = texts.map((text) => preparedHere({ text, slug, alignSlug }));
    return { loaded, forms, draft: drafted };
  }, [loaded, draft, slug, alignSlug]);
  const [arrived, setArrived] = useState<Arrived | null>(null);
  const last = useRef<OpenedContext | null>(null);
  const waits = now === null;
  useEffect(() => {
    if (!waits) return;
    let live = true;
    const asked = { loaded, draft, slug, alignSlug };
    Promise.all([prepare({ text: loaded.text, slug, alignSlug }), draft === null ? null : prepare({ text: draft, slug, alignSlug })]).then(
      ([forms, drafted]) => live && setArrived({ ...asked, value: { loaded, forms, draft: drafted } }),
      (error: unknown) => live && setArrived({ ...asked, error }),
    );
    return () => void (live = false);
  }, [waits, loaded, draft, slug, alignSlug]);
  const current = arrived && sameAsk(arrived, { loaded, draft, slug, alignSlug }) ? arrived : null;
  if (current && "error" in current) throw current.error;
  last.current = now ?? (current && "value" in current ? current.value : null) ?? last.current;
  return last.current;
}
