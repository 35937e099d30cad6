import type { ReactNode } from "react";
import { useTranslator } from "../../catalogue/use-translator";
import { seam } from "../../ipc/seam";
import "./chrome.css";

// The brand, which is the window's drag region, and the three window buttons, which
// exist only inside the window (an ordinary browser has none to drive).
export function Titlebar({ children }: { children?: ReactNode }) {
  const t = useTranslator();
  const controls = seam().window;
  const run = (action: () => Promise<void>) => () => void action().catch(() => {});
  return (
    <header className="vlx-titlebar">
      <div className="vlx-titlebar-brand" data-veltrix-drag-region="">
        <img src="/veltrix-icon.png" alt="" width={20} height={20} />
        <span>Veltrix</span>
      </div>
      {children}
      {controls && (
        <div className="vlx-titlebar-controls">
          <button type="button" aria-label={t("chrome.windowMinimize")} onClick={run(controls.minimize)}>
            <span aria-hidden="true">&#x2013;</span>
          </button>
          <button type="button" aria-label={t("chrome.windowMaximize")} onClick={run(controls.toggleMaximize)}>
            <span aria-hidden="true">&#x25a1;</span>
          </button>
          <button type="button" className="vlx-close" aria-label={t("common.close")} onClick={run(controls.close)}>
            <span aria-hidden="true">&#x2715;</span>
          </button>
        </div>
      )}
    </header>
  );
}
