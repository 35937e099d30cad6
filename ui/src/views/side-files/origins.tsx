// A context's origins: the strip above its targets and the dialog that edits the list.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { GitBranch, Pencil, Plus, X } from "lucide-react";
import { toast } from "sonner";
import type { ContextOriginsFileDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import { errorText } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import {
  contextOriginsQuery,
  knownOriginsQuery,
  originPreviewQuery,
  originSummariesQuery,
  useSaveContextOrigins,
  useSideFilePrStatus,
} from "../../query/side-files";
import { maskOriginUrl } from "../discovery/origin-url";
import { DiscardQuestion, FileLoadingDialog } from "./dialog-parts";
import { duplicateOrigins, originsDirty, originsToSave } from "./origins-model";
import { useSettled } from "./use-settled";
import "./side-files.css";

const STRIP_URLS = 3;

export function OriginsStrip({ context }: { context: string }) {
  const t = useTranslator();
  const file = useQuery(contextOriginsQuery(context));
  const summaries = useQuery(originSummariesQuery());
  const pending = useSideFilePrStatus().origins.some((row) => row.context === context);
  const [editing, setEditing] = useState(false);
  const collision = summaries.data?.find((summary) => summary.context_slug === context)?.collision_with ?? null;
  const urls = file.data?.origin_urls ?? [];
  return (
    <section className="vlx-origins-strip" data-origins-strip="">
      <header>
        <GitBranch aria-hidden="true" />
        <h3>{t("canvas.originsTitle")}</h3>
        <span className="vlx-target-badge">{t("canvas.originsSharedBadge")}</span>
        {pending && <span className="vlx-target-badge" data-tone="amber">{t("canvas.originsPendingBadge")}</span>}
        <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => setEditing(true)}>
          <Pencil aria-hidden="true" />
          {t("canvas.originsEdit")}
        </button>
      </header>
      {file.data?.parse_error != null && <p className="vlx-side-note" data-tone="amber">{t("canvas.originsBroken")}</p>}
      {collision !== null && <p className="vlx-side-note" data-tone="amber">{t("canvas.originsCollision", { context: collision })}</p>}
      {file.data && file.data.parse_error === null && urls.length === 0 && (
        <p className="vlx-side-hint">
          {t("canvas.originsEmptyHint", { action: t("sync.target.registerOrigin") })}
        </p>
      )}
      {urls.length > 0 && (
        <ul className="vlx-origins-urls">
          {urls.slice(0, STRIP_URLS).map((url, index) => (
            <li key={index} className="vlx-mono">{maskOriginUrl(url, true)}</li>
          ))}
        </ul>
      )}
      {urls.length > STRIP_URLS && (
        <button type="button" className="vlx-link" onClick={() => setEditing(true)}>
          {t.plural("canvas.originsMore", urls.length - STRIP_URLS)}
        </button>
      )}
      {editing && <OriginsEditorDialog context={context} onClose={() => setEditing(false)} />}
    </section>
  );
}

export function OriginsEditorDialog({ context, onClose }: { context: string; onClose(): void }) {
  const t = useTranslator();
  const file = useQuery(contextOriginsQuery(context));
  if (file.data) return <OriginsEditor context={context} file={file.data} onClose={onClose} />;
  const failure = file.isError ? t("canvas.originsEditLoadFailed", { error: errorText(file.error) ?? "" }) : null;
  return <FileLoadingDialog title={t("canvas.originsEditTitle")} loading={t("canvas.originsEditLoading")} failure={failure} onClose={onClose} />;
}

interface SaveErrors {
  lines: string[];
  stale: boolean;
}

const NO_ERRORS: SaveErrors = { lines: [], stale: false };

