// The pull-request activity beside the pull-request pages: a narrow strip with the entry
// count when collapsed, the log newest first when open, and Clear behind an inline ask.
import { useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import {
  AlertTriangle, ArrowDownToLine, CheckCircle2, ChevronRight, GitBranch, GitCommitHorizontal, GitMerge, GitPullRequest,
  GitPullRequestClosed, History, LogOut, RefreshCw, RotateCcw, Swords, Trash2, UserCheck, type LucideIcon,
} from "lucide-react";
import { toast } from "sonner";
import { commands } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { useTranslator } from "../../catalogue/use-translator";
import { InlineConfirmPanel } from "../../components/confirm/inline-confirm-panel";
import { Tooltip } from "../../components/ui/tooltip";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { usePrActivityStore } from "../../stores/pr-activity";
import { usePrActivityPanelStore } from "../../stores/preference-stores";
import { activityLines, type ActivityIcon } from "./activity-lines";
import { useMountedRef } from "../../components/ui/use-mounted-ref";

const ICONS: Record<ActivityIcon, LucideIcon> = {
  account: UserCheck,
  "signed-out": LogOut,
  alert: AlertTriangle,
  created: GitPullRequest,
  updated: GitCommitHorizontal,
  closed: GitPullRequestClosed,
  merged: GitMerge,
  reopened: GitPullRequest,
  state: GitBranch,
  conflict: Swords,
  resolved: CheckCircle2,
  pull: ArrowDownToLine,
  revert: RotateCcw,
  main: GitBranch,
  tick: RefreshCw,
};

function ActivityList() {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const entries = usePrActivityStore((state) => state.entries);
  const lines = useMemo(() => activityLines(entries, t, language), [entries, t, language]);
  if (lines.length === 0) return <p className="vlx-pr-activity-empty">{t("pr.noActivity")}</p>;
  return (
    <ul className="vlx-pr-activity-lines">
      {lines.map((line) => {
        const Icon = ICONS[line.icon];
        return (
          <li key={line.key} className="vlx-pr-activity-line" data-tone={line.tone}>
            <Icon aria-hidden="true" />
            <span className="vlx-pr-activity-time">{line.time}</span>
            <span className="vlx-pr-activity-summary">{line.summary}</span>
            {line.detail !== null && <span className="vlx-pr-activity-detail">{line.detail}</span>}
          </li>
        );
      })}
    </ul>
  );
}

export function PrActivityPanel() {
  const t = useTranslator();
  const client = useQueryClient();
  const collapsed = usePrActivityPanelStore((state) => state.value);
  const toggle = usePrActivityPanelStore((state) => state.toggle);
  const count = usePrActivityStore((state) => state.entries.length);
  const [asking, setAsking] = useState(false);
  const [clearing, setClearing] = useState(false);
  const mounted = useMountedRef();

  const clear = async () => {
    setClearing(true);
    try {
      await unwrapResult(commands.clearPrLog());
      usePrActivityStore.getState().clear();
      void client.invalidateQueries({ queryKey: queryKeys.myPrs() });
      toast.success(t("pr.activityCleared"));
    } catch {
      toast.error(t("prActivity.clearFailed"));
    } finally {
      if (mounted.current) {
        setClearing(false);
        setAsking(false);
      }
    }
  };

  if (collapsed) {
    return (
      <aside className="vlx-pr-activity" data-collapsed="">
        <Tooltip side="left" content={t("pr.expandActivity")}>
          <button type="button" className="vlx-pr-activity-strip" aria-label={t("pr.expandActivity")} onClick={toggle}>
            <History aria-hidden="true" />
            <span className="vlx-pr-activity-count">{count}</span>
          </button>
        </Tooltip>
      </aside>
    );
  }
  return (
    <aside className="vlx-pr-activity" aria-label={t("pr.activity")}>
      <header className="vlx-pr-activity-head">
        <Tooltip side="left" content={t("pr.collapseActivity")}>
          <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("pr.collapseActivity")} onClick={toggle}>
            <ChevronRight aria-hidden="true" />
          </button>
        </Tooltip>
        <h2>{`${t("pr.activity")} (${count})`}</h2>
        {count > 0 && !asking && (
          <button type="button" className="vlx-button" data-variant="destructive" data-size="xs" onClick={() => setAsking(true)}>
            <Trash2 aria-hidden="true" />
            {t("pr.clear")}
          </button>
        )}
      </header>
      <InlineConfirmPanel
        open={asking}
        title={t("pr.clearActivityTitle")}
        description={t("pr.clearActivityBody")}
        confirmLabel={t("pr.imSureVerb", { verb: t("pr.clearIt") })}
        confirming={clearing}
        confirmingLabel={t("pr.clearing")}
        onCancel={() => setAsking(false)}
        onConfirm={() => void clear()}
      />
      <ActivityList />
    </aside>
  );
}
