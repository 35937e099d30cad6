import { useState } from "react";
import { useLanguageStore } from "../catalogue/language-store";
import { translatorFor } from "../catalogue/translate";
import { useErrorReport } from "../ipc/error-report";
import "./crash-screen.css";

// What replaces the interface when a view throws while rendering. Its texts keep the
// language selected at the time of the crash. The diagnose button comes with the
// diagnose dialog.
export function CrashScreen({ error, componentStack }: { error: unknown; componentStack: string | null }) {
  const [t] = useState(() => translatorFor(useLanguageStore.getState().language));
  const message = error instanceof Error ? error.message : String(error);
  useErrorReport(message, componentStack);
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
    </main>
  );
}
