import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, X } from "lucide-react";
import { toast } from "sonner";
import { create } from "zustand";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { downloadsUrl } from "../../config/deployment";
import { unwrapResult } from "../../ipc/results";
import { openInBrowser } from "../../ipc/shell";
import { queryKeys } from "../../query/keys";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import "./data-folder.css";

// Dismissed for the page's life; never saved.
const useDriftDismissed = create<{ dismissed: boolean }>()(() => ({ dismissed: false }));

// A soft warning under the titlebar while the program and the clone declare different
// versions; a failed check, or a clone that declares no version, shows nothing.
export function VersionDriftBanner() {
  const t = useTranslator();
  const path = useDataFolderStatusStore((state) => state.path);
  const dismissed = useDriftDismissed((state) => state.dismissed);
  const drift = useQuery({
    queryKey: queryKeys.versionDrift(path ?? ""),
    queryFn: () => unwrapResult(commands.checkVersionDrift(path ?? "")),
    enabled: path !== null,
    retry: false,
  });
  if (dismissed || !drift.data || (drift.data.drift !== "exe_behind" && drift.data.drift !== "exe_ahead")) return null;
  const openDownloads = () => openInBrowser(downloadsUrl).catch(() => toast.error(t("wizard.drift.openFailed")));
  return (
    <div className="vlx-drift-banner" role="status">
      <AlertTriangle aria-hidden="true" />
      <span>{t("wizard.drift.versions", { exe: drift.data.exe_version, repo: drift.data.repo_version })}</span>
      <button type="button" className="vlx-button" data-variant="link" data-size="xs" onClick={() => void openDownloads()}>
        {t("wizard.drift.openDownloads")}
      </button>
      <button
        type="button"
        className="vlx-button vlx-drift-dismiss"
        data-variant="ghost"
        data-size="icon-xs"
        aria-label={t("wizard.drift.dismiss")}
        onClick={() => useDriftDismissed.setState({ dismissed: true })}
      >
        <X aria-hidden="true" />
      </button>
    </div>
  );
}
