import { BookOpen } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { TopicCard } from "./topic-card";
import { hubGroups } from "./topics";
import "./learn.css";

// "/learn": the topics by group, the prominent ones drawn larger.
export function LearnHub() {
  const t = useTranslator();
  return (
    <main className="vlx-learn-hub">
      <div className="vlx-learn-column">
        <header className="vlx-learn-hub-header">
          <h1>
            <BookOpen aria-hidden="true" />
            {t("learn.hubTitle")}
          </h1>
          <p>{t("learn.hubIntro")}</p>
        </header>
        {hubGroups().map(({ group, topics }) => (
          <section key={group} className="vlx-learn-group" data-group={group}>
            <h2 className="vlx-learn-group-title">{t(`learn.group.${group}`)}</h2>
            <div className="vlx-learn-card-grid">
              {topics.map((topic) => (
                <TopicCard key={topic.kind} topic={topic} prominent={topic.emphasis === "prominent"} />
              ))}
            </div>
          </section>
        ))}
      </div>
    </main>
  );
}
