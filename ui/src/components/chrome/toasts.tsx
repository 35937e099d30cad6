// The window's one toast area and its clear-all pill. The area sits at the bottom centre,
// and at the top centre while a modal has locked the page, so toasts stay above the
// dialog's overlay.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { toast, Toaster, useSonner } from "sonner";
import { useTranslator } from "../../catalogue/use-translator";
import { usePointerLockedByModal } from "../../frame/pointer-lock";
import "./toasts.css";

const PILL_GAP_PX = 18;
const REMEASURE_MS = 450;

// Where the pill goes: 18 px beyond the outermost visible toast.
function pillTop(atTop: boolean, pill: HTMLElement): number | null {
  const toasts = [...document.querySelectorAll<HTMLElement>("[data-sonner-toast][data-visible='true']")];
  if (toasts.length === 0) return null;
  const rects = toasts.map((element) => element.getBoundingClientRect());
  if (atTop) return Math.max(...rects.map((rect) => rect.bottom)) + PILL_GAP_PX;
  return Math.min(...rects.map((rect) => rect.top)) - PILL_GAP_PX - pill.offsetHeight;
}

function ClearAllPill({ atTop }: { atTop: boolean }) {
  const t = useTranslator();
  const { toasts } = useSonner();
  const pill = useRef<HTMLButtonElement | null>(null);
  const [top, setTop] = useState<number | null>(null);

  useLayoutEffect(() => {
    let frame = 0;
    const until = performance.now() + REMEASURE_MS;
    const measure = () => {
      if (pill.current) setTop(pillTop(atTop, pill.current));
      if (performance.now() < until) frame = requestAnimationFrame(measure);
    };
    measure();
    return () => cancelAnimationFrame(frame);
  }, [toasts, atTop]);

  useEffect(() => {
    const resized = () => pill.current && setTop(pillTop(atTop, pill.current));
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, [atTop]);

  if (toasts.length === 0) return null;
  return (
    <button
      ref={pill}
      type="button"
      className="vlx-clear-toasts"
      style={{ top: top ?? undefined, visibility: top === null ? "hidden" : undefined }}
      aria-label={t("chrome.clearAllNotifications")}
      onClick={() => toast.dismiss()}
    >
      {t("chrome.clearAllToasts", { count: toasts.length })}
    </button>
  );
}

// Clear of the titlebar at the top and of the status bar at the bottom, so that neither
// loses its buttons under a toast.
const OFFSET = { top: "calc(var(--titlebar-height) + 12px)", bottom: "36px" };

export function Toasts() {
  const locked = usePointerLockedByModal();
  return (
    <>
      <Toaster
        theme="dark"
        position={locked ? "top-center" : "bottom-center"}
        offset={OFFSET}
        mobileOffset={OFFSET}
        expand
        visibleToasts={5}
        closeButton
        duration={4000}
      />
      <ClearAllPill atTop={locked} />
    </>
  );
}
