// What the console's flow tests read off the screen, and the family most of them sign in as.
import { screen } from "@testing-library/react";

/** A signed-in parent of the Ivanov family, as the server's sign-in answers it and local storage keeps it. */
export const IVANOVY = {
  token: "tok-ivanov",
  user: { id: 9, name: "Анна", email: "anna@example.org" },
  family: { id: 4, name: "Ивановы", member_role: "parent" },
};

/** Texts of the cards (their headings) in the list of the visible view. */
export function cardHeadings(): string[] {
  return screen.queryAllByRole("heading", { level: 3 }).map((heading) => heading.textContent ?? "");
}

/** The status line beside the Games view's heading. */
export function statusOnGames(): string {
  return document.querySelector(".panel.wide .section-heading .muted")?.textContent ?? "";
}
