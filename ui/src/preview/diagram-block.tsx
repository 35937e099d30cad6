// A code block tagged "mermaid": its source until the diagram is drawn, or under it the
// renderer's message when it cannot be.
import { useEffect, useId, useRef, useState } from "react";
import { useTranslator } from "../catalogue/use-translator";
import { errorText } from "../ipc/results";

type Mermaid = typeof import("mermaid").default;

const SETTLE_MS = 150;

// The renderer sizes each label by measuring its text in this stack and draws it in the
// same one, so the two must resolve to one installed font: the theme's faces first, then
// faces a Linux system has (DejaVu Sans, Liberation Sans), never "system-ui", which can
// resolve otherwise.
export const DIAGRAM_FONT = '"Segoe UI Variable", "Segoe UI", "DejaVu Sans", "Liberation Sans", Arial, sans-serif';

let renderer: Promise<Mermaid> | null = null;

function loadRenderer(): Promise<Mermaid> {
  renderer ??= import("mermaid").then(({ default: mermaid }) => {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      theme: "base",
      darkMode: true,
      fontSize: 13,
      fontFamily: DIAGRAM_FONT,
      flowchart: { htmlLabels: false },
      themeVariables: {
        darkMode: true,
        fontSize: "13px",
        fontFamily: DIAGRAM_FONT,
        background: "#0e0f12",
        primaryColor: "#16181d",
        primaryTextColor: "#e7e9ee",
        primaryBorderColor: "#a78bfa",
        secondaryColor: "#1f222a",
        tertiaryColor: "#14171c",
        lineColor: "#9aa0ad",
        textColor: "#e7e9ee",
        clusterBkg: "#14171c",
        clusterBorder: "#2a2e38",
        edgeLabelBackground: "#0e0f12",
        noteBkgColor: "#1f222a",
        noteTextColor: "#e7e9ee",
        noteBorderColor: "#2a2e38",
        titleColor: "#e7e9ee",
      },
    });
    return mermaid;
  });
  renderer.catch(() => (renderer = null));
  return renderer;
}

type Shown = { svg: string } | { error: string } | null;

export function DiagramBlock({ source }: { source: string }) {
  const t = useTranslator();
  const id = `mmd-${useId().replace(/[^a-zA-Z0-9]/g, "")}`;
  const [shown, setShown] = useState<Shown>(null);
  // Each attempt takes a number; an answer for an older one, or after unmount, is dropped.
  const attempt = useRef(0);

  useEffect(() => {
    const mine = (attempt.current += 1);
    setShown(null);
    const timer = setTimeout(async () => {
      let next: Shown;
      try {
        const mermaid = await loadRenderer();
        if (!(await mermaid.parse(source, { suppressErrors: true }))) throw new Error(t("canvas.mermaidInvalidSyntax"));
        next = { svg: (await mermaid.render(id, source)).svg };
      } catch (error) {
        next = { error: errorText(error) ?? "" };
      } finally {
        document.getElementById(`d${id}`)?.remove();
      }
      if (attempt.current === mine) setShown(next);
    }, SETTLE_MS);
    return () => {
      clearTimeout(timer);
      attempt.current += 1;
    };
  }, [source, id, t]);

  if (shown !== null && "svg" in shown) {
    // The renderer's strict mode emits no scripts and no HTML labels.
    return <div className="vlx-diagram" dangerouslySetInnerHTML={{ __html: shown.svg }} />;
  }
  return (
    <div className="vlx-diagram-source">
      <pre className="vlx-plain-code">{source}</pre>
      {shown !== null && <p className="vlx-diagram-error">Mermaid: {shown.error}</p>}
    </div>
  );
}
