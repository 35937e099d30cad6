import { Link } from "@tanstack/react-router";
import { useTranslator } from "../../catalogue/use-translator";
import { NewButton } from "../wizards/new-button";
import "./empty-state.css";

// "/": the product, its tagline and New.
export function EmptyState() {
  const t = useTranslator();
  return (
    <main className="vlx-empty">
      <div className="vlx-empty-brand">
        <img src="/veltrix-icon.png" alt="" width={36} height={36} />
        <h1>Veltrix</h1>
      </div>
      <p className="vlx-empty-tagline">{t("empty.tagline")}</p>
      <NewButton size="default" />
      <Link to="/learn" className="vlx-empty-learn">
        {t("empty.learnNudge")}
      </Link>
    </main>
  );
}
