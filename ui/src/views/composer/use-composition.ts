// The composer's data: candidates in scope, their classification, rows, side files and
// the publication's readiness, computed once per change of the stores and answers.
import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { useTranslator } from "../../catalogue/use-translator";
import { errorText } from "../../ipc/results";
import { classifyDirtyOpsQuery, renamesQuery } from "../../query/pr";
import { useSideFilePrStatus, useSideFilePrStatusFailure } from "../../query/side-files";
import { useComposerScopeStore } from "../../stores/composer-scope";
import { useDirtyStore } from "../../stores/dirty";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import {
  candidateLabel,
  composerCandidates,
  composerItems,
  composerRows,
  scopeCandidates,
  sideItems,
  type Candidate,
  type Classification,
  type Item,
  type Row,
  type SideItem,
} from "./composer-model";

const NO_CLASSES: ReadonlyMap<string, Classification> = new Map();

export interface Composition {
  fresh: Candidate[];
  pendingUpdate: Candidate[];
  candidatesExisted: boolean;
  rows: Row[];
  sides: SideItem[];
  items: Item[];
  loading: boolean;
  failed: boolean;
  // The core's text of a failed side-file status, shown beside the failure.
  failureText: string | null;
  refetching: boolean;
  ready: boolean;
  retry(): void;
}

export function useComposition(): Composition {
  const t = useTranslator();
  // Read once at mount; the store is cleared for the next opening.
  const [scope] = useState(() => {
    const key = useComposerScopeStore.getState().scopeKey;
    useComposerScopeStore.getState().clear();
    return key;
  });
  const dirty = useDirtyStore((state) => state.dirty);
  const publishable = usePublishableStore((state) => state.publishable);
  const fileStates = usePrRuntimeStore((state) => state.fileStates);
  const renames = useQuery(renamesQuery());
  const sets = useMemo(
    () => composerCandidates(dirty, Object.keys(publishable), (key) => fileStates[key]?.pendingPr ?? null),
    [dirty, publishable, fileStates],
  );
  const inScope = useMemo(() => scopeCandidates(sets.fresh, scope, renames.data ?? []), [sets.fresh, scope, renames.data]);
  const sortedKeys = useMemo(() => inScope.map((candidate) => candidate.key).sort(), [inScope]);
  const classes = useQuery(classifyDirtyOpsQuery(sortedKeys));
  const { rows, dropped } = useMemo(
    () => composerRows(inScope, sortedKeys.length > 0 ? (classes.data ?? NO_CLASSES) : NO_CLASSES, renames.data ?? []),
    [inScope, sortedKeys, classes.data, renames.data],
  );
  const sideStatus = useSideFilePrStatus();
  const sideFailure = useSideFilePrStatusFailure();
  const sides = useMemo(() => sideItems(sideStatus), [sideStatus]);
  const items = useMemo(() => composerItems(sides, rows), [sides, rows]);

  const toasted = useRef(new Set<string>());
  useEffect(() => {
    for (const { candidate, deletion } of dropped) {
      if (deletion || toasted.current.has(candidate.key)) continue;
      toasted.current.add(candidate.key);
      toast.info(t("pr.skippedNoChanges", { label: candidateLabel(candidate.id) }), { duration: Infinity });
    }
  }, [dropped, t]);

  const hasCandidates = sortedKeys.length > 0;
  const failed = renames.isError || (hasCandidates && classes.isError) || sideFailure.failure !== null;
  const refetching = renames.isFetching || (hasCandidates && classes.isFetching);
  const loading = hasCandidates && (classes.data === undefined || renames.data === undefined) && !failed;
  const loaded = renames.isSuccess && (!hasCandidates || (classes.isSuccess && !classes.isPlaceholderData));
  return {
    fresh: inScope,
    pendingUpdate: sets.pendingUpdate,
    candidatesExisted: hasCandidates,
    rows,
    sides,
    items,
    loading,
    failed,
    failureText: renames.isError ? errorText(renames.error) : sideFailure.failure,
    refetching,
    ready: loaded && !failed,
    retry: () => {
      void renames.refetch();
      if (hasCandidates) void classes.refetch();
      sideFailure.retry();
    },
  };
}
