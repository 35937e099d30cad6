// A click on a preview link never follows it in the page.
import { commands } from "../bindings";

const WEB_ADDRESS = /^https?:/i;

// The user's browser through the core; a refusal or failure falls back to a new window,
// which the window's policy hands to the desktop.
export async function openWebAddress(url: string): Promise<void> {
  try {
    const answer = await commands.openUrl(url);
    if (answer.status === "ok") return;
  } catch {
    // Falls through to the new window.
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

export function isWebAddress(url: string): boolean {
  return WEB_ADDRESS.test(url);
}

// The fold keys of every section that encloses the element, outermost last.
export function enclosingFoldKeys(target: Element, root: Element): string[] {
  const keys: string[] = [];
  for (let node: Element | null = target; node && node !== root; node = node.parentElement) {
    const key = node.getAttribute("data-fold-key");
    if (key) keys.push(key);
  }
  return keys;
}

export function scrollToAnchor(root: Element, id: string, expand: (key: string) => void): void {
  const target = root.querySelector(`#${CSS.escape(id)}`);
  if (!target) return;
  for (const key of enclosingFoldKeys(target, root)) expand(key);
  requestAnimationFrame(() => requestAnimationFrame(() => target.scrollIntoView({ behavior: "smooth", block: "start" })));
}
