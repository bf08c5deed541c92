import type { ReactNode } from "react";
import { Activity, ClipboardList, Download, Gamepad2, RefreshCcw, ShieldCheck, type LucideIcon } from "lucide-react";
import type { View } from "../console/useConsole";

const NAVIGATION: ReadonlyArray<{ view: View; title: string; Icon: LucideIcon }> = [
  { view: "home", title: "Обзор", Icon: Activity },
  { view: "games", title: "Игры", Icon: Gamepad2 },
  { view: "files", title: "Файлы", Icon: Download },
  { view: "history", title: "История", Icon: ClipboardList },
];

/** The rail, the top bar and, after it, the current view given as `children`. */
export function ConsoleShell(props: {
  familyName: string;
  /** Why the lists may be out of date; null when they are not. */
  notice: string | null;
  view: View;
  onNavigate: (view: View) => void;
  onSynchronise: () => void;
  onSignOut: () => void;
  children: ReactNode;
}) {
  return (
    <main className="app-shell">
      <aside className="rail">
        <div className="rail-brand">
          <ShieldCheck size={25} />
        </div>
        <nav>
          {NAVIGATION.map(({ view, title, Icon }) => (
            <button
              key={view}
              type="button"
              title={title}
              aria-label={title}
              aria-current={props.view === view ? "page" : undefined}
              className={props.view === view ? "active" : ""}
              onClick={() => props.onNavigate(view)}
            >
              <Icon size={20} />
            </button>
          ))}
        </nav>
      </aside>
      <section className="workspace">
        <header className="topbar">
          <div>
            <p className="eyebrow">{props.familyName}</p>
            <h1>Родительская панель</h1>
          </div>
          <div className="top-actions">
            <button
              type="button"
              className="icon-button"
              title="Синхронизировать"
              aria-label="Синхронизировать"
              onClick={props.onSynchronise}
            >
              <RefreshCcw size={18} />
            </button>
            <button type="button" className="ghost" onClick={props.onSignOut}>
              Выйти
            </button>
          </div>
        </header>
        {/* Always present, so that a screen reader announces the line when it appears. */}
        <div className="notice" role="status">
          {props.notice !== null && <p className="notice-line">{props.notice}</p>}
        </div>
        {props.children}
      </section>
    </main>
  );
}
