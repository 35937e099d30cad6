import { commands } from "../../bindings";

// Through the core's browser launcher; a new browser window when that fails.
export async function openExternalUrl(url: string): Promise<void> {
  try {
    const answer = await commands.openUrl(url);
    if (answer.status === "ok") return;
  } catch {
    // the fallback below
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
