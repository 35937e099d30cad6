// The footer's problems control: the counts, and a list that names each problem and its
// place, jumps there, and offers a fix where one exists.
import { useEffect, useState } from "react";
import { ArrowRight, Check, ChevronDown, ChevronUp, CircleAlert, TriangleAlert, Wrench } from "lucide-react";
import type { TextKey } from "../../catalogue/en";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { Popover } from "../../components/ui/popover";
import { KIND_LABELS } from "./blocks/block-kinds";
import type { Problem, ProblemTarget } from "../../validation/problems";

// The list shows a context value row and two more fixes besides what the document rules raise.
export type ListedProblem = Omit<Problem, "target" | "fix"> & {
  target: ProblemTarget | { kind: "value"; index: number };
  fix?: Problem["fix"] | { kind: "clearRef" } | { kind: "removeBroken" };
};

const TEXT_KEYS: Record<string, TextKey> = {
  titleRequired: "problems.titleRequired",
  descRequired: "problems.descRequired",
  slugInvalid: "problems.slugInvalid",
  ctxRefRequired: "problems.ctxRefRequired",
  ctxRefBroken: "problems.ctxRefBroken",
  ctxTagBroken: "problems.ctxTagBroken",
  inputNameRequired: "problems.inputNameRequired",
  inputNameInvalid: "problems.inputNameInvalid",
  inputNameDup: "problems.inputNameDup",
  inputNeedsOptions: "problems.inputNeedsOptions",
  inputNeedsFrom: "problems.inputNeedsFrom",
  xmlSourceBroken: "problems.xmlSourceBroken",
  simpleContentContextInvalid: "problems.simpleContentContextInvalid",
  defaultContentNotFound: "problems.defaultContentNotFound",
  contextListUnresolved: "problems.contextListUnresolved",
  contextListMissing: "problems.contextListMissing",
  refNoTarget: "problems.refNoTarget",
  refMissing: "problems.refMissing",
  inputRefNoTarget: "problems.inputRefNoTarget",
  inputRefMissing: "problems.inputRefMissing",
  placeholderMissing: "problems.placeholderMissing",
  visibleWhenInvalid: "problems.visibleWhenInvalid",
  inputUnused: "problems.inputUnused",
  emptyBody: "problems.emptyBody",
  malformedXml: "problems.malformedXml",
  frontmatterParse: "problems.frontmatterParse",
  flowEntryUnreadable: "problems.flowEntryUnreadable",
  memoryImportsItself: "problems.memoryImportsItself",
  ctxValueKeyInvalid: "problems.ctxKeyInvalid",
  ctxValueKeyDup: "problems.ctxKeyDup",
  ctxSlugRefBroken: "problems.ctxSlugRefBroken",
  ctxSlugRefEmpty: "canvas.ctxRefEmpty",
  ctxContextMismatch: "problems.ctxContextMismatch",
  ctxValueUnreadable: "problems.ctxValueUnreadable",
};

// Counted texts, by the data value that counts.
const PLURAL: Record<string, [string, string]> = {
  ctxListRefBroken: ["problems.ctxListRefBroken", "broken"],
  ctxEmptyUsed: ["problems.ctxEmptyUsed", "usedBy"],
  slugsNotFound: ["problems.slugsNotFound", "total"],
};

const TEXT_VALUES = ["name", "key", "ref", "slug", "input", "from", "placeholder", "def", "broken", "total", "list", "position"];

export function problemText(problem: ListedProblem, t: Translator): string {
  const data = problem.data ?? {};
  const values: Record<string, string | number> = {};
  for (const name of TEXT_VALUES) values[name] = data[name] ?? (name === "broken" || name === "total" ? 0 : "");
  const plural = PLURAL[problem.code];
  if (plural) return t.plural(plural[0], Number(data[plural[1]] ?? 0), values);
  const key = TEXT_KEYS[problem.code];
  if (!key) return String(data.detail ?? "");
  return t(key, values);
}

export function problemLocation(problem: ListedProblem, t: Translator): string {
  const target = problem.target;
  switch (target.kind) {
    case "meta":
      return t("problems.locMeta");
    case "input":
      return t("problems.locInput", { name: problem.data?.name ?? "" });
    case "value":
      return t("problems.locValue", { key: problem.data?.key ?? "" });
    case "body":
      return t("problems.locBody");
    case "block":
      return `${t("problems.locBlock", { position: target.index + 1 })} · ${t(KIND_LABELS[target.blockType])}`;
  }
}

