// Resolves a reference block for display through the shared query entries, only once the
// block has come near the view.
import { useEffect, useMemo, useState, type RefObject } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { artifactKey } from "../../../artifacts/artifact-key";
import type { BodyBlock, ContextValues } from "../../../blocks/body-block";
import { type Candidates, type PlaceholderReason, embedsBody, emittedText, lineCount, planResolution, tagNames } from "../../../blocks/ref-resolution";
import { splitFrontMatter } from "../../../frontmatter/front-matter";
import { artifactQuery } from "../../../query/artifact";
import { contentSegmentsQuery } from "../../../query/content-segments";
import { promptRenderQuery } from "../../../query/prompt-render";
import { refListQuery } from "../../../query/ref-list";
import { trimWhiteSpace } from "../../../text/white-space";

export type RefResolution =
  // The artifact list has not answered yet.
  | { kind: "pending" }
  | { kind: "note"; reason: PlaceholderReason }
  | { kind: "broken" }
  | { kind: "resolved"; list: string[] | null; description: string; text: string; lines: number; tags: string[]; loading: boolean; failed: boolean };

// True once the element has been within a screen of the viewport (always, where the
// page cannot tell).
export function useNearView(ref: RefObject<Element | null>): boolean {
  const [near, setNear] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const element = ref.current;
    if (near || !element) return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setNear(true);
    }, { rootMargin: "100% 0px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, near]);
  return near;
}

export function useRefResolution(block: BodyBlock, candidates: Candidates, values: ContextValues | undefined, listLoaded: boolean, near: boolean): RefResolution {
  const client = useQueryClient();
  const plan = useMemo(() => planResolution(block, candidates, values), [block, candidates, values]);
  const target = plan.kind === "target" ? plan.summary : null;
  const loaded = useQuery({ ...artifactQuery(artifactKey(target?.id ?? { kind: "content", slug: "" })), enabled: near && target !== null });
  const text = loaded.data?.text ?? "";
  const body = useMemo(() => splitFrontMatter(text).body, [text]);
  // What the render embeds: the body of a simple content, an xml content's elements.
  const type = block.type;
  const whole = useMemo(() => (type === "content_ref" || type === "simple_content_ref") && loaded.isSuccess && embedsBody(type, text), [type, loaded.isSuccess, text]);
  const segmented = block.type === "content_ref" && !whole;
  const segments = useQuery({ ...contentSegmentsQuery(body), enabled: near && loaded.isSuccess && segmented });
  const render = useQuery({ ...promptRenderQuery(text), enabled: near && loaded.isSuccess && block.type === "prompt_ref" });
  const listType = block.type === "simple_content_ref" ? "simple_content_ref" : "content_ref";
  const list = useQuery({ ...refListQuery(client, listType, plan.kind === "list" ? plan.spec : ""), enabled: near && listLoaded && plan.kind === "list" });

  if (!listLoaded) return { kind: "pending" };
  if (plan.kind === "note" || plan.kind === "broken") return plan;
  if (plan.kind === "list") {
    const resolved = list.data?.text ?? "";
    return { kind: "resolved", list: plan.slugs, description: "", text: resolved, lines: lineCount(resolved), tags: list.data?.tags ?? [], loading: list.isPending, failed: list.isError };
  }
  const steps = segmented ? [loaded, segments] : block.type === "prompt_ref" ? [loaded, render] : [loaded];
  let resolved = "";
  let tags: string[] = [];
  if (segmented && segments.data) {
    resolved = emittedText(segments.data);
    tags = tagNames(segments.data);
  } else if (block.type === "prompt_ref" && render.data) resolved = render.data.text;
  else if (whole) resolved = trimWhiteSpace(body);
  return {
    kind: "resolved",
    list: null,
    description: plan.summary.description,
    text: resolved,
    lines: lineCount(resolved),
    tags,
    loading: steps.some((step) => step.isPending && step.fetchStatus !== "idle") || (!near && !loaded.data),
    failed: steps.some((step) => step.isError),
  };
}
