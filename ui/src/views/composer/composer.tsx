// The composition: the selection of rows and side files, the texts, split and review
// modes, cancel, and the sending of one `pr_create` with the routing of its answer.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { commands, type PrBucketSpec } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { InlineConfirmPanel } from "../../components/confirm/inline-confirm-panel";
import { clickItem, toggleAll, type RangeSelection } from "../../components/ui/range-selection";
import { Tooltip } from "../../components/ui/tooltip";
import { revalidateForcedResolution } from "../../stores/forced-resolution";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { CountedInput, CountedTextArea } from "../canvas/metadata/field-controls";
import { useGitIdentityDialog } from "../hosting/git-identity-dialog";
import { AttributionDialog } from "./attribution-panel";
import {
  bucketSpec,
  candidateLabel,
  defaultTexts,
  DESCRIPTION_LIMIT,
  refreshBucketTexts,
  requestFault,
  rowItemId,
  rowKeysOf,
  splitValid,
  TITLE_LIMIT,
  type Bucket,
  type Card,
  type Row,
} from "./composer-model";
import { CreateModeDialog } from "./create-mode-dialog";
import { ItemList, RowLabel } from "./item-list";
import { routeCreateResult, routeCreateThrow, STICKY, type PublicationEffects } from "./publication";
import { ReviewCards } from "./review-cards";
import type { Composition } from "./use-composition";

type Mode = "single" | "split" | "review";

let bucketCounter = 0;
const newBucketId = () => `b${++bucketCounter}`;

interface SingleTexts {
  title: string;
  description: string;
  titleAuto: boolean;
  descriptionAuto: boolean;
}

