// Writes the edition logos into public/: /brand/<edition>.svg and /logo.svg (the full edition's
// mark). Each is a rounded square with the edition's gradient, a white sheen, four scan-frame
// corners and the edition's emblem. Run with node after changing a colour or an emblem.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', 'public');

const W = 'fill="none" stroke="#fff" stroke-width="44" stroke-linecap="round" stroke-linejoin="round"';

const editions = {
  full: {
    stops: ['#818cf8', '#4f46e5', '#a855f7'],
    emblem: `<path d="M330 360 L470 680 L610 360" ${W} stroke-width="72"/><circle cx="700" cy="640" r="46" fill="#e9d5ff"/>`,
  },
  doc: {
    stops: ['#7dd3fc', '#2563eb', '#1e3a8a'],
    emblem: `<path d="M380 300h190l110 110v310H380z" ${W}/><path d="M450 520h160M450 610h160" ${W} stroke-width="34"/>`,
  },
  vision: {
    stops: ['#fcd34d', '#f97316', '#9a3412'],
    emblem: `<path d="M270 512c70-120 170-180 242-180s172 60 242 180c-70 120-170 180-242 180s-172-60-242-180z" ${W}/><circle cx="512" cy="512" r="70" fill="#fff"/>`,
  },
  camera: {
    stops: ['#fda4af', '#e11d48', '#881337'],
    emblem: `<rect x="290" y="380" width="444" height="300" rx="50" ${W}/><path d="M430 380l30-60h104l30 60" ${W}/><circle cx="512" cy="530" r="80" ${W}/>`,
  },
  cctv: {
    stops: ['#a5b4fc', '#475569', '#0f172a'],
    emblem: `<path d="M300 400l360-90 40 140-360 90z" ${W}/><path d="M420 560l-40 150M300 710h160" ${W}/>`,
  },
  count: {
    stops: ['#c4b5fd', '#7c3aed', '#3b0764'],
    emblem: `<circle cx="440" cy="390" r="70" ${W}/><path d="M310 700c0-110 60-170 130-170s130 60 130 170" ${W}/><path d="M620 520h130M700 460l60 60-60 60" ${W}/>`,
  },
  mask: {
    stops: ['#6ee7b7', '#059669', '#134e4a'],
    emblem: `<path d="M512 290l210 80v150c0 130-90 210-210 250-120-40-210-120-210-250V370z" ${W}/><rect x="400" y="490" width="224" height="60" rx="14" fill="#fff"/>`,
  },
  table: {
    stops: ['#67e8f9', '#0891b2', '#164e63'],
    emblem: `<rect x="300" y="330" width="424" height="364" rx="40" ${W}/><path d="M300 450h424M300 570h424M450 330v364M590 330v364" ${W} stroke-width="30"/>`,
  },
  photo: {
    stops: ['#fde68a', '#f59e0b', '#78350f'],
    emblem: `<rect x="330" y="300" width="400" height="320" rx="40" fill="#fff" fill-opacity="0.45" transform="rotate(-8 530 460)"/><rect x="290" y="380" width="420" height="330" rx="40" fill="#fff"/><circle cx="410" cy="480" r="42" fill="#f59e0b"/><path d="M320 680l130-130 90 80 70-60 80 110" fill="none" stroke="#b45309" stroke-width="30" stroke-linejoin="round"/>`,
  },
  ready: {
    stops: ['#a7f3d0', '#10b981', '#064e3b'],
    emblem: `<path d="M300 300h170l80 80v320H300z" ${W}/><rect x="620" y="330" width="90" height="90" rx="18" fill="#fff"/><rect x="620" y="470" width="90" height="90" rx="18" fill="#fff" fill-opacity="0.8"/><rect x="620" y="610" width="90" height="90" rx="18" fill="#fff" fill-opacity="0.6"/>`,
  },
  blur: {
    stops: ['#fda4af', '#e11d48', '#4c0519'],
    emblem: `<circle cx="512" cy="512" r="200" ${W}/><g fill="#fff"><rect x="420" y="430" width="70" height="70"/><rect x="530" y="430" width="70" height="70" fill-opacity="0.7"/><rect x="420" y="530" width="70" height="70" fill-opacity="0.7"/><rect x="530" y="530" width="70" height="70"/></g>`,
  },
};

const corners = [
  'M150 250v-60a40 40 0 0 1 40-40h60',
  'M774 150h60a40 40 0 0 1 40 40v60',
  'M874 774v60a40 40 0 0 1-40 40h-60',
  'M250 874h-60a40 40 0 0 1-40-40v-60',
];

function svg(id, { stops, emblem }) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="1024" height="1024">
<defs>
<linearGradient id="g-${id}" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="${stops[0]}"/><stop offset="0.55" stop-color="${stops[1]}"/><stop offset="1" stop-color="${stops[2]}"/>
</linearGradient>
<linearGradient id="s-${id}" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#fff" stop-opacity="0.22"/><stop offset="0.5" stop-color="#fff" stop-opacity="0"/>
</linearGradient>
</defs>
<rect x="32" y="32" width="960" height="960" rx="216" fill="url(#g-${id})"/>
<rect x="32" y="32" width="960" height="960" rx="216" fill="url(#s-${id})"/>
<path d="${corners.join(' ')}" fill="none" stroke="#fff" stroke-opacity="0.9" stroke-width="56" stroke-linecap="round"/>
${emblem}
</svg>
`;
}

mkdirSync(join(out, 'brand'), { recursive: true });
for (const [id, edition] of Object.entries(editions)) writeFileSync(join(out, 'brand', `${id}.svg`), svg(id, edition));
writeFileSync(join(out, 'logo.svg'), svg('full', editions.full));
