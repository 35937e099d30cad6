import { KeyboardSensor, PointerSensor, useSensor, useSensors, type SensorDescriptor, type SensorOptions } from "@dnd-kit/core";

// A drag starts after 4 px of pointer travel, so a click on a handle stays a click.
// One options object for the page's life: new options are new sensors to dnd-kit, and then
// every draggable and drop target of the list redraws with each render of it.
const POINTER = { activationConstraint: { distance: 4 } };

export function useDragSensors(): SensorDescriptor<SensorOptions>[] {
  return useSensors(useSensor(PointerSensor, POINTER), useSensor(KeyboardSensor));
}
