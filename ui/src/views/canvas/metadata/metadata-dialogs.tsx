// The metadata dialogs of the agent, command, skill and content editors.
import { useMemo, useState, type ReactNode } from "react";
import type { ArtifactIdDto, ArtifactKindDto } from "../../../bindings";
import type { TextKey } from "../../../catalogue/en";
import { useTranslator } from "../../../catalogue/use-translator";
import { AlertDialog, Dialog } from "../../../components/ui/dialog";
import { coreRefusalText } from "../../../frontmatter/core-reading";
import { rawFieldValue, shownValue } from "../../../frontmatter/core-types";
import { frontMatterError, frontMatterOut } from "../../../frontmatter/front-matter";
import { readContentType, readFlag, readString, readTags, readTextList, setCategory, setClearable, setContentType, setField, setFlag, setMended, setOneOfList, setSwitch, setTags } from "../../../frontmatter/fields";
import { discardSession, isSessionDirty, takeSnapshot, type SessionSnapshot } from "../../../frontmatter/metadata-session";
import { useArtifactList } from "../../../query/artifacts";
import type { FieldErrors } from "../../../validation/document-validators";
import type { DocumentEditor } from "../document-editor";
import { useCanvasReadOnly } from "../editor-handle";
import { CategoryPicker } from "./category-picker";
import { ColorPicker, ContextList, ContextPicker, CountedInput, CountedTextArea, FieldRow, FlagSwitch, SlugField, TagInput, TextField, ToolChips, UsedByList } from "./field-controls";
import { useWizardRequestStore } from "../../../stores/wizard-requests";
import { FIELD_LIMITS, tagVocabulary } from "./field-text";

export function useTagVocabulary(): string[] {
  const list = useArtifactList();
  return useMemo(() => tagVocabulary((list ?? []).map((summary) => summary.tags)), [list]);
}

// What a dialog asks of its editor: the document, its field edits and the save; with
// `setFrontMatter`, a front matter that cannot be saved is offered as its YAML to mend.
// With `coreReading`, the refusal shown is the core's, as its last reading says;
// `rewrite` is the core's word on the last field edit. An editor that reads a whole-YAML
// file itself (a flow, a context) gives its own `refusal` of the text, and `yamlLocked`
// where its lock holds only because of that refusal, so the YAML can still be mended.
export type MetadataDoc = Pick<DocumentEditor, "editor" | "edit" | "requestSave" | "saving" | "dirty"> &
  Partial<Pick<DocumentEditor, "setFrontMatter" | "coreReading" | "rewrite">> & { refusal?: string | null; yamlLocked?: boolean };

interface FieldsProps {
  doc: MetadataDoc;
  errors: FieldErrors;
  disabled: boolean;
}

// A value the core cannot take as a text (a list, a map) shows as written, on one line in
// flow style, and is mended in place: what is typed replaces it as a text. The field keeps
// this form while the dialog is open, so typing never swaps the control under the cursor.
function Mendable({ doc, field, disabled, children }: { doc: MetadataDoc; field: string; disabled: boolean; children: ReactNode }) {
  const raw = rawFieldValue(doc.editor.document, field);
  const [mending, setMending] = useState(raw !== null);
  if (raw !== null && !mending) setMending(true);
  if (!mending) return children;
  return (
    <TextField
      monospace
      label={field}
      value={shownValue(doc.editor.document, field)}
      disabled={disabled}
      onChange={(value) => doc.edit((d) => setMended(d, field, value))}
    />
  );
}

// A context key: one slug picked, or, where the file holds a list of them (which the core
// refuses), that list edited as a list through the same field edits, so a pick adds to it
// and no item goes unless removed. The list form stays while the dialog is open, so
// removing down to one item never swaps the control.
function ContextField({ doc, field, contexts, disabled, label, onEditCurrent }: {
  doc: MetadataDoc;
  field: string;
  contexts: readonly string[];
  disabled: boolean;
  label?: string;
  onEditCurrent?: () => void;
}) {
  const document = doc.editor.document;
  const listed = readTextList(document, field);
  const [asList, setAsList] = useState(listed !== null);
  if (listed !== null && !asList) setAsList(true);
  if (asList) {
    const value = readString(document, field);
    const items = listed ?? (value === "" ? [] : [value]);
    return <ContextList items={items} contexts={contexts} disabled={disabled} label={label ?? field} onChange={(next) => doc.edit((d) => setOneOfList(d, field, next))} />;
  }
  return (
    <Mendable doc={doc} field={field} disabled={disabled}>
      <ContextPicker value={readString(document, field)} contexts={contexts} disabled={disabled} label={label} onChange={(value) => doc.edit((d) => setClearable(d, field, value))} onEditCurrent={onEditCurrent} />
    </Mendable>
  );
}

