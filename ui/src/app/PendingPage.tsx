import { PageHeader } from '../components/PageHeader';
import { navEntries } from './nav';

// Stands in for a feature page whose view is not part of this build yet.
export function PendingPage({ pageId }: { pageId: string }) {
  const entry = navEntries.find((e) => e.id === pageId);
  return <PageHeader title={entry?.label ?? pageId} desc={entry?.desc} />;
}
