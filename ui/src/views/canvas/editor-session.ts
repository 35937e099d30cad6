// The kind-editor contract, shared by every editor: the text starts from the draft, the
// change rule keeps the dirty flag and the draft, the editor lends itself to the frame,
// takes a refreshed file while clean, follows the external-change conflict, and saves.
import { useCallback, useEffect, useRef, useState } from "react";
import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import type { ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, LoadedArtifact } from "../../bindings";
import { queryKeys } from "../../query/keys";
import { useActiveEditorStore, type SaveOptions } from "../../stores/active-editor";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useDirtyStore } from "../../stores/dirty";
import { useDraftStore } from "../../stores/drafts";
import { runSaveProcedure, saveArtifact, type SaveEffects, type SaveRequest } from "./save-artifact";

export interface EditorSessionOptions {
  id: ArtifactIdDto;
  artifactKey: ArtifactKey;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
  // The page-side errors of a text; a save is refused while there are any.
  countErrors(text: string): number;
  countWarnings?(text: string): number;
  deployed: boolean;
  invalidates?: readonly QueryKey[];
  // The document a loaded or refreshed file opens as; `loaded.text` is then the baseline.
  adopt?(text: string): string;
  // One file of an editor of several: the caller owns the artifact's dirty flag, which
  // this file's state only feeds, and lends the frame its own save.
  composite?: { reportDirty(dirty: boolean): void };
  // After a save that wrote the file.
  onSaved?(): void;
  // False: the unsaved text lives only in the editor (an editor in a dialog).
  keepsDraft?: boolean;
  conflictNotice?: SaveRequest["conflictNotice"];
  // Writes the text of an edit the editor holds back (see `markEdited`); called before
  // the session reads its text: a save, the draft lent to the frame, a refreshed file.
  flush?(): void;
  // Awaited by every save after `flush`, before it reads the text: the answers the editor
  // waits for (the core's writing of a field edit, its reading of the text).
  beforeSave?(): Promise<void>;
}

export type SaveProcedure = (request: SaveRequest, effects: SaveEffects) => Promise<boolean>;

export interface EditorSession {
  text: string;
  setText(text: string): void;
  dirty: boolean;
  saving: boolean;
  requestSave(options?: SaveOptions): Promise<boolean>;
  // The save with another procedure around the same state and effects.
  saveWith(procedure: SaveProcedure, options?: SaveOptions): Promise<boolean>;
  discardEdits(): void;
  // An edit whose text comes later, through `flush`: the artifact counts as dirty at once,
  // so that leaving it meanwhile still asks.
  markEdited(): void;
  // Whether such an edit still stands when the editor closes: a Discard from the close
  // question drops it.
  keepsEdit(): boolean;
}

