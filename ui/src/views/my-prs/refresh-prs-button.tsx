// The icon button that polls the hosting service now; it warns while the background
// poller keeps failing.
import { useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Loader2, RefreshCw } from "lucide-react";
import { toast } from "sonner";
import { useTranslator } from "../../catalogue/use-translator";
import { Tooltip } from "../../components/ui/tooltip";
import { refreshMyPrs } from "../../query/pr";
import { POLLING_WARNING_FAILURES, usePrRuntimeStore } from "../../stores/pr-runtime";
import { useMountedRef } from "../../components/ui/use-mounted-ref";

export function RefreshPrsButton() {
  const t = useTranslator();
  const client = useQueryClient();
  const warning = usePrRuntimeStore((state) => state.consecutivePollingFailures >= POLLING_WARNING_FAILURES);
  const [running, setRunning] = useState(false);
  const busy = useRef(false);
  const mounted = useMountedRef();

  const refresh = async () => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    try {
      await refreshMyPrs(client);
    } catch {
      toast.error(t("pr.refreshFailed"), { description: t("common.operationFailed"), duration: Infinity });
    } finally {
      busy.current = false;
      if (mounted.current) setRunning(false);
    }
  };

  let tooltip = t("pr.refresh");
  if (running) tooltip = t("pr.refreshing");
  else if (warning) tooltip = t("sidebar.pollingWarning");
  return (
    <Tooltip content={tooltip}>
      <button
        type="button"
        className="vlx-button vlx-refresh-prs"
        data-variant="outline"
        data-size="icon-sm"
        data-warning={warning || undefined}
        aria-label={tooltip}
        aria-busy={running || undefined}
        onClick={() => void refresh()}
      >
        {running ? <Loader2 className="animate-spin" aria-hidden="true" /> : <RefreshCw aria-hidden="true" />}
      </button>
    </Tooltip>
  );
}
