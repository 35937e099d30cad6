// The controls every metadata dialog builds its form from.
import { createContext, useContext, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { Check, PenLine, Pencil, X } from "lucide-react";
import { artifactKey, displayName, type ArtifactKey } from "../../../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type ArtifactSummary, type ReferrerDto } from "../../../bindings";
import { useTranslator } from "../../../catalogue/use-translator";
import { CopyButton } from "../../../components/chrome/copy";
import { Popover } from "../../../components/ui/popover";
import { Switch } from "../../../components/ui/switch";
import { Tooltip } from "../../../components/ui/tooltip";
import { fixedRows, WindowedList } from "../../../components/ui/windowed-list";
import { requestNavigation } from "../../../frame/navigation";
import { unwrapResult } from "../../../ipc/results";
import { useArtifactSummaries } from "../../../query/artifacts";
import { AGENT_COLOR_SWATCHES, addTag, MAX_TAGS, splitTools, TAG_MAX_LENGTH, tagSuggestions, type TagAddition } from "./field-text";
import "./metadata.css";

// The height of a suggestion's and a referrer's row.
const ROW_PX = 28;

// The ids of the row's control, so that its visible label names it (a control given an
// id of its own keeps it), and of that label, for a control that adds a name of its own.
const FieldIds = createContext<{ control: string; label: string } | undefined>(undefined);

function useFieldControlId(id: string | undefined): string | undefined {
  const row = useContext(FieldIds);
  return id ?? row?.control;
}

export function FieldRow({ label, error, children, htmlFor }: { label: string; error?: string; children: ReactNode; htmlFor?: string }) {
  const generated = useId();
  const ids = useMemo(() => ({ control: htmlFor ?? generated, label: `${generated}label` }), [htmlFor, generated]);
  return (
    <div className="vlx-field-row">
      <label id={ids.label} className="vlx-field-label" htmlFor={ids.control}>
        {label}
      </label>
      <FieldIds.Provider value={ids}>{children}</FieldIds.Provider>
      {error && <p className="vlx-field-error">{error}</p>}
    </div>
  );
}

interface CountedProps {
  id?: string;
  value: string;
  onChange(value: string): void;
  limit: number;
  placeholder?: string;
  invalid?: boolean;
  disabled?: boolean;
  autoFocus?: boolean;
  onEnter?(): void;
  label?: string;
}

// The browser's length bound of a field: the limit, or the longest value the field has
// been given when a file already holds more. A longer value is shown whole and stays
// editable (a letter deleted can be typed again); typing never takes it past that
// length, and nothing ever cuts it.
export function useTypingBound(value: string, limit: number): number {
  const bound = useRef(limit);
  bound.current = Math.max(bound.current, value.length);
  return bound.current;
}

function Counter({ length, limit }: { length: number; limit: number }) {
  const t = useTranslator();
  return (
    <>
      <span className="vlx-counter" data-full={length >= limit || undefined} data-over={length > limit || undefined}>
        {length}/{limit}
      </span>
      {length > limit && (
        <span className="vlx-field-error" data-tone="warning" role="status">
          {t.plural("canvas.fieldOverLimit", length, { limit })}
        </span>
      )}
    </>
  );
}

export function CountedInput({ id, value, onChange, limit, placeholder, invalid, disabled, autoFocus, onEnter, label }: CountedProps) {
  const bound = useTypingBound(value, limit);
  const control = useFieldControlId(id);
  return (
    <span className="vlx-counted" data-kind="input">
      <input
        id={control}
        className="vlx-input"
        value={value}
        maxLength={bound}
        placeholder={placeholder}
        aria-invalid={invalid || undefined}
        aria-label={label}
        disabled={disabled}
        autoFocus={autoFocus}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && onEnter) {
            event.preventDefault();
            onEnter();
          }
        }}
      />
      <Counter length={value.length} limit={limit} />
    </span>
  );
}

