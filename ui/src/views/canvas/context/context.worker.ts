// The context worker: a long values.yaml's parse and its printed forms, away from the page's
// thread.
import { replyTo, type ContextRequest } from "./context-protocol";

self.onmessage = (event: MessageEvent<ContextRequest>) => postMessage(replyTo(event.data));
