// The new-document wizard: the type choice, then the kind's details, validated as they
// change, and Create, which opens the new artifact.
import { useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { toast } from "sonner";
import { artifactKey } from "../../artifacts/artifact-key";
import { KIND_ICONS } from "../../artifacts/kind-icons";
import { ARTIFACT_KINDS } from "../../artifacts/kinds";
import { commands, type ArtifactKindDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useLanguageStore } from "../../catalogue/language-store";
import { agreeingKey, typeInSentence, typeLabel } from "../../catalogue/type-labels";
import { useTranslator } from "../../catalogue/use-translator";
import { AlertDialog, Dialog } from "../../components/ui/dialog";
import { requestNavigation } from "../../frame/navigation";
import { errorText } from "../../ipc/results";
import { useWizardRequestStore } from "../../stores/wizard-requests";
import { CategoryPicker } from "../canvas/metadata/category-picker";
import { ColorPicker, ContextPicker, CountedInput, CountedTextArea, FieldRow, FlagSwitch, TagInput } from "../canvas/metadata/field-controls";
import { FIELD_LIMITS } from "../canvas/metadata/field-text";
import {
  EMPTY_RECORD,
  hasErrors,
  isEdited,
  newArtifactSpec,
  rederived,
  slugSource,
  validateNewDocument,
  withField,
  type NewDocumentRecord,
} from "./new-document";
import { refreshAfterCreate } from "./refresh";
import { useWizardIndex } from "./use-wizard-index";
import "./wizards.css";

export function NewDocumentWizard() {
  const open = useWizardRequestStore((state) => state.newDocumentOpen);
  const kind = useWizardRequestStore((state) => state.newDocumentKind);
  if (!open) return null;
  return <NewDocumentDialog key={kind ?? ""} initialKind={kind} />;
}

function NewDocumentDialog({ initialKind }: { initialKind: ArtifactKindDto | null }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const client = useQueryClient();
  const router = useRouter();
  const index = useWizardIndex();
  const [step, setStep] = useState<1 | 2>(initialKind === null ? 1 : 2);
  const [kind, setKind] = useState<ArtifactKindDto | null>(initialKind);
  const [record, setRecord] = useState<NewDocumentRecord>(EMPTY_RECORD);
  const [manualSlug, setManualSlug] = useState(false);
  const [busy, setBusy] = useState(false);
  const [askDiscard, setAskDiscard] = useState(false);
  const errors = useMemo(() => (kind === null ? {} : validateNewDocument(kind, record, index)), [kind, record, index]);
  const close = () => useWizardRequestStore.getState().close();

  const requestClose = () => {
    if (busy) return;
    if (isEdited(record)) setAskDiscard(true);
    else close();
  };

  const create = async () => {
    if (kind === null || busy || hasErrors(errors)) return;
    setBusy(true);
    const answer = await commands.createArtifact(newArtifactSpec(kind, record));
    if (answer.status === "error") {
      setBusy(false);
      toast.error(t("wizard.nd.createFailed", { error: errorText(answer.error) ?? "" }));
      return;
    }
    await refreshAfterCreate(client);
    close();
    void requestNavigation(router, artifactKey(answer.data));
  };

  const title = step === 1 || kind === null ? t("wizard.nd.newDocument") : t(agreeingKey("wizard.nd.newType", kind, language), { type: typeLabel(kind, language) });
  return (
    <>
      <Dialog
        open
        onOpenChange={(next) => !next && requestClose()}
        title={title}
        description={step === 1 ? t("wizard.nd.chooseType") : t("wizard.nd.fillDetails")}
        className="vlx-new-document"
        dismissible={!busy}
      >
        {step === 1 || kind === null ? (
          <TypeChoice chosen={kind} onChoose={setKind} />
        ) : (
          <DetailFields
            kind={kind}
            record={record}
            errors={errors}
            manualSlug={manualSlug}
            disabled={busy}
            onField={(field, value) => setRecord((current) => withField(current, kind, field, value, manualSlug))}
            onSlug={(slug) => {
              setManualSlug(true);
              setRecord((current) => ({ ...current, slug }));
            }}
            onRederive={() => {
              setManualSlug(false);
              setRecord((current) => rederived(current, kind));
            }}
            contexts={index.contexts}
            namedContexts={index.namedContexts}
            vocabulary={index.vocabulary}
            language={language}
          />
        )}
        <div className="vlx-dialog-footer">
          {step === 1 ? (
            <button type="button" className="vlx-button" disabled={kind === null} onClick={() => setStep(2)}>
              {t("common.next")}
            </button>
          ) : (
            <>
              {initialKind === null && (
                <button type="button" className="vlx-button" data-variant="outline" disabled={busy} onClick={() => setStep(1)}>
                  {t("common.back")}
                </button>
              )}
              <button type="button" className="vlx-button" disabled={busy || hasErrors(errors)} onClick={() => void create()}>
                {busy ? t("common.creating") : t("common.create")}
              </button>
            </>
          )}
        </div>
      </Dialog>
      <AlertDialog open={askDiscard} onDismiss={() => setAskDiscard(false)} title={t("wizard.nd.discardTitle")} description={t("wizard.nd.discardBody")}>
        <button type="button" className="vlx-button" data-variant="outline" onClick={() => setAskDiscard(false)}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" data-variant="destructive" onClick={close}>
          {t("common.discard")}
        </button>
      </AlertDialog>
    </>
  );
}

function TypeChoice({ chosen, onChoose }: { chosen: ArtifactKindDto | null; onChoose(kind: ArtifactKindDto): void }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  return (
    <div className="vlx-wizard-types">
      {ARTIFACT_KINDS.map((kind) => {
        const Icon = KIND_ICONS[kind];
        return (
          <button key={kind} type="button" className="vlx-wizard-type" aria-pressed={chosen === kind} onClick={() => onChoose(kind)}>
            <Icon aria-hidden="true" />
            <strong>{typeLabel(kind, language)}</strong>
            <span>{t(`wizard.typeDesc.${kind}` as TextKey)}</span>
          </button>
        );
      })}
    </div>
  );
}

interface DetailProps {
  kind: ArtifactKindDto;
  record: NewDocumentRecord;
  errors: ReturnType<typeof validateNewDocument>;
  manualSlug: boolean;
  disabled: boolean;
  onField<K extends keyof NewDocumentRecord>(field: K, value: NewDocumentRecord[K]): void;
  onSlug(slug: string): void;
  onRederive(): void;
  contexts: readonly string[];
  namedContexts: readonly string[];
  vocabulary: readonly string[];
  language: ReturnType<typeof useLanguageStore.getState>["language"];
}

const ID = (field: string) => `vlx-nd-${field}`;

function DetailFields(props: DetailProps) {
  const t = useTranslator();
  const { kind, record, errors, disabled, onField } = props;
  const type = typeInSentence(kind, props.language);
  const error = (key: TextKey | undefined) => (key === undefined ? undefined : t(key, { type }));
  const source = slugSource(kind);
  const scoped = kind === "skill" || kind === "command" || kind === "agent" || kind === "memory";

  const titleField = (
    <FieldRow key="title" label={t("wizard.nd.fieldTitle")} error={error(errors.title)} htmlFor={ID("title")}>
      <CountedInput id={ID("title")} value={record.title} onChange={(value) => onField("title", value)} limit={FIELD_LIMITS.title} placeholder={t("wizard.nd.phTitle")} invalid={errors.title !== undefined} disabled={disabled} autoFocus />
    </FieldRow>
  );
  const nameField = (
    <FieldRow key="name" label={t("wizard.nd.fieldName")} error={error(errors.name)} htmlFor={ID("name")}>
      <CountedInput id={ID("name")} value={record.name} onChange={(value) => onField("name", value)} limit={FIELD_LIMITS.name} placeholder={t("wizard.nd.phName")} invalid={errors.name !== undefined} disabled={disabled} autoFocus />
    </FieldRow>
  );
  const slugField = (
    <FieldRow key="slug" label="Slug" error={error(errors.slug)} htmlFor={ID("slug")}>
      <span className="vlx-wizard-mono">
        <CountedInput id={ID("slug")} value={record.slug} onChange={props.onSlug} limit={FIELD_LIMITS.slug} placeholder={t("wizard.nd.phSlug")} invalid={errors.slug !== undefined} disabled={disabled} autoFocus={kind === "command"} />
      </span>
      <p className="vlx-field-hint">{source === null ? t("wizard.nd.slugHintManual") : t("wizard.nd.slugHint")}</p>
      {props.manualSlug && source !== null && (
        <button type="button" className="vlx-button" data-variant="ghost" data-size="sm" disabled={disabled} onClick={props.onRederive}>
          {t("wizard.nd.rederiveSlug")}
        </button>
      )}
    </FieldRow>
  );
  const descriptionField = (
    <FieldRow key="description" label={t("wizard.nd.fieldDescription")} error={error(errors.description)} htmlFor={ID("description")}>
      <CountedTextArea id={ID("description")} rows={2} value={record.description} onChange={(value) => onField("description", value)} limit={FIELD_LIMITS.description} placeholder={t("wizard.nd.phDescription")} invalid={errors.description !== undefined} disabled={disabled} />
    </FieldRow>
  );
  const softContext = (
    <FieldRow key="context" label={t(kind === "flow" ? "wizard.nd.fieldContextRefOptional" : "wizard.nd.fieldContextOptional")}>
      <ContextPicker value={record.context} onChange={(value) => onField("context", value)} contexts={props.contexts} disabled={disabled} label={t(kind === "flow" ? "wizard.nd.fieldContextRefOptional" : "wizard.nd.fieldContextOptional")} />
    </FieldRow>
  );
  const scopeField = (
    <FieldRow key="scope" label={t("wizard.nd.fieldContext")}>
      <ContextPicker scope value={record.contextScope} onChange={(value) => onField("contextScope", value)} contexts={props.namedContexts} disabled={disabled} label={t("wizard.nd.fieldContext")} />
    </FieldRow>
  );
  const argumentField = (
    <FieldRow key="argumentHint" label={t("wizard.nd.fieldArgHint")} htmlFor={ID("argument-hint")}>
      <CountedInput id={ID("argument-hint")} value={record.argumentHint} onChange={(value) => onField("argumentHint", value)} limit={FIELD_LIMITS.argumentHint} placeholder={t("wizard.nd.phArgHint")} disabled={disabled} />
    </FieldRow>
  );
  const colorField = (
    <FieldRow key="color" label={t("wizard.nd.fieldColor")}>
      <ColorPicker value={record.color} onChange={(value) => onField("color", value)} disabled={disabled} />
    </FieldRow>
  );
  const pathField = (
    <FieldRow key="path" label={t("wizard.nd.fieldPath")} error={error(errors.memoryPath)} htmlFor={ID("path")}>
      <span className="vlx-wizard-mono">
        <CountedInput id={ID("path")} value={record.memoryPath} onChange={(value) => onField("memoryPath", value)} limit={FIELD_LIMITS.memoryPath} placeholder="AGENTS.md" invalid={errors.memoryPath !== undefined} disabled={disabled} />
      </span>
      <p className="vlx-field-hint">{t("wizard.nd.memoryPathHint")}</p>
    </FieldRow>
  );
  const categoryField = (
    <FieldRow key="category" label={t("canvas.fieldCategory")}>
      <CategoryPicker kind={kind} value={record.category} onChange={(value) => onField("category", value)} disabled={disabled} />
    </FieldRow>
  );
  const tagsField = (
    <FieldRow key="tags" label={t("canvas.fieldTags")} error={error(errors.tags)}>
      <TagInput tags={record.tags} onChange={(tags) => onField("tags", tags)} vocabulary={props.vocabulary} disabled={disabled} />
    </FieldRow>
  );
  const flags = [
    <FlagSwitch key="featured" label={t("canvas.fieldFeatured")} checked={record.featured} onChange={(on) => onField("featured", on)} disabled={disabled} />,
    <FlagSwitch key="draft" label={t("canvas.fieldDraft")} checked={record.draft} onChange={(on) => onField("draft", on)} disabled={disabled} />,
  ];

  let fields;
  switch (kind) {
    case "content":
    case "prompt":
    case "flow":
      fields = [titleField, slugField, descriptionField, softContext, categoryField, tagsField, ...flags];
      break;
    case "context":
      fields = [titleField, slugField, descriptionField, categoryField];
      break;
    case "skill":
      fields = [nameField, slugField, descriptionField, scopeField, categoryField, tagsField, ...flags];
      break;
    case "command":
      fields = [slugField, descriptionField, scopeField, argumentField, categoryField, tagsField, ...flags];
      break;
    case "agent":
      fields = [nameField, slugField, descriptionField, scopeField, colorField, categoryField, tagsField, ...flags];
      break;
    case "memory":
      fields = [scopeField, pathField, categoryField, ...flags];
  }
  return <div className="vlx-wizard-fields" data-scoped={scoped || undefined}>{fields}</div>;
}
