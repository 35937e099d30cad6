// A run of chained blocks: a tinted box with a collapse toggle, the member count and
// "Unchain all"; collapsed, one dot per member in its kind's colour.
import type { ReactNode } from "react";
import { ChevronDown, ChevronRight, Link2 } from "lucide-react";
import type { BodyBlock } from "../../../blocks/body-block";
import { useTranslator } from "../../../catalogue/use-translator";
import { Tooltip } from "../../../components/ui/tooltip";
import { KIND_COLOURS, useKindLabel } from "./block-kinds";

export interface ChainGroupViewProps {
  members: readonly BodyBlock[];
  collapsed: boolean;
  readOnly: boolean;
  onToggleCollapsed(): void;
  onUnchain(): void;
  children: ReactNode;
}

export function ChainGroupView({ members, collapsed, readOnly, onToggleCollapsed, onUnchain, children }: ChainGroupViewProps) {
  const t = useTranslator();
  const kindLabel = useKindLabel(t);
  const toggleLabel = t(collapsed ? "blocks.expandGroup" : "blocks.collapseGroup");
  return (
    <div className="vlx-chain-group" data-collapsed={collapsed || undefined}>
      <div className="vlx-chain-header">
        <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={toggleLabel} aria-expanded={!collapsed} onClick={onToggleCollapsed}>
          {collapsed ? <ChevronRight aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
        </button>
        <Link2 aria-hidden="true" className="vlx-chain-icon" />
        <Tooltip content={t("blocks.chainedTooltip")} delay={200}>
          <span className="vlx-chain-label" tabIndex={0}>{t("blocks.chained")}</span>
        </Tooltip>
        <span className="vlx-chain-count">· {t.plural("blocks.blocksCount", members.length)}</span>
        {!readOnly && (
          <button type="button" className="vlx-button vlx-chain-unlink" data-variant="ghost" data-size="xs" onClick={onUnchain}>
            {t("blocks.unlinkGroup")}
          </button>
        )}
      </div>
      {collapsed ? (
        <button type="button" className="vlx-chain-collapsed" aria-label={t("blocks.expandGroup")} onClick={onToggleCollapsed}>
          {members.map((member) => (
            <span key={member.id} className="vlx-chain-dot" data-chain-dot="" style={{ background: KIND_COLOURS[member.type] }} />
          ))}
          <span className="vlx-chain-kinds">{members.map((member) => kindLabel(member.type)).join(" · ")}</span>
        </button>
      ) : (
        children
      )}
    </div>
  );
}
