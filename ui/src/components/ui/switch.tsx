import * as SwitchPrimitive from "@radix-ui/react-switch";

export function Switch({
  checked,
  onCheckedChange,
  disabled = false,
  label,
}: {
  checked: boolean;
  onCheckedChange(checked: boolean): void;
  disabled?: boolean;
  label: string;
}) {
  return (
    <SwitchPrimitive.Root className="vlx-switch" checked={checked} onCheckedChange={onCheckedChange} disabled={disabled} aria-label={label} />
  );
}
