// The route "/pr/$prNumber": one of the user's open pull requests with its description,
// status, the callout of its state, its files, the push of pending changes and its close.
import { useEffect, useMemo, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useParams, useRouter } from "@tanstack/react-router";
import { ArrowLeft, Loader2 } from "lucide-react";
import { toast } from "sonner";
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands, type PrSummaryDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { copyToClipboard } from "../../components/chrome/copy";
import { InlineConfirmPanel } from "../../components/confirm/inline-confirm-panel";
import { Tooltip } from "../../components/ui/tooltip";
import { WindowedList } from "../../components/ui/windowed-list";
import { MarkdownPreview } from "../../preview/markdown-preview";
import { queryKeys } from "../../query/keys";
import { myPrsQuery, prDetailQuery } from "../../query/pr";
import { deriveUnderGitRetry, usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { FileRow, MaximizeDiffProvider, useMaximizeDiff } from "../pr-diff/file-rows";
import { PrFileDiff } from "../pr-diff/pr-file-diff";
import { PendingUpdatesSection } from "./pending-updates-section";
import { detailAge, detailRows, pendingIndex, resolveCommands, type DetailRow } from "./pr-detail-model";
import { routeCloseResult, routeCloseThrow, type CloseEffects } from "./pr-writes";
import { PrWebLink, usePrWebLink } from "./pr-web-link";
import { PrFailureBlock } from "../my-prs/pr-failure-block";
import { PrActivityPanel } from "../my-prs/pr-activity-panel";
import { PR_STATES } from "../my-prs/pr-list";
import "./pr-detail.css";

export function PrDetailPage() {
  const t = useTranslator();
  const router = useRouter();
  const client = useQueryClient();
  const { prNumber = "" } = useParams({ strict: false }) as { prNumber?: string };
  const number = Number(prNumber);
  const query = useQuery(prDetailQuery(client, number));
  // Most events re-read only the list: each answer of it is read again here, and a
  // failure of it after the detail's data hides that data as well.
  const list = useQuery(myPrsQuery());
  useEffect(() => {
    if (list.dataUpdatedAt === 0) return;
    void client.invalidateQueries({ queryKey: queryKeys.prDetail(number) });
  }, [client, number, list.dataUpdatedAt]);
  const failed = query.isError || (list.isError && list.errorUpdatedAt > query.dataUpdatedAt);
  return (
    <div className="vlx-pr-page">
      <main className="vlx-pr-detail-page">
        <MaximizeDiffProvider>
          {query.isPending && (
            <div className="vlx-pr-centre">
              <Loader2 className="animate-spin" aria-label={t("common.loading")} />
            </div>
          )}
          {failed && <PrFailureBlock fetching={query.isFetching || list.isFetching} onRetry={() => void query.refetch()} />}
          {!failed && query.data === null && (
            <div className="vlx-pr-centre">
              <h2>{t("pr.prNotInOpen", { number: prNumber })}</h2>
              <p>{t("pr.prNotInOpenBody")}</p>
              <button type="button" className="vlx-button" data-variant="link" data-size="sm" onClick={() => void router.navigate({ to: "/pr" })}>
                {"← "}
                {t("pr.backToMyPrs")}
              </button>
            </div>
          )}
          {/* Earlier data stays mounted, hidden, so the page comes back as it was after a retry. */}
          {query.data && (
            <div className="vlx-pr-detail-holder" hidden={failed}>
              <PrDetail pr={query.data} />
            </div>
          )}
        </MaximizeDiffProvider>
      </main>
      <PrActivityPanel />
    </div>
  );
}

function PrDetail({ pr }: { pr: PrSummaryDto }) {
  const rows = useMemo(() => detailRows(pr), [pr]);
  const pending = useMemo(() => pendingIndex(rows), [rows]);
  return (
    <article className="vlx-pr-detail" data-state={pr.state}>
      <DetailHeader pr={pr} />
      <Description body={pr.body} />
      <StatusLines pr={pr} />
      <Callout pr={pr} />
      <FileRows pr={pr} rows={rows} />
      <PendingUpdatesSection number={pr.number} index={pending} />
      <DetailFooter pr={pr} />
    </article>
  );
}

function DetailHeader({ pr }: { pr: PrSummaryDto }) {
  const t = useTranslator();
  const router = useRouter();
  const label = t(PR_STATES[pr.state].label);
  const age = detailAge(pr.created_at, Date.now(), t);
  return (
    <header className="vlx-pr-detail-head">
      <Tooltip content={label}>
        <span className="vlx-pr-state-bar" data-tone={PR_STATES[pr.state].tone} role="img" aria-label={t("pr.stateAria", { state: label })} />
      </Tooltip>
      <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-sm" aria-label={t("pr.backToMyPrs")} onClick={() => void router.navigate({ to: "/pr" })}>
        <ArrowLeft aria-hidden="true" />
      </button>
      <div className="vlx-pr-detail-title">
        <h1>
          {"PR #"}
          {pr.number}
          {" · "}
          {pr.title}
        </h1>
        <p className="vlx-pr-detail-facts">
          <span data-tone={PR_STATES[pr.state].tone}>{label}</span>
          <span>{t("pr.nFiles", { files: t.plural("count.files", pr.files.length) })}</span>
          {age !== null && <span>{age}</span>}
        </p>
      </div>
    </header>
  );
}

function Description({ body }: { body: string }) {
  const t = useTranslator();
  return (
    <section className="vlx-pr-section">
      <h2>{t("pr.description")}</h2>
      {body.trim() === "" ? <p className="vlx-pr-muted">{t("pr.noDescription")}</p> : <MarkdownPreview markdown={body} foldHeadings={false} />}
    </section>
  );
}

type Tone = "good" | "bad" | "warn";

function StatusLines({ pr }: { pr: PrSummaryDto }) {
  const t = useTranslator();
  const lines: [string, Tone][] = [
    pr.state === "conflict"
      ? ["pr.branchConflictsWithMain", "bad"]
      : pr.state === "merged_pending_pull"
        ? ["pr.mergedIntoMain", "good"]
        : ["pr.mergeable", "good"],
    pr.state === "ready_to_merge" || pr.state === "merged_pending_pull" ? ["pr.approved", "good"] : ["pr.waitingForReview", "warn"],
    ["pr.zeroChecks", "good"],
  ];
  return (
    <section className="vlx-pr-section">
      <h2>{t("pr.status")}</h2>
      <ul className="vlx-pr-status">
        {lines.map(([key, tone]) => (
          <li key={key} data-tone={tone}>
            <span className="vlx-pr-dot" aria-hidden="true" />
            {t(key)}
          </li>
        ))}
      </ul>
    </section>
  );
}

function Callout({ pr }: { pr: PrSummaryDto }) {
  const t = useTranslator();
  const link = usePrWebLink(pr.number, pr.html_url);
  const commandsText = useMemo(() => resolveCommands(pr.branch), [pr.branch]);
  switch (pr.state) {
    case "open":
      return null;
    case "ready_to_merge":
      return (
        <section className="vlx-pr-callout" data-tone="emerald">
          <strong>{t("pr.readyToMergeCallout")}</strong>
          <p>{t("pr.web.mergeNote")}</p>
          <div className="vlx-pr-callout-buttons">
            <PrWebLink pr={pr} action="merge" />
          </div>
        </section>
      );
    case "conflict": {
      const hint = link === null ? "pr.web.unavailable" : link.provider === "GitHub" ? "pr.branchConflictsBody" : "pr.web.azureConflicts";
      const label = t("pr.resolveCommandsLabel");
      return (
        <section className="vlx-pr-callout" data-tone="destructive">
          <strong>{t("pr.branchConflictsCallout")}</strong>
          <p>{t(hint)}</p>
          <div className="vlx-pr-callout-buttons">
            <PrWebLink pr={pr} action="resolve" />
            <Tooltip content={t("pr.copyResolveTooltip")}>
              <button
                type="button"
                className="vlx-button"
                data-variant="outline"
                data-size="xs"
                disabled={commandsText === null}
                onClick={() => {
                  if (commandsText === null) return;
                  void copyToClipboard(commandsText, {
                    message: t("pr.copiedToClipboard", { label }),
                    errorMessage: t("pr.couldNotCopy", { label: label.toLowerCase() }),
                    description: commandsText,
                    sticky: true,
                  });
                }}
              >
                {t("pr.copyResolveCommands")}
              </button>
            </Tooltip>
          </div>
        </section>
      );
    }
    case "merged_pending_pull":
      return (
        <section className="vlx-pr-callout" data-tone="warning">
          <strong>{t("pr.mergedIntoMain")}</strong>
          <p>{t("pr.mergedPendingBody", { number: pr.number })}</p>
          <div className="vlx-pr-callout-buttons">
            <button type="button" className="vlx-button" data-size="xs" onClick={() => usePrRuntimeStore.getState().openPullPreview()}>
              {t("pr.pullMainNow")}
            </button>
          </div>
        </section>
      );
  }
}

const ROW_PX = 36;

function FileRows({ pr, rows }: { pr: PrSummaryDto; rows: DetailRow[] }) {
  const t = useTranslator();
  const { openMaximize } = useMaximizeDiff();
  // Rows come and go with scrolling, so the list holds which are open; the first starts open.
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set(rows.length > 0 ? [rows[0].path] : []));
  const toggle = (path: string, next: boolean) =>
    setOpen((state) => {
      const changed = new Set(state);
      if (next) changed.add(path);
      else changed.delete(path);
      return changed;
    });
  return (
    <section className="vlx-pr-section">
      <h2>{t("pr.filesCount", { files: t.plural("count.files", rows.length) })}</h2>
      <WindowedList
        className="vlx-pr-file-rows"
        items={rows}
        itemKey={(row) => row.path}
        estimateSize={() => ROW_PX}
        renderItem={(row) => (
          <FileRow
            label={row.path}
            open={open.has(row.path)}
            onOpenChange={(next) => toggle(row.path, next)}
            marker={
              row.pending && (
                <Tooltip content={t("pr.workingTreeDiffersSha")}>
                  <span className="vlx-warning-dot" role="img" aria-label={t("pr.workingTreeDiffersSha")} />
                </Tooltip>
              )
            }
            onMaximize={() => openMaximize({ kind: "path", title: row.path, path: row.path, fallbackBranch: pr.branch })}
          >
            <PrFileDiff path={row.path} fallbackBranch={pr.branch} />
          </FileRow>
        )}
      />
    </section>
  );
}

