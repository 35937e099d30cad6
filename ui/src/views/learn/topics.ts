// The fifteen topics in the guide's order, found by id, grouped for the hub and stepped
// through within their group.
import type { Language } from "../../catalogue/translate";
import { typeLabel } from "../../catalogue/type-labels";
import { composeTopics } from "./topics/compose";
import { integrateTopics } from "./topics/integrate";
import { startTopics } from "./topics/start";
import { workflowTopics } from "./topics/workflows";
import { GROUPS, isGuideTopic, type Topic, type TopicGroup } from "./topic-record";

const ORDER = [
  "overview", "firststeps", "content", "prompt", "flow", "context", "references", "integration",
  "skill", "command", "agent", "memory", "sync", "prs", "codex",
];

const byId = new Map<string, Topic>([...startTopics, ...composeTopics, ...integrateTopics, ...workflowTopics].map((topic) => [topic.kind, topic]));

export const TOPICS: readonly Topic[] = ORDER.map((id) => byId.get(id)!);

// A Map, so "constructor" or "__proto__" names no topic.
export function topicById(id: string): Topic | undefined {
  return byId.get(id);
}

const byOrder = (a: Topic, b: Topic) => a.order - b.order;

export function groupTopics(group: TopicGroup): Topic[] {
  return TOPICS.filter((topic) => topic.group === group).sort(byOrder);
}

// The groups that have topics, in display order.
export function hubGroups(): { group: TopicGroup; topics: Topic[] }[] {
  return GROUPS.map((group) => ({ group, topics: groupTopics(group) })).filter((entry) => entry.topics.length > 0);
}

// The topics just before and after in the same group; steps never leave it.
export function stepNeighbours(topic: Topic): { previous?: Topic; next?: Topic } {
  const siblings = groupTopics(topic.group);
  const index = siblings.indexOf(topic);
  return { previous: siblings[index - 1], next: siblings[index + 1] };
}

// Related ids that name no topic are skipped.
export function relatedTopics(topic: Topic): Topic[] {
  return (topic.relatedTopics ?? []).flatMap((id) => topicById(id) ?? []);
}

// A guide topic's title; a type topic's type label, plural on cards and singular on its page.
export function topicName(topic: Topic, language: Language, form: "singular" | "plural"): string {
  return isGuideTopic(topic) ? topic.title[language] : typeLabel(topic.kind, language, form);
}