function fixTexts(fix: NonNullable<ListedProblem["fix"]>, t: Translator): { label: string; tooltip: string } {
  if (fix.kind === "declareInput") {
    return { label: t("problems.fixDeclare", { name: fix.name }), tooltip: t("problems.inputDeclared", { name: fix.name }) };
  }
  const label = t(fix.kind === "clearRef" ? "problems.fixClearRef" : "problems.fixRemoveBroken");
  return { label, tooltip: label };
}

// Errors first, then warnings, each in the editor's order.
export function orderProblems<P extends ListedProblem>(problems: readonly P[]): P[] {
  return [...problems.filter((problem) => problem.sev === "error"), ...problems.filter((problem) => problem.sev !== "error")];
}

interface ProblemsSummaryProps {
  problems: readonly ListedProblem[];
  refused?: number;  // files of the artifact's scope that the sync refuses
  onNavigate(problem: ListedProblem): void;
  onFix?(problem: ListedProblem): void;
}

export function ProblemsSummary({ problems, refused = 0, onNavigate, onFix }: ProblemsSummaryProps) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const empty = problems.length === 0;
  useEffect(() => {
    if (empty) setOpen(false);
  }, [empty]);
  if (empty && refused > 0) {
    return (
      <span className="vlx-problems-none" data-tone="warning">
        <TriangleAlert aria-hidden="true" /> {t.plural("sync.status.countNotDeployable", refused)}
      </span>
    );
  }
  if (empty) {
    return (
      <span className="vlx-problems-none">
        <Check aria-hidden="true" /> {t("problems.noProblems")}
      </span>
    );
  }
  const ordered = orderProblems(problems);
  const errors = problems.filter((problem) => problem.sev === "error").length;
  const warnings = problems.length - errors;
  const trigger = (
    <button type="button" className="vlx-problems-button" title={t("problems.tip")} aria-expanded={open}>
      {errors > 0 && (
        <span className="vlx-sev-error"><CircleAlert aria-hidden="true" /> {t.plural("problems.errors", errors)}</span>
      )}
      {warnings > 0 && (
        <span className="vlx-sev-warning"><TriangleAlert aria-hidden="true" /> {t.plural("problems.warnings", warnings)}</span>
      )}
      {open ? <ChevronDown aria-hidden="true" /> : <ChevronUp aria-hidden="true" />}
    </button>
  );
  return (
    <Popover open={open} onOpenChange={setOpen} trigger={trigger} align="start" className="vlx-problems-popover">
      <div className="vlx-problems-header">{t("problems.title")} · {problems.length}</div>
      <ul className="vlx-problems-list">
        {ordered.map((problem) => {
          const fix = problem.fix ? fixTexts(problem.fix, t) : null;
          return (
            <li key={problem.key} className="vlx-problem-row">
              <button
                type="button"
                className="vlx-problem-go"
                onClick={() => {
                  setOpen(false);
                  onNavigate(problem);
                }}
              >
                {problem.sev === "error" ? <CircleAlert className="vlx-sev-error" aria-hidden="true" /> : <TriangleAlert className="vlx-sev-warning" aria-hidden="true" />}
                <span className="vlx-problem-texts">
                  <span className="vlx-problem-text">{problemText(problem, t)}</span>
                  <span className="vlx-problem-location">{problemLocation(problem, t)}</span>
                </span>
                {!fix && (
                  <span className="vlx-problem-hint">
                    <ArrowRight aria-hidden="true" /> {t(problem.target.kind === "meta" ? "problems.openMeta" : "problems.goTo")}
                  </span>
                )}
              </button>
              {fix && (
                <button type="button" className="vlx-button" data-size="xs" title={fix.tooltip} onClick={() => onFix?.(problem)}>
                  <Wrench aria-hidden="true" /> {fix.label}
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </Popover>
  );
}

export function MissingValuesBadge({ count }: { count: number }) {
  const t = useTranslator();
  if (count === 0) return null;
  return (
    <span className="vlx-missing-values">
      <span className="vlx-dot" data-tone="warning" aria-hidden="true" /> {t.plural("problems.missingValues", count)}
    </span>
  );
}
