// The preview worker: the parse and tree steps of a text, away from the page's thread.
import { replyTo, type PreviewRequest } from "./preview-protocol";

self.onmessage = (event: MessageEvent<PreviewRequest>) => postMessage(replyTo(event.data));
