// The preview column: its header with the shared file actions, and the preview below.
import type { ReactNode } from "react";
import { toast } from "sonner";
import { Files, FolderOpen } from "lucide-react";
import { commands, type ArtifactIdDto } from "../../bindings";
import { currentLanguage } from "../../catalogue/language-store";
import { translate } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { CopyButton } from "../../components/chrome/copy";
import { CopyLocationButtons } from "../../components/chrome/copy-location-buttons";
import { usePainted } from "../../frame/after-paint";
import { errorText, unwrapResult } from "../../ipc/results";
import { openInFileManager } from "../dashboard/open-in-explorer";
import { DiffMenu } from "./diff-dialogs";

export async function copyFileToClipboard(id: ArtifactIdDto): Promise<void> {
  const language = currentLanguage();
  try {
    await unwrapResult(commands.copyFile(id));
  } catch (error) {
    toast.error(translate(language, "blocks.copyFileFailed", { error: errorText(error) ?? "" }));
    return;
  }
  toast.success(translate(language, "blocks.fileCopied"), { description: translate(language, "blocks.pasteInExplorer") });
}

function ToolButton({ label, onClick, children }: { label: string; onClick(): void; children: ReactNode }) {
  return (
    <button type="button" className="vlx-button" data-variant="outline" data-size="icon-xs" aria-label={label} title={label} onClick={onClick}>
      {children}
    </button>
  );
}

interface PreviewPaneProps {
  id: ArtifactIdDto;
  startTools?: ReactNode;
  endTools?: ReactNode;
  sourceText?: string;
  onReveal?(): void;
  children: ReactNode;
}

export function PreviewPane({ id, startTools, endTools, sourceText, onReveal, children }: PreviewPaneProps) {
  const t = useTranslator();
  // The editor's text is drawn first.
  const painted = usePainted();
  return (
    <div className="vlx-pane">
      <header className="vlx-pane-header">
        <span className="vlx-pane-label">{t("canvas.preview")}</span>
        <span className="vlx-pane-tools">
          {startTools}
          <DiffMenu id={id} />
          <CopyLocationButtons id={id} variant="toolbar" />
          <ToolButton label={t("blocks.openFileLocation")} onClick={() => (onReveal ? onReveal() : void openInFileManager(id))}>
            <FolderOpen aria-hidden="true" />
          </ToolButton>
          <ToolButton label={t("blocks.copyFileTooltip")} onClick={() => void copyFileToClipboard(id)}>
            <Files aria-hidden="true" />
          </ToolButton>
          {sourceText !== undefined && <CopyButton text={sourceText} label={t("chrome.copySource")} variant="outline" size="icon-xs" />}
          {endTools && <span className="vlx-pane-separator" aria-hidden="true" />}
          {endTools}
        </span>
      </header>
      <div className="vlx-pane-body">{painted && children}</div>
    </div>
  );
}
