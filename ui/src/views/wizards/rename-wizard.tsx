// The rename wizard: unsaved edits first, then the new slug with what it rewrites, and
// for a skill or agent whether its `name` follows.
import { useState } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { artifactKey, displayName } from "../../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type BatchResult } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import { typeLabel } from "../../catalogue/type-labels";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog } from "../../components/ui/dialog";
import { openArtifactKey, requestNavigation } from "../../frame/navigation";
import { errorText } from "../../ipc/results";
import { useArtifactList } from "../../query/artifacts";
import { queryKeys } from "../../query/keys";
import { useContextTargets } from "../../query/sync-targets";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useDirtyStore } from "../../stores/dirty";
import { useDraftStore } from "../../stores/drafts";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { trimWhiteSpace } from "../../text/white-space";
import { CountedInput, FieldRow, FlagSwitch } from "../canvas/metadata/field-controls";
import { FIELD_LIMITS } from "../canvas/metadata/field-text";
import { ReferrersSection } from "./referrer-list";
import { forgetArtifact, refreshAfterRename } from "./refresh";
import { agentNameTaken, nameFollowing, renameSlugProblem, textWithName, type RenamableId } from "./rename";
import { RenameResultDialog } from "./rename-result-dialog";
import { useWizardIndex } from "./use-wizard-index";
import "./wizards.css";

export function RenameWizard() {
  const target = useWizardRequestStore((state) => state.renameTarget);
  if (target === null || target.kind === "memory") return null;
  return <RenameDialog key={artifactKey(target)} id={target} />;
}

// Unsaved state of the artifact: its editor's flag, its draft or a draft of an asset file.
export function hasUnsavedState(key: string): boolean {
  if (useDirtyStore.getState().isDirty(key)) return true;
  for (const draft of useDraftStore.getState().drafts.keys()) if (draft === key || draft.startsWith(`${key}::asset::`)) return true;
  return false;
}

type Step = { kind: "precheck" } | { kind: "preview" } | { kind: "interrupted"; result: BatchResult };

