// Placeholder root; the console replaces it.
export default function App() {
  return <main className="auth-shell" data-mounted="true">Kinlume</main>;
}
