import { Plus } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Select } from '../../components/Select';
import { MODE_LABELS, emptyForm, formHeightDisabled, type PresetForm } from './photoRules';

const MODE_CHOICES = Object.entries(MODE_LABELS);

// The fields of a new own preset; the page checks and adds it.
export function CustomPresetForm({ onAdd }: { onAdd: (form: PresetForm) => void }) {
  const [form, setForm] = useState(emptyForm);
  return (
    <fieldset className="space-y-2 rounded-lg border border-ink-700 p-3">
      <legend className="px-1 text-xs font-semibold">직접 만들기</legend>
      <input
        className="w-full rounded bg-ink-800 px-2 py-1"
        placeholder="이름 (예: 오픈마켓 대표)"
        aria-label="이름"
        value={form.label}
        onChange={(e) => setForm({ ...form, label: e.target.value })}
      />
      <div className="flex items-center gap-1">
        <input
          type="number"
          aria-label="가로"
          className="w-20 rounded bg-ink-800 px-2 py-1"
          value={form.width}
          onChange={(e) => setForm({ ...form, width: Number(e.target.value) })}
        />
        <span>×</span>
        <input
          type="number"
          aria-label="세로"
          className="w-20 rounded bg-ink-800 px-2 py-1"
          value={form.height}
          disabled={formHeightDisabled(form)}
          onChange={(e) => setForm({ ...form, height: Number(e.target.value) })}
        />
      </div>
      <Select
        label="방식"
        className="w-full rounded bg-ink-800 px-2 py-1"
        value={form.mode}
        choices={MODE_CHOICES}
        onChange={(mode) => setForm({ ...form, mode })}
      />
      <label className="flex items-center gap-1 text-xs">
        용량
        <input
          type="number"
          aria-label="용량"
          className="w-20 rounded bg-ink-800 px-2 py-1"
          value={form.maxKb}
          onChange={(e) => setForm({ ...form, maxKb: Number(e.target.value) })}
        />
        {' KB 이하 (0 = 제한 없음)'}
      </label>
      <Button size="sm" icon={Plus} onClick={() => onAdd(form)}>
        규격 더하기
      </Button>
    </fieldset>
  );
}
