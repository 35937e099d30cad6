// A worker asked questions by number, whose every question can also be answered on the
// page: where no worker starts (jsdom, a failed load), when the worker fails a question
// (made again here, so the failure reaches the caller as it would have), and for every
// question still waiting when it dies.
interface Waiting<Question, Answer> {
  question: Question;
  resolve(answer: Answer): void;
  reject(error: unknown): void;
}

export interface AskedWorkerParts<Question, Reply, Answer> {
  // Starts the worker; called once, when first asked.
  make(): Worker;
  // The same answer on this thread; may throw.
  answerHere(question: Question): Answer;
  // The answer a successful reply carries.
  answerOf(reply: Extract<Reply, { ok: true }>): Answer;
}

export interface AskedWorker<Question, Answer> {
  ask(question: Question): Promise<Answer>;
  // Whether a worker runs, starting it when first asked.
  runs(): boolean;
}

export function askedWorker<Question extends object, Reply extends { id: number; ok: boolean }, Answer>(
  parts: AskedWorkerParts<Question, Reply, Answer>,
): AskedWorker<Question, Answer> {
  // Undefined until first asked; null where no worker runs.
  let worker: Worker | null | undefined;
  const waiting = new Map<number, Waiting<Question, Answer>>();
  let nextId = 1;

  const answerHere = (entry: Waiting<Question, Answer>) => {
    try {
      entry.resolve(parts.answerHere(entry.question));
    } catch (error) {
      entry.reject(error);
    }
  };

  const started = (): Worker | null => {
    if (worker !== undefined) return worker;
    worker = null;
    if (typeof Worker === "undefined") return null;
    try {
      const made = parts.make();
      made.onmessage = (event: MessageEvent<Reply>) => {
        const reply = event.data;
        const entry = waiting.get(reply.id);
        if (!entry) return;
        waiting.delete(reply.id);
        if (reply.ok) entry.resolve(parts.answerOf(reply as Extract<Reply, { ok: true }>));
        else answerHere(entry);
      };
      made.onerror = () => {
        made.terminate();
        worker = null;
        const left = [...waiting.values()];
        waiting.clear();
        left.forEach(answerHere);
      };
      worker = made;
    } catch {
      worker = null;
    }
    return worker;
  };

  const ask = (question: Question) =>
    new Promise<Answer>((resolve, reject) => {
      const entry = { question, resolve, reject };
      const to = started();
      if (to === null) {
        answerHere(entry);
        return;
      }
      const id = nextId++;
      waiting.set(id, entry);
      to.postMessage({ ...question, id });
    });
  return { ask, runs: () => started() !== null };
}
