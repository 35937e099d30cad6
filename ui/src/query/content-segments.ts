import { queryOptions } from "@tanstack/react-query";
import { commands } from "../bindings";
import { queryKeys } from "./keys";

// The segments of a content body as its embed emits them; shared by the content preview
// and every reference block that shows the content.
export function contentSegmentsQuery(body: string) {
  return queryOptions({ queryKey: queryKeys.contentSegments(body), queryFn: () => commands.segmentContent(body) });
}
