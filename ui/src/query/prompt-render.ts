import { queryOptions } from "@tanstack/react-query";
import { commands } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "./keys";

// A prompt's text rendered by the core; shared by the prompt editor's preview and every
// reference block that shows the prompt. A failed render is not retried.
export function promptRenderQuery(text: string) {
  return queryOptions({
    queryKey: queryKeys.promptRender(text),
    queryFn: () => unwrapResult(commands.renderPrompt(text)),
    retry: false,
  });
}
