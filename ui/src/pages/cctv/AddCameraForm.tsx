import { Film } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import type { CameraConfig } from '../../lib/api/ipcam';
import { pickVideo } from '../../lib/api/pickers';
import { baseName } from '../../lib/paths';
import { hidePassword } from '../../lib/vision/vision';
import { MAKERS, defaultCameraName, makerAddress, newCameraRecord } from './cctvRules';

type Kind = string;  // a maker's key, "direct" or "video"

export function AddCameraForm({ onAdd }: { onAdd: (camera: CameraConfig) => void }) {
  const [name, setName] = useState('');
  const [kind, setKind] = useState<Kind>('hik');
  const [form, setForm] = useState({ ip: '', port: '', user: 'admin', password: '' });
  const [direct, setDirect] = useState('');
  const [video, setVideo] = useState<string | null>(null);
  const maker = MAKERS.find((m) => m.key === kind) ?? null;
  const address = maker ? makerAddress(maker, form) : kind === 'direct' ? direct.trim() || null : video;

  const chooseVideo = async () => {
    const path = await pickVideo().catch(() => null);
    if (!path) return;
    setVideo(path);
    if (name.trim() === '') setName(`시험 영상 (${baseName(path)})`);
  };

  const add = () => {
    if (!address) return;
    onAdd(newCameraRecord(name.trim() || defaultCameraName(maker, form.ip, address), address, Date.now(), Math.random));
  };

  const field = 'rounded bg-ink-800 px-2 py-1';
  return (
    <div className="space-y-2 rounded-lg bg-ink-800/40 p-3 text-sm" role="group" aria-label="카메라 추가">
      <input aria-label="이름" className={`${field} w-full`} placeholder="이름 (예: 정문, 창고 1)" value={name} onChange={(e) => setName(e.target.value)} />
      <select aria-label="종류" className={`${field} w-full`} value={kind} onChange={(e) => setKind(e.target.value)}>
        {MAKERS.map((m) => (
          <option key={m.key} value={m.key}>
            {m.name}
          </option>
        ))}
        <option value="direct">주소 직접 입력 (rtsp:// · http://)</option>
        <option value="video">동영상 파일로 시험</option>
      </select>
      {maker && (
        <div className="space-y-2">
          <div className="grid grid-cols-3 gap-2">
            <input aria-label="IP" className={`${field} col-span-2`} placeholder="IP (예: 192.168.0.64)" value={form.ip} onChange={(e) => setForm({ ...form, ip: e.target.value })} />
            <input
              aria-label="포트"
              className={field}
              placeholder={String(maker.port)}
              value={form.port}
              onChange={(e) => setForm({ ...form, port: e.target.value.replace(/[^0-9]/g, '') })}
            />
            <input aria-label="아이디" className={field} placeholder="아이디" value={form.user} onChange={(e) => setForm({ ...form, user: e.target.value })} />
            <input
              aria-label="비밀번호"
              type="password"
              className={`${field} col-span-2`}
              placeholder="비밀번호"
              value={form.password}
              onChange={(e) => setForm({ ...form, password: e.target.value })}
            />
          </div>
          <p className="text-xs text-slate-500">{maker.hint}</p>
        </div>
      )}
      {kind === 'direct' && (
        <input aria-label="주소" className={`${field} w-full font-mono`} placeholder="rtsp://아이디:비번@IP:554/경로" value={direct} onChange={(e) => setDirect(e.target.value)} />
      )}
      {kind === 'video' && (
        <div className="flex items-center gap-2">
          <Button size="sm" icon={Film} onClick={() => void chooseVideo()}>
            동영상 선택
          </Button>
          <span className="truncate text-xs text-slate-400">{video ? baseName(video) : '카메라가 없을 때 mp4 등으로 시험'}</span>
        </div>
      )}
      {address && maker && <div className="truncate font-mono text-xs text-slate-500" data-testid="address-preview">{hidePassword(address)}</div>}
      <Button variant="primary" size="sm" disabled={!address} onClick={add}>
        등록
      </Button>
    </div>
  );
}
