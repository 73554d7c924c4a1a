// The peer of our photo run: every photo of a folder fitted to a 1000 x 1000 crop (cover, centred,
// or with `attention` placed on the region sharp finds most interesting) and to 860 wide, Lanczos3,
// JPEG quality 88, as many photos at once as there are cores and one libvips thread per photo.
// Prints the wall time in seconds.
//
//   node fit.mjs <folder of .jpg> <output folder> <photos at once> [centre|attention]
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import sharp from 'sharp';

const [input, output, parallel, crop = 'centre'] = process.argv.slice(2);
const position = crop === 'attention' ? sharp.strategy.attention : 'centre';
const atOnce = Number(parallel);
sharp.concurrency(1);
sharp.cache(false);
mkdirSync(output, { recursive: true });
const photos = readdirSync(input).filter((f) => f.endsWith('.jpg')).sort();

async function fit(name) {
  const source = join(input, name);
  const stem = name.replace(/\.jpg$/, '');
  await Promise.all([
    sharp(source)
      .resize(1000, 1000, { fit: 'cover', position, kernel: 'lanczos3' })
      .jpeg({ quality: 88 })
      .toFile(join(output, `${stem}_main.jpg`)),
    sharp(source)
      .resize(860, null, { kernel: 'lanczos3' })
      .jpeg({ quality: 88 })
      .toFile(join(output, `${stem}_detail.jpg`)),
  ]);
}

const start = process.hrtime.bigint();
let next = 0;
await Promise.all(
  Array.from({ length: atOnce }, async () => {
    while (next < photos.length) await fit(photos[next++]);
  }),
);
console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(3));
