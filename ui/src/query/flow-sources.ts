import { queryOptions } from "@tanstack/react-query";
import { commands } from "../bindings";
import { unwrapResult } from "../ipc/results";

const FRONT_MATTER = /^---[\s\S]*?---\s*/;

async function contentBody(slug: string): Promise<string> {
  const loaded = await unwrapResult(commands.load({ kind: "content", slug }));
  return loaded.text.replace(FRONT_MATTER, "");
}

// The content an `xml_filter` input reads, with its top-level tag tree.
export function xmlFilterSourceQuery(slug: string) {
  return queryOptions({
    queryKey: ["xml-filter-source", slug] as const,
    queryFn: async () => {
      const body = await contentBody(slug);
      return { body, tree: await commands.segmentContentTree(body) };
    },
    retry: false,
  });
}

// The chosen tags of a source, as the render takes them.
export function xmlFilterValueQuery(slug: string, body: string, paths: readonly string[]) {
  return queryOptions({
    queryKey: ["xml-filter-value", slug, body, paths] as const,
    queryFn: () => commands.filterContentXml(body, [...paths]),
    retry: false,
  });
}

// The body a `simple_content` input inserts.
export function simpleContentBodyQuery(slug: string) {
  return queryOptions({
    queryKey: ["simple-content-body", slug] as const,
    queryFn: async () => (await contentBody(slug)).trim(),
    retry: false,
  });
}
