// Deleting a category: its members first lose it or move to another category of the
// kind, then the registry drops it. A missing data folder stops before the registry.
import { useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { CategoriesDto, CategoryEntryDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { errorText } from "../../ipc/results";
import { artifactsQuery } from "../../query/artifacts";
import { queryKeys } from "../../query/keys";
import { categoriesQuery } from "../../query/search";
import { updateMembers, type MemberUpdateResult } from "./member-update";
import { saveRegistry } from "./save-registry";
import { membersOf, removeEntry } from "./registry-entries";

type Step = { kind: "choose" } | { kind: "running"; done: number; total: number } | { kind: "done"; result: MemberUpdateResult | null; error: string | null };

export function DeleteCategoryDialog({ entry, onClose }: { entry: CategoryEntryDto; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const registry = useQuery(categoriesQuery()).data;
  const summaries = useQuery(artifactsQuery()).data;
  const [step, setStep] = useState<Step>({ kind: "choose" });
  // The empty text removes the category; a key reassigns to that category.
  const [target, setTarget] = useState("");
  // The members as they were when the delete began.
  const [frozen, setFrozen] = useState<ReturnType<typeof membersOf> | null>(null);
  const members = frozen ?? membersOf(summaries, entry.kind, entry.key);
  const others = (registry?.entries ?? []).filter((other) => other.kind === entry.kind && other.key !== entry.key);
  const running = step.kind === "running";
  const error = step.kind === "done" ? step.error : null;
  useErrorReport(error);

  const run = async () => {
    const chosen = members;
    setFrozen(chosen);
    setStep({ kind: "running", done: 0, total: chosen.length });
    const result =
      chosen.length === 0 ? null : await updateMembers(client, entry.kind, chosen, target, (done, total) => setStep({ kind: "running", done, total }));
    if (result?.status === "aborted_repo_missing") {
      setStep({ kind: "done", result, error: result.message });
      return;
    }
    const memoryError = result?.memoryMetaBroken ? t("categories.memoryMetaParseError") : null;
    const cached = client.getQueryData<CategoriesDto>(queryKeys.categories()) ?? registry;
    let registryError: string | null = null;
    try {
      const outcome = cached
        ? await saveRegistry(client, removeEntry(cached.entries, entry.kind, entry.key), cached.hash)
        : null;
      if (outcome?.status === "disk_conflict") registryError = t("categories.saveConflict");
      else if (outcome?.status === "repo_missing") registryError = outcome.message;
    } catch (failure) {
      registryError = t("categories.saveError", { error: errorText(failure) ?? "" });
    }
    setStep({ kind: "done", result, error: registryError ?? memoryError });
  };

  const count = members.length;
  const body = (
    <div className="vlx-category-delete">
      {step.kind === "choose" && count > 0 && (
        <div className="vlx-category-delete-options" role="radiogroup">
          <OptionButton chosen={target === ""} onChoose={() => setTarget("")}>
            {t.plural("categories.deleteRemoveOption", count)}
          </OptionButton>
          {others.map((other) => (
            <OptionButton key={other.key} chosen={target === other.key} onChoose={() => setTarget(other.key)}>
              {t("categories.deleteReassignOption", { label: other.label })}
            </OptionButton>
          ))}
        </div>
      )}
      {step.kind === "running" && <p role="status">{t("categories.deleteProgress", { done: step.done, total: step.total })}</p>}
      {step.kind === "done" && step.result && (
        <>
          <p role="status">{t("categories.deleteSummary", { updated: step.result.updated, skipped: step.result.skipped.length })}</p>
          {step.result.skipped.length > 0 && <p className="vlx-muted">{t("categories.deleteSkippedNote")}</p>}
        </>
      )}
      {error !== null && (
        <p className="vlx-field-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );

  return (
    <AlertDialog
      open
      onDismiss={() => !running && onClose()}
      title={t("categories.deleteTitle", { label: entry.label })}
      description={count === 0 ? t("categories.deleteBodyNone") : t.plural("categories.deleteBody", count)}
      body={body}
    >
      {step.kind === "done" ? (
        <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>
          {t("common.close")}
        </button>
      ) : (
        <>
          <button type="button" className="vlx-button" data-variant="outline" disabled={running} onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="vlx-button" data-variant="destructive" disabled={running || !registry} onClick={() => void run()}>
            {t("categories.deleteConfirm")}
          </button>
        </>
      )}
    </AlertDialog>
  );
}

function OptionButton({ chosen, onChoose, children }: { chosen: boolean; onChoose(): void; children: ReactNode }) {
  return (
    <button type="button" role="radio" aria-checked={chosen} className="vlx-category-delete-option" data-chosen={chosen || undefined} onClick={onChoose}>
      {children}
    </button>
  );
}
