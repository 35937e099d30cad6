import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { AppErrorBoundary } from "./components/app-error-boundary";
import { forwardConsoleToLog } from "./ipc/console-forwarding";
import { installGate } from "./ipc/gate";
import { pickSeam } from "./ipc/pick-seam";
import { installSeam, plugin } from "./ipc/seam";
import { createQueryClient, followWindowFocus } from "./query/client";
import { createAppRouter } from "./routes/router";
import { giveBackKeptDrafts } from "./stores/kept-drafts";
import "./styles/globals.css";

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found");

const chosen = pickSeam();
installSeam(chosen);
installGate(chosen);
forwardConsoleToLog((level, message) => plugin("log|log", { level, message }));

const client = createQueryClient();
followWindowFocus();
giveBackKeptDrafts(client);
const router = createAppRouter();

createRoot(root).render(
  <QueryClientProvider client={client}>
    <AppErrorBoundary>
      <RouterProvider router={router} />
    </AppErrorBoundary>
  </QueryClientProvider>,
);
