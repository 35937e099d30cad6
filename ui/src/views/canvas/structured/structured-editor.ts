// What the prompt and flow editors share around their blocks: the just-added mark, the
// history's life with the editor, the section the diff menu compares, and the problem
// counts per zone.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { ArtifactSummary, DiagnosticDto } from "../../../bindings";
import type { BodyBlock } from "../../../blocks/body-block";
import { writePromptBody } from "../../../blocks/prompt-body";
import type { Translator } from "../../../catalogue/translate";
import type { CurrentSection } from "../../../stores/active-editor";
import { useUndoStore, type Direction, type UndoEntry } from "../../../stores/undo";
import { renderDiagnosticProblems, type Problem } from "../../../validation/problems";
import { diagnosticText } from "../render/diagnostic-text";
import type { EditorSession } from "../editor-session";
import { useArtifactList } from "../../../query/artifacts";
import { useContextSlugs } from "../document-editor";
import { useHeldText } from "../held-text";

export const JUST_ADDED_MS = 1_400;

// The id last added, cleared 1,400 ms later unless a later addition took its place.
export function useJustAdded(): [number | null, (id: number) => void] {
  const [id, setId] = useState<number | null>(null);
  const latest = useRef<number | null>(null);
  const mark = useCallback((next: number) => {
    latest.current = next;
    setId(next);
    setTimeout(() => {
      if (latest.current === next) setId(null);
    }, JUST_ADDED_MS);
  }, []);
  return [id, mark];
}

// The history belongs to the mounted editor: its callback is installed while it lives and
// the history goes with it.
export function useEditorHistory(onExecuted: (entry: UndoEntry, direction: Direction) => void): void {
  const latest = useRef(onExecuted);
  latest.current = onExecuted;
  useEffect(() => {
    const store = useUndoStore.getState();
    store.setOnExecuted((entry, direction) => latest.current(entry, direction));
    return () => {
      useUndoStore.getState().setOnExecuted(null);
      useUndoStore.getState().clear();
    };
  }, []);
}

// A block's marker form, the unit the diff menu compares.
export function blockMarkerText(block: BodyBlock | undefined): string {
  return block ? writePromptBody([block]) : "";
}

// The active block against the block at its index in a fresh parse of the loaded text.
export function currentSection(blocks: readonly BodyBlock[], loaded: readonly BodyBlock[], index: number | null): CurrentSection | null {
  if (index === null || index < 0 || index >= blocks.length) return null;
  const modifiedText = blockMarkerText(blocks[index]);
  const originalText = blockMarkerText(loaded[index]);
  return modifiedText === originalText ? null : { index, originalText, modifiedText };
}

export function renderProblems(diagnostics: readonly DiagnosticDto[] | undefined, blocks: readonly BodyBlock[], t: Translator): Problem[] {
  return diagnostics ? renderDiagnosticProblems(diagnostics, blocks, (diagnostic) => diagnosticText(diagnostic, t)) : [];
}

export function bodyCounts(problems: readonly Problem[]): { errors: number; warnings: number } {
  const aimed = problems.filter((problem) => problem.target.kind === "block" || problem.target.kind === "body");
  const errors = aimed.filter((problem) => problem.sev === "error").length;
  return { errors, warnings: aimed.length - errors };
}

export interface StructuredText<D> {
  doc: D;
  // The latest document and the text it was last written as, for callbacks between renders.
  docRef: RefObject<D>;
  written: RefObject<string>;
  commit(next: D): void;
  // Typing: the document at once, its text once typing pauses.
  commitTyped(next: D): void;
  // Typing not yet written, and writing it now (the session's `flush`).
  held: boolean;
  flush(): void;
}

// The editor's document over the session's text: every change is written back, typing
// after a pause, and a text the session brings (a refreshed file, Discard edits) opens
// afresh. The history would put the replaced document back, so it goes.
export function useStructuredText<D>(session: Pick<EditorSession, "text" | "setText" | "markEdited" | "keepsEdit">, open: (text: string) => D, write: (doc: D) => string): StructuredText<D> {
  const [doc, setDoc] = useState<D>(() => open(session.text));
  const docRef = useRef(doc);
  // The session's text is the writer's own output (opened or a draft written here), so
  // the document opened from it writes the same text.
  const written = useRef(session.text);
  const latest = useRef({ open, write, setText: session.setText });
  latest.current = { open, write, setText: session.setText };
  const writeLatest = useCallback(() => {
    written.current = latest.current.write(docRef.current);
    latest.current.setText(written.current);
  }, []);
  const typing = useHeldText(writeLatest, session);
  const { cancel, hold } = typing;
  const commit = useCallback((next: D) => {
    docRef.current = next;
    setDoc(next);
    cancel();
    writeLatest();
  }, [cancel, writeLatest]);
  const commitTyped = useCallback((next: D) => {
    docRef.current = next;
    setDoc(next);
    hold();
  }, [hold]);
  useEffect(() => {
    if (session.text === written.current) return;
    commit(latest.current.open(session.text));
    useUndoStore.getState().clear();
  }, [session.text, commit]);
  return { doc, docRef, written, commit, commitTyped, held: typing.held, flush: typing.flush };
}

export interface EditorSummaries {
  contents: readonly ArtifactSummary[] | undefined;
  prompts: readonly ArtifactSummary[] | undefined;
  contexts: readonly ArtifactSummary[] | undefined;
}

// What the checks compare against, derived once per list answer: the summaries by kind,
// the context slugs and the slug sets.
export function useEditorSummaries() {
  const list = useArtifactList();
  const contextSlugs = useContextSlugs();
  const summaries = useMemo<EditorSummaries>(() => {
    const of = (kind: string) => (list ? list.filter((each) => each.kind === kind) : undefined);
    return { contents: of("content"), prompts: of("prompt"), contexts: of("context") };
  }, [list]);
  const sets = useMemo(
    () => ({
      knownContexts: new Set(contextSlugs),
      contentSlugs: new Set((summaries.contents ?? []).map((each) => each.slug)),
      promptSlugs: new Set((summaries.prompts ?? []).map((each) => each.slug)),
    }),
    [contextSlugs, summaries],
  );
  return { summaries, sets, contextSlugs };
}