export function Composer({ composition, hidden }: { composition: Composition; hidden: boolean }) {
  const t = useTranslator();
  const router = useRouter();
  const client = useQueryClient();
  const { rows, sides, items } = composition;
  const [mode, setMode] = useState<Mode>("single");
  const [selection, setSelection] = useState<RangeSelection>({ selected: new Set(), anchor: null });
  const seen = useRef(new Set<string>());
  const [texts, setTexts] = useState<SingleTexts>({ title: "", description: "", titleAuto: true, descriptionAuto: true });
  const [buckets, setBuckets] = useState<Bucket[]>([]);
  const [confirmCancel, setConfirmCancel] = useState(false);
  const [creating, setCreating] = useState(false);
  const [modeDialog, setModeDialog] = useState(false);
  const [attributionOpen, setAttributionOpen] = useState(false);
  const identity = useGitIdentityDialog();
  const azure = useRepositorySessionStore((state) => state.originStatus === "azure-devops");
  const pullInFlight = usePrRuntimeStore((state) => state.pullInFlight);

  // Every item starts selected the first time it shows.
  const order = useMemo(() => items.map((item) => item.itemId), [items]);
  useEffect(() => {
    const fresh = order.filter((id) => !seen.current.has(id));
    if (fresh.length === 0) return;
    for (const id of fresh) seen.current.add(id);
    setSelection((state) => ({ ...state, selected: new Set([...state.selected, ...fresh]) }));
  }, [order]);

  // A row that disappears is told once and leaves the selection and every bucket.
  const previousRows = useRef<Map<string, Row>>(new Map());
  const published = useRef(new Set<string>());
  // The keys a running create sends: the refresh its `pr_created` event starts may drop
  // them before the answer names them published.
  const publishing = useRef(new Set<string>());
  useEffect(() => {
    const now = new Map(rows.map((row) => [row.rowKey, row]));
    const gone = [...previousRows.current.values()].filter((row) => !now.has(row.rowKey));
    previousRows.current = now;
    if (gone.length === 0) return;
    const members = new Set(rows.flatMap(rowKeysOf));
    for (const row of gone) {
      // Rows this composer just published leave silently, and so do halves joined into a
      // rename row once their classification came.
      if (rowKeysOf(row).every((key) => published.current.has(key) || publishing.current.has(key) || members.has(key))) continue;
      const id = row.kind === "rename" ? row.newId : row.id;
      toast.info(t("pr.composerNoLongerDirty", { label: candidateLabel(id) }), STICKY);
    }
    const goneKeys = new Set(gone.map((row) => row.rowKey));
    const goneItems = new Set(gone.map((row) => rowItemId(row.rowKey)));
    setSelection((state) => ({ ...state, selected: new Set([...state.selected].filter((id) => !goneItems.has(id))) }));
    setBuckets((state) => state.map((bucket) => ({ ...bucket, rowKeys: bucket.rowKeys.filter((key) => !goneKeys.has(key)) })));
  }, [rows, t]);

  const selectedRows = useMemo(() => rows.filter((row) => selection.selected.has(rowItemId(row.rowKey))), [rows, selection.selected]);
  const selectedSides = useMemo(() => sides.filter((side) => selection.selected.has(side.itemId)), [sides, selection.selected]);
  const defaults = useMemo(() => defaultTexts(selectedRows, selectedSides), [selectedRows, selectedSides]);
  const title = texts.titleAuto ? defaults.title : texts.title;
  const description = texts.descriptionAuto ? defaults.description : texts.description;
  const rowsByKey = useMemo(() => new Map(rows.map((row) => [row.rowKey, row])), [rows]);
  const shownBuckets = useMemo(() => refreshBucketTexts(buckets, rowsByKey, selectedSides), [buckets, rowsByKey, selectedSides]);
  const selectedRowKeys = useMemo(() => selectedRows.map((row) => row.rowKey), [selectedRows]);

  const cards: Card[] = useMemo(
    () =>
      buckets.length > 0
        ? shownBuckets.map((bucket, index) => ({
            title: bucket.title,
            description: bucket.description,
            rows: bucket.rowKeys.flatMap((key) => rowsByKey.get(key) ?? []),
            sides: index === 0 ? selectedSides : [],
          }))
        : [{ title, description, rows: selectedRows, sides: selectedSides }],
    [buckets.length, shownBuckets, rowsByKey, selectedSides, title, description, selectedRows],
  );

  const singleValid = title.trim() !== "" && (selectedRows.length > 0 || selectedSides.length > 0);
  const valid = buckets.length > 0 ? splitValid(shownBuckets, selectedRowKeys) : singleValid;

  const enterSplit = () => {
    setBuckets([
      {
        id: newBucketId(),
        title,
        description,
        titleAuto: title === defaults.title,
        descriptionAuto: description === defaults.description,
        rowKeys: selectedRowKeys,
      },
    ]);
    setMode("split");
  };

  const typedAnything = buckets.length > 0 ? buckets.some((bucket) => !bucket.titleAuto || !bucket.descriptionAuto) : !texts.titleAuto || !texts.descriptionAuto;
  const cancel = () => {
    if (typedAnything) setConfirmCancel(true);
    else void router.navigate({ to: "/pr" });
  };

  const effects: PublicationEffects = {
    toaster: toast,
    t,
    client,
    openAttribution: () => setAttributionOpen(true),
    openIdentity: identity.open,
    openPullPreview: () => usePrRuntimeStore.getState().openPullPreview(),
    recheckBlocked: () => revalidateForcedResolution(),
    markPending: (keys, number) => usePrRuntimeStore.getState().markFilesAttributed(keys, number),
    removePublishable: (key) => {
      published.current.add(key);
      usePublishableStore.getState().markUnpublishable(key);
    },
    currentPath: () => router.state.location.pathname,
    navigate: (path) => void router.navigate({ to: path }),
    later: (run, ms) => void setTimeout(run, ms),
  };

  const send = async (hold: boolean) => {
    const specs: PrBucketSpec[] = cards.map(bucketSpec);
    const fault = requestFault(specs);
    if (fault !== null) {
      toast.error(t(fault.key, fault), STICKY);
      setModeDialog(false);
      return;
    }
    setCreating(true);
    usePrRuntimeStore.getState().markCreateStarted();
    publishing.current = new Set(cards.flatMap((card) => card.rows.flatMap(rowKeysOf)));
    try {
      routeCreateResult(await commands.prCreate({ buckets: specs, hold_for_review: hold }), specs, effects);
    } catch {
      routeCreateThrow(effects);
    } finally {
      publishing.current = new Set();
      setCreating(false);
      setModeDialog(false);
      usePrRuntimeStore.getState().markCreateSettled();
    }
  };

  const statusLine = composition.failed ? (
    <div className="vlx-composer-status" role="alert">
      <span>
        {t("pr.attribution.composerFailed")}
        {composition.failureText ? ` ${composition.failureText}` : ""}
      </span>
      <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={composition.retry}>
        {t("pr.retry")}
      </button>
    </div>
  ) : composition.refetching ? (
    <div className="vlx-composer-status">{t("pr.checkingDirtyVsMain")}</div>
  ) : null;

  const footer = (buttons: ReactNode) =>
    confirmCancel ? (
      <InlineConfirmPanel
        open
        title={t("pr.discardEditsTitle")}
        description={t("pr.discardEditsBody")}
        cancelLabel={t("pr.keepEditing")}
        confirmLabel={t("pr.imSureVerb", { verb: t("pr.discardIt") })}
        confirming={false}
        onCancel={() => setConfirmCancel(false)}
        onConfirm={() => void router.navigate({ to: "/pr" })}
      />
    ) : (
      <footer className="vlx-composer-footer">{buttons}</footer>
    );

  const cancelButton = (
    <button type="button" className="vlx-button" data-variant="ghost" data-size="sm" onClick={cancel}>
      {t("common.cancel")}
    </button>
  );
  const nextButton = (
    <button type="button" className="vlx-button" data-size="sm" disabled={!composition.ready || !valid} onClick={() => setMode("review")}>
      {t("pr.nextReview")}
    </button>
  );

  const selectable = items.length > 1;
  const selectedCount = useMemo(() => order.filter((id) => selection.selected.has(id)).length, [order, selection.selected]);
  const list = (
    <ItemList
      items={items}
      selection={selection}
      onClick={(itemId, shift) => setSelection((state) => clickItem(state, order, itemId, shift))}
      onToggleAll={() => setSelection((state) => toggleAll(state, order))}
    />
  );

  let content;
  if (mode === "single") {
    content = (
      <>
        <header className="vlx-composer-head">
          <h1>{t("pr.createPullRequest")}</h1>
          <span className="vlx-composer-step">{t("pr.step1Compose")}</span>
        </header>
        {statusLine}
        <label className="vlx-composer-field">
          <span>{t("pr.title")}</span>
          <CountedInput
            value={title}
            limit={TITLE_LIMIT}
            label={t("pr.title")}
            placeholder={t("pr.whatDoesPrDo")}
            onChange={(value) => setTexts((state) => ({ ...state, title: value, titleAuto: false }))}
          />
        </label>
        <label className="vlx-composer-field">
          <span>{t("pr.description")}</span>
          <CountedTextArea
            value={description}
            limit={DESCRIPTION_LIMIT}
            rows={5}
            label={t("pr.description")}
            onChange={(value) => setTexts((state) => ({ ...state, description: value, descriptionAuto: false }))}
          />
        </label>
        <h2 className="vlx-composer-files-head">
          {selectable
            ? t("pr.filesSelectedOf", { selected: selectedCount, total: items.length })
            : t("pr.filesCount", { files: t.plural("count.files", items.length) })}
        </h2>
        {list}
        {selectable && selectedCount === 0 && <p className="vlx-composer-hint">{t("pr.selectAtLeastOne")}</p>}
        {footer(
          <>
            {cancelButton}
            {rows.length > 1 && (
              <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={selectedRows.length === 0} onClick={enterSplit}>
                {t("pr.splitIntoMultiple")}
              </button>
            )}
            {nextButton}
          </>,
        )}
      </>
    );
  } else if (mode === "split") {
    content = (
      <>
        <header className="vlx-composer-head">
          <h1>{t("pr.splitIntoMultiple")}</h1>
          <span className="vlx-composer-step">{t("pr.step1Split")}</span>
        </header>
        {statusLine}
        <SplitColumns
          buckets={shownBuckets}
          rows={selectedRows}
          sideLabels={selectedSides.map((side) => side.file)}
          onBuckets={setBuckets}
        />
        {footer(
          <>
            <button
              type="button"
              className="vlx-button"
              data-variant="ghost"
              data-size="sm"
              onClick={() => {
                setBuckets([]);
                setMode("single");
              }}
            >
              {t("pr.backToSinglePr")}
            </button>
            {cancelButton}
            {nextButton}
          </>,
        )}
      </>
    );
  } else {
    const blockedCreate = !composition.ready || creating || pullInFlight || !valid;
    const create = () => (azure ? setModeDialog(true) : void send(false));
    content = (
      <>
        <header className="vlx-composer-head">
          <h1>{t("pr.reviewChanges")}</h1>
          <span className="vlx-composer-step">{t("pr.step2Review")}</span>
        </header>
        {statusLine}
        <ReviewCards cards={cards} />
        <footer className="vlx-composer-footer">
          <button type="button" className="vlx-button" data-variant="ghost" data-size="sm" disabled={creating} onClick={() => setMode(buckets.length > 0 ? "split" : "single")}>
            {t("pr.backArrow")}
          </button>
          <Tooltip content={pullInFlight ? t("pr.pullAlreadyRunning") : null}>
            <span>
              <button type="button" className="vlx-button" data-size="sm" disabled={blockedCreate} onClick={create}>
                {t("pr.createNPrs", { prs: t.plural("count.prs", cards.length) })}
              </button>
            </span>
          </Tooltip>
        </footer>
      </>
    );
  }

  return (
    <section className="vlx-composer" hidden={hidden} aria-hidden={hidden || undefined}>
      {content}
      {modeDialog && <CreateModeDialog open creating={creating} onCancel={() => setModeDialog(false)} onConfirm={(hold) => void send(hold)} />}
      <AttributionDialog open={attributionOpen} onClose={() => setAttributionOpen(false)} />
      {identity.dialog}
    </section>
  );
}

