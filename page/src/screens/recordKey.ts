import { shownText } from "../labels";

/**
 * A list entry's key: its `id` as the server sent it. React turns a key into text, which fails for an object
 * such as `{"toString": "x"}` and would take the whole view down; an id that is neither text nor a number gives
 * way to the entry's place in the list.
 */
export function recordKey(id: unknown, index: number): string {
  return shownText(id) ?? `#${index}`;
}
