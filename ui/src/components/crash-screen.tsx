import { useState } from "react";
import { useLanguageStore } from "../catalogue/language-store";
import { translatorFor } from "../catalogue/translate";
import { useErrorReport } from "../ipc/error-report";
import type { DiagnoseForm as DiagnoseFormState } from "../stores/diagnose-dialog";
import { DiagnoseForm } from "../views/diagnose/diagnose-form";
import "./crash-screen.css";

// What replaces the interface when a view throws while rendering, with the diagnose
// form and the crash as its report. Its texts keep the language selected at the time of
// the crash.
export function CrashScreen({ error, componentStack }: { error: unknown; componentStack: string | null }) {
  const [t] = useState(() => translatorFor(useLanguageStore.getState().language));
  const message = error instanceof Error ? error.message : String(error);
  useErrorReport(message, componentStack);
  const [form, setForm] = useState<DiagnoseFormState>({ typed: null, result: null });
  return (
    <main className="vlx-crash" role="alert">
      <h1 className="vlx-crash-title">{t("chrome.crashTitle")}</h1>
      <p className="vlx-crash-body">{t("chrome.crashBody")}</p>
      <pre className="vlx-crash-message">{message}</pre>
      <div className="vlx-crash-actions">
        <button type="button" className="vlx-button" onClick={() => window.location.reload()}>
          {t("chrome.crashReload")}
        </button>
      </div>
      <section className="vlx-crash-diagnose" aria-label={t("diagnose.button")}>
        <DiagnoseForm report={{ message, details: componentStack }} form={form} onForm={setForm} showIntro />
      </section>
    </main>
  );
}
