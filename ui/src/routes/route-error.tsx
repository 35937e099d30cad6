import { useEffect, useState } from "react";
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
  // The catch hook runs after this view rendered, before its effects.
  const [componentStack, setComponentStack] = useState<string | null>(null);
  useEffect(() => {
    const stack = stackOf(error);
    setComponentStack(stack);
    console.error("Veltrix crashed during render", error, stack);
  }, [error]);
  return (
    <div className="vlx-frame">
      <Titlebar />
      <CrashScreen error={error} componentStack={componentStack} />
    </div>
  );
}
