// Where the previews' layouts and fold keys come from: the preview worker when the page can
// start one (a long body's parse takes hundreds of milliseconds), else the same steps
// inline. Either way a text is parsed once for its preview and its fold keys.
import { startTransition, useEffect, useMemo, useState } from "react";
import { hasKeptTree, keepSectionKeys, keptSectionKeys, sectionKeys, type SectionKeys } from "../folding/fold-keys";
import type { CommandBadges } from "./pipeline";
import { answerPreview, type PreviewAnswer, type PreviewQuestion, type PreviewReply } from "./preview-protocol";
import type { PreviewLayout } from "./preview-tree";
import PreviewWorker from "./preview.worker?worker";
import { askedWorker } from "../workers/asked-worker";

// A text's layout and fold keys from the worker, or made here where it cannot answer.
const worker = askedWorker<PreviewQuestion, PreviewReply, PreviewAnswer>({
  make: () => new PreviewWorker(),
  answerHere: answerPreview,
  answerOf: (reply) => reply,
});

const badgesKey = (badges: CommandBadges | null) => (badges ? `${badges.bash}\u0000${badges.userInput}` : "");

// The last few layouts by text, then by badges, for a preview drawn again (the route back,
// a second view of the same text). The text itself is the key: a body's string keeps its
// hash, where a key built from it would be hashed anew on every render.
const MAX_LAYOUTS = 4;
const MAX_TEXT = 1_000_000;
const layouts = new Map<string, Map<string, PreviewLayout>>();
// The layouts on their way, the same way.
const asked = new Map<string, Map<string, Promise<PreviewLayout>>>();

function keepLayout(text: string, badges: string, layout: PreviewLayout): void {
  const byBadges = layouts.get(text) ?? new Map<string, PreviewLayout>();
  layouts.delete(text);
  layouts.set(text, byBadges.set(badges, layout));
  let total = 0;
  for (const kept of layouts.keys()) total += kept.length;
  for (const oldest of layouts.keys()) {
    if (layouts.size <= 1 || (layouts.size <= MAX_LAYOUTS && total <= MAX_TEXT)) break;
    layouts.delete(oldest);
    total -= oldest.length;
  }
}

// Below this many characters a text is parsed here: in well under a frame, and drawn in
// the same render rather than a moment later.
const WORKER_TEXT = 10_000;

const madeHere = (text: string) => text.length < WORKER_TEXT || !worker.runs();

// The layout without waiting: a kept one, or one made here for a short text, where no
// worker runs, or when this thread already holds the text's parse.
function layoutNow(text: string, badges: CommandBadges | null): PreviewLayout | null {
  const key = badgesKey(badges);
  const hit = layouts.get(text)?.get(key);
  if (hit) return hit;
  if (!madeHere(text) && !hasKeptTree(text)) return null;
  const answer = answerPreview({ text, want: "layout", badges });
  const layout = { keys: answer.keys, items: answer.items! };
  keepLayout(text, key, layout);
  return layout;
}

function askLayout(text: string, badges: CommandBadges | null): Promise<PreviewLayout> {
  const key = badgesKey(badges);
  const pending = asked.get(text)?.get(key);
  if (pending) return pending;
  const promise = worker.ask({ text, want: "layout", badges })
    .then((answer) => {
      const layout = { keys: answer.keys, items: answer.items! };
      keepSectionKeys(text, layout.keys);
      keepLayout(text, key, layout);
      return layout;
    })
    .finally(() => {
      const byBadges = asked.get(text);
      byBadges?.delete(key);
      if (byBadges?.size === 0) asked.delete(text);
    });
  asked.set(text, (asked.get(text) ?? new Map<string, Promise<PreviewLayout>>()).set(key, promise));
  return promise;
}

function keysNow(text: string): SectionKeys | null {
  const kept = keptSectionKeys(text);
  if (kept) return kept;
  return madeHere(text) ? sectionKeys(text) : null;
}

function askKeys(text: string): Promise<SectionKeys> {
  // A layout on its way brings the keys.
  const pending = asked.get(text)?.values().next().value;
  if (pending) return pending.then((layout) => layout.keys);
  return worker.ask({ text, want: "keys" }).then((answer) => {
    keepSectionKeys(text, answer.keys);
    return answer.keys;
  });
}

type Arrived<T> = { text: string; badges: string; value: T } | { text: string; badges: string; error: unknown };

// A value made now or once the worker answers; until then the last one arrived stands,
// so a preview keeps its old text rather than going blank.
function useAnswer<T>(text: string | null, badges: string, now: () => T | null, later: () => Promise<T>): T | null {
  const ready = text === null ? null : now();
  const [arrived, setArrived] = useState<Arrived<T> | null>(null);
  const waits = text !== null && ready === null;
  useEffect(() => {
    if (!waits) return;
    let live = true;
    later().then(
      (value) => live && startTransition(() => setArrived({ text: text!, badges, value })),
      (error: unknown) => live && setArrived({ text: text!, badges, error }),
    );
    return () => void (live = false);
  }, [text, badges, waits]); // eslint-disable-line react-hooks/exhaustive-deps
  if (arrived && "error" in arrived && arrived.text === text && arrived.badges === badges) throw arrived.error;
  return ready ?? (arrived && "value" in arrived ? arrived.value : null);
}

// The preview's layout of the text; null until the first one is made.
export function usePreviewLayout(text: string, badges: CommandBadges | null): PreviewLayout | null {
  return useAnswer(text, badgesKey(badges), () => layoutNow(text, badges), () => askLayout(text, badges));
}

// The preview's fold keys of the text (heading keys, then XML keys); none for null.
export function usePreviewFoldKeys(text: string | null): string[] {
  const keys = useAnswer(text, "", () => keysNow(text!), () => askKeys(text!));
  return useMemo(() => (keys ? [...keys.heading, ...keys.xml] : []), [keys]);
}
