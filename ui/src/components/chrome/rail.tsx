// The rail of artifact kinds on the left, with Learn and My PRs below them and New
// document at the bottom. Every move goes through the navigation guard.
import { Fragment, useMemo } from "react";
import { useRouter, useRouterState } from "@tanstack/react-router";
import { BookOpen, GitPullRequest, Plus, type LucideIcon } from "lucide-react";
import { KIND_ICONS } from "../../artifacts/kind-icons";
import type { ArtifactKindDto, ArtifactSummary } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { typeLabel } from "../../catalogue/type-labels";
import { useTranslator } from "../../catalogue/use-translator";
import { requestNavigation } from "../../frame/navigation";
import { useArtifactList } from "../../query/artifacts";
import { POLLING_WARNING_FAILURES, usePrRuntimeStore } from "../../stores/pr-runtime";
import { useShowDraftsStore } from "../../stores/preference-stores";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { Tooltip } from "../ui/tooltip";
import "./rail.css";

// The kinds in their groups, a separator between groups.
const GROUPS: ArtifactKindDto[][] = [["flow", "prompt", "content"], ["context"], ["skill", "command", "agent", "memory"]];

export function railCounts(list: readonly ArtifactSummary[], showDrafts: boolean): Record<ArtifactKindDto, number> {
  const counts = { flow: 0, prompt: 0, content: 0, context: 0, skill: 0, command: 0, agent: 0, memory: 0 };
  for (const summary of list) if (showDrafts || !summary.draft) counts[summary.kind] += 1;
  return counts;
}

function RailButton({
  label,
  count = 0,
  active,
  warning = false,
  onClick,
  icon: Icon,
}: {
  label: string;
  count?: number;
  active: boolean;
  warning?: boolean;
  onClick(): void;
  icon: LucideIcon;
}) {
  return (
    <Tooltip side="right" content={count > 0 ? `${label} · ${count}` : label}>
      <button
        type="button"
        className="vlx-rail-button"
        data-active={active || undefined}
        data-warning={warning || undefined}
        aria-current={active ? "page" : undefined}
        aria-label={label}
        onClick={onClick}
      >
        <Icon aria-hidden="true" />
        {count > 0 && <span className="vlx-rail-badge">{count}</span>}
      </button>
    </Tooltip>
  );
}

export function Rail() {
  const t = useTranslator();
  const router = useRouter();
  const language = useLanguageStore((state) => state.language);
  const showDrafts = useShowDraftsStore((state) => state.value);
  const path = useRouterState({ select: (state) => state.location.pathname });
  const list = useArtifactList();
  const counts = useMemo(() => railCounts(list ?? [], showDrafts), [list, showDrafts]);
  const pollingWarning = usePrRuntimeStore((state) => state.consecutivePollingFailures >= POLLING_WARNING_FAILURES);
  const go = (target: string) => () => void requestNavigation(router, target);
  return (
    <nav className="vlx-rail">
      {GROUPS.map((kinds, index) => (
        <Fragment key={kinds[0]}>
          {index > 0 && <hr className="vlx-rail-separator" data-short={index === 1 || undefined} />}
          {kinds.map((kind) => (
            <RailButton
              key={kind}
              label={typeLabel(kind, language, "plural")}
              count={counts[kind]}
              icon={KIND_ICONS[kind]}
              active={path === `/dashboard/${kind}`}
              onClick={go(`/dashboard/${kind}`)}
            />
          ))}
        </Fragment>
      ))}
      <hr className="vlx-rail-separator" />
      <RailButton label={t("sidebar.learn")} icon={BookOpen} active={path.startsWith("/learn")} onClick={go("/learn")} />
      <RailButton
        label={pollingWarning ? t("sidebar.pollingWarning") : t("sidebar.myPrs")}
        icon={GitPullRequest}
        active={path.startsWith("/pr")}
        warning={pollingWarning}
        onClick={go("/pr")}
      />
      <Tooltip side="right" content={t("sidebar.newDocument")}>
        <button
          type="button"
          className="vlx-button vlx-rail-new"
          aria-label={t("sidebar.newDocument")}
          onClick={() => useWizardRequestStore.getState().openNewDocument()}
        >
          <Plus aria-hidden="true" />
        </button>
      </Tooltip>
    </nav>
  );
}
