import { focusManager, QueryClient } from "@tanstack/react-query";

// The page's one query cache. Retries wait 1, 2, 4 s (doubling, at most 30 s); data is
// stale at once; unused queries go after 5 minutes. networkMode "always": an offline
// navigator.onLine would otherwise pause every query, the boot's among them.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: 3,
        retryDelay: (failures) => Math.min(1000 * 2 ** failures, 30_000),
        staleTime: 0,
        gcTime: 5 * 60_000,
        refetchOnMount: true,
        refetchOnWindowFocus: true,
        networkMode: "always",
      },
      mutations: { retry: false, networkMode: "always" },
    },
  });
}

// The cache refetches when the window regains the focus (v5 alone watches only
// visibilitychange, which a desktop window rarely changes).
export function followWindowFocus(target: Window = window): void {
  focusManager.setEventListener((setFocused) => {
    const focused = () => setFocused(true);
    const blurred = () => setFocused(false);
    target.addEventListener("focus", focused);
    target.addEventListener("blur", blurred);
    return () => {
      target.removeEventListener("focus", focused);
      target.removeEventListener("blur", blurred);
    };
  });
}
