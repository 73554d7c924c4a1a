import { FolderOpen, Plus } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';

export interface AddCameraFormProps {
  onPickVideo: () => Promise<string | null>;
  onAdd: (name: string, address: string) => void;
}

export function AddCameraForm({ onPickVideo, onAdd }: AddCameraFormProps) {
  const [name, setName] = useState('');
  const [address, setAddress] = useState('');
  const pick = async () => {
    const path = await onPickVideo().catch(() => null);
    if (path) setAddress(path);
  };
  return (
    <Card className="mb-4 flex flex-wrap items-end gap-3 p-4 text-sm">
      <label className="flex flex-col gap-1">
        <span className="text-xs text-slate-400">이름</span>
        <input className="w-40 rounded bg-ink-800 px-2 py-1" value={name} placeholder="입구" onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="flex min-w-64 flex-1 flex-col gap-1">
        <span className="text-xs text-slate-400">카메라 주소 (RTSP) 또는 동영상 파일</span>
        <input
          className="rounded bg-ink-800 px-2 py-1 font-mono"
          value={address}
          placeholder="rtsp://admin:비밀번호@192.168.0.10:554/stream1"
          onChange={(e) => setAddress(e.target.value)}
        />
      </label>
      <Button icon={FolderOpen} onClick={() => void pick()}>
        동영상 고르기
      </Button>
      <Button
        variant="primary"
        icon={Plus}
        disabled={address.trim() === ''}
        onClick={() => {
          onAdd(name, address);
          setName('');
          setAddress('');
        }}
      >
        더하기
      </Button>
    </Card>
  );
}
