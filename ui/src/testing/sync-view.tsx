// The page around a sync view under test: an English page with a mounted data folder and
// a confirmed hosting account (dialogs show only then), a query client that does not
// retry, tooltips and toasts.
import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { Toaster } from "sonner";
import { useLanguageStore } from "../catalogue/language-store";
import { TooltipProvider } from "../components/ui/tooltip";
import { createQueryClient } from "../query/client";
import { useDataFolderStatusStore } from "../stores/data-folder-status";
import { useRepositorySessionStore } from "../stores/repository-session";

export function syncViewPage(): QueryClient {
  const client = createQueryClient();
  client.setDefaultOptions({ queries: { retry: false } });
  useLanguageStore.setState({ language: "en" });
  useDataFolderStatusStore.setState({ ready: true, valid: true, path: "/home/me/veldata", lastError: null, recovery: null });
  useRepositorySessionStore.setState({ authProbeComplete: true, patValid: true });
  return client;
}

export function mountSyncView(client: QueryClient, children: ReactNode): void {
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        {children}
        <Toaster />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}
