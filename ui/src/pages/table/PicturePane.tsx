import { LoaderCircle } from 'lucide-react';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { SIDE_COLUMN } from '../../components/columns';

interface PicturePaneProps {
  label: string;
  picture: string | null;
  scanning: boolean;
}

// The page picture the table was read from, on a checkerboard so transparent parts show.
export function PicturePane({ label, picture, scanning }: PicturePaneProps) {
  return (
    <Card className={classNames('flex w-[320px] flex-col gap-2 p-3 text-sm', SIDE_COLUMN)}>
      <div className="text-xs text-slate-400">{label}</div>
      <div
        className="flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-lg"
        style={{
          backgroundImage: 'repeating-conic-gradient(#334155 0% 25%, #1e293b 0% 50%)',
          backgroundSize: '16px 16px',
        }}
      >
        {scanning ? (
          <span className="flex items-center gap-1 text-slate-300">
            <LoaderCircle size={14} className="animate-spin" aria-hidden />
            찾는 중…
          </span>
        ) : (
          picture && <img src={picture} alt={label} className="max-h-full max-w-full object-contain" />
        )}
      </div>
    </Card>
  );
}