function ClassificationFields({ doc, errors, disabled, kind }: FieldsProps & { kind: ArtifactKindDto }) {
  const t = useTranslator();
  const vocabulary = useTagVocabulary();
  const document = doc.editor.document;
  return (
    <>
      <FieldRow label={t("canvas.fieldCategory")} error={errors.category}>
        <CategoryPicker kind={kind} value={readString(document, "category")} disabled={disabled} onChange={(key) => doc.edit((d) => setCategory(d, key))} />
      </FieldRow>
      <FieldRow label={t("canvas.fieldTags")} error={errors.tags}>
        <TagInput tags={readTags(document)} vocabulary={vocabulary} disabled={disabled} onChange={(tags) => doc.edit((d) => setTags(d, tags))} />
      </FieldRow>
      <FlagSwitch label={t("canvas.fieldFeatured")} checked={readFlag(document, "featured")} disabled={disabled} onChange={(on) => doc.edit((d) => setFlag(d, "featured", on))} />
      <FlagSwitch label={t("canvas.fieldDraft")} checked={readFlag(document, "draft")} disabled={disabled} onChange={(on) => doc.edit((d) => setFlag(d, "draft", on))} />
    </>
  );
}

const REWRITE_TEXTS = {
  flowMap: "canvas.frontMatterRewrite_flowMap",
  complexKey: "canvas.frontMatterRewrite_complexKey",
  alias: "canvas.frontMatterRewrite_alias",
  patch: "canvas.frontMatterRewrite_patch",
} as const satisfies Record<string, TextKey>;

// The core's refusal of the text, in its words and with its line (or the refusal of an
// editor that reads its whole-YAML file itself); then the YAML itself to mend, which stays
// on screen while the dialog is open once shown, so mending never swaps the control.
function ParseError({ doc }: { doc: MetadataDoc }) {
  const t = useTranslator();
  const locked = useCanvasReadOnly();
  // An editor the core reads for shows the core's last reading alone, none before it comes.
  const core = doc.coreReading?.reading ?? null;
  const error = doc.coreReading !== undefined ? core && coreRefusalText(core, t) : doc.refusal !== undefined ? doc.refusal : frontMatterError(doc.editor.document);
  const [mending, setMending] = useState(error !== null);
  if (error !== null && !mending) setMending(true);
  const setFrontMatter = doc.setFrontMatter;
  // Said before the first edit from the reading, and after one from the writer's answer.
  const rewrite = error === null ? (doc.rewrite ?? core?.rewrite ?? null) : null;
  return (
    <>
      {rewrite !== null && (
        <div className="vlx-alert" data-tone="warning" role="status">
          {t(REWRITE_TEXTS[rewrite as keyof typeof REWRITE_TEXTS] ?? "canvas.frontMatterRewrite_patch")}
        </div>
      )}
      {error !== null && (
        <div className="vlx-alert" data-tone="destructive" role="alert">
          {t("validation.frontmatterUnparseable", { error })}
        </div>
      )}
      {mending && setFrontMatter && (
        <FieldRow label={t("canvas.fieldFrontMatter")}>
          <textarea
            className="vlx-textarea"
            data-mono=""
            aria-label={t("canvas.fieldFrontMatter")}
            spellCheck={false}
            rows={6}
            disabled={doc.yamlLocked ?? locked}
            value={frontMatterOut(doc.editor.frontmatterText)}
            onChange={(event) => setFrontMatter(event.target.value)}
          />
        </FieldRow>
      )}
    </>
  );
}

function StatusText({ errorCount, dirty }: { errorCount: number; dirty: boolean }) {
  const t = useTranslator();
  if (errorCount > 0) return <span className="vlx-modal-status" data-tone="destructive">{t("canvas.modalStatusInvalid")}</span>;
  if (dirty) return <span className="vlx-modal-status" data-tone="ok">{t("canvas.modalStatusOk")}</span>;
  return <span className="vlx-modal-status" data-tone="muted">{t("canvas.modalStatusClean")}</span>;
}

