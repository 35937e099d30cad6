// The Blocked contexts dialog: the contexts that may never become workflow types, saved
// whole at every change; and the contexts dashboard's button that opens it.
import { useState, type FormEvent, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ShieldBan, X } from "lucide-react";
import { toast } from "sonner";
import { create } from "zustand";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { WindowedList } from "../../components/ui/windowed-list";
import { useErrorReport } from "../../ipc/error-report";
import { errorText, unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { refetchThenInvalidate, useNamedContexts, workflowDenylistQuery } from "../../query/side-files";
import { useCorvaneIntegration } from "./workflow-type";
import { denylistSlugProblem } from "./workflow-type-model";
import "./side-files.css";

export const useWorkflowDenylistDialogStore = create<{ open: boolean; show(): void; hide(): void }>()((set) => ({
  open: false,
  show: () => set({ open: true }),
  hide: () => set({ open: false }),
}));

export function WorkflowDenylistButton() {
  const t = useTranslator();
  const on = useCorvaneIntegration();
  const show = useWorkflowDenylistDialogStore((state) => state.show);
  if (!on) return null;
  return (
    <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={show}>
      <ShieldBan aria-hidden="true" />
      {t("workflowDenylist.dashboardButton")}
    </button>
  );
}

export function WorkflowDenylistDialog() {
  const open = useWorkflowDenylistDialogStore((state) => state.open);
  return open ? <DenylistBody /> : null;
}

// The height .vlx-denylist-row gives a row.
const ROW_PX = 32;
const rowHeight = () => ROW_PX;
const slugKey = (slug: string) => slug;

// The named contexts that may still be blocked.
export function blockableContexts(named: readonly string[], blocked: readonly string[]): string[] {
  const taken = new Set(blocked);
  return named.filter((slug) => denylistSlugProblem(slug, []) === null && !taken.has(slug));
}

function SlugList({ items, label, action }: { items: readonly string[]; label: string; action(slug: string): ReactNode }) {
  return (
    <WindowedList
      role="list"
      aria-label={label}
      className="vlx-denylist-list"
      items={items}
      itemKey={slugKey}
      estimateSize={rowHeight}
      overscan={6}
      renderItem={(slug) => (
        <div role="listitem" className="vlx-denylist-row">
          <span className="vlx-mono">{slug}</span>
          {action(slug)}
        </div>
      )}
    />
  );
}

function DenylistBody() {
  const t = useTranslator();
  const client = useQueryClient();
  const hide = useWorkflowDenylistDialogStore((state) => state.hide);
  const list = useQuery(workflowDenylistQuery());
  const named = useNamedContexts();
  const [saving, setSaving] = useState(false);
  const [manual, setManual] = useState("");
  const [manualError, setManualError] = useState<string | null>(null);
  const broken = list.data?.parse_error ?? null;
  useErrorReport(broken === null ? null : t("workflowDenylist.brokenBody"), broken);
  const blocked = list.data?.blocked ?? [];
  const blockable = blockableContexts(named.data ?? [], blocked);

  const saveList = async (next: string[]): Promise<boolean> => {
    setSaving(true);
    try {
      const outcome = await unwrapResult(commands.saveWorkflowDenylist(next, list.data?.hash ?? null));
      if (outcome.status === "saved") {
        await refetchThenInvalidate(client, queryKeys.workflowDenylist(), queryKeys.workflowDenylistStatus());
        void client.invalidateQueries({ queryKey: queryKeys.workflowTypeAll() });
        return true;
      }
      if (outcome.status === "disk_conflict") {
        toast.error(t("workflowDenylist.saveConflict"));
        void client.invalidateQueries({ queryKey: queryKeys.workflowDenylist() });
      } else toast.error(outcome.message);
    } catch (error) {
      toast.error(t("workflowDenylist.saveError", { error: errorText(error) ?? "" }));
    } finally {
      setSaving(false);
    }
    return false;
  };
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem = denylistSlugProblem(manual, blocked);
    if (problem !== null) return setManualError(t(problem));
    if (await saveList([...blocked, manual.trim()])) setManual("");
  };

  return (
    <Dialog open onOpenChange={(open) => !open && hide()} title={t("workflowDenylist.title")} description={t("workflowDenylist.subtitle")}>
      {broken !== null ? (
        <div role="alert" className="vlx-side-box" data-tone="amber">
          <p>{t("workflowDenylist.brokenBody")}</p>
          <pre className="vlx-mono">{broken}</pre>
        </div>
      ) : (
        <div className="vlx-denylist">
          {list.data && blocked.length === 0 && <p className="vlx-side-hint">{t("workflowDenylist.empty")}</p>}
          {blocked.length > 0 && (
            <SlugList
              items={blocked}
              label={t("workflowDenylist.title")}
              action={(slug) => (
                <button
                  type="button"
                  className="vlx-button"
                  data-variant="ghost"
                  data-size="icon-xs"
                  aria-label={t("workflowDenylist.removeAria", { slug })}
                  disabled={saving}
                  onClick={() => void saveList(blocked.filter((other) => other !== slug))}
                >
                  <X aria-hidden="true" />
                </button>
              )}
            />
          )}
          <h4>{t("workflowDenylist.existingHeader")}</h4>
          {named.data && list.data && blockable.length === 0 ? (
            <p className="vlx-side-hint">{t("workflowDenylist.existingEmpty")}</p>
          ) : (
            <SlugList
              items={blockable}
              label={t("workflowDenylist.existingHeader")}
              action={(slug) => (
                <button
                  type="button"
                  className="vlx-button"
                  data-variant="outline"
                  data-size="xs"
                  aria-label={t("workflowDenylist.blockAria", { slug })}
                  disabled={saving || !list.data}
                  onClick={() => void saveList([...blocked, slug])}
                >
                  {t("workflowDenylist.addButton")}
                </button>
              )}
            />
          )}
          <h4>{t("workflowDenylist.manualHeader")}</h4>
          <form className="vlx-denylist-manual" onSubmit={(event) => void submit(event)}>
            <input
              className="vlx-input vlx-mono"
              placeholder={t("workflowDenylist.inputPlaceholder")}
              aria-label={t("workflowDenylist.inputPlaceholder")}
              aria-invalid={manualError !== null || undefined}
              value={manual}
              onChange={(event) => {
                setManual(event.target.value);
                setManualError(null);
              }}
            />
            <button type="submit" className="vlx-button" data-size="sm" disabled={saving || !list.data}>
              {t("workflowDenylist.addButton")}
            </button>
          </form>
          {manualError !== null && <p role="alert" className="vlx-side-error">{manualError}</p>}
          <p className="vlx-side-hint">{t("workflowDenylist.freeSlugHint")}</p>
        </div>
      )}
    </Dialog>
  );
}