export function CountedTextArea({ id, value, onChange, limit, placeholder, invalid, disabled, autoFocus, label, rows = 3 }: CountedProps & { rows?: number }) {
  const bound = useTypingBound(value, limit);
  const control = useFieldControlId(id);
  return (
    <span className="vlx-counted" data-kind="textarea">
      <textarea
        id={control}
        className="vlx-textarea"
        value={value}
        rows={rows}
        maxLength={bound}
        placeholder={placeholder}
        aria-invalid={invalid || undefined}
        aria-label={label}
        disabled={disabled}
        autoFocus={autoFocus}
        onChange={(event) => onChange(event.target.value)}
      />
      <Counter length={value.length} limit={limit} />
    </span>
  );
}

export function TextField({ id, value, onChange, placeholder, disabled, monospace, label }: Omit<CountedProps, "limit"> & { monospace?: boolean }) {
  const control = useFieldControlId(id);
  return (
    <input
      id={control}
      aria-label={label}
      className="vlx-input"
      data-mono={monospace || undefined}
      value={value}
      placeholder={placeholder}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

// With `onRename`, a button opens the rename wizard beside the copy button.
export function SlugField({ slug, onRename }: { slug: string; onRename?: () => void }) {
  const t = useTranslator();
  return (
    <span className="vlx-slug-field">
      <code className="vlx-slug-value">{slug}</code>
      {onRename && (
        <Tooltip content={t("chrome.menuRename")}>
          <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("chrome.menuRename")} onClick={onRename}>
            <Pencil aria-hidden="true" />
          </button>
        </Tooltip>
      )}
      <CopyButton text={slug} label={t("blocks.copySlug")} size="icon-xs" />
    </span>
  );
}

function Chip({ text, onRemove, disabled, monospace }: { text: string; onRemove(): void; disabled?: boolean; monospace?: boolean }) {
  const t = useTranslator();
  return (
    <span className="vlx-chip" data-mono={monospace || undefined}>
      {text}
      <button type="button" className="vlx-chip-remove" aria-label={t("blocks.remove", { item: text })} disabled={disabled} onClick={onRemove}>
        <X aria-hidden="true" />
      </button>
    </span>
  );
}

export function ToolChips({ value, onChange, placeholder, disabled }: { value: string; onChange(value: string): void; placeholder: string; disabled?: boolean }) {
  const t = useTranslator();
  const [typed, setTyped] = useState("");
  const tools = splitTools(value);
  const write = (next: string[]) => onChange(next.join(", "));
  const row = useContext(FieldIds);
  const add = () => {
    const tool = typed.trim();
    if (tool !== "" && !tools.includes(tool)) write([...tools, tool]);
    setTyped("");
  };
  return (
    <div className="vlx-chips">
      {tools.map((tool, index) => (
        <Chip key={tool} text={tool} monospace disabled={disabled} onRemove={() => write(tools.filter((_, at) => at !== index))} />
      ))}
      {/* The row's label names the field, and the input's own name says what it does. */}
      <input
        id={row?.control}
        className="vlx-chip-input"
        aria-label={t("blocks.addTool")}
        aria-labelledby={row && `${row.label} ${row.control}`}
        placeholder={tools.length === 0 ? placeholder : t("blocks.addMore")}
        value={typed}
        disabled={disabled}
        onChange={(event) => setTyped(event.target.value)}
        onBlur={add}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          event.preventDefault();
          add();
        }}
      />
    </div>
  );
}

export function ColorPicker({ value, onChange, disabled }: { value: string; onChange(value: string): void; disabled?: boolean }) {
  const t = useTranslator();
  return (
    <div className="vlx-color-picker" role="group">
      {AGENT_COLOR_SWATCHES.map(([name, colour]) => (
        <button
          key={name}
          type="button"
          className="vlx-swatch"
          style={{ background: colour }}
          title={name}
          aria-label={name}
          aria-pressed={value === name}
          disabled={disabled}
          onClick={() => onChange(value === name ? "" : name)}
        >
          {value === name && <Check aria-hidden="true" />}
        </button>
      ))}
      <button type="button" className="vlx-swatch" data-none="true" aria-pressed={value === ""} disabled={disabled} onClick={() => onChange("")}>
        {t("canvas.colorNone")}
      </button>
    </div>
  );
}

export function FlagSwitch({ label, checked, onChange, disabled, hint }: { label: string; checked: boolean; onChange(on: boolean): void; disabled?: boolean; hint?: string }) {
  return (
    <div className="vlx-flag-switch">
      <Switch label={label} checked={checked} onCheckedChange={onChange} disabled={disabled} />
      <span>{label}</span>
      {hint && <p className="vlx-field-hint">{hint}</p>}
    </div>
  );
}

