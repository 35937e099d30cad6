// One parse per text for the preview and its fold keys: the parsed tree after the XML
// steps, kept for the last few texts. A long body costs hundreds of milliseconds to
// parse, and the preview and the fold state ask for the same text moments apart.
import type { Root } from "mdast";
import { parseMarkdown } from "../markdown/markdown-parser";
import { sectionizeXmlTree } from "./sectionize-xml";

export interface SectionedMarkdown {
  // Shared: read it, or change a structuredClone of it.
  tree: Root;
  xmlKeys: string[];
}

// Enough for the segments of one preview; the text bound keeps long bodies from piling up.
const MAX_ENTRIES = 32;
const MAX_TEXT = 2_000_000;

const kept = new Map<string, SectionedMarkdown>();
let keptText = 0;

export function sectionedMarkdown(text: string): SectionedMarkdown {
  const hit = kept.get(text);
  if (hit !== undefined) {
    // Most recently used last.
    kept.delete(text);
    kept.set(text, hit);
    return hit;
  }
  const tree = parseMarkdown(text);
  const entry = { tree, xmlKeys: sectionizeXmlTree(tree) };
  kept.set(text, entry);
  keptText += text.length;
  for (const [oldest] of kept) {
    if (kept.size <= 1 || (kept.size <= MAX_ENTRIES && keptText <= MAX_TEXT)) break;
    kept.delete(oldest);
    keptText -= oldest.length;
  }
  return entry;
}
