import { ModelPicker } from '../components/ModelPicker';
import { activeEdition } from '../lib/edition';
import { useApp } from '../lib/store/AppProvider';
import { navEntries } from './nav';

export function Header() {
  const { page, models, selectedId, loadedId, loadingModel, setSelectedId, loadModel } = useApp();
  const label = navEntries.find((e) => e.id === page)?.label ?? page;
  return (
    <header className="flex h-16 shrink-0 items-center justify-between border-b border-ink-700 px-6">
      <div className="flex items-center gap-2 text-sm" aria-label="위치">
        <span className="text-slate-500">Velmora</span>
        <span className="text-slate-600">/</span>
        <span className="font-bold text-white">{label}</span>
      </div>
      {!activeEdition.noModel && (
        <ModelPicker
          models={models}
          selectedId={selectedId}
          loadedId={loadedId}
          loadingModel={loadingModel}
          onSelect={setSelectedId}
          onLoad={() => void loadModel()}
        />
      )}
    </header>
  );
}