export function TagInput({ tags, onChange, vocabulary, disabled }: { tags: readonly string[]; onChange(tags: string[]): void; vocabulary: readonly string[]; disabled?: boolean }) {
  const t = useTranslator();
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<TagAddition["error"]>(null);
  // The suggestions show while the field, or one of them, has the focus.
  const [focused, setFocused] = useState(false);
  const full = tags.length >= MAX_TAGS;
  const control = useFieldControlId(undefined);
  const suggestions = useMemo(() => (full ? [] : tagSuggestions(vocabulary, tags, typed)), [full, vocabulary, tags, typed]);
  const enter = () => {
    const result = addTag(tags, typed);
    setError(result.error);
    if (result.error !== null) return;
    if (result.tags.length !== tags.length) onChange(result.tags);
    setTyped("");
  };
  const toggle = (tag: string) => onChange(tags.includes(tag) ? tags.filter((chosen) => chosen !== tag) : [...tags, tag]);
  return (
    <div
      className="vlx-tag-input"
      onFocus={() => setFocused(true)}
      onBlur={(event) => !event.currentTarget.contains(event.relatedTarget as Node | null) && setFocused(false)}
    >
      <div className="vlx-chips">
        {tags.map((tag) => (
          <Chip key={tag} text={tag} disabled={disabled} onRemove={() => onChange(tags.filter((chosen) => chosen !== tag))} />
        ))}
        <input
          id={control}
          className="vlx-chip-input"
          aria-label={t("canvas.fieldTags")}
          maxLength={TAG_MAX_LENGTH}
          disabled={disabled || full}
          placeholder={t(full ? "canvas.tagsAtMax" : "canvas.phAddTag")}
          value={typed}
          onChange={(event) => {
            setTyped(event.target.value);
            setError(null);
          }}
          onKeyDown={(event) => {
            if (event.key !== "Enter") return;
            event.preventDefault();
            enter();
          }}
        />
      </div>
      {focused && suggestions.length > 0 && !disabled && (
        <WindowedList
          role="list"
          {...fixedRows(ROW_PX, 4)}
          items={suggestions}
          itemKey={(tag) => tag}
          className="vlx-tag-suggestions"
          renderItem={(tag) => (
            <button type="button" className="vlx-suggestion" onClick={() => toggle(tag)}>
              {tag}
            </button>
          )}
        />
      )}
      {error && <p className="vlx-field-error">{t(error)}</p>}
      <p className="vlx-field-hint">{t("canvas.tagsCount", { n: tags.length, max: MAX_TAGS })}</p>
    </div>
  );
}

// With `scope`, the first row is the built-in "global" scope instead of no context.
export function ContextPicker({ value, onChange, contexts, disabled, scope, label, onEditCurrent, adding }: {
  value: string;
  onChange(value: string): void;
  contexts: readonly string[];
  disabled?: boolean;
  scope?: boolean;
  label?: string;
  // Given where the editor can edit the chosen context in place.
  onEditCurrent?: () => void;
  // The trigger's text where a pick adds a context to a list: no "none" row then.
  adding?: string;
}) {
  const t = useTranslator();
  const first = scope ? "global" : "";
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const needle = filter.trim().toLowerCase();
  const shown = contexts.filter((slug) => slug.toLowerCase().includes(needle));
  const choose = (next: string) => {
    onChange(next);
    setOpen(false);
    setFilter("");
  };
  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setFilter("");
      }}
      align="start"
      trigger={
        <button type="button" className="vlx-picker-trigger" disabled={disabled} aria-label={label}>
          {adding !== undefined ? (
            <span className="vlx-muted">{adding}</span>
          ) : value === "" ? (
            <span className="vlx-muted">{t("blocks.noContext")}</span>
          ) : (
            <code>{value}</code>
          )}
          {adding === undefined && value !== first && !contexts.includes(value) && <span className="vlx-muted"> {t("blocks.reasonMissing")}</span>}
        </button>
      }
    >
      <input className="vlx-input" placeholder={t("blocks.filterContexts")} value={filter} onChange={(event) => setFilter(event.target.value)} autoFocus />
      <div role="listbox" className="vlx-picker-list">
        {adding === undefined && (
          <PickerRow checked={value === first} onPick={() => choose(first)}>
            {scope ? <code>global</code> : t("blocks.noContext")}
          </PickerRow>
        )}
        {shown.map((slug) => (
          <PickerRow key={slug} checked={value === slug} onPick={() => choose(slug)}>
            <code>{slug}</code>
          </PickerRow>
        ))}
        {shown.length === 0 && <p className="vlx-muted">{t("blocks.noMatchingContext")}</p>}
      </div>
      {onEditCurrent && value !== "" && (
        <button
          type="button"
          className="vlx-picker-row vlx-picker-edit"
          onClick={() => {
            setOpen(false);
            setFilter("");
            onEditCurrent();
          }}
        >
          {t("blocks.editCurrentContext")}
        </button>
      )}
    </Popover>
  );
}

