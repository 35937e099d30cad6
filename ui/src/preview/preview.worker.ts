// The preview worker: the parse and tree steps of a text, away from the page's thread.
import { answerPreview, type PreviewReply, type PreviewRequest } from "./preview-protocol";

self.onmessage = (event: MessageEvent<PreviewRequest>) => {
  const { id } = event.data;
  let reply: PreviewReply;
  try {
    reply = { ok: true, id, ...answerPreview(event.data) };
  } catch (error) {
    reply = { ok: false, id, error: String(error) };
  }
  postMessage(reply);
};
