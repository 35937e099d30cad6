import { queryOptions } from "@tanstack/react-query";
import { commands, type InputValueDto } from "../bindings";
import { unwrapResult } from "../ipc/results";
import { queryKeys } from "./keys";

export type TestValues = Partial<Record<string, InputValueDto>>;

// A flow's text rendered with its test values. A failed render is not retried.
export function flowRenderQuery(text: string, inputs: TestValues) {
  return queryOptions({
    queryKey: queryKeys.flowRender(text, inputs),
    queryFn: () => unwrapResult(commands.renderFlow(text, inputs)),
    retry: false,
  });
}
