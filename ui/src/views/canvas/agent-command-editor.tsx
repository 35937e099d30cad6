// The agent and command editors: the body in the text editor, the fields in a dialog.
import { useMemo, useRef, useState } from "react";
import type { ArtifactIdDto, ArtifactSummary, LoadedArtifact } from "../../bindings";
import { artifactKey, displayName } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { translatorFor, type Translator } from "../../catalogue/translate";
import { currentLanguage } from "../../catalogue/language-store";
import { useFoldState } from "../../folding/use-fold-state";
import { openEditorDocument, type EditorDocument } from "../../frontmatter/front-matter";
import { shownValue } from "../../frontmatter/core-types";
import { MarkdownPreview } from "../../preview/markdown-preview";
import { MetadataList, type MetadataRow } from "../../preview/metadata-list";
import { validateAgent, validateCommand } from "../../validation/document-validators";
import { CanvasLayout } from "./canvas-layout";
import { EditorPane, FoldAllToggle, useAdvancedMode, useCanvasFocus, useDocumentEditor } from "./document-editor";
import { SessionMetadataDialog } from "./metadata/metadata-dialogs";
import { PreviewPane } from "./preview-pane";
import { useQuiet } from "./quiet-text";

type Kind = "agent" | "command";

const validate = (kind: Kind, editor: EditorDocument, slug: string, t: Translator) =>
  kind === "agent" ? validateAgent(editor, slug, t) : validateCommand(editor, slug, t);

function previewRows(kind: Kind, editor: EditorDocument, t: Translator): MetadataRow[] {
  const field = (key: string) => shownValue(editor.document, key);
  if (kind === "agent") {
    return [
      { label: t("canvas.fieldName"), value: field("name") },
      { label: t("canvas.fieldDescription"), value: field("description") },
      { label: t("canvas.fieldTools"), value: field("tools"), monospace: true },
      { label: t("canvas.fieldModel"), value: field("model") },
      { label: t("canvas.fieldColor"), value: field("color"), colour: true },
    ];
  }
  return [
    { label: t("canvas.fieldDescription"), value: field("description") },
    { label: t("canvas.fieldAllowedTools"), value: field("allowed-tools"), monospace: true },
    { label: t("canvas.fieldArgumentHint"), value: field("argument-hint"), monospace: true },
    { label: t("canvas.fieldModel"), value: field("model") },
  ];
}

interface Props {
  kind: Kind;
  id: ArtifactIdDto;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
}

export function AgentCommandEditor({ kind, id, summary, loaded }: Props) {
  const t = useTranslator();
  const slug = summary.slug;
  const countErrors = (text: string) => validate(kind, openEditorDocument(text), slug, translatorFor(currentLanguage())).errorCount;
  const doc = useDocumentEditor({ id, summary, loaded, countErrors, deployed: true });
  const validation = useMemo(() => validate(kind, doc.editor, slug, t), [kind, doc.editor, slug, t]);
  const errorCount = validation.errorCount + (doc.coreRefused ? 1 : 0);
  const [dialog, setDialog] = useState(false);
  const dialogOpen = useRef(false);
  dialogOpen.current = dialog;
  const { focus, toggle } = useCanvasFocus(() => !dialogOpen.current);
  const advanced = useAdvancedMode();
  const quietText = useQuiet(doc.text);
  const quiet = useMemo(() => openEditorDocument(quietText), [quietText]);
  const fold = useFoldState(quiet.body);

  return (
    <>
      <CanvasLayout
        artifactKey={artifactKey(id)}
        focus={focus}
        formatNormalizedHint={doc.formatNormalizedHint}
        errorCount={errorCount}
        warningCount={validation.warningCount}
        canSave={doc.dirty && errorCount === 0}
        saving={doc.saving}
        onSave={() => void doc.requestSave()}
        copyText={doc.editor.body}
        editor={
          <EditorPane
            metadataLabel={t("canvas.metadata")}
            metadataErrors={errorCount}
            onMetadata={() => setDialog(true)}
            focusToggle={toggle("editor")}
            body={doc.editor.body}
            onBody={doc.setBody}
          />
        }
        preview={
          <PreviewPane id={id} sourceText={doc.text} startTools={<FoldAllToggle fold={fold} />} endTools={toggle("preview")}>
            <div className="vlx-preview-column">
              <MetadataList rows={previewRows(kind, quiet, t)} />
              <MarkdownPreview markdown={quiet.body} foldState={fold} commandDecorations={kind === "command"} enriched={!advanced} />
            </div>
          </PreviewPane>
        }
      />
      <SessionMetadataDialog
        kind={kind}
        open={dialog}
        onClose={() => setDialog(false)}
        doc={doc}
        errors={validation.fieldErrors}
        errorCount={errorCount}
        slug={slug}
        name={displayName(summary)}
      />
    </>
  );
}
