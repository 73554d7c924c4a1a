import { useMemo } from 'react';
import { hasPage } from '../lib/edition';
import { useApp } from '../lib/store/AppProvider';
import { KEPT_PAGES, TRANSIENT_PAGES } from './nav';
import { pageView } from './pages';

// Kept pages are created once and only hidden; the others exist only while shown.
export function PageHost() {
  const { page } = useApp();
  const kept = useMemo(() => KEPT_PAGES.filter(hasPage).map((id) => ({ id, View: pageView(id) })), []);
  const Transient = TRANSIENT_PAGES.includes(page) ? pageView(page) : null;
  return (
    <main className="min-h-0 flex-1 overflow-y-auto p-6">
      {kept.map(({ id, View }) => (
        <section key={id} data-page={id} hidden={page !== id} className={page === id ? 'h-full' : undefined}>
          <View />
        </section>
      ))}
      {Transient && (
        <section key={page} data-page={page} className="animate-fade-in h-full">
          <Transient />
        </section>
      )}
    </main>
  );
}
