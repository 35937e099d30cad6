import { Component, type ErrorInfo, type ReactNode } from "react";
import { CrashScreen } from "./crash-screen";

interface Caught {
  error: unknown;
  componentStack: string | null;
}

// Wraps the whole interface: a view that throws while rendering is logged and replaced
// by the crash screen.
export class AppErrorBoundary extends Component<{ children: ReactNode }, { caught: Caught | null }> {
  state: { caught: Caught | null } = { caught: null };

  static getDerivedStateFromError(error: unknown) {
    return { caught: { error, componentStack: null } };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const componentStack = info.componentStack ?? null;
    console.error("Veltrix crashed during render", error, componentStack);
    this.setState({ caught: { error, componentStack } });
  }

  render() {
    const { caught } = this.state;
    if (caught) return <CrashScreen error={caught.error} componentStack={caught.componentStack} />;
    return this.props.children;
  }
}
