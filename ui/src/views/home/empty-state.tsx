import { Link } from "@tanstack/react-router";
import { useTranslator } from "../../catalogue/use-translator";
import "./empty-state.css";

// "/": the product and its tagline. The New button comes with the wizards.
export function EmptyState() {
  const t = useTranslator();
  return (
    <main className="vlx-empty">
      <div className="vlx-empty-brand">
        <img src="/veltrix-icon.png" alt="" width={36} height={36} />
        <h1>Veltrix</h1>
      </div>
      <p className="vlx-empty-tagline">{t("empty.tagline")}</p>
      <Link to="/learn" className="vlx-empty-learn">
        {t("empty.learnNudge")}
      </Link>
    </main>
  );
}
