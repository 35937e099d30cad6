// The journeys' runner: a failed case leaves its evidence before its own clean-up (the
// afterEach hooks that stop its bridges and close its pages) runs; a suite whose hooks
// failed leaves what its bridges logged.
import type { Suite, Task, Test } from "vitest";
import { VitestTestRunner } from "vitest/runners";
import { caseStarted, leaveEvidence } from "./evidence";

function namesOf(task: Task): string {
  const names = [task.name];
  for (let suite = task.suite; suite && suite !== task.file; suite = suite.suite) names.unshift(suite.name);
  return names.join(" - ");
}

async function evidenceOf(task: Task, name: string): Promise<void> {
  const folder = await leaveEvidence(task.file.filepath, name);
  console.error(`The evidence of this failure is in ${folder}`);
}

export default class EvidenceRunner extends VitestTestRunner {
  onBeforeTryTask(test: Task): void {
    caseStarted();
    super.onBeforeTryTask(test);
  }

  async onTaskFinished(test: Test): Promise<void> {
    if (test.result?.state === "fail") await evidenceOf(test, namesOf(test));
  }

  async onAfterRunSuite(suite: Suite): Promise<void> {
    if (suite.result?.errors?.length) await evidenceOf(suite, suite === suite.file ? "the file's hooks" : `${namesOf(suite)} - its hooks`);
    await super.onAfterRunSuite(suite);
  }
}
