// The column of files that block the next pull and publishing, each with its ways out:
// resolve its markers, compare it with main, open it, or take main's version.
import { useEffect, useState } from "react";
import { useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import { commands, type PrPullBlockedFileDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { Tooltip } from "../../components/ui/tooltip";
import { WindowedList } from "../../components/ui/windowed-list";
import { requestNavigation } from "../../frame/navigation";
import { unwrapRepositoryContent, unwrapResult } from "../../ipc/results";
import { useArtifactList } from "../../query/artifacts";
import { queryKeys } from "../../query/keys";
import { revalidateForcedResolution, useForcedResolutionStore } from "../../stores/forced-resolution";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { connectAccount } from "../../stores/repository-session";
import { DiffFrame } from "../canvas/diff-frame";
import { DiffView } from "../canvas/diff-view";
import { RepositoryContentErrorBlock } from "../pr-diff/diff-parts";
import { isLegacyMemoryPath, useLegacyMemories } from "../revert/legacy-memories";
import { pathIndexOf } from "./path-index";
import { STICKY } from "./pull-outcome";

// The badge, the reason and the invalid reason of a row, as catalogue keys and values.
export function blockedRowTexts(file: PrPullBlockedFileDto, t: Translator): { badge: string; destructive: boolean; reason: string; invalid: string | null } {
  const reason = file.you_changed ? (file.main_changed ? "pr.reasonBothChanged" : "pr.reasonYouEdited") : "pr.reasonUnknown";
  let invalid: string | null = null;
  if (file.hard_invalid && file.invalid_reason) {
    const key =
      file.invalid_reason === "BrokenContentRef"
        ? "pr.invalidReasonBrokenContentRef"
        : file.invalid_reason === "ParseError"
          ? "pr.invalidReasonParseError"
          : "pr.invalidReasonBrokenRef";
    invalid = t("pr.invalidBecause", { reason: t(key) });
  }
  return {
    badge: t(file.hard_invalid ? "pr.divergentInvalid" : "pr.divergent"),
    destructive: file.hard_invalid,
    reason: t(reason),
    invalid,
  };
}

const AFTER_FILE_REVERT: QueryKey[] = [
  queryKeys.artifacts(),
  queryKeys.categories(),
  queryKeys.memoryMeta(),
  queryKeys.workflowTypeAll(),
  ["workflow-type-file"],
  queryKeys.registryStatus(),
  queryKeys.memoryMetaStatus(),
  queryKeys.workflowTypeStatus(),
];

function DiskVsMain({ path, disk, onClose }: { path: string; disk: string; onClose(): void }) {
  const t = useTranslator();
  const [main, setMain] = useState<{ text: string } | { error: unknown } | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    setMain(null);
    unwrapRepositoryContent(commands.loadUpstreamFileByPath(path)).then(
      (file) => live && setMain({ text: file.text ?? "" }),
      (error: unknown) => live && setMain({ error }),
    );
    return () => {
      live = false;
    };
  }, [path, attempt]);
  let body;
  if (main === null) body = <p className="vlx-diff-note">{t("pr.loadingDiff")}</p>;
  else if ("error" in main) {
    const connect = () => {
      onClose();
      connectAccount();
    };
    body = <RepositoryContentErrorBlock error={main.error} onRetry={() => setAttempt((n) => n + 1)} onConnect={connect} />;
  } else body = <DiffView original={main.text} modified={disk} />;
  const close = (
    <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>
      {t("common.close")}
    </button>
  );
  return (
    <DiffFrame title={t("pr.diskVsMainTitle", { path })} description={t("pr.diskVsMainDesc")} onClose={onClose} footer={close}>
      {body}
    </DiffFrame>
  );
}

