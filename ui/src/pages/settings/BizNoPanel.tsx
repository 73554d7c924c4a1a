import { Building2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PanelHeader } from '../../components/PanelHeader';

interface BizNoPanelProps {
  value: string;
  onChange: (value: string) => void;
  onSave: () => void;
}

// Our business number, saved with the button or Enter.
export function BizNoPanel({ value, onChange, onSave }: BizNoPanelProps) {
  return (
    <Card>
      <PanelHeader
        icon={Building2}
        title="우리 사업자번호"
        subtitle="세금계산서를 가져올 때 공급자가 우리면 매출, 공급받는자가 우리면 매입으로 나눕니다."
      />
      <div className="flex gap-2 p-5">
        <input
          aria-label="우리 사업자번호"
          value={value}
          placeholder="123-45-67891"
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') onSave();
          }}
          className="h-10 flex-1 rounded-lg bg-ink-800 px-3 font-mono text-sm text-white ring-1 ring-ink-600 outline-none focus:ring-brand-500"
        />
        <Button variant="primary" onClick={onSave}>
          저장
        </Button>
      </div>
    </Card>
  );
}
