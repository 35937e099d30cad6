// The category picker of one kind, with its inline form to create or register a category.
import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle } from "lucide-react";
import { type ArtifactKindDto, type ArtifactSummary, type CategoriesDto, type CategoryEntryDto } from "../../../bindings";
import { useTranslator } from "../../../catalogue/use-translator";
import { Popover } from "../../../components/ui/popover";
import { useErrorReport } from "../../../ipc/error-report";
import { useArtifactList } from "../../../query/artifacts";
import { categoriesQuery } from "../../../query/search";
import { CountedInput, CountedTextArea, FieldRow, FlagSwitch, PickerRow } from "./field-controls";
import { deriveCategoryKey } from "./field-text";
import { addEntry, usageCounts } from "../../categories/registry-entries";
import { saveRegistryOrToast } from "../../categories/save-registry";
import { useCategoriesManagerStore } from "../../../stores/categories-manager";

const LABEL_LIMIT = 40;
const DESCRIPTION_LIMIT = 140;

const sameLabel = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

export interface CategoryFormValues {
  label: string;
  description: string;
  draft: boolean;
}

interface CategoryFormProps {
  kind: ArtifactKindDto;
  entries: readonly CategoryEntryDto[];
  editingKey?: string;
  fixedKey?: string;
  initial?: Partial<CategoryFormValues>;
  submitting: boolean;
  onSubmit(values: CategoryFormValues): void;
  onUseExisting?(key: string): void;
  onCancel(): void;
}

export function CategoryForm({ kind, entries, editingKey, fixedKey, initial = {}, submitting, onSubmit, onUseExisting, onCancel }: CategoryFormProps) {
  const t = useTranslator();
  const [label, setLabel] = useState(initial.label ?? "");
  const [description, setDescription] = useState(initial.description ?? "");
  const [draft, setDraft] = useState(initial.draft ?? false);
  const ofKind = entries.filter((entry) => entry.kind === kind && entry.key !== editingKey);
  const key = editingKey ?? fixedKey ?? deriveCategoryKey(label);
  const duplicate = label.trim() !== "" && ofKind.some((entry) => sameLabel(entry.label, label));
  const creating = editingKey === undefined && fixedKey === undefined;
  const existing = creating && onUseExisting ? ofKind.find((entry) => entry.key === key) : undefined;
  const canSubmit = label.trim() !== "" && !duplicate && key.length >= 2 && !submitting;
  const submit = () => canSubmit && onSubmit({ label: label.trim(), description: description.trim(), draft });
  return (
    <div className="vlx-category-form">
      <FieldRow label={t("categories.formNameLabel")} error={duplicate ? t("categories.formLabelExists") : undefined}>
        <CountedInput value={label} onChange={setLabel} limit={LABEL_LIMIT} invalid={duplicate} autoFocus onEnter={submit} label={t("categories.formNameLabel")} />
        <p className="vlx-field-hint">{t("categories.formKeyPreview", { key: key === "" ? "—" : key })}</p>
      </FieldRow>
      <FieldRow label={t("categories.formDescriptionLabel")}>
        <CountedTextArea value={description} onChange={setDescription} limit={DESCRIPTION_LIMIT} rows={2} label={t("categories.formDescriptionLabel")} />
      </FieldRow>
      <FlagSwitch label={t("categories.formDraft")} checked={draft} onChange={setDraft} hint={t("categories.formDraftHint")} />
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" onClick={onCancel}>
          {t("common.cancel")}
        </button>
        {existing && onUseExisting ? (
          <button type="button" className="vlx-button" onClick={() => onUseExisting(existing.key)}>
            {t("categories.formUseExisting", { label: existing.label })}
          </button>
        ) : (
          <button type="button" className="vlx-button" disabled={!canSubmit} onClick={submit}>
            {t(creating || fixedKey !== undefined ? "categories.formCreate" : "categories.formSave")}
          </button>
        )}
      </div>
    </div>
  );
}

export interface CategoryRow {
  entry: CategoryEntryDto;
  usage: number;
}

// The kind's rows sorted by label, with their usage; built once per registry and list answer.
export function categoryRows(registry: CategoriesDto | undefined, summaries: readonly ArtifactSummary[] | undefined, kind: ArtifactKindDto): CategoryRow[] {
  const usage = usageCounts(summaries, kind);
  return (registry?.entries ?? [])
    .filter((entry) => entry.kind === kind)
    .sort((a, b) => a.label.toLowerCase().localeCompare(b.label.toLowerCase()))
    .map((entry) => ({ entry, usage: usage.get(entry.key) ?? 0 }));
}

export function filterCategoryRows(rows: readonly CategoryRow[], filter: string): CategoryRow[] {
  const needle = filter.trim().toLowerCase();
  if (needle === "") return [...rows];
  return rows.filter(({ entry }) => entry.label.toLowerCase().includes(needle) || entry.key.includes(needle));
}

type Mode = { kind: "list" } | { kind: "create"; label: string } | { kind: "register"; key: string };
type Action = { id: string; run(): void };

interface CategoryPickerProps {
  kind: ArtifactKindDto;
  value: string;
  onChange(key: string): void;
  disabled?: boolean;
}

