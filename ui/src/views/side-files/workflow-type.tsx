// A context's workflow type: the section at the top of its editor and the dialog that
// edits the file. Both exist only while the companion-tool integration is on.
import { useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Pencil, Plus, Trash2, Workflow, X } from "lucide-react";
import { toast } from "sonner";
import { commands, type WorkflowTypeFileDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { integrationFlagsQuery } from "../../components/chrome/settings-panel";
import { AlertDialog, Dialog } from "../../components/ui/dialog";
import { errorText, unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { knownOriginsQuery, refetchThenInvalidate, workflowTypeFileQuery, workflowTypeQuery } from "../../query/side-files";
import { CountedInput, CountedTextArea } from "../canvas/metadata/field-controls";
import { DiscardQuestion, FileLoadingDialog } from "./dialog-parts";
import { draftDirty, draftOf, draftProblem, editOf, withOrigin, type RepoRow, type WorkflowTypeDraft } from "./workflow-type-model";
import "./side-files.css";

const WORKFLOW_TYPE_LIMITS = { name: 50, description: 200 };

export function useCorvaneIntegration(): boolean {
  return useQuery(integrationFlagsQuery()).data?.corvane_integration === true;
}

export function WorkflowTypeSection({ context }: { context: string }) {
  const on = useCorvaneIntegration();
  if (!on || context === "global") return null;
  return <WorkflowTypeBar context={context} />;
}

function WorkflowTypeBar({ context }: { context: string }) {
  const t = useTranslator();
  const client = useQueryClient();
  const status = useQuery(workflowTypeQuery(context));
  const [enabling, setEnabling] = useState(false);
  const [editing, setEditing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [disabling, setDisabling] = useState(false);
  const data = status.data;
  const afterChange = () => refetchThenInvalidate(client, queryKeys.workflowType(context), queryKeys.workflowTypeStatus());

  const enable = async () => {
    setEnabling(true);
    try {
      await unwrapResult(commands.scaffoldWorkflowType(context));
      await afterChange();
      toast.success(t("canvas.wfTypeEnabled"));
    } catch (error) {
      toast.error(t("canvas.wfTypeEnableFailed", { error: errorText(error) ?? "" }));
    } finally {
      setEnabling(false);
    }
  };
  const disable = async () => {
    setDisabling(true);
    try {
      await unwrapResult(commands.disableWorkflowType(context));
      await afterChange();
      toast.success(t("canvas.wfTypeDisabled"));
      setConfirming(false);
    } catch (error) {
      toast.error(t("canvas.wfTypeDisableFailed", { error: errorText(error) ?? "" }));
    } finally {
      setDisabling(false);
    }
  };
  const reveal = async () => {
    try {
      await unwrapResult(commands.revealWorkflowType(context));
    } catch (error) {
      toast.error(t("canvas.wfTypeRevealFailed", { error: errorText(error) ?? "" }));
    }
  };

  let hint: string | null = null;
  if (data) {
    if (data.blocked_by_policy) hint = t(data.exists ? "canvas.wfTypeBlockedResidualHint" : "canvas.wfTypeBlockedHint");
    else hint = t(data.exists ? "canvas.wfTypePresentHint" : "canvas.wfTypeAbsentHint");
  }
  return (
    <section className="vlx-wf-type" data-workflow-type-section="">
      <header>
        <Workflow aria-hidden="true" />
        <h3>{t("canvas.wfTypeTitle")}</h3>
        {data?.blocked_by_policy && <span className="vlx-target-badge" data-tone="red">{t("canvas.wfTypeBlockedBadge")}</span>}
        {data?.exists &&
          (data.valid ? <span className="vlx-mono">{data.id}</span> : <span data-tone="amber">{t("canvas.wfTypeInvalid")}</span>)}
      </header>
      {hint !== null && <p className="vlx-side-hint">{hint}</p>}
      {data && (
        <div className="vlx-wf-type-buttons">
          {data.exists ? (
            <>
              {data.valid && !data.blocked_by_policy && (
                <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => setEditing(true)}>
                  <Pencil aria-hidden="true" />
                  {t("canvas.wfTypeEdit")}
                </button>
              )}
              <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => void reveal()}>
                {t("canvas.wfTypeOpen")}
              </button>
              <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => setConfirming(true)}>
                <Trash2 aria-hidden="true" />
                {t(data.blocked_by_policy ? "canvas.wfTypeCleanup" : "canvas.wfTypeDisable")}
              </button>
            </>
          ) : (
            !data.blocked_by_policy && (
              <button type="button" className="vlx-button" data-size="xs" disabled={enabling} onClick={() => void enable()}>
                {t("canvas.wfTypeEnable")}
              </button>
            )
          )}
        </div>
      )}
      <AlertDialog
        open={confirming}
        onDismiss={() => !disabling && setConfirming(false)}
        title={t("canvas.wfTypeDisableConfirmTitle")}
        description={t("canvas.wfTypeDisableConfirmBody")}
      >
        <button type="button" className="vlx-button" data-variant="outline" disabled={disabling} onClick={() => setConfirming(false)}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" data-variant="destructive" disabled={disabling} onClick={() => void disable()}>
          {t("canvas.wfTypeDisableConfirm")}
        </button>
      </AlertDialog>
      {editing && <WorkflowTypeEditorDialog context={context} onClose={() => setEditing(false)} />}
    </section>
  );
}

