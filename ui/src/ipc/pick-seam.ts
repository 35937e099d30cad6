import { bridgeSeam, bridgeTokenOf } from "./bridge-seam";
import { seam, type Seam } from "./seam";
import { windowSeam, windowShell } from "./window-seam";

// The window's shell when it injected itself, else the test bridge when the address
// carries its token, else no core at all.
export function pickSeam(): Seam {
  const shell = windowShell();
  if (shell) return windowSeam(shell);
  const token = bridgeTokenOf(window.location);
  if (token) return bridgeSeam(token);
  return seam();
}
