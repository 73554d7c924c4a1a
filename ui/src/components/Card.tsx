import type { HTMLAttributes } from 'react';
import { classNames } from './classNames';

export function Card({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div {...rest} className={classNames('glass', className)} />;
}