export function CategoryPicker({ kind, value, onChange, disabled }: CategoryPickerProps) {
  const t = useTranslator();
  const client = useQueryClient();
  const registry = useQuery(categoriesQuery()).data;
  const summaries = useArtifactList();
  const rows = useMemo(() => categoryRows(registry, summaries, kind), [registry, summaries, kind]);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [mode, setMode] = useState<Mode>({ kind: "list" });
  const [submitting, setSubmitting] = useState(false);
  const broken = registry?.parse_error ?? null;
  useErrorReport(broken === null ? null : t("categories.registryParseError"), broken);

  const registered = rows.find(({ entry }) => entry.key === value)?.entry;
  const shown = useMemo(() => filterCategoryRows(rows, filter), [rows, filter]);
  const trimmed = filter.trim();
  const canCreate = broken === null && trimmed !== "" && !rows.some(({ entry }) => sameLabel(entry.label, trimmed));

  useEffect(() => setHighlight(0), [filter]);

  const close = () => {
    setOpen(false);
    setFilter("");
    setHighlight(0);
    setMode({ kind: "list" });
  };
  const pick = (key: string) => {
    onChange(key);
    close();
  };

  const actions: Action[] = [
    { id: "none", run: () => pick("") },
    ...shown.map(({ entry }) => ({ id: entry.key, run: () => pick(entry.key) })),
    ...(canCreate ? [{ id: "create", run: () => setMode({ kind: "create", label: trimmed }) }] : []),
  ];
  const rowsRef = useRef(actions);
  rowsRef.current = actions;

  const save = async (values: { label: string; description: string; draft: boolean }, key: string) => {
    if (!registry) return;
    setSubmitting(true);
    const entry: CategoryEntryDto = { kind, key, label: values.label, description: values.description, draft: values.draft };
    const saved = await saveRegistryOrToast(client, addEntry(registry.entries, entry), registry.hash);
    setSubmitting(false);
    if (saved) pick(key);
  };
  const manage = () => {
    close();
    useCategoriesManagerStore.getState().open(kind);
  };

  const trigger = (
    <button type="button" className="vlx-picker-trigger" disabled={disabled}>
      {value === "" ? (
        t("categories.pickerNone")
      ) : registered ? (
        registered.label
      ) : (
        <>
          <code>{value}</code> <span className="vlx-muted">{t("categories.pickerUnregistered")}</span>
        </>
      )}
    </button>
  );

  return (
    <Popover open={open} onOpenChange={(next) => (next ? setOpen(true) : close())} align="start" className="vlx-category-popover" trigger={trigger}>
      {mode.kind !== "list" && registry ? (
        <CategoryForm
          kind={kind}
          entries={registry.entries}
          fixedKey={mode.kind === "register" ? mode.key : undefined}
          initial={{ label: mode.kind === "create" ? mode.label : mode.key }}
          submitting={submitting}
          onSubmit={(values) => void save(values, mode.kind === "register" ? mode.key : deriveCategoryKey(values.label))}
          onUseExisting={pick}
          onCancel={() => setMode({ kind: "list" })}
        />
      ) : (
        <>
          <input
            className="vlx-input"
            placeholder={t("categories.pickerFilter")}
            value={filter}
            autoFocus
            onChange={(event) => setFilter(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "ArrowDown") setHighlight((at) => Math.min(at + 1, rowsRef.current.length - 1));
              else if (event.key === "ArrowUp") setHighlight((at) => Math.max(at - 1, 0));
              else if (event.key === "Enter") rowsRef.current[highlight]?.run();
              else return;
              event.preventDefault();
            }}
          />
          <div role="listbox" className="vlx-picker-list">
            <PickerRow checked={value === ""} highlighted={highlight === 0} onPick={() => pick("")}>
              {t("categories.pickerNone")}
            </PickerRow>
            {shown.map(({ entry, usage }, index) => (
              <PickerRow key={entry.key} checked={value === entry.key} highlighted={highlight === index + 1} onPick={() => pick(entry.key)}>
                <span>{entry.label}</span>
                {entry.description !== "" && <span className="vlx-muted"> {entry.description}</span>}
                <span className="vlx-muted"> {t.plural("categories.usageCount", usage)}</span>
              </PickerRow>
            ))}
            {canCreate && (
              <button type="button" className="vlx-picker-row" data-highlighted={highlight === shown.length + 1 || undefined} onClick={() => setMode({ kind: "create", label: trimmed })}>
                {t("categories.pickerCreate", { label: trimmed })}
              </button>
            )}
          </div>
          {broken !== null && (
            <p className="vlx-field-error" role="alert">
              <AlertTriangle aria-hidden="true" /> {t("categories.registryParseError")}
            </p>
          )}
          <div className="vlx-popover-footer">
            {broken === null && value !== "" && !registered && (
              <button type="button" className="vlx-button" data-variant="ghost" onClick={() => setMode({ kind: "register", key: value })}>
                {t("categories.pickerRegister", { key: value })}
              </button>
            )}
            <button type="button" className="vlx-button" data-variant="ghost" onClick={manage}>
              {t("categories.pickerManage")}
            </button>
          </div>
        </>
      )}
    </Popover>
  );
}
