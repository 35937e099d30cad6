// The review: one card per pull request with its texts and every file, each opening to its
// diff, and maximized wider by its button; the first file of a card starts open.
import { artifactRelativePath } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { MarkdownPreview } from "../../preview/markdown-preview";
import { FileRow, MaximizeDiffProvider, PrRowContent, useMaximizeDiff, type MaximizeTarget } from "../pr-diff/file-rows";
import { PrFileDiff } from "../pr-diff/pr-file-diff";
import type { Card, Row } from "./composer-model";
import { rowBadge, rowKind, rowName, useSideLabel } from "./item-list";

// What a row's maximize button shows; none for a skill, whose files have buttons of their own.
function rowMaximizeTarget(row: Row, title: string): MaximizeTarget | null {
  if (row.kind === "rename") {
    if (row.oldId.kind === "skill" || row.newId.kind === "skill") return null;
    return { kind: "rename", title, oldPath: artifactRelativePath(row.oldId), newPath: artifactRelativePath(row.newId) };
  }
  if (row.id.kind === "skill") return null;
  return { kind: "path", title, path: artifactRelativePath(row.id), op: row.op };
}

function CardList({ cards }: { cards: readonly Card[] }) {
  const t = useTranslator();
  const sideLabel = useSideLabel();
  const { openMaximize } = useMaximizeDiff();
  return (
    <div className="vlx-composer-review">
      {cards.map((card, index) => (
        <section key={index} className="vlx-composer-card" aria-label={t("pr.prNumber", { n: index + 1 })}>
          <header>
            <span className="vlx-composer-card-number">{t("pr.prNumber", { n: index + 1 })}</span>
            <h3>{card.title.trim() === "" ? t("pr.untitled") : card.title}</h3>
          </header>
          {card.description !== "" && <MarkdownPreview markdown={card.description} foldHeadings={false} />}
          {card.sides.map((side, sideIndex) => {
            const label = `${sideLabel(side)} · ${side.file}`;
            return (
              <FileRow
                key={side.itemId}
                label={label}
                badge={side.op}
                defaultOpen={sideIndex === 0 && card.rows.length === 0}
                onMaximize={() => openMaximize({ kind: "path", title: label, path: side.file, op: side.op })}
              >
                <PrFileDiff path={side.file} op={side.op} />
              </FileRow>
            );
          })}
          {card.rows.map((row, rowIndex) => {
            const label = `${rowKind(row)}: ${rowName(row)}`;
            const target = rowMaximizeTarget(row, label);
            return (
              <FileRow
                key={row.rowKey}
                label={label}
                badge={rowBadge(row)}
                defaultOpen={rowIndex === 0}
                onMaximize={target === null ? undefined : () => openMaximize(target)}
              >
                {row.kind === "rename" ? <PrRowContent kind="rename" oldId={row.oldId} newId={row.newId} /> : <PrRowContent kind="single" id={row.id} op={row.op} />}
              </FileRow>
            );
          })}
        </section>
      ))}
    </div>
  );
}

export function ReviewCards({ cards }: { cards: readonly Card[] }) {
  return (
    <MaximizeDiffProvider>
      <CardList cards={cards} />
    </MaximizeDiffProvider>
  );
}
