// The titlebar's diagnose button and its dialog, which stays on top: another modal
// opened over it hides its layer, and it opens itself again above that one.
import { useEffect, useRef, useState } from "react";
import { Stethoscope } from "lucide-react";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { Tooltip } from "../../components/ui/tooltip";
import { newestErrorReport } from "../../ipc/error-report";
import { useCloseQuestionStore } from "../../stores/close-question";
import { useDiagnoseDialogStore } from "../../stores/diagnose-dialog";
import { DiagnoseForm } from "./diagnose-form";

export function DiagnoseButton() {
  const t = useTranslator();
  const label = t("diagnose.button");
  return (
    <div className="vlx-titlebar-diagnose" data-vlx-titlebar-layer="">
      <Tooltip content={label} delay={300}>
        <button
          type="button"
          className="vlx-button vlx-pill"
          data-variant="ghost"
          data-size="icon-sm"
          aria-label={label}
          title={label}
          onClick={() => useDiagnoseDialogStore.getState().show(newestErrorReport())}
        >
          <Stethoscope aria-hidden="true" />
        </button>
      </Tooltip>
    </div>
  );
}

// The top-level node of the portal that holds `node`.
function layerOf(node: Element): Element | null {
  let layer: Element | null = node;
  while (layer && layer.parentElement !== document.body) layer = layer.parentElement;
  return layer;
}

// Calls `onHidden` when another modal marks the layer of `node` hidden from assistive
// technology.
function useHiddenLayer(node: HTMLElement | null, onHidden: () => void): void {
  const latest = useRef(onHidden);
  latest.current = onHidden;
  useEffect(() => {
    const layer = node ? layerOf(node) : null;
    if (!layer) return;
    const observer = new MutationObserver(() => {
      if (layer.getAttribute("aria-hidden") === "true") latest.current();
    });
    observer.observe(layer, { attributes: true, attributeFilter: ["aria-hidden"] });
    return () => observer.disconnect();
  }, [node]);
}

export function DiagnoseDialog() {
  const open = useDiagnoseDialogStore((state) => state.open);
  const layer = useDiagnoseDialogStore((state) => state.layer);
  // A new layer each time it comes back on top: the portal goes last in the page.
  return open ? <DiagnoseLayer key={layer} /> : null;
}

function DiagnoseLayer() {
  const t = useTranslator();
  const { report, form, setForm, close, raise } = useDiagnoseDialogStore();
  // The portal mounts after the first render: the node comes through its ref.
  const [anchor, setAnchor] = useState<HTMLDivElement | null>(null);
  useHiddenLayer(anchor, () => {
    if (!useCloseQuestionStore.getState().open) raise();
  });
  return (
    <Dialog open onOpenChange={(next) => !next && close()} title={t("diagnose.button")} description={t("diagnose.intro")} allowedDuringAccessCheck>
      <div ref={setAnchor}>
        <DiagnoseForm report={report} form={form} onForm={setForm} showIntro={false} />
      </div>
    </Dialog>
  );
}
