import { useEffect, useMemo, useState } from 'react';
import { photoPresets, type Preset } from '../../lib/api/photo';
import { errorText } from '../../lib/errors';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import { photoCustomChoice, photoPresetsChoice } from './choices';
import { buildCustomPreset, tickedPresets, type PresetForm } from './photoRules';

// The back end's presets and the user's own, with the ticked ones kept as a stored choice.
export function usePhotoPresets() {
  const { notify } = useApp();
  const [ticked, setTicked] = useStoredChoice(photoPresetsChoice);
  const [custom, setCustom] = useStoredChoice(photoCustomChoice);
  const [builtins, setBuiltins] = useState<Preset[]>([]);

  useEffect(() => {
    photoPresets().then(setBuiltins, (error: unknown) => notify('error', '규격을 불러오지 못했어요', errorText(error)));
  }, [notify]);

  const all = useMemo(() => [...builtins, ...custom], [builtins, custom]);
  const ticks = useMemo(() => tickedPresets(all, ticked), [all, ticked]);

  const toggle = (id: string) => setTicked(ticked.includes(id) ? ticked.filter((t) => t !== id) : [...ticked, id]);
  const addCustom = (form: PresetForm) => {
    const preset = buildCustomPreset(form, Date.now());
    if (!preset) {
      notify('error', '가로·세로를 16 이상으로 넣어 주세요');
      return;
    }
    setCustom([...custom, preset]);
    setTicked([...ticked, preset.id]);
  };
  const deleteCustom = (id: string) => {
    setCustom(custom.filter((p) => p.id !== id));
    setTicked(ticked.filter((t) => t !== id));
  };

  return { all, custom, ticked, ticks, toggle, addCustom, deleteCustom };
}
