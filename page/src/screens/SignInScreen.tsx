import { KeyRound, Lock, LogIn, ShieldCheck, Smartphone } from "lucide-react";
import type { SignInFormModel } from "../console/useSignInForm";

export const SERVER_ADDRESS_EXAMPLE = "https://kinlume.example.com/api";

export function SignInScreen({ form, status, onDemo }: { form: SignInFormModel; status: string; onDemo: () => void }) {
  const creating = form.authMode === "bootstrap";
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
        <div className="segmented" role="group" aria-label="Вход или новая семья">
          <button
            type="button"
            aria-pressed={!creating}
            className={form.authMode === "login" ? "selected" : ""}
            onClick={() => form.setAuthMode("login")}
          >
            <LogIn size={17} /> Войти
          </button>
          <button
            type="button"
            aria-pressed={creating}
            className={creating ? "selected" : ""}
            onClick={() => form.setAuthMode("bootstrap")}
          >
            <KeyRound size={17} /> Создать
          </button>
        </div>
        <form className="auth-form" onSubmit={(event) => void form.signIn(event)}>
          <label>
            Адрес сервера
            <input
              value={form.serverAddress}
              autoComplete="url"
              inputMode="url"
              placeholder={SERVER_ADDRESS_EXAMPLE}
              onChange={(event) => form.setServerAddress(event.target.value)}
            />
          </label>
          {creating && (
            <>
              <label>
                Имя
                <input
                  value={form.memberName}
                  autoComplete="name"
                  onChange={(event) => form.setMemberName(event.target.value)}
                />
              </label>
              <label>
                Семья
                <input value={form.familyName} onChange={(event) => form.setFamilyName(event.target.value)} />
              </label>
            </>
          )}
          <label>
            Email
            <input
              value={form.email}
              autoComplete="email"
              inputMode="email"
              onChange={(event) => form.setEmail(event.target.value)}
            />
          </label>
          <label>
            Пароль
            <input
              type="password"
              value={form.password}
              autoComplete="current-password"
              onChange={(event) => form.setPassword(event.target.value)}
            />
          </label>
          <button type="submit" className="primary full">
            <Lock size={17} /> Продолжить
          </button>
          <button type="button" className="ghost full" onClick={onDemo}>
            <Smartphone size={17} /> Демо
          </button>
        </form>
        <p className="status-line" role="status">
          {status}
        </p>
      </section>
    </main>
  );
}
