// The content editor: the body in the text editor, the fields in a dialog, and a preview
// that in advanced mode shows what an embed emits.
import { useMemo, useState } from "react";
import type { ArtifactIdDto, ArtifactSummary, LoadedArtifact } from "../../bindings";
import { artifactKey } from "../../artifacts/artifact-key";
import { currentLanguage } from "../../catalogue/language-store";
import { translatorFor } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { useFoldState } from "../../folding/use-fold-state";
import { coreProblems } from "../../frontmatter/core-reading";
import { openEditorDocument } from "../../frontmatter/front-matter";
import { readContentType } from "../../frontmatter/fields";
import { MarkdownPreview } from "../../preview/markdown-preview";
import { SegmentPreview, useContentSegments, useSegmentFolds } from "../../preview/segment-preview";
import { validateContent } from "../../validation/document-validators";
import { CanvasLayout } from "./canvas-layout";
import { EditorPane, FoldAllToggle, revealProblem, useAdvancedMode, useCanvasFocus, useContextSlugs, useDocumentEditor } from "./document-editor";
import type { EditorHandle } from "./editor-handle";
import { ContentMetadataDialog } from "./metadata/metadata-dialogs";
import { PreviewPane } from "./preview-pane";
import type { ListedProblem } from "./problems-list";
import { useQuiet } from "./quiet-text";

type ContentId = Extract<ArtifactIdDto, { kind: "content" }>;

export function ContentEditor({ id, summary, loaded }: { id: ContentId; summary: ArtifactSummary; loaded: LoadedArtifact }) {
  const t = useTranslator();
  const contexts = useContextSlugs();
  const known = useMemo(() => new Set(contexts), [contexts]);
  const problemsOf = (text: string) =>
    validateContent(openEditorDocument(text), { knownContexts: known, t: translatorFor(currentLanguage()) }).problems;
  const doc = useDocumentEditor({
    id,
    summary,
    loaded,
    deployed: false,
    syncedSlug: id.slug,
    invalidates: [["referrers"]],
    countErrors: (text) => problemsOf(text).filter((problem) => problem.sev === "error").length,
    countWarnings: (text) => problemsOf(text).filter((problem) => problem.sev !== "error").length,
  });
  const validation = useMemo(() => validateContent(doc.editor, { knownContexts: known, t }), [doc.editor, known, t]);
  // The page's rules, and the core's refusal of the text as its last reading says.
  const problems = useMemo(() => [...validation.problems, ...coreProblems(doc.coreReading, t)], [validation, doc.coreReading, t]);
  const errorCount = problems.filter((problem) => problem.sev === "error").length;
  const [dialog, setDialog] = useState(false);
  const { focus, toggleFocus, toggle } = useCanvasFocus();
  const advanced = useAdvancedMode();
  const handle = useMemo(() => ({ current: null as EditorHandle | null }), []);
  const body = doc.editor.body;
  const type = readContentType(doc.editor.document);
  // The preview follows the body once typing pauses: a long body costs seconds to render.
  const quietBody = useQuiet(body);
  const fold = useFoldState(quietBody);
  const segments = useContentSegments(quietBody, advanced);
  const segmentFolds = useSegmentFolds(segments, type);

  const navigate = (problem: ListedProblem) => {
    if (problem.target.kind === "meta") {
      setDialog(true);
      return;
    }
    if (focus === "preview") toggleFocus("preview");
    revealProblem(handle, problem);
  };

  return (
    <>
      <CanvasLayout
        artifactKey={artifactKey(id)}
        focus={focus}
        formatNormalizedHint={doc.formatNormalizedHint}
        errorCount={errorCount}
        warningCount={problems.length - errorCount}
        canSave={doc.dirty && errorCount === 0}
        saving={doc.saving}
        onSave={() => void doc.requestSave()}
        copyText={body}
        problems={problems}
        onNavigateProblem={navigate}
        editor={
          <EditorPane
            metadataLabel={t("canvas.metadata")}
            onMetadata={() => setDialog(true)}
            focusToggle={toggle("editor")}
            body={body}
            onBody={doc.setBody}
            handle={handle}
          />
        }
        preview={
          <PreviewPane id={id} sourceText={doc.text} startTools={<FoldAllToggle fold={advanced ? segmentFolds : fold} />} endTools={toggle("preview")}>
            {advanced ? (
              <SegmentPreview segments={segments} type={type} fold={segmentFolds} />
            ) : (
              <MarkdownPreview markdown={quietBody} foldState={fold} enriched />
            )}
          </PreviewPane>
        }
      />
      <ContentMetadataDialog
        open={dialog}
        onClose={() => setDialog(false)}
        id={id}
        doc={doc}
        errors={validation.fieldErrors}
        errorCount={errorCount}
        contexts={contexts}
      />
    </>
  );
}
