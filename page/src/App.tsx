import { useConsole, type ConsoleModel } from "./console/useConsole";
import { ConsoleShell } from "./screens/ConsoleShell";
import { FilesView } from "./screens/FilesView";
import { GamesView } from "./screens/GamesView";
import { HistoryView } from "./screens/HistoryView";
import { HomeView } from "./screens/HomeView";
import { SignInScreen } from "./screens/SignInScreen";
import { ViewBoundary } from "./screens/ViewBoundary";

// Each view is handed only the parts of the console it shows or starts.
function CurrentView({ model }: { model: ConsoleModel }) {
  switch (model.view) {
    case "home":
      return <HomeView lists={model.lists} deviceActions={model.deviceActions} update={model.update} />;
    case "games":
      return <GamesView lists={model.lists} status={model.status} />;
    case "files":
      return <FilesView lists={model.lists} />;
    case "history":
      return <HistoryView auditEvents={model.lists.auditEvents} />;
  }
}

export default function App() {
  const model = useConsole();
  if (!model.session) {
    return <SignInScreen form={model.signInForm} status={model.status} onDemo={model.enterDemo} />;
  }
  return (
    <ConsoleShell
      familyName={model.session.family.name}
      notice={model.lists.notice}
      view={model.view}
      onNavigate={model.setView}
      onSynchronise={() => void model.lists.synchronise()}
      onSignOut={model.signOut}
    >
      <ViewBoundary resetKeys={[model.view, model.lists.lists]}>
        <CurrentView model={model} />
      </ViewBoundary>
    </ConsoleShell>
  );
}
