// The categories of one kind: create, rename, describe, mark as draft and delete. Keys
// never change once created.
import { useMemo, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, Pencil, Plus, Trash2 } from "lucide-react";
import type { ArtifactKindDto, CategoriesDto, CategoryEntryDto } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { typeLabel } from "../../catalogue/type-labels";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { artifactsQuery } from "../../query/artifacts";
import { categoriesQuery } from "../../query/search";
import { useCategoriesManagerStore } from "../../stores/categories-manager";
import { CategoryForm, type CategoryFormValues } from "../canvas/metadata/category-picker";
import { deriveCategoryKey } from "../canvas/metadata/field-text";
import { DeleteCategoryDialog } from "./delete-category-dialog";
import { addEntry, updateEntry, usageCounts } from "./registry-entries";
import { saveRegistryOrToast } from "./save-registry";
import "./categories.css";

type Editing = { kind: "none" } | { kind: "create" } | { kind: "edit"; key: string };

export function CategoriesManager() {
  const kind = useCategoriesManagerStore((state) => state.kind);
  const close = useCategoriesManagerStore((state) => state.close);
  // A fresh manager per opening: no form is left open from the last one.
  return kind === null ? null : <ManagerDialog key={kind} kind={kind} onClose={close} />;
}

function ManagerDialog({ kind, onClose }: { kind: ArtifactKindDto; onClose(): void }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const client = useQueryClient();
  const registry = useQuery(categoriesQuery()).data;
  const summaries = useQuery(artifactsQuery()).data;
  const usage = useMemo(() => usageCounts(summaries, kind), [summaries, kind]);
  const [editing, setEditing] = useState<Editing>({ kind: "none" });
  const [submitting, setSubmitting] = useState(false);
  const [deleting, setDeleting] = useState<CategoryEntryDto | null>(null);
  const broken = registry?.parse_error ?? null;
  useErrorReport(broken === null ? null : t("categories.registryParseError"), broken);
  const entries = (registry?.entries ?? []).filter((entry) => entry.kind === kind);
  const writable = registry !== undefined && broken === null;

  const save = async (next: (registry: CategoriesDto) => CategoryEntryDto[]) => {
    if (!registry) return;
    setSubmitting(true);
    const saved = await saveRegistryOrToast(client, next(registry), registry.hash);
    setSubmitting(false);
    if (saved) setEditing({ kind: "none" });
  };
  const create = (values: CategoryFormValues) =>
    void save((current) => addEntry(current.entries, { kind, key: deriveCategoryKey(values.label), ...values }));
  const edit = (key: string) => (values: CategoryFormValues) => void save((current) => updateEntry(current.entries, kind, key, values));
  const form = (key?: string, initial?: CategoryFormValues) =>
    registry && (
      <CategoryForm
        kind={kind}
        entries={registry.entries}
        editingKey={key}
        initial={initial}
        submitting={submitting}
        onSubmit={key === undefined ? create : edit(key)}
        onCancel={() => setEditing({ kind: "none" })}
      />
    );

  return (
    <>
      <Dialog
        open
        onOpenChange={(open) => !open && onClose()}
        title={t("categories.manageTitle")}
        description={t("categories.manageSubtitle", { type: typeLabel(kind, language, "plural").toLowerCase() })}
        className="vlx-categories-manager"
      >
        {broken !== null && (
          <p className="vlx-field-error" role="alert">
            <AlertTriangle aria-hidden="true" /> {t("categories.registryParseError")}
          </p>
        )}
        <ul className="vlx-categories-list">
          {entries.length === 0 && editing.kind !== "create" && broken === null && <li className="vlx-muted">{t("categories.manageEmpty")}</li>}
          {entries.map((entry) =>
            editing.kind === "edit" && editing.key === entry.key ? (
              <li key={entry.key}>{form(entry.key, entry)}</li>
            ) : (
              <li key={entry.key} className="vlx-categories-row">
                <div className="vlx-categories-row-text">
                  <span className="vlx-categories-name">{entry.label}</span> <code>{entry.key}</code>
                  {entry.draft && <span className="vlx-categories-badge">{t("categories.draftBadge")}</span>}
                  {entry.description !== "" && <p className="vlx-muted">{entry.description}</p>}
                </div>
                <span className="vlx-muted">{t.plural("categories.usageCount", usage.get(entry.key) ?? 0)}</span>
                {writable && (
                  <>
                    <RowButton label={t("categories.manageEditAria", { label: entry.label })} onClick={() => setEditing({ kind: "edit", key: entry.key })}>
                      <Pencil aria-hidden="true" />
                    </RowButton>
                    <RowButton label={t("categories.manageDeleteAria", { label: entry.label })} onClick={() => setDeleting(entry)}>
                      <Trash2 aria-hidden="true" />
                    </RowButton>
                  </>
                )}
              </li>
            ),
          )}
        </ul>
        {editing.kind === "create" && form()}
        {writable && editing.kind !== "create" && (
          <button type="button" className="vlx-button" data-variant="outline" onClick={() => setEditing({ kind: "create" })}>
            <Plus aria-hidden="true" /> {t("categories.formCreate")}
          </button>
        )}
      </Dialog>
      {deleting && registry && <DeleteCategoryDialog entry={deleting} onClose={() => setDeleting(null)} />}
    </>
  );
}

function RowButton({ label, onClick, children }: { label: string; onClick(): void; children: ReactNode }) {
  return (
    <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-sm" aria-label={label} title={label} onClick={onClick}>
      {children}
    </button>
  );
}
