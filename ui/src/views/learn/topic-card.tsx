import { useNavigate } from "@tanstack/react-router";
import { ArrowRight } from "lucide-react";
import { useLanguageStore } from "../../catalogue/language-store";
import { topicName } from "./topics";
import type { Topic } from "./topic-record";

// A topic on the hub or among a page's related topics: its icon, name and gloss.
export function TopicCard({ topic, prominent }: { topic: Topic; prominent: boolean }) {
  const language = useLanguageStore((state) => state.language);
  const navigate = useNavigate();
  const Icon = topic.icon;
  return (
    <button
      type="button"
      className="vlx-learn-card"
      data-topic={topic.kind}
      data-prominent={prominent || undefined}
      onClick={() => void navigate({ to: "/learn/$type", params: { type: topic.kind } })}
    >
      <span className="vlx-learn-card-tile">
        <Icon aria-hidden="true" />
      </span>
      <span className="vlx-learn-card-text">
        <span className="vlx-learn-card-name">{topicName(topic, language, "plural")}</span>
        <span className="vlx-learn-card-gloss">{topic.gloss[language]}</span>
      </span>
      <ArrowRight className="vlx-learn-card-arrow" aria-hidden="true" />
    </button>
  );
}
