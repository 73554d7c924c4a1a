import { ToastStack } from '../components/ToastStack';
import { AppProvider, useApp } from '../lib/store/AppProvider';
import { Header } from './Header';
import { PageHost } from './PageHost';
import { PasswordHost } from './PasswordHost';
import { Sidebar } from './Sidebar';

function Toasts() {
  const { toasts, dismiss } = useApp();
  return <ToastStack toasts={toasts} onDismiss={dismiss} />;
}

export function App() {
  return (
    <AppProvider>
      <div className="flex h-screen overflow-hidden">
        <Sidebar />
        <div className="flex min-w-0 flex-1 flex-col">
          <Header />
          <PageHost />
        </div>
      </div>
      <Toasts />
      <PasswordHost />
    </AppProvider>
  );
}
