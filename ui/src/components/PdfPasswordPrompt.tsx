import { KeyRound } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { baseName } from '../lib/paths';
import { Button } from './Button';

export interface PdfPasswordPromptProps {
  request: { file: string; retry: boolean } | null;
  onAnswer: (password: string | null) => void;
}

const FOCUS_DELAY_MS = 50;

// The modal password dialog for one PDF; hidden while there is no request.
export function PdfPasswordPrompt({ request, onAnswer }: PdfPasswordPromptProps) {
  const [password, setPassword] = useState('');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!request) return;
    setPassword('');
    const timer = setTimeout(() => field.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [request]);

  if (!request) return null;
  const submit = () => {
    if (password !== '') onAnswer(password);
  };

  return (
    <div
      className="fixed inset-0 z-[90] flex items-center justify-center bg-black/60 backdrop-blur-sm"
      onMouseDown={() => onAnswer(null)}
      data-testid="pdf-password-overlay"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="PDF 암호"
        className="glass w-[380px] p-5"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="flex items-center gap-2 text-base font-semibold text-white">
          <KeyRound size={18} className="text-amber-400" aria-hidden />
          PDF 암호
        </div>
        <p className="mt-3 text-sm text-slate-300">
          <span className="font-semibold text-brand-300">{baseName(request.file)}</span> 은(는) 암호가 걸려 있습니다.
        </p>
        {request.retry && <p className="mt-1 text-sm text-red-400">암호가 틀렸습니다. 다시 입력하세요.</p>}
        <input
          ref={field}
          type="password"
          placeholder="암호"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') submit();
          }}
          className="mt-3 h-10 w-full rounded-lg bg-ink-800 px-3 text-sm text-white ring-1 ring-ink-600 outline-none focus:ring-brand-500"
        />
        <p className="mt-2 text-xs text-slate-500">암호는 이번 실행 동안만 기억하고 저장하지 않습니다.</p>
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="ghost" onClick={() => onAnswer(null)}>
            취소
          </Button>
          <Button variant="primary" disabled={password === ''} onClick={submit}>
            열기
          </Button>
        </div>
      </div>
    </div>
  );
}
