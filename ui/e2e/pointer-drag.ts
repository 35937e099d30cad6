import type { Locator, Page } from "playwright-core";
import { framesDrawn } from "./bridge";

// Drags through the drag library by the pointer, as a user does. The library starts a drag
// only past a few pixels of movement, and the editors draw their drop targets only once a
// drag has started; on a loaded machine that can take longer than the moves, so a pointer
// released at once may land where no target is measured yet, or where a target was before
// the drag laid the list out again.

const centre = async (locator: Locator) => {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

// Presses on the handle and moves past the library's activation distance.
export async function startPointerDrag(page: Page, handle: Locator): Promise<void> {
  const from = await centre(handle);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y + 8, { steps: 4 });
}

// Moves over the target and, when `over` names what the target shows while the drag is
// over it, keeps the pointer on the target (measured again, nudged by a pixel) until it does;
// with `refused`, until nothing shows it: the drag has left every place it may drop on. What
// the target shows is read once the page has drawn the pointer's last move, and only while the
// target still lies where the pointer is: a list still settling moves rows under a pointer
// that stays, and a sign drawn for an earlier point of the way is not taken for the last.
export async function movePointerOver(page: Page, target: Locator, over?: Locator, refused = false): Promise<void> {
  let to = await centre(target);
  await page.mouse.move(to.x, to.y, { steps: 8 });
  if (!over) return;
  for (let attempt = 0; ; attempt += 1) {
    await framesDrawn(page);
    const now = await centre(target);
    const still = Math.abs(now.x - to.x) < 2 && Math.abs(now.y - to.y) < 2;
    if (still && (await over.count() > 0) !== refused) return;
    if (attempt === 200) throw new Error(refused ? "the drag never left the places it may drop on" : "the drag never came over its target");
    await page.waitForTimeout(50);
    to = { x: now.x, y: now.y + (attempt % 2 ? -1 : 1) };
    await page.mouse.move(to.x, to.y);
  }
}

// The whole drag, ending with the drop.
export async function pointerDrag(page: Page, handle: Locator, target: Locator, over?: Locator): Promise<void> {
  await startPointerDrag(page, handle);
  await movePointerOver(page, target, over);
  await page.mouse.up();
  // The drag library swallows every click until a 50 ms timer of the page's, set at the
  // drop, has run: a later timer of the page's runs after it, however late the page is.
  await page.evaluate(() => new Promise<void>((resolve) => setTimeout(resolve, 60)));
}
