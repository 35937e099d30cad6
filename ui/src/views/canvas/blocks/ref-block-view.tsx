// A reference block: its target with a picker, and what the target resolves to.
import { useMemo, useRef, useState, type ReactNode } from "react";
import type { ArtifactSummary } from "../../../bindings";
import type { BodyBlock, ContextValues } from "../../../blocks/body-block";
import { isContextPlaceholder } from "../../../blocks/body-block";
import type { Candidates, PlaceholderReason } from "../../../blocks/ref-resolution";
import type { TextKey } from "../../../catalogue/en";
import { useTranslator } from "../../../catalogue/use-translator";
import { ListPicker, type ListPickerItem } from "../../../components/pickers/list-picker";
import { Tooltip } from "../../../components/ui/tooltip";
import { XmlHighlighted } from "../../../preview/code-block";
import { KIND_ICONS } from "./block-kinds";
import { useNearView, useRefResolution } from "./use-ref-resolution";

const NOTES: Record<PlaceholderReason, TextKey> = {
  "no-context": "blocks.contextNoBindingNote",
  "missing-key": "blocks.contextKeyMissingNote",
  "wrong-kind": "blocks.contextNotInlineableNote",
  "wrong-kind-target": "blocks.contextTargetMissingNote",
  "empty-list": "blocks.contextEmptyListNote",
};

const EMPTY_TEXTS: Record<string, TextKey> = {
  content_ref: "blocks.noEmittedXml",
  prompt_ref: "blocks.noPromptOutput",
  simple_content_ref: "blocks.emptyContent",
};

// The picker's items, built once per artifact list.
export function targetItems(summaries: readonly ArtifactSummary[], icon: ReactNode): ListPickerItem[] {
  return summaries.map((summary) => ({ key: summary.slug, sub: summary.slug, title: summary.title || summary.slug, contextTag: summary.context_tag, icon }));
}

export interface RefBlockViewProps {
  block: BodyBlock;
  candidates: Candidates;
  // The picker's items for this kind.
  items: readonly ListPickerItem[];
  // Both the content and the prompt summaries have arrived.
  listLoaded: boolean;
  contextValues?: ContextValues;
  contextFilter: string | null;
  readOnly: boolean;
  onSetTarget(slug: string): void;
  onDetach(text: string): void;
  onExpandList(slugs: string[]): void;
}

export function RefBlockView({ block, candidates, items, listLoaded, contextValues, contextFilter, readOnly, onSetTarget, onDetach, onExpandList }: RefBlockViewProps) {
  const t = useTranslator();
  const row = useRef<HTMLDivElement | null>(null);
  const near = useNearView(row);
  const resolution = useRefResolution(block, candidates, contextValues, listLoaded, near);
  const [expanded, setExpanded] = useState(false);
  const [picking, setPicking] = useState(false);
  const Icon = KIND_ICONS[block.type];
  const broken = resolution.kind === "broken";
  const prompt = block.type === "prompt_ref";
  const sections = useMemo(() => [{ items, emptyMessage: t(prompt ? "blocks.attachPromptEmpty" : "blocks.attachContentEmpty") }], [items, prompt, t]);

  return (
    <div className="vlx-ref-block" data-broken={broken || undefined}>
      <div className="vlx-ref-row" ref={row}>
        <Icon aria-hidden="true" className="vlx-ref-icon" />
        <Tooltip content={t("blocks.changeTarget")}>
          <button
            type="button"
            className="vlx-ref-target"
            data-primary-field=""
            data-bad={block.slug === "" || broken || undefined}
            disabled={readOnly || isContextPlaceholder(block.slug)}
            onClick={() => setPicking(true)}
          >
            {block.slug === "" ? t("blocks.noSlug") : block.slug}
          </button>
        </Tooltip>
        {resolution.kind === "resolved" && (
          <span className="vlx-ref-actions">
            <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => setExpanded((open) => !open)}>
              {t(expanded ? "blocks.collapse" : "blocks.expand")}
            </button>
            {!readOnly && (
              <Tooltip content={t(resolution.list ? "blocks.expandListTooltip" : "blocks.detachTooltip")}>
                <button
                  type="button"
                  className="vlx-button"
                  data-variant="ghost"
                  data-size="xs"
                  // A failed resolution has no text to detach; a list expands into its slugs.
                  disabled={!resolution.list && (resolution.failed || resolution.loading)}
                  onClick={() => (resolution.list ? onExpandList(resolution.list) : onDetach(resolution.text))}
                >
                  {t("blocks.detach")}
                </button>
              </Tooltip>
            )}
          </span>
        )}
      </div>
      {resolution.kind === "pending" && <p className="vlx-ref-note">{t("common.resolving")}</p>}
      {resolution.kind === "note" && <p className="vlx-ref-note">{t(NOTES[resolution.reason])}</p>}
      {broken && <p className="vlx-ref-note" data-tone="bad">{t("blocks.missingTarget")}</p>}
      {resolution.kind === "resolved" && (
        <div className="vlx-ref-summary">
          {resolution.description !== "" && <p className="vlx-ref-description">{resolution.description}</p>}
          {resolution.failed ? (
            <p className="vlx-ref-note" data-tone="bad">{t("common.operationFailed")}</p>
          ) : resolution.loading && resolution.lines === 0 ? (
            <p className="vlx-ref-note">{t("common.resolving")}</p>
          ) : (
            <p className="vlx-ref-lines">
              {t.plural("blocks.lines", resolution.lines)}
              {resolution.tags.map((tag, index) => (
                <span key={`${tag}-${index}`} className="vlx-tag-chip">{`<${tag}>`}</span>
              ))}
            </p>
          )}
          {expanded && !resolution.failed && (
            resolution.loading ? (
              <p className="vlx-ref-note">{t("common.resolving")}</p>
            ) : resolution.text === "" ? (
              <p className="vlx-ref-note">{t(EMPTY_TEXTS[block.type])}</p>
            ) : (
              <pre className="vlx-ref-text"><XmlHighlighted code={resolution.text} /></pre>
            )
          )}
        </div>
      )}
      {picking && (
        <ListPicker
          title={t("blocks.changeTarget")}
          sections={sections}
          current={block.slug}
          defaultContextFilter={contextFilter}
          countLabel={(n, m) => t.plural(prompt ? "blocks.attachPromptCount" : "blocks.attachContentCount", m, { n, m })}
          onClose={() => setPicking(false)}
          onPick={(slug) => {
            setPicking(false);
            if (slug !== block.slug) onSetTarget(slug);
          }}
        />
      )}
    </div>
  );
}