function Footer({ errorCount, dirty, saving, onCancel, onSave }: { errorCount: number; dirty: boolean; saving: boolean; onCancel(): void; onSave(): void }) {
  const t = useTranslator();
  const locked = useCanvasReadOnly();
  return (
    <div className="vlx-dialog-footer">
      <StatusText errorCount={errorCount} dirty={dirty} />
      <button type="button" className="vlx-button" data-variant="outline" onClick={onCancel}>
        {t("common.cancel")}
      </button>
      <button type="button" className="vlx-button" disabled={!dirty || errorCount > 0 || locked || saving} onClick={onSave}>
        {t(saving ? "common.saving" : "common.save")}
      </button>
    </div>
  );
}

type DialogKind = "agent" | "command" | "skill" | "prompt" | "flow";

const DIALOG_TEXTS = {
  prompt: ["canvas.promptMetadataTitle", "canvas.promptMetadataSubtitle"],
  flow: ["canvas.flowMetadataTitle", "canvas.flowMetadataSubtitle"],
  agent: ["canvas.agentMetadataTitle", "canvas.agentMetadataSubtitle"],
  command: ["canvas.commandMetadataTitle", "canvas.commandMetadataSubtitle"],
  skill: ["canvas.skillMetadataTitle", "canvas.skillMetadataSubtitle"],
} as const;

interface SessionDialogProps {
  kind: DialogKind;
  open: boolean;
  onClose(): void;
  doc: MetadataDoc;
  errors: FieldErrors;
  errorCount: number;
  slug: string;
  name: string;
  // A skill's and a prompt's slug field offers the rename wizard.
  onRename?: () => void;
  // The prompt's: its used-by list and the contexts its tag may name.
  id?: ArtifactIdDto;
  contexts?: readonly string[];
  // The flow's: the fields whose problem is only a warning (a context not found), and the
  // editing of its bound context in place, offered while that context exists.
  warnings?: readonly string[];
  onEditContext?: () => void;
}

