import { useEffect, useState } from 'react';
import { PdfPasswordPrompt } from '../components/PdfPasswordPrompt';
import { setPasswordReceiver, type PasswordRequest } from '../lib/store/pdfPassword';

// The one mounted receiver of password requests. A request that arrives while another shows
// cancels the earlier one.
export function PasswordHost() {
  const [request, setRequest] = useState<PasswordRequest | null>(null);

  useEffect(
    () =>
      setPasswordReceiver((next) => {
        setRequest((earlier) => {
          earlier?.resolve(null);
          return next;
        });
      }),
    [],
  );

  return (
    <PdfPasswordPrompt
      request={request}
      onAnswer={(password) => {
        request?.resolve(password);
        setRequest(null);
      }}
    />
  );
}
