// A popover that scrolls with the mouse wheel even inside a modal dialog, whose scroll
// lock would otherwise swallow the wheel.
import { useEffect, useRef, type ReactNode } from "react";
import * as PopoverPrimitive from "@radix-ui/react-popover";

const LINE_PX = 16;

function canScroll(element: HTMLElement, dy: number): boolean {
  if (element.scrollHeight <= element.clientHeight) return false;
  return dy < 0 ? element.scrollTop > 0 : element.scrollTop + element.clientHeight < element.scrollHeight;
}

export function wheelScroll(root: HTMLElement, event: WheelEvent): void {
  if (event.ctrlKey) return;
  let element = event.target instanceof HTMLElement ? event.target : null;
  while (element && root.contains(element) && !canScroll(element, event.deltaY)) element = element.parentElement;
  if (!element || !root.contains(element)) return;
  const unit = event.deltaMode === 1 ? LINE_PX : event.deltaMode === 2 ? element.clientHeight : 1;
  element.scrollTop += event.deltaY * unit;
  event.preventDefault();
  event.stopPropagation();
}

interface PopoverProps {
  trigger: ReactNode;
  children: ReactNode;
  open?: boolean;
  onOpenChange?(open: boolean): void;
  align?: "start" | "center" | "end";
  className?: string;
}

export function Popover({ trigger, children, open, onOpenChange, align = "center", className = "" }: PopoverProps) {
  const content = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const element = content.current;
    if (!element) return;
    // Not a React handler: those are passive and cannot consume the wheel.
    const listener = (event: WheelEvent) => wheelScroll(element, event);
    element.addEventListener("wheel", listener, { passive: false });
    return () => element.removeEventListener("wheel", listener);
  });
  return (
    <PopoverPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <PopoverPrimitive.Trigger asChild>{trigger}</PopoverPrimitive.Trigger>
      <PopoverPrimitive.Portal>
        <PopoverPrimitive.Content ref={content} align={align} sideOffset={6} className={`vlx-popover ${className}`}>
          {children}
        </PopoverPrimitive.Content>
      </PopoverPrimitive.Portal>
    </PopoverPrimitive.Root>
  );
}
