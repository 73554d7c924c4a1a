import { Smartphone, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { classNames } from '../../components/classNames';
import { PHONE_ITEM_EVENT, decodePhoneReply, phoneStart, type PhoneLink, type PhoneReply } from '../../lib/api/ledger';
import { storageInfo } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useHostEvent } from '../../lib/events/useHostEvent';
import { joinStorage } from '../../lib/paths';
import { useApp } from '../../lib/store/AppProvider';
import { phoneEntry, phoneNote, phoneSavedCount, withPhoneEntry } from './ledgerRules';

export const EVIDENCE_FOLDER = 'Velmora 증빙';

interface Entry {
  key: number;
  reply: PhoneReply;
}

const toneClass = { ok: 'text-emerald-400', check: 'text-amber-400', failed: 'text-red-400' };

// The SVG of the back end drawn as a picture, never put into the page as markup.
export const qrImageSource = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;

// Starts the phone inbox on every opening and lists what arrives while it is open.
export function PhonePanel({ onClose }: { onClose: () => void }) {
  const { ledgerChanged } = useApp();
  const [link, setLink] = useState<PhoneLink | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [evidenceDir, setEvidenceDir] = useState(EVIDENCE_FOLDER);
  const [entries, setEntries] = useState<Entry[]>([]);
  const nextKey = useRef(1);

  useEffect(() => {
    let current = true;
    phoneStart()
      .then((l) => {
        if (current) setLink(l);
      })
      .catch((e: unknown) => {
        if (current) setFailure(errorText(e));
      });
    storageInfo()
      .then((info) => {
        if (current) setEvidenceDir(joinStorage(info.path, EVIDENCE_FOLDER));
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, []);

  useHostEvent(PHONE_ITEM_EVENT, decodePhoneReply, (reply) => {
    const key = nextKey.current++;
    setEntries((list) => withPhoneEntry(list, { key, reply }));
    if (reply.ok) ledgerChanged();
  });

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6" onClick={onClose}>
      <div
        role="dialog"
        aria-label="휴대폰으로 영수증 보내기"
        className="glass w-full max-w-3xl p-5"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="mb-4 flex items-center gap-2">
          <Smartphone size={18} aria-hidden className="text-brand-300" />
          <h2 className="flex-1 text-base font-semibold text-white">휴대폰으로 영수증 보내기</h2>
          <button type="button" aria-label="닫기" title="닫기" className="text-slate-400 hover:text-white" onClick={onClose}>
            <X size={18} aria-hidden />
          </button>
        </div>
        {failure !== null ? (
          <p role="alert" className="text-sm text-red-400">
            {failure}
          </p>
        ) : (
          <div className="flex gap-5">
            <div className="w-[240px] shrink-0 space-y-2">
              <div className="flex aspect-square items-center justify-center rounded-lg bg-[#fff] p-2">
                {link ? (
                  <img src={qrImageSource(link.qr_svg)} alt="QR 코드" className="h-full w-full" />
                ) : (
                  <span className="text-sm text-slate-500">여는 중…</span>
                )}
              </div>
              {link && <div className="font-mono text-[11px] break-all text-slate-400" data-testid="phone-url">{link.url}</div>}
            </div>
            <div className="min-w-0 flex-1 space-y-3 text-sm text-slate-300">
              <ol className="list-decimal space-y-1 pl-5">
                <li>
                  휴대폰을 <b>이 PC 와 같은 와이파이</b>에 연결해요.
                </li>
                <li>휴대폰 카메라로 QR 을 찍어 주소를 열어요.</li>
                <li>
                  [영수증 찍기]는 찍는 즉시, [사진·PDF 불러오기]는 찍어 둔 사진·메일로 받은 세금계산서 PDF 를 여러 개 골라
                  보내요. 바로 장부에 들어가요.
                </li>
              </ol>
              {link && <p className="text-xs text-slate-500">{phoneNote(evidenceDir, link.url)}</p>}
              <div className="font-semibold text-white">{`장부에 넣은 것 ${phoneSavedCount(entries.map((e) => e.reply))}건`}</div>
              <ul className="max-h-48 space-y-1 overflow-y-auto text-xs" aria-label="받은 사진">
                {entries.map(({ key, reply }) => {
                  const entry = phoneEntry(reply);
                  return (
                    <li key={key} className={classNames(toneClass[entry.tone])}>
                      {entry.text}
                    </li>
                  );
                })}
              </ul>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
