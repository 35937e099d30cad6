// What a failed journey case leaves behind, in a folder named after the file and the case:
// a screenshot of every page still open, the pages' console and every bridge's log of the
// case (its log file and standard error since the case began). The registry lives on
// the global object: the test runner and the journey files may load this module apart.
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, join, resolve } from "node:path";
import type { Page } from "playwright-core";

export const EVIDENCE = resolve(process.env.VELTRIX_JOURNEY_EVIDENCE ?? "../build/tests/journey-failures");

// One bridge as the evidence sees it.
export interface Witness {
  pages: Page[];
  console: string[];
  // The bridge's log file and its standard error as they stand.
  logs(): Logs;
  // Set once the bridge has stopped: its home, and so its log file, is gone.
  stopped?: Logs;
  logsFrom: Logs;
  consoleFrom: number;
}

interface Logs {
  file: string;
  stderr: string;
}

const since = (text: string, from: string) => (text.startsWith(from) ? text.slice(from.length) : text);

const witnesses: Set<Witness> = ((globalThis as { journeyWitnesses?: Set<Witness> }).journeyWitnesses ??= new Set());
// When the file's browser went away without being closed (it crashed or was killed): a
// failure of every case after it is the browser's, not the journey's.
const lost = ((globalThis as { journeyBrowserLost?: { at?: string } }).journeyBrowserLost ??= {});

// The requests to the journey's servers (the bridge, the hosting stand-in) not yet
// answered: at a case that timed out, what it was waiting on.
const requests = ((globalThis as { journeyRequests?: { next: number; waiting: Map<number, string> } }).journeyRequests ??= {
  next: 0,
  waiting: new Map(),
});

// Notes a request sent to `what` (its method and address, never its body); the answer
// given, the returned function forgets it.
export function requestSent(what: string): () => void {
  const id = (requests.next += 1);
  requests.waiting.set(id, `${new Date().toISOString().slice(11, 23)} ${what}`);
  return () => void requests.waiting.delete(id);
}

export function browserLost(): void {
  lost.at ??= new Date().toISOString().slice(11, 23);
}

// The file closed its browser: the next file's launches a new one.
export function browserClosed(): void {
  lost.at = undefined;
}

export function witness(): Witness {
  const made: Witness = { pages: [], console: [], logs: () => ({ file: "", stderr: "" }), logsFrom: { file: "", stderr: "" }, consoleFrom: 0 };
  witnesses.add(made);
  return made;
}

// A page's console messages and uncaught errors, tagged with the page's number.
export function watchPage(witness: Witness, page: Page): void {
  const number = witness.pages.push(page);
  const at = () => new Date().toISOString().slice(11, 23);
  page.on("console", (message) => witness.console.push(`${at()} page ${number} [${message.type()}] ${message.text()}`));
  page.on("pageerror", (error) => witness.console.push(`${at()} page ${number} [uncaught] ${error.stack ?? error.message}`));
  page.on("close", () => witness.pages.splice(witness.pages.indexOf(page), 1));
}

// Keeps what a stopping bridge has logged for the case that stops it.
export function bridgeStopped(witness: Witness): void {
  witness.stopped = witness.logs();
}

// The case begins: earlier cases' lines are not its own, and bridges stopped by now are
// no longer watched.
export function caseStarted(): void {
  for (const each of [...witnesses]) {
    if (each.stopped !== undefined) {
      witnesses.delete(each);
      continue;
    }
    each.logsFrom = each.logs();
    each.consoleFrom = each.console.length;
  }
}

const folderName = (text: string) => text.replace(/[^\w.-]+/g, "_").replace(/^_+|_+$/g, "").slice(0, 100);

// Writes the evidence of the failed case `name` of `file` and answers its folder.
export async function leaveEvidence(file: string, name: string): Promise<string> {
  const folder = join(EVIDENCE, folderName(basename(file).replace(/\.e2e\.ts$/, "")), folderName(name));
  mkdirSync(folder, { recursive: true });
  const consoleLines: string[] = [];
  let bridgeNumber = 0;
  let pageNumber = 0;
  for (const each of witnesses) {
    bridgeNumber += 1;
    const logs = each.stopped ?? each.logs();
    const text = `${since(logs.file, each.logsFrom.file)}\n-- standard error --\n${since(logs.stderr, each.logsFrom.stderr)}`;
    writeFileSync(join(folder, `bridge-${bridgeNumber}.log`), text);
    consoleLines.push(`-- bridge ${bridgeNumber}`, ...each.console.slice(each.consoleFrom));
    for (const page of each.pages) {
      pageNumber += 1;
      // A page that hangs must not hold the run: the rest is written without it.
      await page.screenshot({ path: join(folder, `bridge-${bridgeNumber}-page-${pageNumber}.png`), timeout: 10_000 }).catch((error: unknown) => {
        consoleLines.push(`-- no screenshot of page ${pageNumber}: ${String(error)}`);
      });
    }
  }
  if (lost.at !== undefined) {
    consoleLines.push(
      `-- the test browser went away at ${lost.at} without being closed: it crashed or was killed (Chromium keeps its crash dumps under ~/.config/chromium/Crash Reports)`,
    );
  }
  if (requests.waiting.size > 0) {
    consoleLines.push("-- requests still unanswered at the failure (sent at, request):", ...requests.waiting.values());
  }
  writeFileSync(join(folder, "console.txt"), consoleLines.join("\n") + "\n");
  return folder;
}
