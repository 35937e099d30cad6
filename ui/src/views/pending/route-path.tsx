import { useRouterState } from "@tanstack/react-router";
import "./pending.css";

// A route whose view has not landed yet shows its path, a technical value.
export function RoutePath() {
  const path = useRouterState({ select: (state) => state.location.pathname });
  return (
    <main className="vlx-pending">
      <code>{path}</code>
    </main>
  );
}
