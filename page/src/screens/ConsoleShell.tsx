import { Activity, ClipboardList, Download, Gamepad2, RefreshCcw, ShieldCheck, type LucideIcon } from "lucide-react";
import type { Session } from "../api";
import type { ConsoleModel, View } from "../console/useConsole";
import { FilesView } from "./FilesView";
import { GamesView } from "./GamesView";
import { HistoryView } from "./HistoryView";
import { HomeView } from "./HomeView";

const NAVIGATION: ReadonlyArray<{ view: View; title: string; Icon: LucideIcon }> = [
  { view: "home", title: "Обзор", Icon: Activity },
  { view: "games", title: "Игры", Icon: Gamepad2 },
  { view: "files", title: "Файлы", Icon: Download },
  { view: "history", title: "История", Icon: ClipboardList },
];

function CurrentView({ model }: { model: ConsoleModel }) {
  switch (model.view) {
    case "home":
      return <HomeView model={model} />;
    case "games":
      return <GamesView model={model} />;
    case "files":
      return <FilesView model={model} />;
    case "history":
      return <HistoryView model={model} />;
  }
}

export function ConsoleShell({ model, session }: { model: ConsoleModel; session: Session }) {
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
              className={model.view === view ? "active" : ""}
              onClick={() => model.setView(view)}
            >
              <Icon size={20} />
            </button>
          ))}
        </nav>
      </aside>
      <section className="workspace">
        <header className="topbar">
          <div>
            <p className="eyebrow">{session.family.name}</p>
            <h1>Родительская панель</h1>
          </div>
          <div className="top-actions">
            <button
              type="button"
              className="icon-button"
              title="Синхронизировать"
              onClick={() => void model.synchronise()}
            >
              <RefreshCcw size={18} />
            </button>
            <button type="button" className="ghost" onClick={model.signOut}>
              Выйти
            </button>
          </div>
        </header>
        <CurrentView model={model} />
      </section>
    </main>
  );
}
