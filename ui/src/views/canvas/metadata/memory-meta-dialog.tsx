// The memory's category and flags, saved in the side file and never in the memory.
import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { AlertTriangle } from "lucide-react";
import { commands, type ArtifactIdDto } from "../../../bindings";
import { useTranslator } from "../../../catalogue/use-translator";
import { Dialog } from "../../../components/ui/dialog";
import { useErrorReport } from "../../../ipc/error-report";
import { errorText, unwrapResult } from "../../../ipc/results";
import { queryKeys } from "../../../query/keys";
import { memoryEntryOf, memoryMetaKeyOf, useMemoryMeta, withMemoryEntry } from "../../../query/memory-meta";
import { useCanvasReadOnly } from "../editor-handle";
import { CategoryPicker } from "./category-picker";
import { FieldRow, FlagSwitch } from "./field-controls";

interface Values {
  category: string;
  featured: boolean;
  draft: boolean;
}

export function MemoryMetaDialog({ id, open, onClose }: { id: ArtifactIdDto; open: boolean; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const locked = useCanvasReadOnly();
  const meta = useMemoryMeta();
  const key = memoryMetaKeyOf(id);
  const entry = meta ? memoryEntryOf(meta.entries, key) : undefined;
  const stored: Values = { category: entry?.category ?? "", featured: entry?.featured ?? false, draft: entry?.draft ?? false };
  const [values, setValues] = useState<Values | null>(null);
  const [saving, setSaving] = useState(false);
  // Each opening starts from the stored entry.
  if (open && values === null && meta) setValues(stored);
  if (!open && values !== null) setValues(null);
  const broken = meta?.parse_error ?? null;
  useErrorReport(open && broken !== null ? t("categories.memoryMetaParseError") : null, broken);

  const shown = values ?? stored;
  const changed = shown.category !== stored.category || shown.featured !== stored.featured || shown.draft !== stored.draft;
  const disabled = locked || broken !== null || meta === undefined;
  const set = (change: Partial<Values>) => setValues({ ...shown, ...change });

  const save = async () => {
    if (!meta) return;
    setSaving(true);
    try {
      const outcome = await unwrapResult(commands.saveMemoryMeta(withMemoryEntry(meta.entries, key, shown), meta.hash));
      if (outcome.status === "saved") {
        for (const queryKey of [queryKeys.memoryMeta(), queryKeys.artifacts(), queryKeys.memoryMetaStatus()]) void client.invalidateQueries({ queryKey });
        toast.success(t("categories.memoryMetaSaved"));
        onClose();
      } else if (outcome.status === "disk_conflict") toast.error(t("categories.memoryMetaSaveConflict"));
      else toast.error(outcome.message);
    } catch (error) {
      toast.error(t("categories.memoryMetaSaveError", { error: errorText(error) ?? "" }));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()} title={t("categories.memoryMetaTitle")} description={t("categories.memoryMetaSubtitle")}>
      <div className="vlx-metadata-form">
        {broken !== null && (
          <div className="vlx-alert" data-tone="warning" role="alert">
            <AlertTriangle aria-hidden="true" /> {t("categories.memoryMetaParseError")}
          </div>
        )}
        <FieldRow label={t("canvas.fieldCategory")}>
          <CategoryPicker kind="memory" value={shown.category} disabled={disabled} onChange={(category) => set({ category })} />
        </FieldRow>
        <FlagSwitch label={t("canvas.fieldFeatured")} checked={shown.featured} disabled={disabled} onChange={(featured) => set({ featured })} />
        <FlagSwitch label={t("canvas.fieldDraft")} checked={shown.draft} disabled={disabled} onChange={(draft) => set({ draft })} />
      </div>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" disabled={!changed || saving || disabled} onClick={() => void save()}>
          {t(saving ? "common.saving" : "common.save")}
        </button>
      </div>
    </Dialog>
  );
}
