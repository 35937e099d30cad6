import { useState } from "react";
import { useTranslator } from "../../catalogue/use-translator";
import { Titlebar } from "./titlebar";
import "./chrome.css";

// The time since the start of navigation, so the status reveal carries on where the
// page's own splash left it (a negative delay starts the animation part-way).
function revealDelay(): string {
  return `${Math.round(2000 - performance.now())}ms`;
}

// The twin of the splash in index.html, drawn by the interface while the boot waits.
export function BootSplash() {
  const t = useTranslator();
  const [delay] = useState(revealDelay);
  return (
    <div className="vlx-boot-view">
      <Titlebar />
      <main className="vlx-splash">
        <img className="vlx-splash-logo" src="/veltrix-icon.png" alt="" width={72} height={72} />
        <div className="vlx-splash-title">Veltrix</div>
        <div className="vlx-splash-dots" aria-hidden="true">
          <span />
          <span />
          <span />
        </div>
        <p className="vlx-splash-status" role="status" style={{ animationDelay: delay }}>
          {t("chrome.bootStatus")}
        </p>
      </main>
    </div>
  );
}

// The copy that covers the window the first time a screen other than the splash shows,
// fading out in 200 ms above everything and then removed.
export function BootSplashCover() {
  const [shown, setShown] = useState(true);
  if (!shown) return null;
  return (
    <div className="vlx-splash-cover" aria-hidden="true" onAnimationEnd={() => setShown(false)}>
      <BootSplash />
    </div>
  );
}
