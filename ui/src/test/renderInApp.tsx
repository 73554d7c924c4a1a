import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { ToastStack } from '../components/ToastStack';
import type { EditionRow } from '../lib/edition';
import { AppProvider, useApp } from '../lib/store/AppProvider';

function Toasts() {
  const { toasts, dismiss } = useApp();
  return <ToastStack toasts={toasts} onDismiss={dismiss} />;
}

// Renders a page inside the app's store with its notifications shown, as the frame does; in the
// built edition unless another is given.
export function renderInApp(page: ReactNode, edition?: EditionRow) {
  return render(
    <AppProvider edition={edition}>
      {page}
      <Toasts />
    </AppProvider>,
  );
}