// The memory's form of the contract: the document is the raw text and so is its baseline.
export function useEditorSession(options: EditorSessionOptions): EditorSession {
  const { artifactKey: key, loaded } = options;
  const client = useQueryClient();
  const mutation = useMutation({ mutationFn: saveArtifact });
  const adopt = options.adopt ?? ((raw: string) => raw);
  const keepsDraft = options.keepsDraft ?? true;
  const [initial] = useState(() => (keepsDraft ? useDraftStore.getState().get(key) : undefined) ?? adopt(loaded.text));
  const [text, setTextState] = useState(initial);
  const [baseline, setBaselineState] = useState(loaded.text);
  const textRef = useRef(initial);
  const baselineRef = useRef(loaded.text);
  const loadedMtime = useRef(loaded.mtimeMs);
  const diskMtime = useRef<number | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const reportDirty = useCallback(
    (dirty: boolean) => {
      const composite = optionsRef.current.composite;
      if (composite) composite.reportDirty(dirty);
      else if (dirty) useDirtyStore.getState().markDirty(key);
      else useDirtyStore.getState().markClean(key);
    },
    [key],
  );
  const markEdited = useCallback(() => reportDirty(true), [reportDirty]);
  const keepsEdit = useCallback(() => optionsRef.current.composite !== undefined || useDirtyStore.getState().isDirty(key), [key]);
  const applyChangeRule = useCallback(
    (next: string) => {
      const dirty = next !== baselineRef.current;
      reportDirty(dirty);
      if (!keepsDraft) return;
      if (dirty) useDraftStore.getState().set(key, next);
      else useDraftStore.getState().clear(key);
    },
    [reportDirty, keepsDraft],
  );

  const setText = useCallback(
    (next: string) => {
      textRef.current = next;
      setTextState(next);
      applyChangeRule(next);
    },
    [applyChangeRule],
  );

  const takeBaseline = (next: string) => {
    baselineRef.current = next;
    setBaselineState(next);
  };

  useEffect(() => applyChangeRule(textRef.current), [applyChangeRule]);

  // A refreshed file is taken only while clean, when it differs and is not older.
  useEffect(() => {
    optionsRef.current.flush?.();
    if (textRef.current !== baselineRef.current) return;
    if (loaded.text === baselineRef.current || loaded.mtimeMs < loadedMtime.current) return;
    takeBaseline(loaded.text);
    loadedMtime.current = loaded.mtimeMs;
    setText(optionsRef.current.adopt?.(loaded.text) ?? loaded.text);
  }, [loaded.text, loaded.mtimeMs, setText]);

  // When this key's "modified" conflict goes, the disk's time becomes the expected one.
  useEffect(
    () =>
      useCanvasConflictStore.subscribe((state, previous) => {
        const was = previous.conflict;
        if (was?.key !== key || was.kind !== "modified" || state.conflict === was) return;
        loadedMtime.current =
          diskMtime.current ?? client.getQueryData<LoadedArtifact>(queryKeys.artifact(key))?.mtimeMs ?? loadedMtime.current;
        diskMtime.current = null;
      }),
    [client, key],
  );

  // The loaded file again, as it opens; the draft goes.
  const discardEdits = useCallback(() => {
    // A held edit is written first, so that the loaded text differs from it and replaces it.
    optionsRef.current.flush?.();
    const cached = client.getQueryData<LoadedArtifact>(queryKeys.artifact(key));
    const raw = cached?.text ?? baselineRef.current;
    setText(optionsRef.current.adopt?.(raw) ?? raw);
    useDraftStore.getState().clear(key);
  }, [client, key, setText]);

  const saveWith = useCallback(
    async (procedure: SaveProcedure, saveOptions: SaveOptions = {}) => {
      optionsRef.current.flush?.();
      await optionsRef.current.beforeSave?.();
      const current = optionsRef.current;
      return procedure(
        {
          id: current.id,
          key,
          summary: current.summary,
          text: textRef.current,
          baseline: baselineRef.current,
          loadedMtimeMs: loadedMtime.current,
          errorCount: current.countErrors(textRef.current),
          force: saveOptions.force ?? false,
          deployed: current.deployed,
          invalidates: current.invalidates,
          warningCount: current.countWarnings?.(textRef.current),
          conflictNotice: current.conflictNotice,
        },
        {
          client,
          mutate: (input) => mutation.mutateAsync(input),
          onSaved(saved, mtimeMs) {
            takeBaseline(saved);
            loadedMtime.current = mtimeMs;
            // Text typed while the save ran stays dirty, with its draft.
            applyChangeRule(textRef.current);
            optionsRef.current.onSaved?.();
          },
          onConflict(mtimeMs) {
            diskMtime.current = mtimeMs;
          },
          discardEdits,
        },
      );
    },
    // The mutation object changes each render; its mutateAsync is stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [applyChangeRule, client, key, setText, discardEdits],
  );
  const requestSave = useCallback((saveOptions?: SaveOptions) => saveWith(runSaveProcedure, saveOptions), [saveWith]);

  const lends = options.composite === undefined;
  useEffect(() => {
    if (!lends) return;
    useActiveEditorStore.getState().lend({
      requestSave,
      getDraftText: () => {
        optionsRef.current.flush?.();
        return textRef.current;
      },
    });
    return () => useActiveEditorStore.getState().lend({ requestSave: null, getDraftText: null });
  }, [lends, requestSave]);

  return { text, setText, dirty: text !== baseline, saving: mutation.isPending, requestSave, saveWith, discardEdits, markEdited, keepsEdit };
}