function SplitColumns({
  buckets,
  rows,
  sideLabels,
  onBuckets,
}: {
  buckets: Bucket[];
  rows: Row[];
  sideLabels: string[];
  onBuckets(update: (buckets: Bucket[]) => Bucket[]): void;
}) {
  const t = useTranslator();
  const bucketOf = new Map<string, number>();
  buckets.forEach((bucket, index) => bucket.rowKeys.forEach((key) => bucketOf.set(key, index)));
  const move = (rowKey: string, target: number) =>
    onBuckets((state) =>
      state.map((bucket, index) => {
        const rowKeys = bucket.rowKeys.filter((key) => key !== rowKey);
        return { ...bucket, rowKeys: index === target ? [...rowKeys, rowKey] : rowKeys };
      }),
    );
  const edit = (id: string, patch: Partial<Bucket>) => onBuckets((state) => state.map((bucket) => (bucket.id === id ? { ...bucket, ...patch } : bucket)));
  return (
    <div className="vlx-composer-split">
      <div className="vlx-composer-split-files">
        <h2>{t("pr.filesPickPrEach", { count: rows.length })}</h2>
        {sideLabels.map((label) => (
          <div key={label} className="vlx-composer-split-row">
            <span>{label}</span>
            <span>{t("pr.prNumber", { n: 1 })}</span>
          </div>
        ))}
        {rows.map((row) => (
          <div key={row.rowKey} className="vlx-composer-split-row" role="radiogroup" aria-label={row.kind === "rename" ? candidateLabel(row.newId) : candidateLabel(row.id)}>
            <RowLabel row={row} />
            {buckets.map((bucket, index) => (
              <label key={bucket.id}>
                <input type="radio" name={`bucket-${row.rowKey}`} checked={bucketOf.get(row.rowKey) === index} onChange={() => move(row.rowKey, index)} />
                {t("pr.prNumber", { n: index + 1 })}
              </label>
            ))}
          </div>
        ))}
      </div>
      <div className="vlx-composer-split-cards">
        {buckets.map((bucket, index) => (
          <section key={bucket.id} className="vlx-composer-card" aria-label={t("pr.prNumber", { n: index + 1 })}>
            <header>
              <h3>{t("pr.prNumber", { n: index + 1 })}</h3>
              {buckets.length > 1 && (
                <button
                  type="button"
                  className="vlx-button"
                  data-variant="ghost"
                  data-size="xs"
                  onClick={() => onBuckets((state) => state.filter((candidate) => candidate.id !== bucket.id))}
                >
                  {t("pr.removeThisPr")}
                </button>
              )}
            </header>
            <CountedInput value={bucket.title} limit={TITLE_LIMIT} label={t("pr.title")} onChange={(value) => edit(bucket.id, { title: value, titleAuto: false })} />
            <CountedTextArea
              value={bucket.description}
              limit={DESCRIPTION_LIMIT}
              rows={3}
              label={t("pr.description")}
              onChange={(value) => edit(bucket.id, { description: value, descriptionAuto: false })}
            />
            <p>{t.plural("count.files", bucket.rowKeys.length + (index === 0 ? sideLabels.length : 0))}</p>
            {bucket.rowKeys.length === 0 && <p className="vlx-composer-hint">{t("pr.emptyBucket")}</p>}
          </section>
        ))}
        <button
          type="button"
          className="vlx-button"
          data-variant="outline"
          data-size="sm"
          onClick={() => onBuckets((state) => [...state, { id: newBucketId(), title: "", description: "", titleAuto: true, descriptionAuto: true, rowKeys: [] }])}
        >
          {t("pr.addPr")}
        </button>
      </div>
    </div>
  );
}
