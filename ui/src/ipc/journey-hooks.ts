// What the browser journeys may set on a page opened by the test bridge (the address
// carries its token): flags whose views come later, such as the repository-change
// dialog whose button the account views will place. The window never has them.
import { useRepositoryChangeDialogStore } from "../stores/repository-change-dialog";
import { bridgeTokenOf } from "./bridge-seam";
import { windowShell } from "./window-seam";

declare global {
  interface Window {
    __VELTRIX_JOURNEY__?: { openRepositoryChange(): void };
  }
}

export function exposeToJourneys(): void {
  if (windowShell() || !bridgeTokenOf(window.location)) return;
  window.__VELTRIX_JOURNEY__ = { openRepositoryChange: () => useRepositoryChangeDialogStore.getState().setOpen(true) };
}
