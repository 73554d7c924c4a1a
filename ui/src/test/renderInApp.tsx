import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { ToastStack } from '../components/ToastStack';
import { AppProvider, useApp } from '../lib/store/AppProvider';

function Toasts() {
  const { toasts, dismiss } = useApp();
  return <ToastStack toasts={toasts} onDismiss={dismiss} />;
}

// Renders a page inside the app's store with its notifications shown, as the frame does.
export function renderInApp(page: ReactNode) {
  return render(
    <AppProvider>
      {page}
      <Toasts />
    </AppProvider>,
  );
}
