// The window's one toast area and its clear-all pill. The area sits at the bottom centre,
// and at the top centre while a modal has locked the page, so toasts stay above the
// dialog's overlay. The page, or the open dialog, keeps out of the band the toasts and
// the pill take, so that no toast lies over a button.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { toast, Toaster, useSonner } from "sonner";
import { useTranslator } from "../../catalogue/use-translator";
import { usePointerLockedByModal } from "../../frame/pointer-lock";
import "./toasts.css";

const PILL_GAP_PX = 18;
const ROOM_GAP_PX = 8;
const REMEASURE_MS = 450;

// The band's extent, read by the page (from the window's bottom) and by the dialogs (from
// its top); unset while no toast shows.
export const BOTTOM_ROOM = "--vlx-toasts-bottom";
export const TOP_ROOM = "--vlx-toasts-top";

interface Band {
  pillTop: number;
  // From the window's edge the toasts sit at to just beyond the pill.
  room: number;
}

// The pill goes 18 px beyond the outermost visible toast, the band ends a little beyond it.
function measureBand(atTop: boolean, pill: HTMLElement): Band | null {
  const toasts = [...document.querySelectorAll<HTMLElement>("[data-sonner-toast][data-visible='true']")];
  if (toasts.length === 0) return null;
  const rects = toasts.map((element) => element.getBoundingClientRect());
  if (atTop) {
    const pillTop = Math.max(...rects.map((rect) => rect.bottom)) + PILL_GAP_PX;
    return { pillTop, room: pillTop + pill.offsetHeight + ROOM_GAP_PX };
  }
  const pillTop = Math.min(...rects.map((rect) => rect.top)) - PILL_GAP_PX - pill.offsetHeight;
  return { pillTop, room: window.innerHeight - pillTop + ROOM_GAP_PX };
}

function publishRoom(atTop: boolean, room: number | null): void {
  const root = document.documentElement.style;
  root.removeProperty(atTop ? BOTTOM_ROOM : TOP_ROOM);
  if (room === null) root.removeProperty(atTop ? TOP_ROOM : BOTTOM_ROOM);
  else root.setProperty(atTop ? TOP_ROOM : BOTTOM_ROOM, `${Math.ceil(room)}px`);
}

function clearRoom(): void {
  document.documentElement.style.removeProperty(TOP_ROOM);
  document.documentElement.style.removeProperty(BOTTOM_ROOM);
}

function ClearAllPill({ atTop }: { atTop: boolean }) {
  const t = useTranslator();
  const { toasts } = useSonner();
  const pill = useRef<HTMLButtonElement | null>(null);
  const [top, setTop] = useState<number | null>(null);
  // The room an open dialog has made under the toasts at the top. It only grows while the
  // dialog stays: a dialog that moved back as they go would move its buttons from under a
  // pointer aiming at them.
  const dialogRoom = useRef(0);

  useLayoutEffect(() => {
    const measure = () => {
      const band = pill.current ? measureBand(atTop, pill.current) : null;
      let room = band?.room ?? null;
      if (!atTop) dialogRoom.current = 0;
      else {
        dialogRoom.current = Math.max(dialogRoom.current, room ?? 0);
        room = dialogRoom.current > 0 ? dialogRoom.current : null;
      }
      publishRoom(atTop, room);
      setTop(band?.pillTop ?? null);
    };
    let frame = 0;
    const until = performance.now() + REMEASURE_MS;
    const remeasure = () => {
      measure();
      if (performance.now() < until) frame = requestAnimationFrame(remeasure);
    };
    remeasure();
    // A toast's move in or out may end after the frames above on a busy machine.
    const moved = (event: Event) => event.target instanceof Element && event.target.closest("[data-sonner-toaster]") && measure();
    document.addEventListener("transitionend", moved);
    window.addEventListener("resize", measure);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("transitionend", moved);
      window.removeEventListener("resize", measure);
    };
  }, [toasts, atTop]);

  useEffect(() => clearRoom, []);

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
