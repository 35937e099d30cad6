// Before the journeys: the evidence of an earlier run goes. After them: where the failed
// cases left theirs.
import { existsSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { EVIDENCE } from "./evidence";

export default function setup(): () => void {
  rmSync(EVIDENCE, { recursive: true, force: true });
  return () => {
    if (!existsSync(EVIDENCE)) return;
    const cases = readdirSync(EVIDENCE).flatMap((file) => readdirSync(join(EVIDENCE, file)).map((name) => join(file, name)));
    if (cases.length > 0) console.error(`\nThe failed journeys left their evidence (screenshots, console, bridge logs) in ${EVIDENCE}:\n  ${cases.join("\n  ")}\n`);
  };
}
