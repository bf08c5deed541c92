import { useConsole } from "./console/useConsole";
import { ConsoleShell } from "./screens/ConsoleShell";
import { SignInScreen } from "./screens/SignInScreen";

export default function App() {
  const model = useConsole();
  return model.session ? <ConsoleShell model={model} session={model.session} /> : <SignInScreen model={model} />;
}
