// What the page asks the preview worker and what it answers; the page makes the same
// answer inline where no worker runs.
import { sectionKeys, type SectionKeys } from "../folding/fold-keys";
import type { CommandBadges } from "./pipeline";
import { previewLayout, type PreviewItem } from "./preview-tree";

// The fold keys alone, or the keys and the drawn blocks.
export type PreviewQuestion = { text: string; want: "keys" } | { text: string; want: "layout"; badges: CommandBadges | null };

export type PreviewRequest = PreviewQuestion & { id: number };

export interface PreviewAnswer {
  keys: SectionKeys;
  // Null for the keys alone.
  items: PreviewItem[] | null;
}

export type PreviewReply = ({ ok: true } & PreviewAnswer & { id: number }) | { ok: false; id: number; error: string };

// The worker's reply: a failure is named, and the page makes the answer again itself.
export function replyTo(request: PreviewRequest): PreviewReply {
  try {
    return { ok: true, id: request.id, ...answerPreview(request) };
  } catch (error) {
    return { ok: false, id: request.id, error: String(error) };
  }
}

// A keys-only question keeps its parse for the layout question of the same text that
// usually follows, so either order parses the text once.
export function answerPreview(question: PreviewQuestion): PreviewAnswer {
  if (question.want === "keys") return { keys: sectionKeys(question.text), items: null };
  return previewLayout(question.text, question.badges);
}
