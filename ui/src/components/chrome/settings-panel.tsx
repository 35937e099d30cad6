// The settings popover of the titlebar: appearance, sync, and the version footer with
// the update check. Every switch takes effect at once and is saved with the preferences.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw, Settings } from "lucide-react";
import { toast } from "sonner";
import { commands } from "../../bindings";
import { useLanguageStore } from "../../catalogue/language-store";
import type { Language } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { errorText, unwrapResult } from "../../ipc/results";
import { plugin } from "../../ipc/seam";
import { queryKeys } from "../../query/keys";
import {
  useAdvancedModeStore,
  useAutoSyncNewTargetsStore,
  useShowDraftsStore,
  useSidebarStore,
} from "../../stores/preference-stores";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { manualUpdateCheck } from "../../updates/update-check";
import { UpdatesNotConfigured } from "../../updates/update-run";
import { Popover } from "../ui/popover";
import { Switch } from "../ui/switch";
import { Tooltip } from "../ui/tooltip";

const LANGUAGES: { value: Language; label: string }[] = [
  { value: "es", label: "ES" },
  { value: "en", label: "EN" },
];

function SettingRow({ label, tooltip, children }: { label: string; tooltip?: string; children: React.ReactNode }) {
  const text = <span className="vlx-settings-label">{label}</span>;
  return (
    <div className="vlx-settings-row">
      {tooltip ? (
        <Tooltip content={tooltip} side="left" delay={200} className="vlx-settings-tooltip">
          {text}
        </Tooltip>
      ) : (
        text
      )}
      {children}
    </div>
  );
}

function LanguageSwitch() {
  const t = useTranslator();
  const language = useLanguageStore((state) => state.language);
  const setLanguage = useLanguageStore((state) => state.setLanguage);
  return (
    <SettingRow label={t("settings.language")}>
      <div className="vlx-segmented" role="group" aria-label={t("settings.language")}>
        {LANGUAGES.map(({ value, label }) => (
          <button key={value} type="button" aria-pressed={language === value} onClick={() => setLanguage(value)}>
            {label}
          </button>
        ))}
      </div>
    </SettingRow>
  );
}

function FlagSwitch({ label, tooltip, store }: { label: string; tooltip: string; store: typeof useSidebarStore }) {
  const value = store((state) => state.value);
  const setValue = store((state) => state.setValue);
  return (
    <SettingRow label={label} tooltip={tooltip}>
      <Switch label={label} checked={value} onCheckedChange={setValue} />
    </SettingRow>
  );
}

export function integrationFlagsQuery() {
  return {
    queryKey: queryKeys.integrationFlags(),
    queryFn: () => unwrapResult(commands.integrationFlags()),
    staleTime: Infinity,
  };
}

// On as the flags say, never as the page guesses: a refused change leaves it as it was.
export function CorvaneSwitch() {
  const t = useTranslator();
  const client = useQueryClient();
  const flags = useQuery(integrationFlagsQuery());
  const [changing, setChanging] = useState(false);
  const change = async (enabled: boolean) => {
    setChanging(true);
    try {
      await unwrapResult(commands.setCorvaneIntegration(enabled));
    } catch {
      toast.error(t("settings.corvaneFailed", { error: t("common.operationFailed") }));
    } finally {
      await client.invalidateQueries({ queryKey: queryKeys.integrationFlags() });
      setChanging(false);
    }
  };
  return (
    <SettingRow label={t("settings.corvane")} tooltip={t("settings.corvaneTooltip")}>
      <Switch
        label={t("settings.corvane")}
        checked={flags.data?.corvane_integration ?? false}
        disabled={changing || flags.data === undefined}
        onCheckedChange={(enabled) => void change(enabled)}
      />
    </SettingRow>
  );
}

function AutoSyncSwitch() {
  const t = useTranslator();
  const enabled = useAutoSyncNewTargetsStore((state) => state.enabled);
  const setEnabled = useAutoSyncNewTargetsStore((state) => state.setEnabled);
  return (
    <SettingRow label={t("settings.autoSyncNewTargets")} tooltip={t("settings.autoSyncNewTargetsTooltip")}>
      <Switch label={t("settings.autoSyncNewTargets")} checked={enabled} onCheckedChange={setEnabled} />
    </SettingRow>
  );
}

function VersionFooter() {
  const t = useTranslator();
  const version = useQuery({ queryKey: queryKeys.appVersion(), queryFn: () => plugin<string>("app|version"), staleTime: Infinity });
  const [checking, setChecking] = useState(false);
  const check = async () => {
    setChecking(true);
    try {
      const found = await manualUpdateCheck();
      if (found === null) {
        toast(version.data ? t("wizard.update.latestVersion", { version: version.data }) : t("wizard.update.latest"));
      }
    } catch (error) {
      if (error instanceof UpdatesNotConfigured) toast(t("wizard.update.notConfigured"));
      else toast.error(t("wizard.update.checkFailed"), { description: errorText(error) ?? undefined });
    } finally {
      setChecking(false);
    }
  };
  const label = checking ? t("wizard.update.checking") : t("wizard.update.checkForUpdates");
  return (
    <div className="vlx-settings-footer">
      <span>{version.data ? `v${version.data}` : ""}</span>
      <Tooltip content={label} side="left" delay={200}>
        <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={label} disabled={checking} onClick={check}>
          <RefreshCw aria-hidden="true" className={checking ? "animate-spin" : undefined} />
        </button>
      </Tooltip>
    </div>
  );
}

// The entry of the hosting account's dialog, unless the origin is on another host.
function HostingEntry({ onOpen }: { onOpen(): void }) {
  const t = useTranslator();
  const status = useRepositorySessionStore((state) => state.originStatus);
  if (status === "non-github") return null;
  return (
    <>
      <button
        type="button"
        className="vlx-button vlx-settings-entry"
        data-variant="ghost"
        data-size="sm"
        onClick={() => {
          onOpen();
          useRepositorySessionStore.getState().openSettings();
        }}
      >
        {t(status === "azure-devops" ? "pr.settingsAzureTitle" : "pr.prFlowOnGithub")}
      </button>
      <hr className="vlx-separator" />
    </>
  );
}

export function SettingsPanel() {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  return (
    <Popover
      open={open}
      onOpenChange={setOpen}
      align="end"
      className="vlx-settings"
      trigger={
        <button type="button" className="vlx-button vlx-pill" data-variant="ghost" data-size="icon-sm" aria-label={t("pr.settings")}>
          <Settings aria-hidden="true" />
        </button>
      }
    >
      <HostingEntry onOpen={() => setOpen(false)} />
      <h3 className="vlx-settings-heading">{t("settings.appearance")}</h3>
      <LanguageSwitch />
      <FlagSwitch label={t("toolbar.showMetrics")} tooltip={t("settings.showMetricsTooltip")} store={useSidebarStore} />
      <FlagSwitch label={t("settings.advancedMode")} tooltip={t("settings.advancedModeTooltip")} store={useAdvancedModeStore} />
      <FlagSwitch label={t("settings.showDrafts")} tooltip={t("settings.showDraftsTooltip")} store={useShowDraftsStore} />
      <hr className="vlx-separator" />
      <h3 className="vlx-settings-heading">{t("settings.sync")}</h3>
      <AutoSyncSwitch />
      <CorvaneSwitch />
      <hr className="vlx-separator" />
      <VersionFooter />
    </Popover>
  );
}
