import { useEffect, useState } from "react";
import { useTranslator } from "../../catalogue/use-translator";
import { useSidebarStore } from "../../stores/preference-stores";

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

// The strip at the bottom while metrics are on: the window's inner size in CSS pixels.
export function StatusBar() {
  const t = useTranslator();
  const shown = useSidebarStore((state) => state.value);
  const [size, setSize] = useState(windowSize);
  useEffect(() => {
    if (!shown) return;
    const resized = () => setSize(windowSize());
    resized();
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, [shown]);
  if (!shown) return null;
  return (
    <footer className="vlx-statusbar">
      {t("statusbar.window")} {size.width} × {size.height}
    </footer>
  );
}
