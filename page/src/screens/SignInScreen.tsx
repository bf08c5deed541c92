import { KeyRound, Lock, LogIn, ShieldCheck, Smartphone } from "lucide-react";
import type { ConsoleModel } from "../console/useConsole";

export const SERVER_ADDRESS_EXAMPLE = "https://kinlume.example.com/api";

export function SignInScreen({ model }: { model: ConsoleModel }) {
  const creating = model.authMode === "bootstrap";
  return (
    <main className="auth-shell">
      <section className="auth-panel" aria-label="Вход в Kinlume">
        <div className="brand-lock">
          <ShieldCheck size={30} />
        </div>
        <div>
          <p className="eyebrow">Kinlume</p>
          <h1>Родительская панель</h1>
        </div>
        <div className="segmented">
          <button
            type="button"
            className={model.authMode === "login" ? "selected" : ""}
            onClick={() => model.setAuthMode("login")}
          >
            <LogIn size={17} /> Войти
          </button>
          <button
            type="button"
            className={creating ? "selected" : ""}
            onClick={() => model.setAuthMode("bootstrap")}
          >
            <KeyRound size={17} /> Создать
          </button>
        </div>
        <form className="auth-form" onSubmit={(event) => void model.signIn(event)}>
          <label>
            Адрес сервера
            <input
              value={model.serverAddress}
              autoComplete="url"
              inputMode="url"
              placeholder={SERVER_ADDRESS_EXAMPLE}
              onChange={(event) => model.setServerAddress(event.target.value)}
            />
          </label>
          {creating && (
            <>
              <label>
                Имя
                <input
                  value={model.memberName}
                  autoComplete="name"
                  onChange={(event) => model.setMemberName(event.target.value)}
                />
              </label>
              <label>
                Семья
                <input value={model.familyName} onChange={(event) => model.setFamilyName(event.target.value)} />
              </label>
            </>
          )}
          <label>
            Email
            <input
              value={model.email}
              autoComplete="email"
              inputMode="email"
              onChange={(event) => model.setEmail(event.target.value)}
            />
          </label>
          <label>
            Пароль
            <input
              type="password"
              value={model.password}
              autoComplete="current-password"
              onChange={(event) => model.setPassword(event.target.value)}
            />
          </label>
          <button type="submit" className="primary full">
            <Lock size={17} /> Продолжить
          </button>
          <button type="button" className="ghost full" onClick={model.enterDemo}>
            <Smartphone size={17} /> Демо
          </button>
        </form>
        <p className="status-line">{model.status}</p>
      </section>
    </main>
  );
}