// The rows are the file's URLs at the moment it loaded; a later refetch leaves them.
function OriginsEditor({ context, file, onClose }: { context: string; file: ContextOriginsFileDto; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const save = useSaveContextOrigins();
  const known = useQuery(knownOriginsQuery());
  const [rows, setRows] = useState<{ id: number; value: string }[]>(() => file.origin_urls.map((value, id) => ({ id, value })));
  const [nextId, setNextId] = useState(file.origin_urls.length);
  const [errors, setErrors] = useState<SaveErrors>(NO_ERRORS);
  const [asking, setAsking] = useState(false);
  const values = rows.map((row) => row.value);
  const list = originsToSave(values);
  const dupes = duplicateOrigins(values);
  const dirty = originsDirty(list, file);
  useErrorReport(errors.lines.length > 0 ? errors.lines.join(" ") : null);

  const edit = (next: { id: number; value: string }[]) => {
    setRows(next);
    setErrors((current) => (current.stale ? current : NO_ERRORS));
  };
  const requestClose = () => (dirty ? setAsking(true) : onClose());
  const submit = () => {
    setErrors(NO_ERRORS);
    save.mutate(
      { context, originUrls: list, expectedHash: file.hash },
      {
        onSuccess: (outcome) => {
          switch (outcome.status) {
            case "saved":
              toast.success(t("canvas.originsEditSaved"));
              return onClose();
            case "conflict":
              return setErrors({ lines: [t("canvas.originsEditConflict", { url: outcome.url, context: outcome.owning_context })], stale: false });
            case "invalid":
              return setErrors({ lines: outcome.errors, stale: false });
            case "repo_missing":
              return setErrors({ lines: [outcome.message], stale: false });
            case "disk_conflict":
              return setErrors({ lines: [], stale: true });
          }
        },
        onError: (error) => toast.error(t("canvas.originsEditSaveFailed", { error: errorText(error) ?? "" })),
      },
    );
  };
  const reload = () => {
    void client.invalidateQueries({ queryKey: queryKeys.contextOrigins(context) });
    onClose();
  };

  return (
    <>
      <Dialog
        open
        onOpenChange={(open) => !open && requestClose()}
        title={t("canvas.originsEditTitle")}
        description={t("canvas.originsEditSubtitle")}
      >
        <div className="vlx-origins-editor">
          {file.parse_error !== null && (
            <p className="vlx-side-note" data-tone="amber">{t("canvas.originsEditRepairs", { error: file.parse_error })}</p>
          )}
          <datalist id={`vlx-known-origins-${context}`}>
            {(known.data ?? []).map((origin) => (
              <option key={origin.origin_url} value={origin.origin_url} label={origin.label} />
            ))}
          </datalist>
          {rows.length === 0 ? (
            <p className="vlx-side-hint">{t("canvas.originsEditEmpty")}</p>
          ) : (
            <ul className="vlx-origins-rows">
              {rows.map((row) => (
                <OriginRow
                  key={row.id}
                  value={row.value}
                  listId={`vlx-known-origins-${context}`}
                  duplicate={dupes.has(row.value.trim())}
                  onChange={(value) => edit(rows.map((other) => (other.id === row.id ? { ...other, value } : other)))}
                  onRemove={() => edit(rows.filter((other) => other.id !== row.id))}
                />
              ))}
            </ul>
          )}
          <button
            type="button"
            className="vlx-button"
            data-variant="outline"
            data-size="xs"
            onClick={() => {
              setRows([...rows, { id: nextId, value: "" }]);
              setNextId(nextId + 1);
            }}
          >
            <Plus aria-hidden="true" />
            {t("canvas.originsEditAdd")}
          </button>
          {dupes.size > 0 && <p className="vlx-side-error">{t("canvas.originsEditDupe")}</p>}
          {errors.lines.map((line, index) => (
            <p key={index} role="alert" className="vlx-side-error">{line}</p>
          ))}
          {errors.stale && (
            <div role="alert" className="vlx-side-box" data-tone="amber">
              <p>{t("canvas.originsEditStale")}</p>
              <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={reload}>
                {t("canvas.originsEditReload")}
              </button>
            </div>
          )}
        </div>
        <div className="vlx-dialog-footer">
          <button type="button" className="vlx-button" data-variant="outline" onClick={requestClose}>{t("common.cancel")}</button>
          <button type="button" className="vlx-button" disabled={dupes.size > 0 || !dirty || errors.stale || save.isPending} onClick={submit}>
            {t("canvas.originsEditSave")}
          </button>
        </div>
      </Dialog>
      <DiscardQuestion
        open={asking}
        title={t("canvas.originsEditDiscardTitle")}
        body={t("canvas.originsEditDiscardBody")}
        keep={t("canvas.originsEditDiscardKeep")}
        discard={t("canvas.originsEditDiscardConfirm")}
        onKeep={() => setAsking(false)}
        onDiscard={onClose}
      />
    </>
  );
}

function OriginRow({ value, listId, duplicate, onChange, onRemove }: {
  value: string;
  listId: string;
  duplicate: boolean;
  onChange(value: string): void;
  onRemove(): void;
}) {
  const t = useTranslator();
  const trimmed = value.trim();
  const settled = useSettled(trimmed, 200);
  const ready = trimmed !== "" && settled === trimmed;
  const preview = useQuery({ ...originPreviewQuery(settled), enabled: ready });
  return (
    <li className="vlx-origin-row">
      <div className="vlx-origin-field">
        <input
          className="vlx-input vlx-mono"
          aria-label={t("canvas.originsEditUrlLabel")}
          aria-invalid={duplicate || undefined}
          data-invalid={duplicate || undefined}
          placeholder={t("canvas.originsEditUrlPlaceholder")}
          list={listId}
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
        <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("canvas.originsEditRemove")} onClick={onRemove}>
          <X aria-hidden="true" />
        </button>
      </div>
      {ready && preview.data && (
        <>
          <p className="vlx-origin-preview">
            {t("canvas.originsEditMatchKey")} <span className="vlx-mono">{preview.data.normalized}</span>
          </p>
          {preview.data.had_credentials && <p className="vlx-side-note" data-tone="amber">{t("canvas.originsCredentialsStripped")}</p>}
        </>
      )}
    </li>
  );
}