export function WorkflowTypeEditorDialog({ context, onClose }: { context: string; onClose(): void }) {
  const t = useTranslator();
  const file = useQuery(workflowTypeFileQuery(context));
  if (file.data) return <WorkflowTypeEditor context={context} file={file.data} onClose={onClose} />;
  const failure = file.isError ? t("canvas.wfTypeEditLoadFailed", { error: errorText(file.error) ?? "" }) : null;
  return <FileLoadingDialog title={t("canvas.wfTypeEditTitle")} loading={t("canvas.wfTypeEditLoading")} failure={failure} onClose={onClose} />;
}

const EMPTY_REPO: RepoRow = { name: "", originUrl: "", required: false, defaultBase: "" };

function WorkflowTypeEditor({ context, file, onClose }: { context: string; file: WorkflowTypeFileDto; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const known = useQuery(knownOriginsQuery()).data ?? [];
  const loaded = useRef(draftOf(file)).current;
  const [draft, setDraft] = useState<WorkflowTypeDraft>(loaded);
  const [saving, setSaving] = useState(false);
  const [asking, setAsking] = useState(false);
  const problem = draftProblem(draft);
  const dirty = draftDirty(draft, loaded);
  const setRepo = (index: number, row: RepoRow) => setDraft({ ...draft, repos: draft.repos.map((other, at) => (at === index ? row : other)) });
  const invalid = (field: "repoName" | "repoOrigin", row: number) =>
    problem !== null && problem.field === field && problem.row === row ? true : undefined;
  const requestClose = () => (dirty ? setAsking(true) : onClose());
  const listId = `vlx-wf-known-${context}`;

  const save = async () => {
    setSaving(true);
    try {
      await unwrapResult(commands.updateWorkflowType(context, editOf(draft)));
      for (const key of [queryKeys.workflowType(context), queryKeys.workflowTypeFile(context), queryKeys.knownOriginUrls(), queryKeys.workflowTypeStatus()]) {
        void client.invalidateQueries({ queryKey: key });
      }
      toast.success(t("canvas.wfTypeEditSaved"));
      onClose();
    } catch (error) {
      toast.error(t("canvas.wfTypeEditSaveFailed", { error: errorText(error) ?? "" }));
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      <Dialog
        open
        onOpenChange={(open) => !open && requestClose()}
        title={t("canvas.wfTypeEditTitle")}
        description={t("canvas.wfTypeEditSubtitle", { id: file.id })}
      >
        <div className="vlx-wf-editor">
          {/* A text over its limit (written by hand) is shown whole and saved as left. */}
          <label>
            {t("canvas.wfTypeEditNameLabel")}
            <CountedInput
              autoFocus
              limit={WORKFLOW_TYPE_LIMITS.name}
              invalid={problem?.field === "name"}
              value={draft.name}
              onChange={(name) => setDraft({ ...draft, name })}
            />
          </label>
          <label>
            {t("canvas.wfTypeEditDescriptionLabel")}
            <CountedTextArea
              rows={2}
              limit={WORKFLOW_TYPE_LIMITS.description}
              value={draft.description}
              onChange={(description) => setDraft({ ...draft, description })}
            />
          </label>
          <p className="vlx-wf-repos-label">{t("canvas.wfTypeEditReposLabel")}</p>
          <datalist id={listId}>
            {known.map((origin) => (
              <option key={origin.origin_url} value={origin.origin_url} label={origin.label} />
            ))}
          </datalist>
          {draft.repos.length === 0 ? (
            <p className="vlx-side-hint">{t("canvas.wfTypeEditReposEmpty")}</p>
          ) : (
            <table className="vlx-wf-repos">
              <thead>
                <tr>
                  <th>{t("canvas.wfTypeEditColName")}</th>
                  <th>{t("canvas.wfTypeEditColOrigin")}</th>
                  <th>{t("canvas.wfTypeEditColRequired")}</th>
                  <th>{t("canvas.wfTypeEditColBase")}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {draft.repos.map((repo, index) => (
                  <tr key={index}>
                    <td>
                      <input
                        className="vlx-input"
                        aria-label={t("canvas.wfTypeEditColName")}
                        aria-invalid={invalid("repoName", index)}
                        placeholder={t("canvas.wfTypeEditNamePlaceholder")}
                        value={repo.name}
                        onChange={(event) => setRepo(index, { ...repo, name: event.target.value })}
                      />
                    </td>
                    <td>
                      <input
                        className="vlx-input vlx-mono"
                        aria-label={t("canvas.wfTypeEditColOrigin")}
                        aria-invalid={invalid("repoOrigin", index)}
                        placeholder={t("canvas.wfTypeEditOriginPlaceholder")}
                        list={listId}
                        value={repo.originUrl}
                        onChange={(event) => setRepo(index, withOrigin(repo, event.target.value, known))}
                      />
                    </td>
                    <td>
                      <input
                        type="checkbox"
                        role="switch"
                        aria-label={t("canvas.wfTypeEditColRequired")}
                        checked={repo.required}
                        onChange={(event) => setRepo(index, { ...repo, required: event.target.checked })}
                      />
                    </td>
                    <td>
                      <input
                        className="vlx-input vlx-mono"
                        aria-label={t("canvas.wfTypeEditColBase")}
                        placeholder={t("canvas.wfTypeEditBasePlaceholder")}
                        value={repo.defaultBase}
                        onChange={(event) => setRepo(index, { ...repo, defaultBase: event.target.value })}
                      />
                    </td>
                    <td>
                      <button
                        type="button"
                        className="vlx-button"
                        data-variant="ghost"
                        data-size="icon-xs"
                        aria-label={t("canvas.wfTypeEditRemoveRepo")}
                        onClick={() => setDraft({ ...draft, repos: draft.repos.filter((_, at) => at !== index) })}
                      >
                        <X aria-hidden="true" />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <button
            type="button"
            className="vlx-button"
            data-variant="outline"
            data-size="xs"
            onClick={() => setDraft({ ...draft, repos: [...draft.repos, EMPTY_REPO] })}
          >
            <Plus aria-hidden="true" />
            {t("canvas.wfTypeEditAddRepo")}
          </button>
          {problem !== null && <p className="vlx-side-error">{t(problem.key)}</p>}
        </div>
        <div className="vlx-dialog-footer">
          <button type="button" className="vlx-button" data-variant="outline" onClick={requestClose}>{t("common.cancel")}</button>
          <button type="button" className="vlx-button" disabled={problem !== null || !dirty || saving} onClick={() => void save()}>
            {t("canvas.wfTypeEditSave")}
          </button>
        </div>
      </Dialog>
      <DiscardQuestion
        open={asking}
        title={t("canvas.wfTypeEditDiscardTitle")}
        body={t("canvas.wfTypeEditDiscardBody")}
        keep={t("canvas.wfTypeEditDiscardKeep")}
        discard={t("canvas.wfTypeEditDiscardConfirm")}
        onKeep={() => setAsking(false)}
        onDiscard={onClose}
      />
    </>
  );
}
