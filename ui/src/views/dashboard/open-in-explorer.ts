import { toast } from "sonner";
import type { ArtifactIdDto } from "../../bindings";
import { currentLanguage } from "../../catalogue/language-store";
import { translate } from "../../catalogue/translate";
import { errorText, unwrapResult } from "../../ipc/results";
import { commands } from "../../bindings";

// Shows the artifact's folder in the file manager; a failure becomes a toast.
export async function openInFileManager(id: ArtifactIdDto): Promise<void> {
  try {
    await unwrapResult(commands.openInExplorer(id));
  } catch (error) {
    toast.error(translate(currentLanguage(), "canvas.openInExplorerFailed", { error: errorText(error) ?? "" }));
  }
}
