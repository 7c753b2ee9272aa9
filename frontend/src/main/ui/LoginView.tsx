import { useState, type FormEvent } from "react";
import { errorText } from "../../api/page-api";
import { useText } from "../i18n";
import type { BrandProfile } from "../shell/brand";
import { Button } from "./Modal";

export function LoginView({ brand, onSignIn }: { brand: BrandProfile; onSignIn: (user: string, password: string) => Promise<void> }) {
  const text = useText();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setFailure("");
    try {
      await onSignIn(username, password);
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-1 items-center justify-center" data-testid="login-view">
      <form onSubmit={submit} className="w-80 rounded-xl bg-stone-900 p-8 shadow-2xl ring-1 ring-stone-800">
        <div className="mb-6 flex items-center gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-lg bg-accent text-xl font-bold text-white">
            {brand.sealGlyph}
          </span>
          <h1 className="text-xl font-semibold">{text("signInTitle")}</h1>
        </div>
        <label className="mb-3 block text-sm">
          {text("username")}
          <input
            name="username"
            autoComplete="username"
            className="mt-1 block w-full rounded bg-stone-800 px-3 py-2 outline-none focus:ring-1 focus:ring-accent"
            value={username}
            onChange={(e) => setUsername(e.target.value)}
          />
        </label>
        <label className="mb-5 block text-sm">
          {text("password")}
          <input
            name="password"
            type="password"
            autoComplete="current-password"
            className="mt-1 block w-full rounded bg-stone-800 px-3 py-2 outline-none focus:ring-1 focus:ring-accent"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        {failure && (
          <p className="mb-3 text-sm text-red-400" role="alert">
            {text("signInFailed")}
            {failure}
          </p>
        )}
        <Button type="submit" primary disabled={busy || username === "" || password === ""}>
          {busy ? text("signingIn") : text("signIn")}
        </Button>
      </form>
    </div>
  );
}
