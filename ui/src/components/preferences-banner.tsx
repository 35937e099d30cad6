import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslator } from "../catalogue/use-translator";
import { useErrorReport } from "../ipc/error-report";
import { flushPreferences, loadAtBoot } from "../stores/preferences";
import { usePreferencesStatus } from "../stores/preferences-status";
import "./preferences-banner.css";

// The warning strip under the titlebar while the preferences could not be read or saved.
export function PreferencesBanner() {
  const t = useTranslator();
  const client = useQueryClient();
  const issue = usePreferencesStatus((state) => state.issue);
  const [retrying, setRetrying] = useState(false);
  const text = issue === null ? null : t(`preferences.${issue}`);
  useErrorReport(text);
  if (issue === null || text === null) return null;
  const retry = async () => {
    setRetrying(true);
    try {
      await (issue === "save" ? flushPreferences() : loadAtBoot(client));
    } finally {
      setRetrying(false);
    }
  };
  return (
    <div className="vlx-preferences-banner" role="alert">
      <span>{text}</span>
      <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={retrying} onClick={retry}>
        {retrying ? t("preferences.retrying") : t("preferences.retry")}
      </button>
    </div>
  );
}
