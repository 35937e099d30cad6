// The review: one card per pull request with its texts and every file, each opening to its
// diff; the first file of a card starts open.
import { useTranslator } from "../../catalogue/use-translator";
import { MarkdownPreview } from "../../preview/markdown-preview";
import { FileRow, MaximizeDiffProvider, PrRowContent } from "../pr-diff/file-rows";
import { PrFileDiff } from "../pr-diff/pr-file-diff";
import type { Card } from "./composer-model";
import { rowBadge, rowKind, rowName, useSideLabel } from "./item-list";

export function ReviewCards({ cards }: { cards: readonly Card[] }) {
  const t = useTranslator();
  const sideLabel = useSideLabel();
  return (
    <MaximizeDiffProvider>
      <div className="vlx-composer-review">
        {cards.map((card, index) => (
          <section key={index} className="vlx-composer-card" aria-label={t("pr.prNumber", { n: index + 1 })}>
            <header>
              <span className="vlx-composer-card-number">{t("pr.prNumber", { n: index + 1 })}</span>
              <h3>{card.title.trim() === "" ? t("pr.untitled") : card.title}</h3>
            </header>
            {card.description !== "" && <MarkdownPreview markdown={card.description} foldHeadings={false} />}
            {card.sides.map((side, sideIndex) => (
              <FileRow key={side.itemId} label={`${sideLabel(side)} · ${side.file}`} badge={side.op} defaultOpen={sideIndex === 0 && card.rows.length === 0}>
                <PrFileDiff path={side.file} op={side.op} />
              </FileRow>
            ))}
            {card.rows.map((row, rowIndex) => (
              <FileRow key={row.rowKey} label={`${rowKind(row)}: ${rowName(row)}`} badge={rowBadge(row)} defaultOpen={rowIndex === 0}>
                {row.kind === "rename" ? <PrRowContent kind="rename" oldId={row.oldId} newId={row.newId} /> : <PrRowContent kind="single" id={row.id} op={row.op} />}
              </FileRow>
            ))}
          </section>
        ))}
      </div>
    </MaximizeDiffProvider>
  );
}
