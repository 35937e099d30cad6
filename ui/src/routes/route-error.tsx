import { useEffect } from "react";
import type { ErrorComponentProps } from "@tanstack/react-router";
import { Titlebar } from "../components/chrome/titlebar";
import { CrashScreen } from "../components/crash-screen";

// The router's catch hook keeps each caught error's component stack for the error view.
const stacks = new WeakMap<object, string>();

export function rememberComponentStack(error: unknown, componentStack: string | null | undefined): void {
  if (typeof error === "object" && error !== null && componentStack) stacks.set(error, componentStack);
}

function stackOf(error: unknown): string | null {
  return typeof error === "object" && error !== null ? (stacks.get(error) ?? null) : null;
}

export function RouteErrorView({ error }: ErrorComponentProps) {
  const componentStack = stackOf(error);
  useEffect(() => {
    console.error("Veltrix crashed during render", error, componentStack);
  }, [error, componentStack]);
  return (
    <div className="vlx-frame">
      <Titlebar />
      <CrashScreen error={error} componentStack={componentStack} />
    </div>
  );
}