function BlockedRow({ file, onDiff }: { file: PrPullBlockedFileDto; onDiff(path: string, disk: string): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const router = useRouter();
  const list = useArtifactList();
  const legacy = useLegacyMemories();
  const path = file.relative_path;
  const reverting = useForcedResolutionStore((state) => state.pendingRevertPaths.has(path));
  const conflicted = useForcedResolutionStore((state) => state.mergeConflictPaths.has(path));
  const texts = blockedRowTexts(file, t);

  const viewDiff = async () => {
    try {
      const working = await unwrapResult(commands.readWorkingFileByPath(path));
      if (working.is_binary) toast(t("pr.diffBinaryFile"));
      else onDiff(path, working.text ?? "");
    } catch {
      toast.error(t("pr.diffLoadFailed", { path, error: t("common.operationFailed") }));
    }
  };
  const openInEditor = () => {
    const key = list ? pathIndexOf(list).keyFor(path) : null;
    if (key === null) toast(t("pr.noArtifactMapped", { path }), { description: t("pr.editOutsideThenRepull"), ...STICKY });
    else void requestNavigation(router, key);
  };
  const revert = async () => {
    const forced = useForcedResolutionStore.getState();
    forced.markRevertPending(path);
    try {
      await unwrapResult(commands.prRevertFileToMain(path));
      for (const queryKey of AFTER_FILE_REVERT) void client.invalidateQueries({ queryKey });
      useForcedResolutionStore.getState().clearPullBlockedPath(path);
      revalidateForcedResolution();
    } catch {
      useForcedResolutionStore.getState().clearRevertPending(path);
      toast.error(t("pr.revertFailedPath", { path }), { description: t("common.operationFailed"), ...STICKY });
    }
  };

  return (
    <div className="vlx-forced-row" data-reverting={reverting || undefined}>
      <code className="vlx-forced-path">{path}</code>
      <span className="vlx-forced-badge" data-destructive={texts.destructive || undefined}>
        {texts.badge}
      </span>
      <p className="vlx-forced-reason">{texts.reason}</p>
      {texts.invalid && <p className="vlx-forced-reason">{texts.invalid}</p>}
      <div className="vlx-forced-actions">
        {conflicted && (
          <button type="button" className="vlx-button" data-size="xs" onClick={() => usePrRuntimeStore.getState().openThreeWay(path)}>
            {t("pr.resolve")}
          </button>
        )}
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => void viewDiff()}>
          {t("pr.viewDiff")}
        </button>
        <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={openInEditor}>
          {t("pr.openInEditor")}
        </button>
        {isLegacyMemoryPath(path, legacy) ? (
          <p className="vlx-forced-reason">{t("pr.revertLegacyMemory")}</p>
        ) : (
          <Tooltip content={t("pr.overwriteWithMain")}>
            <button type="button" className="vlx-button" data-variant="destructive" data-size="xs" disabled={reverting} onClick={() => void revert()}>
              {reverting && <Loader2 className="animate-spin" aria-hidden="true" />}
              {t("pr.revertToMain")}
            </button>
          </Tooltip>
        )}
      </div>
    </div>
  );
}

export function ForcedResolutionPanel() {
  const t = useTranslator();
  const ready = useForcedResolutionStore((state) => state.isInitialValidationComplete);
  const files = useForcedResolutionStore((state) => state.blockedFiles);
  const revalidating = useForcedResolutionStore((state) => state.isRevalidating);
  const failure = useForcedResolutionStore((state) => state.divergentFailure);
  const [diff, setDiff] = useState<{ path: string; disk: string } | null>(null);
  if (!ready || (files.length === 0 && failure === null)) return null;
  return (
    <aside className="vlx-forced-panel" aria-label={t("pr.forcedResolution")}>
      <header>
        <h2>{t("pr.resolveBeforeContinuing")}</h2>
        {files.length > 0 && <p>{t("pr.filesBlockingPull", { files: t.plural("count.files", files.length) })}</p>}
        {failure !== null && (
          <div className="vlx-forced-failure" role="alert">
            <p>
              {t("pr.blockedFilesUnchecked")} {failure}
            </p>
            <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={revalidating} onClick={() => revalidateForcedResolution()}>
              {t("pr.retry")}
            </button>
          </div>
        )}
        {revalidating && (
          <span className="vlx-forced-rechecking">
            <Loader2 className="animate-spin" aria-hidden="true" />
            {t("pr.recheckingShort")}
          </span>
        )}
      </header>
      <WindowedList
        className="vlx-forced-rows"
        items={files}
        itemKey={(file) => file.relative_path}
        estimateSize={() => 132}
        renderItem={(file) => <BlockedRow file={file} onDiff={(path, disk) => setDiff({ path, disk })} />}
      />
      {diff && <DiskVsMain path={diff.path} disk={diff.disk} onClose={() => setDiff(null)} />}
    </aside>
  );
}