function RenameDialog({ id }: { id: RenamableId }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const client = useQueryClient();
  const router = useRouter();
  const key = artifactKey(id);
  const index = useWizardIndex();
  const summary = index.summaries.get(key);
  const isOpen = openArtifactKey(router) === key;
  const [step, setStep] = useState<Step>(() => (hasUnsavedState(key) ? { kind: "precheck" } : { kind: "preview" }));
  const [typed, setTyped] = useState("");
  // While the list loads nothing is known of the name yet.
  const listed = useArtifactList() !== undefined;
  const following = listed ? nameFollowing(id, summary) : null;
  // Null until the user flips it: the default waits for the artifact list.
  const [follow, setFollow] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  const close = () => useWizardRequestStore.getState().close();
  // The core refuses to rename a context that has sync targets; the wizard says so before
  // anything is typed, and offers no Confirm until the targets are known.
  const contextTargets = useContextTargets(id.kind === "context" ? id.slug : null).data;
  const targetCount = id.kind === "context" ? (contextTargets?.length ?? null) : 0;

  if (step.kind === "interrupted") {
    return (
      <RenameResultDialog
        result={step.result}
        onClose={() => {
          close();
          void refreshAfterRename(client);
        }}
      />
    );
  }

  if (step.kind === "precheck") {
    const discard = () => {
      forgetArtifact(id);
      setStep({ kind: "preview" });
    };
    const save = async () => {
      const requestSave = useActiveEditorStore.getState().requestSave;
      if (requestSave === null || (await requestSave())) setStep({ kind: "preview" });
      else close();
    };
    return (
      <AlertDialog
        open
        onDismiss={close}
        title={t("wizard.rename.saveBeforeTitle", { name: summary ? displayName(summary) : id.slug })}
        description={t("wizard.rename.saveBeforeBody")}
      >
        <button type="button" className="vlx-button" data-variant="outline" onClick={close}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" data-variant="destructive" onClick={discard}>
          {t("common.discard")}
        </button>
        {isOpen && (
          <button type="button" className="vlx-button" onClick={() => void save()}>
            {t("common.save")}
          </button>
        )}
      </AlertDialog>
    );
  }

  const slug = trimWhiteSpace(typed);
  const problem = renameSlugProblem(id, typed, index);
  const follows = following !== null && following.available && (follow ?? following.initial);
  const nameTaken = agentNameTaken(id, typed, index, follows);
  const oldName = summary?.title ?? "";

  const blocked = targetCount !== 0;
  const confirm = async () => {
    if (busy || blocked || problem !== null || nameTaken) return;
    setBusy(true);
    const answer = await commands.rename(id, slug);
    if (answer.status === "error") {
      setBusy(false);
      toast.error(t("wizard.rename.renameFailed", { error: errorText(answer.error) ?? "" }));
      return;
    }
    if (answer.data.interrupted) {
      setBusy(false);
      setStep({ kind: "interrupted", result: answer.data });
      return;
    }
    const renamed = { ...id, slug } as RenamableId;
    const nameError = follows ? await updateFollowedName(client, renamed, t) : null;
    forgetArtifact(id);
    await refreshAfterRename(client);
    if (nameError === null) toast.success(t("wizard.rename.renamed"));
    else toast.error(t("wizard.rename.renamedNameFailed", { error: nameError }));
    close();
    if (isOpen) void requestNavigation(router, artifactKey(renamed));
  };

  const body = (
    <div className="vlx-wizard-body">
      {targetCount !== null && targetCount > 0 && (
        <p className="vlx-field-error" role="alert">
          {t.plural("wizard.rename.contextHasTargets", targetCount)}
        </p>
      )}
      <FieldRow label={t("wizard.rename.newSlug")} error={typed !== "" && problem !== null ? t(problem) : nameTaken ? t("wizard.rename.nameTaken") : undefined} htmlFor="vlx-rename-slug">
        <span className="vlx-wizard-mono">
          <CountedInput id="vlx-rename-slug" value={typed} onChange={setTyped} limit={FIELD_LIMITS.slug} placeholder={id.slug} invalid={typed !== "" && problem !== null} disabled={busy || (targetCount ?? 0) > 0} autoFocus onEnter={() => void confirm()} />
        </span>
      </FieldRow>
      {following !== null && (
        <FlagSwitch
          label={problem === null ? t("wizard.rename.nameFollows", { from: oldName, to: slug }) : t("wizard.rename.nameFollowsNewSlug", { from: oldName })}
          checked={follows}
          onChange={setFollow}
          disabled={!following.available || busy}
          hint={following.available ? undefined : t("wizard.rename.nameUnavailable")}
        />
      )}
      <ReferrersSection id={id} empty="wizard.rename.noOtherRefs" countKey="wizard.rename.updatesRefs" />
    </div>
  );

  return (
    <AlertDialog
      open
      onDismiss={() => !busy && close()}
      title={t("wizard.rename.title", { type: typeLabel(id.kind, language), slug: id.slug })}
      description={t("wizard.rename.body")}
      body={body}
    >
      <button type="button" className="vlx-button" data-variant="outline" disabled={busy} onClick={close}>
        {t("common.cancel")}
      </button>
      <button type="button" className="vlx-button" disabled={busy || blocked || problem !== null || nameTaken} onClick={() => void confirm()}>
        {busy ? t("wizard.rename.renaming") : t("common.confirm")}
      </button>
    </AlertDialog>
  );
}

// Best effort after the rename: the renamed file's `name` becomes the new slug. Answers
// the failure's text, or null.
async function updateFollowedName(client: QueryClient, id: ArtifactIdDto & { slug: string }, t: Translator): Promise<string | null> {
  const loaded = await commands.load(id);
  if (loaded.status === "error") return errorText(loaded.error) ?? "";
  let text: string | null;
  try {
    text = await textWithName(id, loaded.data.text, id.slug);
  } catch (error) {
    return errorText(error) ?? "";
  }
  if (text === null) return t("wizard.rename.nameUnavailable");
  const saved = await commands.save(id, text, loaded.data.mtimeMs, loaded.data.text);
  if (saved.status === "error") return errorText(saved.error) ?? "";
  const outcome = saved.data;
  if (outcome.status !== "saved") return "message" in outcome ? outcome.message : outcome.status;
  client.setQueryData(queryKeys.artifact(artifactKey(id)), { text, mtimeMs: outcome.mtime_ms });
  void commands.syncPushArtifact(id);
  return null;
}
