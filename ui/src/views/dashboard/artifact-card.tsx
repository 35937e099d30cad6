import { memo, type MouseEvent, type ReactNode } from "react";
import { useRouter } from "@tanstack/react-router";
import { Star } from "lucide-react";
import { artifactKey, contextKeyOf, contextSlugOf, displayName, NO_CONTEXT } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { formatDateTime } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { PrBadge, useBadgeStateFor } from "../../components/badges/pr-badge";
import { SyncBadge } from "../../components/badges/sync-badge";
import { CopyLocationButtons } from "../../components/chrome/copy-location-buttons";
import { Tooltip } from "../../components/ui/tooltip";
import { requestNavigation } from "../../frame/navigation";
import type { LastModifiedOnMain } from "../../query/search";
import { useLegacyMemories } from "../revert/legacy-memories";
import { ArtifactActionsMenu, useRevertAllowed } from "./artifact-actions-menu";
import { cardDelayMs, cutDescription, relativeTime } from "./dashboard-model";
import { openInFileManager } from "./open-in-explorer";

export const DEPLOYABLE = new Set(["skill", "command", "agent", "memory"]);

export function cardTitle(summary: ArtifactSummary): string {
  if (summary.id.kind !== "memory") return displayName(summary);
  const scope = contextSlugOf(summary.id) ?? "global";
  return summary.id.subpath === "" ? `${scope} / AGENTS.md` : `${scope} / ${summary.id.subpath}/AGENTS.md`;
}

// The time of the last change on main, relative, with the full date as its tooltip;
// nothing for a file main never held, and "unknown" while the times could not be read.
export function UpdatedOnMain({ iso, template }: { iso: LastModifiedOnMain; template?: "dashboard.updatedOnMain" }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  if (iso === null) {
    return (
      <Tooltip content={t("dashboard.updatedOnMainUnknownTitle")}>
        <span className="vlx-card-time" data-unknown="">
          {t("dashboard.updatedOnMainUnknown")}
        </span>
      </Tooltip>
    );
  }
  const relative = iso === undefined ? null : relativeTime(iso, Date.now());
  if (iso === undefined || relative === null) return null;
  return (
    <Tooltip content={t("dashboard.updatedOnMainTitle", { date: formatDateTime(language, iso) })}>
      <span className="vlx-card-time">{template ? t(template, { value: relative }) : relative}</span>
    </Tooltip>
  );
}

// The clickable body of a card: a click opens, Shift+click shows the folder.
export function CardBody({ id, onOpen, children }: { id: ArtifactIdDto; onOpen: (() => void) | null; children: ReactNode }) {
  const t = useTranslator();
  const click = (event: MouseEvent) => {
    if (event.shiftKey) void openInFileManager(id);
    else onOpen?.();
  };
  return (
    <Tooltip content={t("dashboard.revealHint")} delay={600}>
      <button type="button" className="vlx-card-body" onClick={click}>
        {children}
      </button>
    </Tooltip>
  );
}

// Memoised: a scroll redraws the list, and the cards already drawn stay as they are.
export const ArtifactCard = memo(function ArtifactCard({ summary, index, lastModified }: {
  summary: ArtifactSummary;
  index: number;
  lastModified?: LastModifiedOnMain;
}) {
  const t = useTranslator();
  const router = useRouter();
  const key = artifactKey(summary.id);
  const badge = useBadgeStateFor(summary.id);
  const revertAllowed = useRevertAllowed(summary.id);
  const legacy = useLegacyMemories(summary.kind === "memory");
  const context = contextKeyOf(summary);
  return (
    <article className="vlx-card" data-featured={summary.featured || undefined} style={{ animationDelay: `${cardDelayMs(index)}ms` }}>
      <div className="vlx-card-strip">
        {DEPLOYABLE.has(summary.kind) && <SyncBadge artifact={key} context={contextSlugOf(summary.id) ?? "global"} />}
        <span className="vlx-card-strip-end">
          <PrBadge id={summary.id} />
          <CopyLocationButtons id={summary.id} />
          <ArtifactActionsMenu
            id={summary.id}
            badge={badge}
            allowDelete={summary.deletable}
            allowRevert={revertAllowed}
            legacyMemory={legacy?.has(key) ?? false}
          />
        </span>
      </div>
      <CardBody id={summary.id} onOpen={() => void requestNavigation(router, key)}>
        <span className="vlx-card-title">
          {summary.featured && (
            <Tooltip content={t("dashboard.featuredTooltip")}>
              <Star className="vlx-card-star" aria-label={t("dashboard.featuredTooltip")} />
            </Tooltip>
          )}
          <span>{cardTitle(summary)}</span>
          {summary.draft && (
            <Tooltip content={t("dashboard.draftTooltip")}>
              <span className="vlx-card-draft">{t("dashboard.draftBadge")}</span>
            </Tooltip>
          )}
        </span>
        {summary.description !== "" && <span className="vlx-card-description">{cutDescription(summary.description)}</span>}
        <span className="vlx-card-chips">
          {context !== NO_CONTEXT && <span className="vlx-chip">{context}</span>}
          {summary.tags.map((tag) => (
            <span key={tag} className="vlx-chip">
              {tag}
            </span>
          ))}
          <UpdatedOnMain iso={lastModified} />
        </span>
      </CardBody>
    </article>
  );
});
