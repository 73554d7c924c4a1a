import { describe, expect, it } from 'vitest';
import { MAKERS, defaultCameraName, makerAddress } from '../cctvRules';

const hik = MAKERS.find((m) => m.key === 'hik');

describe('cctv rules', () => {
  it.each([
    [{ ip: ' 192.168.0.64 ', port: '', user: 'admin', password: '' }, 'rtsp://admin@192.168.0.64:554/Streams/Channels/102'],
    [{ ip: '10.0.0.2', port: '8554', user: 'admin', password: 'p@ss w' }, 'rtsp://admin:p%40ss%20w@10.0.0.2:8554/Streams/Channels/102'],
    [{ ip: '10.0.0.2', port: '', user: '', password: 'ignored' }, 'rtsp://10.0.0.2:554/Streams/Channels/102'],
    [{ ip: '  ', port: '', user: 'admin', password: '' }, null],
  ])('builds the maker address of %j', (form, url) => {
    expect(hik && makerAddress(hik, form)).toBe(url);
  });

  it('names a camera by its maker and IP, else by its file', () => {
    expect(hik && defaultCameraName(hik, '10.0.0.2', '')).toBe('하이크비전 10.0.0.2');
    expect(defaultCameraName(null, '', '/videos/door.mp4')).toBe('door.mp4');
  });
});
