// The GitHub token form. The pasted token goes to `setup_pat` once, straight from the
// field: no state, no mutation variables and no log keep it. The field is read-only
// while the token is checked, emptied once it is accepted, and keeps it after a failure
// so that a retry needs no second paste.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ExternalLink, Loader2 } from "lucide-react";
import { commands, type GhUserDto, type GithubSignInFailure, type RepoOriginDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { useErrorReport } from "../../ipc/error-report";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { openExternalUrl } from "./open-url";
import { GITHUB_TOKEN_PAGE, SIGN_IN_TEXTS } from "./texts";

// GitHub's classic-token prefix.
const PLACEHOLDER = "ghp_…";

interface TokenFormProps {
  submitLabel: string;
  onConnected?(user: GhUserDto): void;
  // Tells the owner while a submit runs.
  onValidating?(validating: boolean): void;
  // The owner's buttons, on one row with the submit button (a dialog's Cancel).
  beside?: ReactNode;
}

// Remounted by its owner when the data folder or the origin changes (see `tokenFormKey`).
export function TokenForm({ submitLabel, onConnected, onValidating, beside }: TokenFormProps) {
  const t = useTranslator();
  const input = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  const submits = useRef(0);
  const [empty, setEmpty] = useState(true);
  const [validating, setValidating] = useState(false);
  const [failure, setFailure] = useState<GithubSignInFailure | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => onValidating?.(validating), [validating, onValidating]);

  const failureText = failure === null ? null : t(SIGN_IN_TEXTS[failure]);
  useErrorReport(failure !== null && failure !== "invalid_input" ? failureText : null);

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    const field = input.current;
    if (field === null || field.value.trim() === "" || validating) return;
    const mine = ++submits.current;
    const path = useDataFolderStatusStore.getState().path;
    const origin = originKey(useRepositorySessionStore.getState().origin);
    const current = () =>
      mounted.current &&
      submits.current === mine &&
      useDataFolderStatusStore.getState().path === path &&
      originKey(useRepositorySessionStore.getState().origin) === origin;
    const answer = commands.setupPat(field.value);
    setFailure(null);
    setValidating(true);
    let kind: GithubSignInFailure | null = null;
    let user: GhUserDto | null = null;
    try {
      const result = await answer;
      if (result.status === "ok") user = result.data;
      else kind = result.error;
    } catch {
      kind = "unavailable";
    }
    if (!current()) return;
    setValidating(false);
    if (user !== null) {
      if (input.current) input.current.value = "";
      setEmpty(true);
      useRepositorySessionStore.getState().recordPat(user);
      onConnected?.(user);
      return;
    }
    if (kind === "session_incomplete") useRepositorySessionStore.getState().interruptConnection();
    setFailure(kind);
  };

  const submitButton = (
    <button type="submit" className="vlx-button" data-size="sm" disabled={validating || empty}>
      {validating && <Loader2 aria-hidden="true" className="animate-spin" />}
      {validating ? t("pr.githubConnecting") : submitLabel}
    </button>
  );
  return (
    <form className="vlx-token-form" onSubmit={submit}>
      <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={() => void openExternalUrl(GITHUB_TOKEN_PAGE)}>
        <ExternalLink aria-hidden="true" />
        {t("pr.openGithubTokenPage")}
      </button>
      <label className="vlx-field-label" htmlFor="vlx-token-input">
        {t("pr.pasteYourToken")}
      </label>
      <input
        id="vlx-token-input"
        ref={input}
        className="vlx-input"
        type="password"
        autoComplete="off"
        autoCapitalize="off"
        spellCheck={false}
        required
        autoFocus
        readOnly={validating}
        placeholder={PLACEHOLDER}
        onChange={(event) => setEmpty(event.target.value.trim() === "")}
      />
      <p className="vlx-hint">{t("pr.tokenLivesInCredMgr")}</p>
      {failureText !== null && (
        <p className="vlx-alert" role="alert">
          {failureText}
        </p>
      )}
      {beside === undefined ? submitButton : (
        <div className="vlx-dialog-footer">
          {beside}
          {submitButton}
        </div>
      )}
    </form>
  );
}

export function originKey(origin: RepoOriginDto | null): string {
  return JSON.stringify([origin?.azure_url ?? null, origin?.owner ?? null, origin?.repo ?? null]);
}

// The key that remounts a token form when the data folder or the origin changes.
export function useTokenFormKey(): string {
  const path = useDataFolderStatusStore((state) => state.path);
  const origin = useRepositorySessionStore((state) => originKey(state.origin));
  return `${path ?? ""}\n${origin}`;
}