// A list written where one context is due, which the core refuses until one is left: each
// item a chip that can go, and a pick that adds one, so nothing of it is replaced.
export function ContextList({ items, onChange, contexts, disabled, label }: {
  items: readonly string[];
  onChange(items: string[]): void;
  contexts: readonly string[];
  disabled?: boolean;
  label?: string;
}) {
  const t = useTranslator();
  return (
    <div className="vlx-tag-input" role="group" aria-label={label}>
      <div className="vlx-chips">
        {items.map((item, index) => (
          <Chip key={`${index}:${item}`} text={item} monospace disabled={disabled} onRemove={() => onChange(items.filter((_, at) => at !== index))} />
        ))}
      </div>
      <ContextPicker
        value=""
        contexts={contexts.filter((slug) => !items.includes(slug))}
        disabled={disabled}
        label={t("canvas.addContext")}
        adding={t("canvas.addContext")}
        onChange={(slug) => onChange([...items, slug])}
      />
    </div>
  );
}

export function PickerRow({ checked, highlighted, onPick, children }: { checked: boolean; highlighted?: boolean; onPick(): void; children: ReactNode }) {
  return (
    <button type="button" role="option" aria-selected={checked} data-highlighted={highlighted || undefined} className="vlx-picker-row" onClick={onPick}>
      <span className="vlx-picker-check">{checked && <Check aria-hidden="true" />}</span>
      <span className="vlx-picker-text">{children}</span>
    </button>
  );
}

export function referrersQuery(id: ArtifactIdDto) {
  const key = artifactKey(id);
  return { queryKey: ["referrers", key] as const, queryFn: () => unwrapResult(commands.referrers(id)) };
}

// One row per referring artifact, in the answer's order, named as the list names it.
export function usedByRows(referrers: readonly ReferrerDto[], summaries: ReadonlyMap<ArtifactKey, ArtifactSummary>) {
  const seen = new Set<ArtifactKey>();
  return referrers.flatMap((referrer) => {
    const key = artifactKey(referrer.artifact);
    if (seen.has(key)) return [];
    seen.add(key);
    const summary = summaries.get(key);
    return [{ key, label: summary ? displayName(summary) : key }];
  });
}

// One referrers answer for the whole list, one button per referring artifact.
const NO_SUMMARIES: ReadonlyMap<ArtifactKey, ArtifactSummary> = new Map();

export function UsedByList({ id, empty }: { id: ArtifactIdDto; empty: string }) {
  const router = useRouter();
  const summaries = useArtifactSummaries() ?? NO_SUMMARIES;
  const referrers = useQuery(referrersQuery(id)).data;
  const rows = useMemo(() => usedByRows(referrers ?? [], summaries), [referrers, summaries]);
  if (referrers === undefined) return null;
  if (rows.length === 0) return <p className="vlx-muted">{empty}</p>;
  return (
    <WindowedList
      role="list"
      {...fixedRows(ROW_PX, 8)}
      items={rows}
      itemKey={(row) => row.key}
      renderItem={(row) => (
        <button type="button" className="vlx-used-by-row" onClick={() => void requestNavigation(router, row.key)}>
          <PenLine aria-hidden="true" />
          {row.label}
        </button>
      )}
    />
  );
}
