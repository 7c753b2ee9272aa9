import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { opener } from "../../api/page-api";
import { register, resetPassword, sendVerification } from "../../api/relay-ai";
import type { LoginCard } from "../account/login-cards";
import { refusalOf } from "../account/relay-replies";
import { useText, type TextKey, usePlainError } from "../i18n";
import type { BrandProfile } from "../shell/brand";
import { Button } from "./Modal";

type Mode = "signIn" | "register" | "reset";

// How long the e-mail code button waits before it can send again.
const RESEND_AFTER_S = 60;

const inputClass = "mt-1 block w-full rounded bg-stone-800 px-3 py-2 outline-none focus:ring-1 focus:ring-accent";

function Input(props: { label: string; name: string; value: string; onChange: (v: string) => void; type?: string; autoComplete?: string }) {
  return (
    <label className="mb-3 block text-sm">
      {props.label}
      <input
        name={props.name}
        type={props.type ?? "text"}
        autoComplete={props.autoComplete}
        className={inputClass}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  );
}

/** Runs a relay account call; a reply that reports a refusal counts as a failure. */
async function accountCall(run: () => Promise<unknown>): Promise<void> {
  const refusal = refusalOf(await run());
  if (refusal) throw new Error(refusal);
}

function Cards({ cards }: { cards: LoginCard[] }) {
  if (cards.length === 0) return null;
  return (
    <div className="flex w-72 flex-col gap-3" data-testid="login-cards">
      {cards.map((card, index) => (
        <div key={index} className="rounded-xl bg-stone-900 p-4 ring-1 ring-stone-800">
          {card.imageUrl && <img src={card.imageUrl} alt="" className="mb-2 max-h-32 w-full rounded object-cover" />}
          {card.title && <h3 className="text-sm font-semibold">{card.title}</h3>}
          {card.text && <p className="mt-1 text-xs text-stone-400">{card.text}</p>}
          {card.linkUrl && (
            <button className="mt-2 text-xs text-accent hover:underline" onClick={() => void opener.openUrl(card.linkUrl).catch(() => undefined)}>
              {card.linkUrl}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

interface Props {
  brand: BrandProfile;
  cards: LoginCard[];
  onSignIn: (user: string, password: string) => Promise<void>;
}

export function LoginView({ brand, cards, onSignIn }: Props) {
  const text = useText();
  const [mode, setMode] = useState<Mode>("signIn");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState({ text: "", failed: false });
  const [resendIn, setResendIn] = useState(0);

  useEffect(() => {
    if (resendIn <= 0) return;
    const timer = setTimeout(() => setResendIn(resendIn - 1), 1_000);
    return () => clearTimeout(timer);
  }, [resendIn]);

  const switchTo = (next: Mode) => {
    setMode(next);
    setMessage({ text: "", failed: false });
  };

  const plain = usePlainError();
  const run = async (action: () => Promise<void>, failurePrefix = "") => {
    setBusy(true);
    setMessage({ text: "", failed: false });
    try {
      await action();
    } catch (error) {
      setMessage({ text: failurePrefix + plain(error), failed: true });
    } finally {
      setBusy(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (mode === "signIn") void run(() => onSignIn(username, password), text("signInFailed"));
    if (mode === "register") {
      void run(async () => {
        await accountCall(() => register(username.trim(), password, email.trim(), code.trim()));
        setPassword("");
        setCode("");
        setMode("signIn");
        setMessage({ text: text("registered"), failed: false });
      });
    }
    if (mode === "reset") {
      void run(async () => {
        await accountCall(() => resetPassword(email.trim()));
        setMessage({ text: text("resetSent"), failed: false });
      });
    }
  };

  const sendCode = () =>
    void run(async () => {
      await accountCall(() => sendVerification(email.trim()));
      setResendIn(RESEND_AFTER_S);
      setMessage({ text: text("codeSent"), failed: false });
    });

  const ready: Record<Mode, boolean> = {
    signIn: username !== "" && password !== "",
    register: username.trim() !== "" && password !== "" && email.includes("@") && code.trim() !== "",
    reset: email.includes("@"),
  };
  const titles: Record<Mode, TextKey> = { signIn: "signInTitle", register: "registerTitle", reset: "resetPassword" };
  const submitLabel: Record<Mode, TextKey> = { signIn: "signIn", register: "register", reset: "resetPassword" };

  const link = (label: TextKey, next: Mode): ReactNode => (
    <button type="button" className="text-xs text-stone-400 hover:text-stone-100" onClick={() => switchTo(next)}>
      {text(label)}
    </button>
  );

  return (
    <div className="flex flex-1 items-center justify-center gap-8" data-testid="login-view" data-mode={mode}>
      <form onSubmit={submit} className="w-80 rounded-xl bg-stone-900 p-8 shadow-2xl ring-1 ring-stone-800">
        <div className="mb-6 flex items-center gap-3">
          <span className="flex h-10 w-10 items-center justify-center rounded-lg bg-accent text-xl font-bold text-white">
            {brand.sealGlyph}
          </span>
          <h1 className="text-xl font-semibold">{text(titles[mode])}</h1>
        </div>
        {mode !== "reset" && (
          <Input label={text("username")} name="username" autoComplete="username" value={username} onChange={setUsername} />
        )}
        {mode !== "reset" && (
          <Input
            label={text("password")}
            name="password"
            type="password"
            autoComplete={mode === "register" ? "new-password" : "current-password"}
            value={password}
            onChange={setPassword}
          />
        )}
        {mode !== "signIn" && <Input label={text("email")} name="email" type="email" autoComplete="email" value={email} onChange={setEmail} />}
        {mode === "register" && (
          <div className="flex items-end gap-2">
            <div className="flex-1">
              <Input label={text("emailCode")} name="email-code" value={code} onChange={setCode} />
            </div>
            <div className="mb-3">
              <Button disabled={busy || resendIn > 0 || !email.includes("@")} onClick={sendCode}>
                {resendIn > 0 ? `${text("resend")} ${resendIn}s` : text("sendCode")}
              </Button>
            </div>
          </div>
        )}
        {message.text && (
          <p className={`mb-3 text-sm ${message.failed ? "text-red-400" : "text-emerald-400"}`} role={message.failed ? "alert" : "status"}>
            {message.text}
          </p>
        )}
        <Button type="submit" primary disabled={busy || !ready[mode]}>
          {busy && mode === "signIn" ? text("signingIn") : text(submitLabel[mode])}
        </Button>
        <div className="mt-4 flex justify-between">
          {mode === "signIn" ? (
            <>
              {link("register", "register")}
              {link("forgotPassword", "reset")}
            </>
          ) : (
            link("backToSignIn", "signIn")
          )}
        </div>
      </form>
      <Cards cards={cards} />
    </div>
  );
}
