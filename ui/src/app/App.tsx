import { activeEdition } from '../lib/edition';

export function App() {
  return <div className="p-6 text-white">{activeEdition.name}</div>;
}
