// The shell's plug-ins the set-up screens use: the folder picker, the browser, quitting
// and the home folder; and the page reload that ends every repository switch.
import { plugin } from "./seam";

// The picked folder, or null when the picker was cancelled (any answer that is not a
// text counts as a cancel).
export async function pickFolder(title: string, defaultPath?: string): Promise<string | null> {
  const options = { directory: true, multiple: false, title, ...(defaultPath === undefined ? {} : { defaultPath }) };
  const picked = await plugin<unknown>("dialog|open", options);
  return typeof picked === "string" ? picked : null;
}

export async function openInBrowser(url: string): Promise<void> {
  await plugin("shell|open", { path: url });
}

// Destroys the main window, which ends the application.
export async function quitApplication(): Promise<void> {
  await plugin("window|destroy");
}

export function homeFolder(): Promise<string> {
  return plugin<string>("path|resolve_directory", { directory: "home" });
}

// Every cache and subscription starts again under the new repository-context token.
// An object, so that tests can watch the reload instead of leaving the page.
export const page = {
  reload(): void {
    window.location.reload();
  },
};
