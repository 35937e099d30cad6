// Asks for the clone's git name and email when a publication needs them; the values
// are sent as typed.
import { useState, type ReactNode } from "react";
import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import { commands, type GitIdentityContext, type GitIdentitySaveResult } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { useErrorReport } from "../../ipc/error-report";
import "./hosting.css";

type Failure = Exclude<GitIdentitySaveResult["status"], "saved">;

const FAILURE_TEXTS: Record<Failure, TextKey> = {
  repository_changed: "gitIdentity.changed",
  invalid: "gitIdentity.invalid",
  busy: "gitIdentity.busy",
  unavailable: "session.repository.unavailable",
  failed: "gitIdentity.failed",
};

function GitIdentityDialog({ context, onClose }: { context: GitIdentityContext; onClose(): void }) {
  const t = useTranslator();
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const failureText = failure === null ? null : t(FAILURE_TEXTS[failure]);
  useErrorReport(failure !== null && failure !== "invalid" ? failureText : null);

  const save = async (event: React.FormEvent) => {
    event.preventDefault();
    if (saving || name.trim() === "" || email.trim() === "") return;
    setSaving(true);
    setFailure(null);
    let result: GitIdentitySaveResult;
    try {
      result = await commands.configureGitIdentity(context, name, email);
    } catch {
      result = { status: "failed" };
    }
    setSaving(false);
    if (result.status === "saved") {
      toast.success(t("gitIdentity.saved"), { description: t("gitIdentity.effective", { author: result.author, committer: result.committer }) });
      onClose();
      return;
    }
    setFailure(result.status);
  };

  return (
    <Dialog open onOpenChange={(next) => !next && !saving && onClose()} title={t("gitIdentity.title")} description={t("gitIdentity.body")}>
      <div className="vlx-git-identity">
        <p className="vlx-mono">{context.directory}</p>
        <form onSubmit={save}>
          <label className="vlx-field-label" htmlFor="vlx-git-name">
            {t("gitIdentity.name")}
          </label>
          <input id="vlx-git-name" className="vlx-input" required autoComplete="off" disabled={saving} value={name} onChange={(event) => setName(event.target.value)} />
          <label className="vlx-field-label" htmlFor="vlx-git-email">
            {t("gitIdentity.email")}
          </label>
          <input id="vlx-git-email" className="vlx-input" required autoComplete="off" disabled={saving} value={email} onChange={(event) => setEmail(event.target.value)} />
          {failureText !== null && (
            <p className="vlx-alert" role="alert">
              {failureText}
            </p>
          )}
          <div className="vlx-dialog-footer">
            <button type="button" className="vlx-button" data-variant="outline" data-size="sm" disabled={saving} onClick={onClose}>
              {t("gitIdentity.cancel")}
            </button>
            <button type="submit" className="vlx-button" data-size="sm" disabled={saving || name.trim() === "" || email.trim() === ""}>
              {saving && <Loader2 aria-hidden="true" className="animate-spin" />}
              {saving ? t("gitIdentity.saving") : t("gitIdentity.save")}
            </button>
          </div>
        </form>
      </div>
    </Dialog>
  );
}

// The opener a publication uses when its outcome asks for an identity.
export function useGitIdentityDialog(): { open(context: GitIdentityContext): void; dialog: ReactNode } {
  const [context, setContext] = useState<GitIdentityContext | null>(null);
  const dialog =
    context === null ? null : (
      <GitIdentityDialog key={`${context.directory}\n${context.generation}`} context={context} onClose={() => setContext(null)} />
    );
  return { open: setContext, dialog };
}
