// The small form that creates a file (name and destination folder) or renames one (its
// name, in its own folder).
import { useMemo, useState, type ReactNode } from "react";
import { FilePlus, Pencil } from "lucide-react";
import { useTranslator } from "../../../catalogue/use-translator";
import { Popover } from "../../../components/ui/popover";
import { useTypingBound } from "../metadata/field-controls";
import { baseName, checkFileForm, NAME_MAX_LENGTH, parentFolder, pathsWithout } from "./asset-paths";

export type FileFormMode = { kind: "create" } | { kind: "rename"; path: string };

interface FilePopoverProps {
  mode: FileFormMode;
  trigger: ReactNode;
  // Every asset path; sorted folder prefixes for the destination chips.
  paths: ReadonlySet<string>;
  folders: readonly string[];
  onSubmit(path: string): void;
}

const ROOT = "";

function NameField({ value, onChange, placeholder, label }: { value: string; onChange(value: string): void; placeholder: string; label: string }) {
  const bound = useTypingBound(value, NAME_MAX_LENGTH);
  return (
    <span className="vlx-file-name-field">
      <input
        className="vlx-input"
        aria-label={label}
        value={value}
        maxLength={bound}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
      />
      <small className="vlx-file-name-count" data-tone={value.length >= NAME_MAX_LENGTH ? "warning" : undefined}>
        {value.length}/{NAME_MAX_LENGTH}
      </small>
    </span>
  );
}

export function FilePopover({ mode, trigger, paths, folders, onSubmit }: FilePopoverProps) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [folder, setFolder] = useState(ROOT);
  const [newFolder, setNewFolder] = useState<string | null>(null);
  const renamed = mode.kind === "rename" ? mode.path : null;
  const others = useMemo(() => (renamed === null ? paths : pathsWithout(paths, renamed)), [renamed, paths]);
  const check = checkFileForm({ name, folder, newFolder, others });

  const openChange = (next: boolean) => {
    if (next) {
      setName(mode.kind === "rename" ? baseName(mode.path) : "");
      setFolder(mode.kind === "rename" ? parentFolder(mode.path) : ROOT);
      setNewFolder(null);
    }
    setOpen(next);
  };
  const submit = () => {
    if (!check.canSubmit) return;
    setOpen(false);
    onSubmit(check.path);
  };
  const shownFolder = newFolder?.trim() ?? folder;
  const chip = (label: string, selected: boolean, onPick: () => void) => (
    <button type="button" className="vlx-chip" data-selected={selected || undefined} aria-pressed={selected} onClick={onPick}>
      {label}
    </button>
  );
  const title = t(mode.kind === "create" ? "canvas.newFile" : "canvas.renameFile");
  return (
    <Popover open={open} onOpenChange={openChange} trigger={trigger} align="start">
      <form
        className="vlx-file-form"
        aria-label={title}
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <header className="vlx-file-form-title">
          {mode.kind === "create" ? <FilePlus aria-hidden="true" /> : <Pencil aria-hidden="true" />}
          <span>{title}</span>
        </header>
        <NameField value={name} onChange={setName} placeholder={t("canvas.fileNamePlaceholder")} label={t("canvas.fileNamePlaceholder")} />
        {mode.kind === "create" && (
          <div className="vlx-file-form-folders">
            <span className="vlx-field-label">{t("canvas.destFolder")}</span>
            <div className="vlx-chip-row">
              {chip(t("canvas.destRoot"), newFolder === null && folder === ROOT, () => {
                setNewFolder(null);
                setFolder(ROOT);
              })}
              {folders.map((path) => (
                <span key={path}>
                  {chip(path, newFolder === null && folder === path, () => {
                    setNewFolder(null);
                    setFolder(path);
                  })}
                </span>
              ))}
              {chip(t("canvas.newFolderChip"), newFolder !== null, () => setNewFolder(newFolder ?? ""))}
            </div>
            {newFolder !== null && (
              <NameField value={newFolder} onChange={setNewFolder} placeholder={t("canvas.folderNamePlaceholder")} label={t("canvas.folderNamePlaceholder")} />
            )}
          </div>
        )}
        <code className="vlx-file-form-path">
          {shownFolder}/{name.trim() === "" ? "…" : name.trim()}
          {shownFolder === ROOT && ` · ${t("canvas.destRoot")}`}
        </code>
        {check.error !== null && (
          <p className="vlx-field-error" role="alert">
            {t(check.error)}
          </p>
        )}
        <div className="vlx-file-form-footer">
          <button type="submit" className="vlx-button" data-size="sm" disabled={!check.canSubmit}>
            {t(mode.kind === "create" ? "common.create" : "common.rename")}
          </button>
        </div>
      </form>
    </Popover>
  );
}
