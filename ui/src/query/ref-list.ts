import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { artifactKey } from "../artifacts/artifact-key";
import { embedsBody, emittedText, notFoundLine, parseRefListSpec, tagNames } from "../blocks/ref-resolution";
import { splitFrontMatter } from "../frontmatter/front-matter";
import { trimWhiteSpace } from "../text/white-space";
import { artifactQuery } from "./artifact";
import { contentSegmentsQuery } from "./content-segments";
import { queryKeys } from "./keys";

export interface RefListText {
  text: string;
  tags: string[];
}

// The text of a content list as the render embeds it: each listed content's emitted text
// (its trimmed body for simple contents and simple_content_ref lists), a not-found line for each slug no content has. Loads and segments go
// through their shared entries, so a content shown elsewhere is loaded once; any failing
// member fails the whole list.
export function refListQuery(client: QueryClient, type: "content_ref" | "simple_content_ref", spec: string) {
  return queryOptions({
    queryKey: queryKeys.refList(type, spec),
    queryFn: async (): Promise<RefListText> => {
      const parts = await Promise.all(
        parseRefListSpec(spec).map(async ({ slug, present }) => {
          if (!present) return { text: notFoundLine(type, slug), tags: [] };
          const loaded = await client.fetchQuery(artifactQuery(artifactKey({ kind: "content", slug })));
          const body = splitFrontMatter(loaded.text).body;
          if (embedsBody(type, loaded.text)) return { text: trimWhiteSpace(body), tags: [] };
          const segments = await client.fetchQuery(contentSegmentsQuery(body));
          return { text: emittedText(segments), tags: tagNames(segments) };
        }),
      );
      return { text: parts.map((part) => part.text).join("\n\n"), tags: parts.flatMap((part) => part.tags) };
    },
  });
}
