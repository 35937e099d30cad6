// The canvas's text editor as a journey reads and types into it.
import type { Page } from "playwright-core";

// The editor makes its model and view a task or two after it mounts, longer on a loaded
// machine: a journey polls for the text it expects.
export async function editorText(page: Page): Promise<string> {
  // Monaco draws spaces as no-break spaces.
  return (await page.locator(".monaco-editor .view-lines").first().innerText()).replace(/\u00a0/g, " ");
}

export async function typeAtEnd(page: Page, text: string): Promise<void> {
  await page.locator(".monaco-editor .view-lines").first().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}
