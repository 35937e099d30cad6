// Where the previews' layouts and fold keys come from: the preview worker when the page can
// start one (a long body's parse takes hundreds of milliseconds), else the same steps
// inline. Either way a text is parsed once for its preview and its fold keys.
import { startTransition, useEffect, useMemo, useState } from "react";
import { hasKeptTree, keepSectionKeys, keptSectionKeys, sectionKeys, type SectionKeys } from "../folding/fold-keys";
import type { CommandBadges } from "./pipeline";
import { answerPreview, type PreviewAnswer, type PreviewQuestion, type PreviewReply } from "./preview-protocol";
import type { PreviewLayout } from "./preview-tree";
import PreviewWorker from "./preview.worker?worker";

interface Waiting {
  question: PreviewQuestion;
  resolve(answer: PreviewAnswer): void;
  reject(error: unknown): void;
}

// Undefined until first asked; null where no worker runs.
let worker: Worker | null | undefined;
const waiting = new Map<number, Waiting>();
let nextId = 1;

function answerHere(entry: Waiting): void {
  try {
    entry.resolve(answerPreview(entry.question));
  } catch (error) {
    entry.reject(error);
  }
}

function started(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker === "undefined") return null;
  try {
    const made = new PreviewWorker();
    made.onmessage = (event: MessageEvent<PreviewReply>) => {
      const reply = event.data;
      const entry = waiting.get(reply.id);
      if (!entry) return;
      waiting.delete(reply.id);
      // A failure there is made again here, where it reaches the preview as it would have.
      if (reply.ok) entry.resolve(reply);
      else answerHere(entry);
    };
    // A worker that cannot load or dies leaves the rest to this thread.
    made.onerror = () => {
      made.terminate();
      worker = null;
      const left = [...waiting.values()];
      waiting.clear();
      left.forEach(answerHere);
    };
    worker = made;
  } catch {
    worker = null;
  }
  return worker;
}

function ask(question: PreviewQuestion): Promise<PreviewAnswer> {
  return new Promise((resolve, reject) => {
    const entry = { question, resolve, reject };
    const to = started();
    if (to === null) {
      answerHere(entry);
      return;
    }
    const id = nextId++;
    waiting.set(id, entry);
    to.postMessage({ ...question, id });
  });
}

const badgesKey = (badges: CommandBadges | null) => (badges ? `${badges.bash}\u0000${badges.userInput}` : "");

// The last few layouts, for a preview drawn again (the route back, a second view of the
// same text); the text bound keeps long bodies from piling up.
const MAX_LAYOUTS = 4;
const MAX_TEXT = 1_000_000;
const layouts = new Map<string, { text: string; layout: PreviewLayout }>();
const asked = new Map<string, Promise<PreviewLayout>>();
// The same promises by text alone: the fold keys of a text whose layout is on its way.
const askedTexts = new Map<string, Promise<PreviewLayout>>();

function keepLayout(key: string, text: string, layout: PreviewLayout): void {
  layouts.delete(key);
  layouts.set(key, { text, layout });
  let total = 0;
  for (const entry of layouts.values()) total += entry.text.length;
  for (const [oldest, entry] of layouts) {
    if (layouts.size <= 1 || (layouts.size <= MAX_LAYOUTS && total <= MAX_TEXT)) break;
    layouts.delete(oldest);
    total -= entry.text.length;
  }
}

// The layout without waiting: a kept one, or one made here when no worker runs or when
// this thread already holds the text's parse.
function layoutNow(text: string, badges: CommandBadges | null): PreviewLayout | null {
  const key = `${badgesKey(badges)}\u0000${text}`;
  const hit = layouts.get(key);
  if (hit) return hit.layout;
  if (started() !== null && !hasKeptTree(text)) return null;
  const answer = answerPreview({ text, want: "layout", badges });
  const layout = { keys: answer.keys, items: answer.items! };
  keepLayout(key, text, layout);
  return layout;
}

function askLayout(text: string, badges: CommandBadges | null): Promise<PreviewLayout> {
  const key = `${badgesKey(badges)}\u0000${text}`;
  const pending = asked.get(key);
  if (pending) return pending;
  const promise = ask({ text, want: "layout", badges })
    .then((answer) => {
      const layout = { keys: answer.keys, items: answer.items! };
      keepSectionKeys(text, layout.keys);
      keepLayout(key, text, layout);
      return layout;
    })
    .finally(() => {
      asked.delete(key);
      if (askedTexts.get(text) === promise) askedTexts.delete(text);
    });
  asked.set(key, promise);
  askedTexts.set(text, promise);
  return promise;
}

function keysNow(text: string): SectionKeys | null {
  const kept = keptSectionKeys(text);
  if (kept) return kept;
  return started() === null ? sectionKeys(text) : null;
}

function askKeys(text: string): Promise<SectionKeys> {
  // A layout on its way brings the keys.
  const pending = askedTexts.get(text);
  if (pending) return pending.then((layout) => layout.keys);
  return ask({ text, want: "keys" }).then((answer) => {
    keepSectionKeys(text, answer.keys);
    return answer.keys;
  });
}

type Arrived<T> = { key: string; value: T } | { key: string; error: unknown };

// A value made now or once the worker answers; until then the last one arrived stands,
// so a preview keeps its old text rather than going blank.
function useAnswer<T>(key: string | null, now: () => T | null, later: () => Promise<T>): T | null {
  const ready = key === null ? null : now();
  const [arrived, setArrived] = useState<Arrived<T> | null>(null);
  const waits = key !== null && ready === null;
  useEffect(() => {
    if (!waits) return;
    let live = true;
    later().then(
      (value) => live && startTransition(() => setArrived({ key: key!, value })),
      (error: unknown) => live && setArrived({ key: key!, error }),
    );
    return () => void (live = false);
  }, [key, waits]); // eslint-disable-line react-hooks/exhaustive-deps
  if (arrived && "error" in arrived && arrived.key === key) throw arrived.error;
  return ready ?? (arrived && "value" in arrived ? arrived.value : null);
}

// The preview's layout of the text; null until the first one is made.
export function usePreviewLayout(text: string, badges: CommandBadges | null): PreviewLayout | null {
  return useAnswer(`${badgesKey(badges)}\u0000${text}`, () => layoutNow(text, badges), () => askLayout(text, badges));
}

// The preview's fold keys of the text (heading keys, then XML keys); none for null.
export function usePreviewFoldKeys(text: string | null): string[] {
  const keys = useAnswer(text, () => keysNow(text!), () => askKeys(text!));
  return useMemo(() => (keys ? [...keys.heading, ...keys.xml] : []), [keys]);
}
