// The pull-request strips above an open artifact: main changed it too, its pull request
// was closed unmerged, it has changes its open pull request lacks, or it is ahead of main
// in no pull request; and the lock strip while its pull request holds it read-only.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { Download, Loader2 } from "lucide-react";
import { toast } from "sonner";
import { artifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { artifactName } from "../../artifacts/kinds";
import { commands, type ArtifactSummary } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { InlineConfirmPanel } from "../../components/confirm/inline-confirm-panel";
import { openArtifactKey, requestNewPullRequest } from "../../frame/navigation";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { legacyMemoriesQuery } from "../../query/pr";
import { useComposerScopeStore } from "../../stores/composer-scope";
import { useDirtyStore, useDrawnDirty } from "../../stores/dirty";
import { useNavigationGuardStore } from "../../stores/navigation-guard";
import { usePrRuntimeStore, usePublishableStore, type EditLock } from "../../stores/pr-runtime";
import { chooseStrips, countdownText } from "./pr-strips";

type Named = Pick<ArtifactSummary, "id" | "kind" | "slug">;

const UNTIL_DISMISSED = { duration: Infinity };

function FileLabel({ summary }: { summary: Named }) {
  return <code className="vlx-pr-file">{`${summary.kind}: ${artifactName(summary.id)}`}</code>;
}

function Strip({ tone, children, actions }: { tone: "warning" | "destructive"; children: ReactNode; actions: ReactNode }) {
  return (
    <div className="vlx-change-banner vlx-pr-banner" data-tone={tone} role="alert">
      <span>{children}</span>
      {actions}
    </div>
  );
}

const PrNumber = ({ number }: { number: number }) => <span className="vlx-pr-number">{`PR #${number}`}</span>;

function ConflictStrip({ summary, artifact }: { summary: Named; artifact: ArtifactKey }) {
  const t = useTranslator();
  return (
    <Strip
      tone="destructive"
      actions={
        <button type="button" className="vlx-button" data-variant="destructive" data-size="xs" onClick={() => usePrRuntimeStore.getState().openResolver(artifact)}>
          {t("pr.resolve")}
        </button>
      }
    >
      <FileLabel summary={summary} /> {t("pr.changedUpstreamIn")} <code>main</code> {t("pr.andYouHaveLocalEdits")}
    </Strip>
  );
}

function ClosedStrip({ summary, artifact, number }: { summary: Named; artifact: ArtifactKey; number: number }) {
  const t = useTranslator();
  const client = useQueryClient();
  const [confirming, setConfirming] = useState(false);
  const [reverting, setReverting] = useState(false);
  // Only a memory can be one main still names CLAUDE.md; until the answer is in, no revert.
  const memory = summary.id.kind === "memory";
  const legacy = useQuery({ ...legacyMemoriesQuery(), enabled: memory });
  const revertable = !memory || (legacy.data !== undefined && !legacy.data.includes(artifact));

  const revert = async () => {
    setReverting(true);
    try {
      await unwrapResult(commands.revertToMain(summary.id));
      toast.success(t("pr.revertedToMain", { kind: summary.kind, slug: artifactName(summary.id) }), UNTIL_DISMISSED);
      usePrRuntimeStore.getState().dismissClosedPr(artifact);
      usePublishableStore.getState().markUnpublishable(artifact);
      void client.invalidateQueries({ queryKey: queryKeys.artifact(artifact) });
      void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
    } catch {
      toast.error(t("pr.revertToMainFailed"), { description: t("common.operationFailed"), ...UNTIL_DISMISSED });
    } finally {
      setReverting(false);
      setConfirming(false);
    }
  };

  if (confirming) {
    return (
      <InlineConfirmPanel
        open
        strip
        title={t("pr.revertLocalFromPr", { number })}
        confirmLabel={t("pr.imSureVerb", { verb: t("pr.revertIt") })}
        confirming={reverting}
        confirmingLabel={t("pr.reverting")}
        onCancel={() => setConfirming(false)}
        onConfirm={() => void revert()}
      />
    );
  }
  return (
    <Strip
      tone="warning"
      actions={
        <>
          {memory && legacy.data?.includes(artifact) && <small className="vlx-pr-muted">{t("pr.revertLegacyMemory")}</small>}
          {revertable && (
            <button type="button" className="vlx-button" data-variant="destructive" data-size="xs" onClick={() => setConfirming(true)}>
              {t("pr.revertToMain")}
            </button>
          )}
          <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => usePrRuntimeStore.getState().dismissClosedPr(artifact)}>
            {t("pr.keep")}
          </button>
        </>
      }
    >
      <PrNumber number={number} /> {t("pr.wasClosedWithoutMerging")}
    </Strip>
  );
}

