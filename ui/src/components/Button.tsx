import { LoaderCircle, type LucideIcon } from 'lucide-react';
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { classNames } from './classNames';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'success' | 'danger';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: LucideIcon;
  loading?: boolean;
  children?: ReactNode;
}

const variants: Record<ButtonVariant, string> = {
  primary:
    'bg-gradient-to-r from-brand-500 to-accent-500 text-[#fff] shadow-lg shadow-brand-500/25 hover:brightness-110',
  secondary: 'bg-brand-500/10 text-slate-200 ring-1 ring-brand-500/25 hover:bg-brand-500/20',
  ghost: 'bg-transparent text-slate-400 hover:text-slate-100',
  success: 'bg-gradient-to-r from-emerald-500 to-green-600 text-[#fff] shadow-lg shadow-emerald-500/20',
  danger: 'bg-red-500/10 text-red-400 ring-1 ring-red-500/30 hover:bg-red-500/20',
};

const sizes: Record<ButtonSize, { box: string; icon: number }> = {
  sm: { box: 'h-8 px-3 text-xs gap-1.5', icon: 14 },
  md: { box: 'h-10 px-4 text-sm gap-2', icon: 16 },
  lg: { box: 'h-12 px-5 text-[15px] gap-2', icon: 16 },
};

export function Button({
  variant = 'secondary',
  size = 'md',
  icon: Icon,
  loading = false,
  disabled = false,
  className,
  children,
  type = 'button',
  ...rest
}: ButtonProps) {
  const { box, icon } = sizes[size];
  return (
    <button
      type={type}
      {...rest}
      disabled={disabled || loading}
      className={classNames(
        'inline-flex shrink-0 items-center justify-center rounded-xl font-medium whitespace-nowrap transition',
        'active:scale-[0.97] disabled:pointer-events-none disabled:opacity-40',
        variants[variant],
        box,
        className,
      )}
    >
      {loading ? (
        <LoaderCircle size={icon} className="animate-spin" aria-hidden data-testid="button-spinner" />
      ) : (
        Icon && <Icon size={icon} aria-hidden />
      )}
      {children}
    </button>
  );
}