function AgentFields({ doc, errors, disabled }: FieldsProps) {
  const t = useTranslator();
  const document = doc.editor.document;
  return (
    <>
      <FieldRow label={t("canvas.fieldName")} error={errors.name}>
        <Mendable doc={doc} field="name" disabled={disabled}>
          <CountedInput value={readString(document, "name")} limit={FIELD_LIMITS.name} label={t("canvas.fieldName")} placeholder={t("canvas.phAgentName")} invalid={Boolean(errors.name)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "name", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldDescription")} error={errors.description}>
        <Mendable doc={doc} field="description" disabled={disabled}>
          <CountedTextArea value={readString(document, "description")} limit={FIELD_LIMITS.description} label={t("canvas.fieldDescription")} placeholder={t("canvas.phAgentDescription")} invalid={Boolean(errors.description)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "description", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldTools")}>
        <Mendable doc={doc} field="tools" disabled={disabled}>
          <ToolChips value={readString(document, "tools")} placeholder={t("canvas.phAddTool")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "tools", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldModel")}>
        <Mendable doc={doc} field="model" disabled={disabled}>
          <TextField value={readString(document, "model")} placeholder={t("canvas.phInheritsModel")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "model", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldColor")} error={errors.color}>
        <Mendable doc={doc} field="color" disabled={disabled}>
          <ColorPicker value={readString(document, "color")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "color", value))} />
        </Mendable>
      </FieldRow>
    </>
  );
}

function CommandFields({ doc, errors, disabled }: FieldsProps) {
  const t = useTranslator();
  const document = doc.editor.document;
  return (
    <>
      <FieldRow label={t("canvas.fieldDescription")} error={errors.description}>
        <Mendable doc={doc} field="description" disabled={disabled}>
          <CountedTextArea value={readString(document, "description")} limit={FIELD_LIMITS.description} label={t("canvas.fieldDescription")} placeholder={t("canvas.phCommandDescription")} invalid={Boolean(errors.description)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "description", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldAllowedTools")}>
        <Mendable doc={doc} field="allowed-tools" disabled={disabled}>
          <ToolChips value={readString(document, "allowed-tools")} placeholder={t("canvas.phAddTool")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "allowed-tools", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldArgumentHint")}>
        <Mendable doc={doc} field="argument-hint" disabled={disabled}>
          <CountedInput value={readString(document, "argument-hint")} limit={FIELD_LIMITS.argumentHint} label={t("canvas.fieldArgumentHint")} placeholder={t("canvas.phArgumentHint")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "argument-hint", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldModel")}>
        <Mendable doc={doc} field="model" disabled={disabled}>
          <TextField value={readString(document, "model")} placeholder={t("canvas.phInheritsModel")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "model", value))} />
        </Mendable>
      </FieldRow>
    </>
  );
}

// The skill's identity comes first: its slug, whose rename waits for the rename wizard.
function SkillFields({ doc, errors, disabled, slug, onRename }: FieldsProps & { slug: string; onRename?: () => void }) {
  const t = useTranslator();
  const document = doc.editor.document;
  return (
    <>
      <FieldRow label={t("canvas.fieldSlug")} error={errors.slug}>
        <SlugField slug={slug} onRename={disabled ? undefined : onRename} />
      </FieldRow>
      <FieldRow label={t("canvas.fieldName")} error={errors.name}>
        <Mendable doc={doc} field="name" disabled={disabled}>
          <CountedInput value={readString(document, "name")} limit={FIELD_LIMITS.name} label={t("canvas.fieldName")} placeholder={t("canvas.phSkillName")} invalid={Boolean(errors.name)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "name", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldDescription")} error={errors.description}>
        <Mendable doc={doc} field="description" disabled={disabled}>
          <CountedTextArea value={readString(document, "description")} limit={FIELD_LIMITS.description} rows={2} label={t("canvas.fieldDescription")} placeholder={t("canvas.phSkillDescription")} invalid={Boolean(errors.description)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "description", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldAllowedTools")}>
        <Mendable doc={doc} field="allowed-tools" disabled={disabled}>
          <ToolChips value={readString(document, "allowed-tools")} placeholder={t("canvas.phAddTool")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "allowed-tools", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldModel")}>
        <Mendable doc={doc} field="model" disabled={disabled}>
          <TextField value={readString(document, "model")} placeholder={t("canvas.phInheritsModel")} disabled={disabled} onChange={(value) => doc.edit((d) => setClearable(d, "model", value))} />
        </Mendable>
      </FieldRow>
      <FlagSwitch
        label={t("canvas.disableModelInvocation")}
        hint={t("canvas.disableModelInvocationHelp")}
        checked={readFlag(document, "disable-model-invocation")}
        disabled={disabled}
        onChange={(on) => doc.edit((d) => setSwitch(d, "disable-model-invocation", on))}
      />
    </>
  );
}

// The prompt's identity, then its context tag: it classifies and names the keys the body
// may use, and binds nothing.
function PromptFields({ doc, errors, disabled, slug, contexts, onRename }: FieldsProps & { slug: string; contexts: readonly string[]; onRename?: () => void }) {
  const t = useTranslator();
  const document = doc.editor.document;
  const context = readString(document, "context");
  const missing = context !== "" && !contexts.includes(context);
  return (
    <>
      <FieldRow label={t("canvas.fieldSlug")} error={errors.slug}>
        <SlugField slug={slug} onRename={disabled ? undefined : onRename} />
      </FieldRow>
      <FieldRow label={t("canvas.fieldTitle")} error={errors.title}>
        <Mendable doc={doc} field="title" disabled={disabled}>
          <CountedInput value={readString(document, "title")} limit={FIELD_LIMITS.title} label={t("canvas.fieldTitle")} placeholder={t("canvas.phHumanTitle")} invalid={Boolean(errors.title)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "title", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldDescription")} error={errors.description}>
        <Mendable doc={doc} field="description" disabled={disabled}>
          <CountedTextArea value={readString(document, "description")} limit={FIELD_LIMITS.description} rows={2} label={t("canvas.fieldDescription")} placeholder={t("canvas.phPromptDescription")} invalid={Boolean(errors.description)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "description", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldContextSection")}>
        <div className="vlx-ctx-card">
          <p className="vlx-ctx-card-title">
            {t("canvas.promptCtxTitle")} <code>context</code>
          </p>
          <p className="vlx-muted">{t("canvas.promptCtxDesc1")}</p>
          <p className="vlx-muted">{t("canvas.promptCtxDesc2")}</p>
          <ContextField doc={doc} field="context" contexts={contexts} disabled={disabled} />
          {missing && <p className="vlx-field-error" data-tone="warning">{t("canvas.promptCtxBroken")}</p>}
        </div>
      </FieldRow>
    </>
  );
}

// The flow's identity, then its two context fields: the binding, which resolves, and the
// tag, which only classifies.
function FlowFields({ doc, errors, disabled, slug, contexts, onRename, missing, onEditContext }: FieldsProps & { slug: string; contexts: readonly string[]; onRename?: () => void; missing: (field: string) => boolean; onEditContext?: () => void }) {
  const t = useTranslator();
  const document = doc.editor.document;
  const card = (field: "context_ref" | "context", title: string, lines: readonly string[]) => (
    <div className="vlx-ctx-card" data-missing={missing(field) || undefined}>
      <p className="vlx-ctx-card-title">
        {title} <code>{field}</code>
      </p>
      {lines.map((line) => (
        <p key={line} className="vlx-muted">{line}</p>
      ))}
      <ContextField doc={doc} field={field} contexts={contexts} disabled={disabled} label={title} onEditCurrent={field === "context_ref" ? onEditContext : undefined} />
      {errors[field] && <p className="vlx-field-error" data-tone={missing(field) ? "warning" : undefined}>{errors[field]}</p>}
    </div>
  );
  return (
    <>
      <FieldRow label={t("canvas.fieldSlug")} error={errors.slug}>
        <SlugField slug={slug} onRename={disabled ? undefined : onRename} />
      </FieldRow>
      <FieldRow label={t("canvas.fieldTitle")} error={errors.title}>
        <Mendable doc={doc} field="title" disabled={disabled}>
          <CountedInput value={readString(document, "title")} limit={FIELD_LIMITS.title} label={t("canvas.fieldTitle")} placeholder={t("canvas.phHumanTitle")} invalid={Boolean(errors.title)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "title", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldDescription")} error={errors.description}>
        <Mendable doc={doc} field="description" disabled={disabled}>
          <CountedTextArea value={readString(document, "description")} limit={FIELD_LIMITS.description} rows={2} label={t("canvas.fieldDescription")} placeholder={t("canvas.phFlowDescription")} invalid={Boolean(errors.description)} disabled={disabled} onChange={(value) => doc.edit((d) => setField(d, "description", value))} />
        </Mendable>
      </FieldRow>
      <FieldRow label={t("canvas.fieldContextSection")}>
        {card("context_ref", t("canvas.ctxBindTitle"), [t("canvas.ctxBindDesc1"), t("canvas.ctxBindDesc2")])}
        {card("context", t("canvas.ctxTagTitle"), [t("canvas.ctxTagDesc1"), t("canvas.ctxTagDesc2")])}
      </FieldRow>
    </>
  );
}

// Agent, command, skill, prompt and flow: the fields as they were when the dialog opened can be
// restored.
export function SessionMetadataDialog({ kind, open, onClose, doc, errors, errorCount, slug, name, onRename, id, contexts = [], warnings = [], onEditContext }: SessionDialogProps) {
  const t = useTranslator();
  const locked = useCanvasReadOnly();
  const [snapshot, setSnapshot] = useState<SessionSnapshot | null>(null);
  // The front matter's YAML when the dialog opened, once the user edits it as text: a
  // discard then puts back the whole of it.
  const [openedYaml, setOpenedYaml] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  if (open && snapshot === null) setSnapshot(takeSnapshot(kind, doc.editor.document));
  if (!open && snapshot !== null) {
    setSnapshot(null);
    setOpenedYaml(null);
  }
  const dirty = snapshot !== null && (openedYaml !== null || isSessionDirty(kind, snapshot, doc.editor.document));
  const setFrontMatter = doc.setFrontMatter;
  const yamlDoc: MetadataDoc = {
    ...doc,
    setFrontMatter:
      setFrontMatter &&
      ((yaml) => {
        if (openedYaml === null) setOpenedYaml(frontMatterOut(doc.editor.frontmatterText));
        setFrontMatter(yaml);
      }),
  };
  const [invalidNote, setInvalidNote] = useState(false);

  const save = async (): Promise<void> => {
    if (await doc.requestSave()) {
      setAsking(false);
      onClose();
    }
  };
  const close = () => (dirty ? setAsking(true) : onClose());
  const [title, subtitle] = DIALOG_TEXTS[kind];
  const Fields = kind === "agent" ? AgentFields : CommandFields;
  return (
    <>
      <Dialog open={open} onOpenChange={(next) => !next && close()} title={t(title)} description={t(subtitle)}>
        {kind === "prompt" || kind === "flow" ? (
          <div className="vlx-metadata-form">
            <ParseError doc={yamlDoc} />
            {kind === "prompt" ? (
              <PromptFields doc={doc} errors={errors} disabled={locked} slug={slug} contexts={contexts} onRename={onRename} />
            ) : (
              <FlowFields doc={doc} errors={errors} disabled={locked} slug={slug} contexts={contexts} onRename={onRename} missing={(field) => warnings.includes(field)} onEditContext={onEditContext} />
            )}
            <ClassificationFields kind={kind} doc={doc} errors={errors} disabled={locked} />
            {id && (
              <FieldRow label={t("canvas.fieldUsedBy")}>
                <UsedByList id={id} empty={t("canvas.notReferencedArtifact")} />
              </FieldRow>
            )}
          </div>
        ) : kind === "skill" ? (
          <div className="vlx-metadata-form">
            <SkillFields doc={doc} errors={errors} disabled={locked} slug={slug} onRename={onRename} />
            <ClassificationFields kind={kind} doc={doc} errors={errors} disabled={locked} />
            <ParseError doc={yamlDoc} />
          </div>
        ) : (
          <div className="vlx-metadata-form">
            <ParseError doc={yamlDoc} />
            <Fields doc={doc} errors={errors} disabled={locked} />
            <ClassificationFields kind={kind} doc={doc} errors={errors} disabled={locked} />
            <FieldRow label={t("canvas.fieldSlug")} error={errors.slug}>
              <SlugField slug={slug} />
            </FieldRow>
          </div>
        )}
        <Footer errorCount={errorCount} dirty={dirty} saving={doc.saving} onCancel={close} onSave={() => void save()} />
      </Dialog>
      <AlertDialog
        open={asking}
        onDismiss={() => setAsking(false)}
        title={t("chrome.navigateDirtyTitle", { name })}
        description={invalidNote ? t("canvas.modalStatusInvalid") : t("chrome.navigateDirtyBody", { name })}
      >
        <button type="button" className="vlx-button" data-variant="outline" onClick={() => setAsking(false)}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="vlx-button"
          data-variant="outline"
          onClick={() => {
            if (openedYaml !== null && setFrontMatter) setFrontMatter(openedYaml);
            else if (snapshot) doc.edit((document) => discardSession(kind, snapshot, document));
            setOpenedYaml(null);
            setAsking(false);
            setInvalidNote(false);
            onClose();
          }}
        >
          {t("common.discard")}
        </button>
        <button type="button" className="vlx-button" onClick={() => (errorCount > 0 ? setInvalidNote(true) : void save())}>
          {t(doc.saving ? "common.saving" : "common.save")}
        </button>
      </AlertDialog>
    </>
  );
}

interface ContentDialogProps {
  open: boolean;
  onClose(): void;
  id: ArtifactIdDto;
  doc: DocumentEditor;
  errors: FieldErrors;
  errorCount: number;
  contexts: readonly string[];
}

// Content: edits stay as the artifact's unsaved changes when the dialog closes.
export function ContentMetadataDialog({ open, onClose, id, doc, errors, errorCount, contexts }: ContentDialogProps) {
  const t = useTranslator();
  const locked = useCanvasReadOnly();
  const document = doc.editor.document;
  const type = readContentType(document);
  const save = async () => {
    if (await doc.requestSave()) onClose();
  };
  const typeTab = (value: "simple" | "xml", label: ReactNode) => (
    <button type="button" role="tab" aria-selected={type === value} className="vlx-tab" disabled={locked} onClick={() => doc.edit((d) => setContentType(d, value))}>
      {label}
    </button>
  );
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()} title={t("canvas.metadataTitle")} description={t("canvas.metadataSubtitle")}>
      <div className="vlx-metadata-form">
        <ParseError doc={doc} />
        <div className="vlx-field-pair">
          <FieldRow label={t("canvas.fieldSlug")} error={errors.slug}>
            <SlugField
              slug={readString(document, "slug")}
              onRename={
                locked
                  ? undefined
                  : () => {
                      onClose();
                      useWizardRequestStore.getState().requestRename(id);
                    }
              }
            />
          </FieldRow>
          <FieldRow label={t("canvas.contentType")}>
            <div role="tablist" aria-label={t("canvas.contentType")} className="vlx-tabs">
              {typeTab("simple", t("canvas.typeSimple"))}
              {typeTab("xml", "XML")}
            </div>
          </FieldRow>
        </div>
        <FieldRow label={t("canvas.fieldTitle")} error={errors.title}>
          <Mendable doc={doc} field="title" disabled={locked}>
            <CountedInput value={readString(document, "title")} limit={FIELD_LIMITS.title} label={t("canvas.fieldTitle")} placeholder={t("canvas.phHumanTitle")} invalid={Boolean(errors.title)} disabled={locked} onChange={(value) => doc.edit((d) => setField(d, "title", value))} />
          </Mendable>
        </FieldRow>
        <FieldRow label={t("canvas.fieldDescription")} error={errors.description}>
          <Mendable doc={doc} field="description" disabled={locked}>
            <CountedTextArea value={readString(document, "description")} limit={FIELD_LIMITS.description} label={t("canvas.fieldDescription")} placeholder={t("canvas.phContentDescription")} invalid={Boolean(errors.description)} disabled={locked} onChange={(value) => doc.edit((d) => setField(d, "description", value))} />
          </Mendable>
        </FieldRow>
        <FieldRow label={t("canvas.fieldContext")}>
          <ContextField doc={doc} field="context" contexts={contexts} disabled={locked} />
        </FieldRow>
        <ClassificationFields kind="content" doc={doc} errors={errors} disabled={locked} />
        <FieldRow label={t("canvas.fieldUsedBy")}>
          <UsedByList id={id} empty={t("canvas.notReferencedAnything")} />
        </FieldRow>
      </div>
      <Footer errorCount={errorCount} dirty={doc.dirty} saving={doc.saving} onCancel={onClose} onSave={() => void save()} />
    </Dialog>
  );
}

interface ContextDialogProps {
  open: boolean;
  onClose(): void;
  doc: MetadataDoc;
  errors: FieldErrors;
  errorCount: number;
  slug: string;
  // The global page's identity is fixed.
  readOnly: boolean;
  onRename?: () => void;
}

// A context's identity; its values and targets stay in the editor.
export function ContextMetadataDialog({ open, onClose, doc, errors, errorCount, slug, readOnly, onRename }: ContextDialogProps) {
  const t = useTranslator();
  const document = doc.editor.document;
  const save = async () => {
    if (await doc.requestSave()) onClose();
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()} title={t("canvas.ctxMetadataTitle")} description={t("canvas.ctxMetadataSubtitle")}>
      <div className="vlx-metadata-form">
        <ParseError doc={doc} />
        <FieldRow label={t("canvas.fieldSlug")} error={errors.slug}>
          <SlugField slug={slug} onRename={readOnly ? undefined : onRename} />
        </FieldRow>
        <FieldRow label={t("canvas.fieldTitle")} error={errors.title}>
          <Mendable doc={doc} field="title" disabled={readOnly}>
            <CountedInput value={readString(document, "title")} limit={FIELD_LIMITS.title} label={t("canvas.fieldTitle")} placeholder={t("canvas.phContextTitle")} invalid={Boolean(errors.title)} disabled={readOnly} onChange={(value) => doc.edit((d) => setField(d, "title", value))} />
          </Mendable>
        </FieldRow>
        <FieldRow label={t("canvas.fieldDescription")} error={errors.description}>
          <Mendable doc={doc} field="description" disabled={readOnly}>
            <CountedTextArea value={readString(document, "description")} limit={FIELD_LIMITS.description} rows={2} label={t("canvas.fieldDescription")} placeholder={t("canvas.phContextDescription")} invalid={Boolean(errors.description)} disabled={readOnly} onChange={(value) => doc.edit((d) => setField(d, "description", value))} />
          </Mendable>
        </FieldRow>
        {!readOnly && (
          <FieldRow label={t("canvas.fieldCategory")} error={errors.category}>
            <CategoryPicker kind="context" value={readString(document, "category")} disabled={readOnly} onChange={(key) => doc.edit((d) => setCategory(d, key))} />
          </FieldRow>
        )}
      </div>
      {(!readOnly || doc.setFrontMatter) && <Footer errorCount={errorCount} dirty={doc.dirty} saving={doc.saving} onCancel={onClose} onSave={() => void save()} />}
    </Dialog>
  );
}
