// The shape of a learn-guide topic. Every text is a pair of both languages, so a
// missing translation fails the type check; the pages draw from these records only.
import type { LucideIcon } from "lucide-react";
import type { ArtifactKindDto } from "../../bindings";
import type { Language } from "../../catalogue/translate";

export type Bilingual<T = string> = Readonly<Record<Language, T>>;

export const GROUPS = ["start", "compose", "integrate", "workflows"] as const;
export type TopicGroup = (typeof GROUPS)[number];

export const GUIDE_TOPIC_IDS = ["overview", "firststeps", "references", "integration", "sync", "prs", "codex"] as const;
export type GuideTopicId = (typeof GUIDE_TOPIC_IDS)[number];

export type DiagramId = "type-map" | "first-steps" | "reference-graph" | "integration" | "sync-flow" | "codex-flow" | "pr-cycle";

export interface Question {
  q: Bilingual;
  a: Bilingual;
}

// A paragraph, or a bullet list with the same number of items in both languages.
export interface Section {
  heading: Bilingual;
  body: Bilingual<string> | Bilingual<readonly string[]>;
}

export interface ExamplePart {
  badge: number;
  // 1-based line numbers of the example, both included.
  lines: readonly [number, number];
  label: Bilingual;
  body: Bilingual;
}

interface TopicBase {
  group: TopicGroup;
  order: number;
  emphasis?: "prominent";
  icon: LucideIcon;
  gloss: Bilingual;
  qa: readonly Question[];
  relatedTopics?: readonly string[];
}

export interface GuideTopic extends TopicBase {
  kind: GuideTopicId;
  title: Bilingual;
  diagram: DiagramId;
  sections: readonly Section[];
}

export interface TypeTopic extends TopicBase {
  kind: ArtifactKindDto;
  // The whole sample file; both languages have the same number of lines.
  example: Bilingual;
  parts: readonly ExamplePart[];
  whenToUse: Bilingual<readonly string[]>;
  // Where the user-level copy of a deployable kind lands.
  syncPath?: string;
}

export type Topic = GuideTopic | TypeTopic;

export function isGuideTopic(topic: Topic): topic is GuideTopic {
  return (GUIDE_TOPIC_IDS as readonly string[]).includes(topic.kind);
}
