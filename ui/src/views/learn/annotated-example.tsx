import { useState } from "react";
import { useLanguageStore } from "../../catalogue/language-store";
import { CodeText } from "./code-runs";
import type { TypeTopic } from "./topic-record";

// A type topic's sample file, one row per part: the part's lines with their numbers in
// the whole file, beside its label and explanation. Pointing at a row highlights it.
export function AnnotatedExample({ topic }: { topic: TypeTopic }) {
  const language = useLanguageStore((state) => state.language);
  const [highlighted, setHighlighted] = useState<number | null>(null);
  const lines = topic.example[language].split("\n");
  return (
    <div className="vlx-learn-example">
      {topic.parts.map((part) => {
        const [first, last] = part.lines;
        const hover = {
          onMouseEnter: () => setHighlighted(part.badge),
          onMouseLeave: () => setHighlighted((current) => (current === part.badge ? null : current)),
        };
        const active = highlighted === part.badge || undefined;
        return (
          <div key={part.badge} className="vlx-learn-part" data-badge={part.badge} data-highlighted={active}>
            <div className="vlx-learn-part-code" {...hover}>
              <span className="vlx-learn-badge">{part.badge}</span>
              <pre>
                {lines.slice(first - 1, last).map((line, index) => (
                  <span key={first + index} className="vlx-learn-line">
                    <span className="vlx-learn-line-number">{first + index}</span>
                    {/* An empty line keeps its height. */}
                    <span className="vlx-learn-line-text">{line === "" ? " " : line}</span>
                  </span>
                ))}
              </pre>
            </div>
            <div className="vlx-learn-part-note" {...hover}>
              <strong>{part.label[language]}</strong>
              <p>
                <CodeText text={part.body[language]} />
              </p>
            </div>
          </div>
        );
      })}
    </div>
  );
}
