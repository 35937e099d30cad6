import { useParams } from "@tanstack/react-router";
import type { ArtifactKindDto } from "../../bindings";
import { ContextsDashboard } from "./contexts-dashboard";
import { KindDashboard } from "./kind-dashboard";

// "/dashboard/$type": the router has already sent an unknown type to "/".
export function DashboardRoute() {
  const { type } = useParams({ strict: false }) as { type: ArtifactKindDto };
  if (type === "context") return <ContextsDashboard />;
  return <KindDashboard key={type} kind={type} />;
}