function DetailFooter({ pr }: { pr: PrSummaryDto }) {
  const t = useTranslator();
  const router = useRouter();
  const client = useQueryClient();
  const [asking, setAsking] = useState(false);
  const [closing, setClosing] = useState(false);
  const keys = useMemo<ArtifactKey[]>(() => [...new Set(pr.files.map((file) => artifactKey(file.artifact_id)))], [pr.files]);

  const close = async () => {
    const effects: CloseEffects = {
      toaster: toast,
      t,
      client,
      markClosed: (number, closed) => usePrRuntimeStore.getState().markPrClosed(number, closed),
      markPublishable: (key) => usePublishableStore.getState().markPublishable(key),
      rederivePublishable: () => void deriveUnderGitRetry(),
      navigate: (path) => void router.navigate({ to: path }),
    };
    setClosing(true);
    try {
      if (!routeCloseResult(await commands.prClose(pr.number), pr.number, keys, effects)) setAsking(false);
    } catch {
      routeCloseThrow(effects);
      setAsking(false);
    } finally {
      setClosing(false);
    }
  };

  if (asking) {
    return (
      <InlineConfirmPanel
        open
        title={t("pr.closePrTitle", { number: pr.number })}
        confirmLabel={t("pr.imSureVerb", { verb: t("pr.closeIt") })}
        confirming={closing}
        confirmingLabel={t("pr.closing")}
        onCancel={() => setAsking(false)}
        onConfirm={() => void close()}
      />
    );
  }
  return (
    <footer className="vlx-pr-detail-footer">
      <PrWebLink pr={pr} action="open" />
      <button type="button" className="vlx-button" data-variant="destructive" data-size="sm" onClick={() => setAsking(true)}>
        {t("pr.closePr")}
      </button>
    </footer>
  );
}
