import { Moon, Sun } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { PanelHeader } from '../../components/PanelHeader';
import { readTheme, setTheme, type Theme } from '../../lib/theme';

// Light or dark, applied and stored at once.
export function ThemePanel() {
  const [theme, setThemeState] = useState<Theme>(() => readTheme());
  const choose = (next: Theme) => {
    setTheme(next);
    setThemeState(next);
  };
  return (
    <Card>
      <PanelHeader
        icon={theme === 'dark' ? Moon : Sun}
        title="화면 밝기"
        subtitle="밝은 화면이 기본입니다. 어두운 곳에서 쓰면 어둡게로 바꾸세요."
      />
      <div className="flex gap-2 p-5">
        <Button variant={theme === 'light' ? 'primary' : 'secondary'} icon={Sun} onClick={() => choose('light')}>
          밝게
        </Button>
        <Button variant={theme === 'dark' ? 'primary' : 'secondary'} icon={Moon} onClick={() => choose('dark')}>
          어둡게
        </Button>
      </div>
    </Card>
  );
}
