// What the page asks the context worker and what it answers; the page makes the same
// answer itself where no worker runs or the worker fails.
import { readContext, type ReadContext } from "./context-document";

export interface ContextQuestion {
  text: string;
}

export type ContextRequest = ContextQuestion & { id: number };

export type ContextReply = { ok: true; id: number; read: ReadContext } | { ok: false; id: number; error: string };

export function replyTo(request: ContextRequest): ContextReply {
  try {
    return { ok: true, id: request.id, read: readContext(request.text) };
  } catch (error) {
    return { ok: false, id: request.id, error: String(error) };
  }
}