function PendingStrip({ summary, artifact, number }: { summary: Named; artifact: ArtifactKey; number: number }) {
  const t = useTranslator();
  const client = useQueryClient();
  const router = useRouter();
  const running = useRef(false);
  const [checking, setChecking] = useState(false);

  const reviewAndPush = async () => {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    // Noted before any wait: the guard must ask about the edits the user saw.
    const currentDirty = useDirtyStore.getState().isDirty(artifact);
    const left = () => openArtifactKey(router) !== artifact;
    const go = (target: string) => useNavigationGuardStore.getState().dispatch({ type: "request", target, currentDirty });
    try {
      const prs = await unwrapResult(commands.prRefreshNow());
      if (left()) return;
      const found = prs.find((pr) => pr.number === number);
      if (found === undefined) {
        usePublishableStore.getState().markPublishable(artifact);
        await client.refetchQueries({ queryKey: queryKeys.artifacts() });
        if (left()) return;
        useComposerScopeStore.getState().setScope(artifact);
        await go("/pr/new");
      } else if (found.state === "merged_pending_pull") {
        usePrRuntimeStore.getState().openPullPreview();
      } else {
        await go(`/pr/${found.number}`);
      }
    } catch {
      if (!left()) toast.error(t("pr.couldntCheckStatus"), { description: t("common.operationFailed"), ...UNTIL_DISMISSED });
    } finally {
      running.current = false;
      setChecking(false);
    }
  };

  return (
    <Strip
      tone="warning"
      actions={
        <button type="button" className="vlx-button" data-size="xs" disabled={checking} onClick={() => void reviewAndPush()}>
          {checking && <Loader2 className="animate-spin" aria-hidden="true" />}
          {checking ? t("pr.checking") : t("pr.reviewAndPush")}
        </button>
      }
    >
      <FileLabel summary={summary} /> {t("pr.hasPendingChangesFor")} <PrNumber number={number} />.
    </Strip>
  );
}

function AheadStrip({ summary, artifact }: { summary: Named; artifact: ArtifactKey }) {
  const t = useTranslator();
  const router = useRouter();
  const createPr = () => {
    useComposerScopeStore.getState().setScope(artifact);
    void requestNewPullRequest(router);
  };
  return (
    <Strip
      tone="warning"
      actions={
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={createPr}>
          {t("pr.createPr")}
        </button>
      }
    >
      <FileLabel summary={summary} /> {t("pr.aheadOfMain")}
    </Strip>
  );
}

export function PrBanners({ summary, lock }: { summary: Named; lock: EditLock }) {
  const key = artifactKey(summary.id);
  const fileState = usePrRuntimeStore((state) => state.fileStates[key]);
  const closedPr = usePrRuntimeStore((state) => state.closedPrByArtifact[key]);
  const myPrs = usePrRuntimeStore((state) => state.myPrs);
  const publishable = usePublishableStore((state) => key in state.publishable);
  const dirty = useDrawnDirty().has(key);
  const strips = chooseStrips({ key, fileState, closedPr, myPrs, publishable, dirty, lock });
  return (
    <>
      {strips.conflict && <ConflictStrip summary={summary} artifact={key} />}
      {strips.closed !== null && <ClosedStrip key={strips.closed} summary={summary} artifact={key} number={strips.closed} />}
      {strips.pending !== null && <PendingStrip summary={summary} artifact={key} number={strips.pending} />}
      {strips.ahead && <AheadStrip summary={summary} artifact={key} />}
    </>
  );
}

// The time left is drawn again every second from the clock, never counted down.
function ReviewLockText({ number, unlocksAt }: { number: number; unlocksAt: number }) {
  const t = useTranslator();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return <>{t("pr.reviewLockBody", { number, time: countdownText(unlocksAt - now) })}</>;
}

export function EditLockBanner({ summary, lock }: { summary: Named; lock: EditLock }) {
  const t = useTranslator();
  const number = usePrRuntimeStore((state) => state.fileStates[artifactKey(summary.id)]?.pendingPr ?? null);
  if (!lock.locked || number === null) return null;
  if (lock.reason === "merged_pending_pull") {
    return (
      <Strip
        tone="warning"
        actions={
          <button type="button" className="vlx-button" data-size="xs" onClick={() => usePrRuntimeStore.getState().openPullPreview()}>
            <Download aria-hidden="true" />
            {t("pr.pullMainNow")}
          </button>
        }
      >
        <FileLabel summary={summary} /> {t("pr.mergedLockBody", { number })}
      </Strip>
    );
  }
  if (lock.unlocksAt === null) return null;
  return (
    <Strip tone="warning" actions={null}>
      <FileLabel summary={summary} /> <ReviewLockText number={number} unlocksAt={lock.unlocksAt} />
    </Strip>
  );
}
