import { useLayoutEffect, useRef, type ReactNode } from "react";
import { useNavigate, useParams } from "@tanstack/react-router";
import { ArrowLeft, ArrowRight, Plug } from "lucide-react";
import { useLanguageStore } from "../../catalogue/language-store";
import type { Language } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { AnnotatedExample } from "./annotated-example";
import { CodeText } from "./code-runs";
import { Diagram } from "./diagrams";
import { TopicCard } from "./topic-card";
import { relatedTopics, stepNeighbours, topicById, topicName } from "./topics";
import { isGuideTopic, type GuideTopic, type Topic, type TypeTopic } from "./topic-record";
import "./learn.css";

function Step({ topic, direction }: { topic?: Topic; direction: "previous" | "next" }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const navigate = useNavigate();
  if (!topic) return <span className="vlx-learn-step-spacer" />;
  const Icon = direction === "previous" ? ArrowLeft : ArrowRight;
  return (
    <button
      type="button"
      className="vlx-learn-step"
      data-direction={direction}
      onClick={() => void navigate({ to: "/learn/$type", params: { type: topic.kind } })}
    >
      {direction === "previous" && <Icon aria-hidden="true" />}
      <span className="vlx-learn-step-text">
        <span className="vlx-learn-step-caption">{t(direction === "previous" ? "learn.prev" : "learn.next")}</span>
        <span className="vlx-learn-step-name">{topicName(topic, language, "singular")}</span>
      </span>
      {direction === "next" && <Icon aria-hidden="true" />}
    </button>
  );
}

function Header({ topic }: { topic?: Topic }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const navigate = useNavigate();
  const toHub = () => void navigate({ to: "/learn" });
  const { previous, next } = topic ? stepNeighbours(topic) : {};
  return (
    <header className="vlx-learn-topic-header">
      <div className="vlx-learn-column vlx-learn-topic-header-row">
        <div className="vlx-learn-topic-heading">
          <nav className="vlx-learn-breadcrumb">
            <button type="button" onClick={toHub}>
              {t("learn.breadcrumbRoot")}
            </button>
            {topic && (
              <>
                <span aria-hidden="true">›</span>
                <button type="button" onClick={toHub}>
                  {t(`learn.group.${topic.group}`)}
                </button>
                <span aria-hidden="true">›</span>
                <span>{topicName(topic, language, "singular")}</span>
              </>
            )}
          </nav>
          {/* An unknown topic says so once, in the body, under the guide's own title. */}
          <h1>{topic ? topicName(topic, language, "singular") : t("learn.hubTitle")}</h1>
        </div>
        {(previous || next) && (
          <div className="vlx-learn-steps">
            <Step topic={previous} direction="previous" />
            <Step topic={next} direction="next" />
          </div>
        )}
      </div>
    </header>
  );
}

function Paragraph({ text }: { text: string }) {
  return (
    <p>
      <CodeText text={text} />
    </p>
  );
}

function BulletList({ items }: { items: readonly string[] }) {
  return (
    <ul className="vlx-learn-list">
      {items.map((item, index) => (
        <li key={index}>
          <CodeText text={item} />
        </li>
      ))}
    </ul>
  );
}

function Section({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <section className="vlx-learn-section">
      <h2>
        <CodeText text={heading} />
      </h2>
      {children}
    </section>
  );
}

function GuideBody({ topic, language }: { topic: GuideTopic; language: Language }) {
  return (
    <>
      <div className="vlx-learn-diagram-card">
        <Diagram id={topic.diagram} />
      </div>
      {topic.sections.map((section, index) => {
        const body = section.body[language];
        return (
          <Section key={index} heading={section.heading[language]}>
            {typeof body === "string" ? <Paragraph text={body} /> : <BulletList items={body} />}
          </Section>
        );
      })}
    </>
  );
}

function TypeBody({ topic, language }: { topic: TypeTopic; language: Language }) {
  const t = useTranslator();
  return (
    <>
      {topic.syncPath !== undefined && (
        <p className="vlx-learn-syncs-to">
          <Plug aria-hidden="true" />
          {t("learn.syncsTo")}
          <code className="vlx-learn-code">{topic.syncPath}</code>
        </p>
      )}
      {topic.parts.length > 0 && (
        <Section heading={t("learn.itsParts")}>
          <AnnotatedExample key={topic.kind} topic={topic} />
        </Section>
      )}
      {topic.whenToUse[language].length > 0 && (
        <Section heading={t("learn.whenToUse")}>
          <BulletList items={topic.whenToUse[language]} />
        </Section>
      )}
    </>
  );
}

function TopicBody({ topic }: { topic: Topic }) {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const related = relatedTopics(topic);
  return (
    <>
      {topic.qa.length > 0 && (
        <div className="vlx-learn-qa">
          {topic.qa.map((entry, index) => (
            <div key={index}>
              <h3>{entry.q[language]}</h3>
              <Paragraph text={entry.a[language]} />
            </div>
          ))}
        </div>
      )}
      {isGuideTopic(topic) ? <GuideBody topic={topic} language={language} /> : <TypeBody topic={topic} language={language} />}
      {related.length > 0 && (
        <Section heading={t("learn.related")}>
          <div className="vlx-learn-card-grid">
            {related.map((other) => (
              <TopicCard key={other.kind} topic={other} prominent={false} />
            ))}
          </div>
        </Section>
      )}
    </>
  );
}

// "/learn/$type": a topic, or the not-found text for an id that names none.
export function LearnTopic() {
  const t = useTranslator();
  const { type } = useParams({ strict: false }) as { type: string };
  const topic = topicById(type);
  const body = useRef<HTMLDivElement>(null);
  // The body scrolls, not the window: a new topic starts at its top.
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [type]);
  return (
    <main className="vlx-learn-topic" data-topic={topic?.kind}>
      <Header topic={topic} />
      <div ref={body} className="vlx-learn-topic-body">
        <div className="vlx-learn-column vlx-learn-topic-content">{topic ? <TopicBody topic={topic} /> : <p>{t("learn.notFound")}</p>}</div>
      </div>
    </main>
  );
}
