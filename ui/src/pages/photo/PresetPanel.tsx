import { Trash2 } from 'lucide-react';
import { Card } from '../../components/Card';
import { PanelHeader } from '../../components/PanelHeader';
import type { Preset } from '../../lib/api/photo';
import { CustomPresetForm } from './CustomPresetForm';
import { groupPresets, presetLine, type CropBehaviour, type PresetForm } from './photoRules';

interface PresetPanelProps {
  all: Preset[];
  custom: Preset[];
  ticked: string[];
  tickedCount: number;
  behaviour: CropBehaviour;
  onToggle: (id: string) => void;
  onDelete: (id: string) => void;
  onAdd: (form: PresetForm) => void;
}

// The presets by group, each with a checkbox (own ones also with a delete button), and the form
// for a new own preset.
export function PresetPanel({ all, custom, ticked, tickedCount, behaviour, onToggle, onDelete, onAdd }: PresetPanelProps) {
  return (
    <Card>
      <PanelHeader title="규격" subtitle={`${tickedCount}개 고름`} />
      <div className="space-y-3 p-4 text-sm">
        {groupPresets(all).map(([group, presets]) => (
          <section key={group} aria-label={group}>
            <h3 className="mb-1 text-xs font-semibold text-slate-400">{group}</h3>
            {presets.map((p) => (
              <div key={p.id} className="flex items-start gap-2 py-1" title={p.note}>
                <label className="flex flex-1 cursor-pointer items-start gap-2">
                  <input type="checkbox" checked={ticked.includes(p.id)} onChange={() => onToggle(p.id)} />
                  <span>
                    <span className="block text-slate-200">{p.label}</span>
                    <span className="block text-xs text-slate-500">{presetLine(p, behaviour)}</span>
                  </span>
                </label>
                {p.id.startsWith('custom-') && custom.includes(p) && (
                  <button type="button" title="지우기" aria-label={`${p.label} 지우기`} onClick={() => onDelete(p.id)}>
                    <Trash2 size={14} aria-hidden />
                  </button>
                )}
              </div>
            ))}
          </section>
        ))}
        <CustomPresetForm onAdd={onAdd} />
        <p className="text-xs text-slate-500">플랫폼 권장 규격은 바뀔 수 있어요. 다르면 '직접 만들기'로 맞춰 주세요.</p>
      </div>
    </Card>
  );
}
